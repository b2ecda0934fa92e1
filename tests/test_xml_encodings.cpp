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

enum Slot {
    kQueryInterface = 0,
    kRelease = 2,
    kGetFirstChildElement = 6, // the tree's table
    kLoadFromFile = 24,
    kLoadFromString = 25,
    kSaveToFile = 26,
    kGetChildElementCount = 28,
    kSetReadOptions = 3, // the options table
    kGetLastLoadError = 5,
    kGetLastLoadErrorPosition = 6,
    kGetNodeTextUnescaped = 3, // the text table
};

// A tree whose loads and saves follow XML's encoding rules (quietly), with
// its options and text tables, every call through raw slot numbers.
struct XmlTree {
    explicit XmlTree(uint32_t more = 0)
        : options(Table(qedk::IID_IXMLTreeOptions)), text(Table(qedk::IID_IXMLTreeText)) {
        EXPECT_EQ(CallSlot<int32_t>(options, kSetReadOptions, QEXML3_XML_ENCODINGS | QEXML3_QUIET | more), 1);
    }
    ~XmlTree() {
        CallSlot<uint32_t>(options, kRelease);
        CallSlot<uint32_t>(text, kRelease);
    }
    XmlTree(const XmlTree &) = delete;
    XmlTree &operator=(const XmlTree &) = delete;

    int32_t LoadFile(const std::u16string &path) { return CallSlot<int32_t>(tree.get(), kLoadFromFile, path.c_str()); }
    int32_t LoadString(const std::u16string &xml) {
        return CallSlot<int32_t>(tree.get(), kLoadFromString, xml.c_str());
    }
    int32_t Save(const std::u16string &path) { return CallSlot<int32_t>(tree.get(), kSaveToFile, path.c_str()); }
    qedk::NodeHandle Root() {
        return CallSlot<qedk::NodeHandle>(tree.get(), kGetFirstChildElement, qedk::NodeHandle{},
                                          (const char16_t *)nullptr);
    }
    std::u16string Message() {
        char16_t buffer[128];
        EXPECT_EQ(CallSlot<int32_t>(options, kGetLastLoadError, buffer, int32_t{128}, (int32_t *)nullptr), 0);
        return buffer;
    }
    int32_t Where(int32_t &line, int32_t &column, int64_t &offset) {
        return CallSlot<int32_t>(options, kGetLastLoadErrorPosition, &line, &column, &offset);
    }
    // Measured first, then read whole.
    std::u16string RootText() {
        int32_t written = -1;
        const int32_t needed =
            CallSlot<int32_t>(text, kGetNodeTextUnescaped, Root(), (char16_t *)nullptr, int32_t{0}, &written);
        EXPECT_GE(needed, 1);
        if (needed < 1)
            return u"(unreadable)";
        std::u16string buffer(static_cast<std::size_t>(needed), u'?');
        EXPECT_EQ(CallSlot<int32_t>(text, kGetNodeTextUnescaped, Root(), buffer.data(), needed, &written), 0);
        buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
        return buffer;
    }

