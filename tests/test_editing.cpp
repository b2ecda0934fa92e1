/*
 * Exercises the tree's structural edits (insert, append, delete, copy) and checks each result
 * mostly as a one-line outline, with the printed markup where layout, declarations or CDATA
 * matter. The fixture tests share one tree from their base class and often start from r(a b c);
 * handles are used on after their nodes are deleted. Copy tests often bring in a second tree and
 * release it before they read the copy. A table at the end calls raw slots with a null node, each
 * on a fresh tree, and looks at the answer first and the document second.
 */
#include "support/host.hpp"
#include "support/outline.hpp"

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::Ref;
using qexml3::test::CallSlot;
using qexml3::test::NewTree;
using qexml3::test::Outline;
using qexml3::test::OutlineChildren;
using qexml3::test::XmlText;

class Editing : public qexml3::test::TreeTest {
protected:
    // r(a b c), with a comment before c.
    void BuildAbc() {
        // Outline notation: children stand in parentheses, a comment as <!text> in front of the
        // node it belongs to. A failed ASSERT here ends only this helper, not the test that called
        // it.
        r = Add(nullptr, u"r");
        a = Add(r, u"a");
        b = Add(r, u"b");
        c = Add(r, u"c");
        ASSERT_NE(tree->SetNodeComment(c, u"on c"), nullptr);
        ASSERT_EQ(Document(), u"r(a b <!on c>c)");
    }

    // Null until BuildAbc runs, and overwritten when it runs again. The tree does not clear them,
    // so after a deletion they still name the loose nodes.
    NodeHandle r = nullptr, a = nullptr, b = nullptr, c = nullptr;
};

