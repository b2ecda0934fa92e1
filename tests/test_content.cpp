/*
 * Checks how names, texts, attributes and comments of nodes are read and written through the
 * tree's slots. The fixture tests build small documents by hand, and the ContentLoaded tests start
 * from parsed markup, where the loader decides which nodes exist. Most tests follow a write with a
 * read of the same item, then compare an outline or the printed markup to show that its neighbours
 * did not change. Refusals are checked by taking the outline of the document first and expecting
 * it unchanged after the refused calls. Pointers and handles are deliberately used after a
 * replacement or a deletion, because staying usable is part of what is tested.
 */
#include "support/host.hpp"
#include "support/outline.hpp"

#include <climits>
#include <string>

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::Ref;
using qexml3::test::NewTree;
using qexml3::test::Outline;
using qexml3::test::OutlineChildren;
using qexml3::test::Str;
using qexml3::test::XmlText;

// Gives each test a new document that holds the single element r. The base class's tree is
// constructed before r, which the initializer of r needs, since Add calls the tree.
class Content : public qexml3::test::TreeTest {
protected:
    NodeHandle r = Add(nullptr, u"r");
};

// The null handle, the document node and a comment all answer an empty name rather than null, and
// refuse a new one. A null name is refused even for an element, while an empty name is accepted.
TEST_F(Content, NamesAreReadAndSetOnElementsOnly) {
    NodeHandle e = Add(r, u"e");
    NodeHandle comment = tree->SetNodeComment(e, u"c");
    ASSERT_NE(comment, nullptr);

    EXPECT_EQ(Str(tree->GetNodeName(e)), u"e");
    for (NodeHandle unnamed : {NodeHandle{nullptr}, tree->GetDocumentNode(), comment}) {
        ASSERT_NE(tree->GetNodeName(unnamed), nullptr);
        EXPECT_EQ(Str(tree->GetNodeName(unnamed)), u"");
        EXPECT_EQ(tree->SetNodeName(unnamed, u"x"), 0);
    }
    EXPECT_EQ(tree->SetNodeName(e, nullptr), 0);

    std::u16string name = u"new name";
    EXPECT_EQ(tree->SetNodeName(e, name.c_str()), 1);
    const char16_t *shown = tree->GetNodeName(e);
    // Overwrites the caller's buffer in place, so the next check passes only if the tree took its
    // own copy of the characters.
    name.assign(name.size(), u'#');
    EXPECT_EQ(Str(shown), u"new name");
    EXPECT_EQ(tree->SetNodeName(e, u""), 1);
    // The element's name is now empty, so its outline is nothing but the comment before it.
    EXPECT_EQ(Document(), u"r(<!c>)");
    EXPECT_EQ(Str(shown), u"new name") << "a replaced name stays readable";
}

// Null and empty are different answers here: null means that there is no text child, and an empty
// string means that there is one with nothing in it.
TEST_F(Content, TextIsTheFirstTextChild) {
    NodeHandle e = Add(r, u"e");
    EXPECT_EQ(tree->GetNodeText(e), nullptr);
    Add(e, u"child");
    EXPECT_EQ(tree->GetNodeText(e), nullptr) << "an element holding only elements has no text";

    EXPECT_EQ(tree->SetNodeText(e, u""), 1);
    ASSERT_NE(tree->GetNodeText(e), nullptr);
    EXPECT_EQ(Str(tree->GetNodeText(e)), u"");

    std::u16string text = u"first";
    EXPECT_EQ(tree->SetNodeText(e, text.c_str()), 1);
    const char16_t *first = tree->GetNodeText(e);
    text.assign(text.size(), u'#');
    EXPECT_EQ(Str(first), u"first");
    EXPECT_EQ(tree->SetNodeText(e, u"second"), 1);
    EXPECT_EQ(Str(tree->GetNodeText(e)), u"second");
    EXPECT_EQ(Str(first), u"first") << "a replaced text stays readable";
    // Outline writes the text ahead of the children wherever it stands among them, so this string
    // shows the content but not that the text was added after the child element.
    EXPECT_EQ(Outline(tree.get(), e), u"e=\"second\"(child)");
}