    qexml3::Ref<IXMLTree3> tree = NewTree();
    void *options;
    void *text;

private:
    void *Table(const qedk::GUID &iid) {
        void *table = nullptr;
        EXPECT_EQ(CallSlot<int32_t>(tree.get(), kQueryInterface, &iid, &table), QEXML3_S_OK);
        return table;
    }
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
        {"UTF-16BE declared with its mark", kBomBe + Utf16be(u"<?xml version='1.0' encoding='UTF-16BE'?><r>x</r>"),
         u"x"},
        {"UTF-16LE declared from its first bytes",
         Utf16leBytes(u"<?xml version='1.0' encoding='UTF-16LE'?><r>x</r>", false), u"x"},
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
        ASSERT_EQ(t.LoadFile(dir.wide("in.xml")), 1) << c.what << ": " << Utf8(t.Message());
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
        {"UTF-16 named in 8-bit text", Declared("UTF-16") + "<r/>", u"encoding UTF-16 in a file that is not UTF-16", 1,
         31, 30},
        {"UNICODE named in 8-bit text", Declared("UNICODE") + "<r/>", u"encoding UNICODE in a file that is not UTF-16",
         1, 31, 30},
        {"an 8-bit name in UTF-16", Utf16leBytes(u"<?xml version='1.0' encoding='ISO-8859-1'?><r/>", true),
         u"encoding ISO-8859-1 in a UTF-16 file", 1, 31, 62},
        {"UTF-16LE named in UTF-16BE", kBomBe + Utf16be(u"<?xml version='1.0' encoding='UTF-16LE'?><r/>"),
         u"encoding UTF-16LE in a UTF-16BE file", 1, 31, 62},
        {"UTF-16BE named in UTF-16LE from its first bytes",
         Utf16leBytes(u"<?xml version='1.0' encoding='utf-16be'?><r/>", false), u"encoding utf-16be in a UTF-16LE file",
         1, 31, 60},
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
        {"a byte that windows-1252 leaves unassigned", Declared("windows-1252") + "<r>\x80\x81</r>",
         u"byte outside windows-1252", 1, 50, 49},
        {"a parse error in UTF-16LE after text the parse has taken",
         Utf16leBytes(u"<r\na=\"1\">\n<b\n>t&amp;</b\n>\n<c x/></r>", true), u"expected =", 6, 5, 62},
        {"a parse error in UTF-16BE", kBomBe + Utf16be(u"<r>\n<a x/></r>"), u"expected =", 2, 5, 18},
        {"a parse error after Latin-1", Declared("ISO-8859-1") + "<r>\xE9\xE9<a x/></r>", u"expected =", 1, 53, 52},
    };
    TempDir dir;
    for (const Case &c : cases) {
        WriteBytes(dir.path() / "in.xml", c.bytes);
        XmlTree t;
        EXPECT_EQ(t.LoadFile(dir.wide("in.xml")), 0) << c.what;
        EXPECT_EQ(t.Message(), c.message) << c.what;
        int32_t line = 0, column = 0;
        int64_t offset = -1;
        EXPECT_EQ(t.Where(line, column, offset), 1) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
        EXPECT_EQ(column, c.column) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        EXPECT_EQ(t.Root(), nullptr) << c.what;
    }
}

