// Files read and written by XML's encoding rules (QEXML3_XML_ENCODINGS):
// the byte order mark, the first bytes or the declaration choose the
// encoding, bytes that it does not allow fail the load where they stand,
// and a save writes what the declaration names, with character references
// for what the encoding lacks.
#include "support/files.hpp"
#include "support/objects.hpp"

#include <cstdint>
#include <string>

namespace {

using qedk::IXMLTree3;
using namespace qexml3::test;

// A tree whose loads and saves follow XML's encoding rules (quietly), with
// its options and text tables.
struct XmlTree {
    explicit XmlTree(uint32_t more = 0) {
        EXPECT_EQ(tree->QueryInterface(qedk::IID_IXMLTreeOptions, options.put()), QEXML3_S_OK);
        EXPECT_EQ(tree->QueryInterface(qedk::IID_IXMLTreeText, text.put()), QEXML3_S_OK);
        EXPECT_EQ(options->SetReadOptions(QEXML3_XML_ENCODINGS | QEXML3_QUIET | more), 1);
    }
    std::u16string Message() {
        char16_t buffer[128];
        EXPECT_EQ(options->GetLastLoadError(buffer, 128, nullptr), 0);
        return buffer;
    }
    std::u16string RootText() {
        char16_t buffer[128];
        int32_t written = 0;
        EXPECT_EQ(text->GetNodeTextUnescaped(tree->GetFirstChildElement(nullptr, nullptr), buffer, 128, &written), 0);
        return buffer;
    }