TEST_F(Content, TextIsRefusedWithoutAnElementInTheDocument) {
    NodeHandle e = Add(r, u"e");
    ASSERT_EQ(tree->SetNodeText(e, u"kept"), 1);
    NodeHandle removed = Add(r, u"removed");
    ASSERT_EQ(tree->SetNodeText(removed, u"gone"), 1);
    ASSERT_EQ(tree->DeleteNode(removed), 1);
    NodeHandle comment = tree->SetNodeComment(e, u"c");
    // Taken after the deletion and after the comment was added, so any later difference could only
    // come from the refused calls in the loop.
    const std::u16string before = Document();

    for (NodeHandle node : {NodeHandle{nullptr}, tree->GetDocumentNode(), comment, removed}) {
        EXPECT_EQ(tree->GetNodeText(node), nullptr);
        EXPECT_EQ(tree->SetNodeText(node, u"x"), 0);
    }
    // Null does not clear a text. This differs from SetAttributeValue and SetNodeComment, where
    // null removes the item.
    EXPECT_EQ(tree->SetNodeText(e, nullptr), 0);
    EXPECT_EQ(Document(), before);
}

TEST_F(Content, AttributesKeepTheirPlaces) {
    EXPECT_EQ(tree->SetAttributeValue(r, u"a", u"1"), 1);
    EXPECT_EQ(tree->SetAttributeValue(r, u"b", u"2"), 1);
    EXPECT_EQ(tree->SetAttributeValue(r, u"c", u"3"), 1);
    // Setting an existing name replaces the value in place, so a stays ahead of b and c. Names are
    // compared with case, so B below becomes a fourth attribute and leaves b alone.
    EXPECT_EQ(tree->SetAttributeValue(r, u"a", u"one"), 1);
    EXPECT_EQ(tree->SetAttributeValue(r, u"B", u"upper"), 1);
    EXPECT_EQ(Outline(tree.get(), r), u"r[a=one,b=2,c=3,B=upper]");
    EXPECT_EQ(tree->GetAttributeCount(r), 4);

    EXPECT_EQ(tree->SetAttributeValue(r, u"b", nullptr), 1);
    // Removing an attribute that is not there also answers 1, so the answer does not tell whether
    // anything was removed.
    EXPECT_EQ(tree->SetAttributeValue(r, u"missing", nullptr), 1);
    EXPECT_EQ(Outline(tree.get(), r), u"r[a=one,c=3,B=upper]");
    EXPECT_EQ(Str(tree->GetAttributeValue(r, u"B")), u"upper");
    EXPECT_EQ(tree->GetAttributeValue(r, u"b"), nullptr);
    EXPECT_EQ(tree->GetAttributeValue(r, u"C"), nullptr);
    EXPECT_EQ(Str(tree->GetAttributeValue(r, u"c")), u"3");

    // An empty name is an ordinary name that can be stored and looked up; only a null name stands
    // for the first attribute.
    EXPECT_EQ(tree->SetAttributeValue(r, u"", u"empty name"), 1);
    EXPECT_EQ(tree->SetAttributeValue(r, u"e", u""), 1);
    EXPECT_EQ(Str(tree->GetAttributeValue(r, u"")), u"empty name");
    ASSERT_NE(tree->GetAttributeValue(r, u"e"), nullptr);
    EXPECT_EQ(Str(tree->GetAttributeValue(r, u"e")), u"");
}