TEST_F(Editing, AppendChildElementBuildsTheDocumentFromNothing) {
    NodeHandle root = tree->AppendChildElement(nullptr, u"root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree->GetParentNode(root), tree->GetDocumentNode());
    // The document node named outright and a null parent are the same place, so this element
    // becomes the next sibling of root.
    NodeHandle second = tree->AppendChildElement(tree->GetDocumentNode(), u"second");
    Add(root, u"x");
    Add(root, u"y");
    EXPECT_EQ(Document(), u"root(x y) second");
    EXPECT_EQ(tree->GetNextSiblingElement(root, nullptr), second);
}

TEST_F(Editing, NamesAreCopiedAndTakenUnchanged) {
    std::u16string name = u"a name <with> & markup";
    NodeHandle odd = Add(nullptr, name.c_str());
    NodeHandle empty = Add(nullptr, u"");
    // The new content has the same length and goes into the same buffer, so a tree that had kept
    // the caller's pointer would now read # characters.
    name.assign(name.size(), u'#');
    EXPECT_EQ(std::u16string(tree->GetNodeName(odd)), u"a name <with> & markup");
    EXPECT_EQ(std::u16string(tree->GetNodeName(empty)), u"");
    // An empty string is a real filter that matches only an empty name. A null filter would match
    // any name and answer odd, which comes first.
    EXPECT_EQ(tree->GetFirstChildElement(nullptr, u""), empty);
}

TEST_F(Editing, NewElementIsEmpty) {
    BuildAbc();
    // The list is filled from left to right before the first check, so all three elements exist by
    // then: n2, a, n1 as siblings and n3 inside a.
    for (NodeHandle made : {tree->InsertElementAfter(a, u"n1"), tree->InsertElementBefore(a, u"n2"), Add(a, u"n3")}) {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(tree->GetAttributeCount(made), 0);
        EXPECT_EQ(tree->GetFirstChildElement(made, nullptr), nullptr);
        // Null means that there is no text at all, which is not the same answer as an empty
        // string.
        EXPECT_EQ(tree->GetNodeText(made), nullptr);
        EXPECT_EQ(tree->GetNodeComment(made), nullptr);
    }
}

TEST_F(Editing, InsertElementAfterGoesRightAfterTheNode) {
    BuildAbc();
    // Right after b means before the comment that belongs to c.
    EXPECT_NE(tree->InsertElementAfter(b, u"after_b"), nullptr);
    EXPECT_NE(tree->InsertElementAfter(c, u"after_c"), nullptr);
    // The parent of r is the document node, which takes further elements, so a second top-level
    // element is allowed.
    EXPECT_NE(tree->InsertElementAfter(r, u"top"), nullptr);
    EXPECT_EQ(Document(), u"r(a b after_b <!on c>c after_c) top");
}

TEST_F(Editing, InsertElementBeforeGoesRightBeforeTheNode) {
    BuildAbc();
    // The new node must become what the parent names as its first child, not just be linked in
    // front of a.
    NodeHandle first = tree->InsertElementBefore(a, u"first");
    EXPECT_EQ(tree->GetFirstChildElement(r, nullptr), first);
    // Right before c means after its comment, which then belongs to the new one.
    EXPECT_NE(tree->InsertElementBefore(c, u"before_c"), nullptr);
    EXPECT_NE(tree->InsertElementBefore(r, u"top"), nullptr);
    EXPECT_EQ(Document(), u"top r(first a b <!on c>before_c c)");
}

TEST_F(Editing, InsertionsWithoutAPlaceAreRefused) {
    BuildAbc();
    // A deleted node keeps a usable handle but has no parent, so there is no sibling list to
    // insert into.
    NodeHandle removed = Add(r, u"removed");
    ASSERT_EQ(tree->DeleteNode(removed), 1);
    // Taken after the deletion, so the comparison at the end sees only what the refused calls did.
    const std::u16string before = Document();

    EXPECT_EQ(tree->InsertElementAfter(nullptr, u"x"), nullptr);
    EXPECT_EQ(tree->InsertElementAfter(tree->GetDocumentNode(), u"x"), nullptr);
    EXPECT_EQ(tree->InsertElementAfter(removed, u"x"), nullptr);
    EXPECT_EQ(tree->InsertElementBefore(nullptr, u"x"), nullptr);
    EXPECT_EQ(tree->InsertElementBefore(tree->GetDocumentNode(), u"x"), nullptr);
    EXPECT_EQ(tree->InsertElementBefore(removed, u"x"), nullptr);
    // A name is needed to make an element.
    EXPECT_EQ(tree->InsertElementAfter(b, nullptr), nullptr);
    EXPECT_EQ(tree->InsertElementBefore(b, nullptr), nullptr);
    // The null name is refused whether the parent is a node or null, although a null parent alone
    // would stand for the document.
    EXPECT_EQ(tree->AppendChildElement(b, nullptr), nullptr);
    EXPECT_EQ(tree->AppendChildElement(nullptr, nullptr), nullptr);

    EXPECT_EQ(Document(), before);
    // The refused insertions beside the loose node must not have linked the new element below it
    // instead.
    EXPECT_EQ(tree->GetFirstChildElement(removed, nullptr), nullptr);
}

// Only an element and the document node print what is below them, so only
// they take new elements and copies: below the comment that SetNodeComment
// answers, every slot that would link one refuses, and nothing is lost from
// a print. Beside the comment an element prints like any other.
TEST_F(Editing, ACommentTakesNoElementsOrCopies) {
    BuildAbc();
    // Setting the same text again gives the handle of the comment and leaves the outline as
    // BuildAbc made it.
    const NodeHandle comment = tree->SetNodeComment(c, u"on c");
    ASSERT_NE(comment, nullptr);
    // The full markup is compared as well as the outline, so that a node linked where the outline
    // does not look would still show.
    const std::u16string text = XmlText(tree.get());

    EXPECT_EQ(CallSlot<NodeHandle>(tree.get(), 10, comment, u"x"), nullptr) << "AppendChildElement";
    EXPECT_EQ(CallSlot<NodeHandle>(tree.get(), 32, comment, a), nullptr) << "AppendNodeCopy";
    // Source and target are the same node here, so the refusal has to come before any copy is
    // linked.
    EXPECT_EQ(CallSlot<NodeHandle>(tree.get(), 32, comment, comment), nullptr) << "AppendNodeCopy of itself";
    EXPECT_EQ(CallSlot<NodeHandle>(tree.get(), 5, comment, u"x\\y", int32_t{1}), nullptr) << "FindNodeByPath";
    EXPECT_EQ(XmlText(tree.get()), text);
    EXPECT_EQ(Document(), u"r(a b <!on c>c)");

    // The comment is a sibling in its own right: after it means between the comment and c, and
    // before it means between b and the comment.
    EXPECT_NE(CallSlot<NodeHandle>(tree.get(), 8, comment, u"after"), nullptr) << "InsertElementAfter";
    EXPECT_NE(CallSlot<NodeHandle>(tree.get(), 9, comment, u"before"), nullptr) << "InsertElementBefore";
    // Both new elements stand on their own lines around the comment, which is therefore no longer
    // directly in front of c.
    EXPECT_EQ(XmlText(tree.get()), u"<r>\r\n\t<a/>\r\n\t<b/>\r\n\t<before/>\r\n\t<!--on c-->\r\n\t<after/>\r\n"
                                   u"\t<c/>\r\n</r>\r\n\r\n");
}

TEST_F(Editing, DeleteNodeRemovesTheNodeAndItsContent) {
    BuildAbc();
    // Gives b an attribute, a child and a grandchild, so the checks can tell what is cleared from
    // what is only cut loose.
    ASSERT_EQ(tree->SetAttributeValue(b, u"k", u"v"), 1);
    NodeHandle inner = Add(b, u"inner");
    NodeHandle leaf = Add(inner, u"leaf");

    EXPECT_EQ(tree->DeleteNode(b), 1);
    EXPECT_EQ(Document(), u"r(a <!on c>c)");
    // The handle can still be asked after the deletion. It answers like an empty node without a
    // parent.
    EXPECT_EQ(tree->GetParentNode(b), nullptr);
    EXPECT_EQ(tree->GetAttributeCount(b), 0);
    EXPECT_EQ(tree->GetFirstChildElement(b, nullptr), nullptr);
    // Its former children are loose but keep their own subtrees.
    EXPECT_EQ(tree->GetParentNode(inner), nullptr);
    // Deletion goes one level down: inner loses its parent, but the link from inner to leaf stays.
    EXPECT_EQ(tree->GetFirstChildElement(inner, nullptr), leaf);
}

TEST_F(Editing, DeletingTheDocumentNodeEmptiesTheDocument) {
    // Null and the document node must both mean the whole document, so the same steps run for
    // each.
    for (NodeHandle whole : {NodeHandle{nullptr}, tree->GetDocumentNode()}) {
        // BuildAbc compares the whole document with one r, so on the second pass it would fail if
        // the first deletion had left anything behind.
        BuildAbc();
        EXPECT_EQ(tree->DeleteNode(whole), 1);
        EXPECT_EQ(Document(), u"");
        EXPECT_EQ(tree->GetChildElementCount(nullptr, nullptr), 0);
        EXPECT_EQ(tree->GetParentNode(r), nullptr);
    }
    // The document node itself is emptied, not destroyed, and takes new elements straight away.
    NodeHandle fresh = Add(nullptr, u"fresh");
    EXPECT_EQ(tree->GetFirstChildElement(nullptr, nullptr), fresh);
    EXPECT_EQ(Document(), u"fresh");
}

TEST_F(Editing, DeletingANodeTwiceLeavesTheRestOfTheDocument) {
    BuildAbc();
    NodeHandle inner = Add(b, u"inner");
    ASSERT_EQ(tree->DeleteNode(b), 1);
    const std::u16string after = Document();
    // The second deletion finds no parent to unlink from. It still answers 1 and must not touch
    // the former siblings a and c.
    EXPECT_EQ(tree->DeleteNode(b), 1);
    EXPECT_EQ(Document(), after);
    // A loose former child loses only its own content.
    Add(inner, u"leaf");
    // inner has been loose since b was deleted, so this clears its leaf and nothing in the
    // document.
    EXPECT_EQ(tree->DeleteNode(inner), 1);
    EXPECT_EQ(tree->GetFirstChildElement(inner, nullptr), nullptr);
    EXPECT_EQ(Document(), after);
}

TEST_F(Editing, CopyIsDeepAndComplete) {
    BuildAbc();
    ASSERT_EQ(tree->SetAttributeValue(b, u"one", u"1"), 1);
    // An attribute with an empty value is kept as an attribute and shows as two= in the outline.
    // It must not be dropped as if it were missing.
    ASSERT_EQ(tree->SetAttributeValue(b, u"two", u""), 1);
    ASSERT_EQ(tree->SetNodeText(b, u"text of b"), 1);
    NodeHandle inner = Add(b, u"inner");
    ASSERT_NE(tree->SetNodeComment(inner, u"on inner"), nullptr);
    Add(inner, u"leaf");

    NodeHandle copy = tree->AppendNodeCopy(a, b);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tree->GetParentNode(copy), a);
    // Comparing with the source shows that both are equal; the fixed text below it also catches a
    // call that damages both in the same way.
    EXPECT_EQ(Outline(tree.get(), copy), Outline(tree.get(), b));
    EXPECT_EQ(Outline(tree.get(), copy), u"b[one=1,two=]=\"text of b\"(<!on inner>inner(leaf))");

    // The copy and its source share nothing.
    ASSERT_EQ(tree->SetAttributeValue(b, u"one", u"changed"), 1);
    // The change is made one level below b, because a copy that shared its children would pass a
    // check of b's own attributes.
    ASSERT_EQ(tree->SetNodeName(tree->GetFirstChildElement(b, nullptr), u"renamed"), 1);
    EXPECT_EQ(Outline(tree.get(), copy), u"b[one=1,two=]=\"text of b\"(<!on inner>inner(leaf))");
}

