// The compacting parse of large texts: the tree must read exactly as an
// ordinary parse gives it, failures included, with every string terminated
// inside the kept front of the text, for documents of every shape.
#include "internal/tree_picture.hpp"
#include "support/files.hpp"
#include "tree/markup/parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qexml3::test {
namespace {

using markup::Attribute;
using markup::Document;
using markup::Node;

// Whether every string of the tree lies in [from, to).
bool StringsWithin(const Node *parent, const char16_t *from, const char16_t *to) {
    const auto inside = [&](const char16_t *p, std::size_t n) { return n == 0 || (p >= from && p + n < to); };
    for (const Node *n = parent->first_node(); n; n = n->next_sibling()) {
        if (!inside(n->name(), n->name_size()) || !inside(n->value(), n->value_size()))
            return false;
        for (const Attribute *a = n->first_attribute(); a; a = a->next_attribute())
            if (!inside(a->name(), a->name_size()) || !inside(a->value(), a->value_size()))
                return false;
        if (!StringsWithin(n, from, to))
            return false;
    }
    return true;
}

std::vector<std::u16string> Texts() {
    std::vector<std::u16string> texts = {
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r a=\"1\" empty=\"\" q='\"'>text</r>",
        u"<r>\n  <a x='1'>one</a>\n  <b/>\n  <c>mixed<d>in</d>after</c>\n</r>",
        u"<r><![CDATA[a<b]]>tail<!-- dropped --><?pi dropped?></r><!DOCTYPE x [<!ENTITY y 'z'>]>",
        u"<r>caf\u00E9 \u4E2D<e \u4E2D='\u00E9'/></r>",
        u"<a/><b/>",
        u"<a><b x='1'>t</b><c",       // fails after completed nodes
        u"<r><i k='v'>x</i><j k=v/>", // fails in an attribute
    };
    // Strings of every length up to a few blocks, each moved down by a unit
    // or two, so that the copy overlaps the string it reads: as text, as an
    // attribute value and as names.
    for (std::size_t n = 0; n <= 40; ++n) {
        std::u16string value, name = u"n";
        for (std::size_t i = 0; i < n; ++i) {
            value.push_back(i % 7 == 3 ? u'\u4E2D' : static_cast<char16_t>(u'A' + i % 26));
            name.push_back(static_cast<char16_t>(u'a' + (i * 5) % 26));
        }
        texts.push_back(u"<r>" + value + u"</r>");
        texts.push_back(u"<r a=\"" + value + u"\"/>");
        texts.push_back(u"<" + name + u" " + name + u"='" + value + u"'>" + value + u"<x/>" + value + u"</" + name +
                        u">");
    }
    for (const char *target : {"load", "eight_bit"})
        for (const auto &entry :
             std::filesystem::directory_iterator(std::filesystem::path(QEXML3_FUZZ_CORPUS) / target)) {
            const std::string bytes = ReadBytes(entry.path());
            texts.emplace_back(bytes.begin(), bytes.end()); // each byte one unit
        }
    return texts;
}

// What a parse leaves: the tree's picture, the error if any, the strings
// without their zero unit, and whether every string lies in the kept front.
struct Parsed {
    std::string picture;
    std::string error;
    std::vector<std::string> unterminated;
    bool withinFront = true;
};

Parsed ParseText(std::u16string text, bool compacting) {
    text.push_back(0);
    auto document = std::make_unique<Document>();
    markup::NodeArena arena;
    Parsed out;
    std::size_t kept = text.size();
    try {
        if (compacting)
            kept = markup::ParseLargeDocument(*document, text.data(), arena);
        else
            markup::ParseDocument(*document, text.data());
    } catch (const rapidxml::parse_error &error) {
        out.error = error.what();
    }
    Picture<char16_t> picture;
    out.picture = picture.Of(document.get());
    out.unterminated = picture.Unterminated();
    if (out.error.empty())
        out.withinFront = kept <= text.size() && StringsWithin(document.get(), text.data(), text.data() + kept);
    return out;
}

TEST(TextCompaction, TheTreeReadsAsAnOrdinaryParseGivesIt) {
    std::size_t failures = 0;
    for (const std::u16string &text : Texts()) {
        const Parsed expected = ParseText(text, false);
        const Parsed compacted = ParseText(text, true);
        ASSERT_EQ(compacted.picture, expected.picture) << Narrow(text);
        EXPECT_EQ(compacted.error, expected.error) << Narrow(text);
        EXPECT_TRUE(compacted.unterminated.empty()) << Narrow(text);
        EXPECT_TRUE(compacted.withinFront) << Narrow(text);
        failures += expected.error.empty() ? 0 : 1;
    }
    EXPECT_GT(failures, 2u); // texts that fail part way, after completed nodes
}

TEST(TextCompaction, KeepsOnlyWhatTheTreeRefersTo) {
    std::u16string text = u"<root>\n\t<item id=\"7\">x</item>\n\t<mixed>a<b/>c</mixed>\n</root>";
    text.push_back(0);
    markup::NodeArena arena;
    auto document = std::make_unique<Document>();
    // root, item, id, 7, x, mixed, a, b and c, each with its zero unit.
    EXPECT_EQ(markup::ParseLargeDocument(*document, text.data(), arena), 5u + 5 + 3 + 2 + 2 + 6 + 2 + 2 + 2);
    EXPECT_EQ(std::u16string(text.data(), 10), std::u16string(u"root\0item\0", 10));
    const Node *mixed = document->first_node()->first_node()->next_sibling();
    EXPECT_EQ(mixed->value(), mixed->first_node()->value()) << "an element's text stays its first data node's";
}

// Short values that a compacting parse finds again are kept once, longer
// ones and those of a strict parse once each, and every one reads as written.
TEST(TextCompaction, ShortValuesFoundAgainAreKeptOnce) {
    const std::u16string written =
        u"<r><a k=\"ab\" v='ab' w=\"x\"/><b k=\"abcd\" v=\"abcd\" w=\"abcde\" x=\"abcde\" y='x'/></r>";
    for (const uint32_t flags : {0u, uint32_t{QEXML3_STRICT}}) {
        std::u16string text = written;
        text.push_back(0);
        markup::ParseOptions options;
        options.flags = flags;
        auto document = std::make_unique<Document>();
        markup::NodeArena arena;
        markup::ParseLargeDocument(*document, text.data(), arena, options);
        const Node *a = document->first_node()->first_node();
        const Node *b = a->next_sibling();
        std::vector<const Attribute *> all;
        for (const Node *n : {a, b})
            for (const Attribute *at = n->first_attribute(); at; at = at->next_attribute())
                all.push_back(at);
        ASSERT_EQ(all.size(), 8u);
        const std::vector<std::string> values = {"ab", "ab", "x", "abcd", "abcd", "abcde", "abcde", "x"};
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(Narrow(std::u16string(all[i]->value(), all[i]->value_size())), values[i]) << i;
        const bool shared = flags == 0;
        EXPECT_EQ(all[0]->value() == all[1]->value(), shared) << flags;
        EXPECT_EQ(all[3]->value() == all[4]->value(), shared) << flags;
        EXPECT_EQ(all[2]->value() == all[7]->value(), shared) << flags;
        EXPECT_NE(all[5]->value(), all[6]->value()) << flags;
        EXPECT_NE(all[0]->value(), all[3]->value()) << flags;
    }
}

// Names that a compacting parse finds again are kept once, also where two
// that it meets by turns fall on one place of its table (as an element's
// name and an attribute's of another element may): a record read a second
// time, its short values shared too, keeps nothing more.
TEST(TextCompaction, NamesFoundAgainAreKeptOnce) {
    const std::u16string record =
        u"<record id=\"1\" kind=\"o\" state='open'><customer id=\"c7\" country=\"PL\"/><item sku=\"R-5\" qty=\"2\" "
        u"price=\"1.1\" unit=\"pc\"/><note lang=\"en\" flag=\"0\"/></record>";
    std::size_t kept[2] = {};
    for (const int records : {1, 2}) {
        std::u16string text = u"<records generator=\"b\" version=\"2\">";
        for (int i = 0; i < records; ++i)
            text += record;
        text += u"</records>";
        text.push_back(0);
        auto document = std::make_unique<Document>();
        markup::NodeArena arena;
        kept[records - 1] = markup::ParseLargeDocument(*document, text.data(), arena);
        const Node *second = document->first_node()->first_node()->next_sibling();
        if (records == 2) {
            ASSERT_TRUE(second != nullptr && second->first_attribute(u"kind") != nullptr);
        }
    }
    EXPECT_EQ(kept[1], kept[0]);
}

// Whether any element or attribute of the tree lies in [from, to).
bool RecordsWithin(const Node *parent, const void *from, const void *to) {
    const auto inside = [&](const void *p) { return p >= from && p < to; };
    for (const Node *n = parent->first_node(); n; n = n->next_sibling()) {
        if (inside(n))
            return true;
        for (const Attribute *a = n->first_attribute(); a; a = a->next_attribute())
            if (inside(a))
                return true;
        if (RecordsWithin(n, from, to))
            return true;
    }
    return false;
}

// A text long enough that, once the arena's first block is full, nodes go
// into the text that the parse has read: with every read option a large
// parse knows, the tree reads as an ordinary parse gives it, its strings lie
// in the kept front and some of its nodes too; cut short, it fails as the
// ordinary parse does.
TEST(TextCompaction, NodesPlacedInTheReadTextLeaveTheTreeAsAnOrdinaryParseGivesIt) {
    std::u16string text = u"<?xml version=\"1.0\"?>\n<!-- records -->\n<all>\n";
    for (int i = 0; i < 40000; ++i) {
        const std::u16string n = Widen(std::to_string(i));
        text += u"\t<r id=\"" + n + u"\" kind='order' state=\"open\"><c id=\"c" + n + u"\">caf\u00E9 \u4E2D " + n +
                u"</c> <?pi " + n + u"?><e/><!-- c --></r>\n";
    }
    text += u"</all>\n";
    for (const uint32_t flags : {0u, uint32_t{QEXML3_STRICT}, uint32_t{QEXML3_KEEP_COMMENTS | QEXML3_KEEP_TEXT_LAYOUT},
                                 uint32_t{QEXML3_KEEP_PROCESSING_INSTRUCTIONS | QEXML3_STRICT}}) {
        for (const bool whole : {true, false}) {
            std::u16string ordinary = whole ? text : text.substr(0, text.size() - 9);
            ordinary.push_back(0);
            std::u16string compacted = ordinary;
            markup::ParseOptions options;
            options.flags = flags;
            auto expected = std::make_unique<Document>();
            auto document = std::make_unique<Document>();
            markup::NodeArena arena;
            std::string expectedError, error;
            std::size_t kept = 0;
            try {
                markup::ParseDocument(*expected, ordinary.data(), options);
            } catch (const rapidxml::parse_error &e) {
                expectedError = e.what();
            }
            try {
                kept = markup::ParseLargeDocument(*document, compacted.data(), arena, options);
            } catch (const rapidxml::parse_error &e) {
                error = e.what();
            }
            Picture<char16_t> picture;
            ASSERT_EQ(picture.Of(document.get()), Picture<char16_t>().Of(expected.get())) << flags;
            EXPECT_TRUE(picture.Unterminated().empty()) << flags;
            EXPECT_EQ(error, expectedError) << flags;
            EXPECT_EQ(error.empty(), whole) << flags;
            if (whole) {
                const char16_t *front = compacted.data() + kept;
                EXPECT_TRUE(StringsWithin(document.get(), compacted.data(), front)) << flags;
                EXPECT_TRUE(RecordsWithin(document.get(), compacted.data(), front)) << flags;
            }
        }
    }
}

} // namespace
} // namespace qexml3::test
