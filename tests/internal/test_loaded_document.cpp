// What a load leaves in the tree's document, node by node, including the
// declaration, data and CDATA nodes that navigation does not show a host.
#include "internal/tree_picture.hpp"
#include "platform/stdout_capture.hpp"
#include "support/files.hpp"
#include "tree/markup/node_arena.hpp"
#include "tree/rapid_tree.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qexml3::test {
namespace {

using qexml3::platform::StdoutCapture;

using markup::Document;

struct Loaded {
    int32_t result;
    std::string printed;
    std::string picture;
};

Document &DocumentOf(qexml3::tree::CRapidTree &tree) {
    return static_cast<Document &>(*qexml3::tree::ToNode(tree.GetDocumentNode()));
}

Loaded Describe(qexml3::tree::CRapidTree &tree, int32_t result, std::string printed) {
    Picture<char16_t> picture;
    Loaded loaded{result, std::move(printed), picture.Of(&DocumentOf(tree))};
    for (const auto &s : picture.Unterminated())
        ADD_FAILURE() << "not followed by a zero unit: " << s;
    return loaded;
}

Loaded FromString(const std::u16string &text) {
    auto tree = std::make_unique<qexml3::tree::CRapidTree>();
    StdoutCapture capture;
    const int32_t result = tree->LoadFromString(text.c_str());
    return Describe(*tree, result, capture.stop());
}

Loaded FromFile(const std::string &bytes) {
    TempDir dir;
    WriteBytes(dir.path() / "doc.xml", bytes);
    auto tree = std::make_unique<qexml3::tree::CRapidTree>();
    StdoutCapture capture;
    const int32_t result = tree->LoadFromFile(dir.wide("doc.xml").c_str());
    return Describe(*tree, result, capture.stop());
}

void ExpectLoaded(const Loaded &loaded, int32_t result, const std::string &printed, const std::string &picture,
                  const std::string &what) {
    EXPECT_EQ(loaded.result, result) << what;
    EXPECT_EQ(loaded.printed, printed) << what;
    EXPECT_EQ(loaded.picture, picture) << what;
}

TEST(LoadedDocument, EveryEncodingGivesTheSameNodes) {
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                u"<r a=\"\u00E9\u4E2D\">\r\n\t<e>x &lt; y<![CDATA[<c>]]></e>\r\n</r>\r\n";
    // Brackets hold attributes, braces an element's value and parentheses its children; "?" marks
    // the declaration and "!" CDATA. The line breaks and the tab between elements leave no data
    // nodes, and the value of e repeats its first data child, with &lt; still escaped.
    const std::string picture = "?[version='1.0' encoding='utf-8'] "
                                "r[a='\u00E9\u4E2D'](e{x &lt; y}(\"x &lt; y\" ![<c>]))";
    const std::string utf8 = Narrow(text);
    ExpectLoaded(FromFile(utf8), 1, "", picture, "UTF-8");
    ExpectLoaded(FromFile("\xEF\xBB\xBF" + utf8), 1, "", picture, "UTF-8 with its mark");
    // Both UTF-16 files still declare utf-8, so the declaration must not decide how they are
    // decoded.
    ExpectLoaded(FromFile(Utf16leBytes(text, true)), 1, "", picture, "UTF-16LE with FF FE");
    ExpectLoaded(FromFile(Utf16leBytes(text, false)), 1, "", picture, "UTF-16LE");
    ExpectLoaded(FromString(text), 1, "", picture, "string");
}

// Each message from its input, printed as it stands, and the top-level
// nodes that were complete before the error.
TEST(LoadedDocument, ParseErrorsKeepTheCompletedTopLevelNodes) {
    // U+2700 has the apostrophe's code, 0x27, as its high byte, so a scan that compared bytes
    // instead of whole units could end the value there.
    const std::vector<std::pair<std::u16string, std::string>> messages = {
        {u"<?xml version='1.0'?><r/>x", "expected <"},
        {u"<?xml version='1.0'?><r><a>", "unexpected end of data"},
        {u"<?xml version='1.0'?><r a='1'", "expected >"},
        {u"<?xml version='1.0'?><r><></r>", "expected element name"},
        {u"<?xml version='1.0'?><?xml version='1.0'>", "expected ?>"},
        {u"<?xml version='1.0'?><r a/>", "expected ="},
        {u"<?xml version='1.0'?><r a='\u2700/>", "expected ' or \""},
    };
    for (const auto &[input, message] : messages) {
        // Text after </r> fails once r is complete, so r stays. In the other rows the unfinished
        // element or second declaration is dropped and just the first declaration remains.
        const std::string kept = message == "expected <" ? "?[version='1.0'] r" : "?[version='1.0']";
        ExpectLoaded(FromString(input), 0, message, kept, Narrow(input));
        ExpectLoaded(FromFile(Narrow(input)), 0, message, kept, "8-bit " + Narrow(input));
    }
}

TEST(LoadedDocument, EightBitTextIsDecodedByItsDeclaredEncoding) {
    // Letter case is ignored in both name and value, but "UTF8" does not count as UTF-8, so C3 A9
    // becomes two ANSI characters. With a repeated attribute the first one decides. Leading "abc"
    // is skipped by the load, yet it makes the declaration ineffective.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<?xml version='1.0' encoding='UTF-8'?><r>\xC3\xA9</r>",
         "?[version='1.0' encoding='UTF-8'] r{\u00E9}(\"\u00E9\")"},
        {"<?xml version='1.0' encoding='UTF8'?><r>\xC3\xA9</r>",
         "?[version='1.0' encoding='UTF8'] r{\u00C3\u00A9}(\"\u00C3\u00A9\")"},
        {"<r Encoding='uTf-8'>\xC3\xA9</r>", "r[Encoding='uTf-8']{\u00E9}(\"\u00E9\")"},
        {"<!-- c --><?pi?><r encoding='utf-8' encoding='x'>\xE2\x82\xAC</r>",
         "r[encoding='utf-8' encoding='x']{\u20AC}(\"\u20AC\")"},
        {"<r>\x80\x81\x9F\xFF</r>", "r{\u20AC\u0081\u0178\u00FF}(\"\u20AC\u0081\u0178\u00FF\")"},
        {"abc<r encoding='utf-8'>\xC3\xA9</r>", "r[encoding='utf-8']{\u00C3\u00A9}(\"\u00C3\u00A9\")"},
        {"<r encoding='utf-8'>\xC3\xA9</r><", "error"},
    };
    for (const auto &[bytes, picture] : cases) {
        const Loaded loaded = FromFile(bytes);
        // The word is a marker, not a picture: r was complete before the stray "<", so it remains
        // although the load fails.
        if (picture == "error") {
            // The detection parse fails silently, so the code page is the
            // ANSI one; the real parse then reports its own error.
            ExpectLoaded(loaded, 0, "expected element name", "r[encoding='utf-8']{\u00C3\u00A9}(\"\u00C3\u00A9\")",
                         bytes);
        } else {
            ExpectLoaded(loaded, 1, "", picture, bytes);
        }
    }
}