TEST_F(Editing, CopyOfANodeIntoItselfOrItsDescendantIsTakenBeforeTheCall) {
    BuildAbc();
    Add(b, u"x");
    // The source is b(x) at the time of the call, so b becomes b(x b(x)). A copy that read its
    // source while linking into it would meet its own new nodes.
    NodeHandle self = tree->AppendNodeCopy(b, b);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(Outline(tree.get(), b), u"b(x b(x))");

    // Here the target lies inside the source. The copy shows r as it was before the call, with b(x
    // b(x)) and without the new r nested in it.
    NodeHandle below = tree->AppendNodeCopy(self, r);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(tree->GetParentNode(below), self);
    EXPECT_EQ(Outline(tree.get(), below), u"r(a b(x b(x)) <!on c>c)");
}

TEST_F(Editing, CopyNeedsASourceAndStandsNullTargetForTheDocument) {
    BuildAbc();
    // Only the target may be null. A null source is refused and is not read as the document,
    // whatever the target is.
    EXPECT_EQ(tree->AppendNodeCopy(r, nullptr), nullptr);
    EXPECT_EQ(tree->AppendNodeCopy(nullptr, nullptr), nullptr);
    EXPECT_EQ(Document(), u"r(a b <!on c>c)");
    NodeHandle copy = tree->AppendNodeCopy(nullptr, a);
    EXPECT_EQ(tree->GetParentNode(copy), tree->GetDocumentNode());
    EXPECT_EQ(Document(), u"r(a b <!on c>c) a");
}