TEST_F(Content, NullAttributeNameMeansTheFirstAttribute) {
    EXPECT_EQ(tree->SetAttributeValue(r, nullptr, u"v"), 0) << "a new attribute needs a name";
    EXPECT_EQ(tree->SetAttributeInt(r, nullptr, 5), 0);
    // With no attributes, removing the first one still answers 1, although storing a value through
    // a null name is refused just above.
    EXPECT_EQ(tree->SetAttributeValue(r, nullptr, nullptr), 1);
    EXPECT_EQ(tree->GetAttributeCount(r), 0);
    EXPECT_EQ(tree->GetAttributeValue(r, nullptr), nullptr);

    ASSERT_EQ(tree->SetAttributeValue(r, u"n", u"12"), 1);
    ASSERT_EQ(tree->SetAttributeValue(r, u"m", u"34"), 1);
    EXPECT_EQ(Str(tree->GetAttributeValue(r, nullptr)), u"12");
    EXPECT_EQ(tree->GetAttributeInt(r, nullptr), 12);
    // The null name follows whichever attribute is first: n goes from 12 to x to -3 and is then
    // removed, which leaves m as the first and only one.
    EXPECT_EQ(tree->SetAttributeValue(r, nullptr, u"x"), 1);
    EXPECT_EQ(tree->SetAttributeInt(r, nullptr, -3), 1);
    EXPECT_EQ(Outline(tree.get(), r), u"r[n=-3,m=34]");
    EXPECT_EQ(tree->SetAttributeValue(r, nullptr, nullptr), 1);
    EXPECT_EQ(Outline(tree.get(), r), u"r[m=34]");
}

TEST_F(Content, AttributesNeedAnElement) {
    ASSERT_EQ(tree->SetAttributeValue(r, u"k", u"v"), 1);
    NodeHandle comment = tree->SetNodeComment(Add(r, u"e"), u"c");
    const std::u16string before = Document();
    for (NodeHandle node : {NodeHandle{nullptr}, tree->GetDocumentNode(), comment}) {
        // Only the first unit is a question mark and the rest are zero. GetAttributeAt has to
        // leave that mark alone when the node has no attributes to show.
        char16_t buffer[8] = {u'?'};
        EXPECT_EQ(tree->GetAttributeValue(node, nullptr), nullptr);
        EXPECT_EQ(tree->GetAttributeInt(node, nullptr), 0);
        EXPECT_EQ(tree->GetAttributeCount(node), 0);
        EXPECT_EQ(tree->GetAttributeAt(node, 0, buffer, 8), nullptr);
        EXPECT_EQ(buffer[0], u'?');
        EXPECT_EQ(tree->SetAttributeValue(node, u"k", u"x"), 0);
        EXPECT_EQ(tree->SetAttributeInt(node, u"k", 1), 0);
    }
    EXPECT_EQ(Document(), before);
}

TEST_F(Content, AttributeAtCountsFromTheFirst) {
    ASSERT_EQ(tree->SetAttributeValue(r, u"id", u"7"), 1);
    ASSERT_EQ(tree->SetAttributeValue(r, u"name", u"n"), 1);
    NodeHandle bare = Add(r, u"bare");
    struct Case {
        NodeHandle node;
        int32_t index;
        const char16_t *value; // null: none, and the buffer is untouched
        std::u16string name;
    };
    // r has two attributes, so index 2 is the first one past the end. Negative indexes are refused
    // down to INT_MIN, and an element without attributes refuses even index 0.
    const Case cases[] = {
        {r, 0, u"7", u"id"},    {r, 1, u"n", u"name"},       {r, 2, nullptr, u"?"},
        {r, -1, nullptr, u"?"}, {r, INT_MIN, nullptr, u"?"}, {bare, 0, nullptr, u"?"},
    };
    for (const Case &c : cases) {
        // The buffer starts as the string "?", since the other units are zero. That is why the
        // cases without a value expect "?" as the name.
        char16_t buffer[16] = {u'?'};
        const char16_t *value = tree->GetAttributeAt(c.node, c.index, buffer, 16);
        EXPECT_EQ(Str(value), Str(c.value)) << c.index;
        EXPECT_EQ(std::u16string(buffer), c.name) << c.index;
    }
    // The name buffer is optional: with a null buffer the value is still returned, whatever
    // capacity is passed.
    EXPECT_EQ(Str(tree->GetAttributeAt(r, 1, nullptr, 16)), u"n");
    EXPECT_EQ(Str(tree->GetAttributeAt(r, 1, nullptr, 0)), u"n");
}