TEST(LoadedDocument, AmpersandsAreUnescapedInUtf16TextOnly) {
    // One pass only: &amp;lt; becomes &lt; and is not unescaped again. Names are case-sensitive,
    // so &AMP; stays, while CDATA is changed like other text.
    ExpectLoaded(FromString(u"<r a='&amp;lt;'>&amp;&AMP;<![CDATA[&amp;]]></r>"), 1, "",
                 "r[a='&lt;']{&&AMP;}(\"&&AMP;\" ![&])", "UTF-16");
    ExpectLoaded(FromString(u"<r/>&amp;"), 0, "expected <", "r", "at the very end");
    ExpectLoaded(FromFile("<r a='&amp;lt;'>&amp;</r>"), 1, "", "r[a='&amp;lt;']{&amp;}(\"&amp;\")", "8-bit");
}

// The pool's heap fails as a whole machine would; the load then leaves an
// empty document, prints nothing and fails.
void *RefuseMemory(std::size_t) { throw std::bad_alloc(); }

TEST(LoadedDocument, ExhaustedMemoryLeavesAnEmptyDocument) {
    std::u16string big = u"<?xml version='1.0'?><r>";
    while (big.size() < 20000)
        big += u"<e a='1'>text</e>";
    big += u"</r>";
    TempDir dir;
    WriteBytes(dir.path() / "big.xml", Narrow(big));
    for (const bool fromFile : {false, true}) {
        auto tree = std::make_unique<qexml3::tree::CRapidTree>();
        DocumentOf(*tree).set_allocator(RefuseMemory, nullptr);
        StdoutCapture capture;
        const int32_t result =
            fromFile ? tree->LoadFromFile(dir.wide("big.xml").c_str()) : tree->LoadFromString(big.c_str());
        ExpectLoaded(Describe(*tree, result, capture.stop()), 0, "", "", fromFile ? "file" : "string");
        // The tree still works afterwards.
        EXPECT_EQ(tree->LoadFromString(u"<small/>"), 1);
        EXPECT_EQ(Picture<char16_t>().Of(&DocumentOf(*tree)), "small");
    }
}

