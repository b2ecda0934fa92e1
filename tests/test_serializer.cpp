// The markup that GetXmlText gives: element forms, attribute quoting,
// escaping, indentation and line breaks.
#include "support/files.hpp"
#include "support/host.hpp"

#include <functional>
#include <string>
#include <vector>

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::test::NewTree;
using qexml3::test::Utf8;
using qexml3::test::XmlText;

// Builds small trees through the tree interface, exports them with XmlText and compares the whole
// string, so that one changed quote, TAB or line break fails a test. The fixture gives a test one
// empty tree, while the table-driven tests make a new tree for each case so that no case sees
// another's nodes. Given a node, XmlText prints that subtree from indentation zero; given none, it
// prints the document, which ends with a line break of its own. The last test feeds printed text
// back into a load to pin down where a round trip stops working.
class Serializer : public ::testing::Test {
protected:
    // Null as parent appends at the top level of the document. The check is an EXPECT because
    // gtest's ASSERT macros need a function that returns void, so a failed append is reported and
    // the test goes on with a null handle.
    NodeHandle Add(NodeHandle parent, const char16_t *name) {
        NodeHandle node = tree->AppendChildElement(parent, name);
        EXPECT_NE(node, nullptr);
        return node;
    }

    qexml3::Ref<IXMLTree3> tree = NewTree();
};

