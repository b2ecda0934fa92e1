// The helpers of module.hpp beyond loading the module: UTF-8 and UTF-16
// conversions, typed QueryInterface, the markup of a node, and loads that
// answer with the message and place of their error.
#include "platform/stdout_capture.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

#include <gtest/gtest.h>

namespace qexml3::test {
namespace {

using qexml3::platform::StdoutCapture;

// One text in both encodings. The first test converts its pairs in both directions. The malformed
// bytes go one way only, since different bytes end as the same U+FFFD and cannot be got back.
struct Conversion {
    std::string utf8;
    std::u16string utf16;
};

TEST(ModuleHelpers, Utf8ToUtf16AndBack) {
    // The rows use UTF-8 sequences of one to four bytes. U+FFFF is the last character that fits
    // one UTF-16 unit; U+10FFFF, the last of all, needs a pair of surrogates.
    const Conversion cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
    };
    for (const Conversion &c : cases) {
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
    // The casts pick the pointer overloads; a null pointer converts to an empty string.
    EXPECT_EQ(ToUtf16(static_cast<const char *>(nullptr)), u"");
    EXPECT_EQ(ToUtf8(static_cast<const char16_t *>(nullptr)), "");
    // The explicit length 3 keeps the NUL inside the string, and the conversion must carry it and
    // the b after it across instead of stopping there.
    EXPECT_EQ(ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

// A sequence that begins validly but is cut short becomes one U+FFFD for all its bytes, so E2 82
// gives one. Bytes that can neither begin nor continue a sequence become one each, so ED A0 80
// gives three.
TEST(ModuleHelpers, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const Conversion cases[] = {
        {"\x80", u"\uFFFD"},                               // a lone continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // an overlong form: neither byte begins a sequence
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},           // overlong, three bytes
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                           // cut short at the end
        {"\xE2\x82x", u"\uFFFDx"},                         // cut short by another character
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xFF"
         "a",
         u"\uFFFDa"},
    };
    for (const Conversion &c : cases)
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

TEST(ModuleHelpers, UnpairedSurrogatesBecomeReplacementCharacters) {
    // The literals are split because a hex escape takes every hex digit that follows, and the b
    // would become part of the number. EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(ToUtf8(std::u16string(u"a\xD800"
                                    u"b")),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD83D')), "\xEF\xBF\xBD");
}

TEST(ModuleHelpers, QueryGivesTypedInterfacesOfTheSameObject) {
    Ref<qedk::IXMLTree3> tree = NewTree();
    Ref<qedk::IXMLTreeOptions> options = Query<qedk::IXMLTreeOptions>(tree);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->SetReadOptions(QEXML3_KEEP_COMMENTS), 1);
    Ref<qedk::IXMLTree2> back = Query<qedk::IXMLTree2>(options);
    // The two pointers have different interface types, so they are compared as plain addresses.
    EXPECT_EQ(static_cast<void *>(back.get()), static_cast<void *>(tree.get()));
    EXPECT_FALSE(Query<qedk::IClassFactory>(tree));
    EXPECT_FALSE(Query<qedk::IXMLTree3>(static_cast<qedk::IUnknown *>(nullptr)));
    options.reset();
    back.reset();
    // With the other two references given up, the tree's own is the only one left: AddRef answers
    // 2 and Release goes back to 1. A reference leaked by Query would show here.
    EXPECT_EQ(tree->AddRef(), 2u);
    EXPECT_EQ(tree->Release(), 1u);
}

TEST(ModuleHelpers, MarkupOfANodeAndOfTheDocument) {
    Ref<qedk::IXMLTree3> tree = NewTree();
    ASSERT_TRUE(LoadText(tree, u"<r><a x=\"1\"/></r>"));
    EXPECT_EQ(MarkupOf(tree, tree->FindNodeByPath(nullptr, u"r\\a", 0)),
              XmlText(tree.get(), tree->FindNodeByPath(nullptr, u"r\\a", 0)));
    // A null node stands for the whole document.
    EXPECT_EQ(MarkupOf(tree, nullptr), XmlText(tree.get()));
    EXPECT_NE(MarkupOf(tree, nullptr).find(u"<a x=\"1\"/>"), std::u16string::npos);
}