// Without the flag the same files read as they always have: undeclared
// 8-bit text is not UTF-8, an unknown name is no failure.
TEST(XmlEncodings, WithoutTheFlagNothingChanges) {
    TempDir dir;
    WriteBytes(dir.path() / "in.xml", Declared("KOI8-R") + "<r>plain</r>");
    qexml3::Ref<IXMLTree3> tree = NewTree();
    EXPECT_EQ(CallSlot<int32_t>(tree.get(), kLoadFromFile, dir.wide("in.xml").c_str()), 1);
    WriteBytes(dir.path() / "in.xml", "<r>a\xFF"
                                      "b</r>");
    EXPECT_EQ(CallSlot<int32_t>(tree.get(), kLoadFromFile, dir.wide("in.xml").c_str()), 1)
        << "the ANSI code page reads any byte";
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
        ASSERT_EQ(t.LoadString(source), 1) << c.what;
        ASSERT_EQ(t.Save(dir.wide("out.xml")), 1) << c.what;
        std::string expected;
        for (char16_t unit : c.declaration)
            expected += static_cast<char>(unit);
        if (!c.declaration.empty())
            expected += "\r\n";
        EXPECT_EQ(ReadBytes(dir.path() / "out.xml"), expected + c.bytes) << c.what;
        // What a character reference stands for reads back as the character.
        XmlTree again;
        ASSERT_EQ(again.LoadFile(dir.wide("out.xml")), 1) << c.what;
        EXPECT_EQ(again.RootText(), u"\u00E9\u20AC\U0001F600") << c.what;
    }
    // The five bytes that windows-1252 leaves unassigned are not written
    // for the C1 controls that the module's table keeps them as.
    {
        XmlTree t;
        ASSERT_EQ(t.LoadString(u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\u0081\u009D\u0080</r>"), 1);
        ASSERT_EQ(t.Save(dir.wide("out.xml")), 1);
        EXPECT_EQ(ReadBytes(dir.path() / "out.xml"),
                  "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r>&#x81;&#x9D;&#x80;</r>");
    }
    // UTF-16 and UNICODE: UTF-16LE with a mark; UTF-16BE as named.
    for (const char16_t *name : {u"UTF-16", u"UNICODE", u"UTF-16BE"}) {
        XmlTree t;
        const std::u16string declaration = u"<?xml version=\"1.0\" encoding=\"" + std::u16string(name) + u"\"?>";
        ASSERT_EQ(t.LoadString(declaration + body), 1);
        ASSERT_EQ(t.Save(dir.wide("out.xml")), 1);
        const std::u16string units = declaration + u"\r\n" + body;
        const std::string expected =
            std::u16string(name) == u"UTF-16BE" ? kBomBe + Utf16be(units) : Utf16leBytes(units, true);
        EXPECT_EQ(ReadBytes(dir.path() / "out.xml"), expected) << Utf8(name);
    }
}

// A file of several MiB, which a load in an 8-bit encoding decodes piece by
// piece, reads as a small one does: what does not pass, wherever it stands,
// fails with the message and position of the whole file's load, and UTF-16
// is read whole.
TEST(XmlEncodings, ALargeFileReadsAsASmallOneDoes) {
    std::string body;
    for (int i = 0; i < 300000; ++i)
        body += "<a>Z\xC3\xBCrich</a>\n";
    std::string ascii;
    for (int i = 0; i < 300000; ++i)
        ascii += "<a>Zurich</a>\n";
    const int32_t lines = 300001; // the line of the tail
    struct Case {
        const char *what;
        std::string bytes;
        int32_t loaded;
        std::u16string message;
        int32_t line, column;
    };
    const Case cases[] = {
        {"UTF-8", "<r>" + body + "<b/></r>", 1, u"", 0, 0},
        {"UTF-8 with a mark and a declaration", kBomUtf8 + Declared("utf-8") + "<r>" + body + "<b/></r>", 1, u"", 0, 0},
        {"a byte that is no UTF-8 near the end", "<r>" + body + "<b>\xC3(</b></r>", 0, u"invalid UTF-8 byte", lines, 4},
        {"a cut sequence at the end", "<r>" + body + "<b/></r>\xE2\x82", 0, u"invalid UTF-8 byte", lines, 9},
        {"a NUL character near the end", "<r>" + body + std::string("<b>\0</b></r>", 12), 0, u"NUL character", lines,
         4},
        {"a parse error near the end", "<r>" + body + "<b x/></r>", 0, u"expected =", lines, 5},
        {"ISO-8859-1", Declared("ISO-8859-1") + "<r>" + body + "<b>\xFC</b></r>", 1, u"", 0, 0},
        {"windows-1252", Declared("windows-1252") + "<r>" + body + "<b>\x80</b></r>", 1, u"", 0, 0},
        {"a byte windows-1252 leaves unassigned near the end",
         Declared("windows-1252") + "<r>" + body + "<b>\x81</b></r>", 0, u"byte outside windows-1252", lines, 4},
        {"a byte outside US-ASCII near the end", Declared("US-ASCII") + "<r>" + ascii + "<b>\xFC</b></r>", 0,
         u"byte outside US-ASCII", lines, 4},
        {"a NUL character in windows-1252", Declared("windows-1252") + "<r>" + body + std::string("<b>\0</b></r>", 12),
         0, u"NUL character", lines, 4},
        {"UTF-16, read whole", Utf16leBytes(u"<r>" + std::u16string(body.begin(), body.end()) + u"<b/></r>", true), 1,
         u"", 0, 0},
    };
    TempDir dir;
    for (const Case &c : cases) {
        ASSERT_GT(c.bytes.size(), std::size_t{4} << 20) << c.what;
        WriteBytes(dir.path() / "large.xml", c.bytes);
        XmlTree t(QEXML3_STRICT);
        EXPECT_EQ(t.LoadFile(dir.wide("large.xml")), c.loaded) << c.what;
        EXPECT_EQ(t.Message(), c.message) << c.what;
        int32_t line = 0, column = 0;
        int64_t offset = -1;
        t.Where(line, column, offset);
        EXPECT_EQ(line, c.line) << c.what;
        EXPECT_EQ(column, c.column) << c.what;
        if (c.loaded == 1) {
            EXPECT_EQ(CallSlot<int32_t>(t.tree.get(), kGetChildElementCount, t.Root(), (const char16_t *)nullptr),
                      300001)
                << c.what;
        }
    }
}

// A text far longer than one piece of the save, made of characters above
// U+FFFF from an even and from an odd unit on, so that a piece boundary
// falls inside a pair in one of them, reads back whole in every encoding:
// each character in its bytes or as its reference.
TEST(XmlEncodings, ATextOfManyPiecesSavesWhole) {
    TempDir dir;
    for (const char16_t *prefix : {u"", u"x"}) {
        std::u16string text = prefix;
        for (int i = 0; i < 40000; ++i)
            text += u"\U0001F600";
        text += u"\u00E9\u20AC";
        for (const char *name : {"UTF-8", "UTF-16BE", "UTF-16", "ISO-8859-1", "US-ASCII", "windows-1252"}) {
            const std::string declaration = Declared(name);
            XmlTree t;
            ASSERT_EQ(t.LoadString(std::u16string(declaration.begin(), declaration.end()) + u"<r>" + text + u"</r>"), 1)
                << name;
            ASSERT_EQ(t.Save(dir.wide("long.xml")), 1) << name;
            XmlTree again;
            ASSERT_EQ(again.LoadFile(dir.wide("long.xml")), 1) << name << ": " << Utf8(again.Message());
            EXPECT_TRUE(again.RootText() == text) << name;
        }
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
        ASSERT_EQ(t.LoadString(c.source), 1) << c.what;
        EXPECT_EQ(t.Save(dir.wide("out.xml")), 0) << c.what;
        EXPECT_EQ(ReadBytes(dir.path() / "out.xml"), "<old/>") << c.what;
    }
}

// A text run many pieces long goes out in pieces that end at whole
// characters: each piece is checked for unpaired surrogates and encoded on
// its own, so a pair cut between two pieces would fail the save or be
// written as two references. Pieces hold a power of two of units and the
// run repeats every three, so pieces end at each place in it.
TEST(XmlEncodings, LongTextRunsSaveWhole) {
    std::u16string run;
    for (int i = 0; i < 40000; ++i)
        run += u"\u00E9\U0001F600";
    struct Case {
        const char *name;
        std::string bytes; // of one repetition of the run
    };
    const Case cases[] = {
        {"UTF-8", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"ISO-8859-1", "\xE9&#x1F600;"},
        {"US-ASCII", "&#xE9;&#x1F600;"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        const std::string declaration = Declared(c.name);
        XmlTree t;
        const std::u16string source = std::u16string(declaration.begin(), declaration.end()) + u"<r>" + run + u"</r>";
        ASSERT_EQ(t.tree->LoadFromString(source.c_str()), 1) << c.name;
        ASSERT_EQ(t.tree->SaveToFile(dir.wide("out.xml").c_str()), 1) << c.name;
        std::string expected = declaration + "\r\n<r>";
        for (int i = 0; i < 40000; ++i)
            expected += c.bytes;
        EXPECT_TRUE(ReadBytes(dir.path() / "out.xml") == expected + "</r>") << c.name;
    }
}

} // namespace
