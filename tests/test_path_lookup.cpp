/*
 * Checks FindNodeByPath, which walks backslash-separated names down from a start node, or from the
 * document node when the start is null, and makes the missing elements when its last argument is
 * 1. Tests on the shared sample tree call Build first, since it fills the handles they compare
 * with. They check the returned handle and then the outline text, so a right answer that also
 * changed the tree still fails. The last tests parse their tree from text, so that loaded nodes
 * are covered as well as added ones.
 */
#include "support/host.hpp"
#include "support/outline.hpp"

#include <string>

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::Ref;
using qexml3::test::NewTree;
using qexml3::test::OutlineChildren;

class PathLookup : public qexml3::test::TreeTest {
protected:
    // r(a a(b) s/t), a comment before the second a.
    void Build() {
        r = Add(nullptr, u"r");
        a1 = Add(r, u"a");
        a2 = Add(r, u"a");
        // A search going from the first a to the next sibling meets a node here that is not an
        // element.
        ASSERT_NE(tree->SetNodeComment(a2, u"second"), nullptr);
        b = Add(a2, u"b");
        // Only the backslash separates components, so this whole name is one step below r.
        slash = Add(r, u"s/t");
        // ASSERT returns from the function without a value, so Build has to stay void.
        ASSERT_EQ(Document(), u"r(a <!second>a(b) s/t)");
    }

    NodeHandle r = nullptr, a1 = nullptr, a2 = nullptr, b = nullptr, slash = nullptr;
};

TEST_F(PathLookup, FindsWithoutCreating) {
    Build();
    struct Case {
        NodeHandle start;
        const char16_t *path;
        NodeHandle expected;
    };
    const Case cases[] = {
        {nullptr, u"r", r},
        {nullptr, u"r\\a", a1},
        {nullptr, u"r\\a\\", a1},
        {r, u"a", a1},
        {r, u"s/t", slash},
        {r, u"s", nullptr},
        {r, u"A", nullptr},
        {r, u"b", nullptr},
        {r, u"a\\b", nullptr},
        {a2, u"b", b},
        {nullptr, u"a", nullptr},
        {r, u"\\a", nullptr},
        {r, u"a\\\\b", nullptr},
        {r, u"\\", nullptr},
        {r, u"", r},
        {nullptr, u"", tree->GetDocumentNode()},
        {b, u"", b},
        {r, u"a\\b\\c", nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tree->FindNodeByPath(c.start, c.path, 0), c.expected) << qexml3::test::Utf8(c.path);
    }
    // The failed lookups above must leave no element behind.
    EXPECT_EQ(Document(), u"r(a <!second>a(b) s/t)");
}

TEST_F(PathLookup, FollowsTheFirstElementOfANameWithoutBacktracking) {
    Build();
    EXPECT_EQ(tree->FindNodeByPath(r, u"a\\b", 0), nullptr);
    // The walk settles on a1 for the first step, finds no b there and makes one, although a2
    // already has a b.
    NodeHandle made = tree->FindNodeByPath(r, u"a\\b", 1);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, b);
    EXPECT_EQ(tree->GetParentNode(made), a1);
    EXPECT_EQ(Document(), u"r(a(b) <!second>a(b) s/t)");
    EXPECT_EQ(tree->FindNodeByPath(r, u"a\\b", 0), made);
}

TEST_F(PathLookup, CreatesWhatIsMissingOnce) {
    Build();
    NodeHandle z = tree->FindNodeByPath(r, u"x\\y\\z", 1);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(Document(), u"r(a <!second>a(b) s/t x(y(z)))");
    // The trailing backslash must not add an unnamed child below z when creating is on.
    EXPECT_EQ(tree->FindNodeByPath(r, u"x\\y\\z\\", 1), z);
    EXPECT_EQ(tree->FindNodeByPath(nullptr, u"r\\x\\y\\z", 0), z);
    EXPECT_EQ(Document(), u"r(a <!second>a(b) s/t x(y(z)))");
    // Existing steps are followed, only the rest is made.
    NodeHandle w = tree->FindNodeByPath(r, u"a\\b\\w", 1);
    EXPECT_EQ(tree->GetParentNode(tree->GetParentNode(w)), a1);
    EXPECT_EQ(Document(), u"r(a(b(w)) <!second>a(b) s/t x(y(z)))");
}

TEST_F(PathLookup, EmptyPathGivesTheStartNodeWithOrWithoutCreating) {
    Build();
    for (int32_t create : {0, 1}) {
        EXPECT_EQ(tree->FindNodeByPath(r, u"", create), r);
        EXPECT_EQ(tree->FindNodeByPath(nullptr, u"", create), tree->GetDocumentNode());
    }
    EXPECT_EQ(Document(), u"r(a <!second>a(b) s/t)");
}