TEST_F(Content, AttributeNameFillsTheBufferOnlyWhenItFitsWithItsTerminator) {
    ASSERT_EQ(tree->SetAttributeValue(r, u"id", u"1"), 1);
    ASSERT_EQ(tree->SetAttributeValue(r, u"name", u"2"), 1);
    struct Case {
        int32_t index;
        uint32_t capacity;
        std::u16string buffer; // all 6 code units afterwards
    };
    // The explicit length of 6 is needed because the literals contain zero units, at which the
    // plain constructor would stop. "id" takes 3 units with its terminator, so capacity 2 yields
    // an empty string and not a cut name, capacity 3 holds it whole, and capacity 0 writes nothing
    // at all.
    const Case cases[] = {
        {0, 0, u"??????"},
        {0, 1, std::u16string(u"\0?????", 6)},
        {0, 2, std::u16string(u"\0?????", 6)},
        {0, 3, std::u16string(u"id\0???", 6)},
        {0, 4, std::u16string(u"id\0???", 6)},
        {1, 4, std::u16string(u"\0?????", 6)},
        {1, 5, std::u16string(u"name\0?", 6)},
        {1, 6, std::u16string(u"name\0?", 6)},
    };
    for (const Case &c : cases) {
        std::u16string buffer = u"??????";
        const char16_t *value = tree->GetAttributeAt(r, c.index, buffer.data(), c.capacity);
        // The value is returned even when the name did not fit, so a caller learns of a short
        // buffer only from the empty name.
        EXPECT_EQ(Str(value), c.index == 0 ? u"1" : u"2");
        // Compares all 6 units, so a write past the terminator or past the capacity would show as
        // a lost question mark.
        EXPECT_EQ(buffer, c.buffer) << "index " << c.index << ", capacity " << c.capacity;
    }
}

TEST_F(Content, AttributeIntReadsLeadingDecimalText) {
    struct Case {
        const char16_t *text;
        int32_t value;
    };
    // Leading white space is skipped, then one sign is taken, then digits up to the first other
    // character. So "42abc" gives 42, "0x10" gives 0 because reading stops at the x, and "+-5"
    // gives 0 because the second sign is no digit. Values out of range stop at the nearest limit
    // and do not wrap: 2147483648 gives INT32_MAX.
    const Case cases[] = {
        {u"42", 42},
        {u"+42", 42},
        {u"42abc", 42},
        {u"   42", 42},
        {u"\t\n\v\f\r 42", 42},
        {u"-7", -7},
        {u"007", 7},
        {u"-0", 0},
        {u"1 2", 1},
        {u"", 0},
        {u"abc", 0},
        {u"0x10", 0},
        {u"+", 0},
        {u"-", 0},
        {u"+-5", 0},
        {u"- 5", 0},
        {u"2147483647", INT32_MAX},
        {u"2147483648", INT32_MAX},
        {u"99999999999", INT32_MAX},
        {u"99999999999999999999999999", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"-2147483649", INT32_MIN},
        {u"-99999999999999999999999999", INT32_MIN},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(tree->SetAttributeValue(r, u"n", c.text), 1);
        EXPECT_EQ(tree->GetAttributeInt(r, u"n"), c.value) << '"' << qexml3::test::Utf8(c.text) << '"';
    }
    // An absent attribute reads as 0, the same as the text "0" or text without a number;
    // GetAttributeValue tells them apart by answering null.
    EXPECT_EQ(tree->GetAttributeInt(r, u"absent"), 0);
}