TEST_F(Editing, CopyOfALooseNodeTakesItsSubtreeOnly) {
    BuildAbc();
    NodeHandle inner = Add(b, u"inner");
    // The inner Add returns x, so y goes below x while z becomes the sibling of x. This gives the
    // copy both depth and breadth to follow.
    Add(Add(inner, u"x"), u"y");
    Add(inner, u"z");
    // Deleting b cuts inner loose with its subtree. The copy must start from such a node and bring
    // in nothing but what is below it.
    ASSERT_EQ(tree->DeleteNode(b), 1);
    NodeHandle copy = tree->AppendNodeCopy(a, inner);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Document(), u"r(a(inner(x(y) z)) <!on c>c)");
}

TEST_F(Editing, CopyFromAnotherTreeOutlivesThatTree) {
    BuildAbc();
    Ref<IXMLTree3> other = NewTree();
    NodeHandle source = other->AppendChildElement(nullptr, u"source");
    ASSERT_EQ(other->SetAttributeValue(source, u"key", u"value"), 1);
    ASSERT_EQ(other->SetNodeText(source, u"words"), 1);
    ASSERT_NE(other->SetNodeComment(other->AppendChildElement(source, u"child"), u"note"), nullptr);

    NodeHandle copy = tree->AppendNodeCopy(a, source);
    ASSERT_NE(copy, nullptr);
    // The source is emptied first and its tree released next, before the outline is read, so the
    // copy has to hold its own names, values, text and comments.
    ASSERT_EQ(other->DeleteNode(nullptr), 1);
    other.reset();
    EXPECT_EQ(Outline(tree.get(), copy), u"source[key=value]=\"words\"(<!note>child)");
}