    qexml3::Ref<IXMLTree3> tree = NewTree();
    qexml3::Ref<qedk::IXMLTreeOptions> options;
    qexml3::Ref<qedk::IXMLTreeText> text;
};

std::string Utf16be(const std::u16string &text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

const std::string kBomUtf8 = "\xEF\xBB\xBF", kBomLe = "\xFF\xFE", kBomBe = "\xFE\xFF";

std::string Declared(const char *name) { return std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?>"; }

TEST(XmlEncodings, TheMarkTheFirstBytesOrTheDeclarationChooseTheEncoding) {
    struct Case {
        const char *what;
        std::string bytes;
        std::u16string text;
    };
    const std::u16string decl16 = u"<?xml version=\"1.0\"?>";
    const Case cases[] = {
        {"UTF-8 without a declaration", "<r>\xC3\xA9\xE2\x82\xAC</r>", u"\u00E9\u20AC"},
        {"a UTF-8 mark", kBomUtf8 + "<r>\xC3\xA9</r>", u"\u00E9"},
        {"a UTF-8 mark and the declaration agreeing", kBomUtf8 + Declared("utf-8") + "<r>\xC3\xA9</r>", u"\u00E9"},
        {"a UTF-16LE mark", Utf16leBytes(u"<r>\u00E9\U0001F600</r>", true), u"\u00E9\U0001F600"},
        {"a UTF-16BE mark", kBomBe + Utf16be(u"<r>\u00E9\u4E2D</r>"), u"\u00E9\u4E2D"},
        {"UTF-16LE from its first bytes", Utf16leBytes(decl16 + u"<r>\u00E9</r>", false), u"\u00E9"},
        {"UTF-16BE from its first bytes", Utf16be(decl16 + u"<r>\u00E9</r>"), u"\u00E9"},
        {"UTF-16 declared with a mark", Utf16leBytes(u"<?xml version='1.0' encoding='UTF-16'?><r>x</r>", true), u"x"},
        {"this module's UNICODE with a mark",
         Utf16leBytes(u"<?xml version='1.0' encoding='Unicode'?><r>\u00E9</r>", true), u"\u00E9"},
        {"ISO-8859-1", Declared("ISO-8859-1") + "<r>\xE9\x80</r>", u"\u00E9\u0080"},
        {"iso-8859-1 in lower case", Declared("iso-8859-1") + "<r>\xFF</r>", u"\u00FF"},
        {"US-ASCII", Declared("US-ASCII") + "<r>plain</r>", u"plain"},
        {"windows-1252", Declared("Windows-1252") + "<r>\x80\x9F\xE9</r>", u"\u20AC\u0178\u00E9"},
        {"a declaration without an encoding", "<?xml version=\"1.0\"?><r>\xC3\xA9</r>", u"\u00E9"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        WriteBytes(dir.path() / "in.xml", c.bytes);
        XmlTree t;
        ASSERT_EQ(t.tree->LoadFromFile(dir.wide("in.xml").c_str()), 1) << c.what << ": " << Utf8(t.Message());
        EXPECT_EQ(t.RootText(), c.text) << c.what;
    }
}

TEST(XmlEncodings, WhatTheEncodingDoesNotAllowFailsTheLoadWhereItStands) {
    struct Case {
        const char *what;
        std::string bytes;
        std::u16string message;
        int32_t line, column;
        int64_t offset;
    };
    const Case cases[] = {
        {"an unknown name", Declared("KOI8-R") + "<r/>", u"encoding \"KOI8-R\" is not supported", 1, 31, 30},
        {"a long unknown name", Declared("x-an-encoding-with-a-long-name") + "<r/>",
         u"encoding \"x-an-encoding-with-a...\" is not supported", 1, 31, 30},
        {"UTF-16 named in 8-bit text", Declared("UTF-16") + "<r/>",
         u"encoding UTF-16 in a file that is not UTF-16", 1, 31, 30},
        {"UNICODE named in 8-bit text", Declared("UNICODE") + "<r/>",
         u"encoding UNICODE in a file that is not UTF-16", 1, 31, 30},
        {"an 8-bit name in UTF-16", Utf16leBytes(u"<?xml version='1.0' encoding='ISO-8859-1'?><r/>", true),
         u"encoding ISO-8859-1 in a UTF-16 file", 1, 31, 62},
        {"another name after a UTF-8 mark", kBomUtf8 + Declared("ISO-8859-1") + "<r/>",
         u"encoding ISO-8859-1 after a UTF-8 byte order mark", 1, 31, 33},
        {"a byte that is no UTF-8",
         "<r>a\xFF"
         "b</r>",
         u"invalid UTF-8 byte", 1, 5, 4},
        {"a cut UTF-8 sequence on line 2", "<r>\r\n\xC3\xA9\xC3(</r>", u"invalid UTF-8 byte", 2, 2, 7},
        {"a UTF-8 surrogate", "<r>\xED\xA0\x80</r>", u"invalid UTF-8 byte", 1, 4, 3},
        {"an unpaired UTF-16 surrogate", Utf16leBytes(u"<r>a\xD800</r>", true), u"invalid UTF-16 unit", 1, 5, 10},
        {"an odd last byte of UTF-16", Utf16leBytes(u"<r/>", true) + "x", u"invalid UTF-16 unit", 1, 5, 10},
        {"a byte outside US-ASCII", Declared("US-ASCII") + "\n<r>\xE9</r>", u"byte outside US-ASCII", 2, 4, 45},
        {"a NUL character", std::string("<r>a\0b</r>", 9), u"NUL character", 1, 5, 4},
        {"a parse error in UTF-16BE", kBomBe + Utf16be(u"<r>\n<a x/></r>"), u"expected =", 2, 5, 18},
        {"a parse error after Latin-1", Declared("ISO-8859-1") + "<r>\xE9\xE9<a x/></r>", u"expected =", 1, 53, 52},
    };
    TempDir dir;
    for (const Case &c : cases) {
        WriteBytes(dir.path() / "in.xml", c.bytes);
        XmlTree t;
        EXPECT_EQ(t.tree->LoadFromFile(dir.wide("in.xml").c_str()), 0) << c.what;
        EXPECT_EQ(t.Message(), c.message) << c.what;
        int32_t line = 0, column = 0;
        int64_t offset = -1;
        EXPECT_EQ(t.options->GetLastLoadErrorPosition(&line, &column, &offset), 1) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
        EXPECT_EQ(column, c.column) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        EXPECT_EQ(t.tree->GetFirstChildElement(nullptr, nullptr), nullptr) << c.what;
    }
}

// Without the flag the same files read as they always have: undeclared
// 8-bit text is not UTF-8, an unknown name is no failure.
TEST(XmlEncodings, WithoutTheFlagNothingChanges) {
    TempDir dir;
    WriteBytes(dir.path() / "in.xml", Declared("KOI8-R") + "<r>plain</r>");
    qexml3::Ref<IXMLTree3> tree = NewTree();
    EXPECT_EQ(tree->LoadFromFile(dir.wide("in.xml").c_str()), 1);
    WriteBytes(dir.path() / "in.xml", "<r>a\xFF"
                                      "b</r>");
    EXPECT_EQ(tree->LoadFromFile(dir.wide("in.xml").c_str()), 1) << "the ANSI code page reads any byte";
}

TEST(XmlEncodings, ASaveWritesWhatTheDeclarationNames) {
    struct Case {
        const char *what;
        std::u16string declaration;
        std::string bytes; // after the declaration and its line break
    };
    const std::u16string body = u"<r a=\"\u00E9\u20AC\">\u00E9\u20AC\U0001F600</r>";
    const Case cases[] = {
        {"no declaration: UTF-8, no declaration added", u"",
         "<r a=\"\xC3\xA9\xE2\x82\xAC\">\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</r>"},
        {"UTF-8", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
         "<r a=\"\xC3\xA9\xE2\x82\xAC\">\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</r>"},
        {"ISO-8859-1", u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
         "<r a=\"\xE9&#x20AC;\">\xE9&#x20AC;&#x1F600;</r>"},
        {"US-ASCII", u"<?xml version=\"1.0\" encoding=\"us-ascii\"?>",
         "<r a=\"&#xE9;&#x20AC;\">&#xE9;&#x20AC;&#x1F600;</r>"},
        {"windows-1252", u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
         "<r a=\"\xE9\x80\">\xE9\x80&#x1F600;</r>"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        XmlTree t;
        const std::u16string source = c.declaration.empty() ? body : c.declaration + u"\r\n" + body;
        ASSERT_EQ(t.tree->LoadFromString(source.c_str()), 1) << c.what;
        ASSERT_EQ(t.tree->SaveToFile(dir.wide("out.xml").c_str()), 1) << c.what;
        std::string expected;
        for (char16_t unit : c.declaration)
            expected += static_cast<char>(unit);
        if (!c.declaration.empty())
            expected += "\r\n";
        EXPECT_EQ(ReadBytes(dir.path() / "out.xml"), expected + c.bytes) << c.what;
        // What a character reference stands for reads back as the character.
        XmlTree again;
        ASSERT_EQ(again.tree->LoadFromFile(dir.wide("out.xml").c_str()), 1) << c.what;
        EXPECT_EQ(again.RootText(), u"\u00E9\u20AC\U0001F600") << c.what;
    }
    // UTF-16 and UNICODE: UTF-16LE with a mark; UTF-16BE as named.
    for (const char16_t *name : {u"UTF-16", u"UNICODE", u"UTF-16BE"}) {
        XmlTree t;
        const std::u16string declaration = u"<?xml version=\"1.0\" encoding=\"" + std::u16string(name) + u"\"?>";
        ASSERT_EQ(t.tree->LoadFromString((declaration + body).c_str()), 1);
        ASSERT_EQ(t.tree->SaveToFile(dir.wide("out.xml").c_str()), 1);
        const std::u16string units = declaration + u"\r\n" + body;
        const std::string expected =
            std::u16string(name) == u"UTF-16BE" ? kBomBe + Utf16be(units) : Utf16leBytes(units, true);
        EXPECT_EQ(ReadBytes(dir.path() / "out.xml"), expected) << Utf8(name);
    }
}

// The old file stays when the encoding cannot hold a name, a comment, a
// processing instruction or a CDATA section, or has no known name.
TEST(XmlEncodings, WhatNoReferenceCanStandInFailsTheSave) {
    struct Case {
        const char *what;
        std::u16string source;
    };
    const Case cases[] = {
        {"an unknown name", u"<?xml version='1.0' encoding='KOI8-R'?><r/>"},
        {"an element name", u"<?xml version='1.0' encoding='US-ASCII'?><r><\u00E9/></r>"},
        {"an attribute name", u"<?xml version='1.0' encoding='US-ASCII'?><r \u00E9='x'/>"},
        {"a comment", u"<?xml version='1.0' encoding='ISO-8859-1'?><r><!--\u20AC--></r>"},
        {"a processing instruction", u"<?xml version='1.0' encoding='ISO-8859-1'?><r><?pi \u20AC?></r>"},
        {"a CDATA section", u"<?xml version='1.0' encoding='windows-1252'?><r><![CDATA[\U0001F600]]></r>"},
        {"an unpaired surrogate in text", u"<r>a\xD800</r>"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        WriteBytes(dir.path() / "out.xml", "<old/>");
        XmlTree t(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_PROCESSING_INSTRUCTIONS);
        ASSERT_EQ(t.tree->LoadFromString(c.source.c_str()), 1) << c.what;
        EXPECT_EQ(t.tree->SaveToFile(dir.wide("out.xml").c_str()), 0) << c.what;
        EXPECT_EQ(ReadBytes(dir.path() / "out.xml"), "<old/>") << c.what;
    }
}

} // namespace