TEST(ModuleHelpers, UnescapedTextAndValues) {
    Ref<qedk::IXMLTree3> tree = NewTree();
    Ref<qedk::IXMLTreeText> text = Query<qedk::IXMLTreeText>(tree);
    ASSERT_TRUE(text);
    ASSERT_TRUE(LoadText(tree, u"<r a=\"1 &lt; 2\"><b>x &#65; y</b><c>&undeclared;</c><d/></r>"));
    std::u16string out = u"old";
    EXPECT_TRUE(UnescapedText(text, tree->FindNodeByPath(nullptr, u"r\\b", 0), out));
    EXPECT_EQ(out, u"x A y");
    EXPECT_TRUE(UnescapedValue(text, tree->FindNodeByPath(nullptr, u"r", 0), u"a", out));
    EXPECT_EQ(out, u"1 < 2");
    EXPECT_TRUE(UnescapedText(text, tree->FindNodeByPath(nullptr, u"r\\d", 0), out)); // no text: empty
    EXPECT_EQ(out, u"");
    // The old text is put back so that the next check can see a failed call empty the output
    // rather than leave it alone.
    out = u"old";
    EXPECT_FALSE(UnescapedText(text, tree->FindNodeByPath(nullptr, u"r\\c", 0), out));
    EXPECT_EQ(out, u"");
}

TEST(ModuleHelpers, AFailedLoadIsQuietAndSaysWhatAndWhere) {
    Ref<qedk::IXMLTree3> tree = NewTree();
    Ref<qedk::IXMLTreeOptions> options = Query<qedk::IXMLTreeOptions>(tree);
    // An option other than the default is set first, so that a load that failed to restore the
    // options would be noticed.
    ASSERT_EQ(options->SetReadOptions(QEXML3_KEEP_COMMENTS), 1);

    StdoutCapture capture;
    const LoadResult failed = LoadText(tree, u"<r>\n<a x/></r>");
    EXPECT_EQ(capture.stop(), "");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.message, "expected =");
    EXPECT_EQ(failed.line, 2);
    EXPECT_EQ(failed.column, 5);
    EXPECT_EQ(failed.offset, 8);
    EXPECT_EQ(options->GetReadOptions(), QEXML3_KEEP_COMMENTS); // as before the load

    StdoutCapture printed;
    EXPECT_FALSE(LoadText(tree, u"<r>\n<a x/></r>", Report::Print));
    EXPECT_EQ(printed.stop(), "expected =");

    // The comment survives this load, so the caller's read option is still in force after the
    // failures above.
    const LoadResult loaded = LoadText(tree, u"<r><!-- kept --></r>");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(loaded.message, "");
    EXPECT_EQ(loaded.line, 0);
    EXPECT_NE(MarkupOf(tree, nullptr).find(u"<!-- kept -->"), std::u16string::npos);

    const LoadResult empty = LoadText(tree, u"");
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.message, "no document: the text is empty or does not begin with '<'");
    EXPECT_EQ(empty.line, 0);
}

TEST(ModuleHelpers, LoadFileTakesUtf8AndUtf16Paths) {
    TempDir dir;
    WriteBytes(dir.path() / "good.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><v>\xC3\xA9</v></r>");
    WriteBytes(dir.path() / "bad.xml", "<r>\n\n  <v x></r>");
    Ref<qedk::IXMLTree3> tree = NewTree();

    const LoadResult good = LoadFile(tree, dir.path().u8string() + "/good.xml");
    ASSERT_TRUE(good) << good.message;
    EXPECT_EQ(ToUtf8(tree->GetNodeText(tree->FindNodeByPath(nullptr, u"r\\v", 0))), "\xC3\xA9");

    StdoutCapture capture;
    const LoadResult bad = LoadFile(tree, dir.wide("bad.xml").c_str());
    EXPECT_EQ(capture.stop(), "");
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.message, "expected =");
    EXPECT_EQ(bad.line, 3);

    const LoadResult missing = LoadFile(tree, dir.wide("missing.xml").c_str());
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.message, "no document: the file cannot be read, is empty or holds no '<'");
}

} // namespace
} // namespace qexml3::test