TEST_F(Editing, CopyOfAWholeDocumentKeepsItsKind) {
    Ref<IXMLTree3> other = NewTree();
    NodeHandle top = other->AppendChildElement(nullptr, u"top");
    ASSERT_NE(other->SetNodeComment(top, u"first"), nullptr);
    other->AppendChildElement(nullptr, u"next");
    BuildAbc();

    // The source is a document node, so one node is added below b and it holds all the top-level
    // nodes of the other tree.
    NodeHandle copy = tree->AppendNodeCopy(b, other->GetDocumentNode());
    ASSERT_NE(copy, nullptr);
    // The children are outlined because the copied node is no element and has no name to show.
    EXPECT_EQ(OutlineChildren(tree.get(), copy), u"<!first>top next");
    // Not an element: it has no name to set and no attributes to carry.
    EXPECT_EQ(std::u16string(tree->GetNodeName(copy)), u"");
    EXPECT_EQ(tree->SetNodeName(copy, u"x"), 0);
    EXPECT_EQ(tree->SetAttributeValue(copy, u"k", u"v"), 0);
    EXPECT_EQ(tree->GetNodeText(copy), nullptr);

    // It is edited, copied and deleted like any node.
    ASSERT_NE(tree->InsertElementBefore(copy, u"before"), nullptr);
    ASSERT_NE(tree->SetNodeComment(copy, u"on copy"), nullptr);
    ASSERT_NE(Add(copy, u"added"), nullptr);
    // The source is itself a copied document node. The result has to include the element added
    // since, and it must outlive the deletion of its source below.
    NodeHandle again = tree->AppendNodeCopy(c, copy);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(OutlineChildren(tree.get(), again), u"<!first>top next added");
    EXPECT_EQ(tree->DeleteNode(copy), 1);
    EXPECT_EQ(Outline(tree.get(), b), u"b(before)");
    // The nested document node counts as one child of c; its three elements are one level further
    // down and are not counted.
    EXPECT_EQ(tree->GetChildElementCount(c, nullptr), 1);
}

TEST_F(Editing, CopiesAMillionLevelsWithoutRecursion) {
    // A copy that called itself once for each level would need a million stack frames and run out
    // of stack.
    constexpr int Depth = 1000000;
    Ref<IXMLTree3> other = NewTree();
    NodeHandle top = other->AppendChildElement(nullptr, u"d");
    NodeHandle node = top;
    for (int i = 1; i < Depth; ++i)
        node = other->AppendChildElement(node, u"d");
    // The attribute sits only on the last node, so finding it in the copy shows that the copying
    // reached the bottom.
    ASSERT_EQ(other->SetAttributeValue(node, u"deepest", u"yes"), 1);

    NodeHandle root = Add(nullptr, u"r");
    NodeHandle copy = tree->AppendNodeCopy(root, top);
    ASSERT_NE(copy, nullptr);
    other.reset();

    int levels = 0;
    NodeHandle last = nullptr;
    // Walks down by first child. last ends as the deepest node, because the loop stops at the
    // first node without a child.
    for (NodeHandle n = copy; n != nullptr; n = tree->GetFirstChildElement(n, nullptr)) {
        // ASSERT rather than EXPECT, so a wrong chain stops at its first bad level and does not
        // report up to a million failures.
        ASSERT_EQ(std::u16string(tree->GetNodeName(n)), u"d");
        last = n;
        ++levels;
    }
    EXPECT_EQ(levels, Depth);
    EXPECT_EQ(std::u16string(tree->GetAttributeValue(last, u"deepest")), u"yes");
    // The copy of the whole chain into itself is just as flat.
    EXPECT_NE(tree->AppendNodeCopy(last, copy), nullptr);
}

const char16_t *const Declared = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a/></r>";
// The declaration as a print gives it: the same characters followed by a line break, although the
// loaded string has none there.
const char16_t *const DeclarationLine = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

TEST_F(Editing, TopLevelInsertionsKeepTheDeclarationFirst) {
    ASSERT_EQ(tree->LoadFromString(Declared), 1);
    // The search passes over the declaration and gives r, so the insertion before r must land
    // between the two.
    NodeHandle root = tree->GetFirstChildElement(nullptr, nullptr);
    ASSERT_NE(tree->InsertElementBefore(root, u"before"), nullptr);
    ASSERT_NE(tree->InsertElementAfter(root, u"after"), nullptr);
    ASSERT_NE(tree->AppendChildElement(nullptr, u"last"), nullptr);
    EXPECT_EQ(XmlText(tree.get()),
              DeclarationLine + std::u16string(u"<before/>\r\n<r>\r\n\t<a/>\r\n</r>\r\n<after/>\r\n"
                                               u"<last/>\r\n\r\n"));
}