TEST_F(Content, AttributeIntStoresDecimalText) {
    ASSERT_EQ(tree->SetAttributeValue(r, u"first", u"x"), 1);
    // n is placed between two others so that the outline at the end can show that storing integers
    // did not move it.
    ASSERT_EQ(tree->SetAttributeValue(r, u"n", u"x"), 1);
    ASSERT_EQ(tree->SetAttributeValue(r, u"last", u"x"), 1);
    struct Case {
        int32_t value;
        const char16_t *text;
    };
    // INT32_MIN has no positive counterpart in 32 bits, so a conversion that negates the value
    // first would overflow on it. It comes last and is therefore the value in the final outline.
    const Case cases[] = {{0, u"0"},
                          {1, u"1"},
                          {-1, u"-1"},
                          {10, u"10"},
                          {-120, u"-120"},
                          {INT32_MAX, u"2147483647"},
                          {INT32_MIN, u"-2147483648"}};
    for (const Case &c : cases) {
        EXPECT_EQ(tree->SetAttributeInt(r, u"n", c.value), 1);
        EXPECT_EQ(Str(tree->GetAttributeValue(r, u"n")), c.text);
        EXPECT_EQ(tree->GetAttributeInt(r, u"n"), c.value);
    }
    EXPECT_EQ(tree->SetAttributeInt(r, u"added", 5), 1);
    EXPECT_EQ(Outline(tree.get(), r), u"r[first=x,n=-2147483648,last=x,added=5]");
}

TEST_F(Content, CommentIsTheNodeRightBefore) {
    NodeHandle a = Add(r, u"a");
    NodeHandle b = Add(r, u"b");
    EXPECT_EQ(tree->GetNodeComment(a), nullptr) << "first child";
    EXPECT_EQ(tree->GetNodeComment(b), nullptr) << "an element before it";

    NodeHandle comment = tree->SetNodeComment(b, u"about b");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(Str(tree->GetNodeComment(b)), u"about b");
    EXPECT_EQ(tree->GetNodeComment(a), nullptr);
    const char16_t *first = tree->GetNodeComment(b);

    // Changing a comment reuses its node, so the handle from the first call comes back, even when
    // the new text is empty.
    EXPECT_EQ(tree->SetNodeComment(b, u"changed"), comment);
    EXPECT_EQ(Str(tree->GetNodeComment(b)), u"changed");
    EXPECT_EQ(tree->SetNodeComment(b, u""), comment);
    ASSERT_NE(tree->GetNodeComment(b), nullptr);
    EXPECT_EQ(Str(tree->GetNodeComment(b)), u"");
    EXPECT_EQ(Document(), u"r(a <!>b)");

    // Null removes the comment and the answer is null, the same as for a refused call. Success has
    // to be read from the document instead, as the next lines do; the removed comment's handle can
    // still be asked for its parent and has none.
    EXPECT_EQ(tree->SetNodeComment(b, nullptr), nullptr);
    EXPECT_EQ(tree->GetNodeComment(b), nullptr);
    EXPECT_EQ(tree->GetParentNode(comment), nullptr);
    EXPECT_EQ(tree->SetNodeComment(b, nullptr), nullptr);
    EXPECT_EQ(Document(), u"r(a b)");
    EXPECT_EQ(Str(first), u"about b") << "a deleted comment stays readable";

    // A comment before the first child, and one before a comment.
    NodeHandle onA = tree->SetNodeComment(a, u"on a");
    // A comment can itself carry a comment. The children of r now run onComment, onA, a, b, and
    // each lookup sees only the node directly before the one asked about.
    NodeHandle onComment = tree->SetNodeComment(onA, u"on the comment");
    ASSERT_NE(onComment, nullptr);
    EXPECT_EQ(Str(tree->GetNodeComment(onA)), u"on the comment");
    EXPECT_EQ(Str(tree->GetNodeComment(a)), u"on a");
    EXPECT_EQ(Str(tree->GetNodeName(onComment)), u"");
    EXPECT_EQ(tree->GetParentNode(onComment), r);
}