// The arena of a tree that loads again: rewound, it hands out the same
// memory again, and gives back the blocks that the new load did not reach.
TEST(NodeArena, RewindReusesItsBlocksAndReleaseGivesBackTheUnused) {
    markup::NodeArena arena;
    const std::size_t perBlock = (std::size_t{4} << 20) / sizeof(rapidxml::xml_node<char16_t>);
    std::vector<void *> first;
    for (std::size_t i = 0; i < 2 * perBlock + 10; ++i)
        first.push_back(arena.Node(rapidxml::node_element));
    EXPECT_EQ(arena.BlockCount(), 3u);

    arena.Rewind();
    for (std::size_t i = 0; i < perBlock + 10; ++i)
        ASSERT_EQ(static_cast<void *>(arena.Node(rapidxml::node_element)), first[i]) << i;
    arena.ReleaseUnused();
    EXPECT_EQ(arena.BlockCount(), 2u);

    // The last block keeps what the system keeps of it up to its last node,
    // and a load again fills that much of it before it takes a new block.
    std::size_t whole = std::size_t{4} << 20;
    void *probe = platform::allocate_large_block(whole);
    const std::size_t tail = platform::shrink_large_block(probe, whole, 10 * sizeof(rapidxml::xml_node<char16_t>));
    platform::free_large_block(probe, tail);
    EXPECT_EQ(arena.BlockBytes(), whole + tail);
    arena.Rewind();
    for (std::size_t i = 0; i < perBlock + 10; ++i)
        ASSERT_EQ(static_cast<void *>(arena.Node(rapidxml::node_element)), first[i]) << i;
    std::vector<rapidxml::xml_node<char16_t> *> beyond;
    for (std::size_t i = 0; i < perBlock + 20; ++i)
        beyond.push_back(arena.Node(rapidxml::node_data));
    EXPECT_EQ(arena.BlockCount(), 3u);
    for (auto *node : beyond)
        ASSERT_EQ(node->type(), rapidxml::node_data);
    arena.ReleaseUnused();
    EXPECT_EQ(arena.BlockCount(), 3u);

    // A load that takes no node from the arena leaves it no block.
    arena.Rewind();
    arena.ReleaseUnused();
    EXPECT_EQ(arena.BlockCount(), 0u);
    EXPECT_NE(arena.Attribute(), nullptr);
    EXPECT_EQ(arena.BlockCount(), 1u);
}

} // namespace
} // namespace qexml3::test