TEST_F(Editing, DeletingALoadedDocumentTakesTheDeclarationToo) {
    ASSERT_EQ(tree->LoadFromString(Declared), 1);
    EXPECT_EQ(tree->DeleteNode(nullptr), 1);
    // Compared with the print of a new tree rather than with a literal, so an emptied tree and a
    // new one are held to the same form.
    EXPECT_EQ(XmlText(tree.get()), XmlText(NewTree().get())) << "the markup of an empty document";
    EXPECT_EQ(tree->GetFirstChildElement(nullptr, nullptr), nullptr);
    ASSERT_NE(tree->AppendChildElement(nullptr, u"new"), nullptr);
    EXPECT_EQ(XmlText(tree.get()), u"<new/>\r\n\r\n");
}

TEST_F(Editing, DeletingALoadedNodeTwiceLeavesTheRestOfTheDocument) {
    // Text, elements and a CDATA section stand side by side in r, so the deletion of a has
    // neighbours of each kind to leave alone.
    ASSERT_EQ(tree->LoadFromString(u"<?xml version=\"1.0\"?><r k=\"v\">text<a><x/></a><b/><![CDATA[c]]></r>"), 1);
    // Path steps are separated by a backslash: r at the top level, then a below it.
    NodeHandle loaded = tree->FindNodeByPath(nullptr, u"r\\a", 0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(tree->DeleteNode(loaded), 1);
    const std::u16string once = XmlText(tree.get());
    EXPECT_EQ(once, u"<?xml version=\"1.0\"?>\r\n<r k=\"v\">\r\n\ttext\r\n\t<b/>\r\n\t<![CDATA[c]]>\r\n</r>\r\n\r\n");
    EXPECT_EQ(tree->DeleteNode(loaded), 1);
    EXPECT_EQ(XmlText(tree.get()), once);
}

TEST_F(Editing, CopyFromAnotherTreeSurvivesItsReloadAndRelease) {
    ASSERT_EQ(tree->LoadFromString(u"<target/>"), 1);
    Ref<IXMLTree3> other = NewTree();
    ASSERT_EQ(other->LoadFromString(u"<src a=\"1\" b=\"two words\">text &lt; more<k x=\"y\"><deep z=\"\"/></k>"
                                    u"<![CDATA[<raw>]]>tail</src>"),
              1);
    NodeHandle source = other->GetFirstChildElement(nullptr, u"src");
    // Markup and outline are both taken before the source tree is changed, since afterwards there
    // is nothing left to compare with.
    const std::u16string markup = XmlText(other.get(), source);
    const std::u16string shape = Outline(other.get(), source);
    // The outline shows only the text in front of k, with its reference as written. The CDATA
    // section and the tail show only in the markup, so both forms are compared.
    ASSERT_EQ(shape, u"src[a=1,b=two words]=\"text &lt; more\"(k[x=y](deep[z=]))");

    NodeHandle copy = tree->AppendNodeCopy(tree->GetFirstChildElement(nullptr, nullptr), source);
    ASSERT_NE(copy, nullptr);
    // The reload puts other content in place of the source. A copy that still pointed into the old
    // text would show it here, before the release below.
    ASSERT_EQ(other->LoadFromString(u"<replaced with=\"other content\">and other text</replaced>"), 1);
    EXPECT_EQ(Outline(tree.get(), copy), shape);
    EXPECT_EQ(XmlText(tree.get(), copy), markup);
    other.reset();
    EXPECT_EQ(Outline(tree.get(), copy), shape);
    EXPECT_EQ(XmlText(tree.get(), copy), markup);
}

TEST_F(Editing, CopyOfALoadedDocumentHoldsItsDeclaration) {
    Ref<IXMLTree3> other = NewTree();
    ASSERT_EQ(other->LoadFromString(Declared), 1);
    ASSERT_EQ(tree->LoadFromString(u"<target/>"), 1);
    NodeHandle copy = tree->AppendNodeCopy(tree->GetFirstChildElement(nullptr, nullptr), other->GetDocumentNode());
    ASSERT_NE(copy, nullptr);
    other.reset();
    // The declaration came along as a child of the copied document node and prints first, even
    // though the copy now lies below target.
    EXPECT_EQ(XmlText(tree.get(), copy), DeclarationLine + std::u16string(u"<r>\r\n\t<a/>\r\n</r>\r\n\r\n"));
    // The outline leaves the declaration out, so only the markup above can prove that it was
    // copied.
    EXPECT_EQ(OutlineChildren(tree.get(), copy), u"r(a)");
}

// Every slot of these operations with a null node, on r[k=v](c) with a
// comment before c, through the raw slot numbers.
struct NullHandleCase {
    // Starts with the slot number and also becomes the test's name, so it must differ between
    // cases even after its punctuation is replaced.
    const char *slot;
    std::function<bool(IXMLTree3 *)> call; // true when the result is the expected one
    std::u16string document;               // the document afterwards
};

// Names a case in test output by its slot.
void PrintTo(const NullHandleCase &c, std::ostream *out) { *out << c.slot; }

// A typed null, so that CallSlot deduces a NodeHandle parameter; a bare nullptr would be deduced
// as std::nullptr_t.
const NodeHandle None = nullptr;

// Null stands for the document in slots 5, 6, 10, 11 and 28 and as the target in slot 32. The
// other cases expect null, 0 or an empty name, and an unchanged document.
const NullHandleCase NullHandleCases[] = {
    {"4 GetParentNode", [](IXMLTree3 *t) { return CallSlot<NodeHandle>(t, 4, None) == nullptr; }, u"r[k=v](<!n>c)"},
    {"5 FindNodeByPath",
     [](IXMLTree3 *t) {
         // The path begins at the document, so r\c must give the same node as taking the first
         // child twice.
         return CallSlot<NodeHandle>(t, 5, None, u"r\\c", int32_t{0}) ==
                t->GetFirstChildElement(t->GetFirstChildElement(nullptr, nullptr), nullptr);
     },
     u"r[k=v](<!n>c)"},
    {"6 GetFirstChildElement",
     [](IXMLTree3 *t) {
         return CallSlot<NodeHandle>(t, 6, None, static_cast<const char16_t *>(nullptr)) ==
                t->GetFirstChildElement(t->GetDocumentNode(), nullptr);
     },
     u"r[k=v](<!n>c)"},
    {"7 GetNextSiblingElement",
     [](IXMLTree3 *t) { return CallSlot<NodeHandle>(t, 7, None, static_cast<const char16_t *>(nullptr)) == nullptr; },
     u"r[k=v](<!n>c)"},
    {"8 InsertElementAfter", [](IXMLTree3 *t) { return CallSlot<NodeHandle>(t, 8, None, u"x") == nullptr; },
     u"r[k=v](<!n>c)"},
    {"9 InsertElementBefore", [](IXMLTree3 *t) { return CallSlot<NodeHandle>(t, 9, None, u"x") == nullptr; },
     u"r[k=v](<!n>c)"},
    {"10 AppendChildElement",
     [](IXMLTree3 *t) {
         NodeHandle made = CallSlot<NodeHandle>(t, 10, None, u"x");
         return made != nullptr && t->GetParentNode(made) == t->GetDocumentNode();
     },
     u"r[k=v](<!n>c) x"},
    {"11 DeleteNode", [](IXMLTree3 *t) { return CallSlot<int32_t>(t, 11, None) == 1; }, u""},
    {"12 GetNodeText", [](IXMLTree3 *t) { return CallSlot<const char16_t *>(t, 12, None) == nullptr; },
     u"r[k=v](<!n>c)"},
    {"13 GetNodeName",
     [](IXMLTree3 *t) {
         // Unlike the text and comment slots, this one answers an empty string and not null.
         const char16_t *name = CallSlot<const char16_t *>(t, 13, None);
         return name != nullptr && *name == u'\0';
     },
     u"r[k=v](<!n>c)"},
    {"14 GetAttributeAt",
     [](IXMLTree3 *t) {
         // The question mark is a marker: if the call wrote even a terminator into the buffer, the
         // first unit would change.
         char16_t buffer[4] = {u'?', 0, 0, 0};
         return CallSlot<const char16_t *>(t, 14, None, int32_t{0}, buffer, uint32_t{4}) == nullptr &&
                buffer[0] == u'?';
     },
     u"r[k=v](<!n>c)"},
    {"15 GetAttributeValue",
     [](IXMLTree3 *t) {
         return CallSlot<const char16_t *>(t, 15, None, static_cast<const char16_t *>(nullptr)) == nullptr;
     },
     u"r[k=v](<!n>c)"},
    {"16 GetAttributeInt", [](IXMLTree3 *t) { return CallSlot<int32_t>(t, 16, None, u"k") == 0; }, u"r[k=v](<!n>c)"},
    {"17 GetAttributeCount", [](IXMLTree3 *t) { return CallSlot<int32_t>(t, 17, None) == 0; }, u"r[k=v](<!n>c)"},
    {"18 GetNodeComment", [](IXMLTree3 *t) { return CallSlot<const char16_t *>(t, 18, None) == nullptr; },
     u"r[k=v](<!n>c)"},
    {"19 SetNodeName", [](IXMLTree3 *t) { return CallSlot<int32_t>(t, 19, None, u"x") == 0; }, u"r[k=v](<!n>c)"},
    {"20 SetNodeText", [](IXMLTree3 *t) { return CallSlot<int32_t>(t, 20, None, u"x") == 0; }, u"r[k=v](<!n>c)"},
    {"21 SetAttributeValue", [](IXMLTree3 *t) { return CallSlot<int32_t>(t, 21, None, u"k", u"x") == 0; },
     u"r[k=v](<!n>c)"},
    {"22 SetAttributeInt", [](IXMLTree3 *t) { return CallSlot<int32_t>(t, 22, None, u"k", int32_t{7}) == 0; },
     u"r[k=v](<!n>c)"},
    {"23 SetNodeComment", [](IXMLTree3 *t) { return CallSlot<NodeHandle>(t, 23, None, u"x") == nullptr; },
     u"r[k=v](<!n>c)"},
    {"23 SetNodeComment, removing",
     [](IXMLTree3 *t) { return CallSlot<NodeHandle>(t, 23, None, static_cast<const char16_t *>(nullptr)) == nullptr; },
     u"r[k=v](<!n>c)"},
    {"28 GetChildElementCount",
     [](IXMLTree3 *t) { return CallSlot<int32_t>(t, 28, None, static_cast<const char16_t *>(nullptr)) == 1; },
     u"r[k=v](<!n>c)"},
    {"32 AppendNodeCopy, null target",
     [](IXMLTree3 *t) {
         // The copy goes behind the original r, so the expected outline shows the same element
         // twice.
         NodeHandle copy = CallSlot<NodeHandle>(t, 32, None, t->GetFirstChildElement(nullptr, nullptr));
         return copy != nullptr && t->GetParentNode(copy) == t->GetDocumentNode();
     },
     u"r[k=v](<!n>c) r[k=v](<!n>c)"},
    {"32 AppendNodeCopy, null source",
     [](IXMLTree3 *t) {
         return CallSlot<NodeHandle>(t, 32, t->GetFirstChildElement(nullptr, nullptr), None) == nullptr;
     },
     u"r[k=v](<!n>c)"},
    {"34 GetPrevSiblingElement",
     [](IXMLTree3 *t) { return CallSlot<NodeHandle>(t, 34, None, static_cast<const char16_t *>(nullptr)) == nullptr; },
     u"r[k=v](<!n>c)"},
};

class NullHandle : public ::testing::TestWithParam<NullHandleCase> {};

TEST_P(NullHandle, FollowsTheRuleOrItsException) {
    // Each case has its own tree, since several of the calls change the document.
    Ref<IXMLTree3> tree = NewTree();
    NodeHandle root = tree->AppendChildElement(nullptr, u"r");
    ASSERT_EQ(tree->SetAttributeValue(root, u"k", u"v"), 1);
    ASSERT_NE(tree->SetNodeComment(tree->AppendChildElement(root, u"c"), u"n"), nullptr);
    // Confirms the starting point, so a later mismatch can only come from the call under test.
    ASSERT_EQ(OutlineChildren(tree.get(), nullptr), u"r[k=v](<!n>c)");

    // The call has to run before the outline is taken: the expected document is the state after
    // it.
    EXPECT_TRUE(GetParam().call(tree.get()));
    EXPECT_EQ(OutlineChildren(tree.get(), nullptr), GetParam().document);
}

INSTANTIATE_TEST_SUITE_P(Slots, NullHandle, ::testing::ValuesIn(NullHandleCases),
                         [](const ::testing::TestParamInfo<NullHandleCase> &param) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "10 AppendChildElement" becomes 10_AppendChildElement.
                             std::string name;
                             for (const char ch : std::string(param.param.slot))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
