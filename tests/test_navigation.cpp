/*
 * Checks how a tree is walked from node to node: parent, first child, next and previous sibling,
 * and child counts, with and without a name filter. The tests build small trees through the
 * fixture's Add, or load or copy one, and compare the handles that the navigation calls return
 * with those kept from building. Backward steps go through Prev, which calls the tree by raw slot
 * number, while the other calls use the interface's methods. Forward steps, backward steps and
 * counts are set against each other, so a node that one of them treats differently shows up as a
 * mismatch.
 */
#include "support/host.hpp"

#include <vector>

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::test::CallSlot;
using qexml3::test::NewTree;

// Position of the previous-sibling call in the tree's table. It has to follow the table's order:
// CallSlot takes the signature from its template arguments, so the compiler can't notice a wrong
// number.
constexpr int PrevSiblingSlot = 34;

NodeHandle Prev(IXMLTree3 *tree, NodeHandle node, const char16_t *name) {
    return CallSlot<NodeHandle, NodeHandle, const char16_t *>(tree, PrevSiblingSlot, node, name);
}

// GoogleTest constructs the fixture anew for each test, so handles and nodes never carry over from
// one test to another.
class Navigation : public ::testing::Test {
protected:
    // Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void. A failed
    // append therefore returns null to the caller, and null as the next parent means the document
    // level, so later failures in the same test may only be consequences of the first.
    NodeHandle Add(NodeHandle parent, const char16_t *name) {
        NodeHandle node = tree->AppendChildElement(parent, name);
        EXPECT_NE(node, nullptr);
        return node;
    }

    qexml3::Ref<IXMLTree3> tree = NewTree();
};

TEST_F(Navigation, ParentsLeadUpToTheDocumentNode) {
    NodeHandle document = tree->GetDocumentNode();
    NodeHandle root = Add(nullptr, u"r");
    NodeHandle child = Add(root, u"a");
    NodeHandle grandchild = Add(child, u"b");

    EXPECT_EQ(tree->GetParentNode(grandchild), child);
    EXPECT_EQ(tree->GetParentNode(child), root);
    EXPECT_EQ(tree->GetParentNode(root), document);
    // The document node ends the upward walk, so a loop over GetParentNode stops at null after it.
    EXPECT_EQ(tree->GetParentNode(document), nullptr);
    EXPECT_EQ(tree->GetParentNode(nullptr), nullptr);
}