TEST_F(Serializer, WorkedExample) {
    ASSERT_EQ(tree->LoadFromString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><root/>"), 1);
    NodeHandle root = tree->GetFirstChildElement(nullptr, u"root");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(tree->SetAttributeValue(Add(root, u"a"), u"x", u"1"), 1);
    ASSERT_EQ(tree->SetNodeText(Add(root, u"b"), u"x<y"), 1);
    NodeHandle c = Add(root, u"c");
    ASSERT_EQ(tree->SetAttributeValue(c, u"t", u"say \"hi\""), 1);
    // The comment becomes a sibling in front of c, not a child of it: it prints on the line above
    // c at the same indentation.
    ASSERT_NE(tree->SetNodeComment(c, u" note "), nullptr);

    // The source has no line break between declaration and root; the print puts each on its own
    // line. The last, empty line is the document's own line break.
    EXPECT_EQ(XmlText(tree.get()), u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                   u"<root>\r\n"
                                   u"\t<a x=\"1\"/>\r\n"
                                   u"\t<b>x&lt;y</b>\r\n"
                                   u"\t<!-- note -->\r\n"
                                   u"\t<c t='say \"hi\"'/>\r\n"
                                   u"</root>\r\n"
                                   u"\r\n");
}

// Each case builds the content of an element `e` below the root `r` and
// gives the markup of `e`.
struct ElementCase {
    const char *what;
    // Called with the tree and the handle of e, which is already attached below r.
    std::function<void(IXMLTree3 *, NodeHandle)> build;
    std::u16string expected;
};

TEST_F(Serializer, ElementForms) {
    const std::vector<ElementCase> cases = {
        {"no value, no children", [](IXMLTree3 *, NodeHandle) {}, u"<e/>\r\n"},
        {"attributes, empty ones too",
         [](IXMLTree3 *t, NodeHandle e) {
             t->SetAttributeValue(e, u"a", u"1");
             t->SetAttributeValue(e, u"b", u"");
         },
         u"<e a=\"1\" b=\"\"/>\r\n"},
        {"an empty text child", [](IXMLTree3 *t, NodeHandle e) { t->SetNodeText(e, u""); }, u"<e></e>\r\n"},
        {"text on one line", [](IXMLTree3 *t, NodeHandle e) { t->SetNodeText(e, u"hello"); }, u"<e>hello</e>\r\n"},
        {"an only child element", [](IXMLTree3 *t, NodeHandle e) { t->AppendChildElement(e, u"c"); },
         u"<e>\r\n\t<c/>\r\n</e>\r\n"},
        {"an only child comment",
         [](IXMLTree3 *t, NodeHandle e) {
             NodeHandle c = t->AppendChildElement(e, u"c");
             t->SetNodeComment(c, u"x");
             // The comment is a sibling of c, so it outlives the deletion and is left as the only
             // child of e.
             t->DeleteNode(c);
         },
         u"<e>\r\n\t<!--x-->\r\n</e>\r\n"},
        {"mixed content: each child on its own line",
         [](IXMLTree3 *t, NodeHandle e) {
             t->AppendChildElement(e, u"c");
             // With c already there, the text is added behind it as a further child, which rules
             // out the one-line form that a lone text child gets.
             t->SetNodeText(e, u"text");
         },
         u"<e>\r\n\t<c/>\r\n\ttext\r\n</e>\r\n"},
        {"nesting indents one TAB per level",
         [](IXMLTree3 *t, NodeHandle e) {
             NodeHandle c = t->AppendChildElement(e, u"c");
             t->SetNodeText(t->AppendChildElement(c, u"d"), u"1");
             t->AppendChildElement(e, u"f");
         },
         u"<e>\r\n\t<c>\r\n\t\t<d>1</d>\r\n\t</c>\r\n\t<f/>\r\n</e>\r\n"},
    };
    for (const ElementCase &c : cases) {
        qexml3::Ref<IXMLTree3> t = NewTree();
        // e lies one level below r, yet the expected strings begin without a TAB, because
        // indentation counts from the exported node.
        NodeHandle e = t->AppendChildElement(t->AppendChildElement(nullptr, u"r"), u"e");
        c.build(t.get(), e);
        EXPECT_EQ(XmlText(t.get(), e), c.expected) << c.what << "\n" << Utf8(XmlText(t.get(), e));
    }
}

struct ValueCase {
    const char16_t *value;
    // Left empty when it is just the text markup in double quotes. That can not be mistaken for a
    // real expectation, since even an empty value prints as a="".
    std::u16string asAttribute; // the markup of  a=value
    std::u16string asText;      // the markup of the value as an element's text
};

// A value that holds a double quote goes into single quotes: its double quotes stay bare and its
// apostrophes become &apos;. Any other value goes into double quotes and keeps its apostrophes.
// Element text has both kinds escaped.
TEST_F(Serializer, QuotingAndEscaping) {
    // The reference rows probe limits: &#x1F600; stays but &#X41; does not, as the x must be lower
    // case, and &1a; fails because a name can not start with a digit. The pair D800 DC00 is
    // U+10000 and passes as a name, while DB80 DC00 is U+F0000 and does not.
    const std::vector<ValueCase> cases = {
        {u"plain", u"a=\"plain\"", u"plain"},
        {u"<>&'\"", u"a='&lt;&gt;&amp;&apos;\"'", u"&lt;&gt;&amp;&apos;&quot;"},
        {u"say \"hi\"", u"a='say \"hi\"'", u"say &quot;hi&quot;"},
        {u"it's", u"a=\"it's\"", u"it&apos;s"},
        {u"", u"a=\"\"", u""},
        // Nothing else is replaced: line breaks, controls and pairs stay.
        {u"a\r\nb\tc\x01", u"a=\"a\r\nb\tc\x01\"", u"a\r\nb\tc\x01"},
        {u"\xD83D\xDE00\x00E9", u"a=\"\xD83D\xDE00\x00E9\"", u"\xD83D\xDE00\x00E9"},
        // A well-formed reference keeps its ampersand.
        {u"&lt;&#233;&#x1F600;&#xaB;&amp;&quot;", u"a=\"&lt;&#233;&#x1F600;&#xaB;&amp;&quot;\"",
         u"&lt;&#233;&#x1F600;&#xaB;&amp;&quot;"},
        {u"&a.b-c:d_1;&_x;&:;&\x00E9t\x00E9;&\xD800\xDC00;", u"a=\"&a.b-c:d_1;&_x;&:;&\x00E9t\x00E9;&\xD800\xDC00;\"",
         u"&a.b-c:d_1;&_x;&:;&\x00E9t\x00E9;&\xD800\xDC00;"},
        // Any other ampersand is escaped.
        {u"& &; &#; &#x; &#X41; &#12a; &#xG; &1a; &-a; &a b; &lt", u"",
         u"&amp; &amp;; &amp;#; &amp;#x; &amp;#X41; &amp;#12a; &amp;#xG; &amp;1a; &amp;-a; &amp;a b; &amp;lt"},
        {u"&\x00D7;&\xDB80\xDC00;&\xD800;&", u"", u"&amp;\x00D7;&amp;\xDB80\xDC00;&amp;\xD800;&amp;"},
    };
    for (const ValueCase &c : cases) {
        qexml3::Ref<IXMLTree3> t = NewTree();
        NodeHandle withAttribute = t->AppendChildElement(nullptr, u"e");
        ASSERT_EQ(t->SetAttributeValue(withAttribute, u"a", c.value), 1);
        NodeHandle withText = t->AppendChildElement(nullptr, u"e");
        ASSERT_EQ(t->SetNodeText(withText, c.value), 1);
        // Deriving the markup works only for rows without quote characters, because quotes are
        // where attribute and text escaping differ.
        const std::u16string attribute = c.asAttribute.empty() ? u"a=\"" + c.asText + u"\"" : c.asAttribute;
        EXPECT_EQ(XmlText(t.get(), withAttribute), u"<e " + attribute + u"/>\r\n") << Utf8(c.value);
        EXPECT_EQ(XmlText(t.get(), withText), u"<e>" + c.asText + u"</e>\r\n") << Utf8(c.value);
    }
}

TEST_F(Serializer, CdataAndElementNamesAreVerbatim) {
    ASSERT_EQ(tree->LoadFromString(u"<r><![CDATA[a < b && c]]></r>"), 1);
    // A CDATA section does not count as text for the one-line form: even as an only child it gets
    // its own indented line.
    EXPECT_EQ(XmlText(tree.get()), u"<r>\r\n\t<![CDATA[a < b && c]]>\r\n</r>\r\n\r\n");

    qexml3::Ref<IXMLTree3> t = NewTree();
    // Names are neither checked nor escaped on the way in or out, so the markup is only as
    // well-formed as the names a caller passes.
    NodeHandle odd = t->AppendChildElement(nullptr, u"a<b&c");
    t->SetAttributeValue(odd, u"x\"y", u"1");
    EXPECT_EQ(XmlText(t.get(), odd), u"<a<b&c x\"y=\"1\"/>\r\n");
}

TEST_F(Serializer, DocumentAndSubtreeEndings) {
    EXPECT_EQ(XmlText(tree.get()), u"\r\n");

    NodeHandle root = Add(nullptr, u"r");
    NodeHandle inner = Add(Add(root, u"a"), u"b");
    Add(inner, u"c");
    Add(nullptr, u"s");
    EXPECT_EQ(XmlText(tree.get()),
              u"<r>\r\n\t<a>\r\n\t\t<b>\r\n\t\t\t<c/>\r\n\t\t</b>\r\n\t</a>\r\n</r>\r\n<s/>\r\n\r\n");
    // A subtree from deep inside starts without indentation.
    EXPECT_EQ(XmlText(tree.get(), inner), u"<b>\r\n\t<c/>\r\n</b>\r\n");
}

// A copied document node prints its children at its own depth.
TEST_F(Serializer, CopiedDocumentNode) {
    qexml3::Ref<IXMLTree3> source = NewTree();
    source->AppendChildElement(nullptr, u"x");
    NodeHandle root = Add(nullptr, u"r");
    ASSERT_NE(tree->AppendNodeCopy(root, source->GetDocumentNode()), nullptr);
    // The empty line before the end tag is the line break that closes a document node, printed
    // here inside r.
    EXPECT_EQ(XmlText(tree.get(), root), u"<r>\r\n\t<x/>\r\n\r\n</r>\r\n");
}

// A declaration without attributes prints as "<?xml?>", which loads as a
// processing instruction, that is as nothing: the reload succeeds with an
// empty document, whose print "\r\n" does not load. The file is the one that
// a fuzz run found: the text ends at its zero byte.
TEST_F(Serializer, DeclarationWithoutAttributesReloadsAsNothing) {
    qexml3::test::TempDir dir;
    // The explicit length of 40 keeps the bytes behind the zero, which is the eleventh; without it
    // the string would end there.
    qexml3::test::WriteBytes(dir.path() / "found.xml",
                             std::string("\xBF<?xml ?> \0\x03\xEF\xBB\xBF<?xml ?><roo<![CDATA[\"/>1", 40));
    ASSERT_EQ(tree->LoadFromFile(dir.wide("found.xml").c_str()), 1);
    EXPECT_EQ(XmlText(tree.get()), u"<?xml?>\r\n\r\n");
    // This load replaces the content from the file; if it added to it, two declarations would
    // print.
    ASSERT_EQ(tree->LoadFromString(u"<?xml ?>"), 1);
    EXPECT_EQ(XmlText(tree.get()), u"<?xml?>\r\n\r\n");

    qexml3::Ref<IXMLTree3> reloaded = NewTree();
    EXPECT_EQ(reloaded->LoadFromString(XmlText(tree.get()).c_str()), 1);
    EXPECT_EQ(XmlText(reloaded.get()), u"\r\n");
    // The tree's own print is a finished temporary string before the load starts, so the load does
    // not read from what it replaces.
    EXPECT_EQ(reloaded->LoadFromString(XmlText(reloaded.get()).c_str()), 0);
}

} // namespace