// A comment takes no element, so the comment of an element inside a comment
// never arises; removing the outer comment takes it out and nothing else.
// (Found by fuzzing, where a check measured the print of the parent.)
TEST_F(Content, CommentOfAnElementInsideAComment) {
    NodeHandle a = Add(r, u"a");
    NodeHandle outer = tree->SetNodeComment(a, u"outer");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(tree->AppendChildElement(outer, u"inner"), nullptr);
    EXPECT_EQ(XmlText(tree.get(), outer), u"<!--outer-->\r\n");
    // The print of the whole document ends with one more line break than the print of a single
    // node above.
    EXPECT_EQ(XmlText(tree.get()), u"<r>\r\n\t<!--outer-->\r\n\t<a/>\r\n</r>\r\n\r\n");

    EXPECT_EQ(tree->SetNodeComment(a, nullptr), nullptr);
    // The comment is detached from r while a keeps its parent, so the removal took only the one
    // node.
    EXPECT_EQ(tree->GetParentNode(outer), nullptr);
    EXPECT_EQ(tree->GetParentNode(a), r);
    EXPECT_EQ(XmlText(tree.get()), u"<r>\r\n\t<a/>\r\n</r>\r\n\r\n");
}

TEST_F(Content, CommentNeedsAPlaceInTheDocument) {
    NodeHandle a = Add(r, u"a");
    ASSERT_NE(tree->SetNodeComment(a, u"kept"), nullptr);
    NodeHandle removed = Add(a, u"removed");
    ASSERT_EQ(tree->DeleteNode(removed), 1);
    // SetNodeComment with null answers null whether or not it removed something, so only comparing
    // the outline shows that the comment on a survived the loop.
    const std::u16string before = Document();

    for (NodeHandle node : {NodeHandle{nullptr}, tree->GetDocumentNode(), removed}) {
        EXPECT_EQ(tree->GetNodeComment(node), nullptr);
        EXPECT_EQ(tree->SetNodeComment(node, u"x"), nullptr);
        EXPECT_EQ(tree->SetNodeComment(node, nullptr), nullptr);
    }
    EXPECT_EQ(Document(), before);
    EXPECT_EQ(tree->GetFirstChildElement(removed, nullptr), nullptr);
}

TEST(ContentLoaded, TextIsReadAsTheLoaderLeftIt) {
    Ref<IXMLTree3> tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(u"<r><t>hello</t><only><x/></only><c><![CDATA[<raw>]]>after</c>"
                                   u"<later><x/>then</later><ref a=\"&lt;&#65;\">x &lt; y &#65;</ref></r>"),
              1);
    struct Case {
        const char16_t *path;
        const char16_t *text;
    };
    // The expected texts show which child counts: an element alone gives none, a CDATA section
    // counts as text and wins over the plain text after it, and text is found even behind an
    // element. Entities come back as written in the markup, not decoded, and the attribute check
    // at the end expects the same.
    const Case cases[] = {{u"r\\t", u"hello"},
                          {u"r\\only", nullptr},
                          {u"r\\c", u"<raw>"},
                          {u"r\\later", u"then"},
                          {u"r\\ref", u"x &lt; y &#65;"}};
    for (const Case &c : cases) {
        NodeHandle node = tree->FindNodeByPath(nullptr, c.path, 0);
        ASSERT_NE(node, nullptr) << qexml3::test::Utf8(c.path);
        EXPECT_EQ(Str(tree->GetNodeText(node)), Str(c.text)) << qexml3::test::Utf8(c.path);
    }
    EXPECT_EQ(Str(tree->GetAttributeValue(tree->FindNodeByPath(nullptr, u"r\\ref", 0), u"a")), u"&lt;&#65;");
}

