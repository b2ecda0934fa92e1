// The serializer on trees built directly, for the node kinds and shapes that
// no tree operation makes: doctypes, processing instructions, elements with a
// value of their own, nested document nodes, and printing without indenting.
#include "internal/collected_markup.hpp"
#include "tree/markup/serializer.hpp"

#include <qexml3/qexml3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace qexml3::markup {
namespace {

using namespace rapidxml; // the node kinds

std::string Narrow(const std::u16string &text) {
    std::string out;
    for (char16_t unit : text)
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

class Serializer : public ::testing::Test {
protected:
    Node *Make(node_type kind, const char16_t *name = nullptr, const char16_t *value = nullptr) {
        return document.allocate_node(kind, name, value);
    }
    // The library refuses to link a document node below another; a copied
    // document lives there all the same, linked as an element first.
    Node *Append(Node *parent, node_type kind, const char16_t *name = nullptr, const char16_t *value = nullptr) {
        Node *node = Make(node_element, name, value);
        parent->append_node(node);
        node->type(kind);
        return node;
    }
    static std::u16string Print(const Node *node, uint32_t flags = 0) {
        test::CollectedMarkup text;
        PrintXml(text, node, flags);
        return text.text();
    }

    Document document;
};

TEST_F(Serializer, KindsThatLoadingNeverMakes) {
    struct Case {
        node_type kind;
        const char16_t *name;
        const char16_t *value;
        std::u16string expected;
    };
    const Case cases[] = {
        {node_doctype, nullptr, u"html", u"<!DOCTYPE html>\r\n"},
        {node_pi, u"app", u"run now", u"<?app run now?>\r\n"},
        {node_pi, u"app", nullptr, u"<?app ?>\r\n"},
        // Verbatim kinds are copied without any check or escaping.
        {node_cdata, nullptr, u"a]]>b&<", u"<![CDATA[a]]>b&<]]>\r\n"},
        {node_comment, nullptr, u"a--b&<", u"<!--a--b&<-->\r\n"},
        {node_data, nullptr, u"a<b&c", u"a&lt;b&amp;c\r\n"},
        // An element's own value is written when it has no child node.
        {node_element, u"e", u"x>y", u"<e>x&gt;y</e>\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Print(Make(c.kind, c.name, c.value)), c.expected) << Narrow(c.expected);
}

TEST_F(Serializer, DeclarationAttributesAndChildValueOverOwnValue) {
    Node *declaration = Append(&document, node_declaration);
    declaration->append_attribute(document.allocate_attribute(u"version", u"1.0"));
    declaration->append_attribute(document.allocate_attribute(u"encoding", u"UTF-8"));
    // With a single data child, the child's value is the text; the element's
    // own value is not written.
    Node *root = Append(&document, node_element, u"r", u"own");
    Append(root, node_data, nullptr, u"child");
    EXPECT_EQ(Print(&document), u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>child</r>\r\n\r\n");
}

TEST_F(Serializer, NestedDocumentNodeKeepsItsDepth) {
    Node *root = Append(&document, node_element, u"r");
    Node *inner = Append(root, node_document);
    Append(inner, node_element, u"a");
    Append(inner, node_element, u"b");
    Append(root, node_document); // empty: only its line break
    EXPECT_EQ(Print(&document), u"<r>\r\n\t<a/>\r\n\t<b/>\r\n\r\n\r\n</r>\r\n\r\n");
}

TEST_F(Serializer, NoIndentingLeavesOutTabsAndLineBreaks) {
    Node *root = Append(&document, node_element, u"r");
    Node *a = Append(root, node_element, u"a");
    Append(a, node_data, nullptr, u"x");
    Append(root, node_comment, nullptr, u"c");
    Append(root, node_data, nullptr, u"t\r\n");
    EXPECT_EQ(Print(&document, PrintNoIndenting), u"<r><a>x</a><!--c-->t\r\n</r>");
    EXPECT_EQ(Print(&document), u"<r>\r\n\t<a>x</a>\r\n\t<!--c-->\r\n\tt\r\n\r\n</r>\r\n\r\n");
}

TEST_F(Serializer, SinkStoresUpToItsCapacityAndCountsEverything) {
    Node *root = Append(&document, node_element, u"root");
    char16_t buffer[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    MarkupSink sink(buffer, 4);
    PrintXml(sink, root, 0);
    EXPECT_EQ(sink.length(), 9u);
    EXPECT_EQ(std::u16string(buffer, 6), u"<roo##");

    MarkupSink counter;
    PrintXml(counter, root, 0);
    EXPECT_EQ(counter.length(), 9u);
}

// A stream that drains after every few units gives the same text as one
// measured whole: single units, runs and repeats all cross its boundaries.
TEST_F(Serializer, AStreamGivesTheSameTextInAnyPieces) {
    const std::u16string value(1000, u'v');
    Node *outer = Append(&document, node_element, u"outer");
    Append(outer, node_element, u"e")->value(value.c_str(), value.size());
    Node *deep = outer;
    for (int i = 0; i < 20; ++i) // indentation repeats of every length
        deep = Append(deep, node_element, u"d");
    Append(deep, node_comment, nullptr, u"c<&>");

    std::u16string whole(20000, u'\0');
    MarkupSink sink(whole.data(), whole.size());
    PrintXml(sink, &document, 0);
    whole.resize(sink.length());
    for (const std::size_t capacity : {1u, 2u, 3u, 7u, 64u, 4096u}) {
        test::CollectedMarkup pieces(capacity);
        PrintXml(pieces, &document, 0);
        EXPECT_EQ(pieces.text(), whole) << "capacity " << capacity;
    }
}

// A chain far deeper than any thread's stack could follow by recursion.
TEST_F(Serializer, DepthIsBoundByMemoryNotByTheStack) {
    constexpr int depth = 300000;
    Node *parent = &document;
    for (int i = 0; i < depth; ++i)
        parent = Append(parent, node_element, u"e");
    const std::u16string text = Print(&document, PrintNoIndenting);
    ASSERT_EQ(text.size(), std::size_t{depth - 1} * 7 + 4);
    EXPECT_EQ(text.substr(0, 6), u"<e><e>");
    EXPECT_EQ(text.substr(std::size_t{depth - 2} * 3, 11), u"<e><e/></e>");
    EXPECT_EQ(text.substr(text.size() - 8), u"</e></e>");
}

// The size protocol that GetXmlText, GetLastLoadError and the text readers
// share: a text whose size (terminator included) no int32_t holds fails,
// whatever buffer is offered, and a count past 2^32 units does not start
// again from 0 in a 32-bit build. Only the first units are stored, so the
// lengths cost no memory.
TEST(FinishText, TextsOfInt32MaxUnitsOrMoreFail) {
    struct Case {
        uint64_t length;
        int32_t result;
    };
    const Case cases[] = {
        {uint64_t{INT32_MAX} - 1, INT32_MAX},
        {uint64_t{INT32_MAX}, QEXML3_TEXT_FAILED},
        {(uint64_t{1} << 32) + 3, QEXML3_TEXT_FAILED},
    };
    for (const Case &c : cases) {
        for (const int32_t size : {0, 16}) {
            std::u16string buffer(16, u'#');
            char16_t *to = size > 0 ? buffer.data() : nullptr;
            MarkupSink sink(to, size > 0 ? static_cast<std::size_t>(size) - 1 : 0);
            // In steps that a 32-bit size_t holds.
            for (uint64_t left = c.length; left > 0;) {
                const auto step = static_cast<std::size_t>(std::min<uint64_t>(left, uint64_t{1} << 30));
                sink.Repeat(u'x', step);
                left -= step;
            }
            ASSERT_EQ(sink.length(), c.length);
            int32_t written = -7;
            EXPECT_EQ(FinishText(sink, to, size, &written), c.result) << c.length << " units, size " << size;
            const bool cut = size > 0 && c.result > 0;
            EXPECT_EQ(written, cut ? size : 0) << c.length << " units, size " << size;
            // A failure leaves the empty string.
            if (size > 0 && cut) {
                EXPECT_EQ(buffer, std::u16string(15, u'x') + u'\0') << c.length << " units";
            } else if (size > 0) {
                EXPECT_EQ(buffer[0], u'\0') << c.length << " units";
            }
        }
    }
}

} // namespace
} // namespace qexml3::markup