TEST_F(Navigation, NullHandleStandsForTheDocumentNodeWhereTheRuleApplies) {
    EXPECT_EQ(tree->GetFirstChildElement(nullptr, nullptr), nullptr);
    EXPECT_EQ(tree->GetChildElementCount(nullptr, nullptr), 0);

    NodeHandle root = Add(nullptr, u"r");
    // A second top-level element is accepted here, which gives the unfiltered and filtered calls
    // on a null parent different answers to tell apart.
    NodeHandle second = Add(nullptr, u"s");
    EXPECT_EQ(tree->GetFirstChildElement(nullptr, nullptr), root);
    EXPECT_EQ(tree->GetFirstChildElement(nullptr, u"s"), second);
    EXPECT_EQ(tree->GetChildElementCount(nullptr, nullptr), 2);
    EXPECT_EQ(tree->GetChildElementCount(nullptr, u"r"), 1);
    // The document node has no siblings; the next-sibling step does not
    // stand a null handle for it at all.
    EXPECT_EQ(tree->GetNextSiblingElement(nullptr, nullptr), nullptr);
    EXPECT_EQ(tree->GetNextSiblingElement(tree->GetDocumentNode(), nullptr), nullptr);
    EXPECT_EQ(Prev(tree.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(Prev(tree.get(), tree->GetDocumentNode(), nullptr), nullptr);
    EXPECT_EQ(tree->GetNextSiblingElement(root, nullptr), second);
    EXPECT_EQ(Prev(tree.get(), second, nullptr), root);
}

TEST_F(Navigation, StepsOverNodesThatAreNotElements) {
    NodeHandle root = Add(nullptr, u"r");
    NodeHandle e = Add(root, u"e");
    // The children of e end up as text, b, comment, c, comment, d: SetNodeComment places its
    // comment right before the given node. Three of these six nodes are elements, hence the count
    // of 3 at the end.
    ASSERT_EQ(tree->SetNodeText(e, u"text first"), 1);
    NodeHandle b = Add(e, u"b");
    NodeHandle c = Add(e, u"c");
    ASSERT_NE(tree->SetNodeComment(c, u"between b and c"), nullptr);
    NodeHandle d = Add(e, u"d");
    ASSERT_NE(tree->SetNodeComment(d, u"between c and d"), nullptr);

    EXPECT_EQ(tree->GetFirstChildElement(e, nullptr), b);
    EXPECT_EQ(tree->GetNextSiblingElement(b, nullptr), c);
    EXPECT_EQ(tree->GetNextSiblingElement(c, nullptr), d);
    EXPECT_EQ(tree->GetNextSiblingElement(d, nullptr), nullptr);
    EXPECT_EQ(Prev(tree.get(), d, nullptr), c);
    EXPECT_EQ(Prev(tree.get(), c, nullptr), b);
    EXPECT_EQ(Prev(tree.get(), b, nullptr), nullptr);
    EXPECT_EQ(tree->GetChildElementCount(e, nullptr), 3);
}

// Both lookups start one level too high: "deep" is a grandchild of r, and "a" a grandchild of the
// document node.
TEST_F(Navigation, OnlyChildrenAreSearched) {
    NodeHandle root = Add(nullptr, u"r");
    NodeHandle a = Add(root, u"a");
    Add(a, u"deep");
    EXPECT_EQ(tree->GetFirstChildElement(root, u"deep"), nullptr);
    EXPECT_EQ(tree->GetChildElementCount(root, u"deep"), 0);
    EXPECT_EQ(tree->GetFirstChildElement(nullptr, u"a"), nullptr);
}

// The children of the root, in order; a comment stands before each of them
// so that every step also passes a node that is not an element.
const char16_t *const Children[] = {u"item", u"Item", u"x", u"item", u"", u"\U0001D4B3"};

// A null filter accepts any name, whereas an empty string is a real filter that matches only an
// element whose name is empty.
struct FilterCase {
    const char16_t *filter;
    std::vector<int> matches; // indices into Children, in document order
};

class NameFilter : public Navigation, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(NameFilter, MatchesWholeNamesCaseSensitively) {
    NodeHandle root = Add(nullptr, u"r");
    std::vector<NodeHandle> children;
    for (const char16_t *name : Children) {
        // Handles are stored in the order of Children, so an index in FilterCase::matches selects
        // the same element in both arrays.
        children.push_back(Add(root, name));
        ASSERT_NE(tree->SetNodeComment(children.back(), u"c"), nullptr);
    }
    const FilterCase &c = GetParam();
    std::vector<NodeHandle> expected;
    for (int index : c.matches)
        expected.push_back(children[static_cast<std::size_t>(index)]);

    std::vector<NodeHandle> forward;
    for (NodeHandle n = tree->GetFirstChildElement(root, c.filter); n != nullptr;
         n = tree->GetNextSiblingElement(n, c.filter))
        forward.push_back(n);
    EXPECT_EQ(forward, expected);

    // Walking back from the last match meets the same matches.
    std::vector<NodeHandle> backward;
    // Starts at null when nothing matched, which skips the loop. Inserting at the front restores
    // document order: for "item" the walk meets child 3, then child 0, and ends as {0, 3} like the
    // forward list.
    for (NodeHandle n = forward.empty() ? nullptr : forward.back(); n != nullptr; n = Prev(tree.get(), n, c.filter))
        backward.insert(backward.begin(), n);
    EXPECT_EQ(backward, forward);

    EXPECT_EQ(tree->GetChildElementCount(root, c.filter), static_cast<int32_t>(expected.size()));
}

// "ite" and "items" rule out matching by prefix in either direction. U+1D4B3 is stored as the two
// units D835 DCB3, so the filter holding D835 alone is half of that name and must find nothing.
INSTANTIATE_TEST_SUITE_P(Filters, NameFilter,
                         ::testing::Values(FilterCase{nullptr, {0, 1, 2, 3, 4, 5}}, FilterCase{u"item", {0, 3}},
                                           FilterCase{u"Item", {1}}, FilterCase{u"ITEM", {}}, FilterCase{u"ite", {}},
                                           FilterCase{u"items", {}}, FilterCase{u"x", {2}}, FilterCase{u"", {4}},
                                           FilterCase{u"\U0001D4B3", {5}}, FilterCase{u"\xD835", {}}));

TEST_F(Navigation, NextSiblingWithAFilterSkipsOtherNames) {
    NodeHandle root = Add(nullptr, u"r");
    NodeHandle x1 = Add(root, u"x");
    Add(root, u"y");
    Add(root, u"z");
    NodeHandle x2 = Add(root, u"x");
    Add(root, u"y");
    EXPECT_EQ(tree->GetNextSiblingElement(x1, u"x"), x2);
    EXPECT_EQ(tree->GetNextSiblingElement(x2, u"x"), nullptr);
    // The only z stands before x2, so a forward search must not wrap round to it.
    EXPECT_EQ(tree->GetNextSiblingElement(x2, u"z"), nullptr);
    EXPECT_EQ(Prev(tree.get(), x2, u"x"), x1);
    EXPECT_EQ(Prev(tree.get(), x1, u"x"), nullptr);
}

TEST_F(Navigation, RemovedNodeHasNoParentAndNoSiblings) {
    NodeHandle root = Add(nullptr, u"r");
    Add(root, u"a");
    NodeHandle b = Add(root, u"b");
    Add(root, u"c");
    // The handle b is used again after this call, so deletion has to leave it able to answer,
    // detached from its parent and from its former neighbours a and c.
    ASSERT_EQ(tree->DeleteNode(b), 1);
    EXPECT_EQ(tree->GetParentNode(b), nullptr);
    EXPECT_EQ(tree->GetNextSiblingElement(b, nullptr), nullptr);
    EXPECT_EQ(Prev(tree.get(), b, nullptr), nullptr);
    EXPECT_EQ(tree->GetChildElementCount(root, nullptr), 2);
}

TEST_F(Navigation, CopyOfAWholeDocumentCountsAsAnElement) {
    qexml3::Ref<IXMLTree3> other = NewTree();
    ASSERT_NE(other->AppendChildElement(nullptr, u"top"), nullptr);
    NodeHandle root = Add(nullptr, u"r");
    NodeHandle before = Add(root, u"a");
    // Copying a document node makes one node under root that holds the other tree's content,
    // rather than adding "top" to root directly.
    NodeHandle copy = tree->AppendNodeCopy(root, other->GetDocumentNode());
    ASSERT_NE(copy, nullptr);
    NodeHandle after = tree->InsertElementAfter(copy, u"z");
    ASSERT_NE(after, nullptr);

    EXPECT_EQ(tree->GetNextSiblingElement(before, nullptr), copy);
    // The copy is found by the empty filter because it has an empty name.
    EXPECT_EQ(tree->GetNextSiblingElement(before, u""), copy);
    EXPECT_EQ(Prev(tree.get(), after, nullptr), copy);
    EXPECT_EQ(tree->GetChildElementCount(root, nullptr), 3);
    EXPECT_EQ(tree->GetParentNode(copy), root);
    NodeHandle top = tree->GetFirstChildElement(copy, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(std::u16string(tree->GetNodeName(top)), u"top");
    EXPECT_EQ(tree->GetParentNode(top), copy);
}

TEST_F(Navigation, LoadedDocumentShowsOnlyItsElements) {
    // With default options the comment is dropped, while text and CDATA lie between the elements
    // of r, so the steps from b to c to item each pass a node of another kind.
    ASSERT_EQ(tree->LoadFromString(u"<?xml version=\"1.0\"?>\r\n<!-- dropped -->\r\n"
                                   u"<r>text<b/><![CDATA[data]]><c/>tail<item/></r>"),
              1);
    NodeHandle root = tree->GetFirstChildElement(nullptr, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::u16string(tree->GetNodeName(root)), u"r");
    EXPECT_EQ(tree->GetChildElementCount(nullptr, nullptr), 1);
    EXPECT_EQ(tree->GetParentNode(root), tree->GetDocumentNode());
    EXPECT_EQ(Prev(tree.get(), root, nullptr), nullptr) << "the declaration is no element";

    NodeHandle b = tree->GetFirstChildElement(root, nullptr);
    NodeHandle c = tree->GetNextSiblingElement(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::u16string(tree->GetNodeName(b)), u"b");
    EXPECT_EQ(std::u16string(tree->GetNodeName(c)), u"c");
    EXPECT_EQ(Prev(tree.get(), c, nullptr), b);
    EXPECT_EQ(tree->GetChildElementCount(root, nullptr), 3);
    EXPECT_EQ(tree->GetFirstChildElement(root, u"Item"), nullptr);
    // The expected handle comes from an unfiltered step from c. The count of 3 checked above is
    // what ensures that a third element exists, since two null results would also compare equal.
    EXPECT_EQ(tree->GetNextSiblingElement(b, u"item"), tree->GetNextSiblingElement(c, nullptr));
    EXPECT_EQ(tree->GetParentNode(c), root);
}

} // namespace