TEST_F(PathLookup, EmptyComponentsAreNamesLikeAnyOther) {
    Build();
    // The path splits into an empty name and a, so an unnamed element is made under r and a below
    // it.
    NodeHandle leading = tree->FindNodeByPath(r, u"\\a", 1);
    ASSERT_NE(leading, nullptr);
    EXPECT_EQ(std::u16string(tree->GetNodeName(tree->GetParentNode(leading))), u"");
    EXPECT_EQ(tree->GetParentNode(tree->GetParentNode(leading)), r);
    EXPECT_EQ(tree->FindNodeByPath(r, u"\\a", 0), leading);
    // A lone backslash is a single empty component, so the walk ends at the unnamed element and
    // not at its child.
    EXPECT_EQ(tree->FindNodeByPath(r, u"\\", 0), tree->GetParentNode(leading));

    NodeHandle doubled = tree->FindNodeByPath(a1, u"p\\\\q", 1);
    EXPECT_EQ(Document(), u"r(a(p((q))) <!second>a(b) s/t (a))");
    EXPECT_EQ(tree->FindNodeByPath(a1, u"p\\\\q", 0), doubled);
}

TEST_F(PathLookup, FromTheDocumentNodeTheFirstComponentNamesATopLevelElement) {
    // The tree is still empty, so config itself has to be made.
    NodeHandle made = tree->FindNodeByPath(nullptr, u"config\\item", 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Document(), u"config(item)");
    EXPECT_EQ(tree->FindNodeByPath(tree->GetDocumentNode(), u"config\\item", 0), made);
}

TEST_F(PathLookup, NullPathIsRefused) {
    Build();
    // Null differs from the empty path, which gives the start node.
    EXPECT_EQ(tree->FindNodeByPath(r, nullptr, 0), nullptr);
    EXPECT_EQ(tree->FindNodeByPath(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(Document(), u"r(a <!second>a(b) s/t)");
}

TEST_F(PathLookup, LongPathsAndNamesAreCopiedWhole) {
    // With the separators the path has 200 * 5001 = 1,000,200 characters, so a fixed buffer for a
    // name or a path would show up as a cut name or a failed lookup.
    const std::u16string longName(5000, u'n');
    std::u16string path;
    for (int i = 0; i < 200; ++i)
        path += longName + u"\\";
    NodeHandle deepest = tree->FindNodeByPath(nullptr, path.c_str(), 1);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(std::u16string(tree->GetNodeName(deepest)), longName);
    EXPECT_EQ(tree->FindNodeByPath(nullptr, path.c_str(), 0), deepest);
    path.pop_back();
    EXPECT_EQ(tree->FindNodeByPath(nullptr, path.c_str(), 0), deepest);
}

TEST(PathLookupLoaded, DoesNotBacktrackToALaterElementOfTheSameName) {
    Ref<IXMLTree3> tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(u"<?xml version=\"1.0\"?><r><a/><a><b/></a></r>"), 1);
    NodeHandle r = tree->FindNodeByPath(nullptr, u"r", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, tree->GetFirstChildElement(nullptr, nullptr)) << "the declaration is stepped over";
    NodeHandle first = tree->GetFirstChildElement(r, u"a");
    NodeHandle second = tree->GetNextSiblingElement(first, u"a");
    NodeHandle b = tree->GetFirstChildElement(second, u"b");
    // With a null b the later check that made differs from b would prove nothing.
    ASSERT_NE(b, nullptr);

    EXPECT_EQ(tree->FindNodeByPath(r, u"a\\b", 0), nullptr);
    EXPECT_EQ(OutlineChildren(tree.get(), nullptr), u"r(a a(b))");
    NodeHandle made = tree->FindNodeByPath(r, u"a\\b", 1);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, b);
    EXPECT_EQ(tree->GetParentNode(made), first);
    EXPECT_EQ(OutlineChildren(tree.get(), nullptr), u"r(a(b) a(b))");
    EXPECT_EQ(tree->FindNodeByPath(nullptr, u"r\\a\\b", 0), made);
}

TEST(PathLookupLoaded, EmptyComponentsFindNothingInALoadedDocument) {
    Ref<IXMLTree3> tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(u"<r><a><b/></a></r>"), 1);
    // In the last path only one of the two trailing backslashes is dropped, which leaves an empty
    // component to find below a.
    for (const char16_t *path : {u"\\r", u"r\\\\a", u"\\", u"r\\a\\\\"})
        EXPECT_EQ(tree->FindNodeByPath(nullptr, path, 0), nullptr) << qexml3::test::Utf8(path);
    EXPECT_NE(tree->FindNodeByPath(nullptr, u"r\\a\\b\\", 0), nullptr);
}

} // namespace