TEST(ContentLoaded, SetTextReplacesOnlyTheFirstTextRun) {
    struct Case {
        const char16_t *loaded;
        std::u16string markup; // of e after SetNodeText(e, "z")
        const char16_t *text;  // GetNodeText(e) afterwards
    };
    // Reading and writing differ on CDATA: GetNodeText returns a CDATA section, but SetNodeText
    // does not replace it. In the second case z is therefore added after the section and the text
    // read back is still c. Without a plain text run the new one goes last, after b in the third
    // case; in the first, only x is replaced and y stays.
    const Case cases[] = {
        {u"<e>x<b/>y</e>", u"<e>\r\n\tz\r\n\t<b/>\r\n\ty\r\n</e>\r\n", u"z"},
        {u"<e><![CDATA[c]]></e>", u"<e>\r\n\t<![CDATA[c]]>\r\n\tz\r\n</e>\r\n", u"c"},
        {u"<e><a/><b/></e>", u"<e>\r\n\t<a/>\r\n\t<b/>\r\n\tz\r\n</e>\r\n", u"z"},
        {u"<e>old</e>", u"<e>z</e>\r\n", u"z"},
    };
    for (const Case &c : cases) {
        Ref<IXMLTree3> tree = NewTree();
        ASSERT_EQ(tree->LoadFromString(c.loaded), 1);
        NodeHandle e = tree->GetFirstChildElement(nullptr, nullptr);
        EXPECT_EQ(tree->SetNodeText(e, u"z"), 1);
        EXPECT_EQ(qexml3::test::XmlText(tree.get(), e), c.markup) << qexml3::test::Utf8(c.loaded);
        EXPECT_EQ(Str(tree->GetNodeText(e)), c.text) << qexml3::test::Utf8(c.loaded);
    }
}

TEST(ContentLoaded, CommentsOfTheFileAreNotKeptAndNewOnesGoRightBefore) {
    Ref<IXMLTree3> tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(u"<?xml version=\"1.0\"?><!-- file --><r><!-- inner --><a/>text<b/></r>"), 1);
    NodeHandle r = tree->GetFirstChildElement(nullptr, nullptr);
    NodeHandle a = tree->GetFirstChildElement(r, u"a");
    NodeHandle b = tree->GetFirstChildElement(r, u"b");
    EXPECT_EQ(tree->GetNodeComment(r), nullptr);
    EXPECT_EQ(tree->GetNodeComment(a), nullptr);
    // Only the node directly before b is looked at, and that is the text. The comment set below
    // goes between the two, so the printed order is text, comment, b.
    EXPECT_EQ(tree->GetNodeComment(b), nullptr) << "text stands before b";

    ASSERT_NE(tree->SetNodeComment(r, u" on r "), nullptr);
    ASSERT_NE(tree->SetNodeComment(b, u"on b"), nullptr);
    EXPECT_EQ(Str(tree->GetNodeComment(b)), u"on b");
    EXPECT_EQ(qexml3::test::XmlText(tree.get()), u"<?xml version=\"1.0\"?>\r\n<!-- on r -->\r\n<r>\r\n\t<a/>\r\n"
                                                 u"\ttext\r\n\t<!--on b-->\r\n\t<b/>\r\n</r>\r\n\r\n");
}

TEST(ContentLoaded, AttributesOfALoadedElement) {
    Ref<IXMLTree3> tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(u"<e id=\"7\" n=\" -42x\" h='0x10' name=\"v\"/>"), 1);
    NodeHandle e = tree->GetFirstChildElement(nullptr, nullptr);
    EXPECT_EQ(tree->GetAttributeCount(e), 4);
    // Values keep their leading space and can come from either kind of quotes. The integer reads
    // below apply the same rules as for stored text: " -42x" gives -42 and "0x10" gives 0.
    EXPECT_EQ(Outline(tree.get(), e), u"e[id=7,n= -42x,h=0x10,name=v]");
    EXPECT_EQ(tree->GetAttributeInt(e, nullptr), 7);
    EXPECT_EQ(tree->GetAttributeInt(e, u"n"), -42);
    EXPECT_EQ(tree->GetAttributeInt(e, u"h"), 0);
    // Four units are one too few for "name" with its terminator but enough for "id", which needs
    // three, so the same buffer shows both outcomes.
    char16_t buffer[4] = {u'?', u'?', u'?', u'?'};
    EXPECT_EQ(Str(tree->GetAttributeAt(e, 3, buffer, 4)), u"v");
    EXPECT_EQ(buffer[0], u'\0') << "name needs 5 code units";
    EXPECT_EQ(Str(tree->GetAttributeAt(e, 0, buffer, 4)), u"7");
    EXPECT_EQ(std::u16string(buffer), u"id");
}

} // namespace
