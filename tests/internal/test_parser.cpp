/*
 * Feeds small markup texts to ParseDocument and compares the tree it builds, drawn as one line of
 * text, with an expected line. Parse does this for one text and turns a parse error into a line
 * too, so tables of input and expected output can cover both outcomes. ASCII tables go through the
 * 8-bit and the 16-bit instance and must give the same line from each; units that only one width
 * can hold have tests of their own. The last tests look at the document and the text buffer
 * directly, because nodes point into the parsed text and the parser writes to it.
 */
#include "internal/tree_picture.hpp"
#include "tree/markup/parser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qexml3::markup {
namespace {

using test::Narrow;
using test::Picture;
using test::Text;
using test::Widen;

// The result of one parse: the picture of the document, or the error
// message followed by the picture of what the document holds afterwards.
template <class Ch>
std::string Parse(std::basic_string<Ch> text) {
    auto document = std::make_unique<rapidxml::xml_document<Ch>>();
    Picture<Ch> picture;
    std::string result;
    try {
        // The parser changes the text, so Parse takes it by value. The nodes point into that copy,
        // so the picture has to be drawn before this function returns.
        ParseDocument(*document, text.data());
        result = picture.Of(document.get());
        // Unterminated takes no document, so it has to follow Of on the same Picture. What it
        // lists fails the test but leaves the returned line as it is.
        for (const auto &s : picture.Unterminated())
            ADD_FAILURE() << "not followed by a zero unit: " << s;
    } catch (const rapidxml::parse_error &e) {
        // A line that ends in "| " means that the document is empty after the error, while "<r/>x"
        // gives "error: expected < | r".
        result = std::string("error: ") + e.what() + " | " + picture.Of(document.get());
    }
    return result;
}

struct Case {
    const char *input;
    // In the picture, attributes stand in [], an element's value in {}, its children in (), data
    // in quotes, CDATA as ![...] and a declaration as ?[...]. The value is the first data child
    // alone: "<a>x<b/>y</a>" gives a{x}("x" b "y").
    const char *expected;
};

// Runs ASCII cases through both instances, which share one grammar.
void ExpectBoth(const std::vector<Case> &cases) {
    for (const auto &c : cases) {
        // The unit type is named because it cannot be deduced from a const char *; naming it lets
        // the pointer convert to a string.
        EXPECT_EQ(Parse<char>(c.input), c.expected) << "8-bit: " << c.input;
        EXPECT_EQ(Parse<char16_t>(Widen(c.input)), c.expected) << "16-bit: " << c.input;
    }
}

TEST(Parser, BuildsDeclarationsElementsAttributesDataAndCdata) {
    // Several rows fix how lenient the grammar is: a closing name is not compared with the opening
    // one, repeated attributes all stay in order, references stay as written, and more than one
    // root is accepted. Text of whitespace alone makes no node, but spaces around other text are
    // kept. An element that holds only CDATA has no value.
    ExpectBoth({
        {"", ""},
        {" \t\r\n", ""},
        {"<r/>", "r"},
        {"<r></r>", "r"},
        {"<a></b>", "a"},
        {"<r >\n</r >", "r"},
        {"<?xml version='1.0'?><r/>", "?[version='1.0'] r"},
        {"<?XmL version=\"1.0\" encoding='UTF-8' standalone='yes'?>\n<r/>",
         "?[version='1.0' encoding='UTF-8' standalone='yes'] r"},
        {"<?xml\tv='1'  ?><r/>", "?[v='1'] r"},
        {"<r a='1' b=\"2\"/>", "r[a='1' b='2']"},
        {"<r a = '1'\n\tb\t=\t\"\"/>", "r[a='1' b='']"},
        {"<r a='say \"hi\"' b=\"it's\"/>", "r[a='say \"hi\"' b='it's']"},
        {"<r a='1'b='2' a='3'/>", "r[a='1' b='2' a='3']"},
        {"<r a='&lt;&#233;'>x &lt; y</r>", "r[a='&lt;&#233;']{x &lt; y}(\"x &lt; y\")"},
        {"<a>  </a>", "a"},
        {"<a> x </a>", "a{ x }(\" x \")"},
        {"<a>x<b/>y</a>", "a{x}(\"x\" b \"y\")"},
        {"<a>\n  <b>1</b>\n  <c>2</c>\n</a>", "a(b{1}(\"1\") c{2}(\"2\"))"},
        {"<a><![CDATA[1<2]]></a>", "a(![1<2])"},
        {"<a>t<![CDATA[<x>]]>u</a>", "a{t}(\"t\" ![<x>] \"u\")"},
        {"<a><![CDATA[]]></a>", "a(![])"},
        {"<a\tb='1'>v</a\t>", "a[b='1']{v}(\"v\")"},
        {"<a:b x:y='z'/>", "a:b[x:y='z']"},
        {"<r/><s/>", "r s"},
    });
}

TEST(Parser, DropsCommentsDoctypesAndProcessingInstructions) {
    // Quotes, comments and instructions inside a doctype hide the brackets and ">" they contain.
    // In the row with "fake", a scan that ignored quotes would end the doctype at the first "]>"
    // and build r{fake}. A dropped comment still divides text, so "a<!-- c -->b" makes two data
    // nodes.
    ExpectBoth({
        {"<!-- c --><r/>", "r"},
        {"<!----><r/>", "r"},
        {"<!-- <r/> - -- --><r/>", "r"},
        {"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", "r"},
        {"<!DOCTYPE r [ <!ENTITY a '>'> [x] ]><r/>", "r"},
        {"<!DOCTYPE\nr><r/>", "r"},
        {"<!DOCTYPE r SYSTEM \"a>b.dtd\"><r/>", "r"},
        {"<!DOCTYPE r [<!-- ] --><?pi ]> ?><!ENTITY e ']>'>]><r/>", "r"},
        {"<!DOCTYPE r [<!ENTITY x \"]><r>fake</r><!--\">]><r>real</r><!---->", "r{real}(\"real\")"},
        {"<?xml?><r/>", "r"},
        {"<?xml-stylesheet href='a'?><r/>", "r"},
        {"<?pi ? > ?><r/>", "r"},
        {"<r><!-- c -->x<?pi?></r>", "r{x}(\"x\")"},
        {"<r>a<!-- c -->b</r>", "r{a}(\"a\" \"b\")"},
        {"<r><?xml v='1'?></r>", "r(?[v='1'])"},
    });
}

TEST(Parser, StepsOverAUtf8ByteOrderMark) {
    EXPECT_EQ(Parse<char>("\xEF\xBB\xBF<r/>"), "r");
    // Only the whole three-byte mark is stepped over; a part of it counts as text before the first
    // tag.
    EXPECT_EQ(Parse<char>("\xEF\xBB<r/>"), "error: expected < | ");
    EXPECT_EQ(Parse<char>("abc<r/>"), "error: expected < | ");
}

// Each message from the input that raises it, and what the document holds
// afterwards: the top-level nodes completed before the error.
TEST(Parser, ReportsEachErrorAndKeepsTheCompletedTopLevelNodes) {
    // A top-level element counts as completed only once it is closed: "<r/><s><t/>" keeps r but
    // loses s together with its finished child t.
    ExpectBoth({
        {"x", "error: expected < | "},
        {"<r/>x", "error: expected < | r"},
        {"<?xml version='1.0'?><r/>x", "error: expected < | ?[version='1.0'] r"},
        {"<r>", "error: unexpected end of data | "},
        {"<?xml version='1.0'?><r><a>text", "error: unexpected end of data | ?[version='1.0']"},
        {"<r/><s><t/>", "error: unexpected end of data | r"},
        {"<!-- c", "error: unexpected end of data | "},
        {"<?pi", "error: unexpected end of data | "},
        {"<r/><![CDATA[x]>", "error: unexpected end of data | r"},
        {"<!DOCTYPE r [ > ", "error: unexpected end of data | "},
        {"<!DOCTYPE r SYSTEM 'a>", "error: unexpected end of data | "},
        {"<!DOCTYPE r [<!-- ]> <r/>", "error: unexpected end of data | "},
        // Markup of "<!" that is none of the grammar's is refused, not dropped.
        {"<!foo><r/>", "error: expected element name | "},
        {"<!foo", "error: expected element name | "},
        {"<!DOCTYPEr><r/>", "error: expected element name | "},
        {"<r/><!--x--><![CDATA [x]]>", "error: expected element name | r"},
        {"<doc><![CDATA [ stuff]]></doc>", "error: expected element name | "},
        {"<r><!x></r>", "error: expected element name | "},
        {"<r", "error: expected > | "},
        {"<r a='1'", "error: expected > | "},
        {"<r/ >", "error: expected > | "},
        {"<r>x</r x>", "error: expected > | "},
        {"<>", "error: expected element name | "},
        {"</r>", "error: expected element name | "},
        {"<r/>< r/>", "error: expected element name | r"},
        {"<?xml version='1.0'><r/>", "error: expected ?> | "},
        {"<?xml version='1.0'", "error: expected ?> | "},
        {"<r a/>", "error: expected = | "},
        {"<r a b='1'/>", "error: expected = | "},
        {"<r a=1/>", "error: expected ' or \" | "},
        {"<r a='1/>", "error: expected ' or \" | "},
        {"<r a=\"1'/>", "error: expected ' or \" | "},
        {"<?xml v='1'?><r a=", "error: expected ' or \" | ?[v='1']"},
    });
}

// Units above U+00FF are ordinary characters of every class; units up to
// U+00FF keep their classes.
TEST(Parser, WideUnitsAreOrdinaryCharacters) {
    // Most of these units have a byte equal to a markup character: U+4E20 ends in 0x20, a space,
    // and U+4E3E in 0x3E, ">". Classifying by the low byte alone would cut names and values short.
    // The low bytes of U+4EEF, U+4EBB and U+4EBF spell the UTF-8 mark, which must not be taken for
    // one here.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"<r>\u4E00</r>", "r{\u4E00}(\"\u4E00\")"},
        {u"<r>\u4E20</r>", "r{\u4E20}(\"\u4E20\")"},
        {u"<r>\u3C00\u3C3C</r>", "r{\u3C00\u3C3C}(\"\u3C00\u3C3C\")"},
        {u"<r\u4E3E a\u4E3E='\u2700\u2727' b=\"\u2200\u2222\"/>", "r\u4E3E[a\u4E3E='\u2700\u2727' b='\u2200\u2222']"},
        {u"<\u4E20\u4E20>\u4E20 x\u4E20</\u4E20\u4E20>", "\u4E20\u4E20{\u4E20 x\u4E20}(\"\u4E20 x\u4E20\")"},
        {u"<r a='\u0127\u0122'>\u013C</r>", "r[a='\u0127\u0122']{\u013C}(\"\u013C\")"},
        {u"<r>\u00A0</r>", "r{\u00A0}(\"\u00A0\")"},
        {u"<r\u00A0/>", "r\u00A0"},
        {u"<r>\u4E20", "error: unexpected end of data | "},
        {u"\u4E20<r/>", "error: expected < | "},
        {u"\uFEFF<r/>", "error: expected < | "},
        {u"\u4EEF\u4EBB\u4EBF<r/>", "error: expected < | "},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(Parse<char16_t>(input), expected) << Narrow(input);
}

// Bytes are classified as they are: the bytes of a UTF-8 sequence are all
// ordinary, and nothing above 0x7F ends a name, a run of text or a value.
TEST(Parser, EightBitUnitsAreClassifiedByTheirValue) {
    EXPECT_EQ(Parse<char>("<r\xE4\xB8\xA0 a='\xE4\xB8\xA0'>\xE4\xB8\xBE</r\xE4\xB8\xA0>"),
              "r\xE4\xB8\xA0[a='\xE4\xB8\xA0']{\xE4\xB8\xBE}(\"\xE4\xB8\xBE\")");
    // These two bytes are not valid UTF-8, yet they come through unchanged: the parser does not
    // decode.
    EXPECT_EQ(Parse<char>("<r>\xA0\xFF</r>"), "r{\xA0\xFF}(\"\xA0\xFF\")");
}

TEST(Parser, ReplacesWhatTheDocumentHeld) {
    auto document = std::make_unique<rapidxml::xml_document<char16_t>>();
    std::u16string first = u"<a/><b/>", second = u"<c/>";
    ParseDocument(*document, first.data());
    // Added by hand so that the second parse has an attribute of the document itself to remove,
    // besides the old nodes.
    document->append_attribute(document->allocate_attribute(u"x", u"y"));
    ParseDocument(*document, second.data());
    EXPECT_EQ(Picture<char16_t>().Of(document.get()), "c");
    EXPECT_EQ(document->first_attribute(), nullptr);
}

// Terminators go in place, into the caller's text.
TEST(Parser, WritesTerminatorsIntoTheText) {
    std::string text = "<r a='1'>x<![CDATA[y]]></r>";
    auto document = std::make_unique<rapidxml::xml_document<char>>();
    ParseDocument(*document, text.data());
    // Each terminator replaces the unit just after its name or value: the space, "=", the closing
    // quote, the "<" that opens the CDATA section and its first "]". The length 27 is given
    // because the literal would otherwise end at its first zero.
    EXPECT_EQ(text, std::string("<r\0a\0'1\0>x\0![CDATA[y\0]></r>", 27));
    EXPECT_EQ(document->first_node()->name(), text.data() + 1);
}

// Deep documents cost heap, not stack: far more levels than any thread's
// stack could hold frames for.
TEST(Parser, ParsesAMillionNestedElements) {
    constexpr std::size_t depth = 1000000;
    // The argument only carries the unit type; its value is not used.
    auto check = [&](auto unit) {
        using Ch = decltype(unit);
        std::basic_string<Ch> text;
        // Each level takes three units to open and four to close, and the "x" takes one more.
        text.reserve(depth * 7 + 2);
        for (std::size_t i = 0; i < depth; ++i)
            text.append({Ch('<'), Ch('e'), Ch('>')});
        text.push_back(Ch('x'));
        for (std::size_t i = 0; i < depth; ++i)
            text.append({Ch('<'), Ch('/'), Ch('e'), Ch('>')});
        auto document = std::make_unique<rapidxml::xml_document<Ch>>();
        ParseDocument(*document, text.data());
        std::size_t levels = 0;
        const rapidxml::xml_node<Ch> *node = document.get();
        // The walk starts at the document, so only elements are counted, and it stops at the
        // innermost one, whose first child is the data node "x".
        while (node->first_node() && node->first_node()->type() == rapidxml::node_element) {
            node = node->first_node();
            ++levels;
            // A failed ASSERT returns from the lambda only, so the other unit width is still
            // checked.
            ASSERT_EQ(node->next_sibling(), nullptr);
        }
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(Text(node->value(), node->value_size()), "x");
    };
    check(char{});
    check(char16_t{});
}

} // namespace
} // namespace qexml3::markup
