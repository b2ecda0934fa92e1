// Saving to files in three encodings, text export into a host's buffer, and
// the stored file path.
#include "support/files.hpp"
#include "support/host.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::test::NewTree;
using qexml3::test::ReadBytes;
using qexml3::test::TempDir;
using qexml3::test::Utf16leBytes;
using qexml3::test::Utf8;
using qexml3::test::WriteBytes;
using qexml3::test::XmlText;

enum class Encoding { utf16, utf8, ansi };

// Windows-1252 for the characters that these tests use; anything else
// becomes "?", as the module's conversion makes it.
std::string Ansi(const std::u16string &text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
            out += static_cast<char>(unit);
        else if (unit == 0x20AC)
            out += '\x80';
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            continue; // the second half of a pair already gave its "?"
        else
            out += '?';
    }
    return out;
}

std::string Encode(Encoding encoding, const std::u16string &text) {
    switch (encoding) {
    case Encoding::utf16:
        return Utf16leBytes(text, true);
    case Encoding::utf8:
        return Utf8(text);
    case Encoding::ansi:
        break;
    }
    return Ansi(text);
}

std::string Printable(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

class Saving : public ::testing::Test {
protected:
    // Saves the tree as out.xml and gives the file's bytes.
    std::string Saved(IXMLTree3 *t, const char *name = "out.xml") {
        EXPECT_EQ(t->SaveToFile(dir.wide(name).c_str()), 1) << name;
        return ReadBytes(dir.path() / name);
    }

    TempDir dir;
    qexml3::Ref<IXMLTree3> tree = NewTree();
};

// ---- Encodings -------------------------------------------------------------

struct EncodingCase {
    const char *what;
    std::u16string source; // loaded, then saved
    Encoding encoding;
};

TEST_F(Saving, TheFirstNodeNamesTheEncoding) {
    const std::u16string body = u"<r t=\"\x00E9\x20AC\x4E2D\">x</r>";
    auto declared = [&](const std::u16string &attributes) {
        return u"<?xml version=\"1.0\"" + attributes + u"?>\r\n" + body;
    };
    const std::vector<EncodingCase> cases = {
        {"utf-8 in lower case", declared(u" encoding=\"utf-8\""), Encoding::utf8},
        {"UTF-8", declared(u" encoding=\"UTF-8\""), Encoding::utf8},
        {"Unicode in mixed case", declared(u" encoding=\"Unicode\""), Encoding::utf16},
        {"the name in any case", declared(u" ENCODING=\"UNICODE\""), Encoding::utf16},
        {"UTF-16 is not a name of its own", declared(u" encoding=\"UTF-16\""), Encoding::ansi},
        {"UTF8 without the hyphen", declared(u" encoding=\"UTF8\""), Encoding::ansi},
        {"no trimming", declared(u" encoding=\" UTF-8\""), Encoding::ansi},
        {"another code page", declared(u" encoding=\"windows-1252\""), Encoding::ansi},
        {"no encoding attribute", declared(u""), Encoding::ansi},
        {"the first encoding attribute counts", declared(u" encoding=\"UTF-8\" Encoding=\"UNICODE\""), Encoding::utf8},
        {"no declaration", body, Encoding::ansi},
        {"the root element's Encoding", u"<r Encoding=\"UNICODE\">\x00E9\x20AC\x4E2D</r>", Encoding::utf16},
        {"the root element's utf-8", u"<r encoding=\"utf-8\">\x00E9\x20AC\x4E2D</r>", Encoding::utf8},
        // Units that only share their low byte with a letter are no match.
        {"a name with U+4E45 for E", u"<r \x4E45ncoding=\"UNICODE\">\x00E9</r>", Encoding::ansi},
        {"a value with U+4E45 for E", u"<r encoding=\"UNICOD\x4E45\">\x00E9</r>", Encoding::ansi},
        {"a value with U+4E55 for U", u"<r encoding=\"\x4E55TF-8\">\x00E9</r>", Encoding::ansi},
    };
    for (const EncodingCase &c : cases) {
        qexml3::Ref<IXMLTree3> t = NewTree();
        ASSERT_EQ(t->LoadFromString(c.source.c_str()), 1) << c.what;
        // The file holds the loaded markup as it stands, cut after its last
        // ">": one line break between declaration and root, none at the end.
        const std::string expected = Encode(c.encoding, c.source);
        EXPECT_EQ(Printable(Saved(t.get())), Printable(expected)) << c.what;
    }
}

TEST_F(Saving, FileBytesAreTheExportedTextCutAndEncoded) {
    ASSERT_EQ(tree->LoadFromString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><a x=\"1\"/><b>x</b></root>"), 1);
    NodeHandle c = tree->AppendChildElement(tree->GetFirstChildElement(nullptr, u"root"), u"c");
    tree->SetAttributeValue(c, u"t", u"say \"hi\" \x00E9");
    tree->SetNodeComment(c, u" note ");
    const std::u16string text = XmlText(tree.get());
    ASSERT_EQ(text.substr(text.size() - 11), u"</root>\r\n\r\n");
    EXPECT_EQ(Saved(tree.get()), Utf8(text.substr(0, text.size() - 4)));
}

// Large documents go to the file in pieces: characters of every length,
// surrogate pairs and a run far longer than a piece without any ">" must
// come out as the exported text, cut and encoded whole.
TEST_F(Saving, LargeDocumentsSaveAsTheirWholeText) {
    const std::pair<const char16_t *, Encoding> encodings[] = {
        {u"UTF-8", Encoding::utf8}, {u"UNICODE", Encoding::utf16}, {u"windows-1252", Encoding::ansi}};
    for (const auto &[name, encoding] : encodings) {
        qexml3::Ref<IXMLTree3> t = NewTree();
        const std::u16string declaration = u"<?xml version=\"1.0\" encoding=\"" + std::u16string(name) + u"\"?><root/>";
        ASSERT_EQ(t->LoadFromString(declaration.c_str()), 1);
        NodeHandle root = t->GetFirstChildElement(nullptr, u"root");
        // How a system's ANSI converter writes a pair is its own affair.
        const std::u16string special =
            encoding == Encoding::ansi ? u"\x00E9\x20AC\x4E2D" : u"\x00E9\x20AC\x4E2D\xD83D\xDE00";
        std::u16string value;
        for (int i = 0; i < 30000; ++i)
            value += i % 7 == 0 ? special : u"ab";
        t->SetAttributeValue(root, u"long", value.c_str());
        for (int i = 0; i < 5000; ++i)
            t->SetNodeText(t->AppendChildElement(root, u"item"), i % 3 == 0 ? u"caf\x00E9 \x4E2D" : u"plain text");
        const std::u16string text = XmlText(t.get());
        ASSERT_EQ(text.substr(text.size() - 4), u"\r\n\r\n");
        EXPECT_TRUE(Saved(t.get()) == Encode(encoding, text.substr(0, text.size() - 4))) << Printable(Utf8(name));
    }
}

// A text run many pieces long goes to the file in pieces that end at whole
// characters, wherever the pieces fall in it, and so does one in a copy of a
// whole document that ends the document.
TEST_F(Saving, LongTextRunsSaveAsTheirWholeText) {
    // A piece of the run ends at an even unit of it; after the prefix "a"
    // that is inside a pair.
    std::u16string run = u"\x00E9\x4E2D";
    for (int i = 0; i < 40000; ++i)
        run += u"\U0001F600";
    for (const auto &[name, encoding] : {std::pair{u"UTF-8", Encoding::utf8}, std::pair{u"UNICODE", Encoding::utf16}})
        for (const std::u16string prefix : {u"", u"a"})
            for (const bool copied : {false, true}) {
                const std::u16string markup =
                    u"<?xml version=\"1.0\" encoding=\"" + std::u16string(name) + u"\"?><r>" + prefix + run + u"</r>";
                qexml3::Ref<IXMLTree3> t = NewTree();
                ASSERT_EQ(t->LoadFromString(markup.c_str()), 1);
                if (copied) {
                    // The declaration that names the encoding comes first.
                    qexml3::Ref<IXMLTree3> whole = NewTree();
                    ASSERT_EQ(whole->LoadFromString(markup.substr(0, markup.find(u"<r>")).append(u"<x/>").c_str()), 1);
                    ASSERT_EQ(whole->DeleteNode(whole->GetFirstChildElement(nullptr, u"x")), 1);
                    ASSERT_NE(whole->AppendNodeCopy(nullptr, t->GetDocumentNode()), nullptr);
                    t = whole;
                }
                const std::u16string text = XmlText(t.get());
                ASSERT_EQ(text.substr(text.size() - (copied ? 6 : 4)), copied ? u"\r\n\r\n\r\n" : u"\r\n\r\n");
                EXPECT_TRUE(Saved(t.get()) == Encode(encoding, text.substr(0, text.size() - (copied ? 6 : 4))))
                    << Printable(Utf8(name)) << " after " << prefix.size() << (copied ? ", copied" : "");
            }
}

TEST_F(Saving, ReplacesAnExistingFileWhole) {
    WriteBytes(dir.path() / "out.xml", std::string(1000, 'x'));
    ASSERT_EQ(tree->LoadFromString(u"<r/>"), 1);
    EXPECT_EQ(Saved(tree.get()), "<r/>");
}

// Characters that the ANSI code page lacks become "?", never a look-alike:
// U+FF1C and U+FF02 must not turn into markup ("<", a closing quote) that
// the serializer never escaped, nor U+0100 into "A".
TEST_F(Saving, AnsiWritesAQuestionMarkForEveryCharacterItLacks) {
    ASSERT_EQ(tree->LoadFromString(u"<r a=\"\xFF02\"/>"), 1);
    NodeHandle root = tree->GetFirstChildElement(nullptr, u"r");
    ASSERT_EQ(tree->SetNodeText(root, u"\xFF1C\xFF02\x0100\x4E00"), 1);
    EXPECT_EQ(Printable(Saved(tree.get())), "<r a=\"?\">" + std::string(4, '?') + "</r>");
}

// A name relative to the current folder is saved there, over an old file
// and as a new one.
TEST_F(Saving, RelativeNamesSaveInTheCurrentFolder) {
    struct Back {
        fs::path folder = fs::current_path();
        ~Back() { fs::current_path(folder); }
    } back;
    fs::current_path(dir.path());
    WriteBytes(dir.path() / "old.xml", "<old/>");
    ASSERT_EQ(tree->LoadFromString(u"<r/>"), 1);
    EXPECT_EQ(tree->SaveToFile(u"old.xml"), 1);
    EXPECT_EQ(tree->SaveToFile(u"new.xml"), 1);
    EXPECT_EQ(ReadBytes(dir.path() / "old.xml"), "<r/>");
    EXPECT_EQ(ReadBytes(dir.path() / "new.xml"), "<r/>");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A document without nodes prints as a bare line break, with no ">" to cut
// after: it is saved as an empty file.
TEST_F(Saving, ADocumentWithoutNodesSavesAsAnEmptyFile) {
    WriteBytes(dir.path() / "out.xml", "<old/>");
    EXPECT_EQ(Saved(tree.get()), "");
    ASSERT_EQ(tree->LoadFromString(u"<?xml version=\"1.0\" encoding=\"UNICODE\"?><r/>"), 1);
    tree->DeleteNode(nullptr);
    EXPECT_EQ(Saved(tree.get()), "");
}

TEST_F(Saving, FailedSavesLeaveEverythingAsItWas) {
    const std::string old = "<old/>";
    WriteBytes(dir.path() / "old.xml", old);
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(tree->LoadFromString(u"<r/>"), 1);

    const std::u16string paths[] = {
        dir.wide(fs::path("missing") / "out.xml"),
        dir.wide("folder"),
        dir.wide(fs::path("old.xml") / "out.xml"),
        u"",
    };
    for (const std::u16string &path : paths)
        EXPECT_EQ(tree->SaveToFile(path.c_str()), 0) << Utf8(path);
    EXPECT_EQ(tree->SaveToFile(nullptr), 0);

    EXPECT_EQ(ReadBytes(dir.path() / "old.xml"), old);
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    EXPECT_EQ(XmlText(tree.get()), u"<r/>\r\n\r\n");
}

// ---- References and round trips ------------------------------------------------

TEST_F(Saving, ReferencesInAUtf8FileSurviveASave) {
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<r a=\"&lt;&#233;&amp;\">&lt;&#233;&amp;</r>";
    WriteBytes(dir.path() / "in.xml", file);
    ASSERT_EQ(tree->LoadFromFile(dir.wide("in.xml").c_str()), 1);
    NodeHandle root = tree->GetFirstChildElement(nullptr, u"r");
    EXPECT_EQ(qexml3::test::Str(tree->GetNodeText(root)), u"&lt;&#233;&amp;");
    EXPECT_EQ(Saved(tree.get()), file);
}

// A file in each encoding, loaded and saved twice: the second save gives the
// bytes of the first. None of these documents has mixed content, whose
// whitespace the indenting changes by design.
TEST_F(Saving, SecondSaveEqualsTheFirst) {
    const std::u16string corpus[] = {
        u"<r/>",
        u"<r a=\"x &amp; y\" b='say \"hi\"' c=\"it's\" d=\"&lt;&#233;&#x41;\" e=\"&apos;&quot;\" f=\"a>b\"/>",
        u"<r>\r\n\t<a>x &lt; y &amp; z</a>\r\n\t<b>caf\x00E9 \x20AC \x4E2D \xD83D\xDE00</b>\r\n"
        u"\t<c><d>1</d><d>2</d></c>\r\n</r>",
        u"<r><x><![CDATA[a < b && c &amp; ]]></x><y><![CDATA[]]></y></r>",
        u"<r><e></e><f/><g>  spaced  out  </g></r>",
        u"<a:b xmlns:a=\"urn:x\" a:c=\"1\"><a:d>&#x1F600;&nbsp;&#10;</a:d></a:b>",
        u"<r>a & b &c</r>",
    };
    struct Flavour {
        const char *what;
        std::u16string declaration;
        Encoding encoding;
    };
    const Flavour flavours[] = {
        {"UNICODE", u"<?xml version=\"1.0\" encoding=\"UNICODE\"?>\r\n", Encoding::utf16},
        {"UTF-8", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", Encoding::utf8},
        {"ANSI", u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n", Encoding::ansi},
        {"ANSI, no declaration", u"", Encoding::ansi},
    };
    for (const Flavour &flavour : flavours) {
        for (const std::u16string &document : corpus) {
            WriteBytes(dir.path() / "in.xml", Encode(flavour.encoding, flavour.declaration + document));
            qexml3::Ref<IXMLTree3> t = NewTree();
            ASSERT_EQ(t->LoadFromFile(dir.wide("in.xml").c_str()), 1) << flavour.what << ": " << Utf8(document);
            const std::string first = Saved(t.get(), "first.xml");
            ASSERT_EQ(t->LoadFromFile(dir.wide("first.xml").c_str()), 1) << flavour.what << ": " << Utf8(document);
            const std::string second = Saved(t.get(), "second.xml");
            EXPECT_EQ(Printable(second), Printable(first)) << flavour.what << ": " << Utf8(document);
        }
    }
}

// Loading UTF-16 turns every "&amp;" into "&", so a doubly escaped reference
// loses one level at each load of a UNICODE file.
TEST_F(Saving, UnicodeFilesLoseOneLevelOfDoubleEscapes) {
    ASSERT_EQ(tree->LoadFromString(u"<r encoding=\"UNICODE\"/>"), 1);
    NodeHandle root = tree->GetFirstChildElement(nullptr, u"r");
    ASSERT_EQ(tree->SetNodeText(root, u"&amp;lt;"), 1);
    const std::string first = Saved(tree.get());
    EXPECT_EQ(first, Utf16leBytes(u"<r encoding=\"UNICODE\">&amp;lt;</r>", true));
    ASSERT_EQ(tree->LoadFromFile(dir.wide("out.xml").c_str()), 1);
    EXPECT_EQ(qexml3::test::Str(tree->GetNodeText(tree->GetFirstChildElement(nullptr, u"r"))), u"&lt;");
    EXPECT_EQ(Saved(tree.get()), Utf16leBytes(u"<r encoding=\"UNICODE\">&lt;</r>", true));
}

// ---- Deep trees ----------------------------------------------------------------

// The indentation grows with the square of the depth: about 100 million
// code units for 10,000 levels.
TEST_F(Saving, ATenThousandDeepChainPrintsAndSaves) {
    constexpr int depth = 10000;
    NodeHandle node = nullptr;
    for (int i = 0; i < depth; ++i)
        ASSERT_NE(node = tree->AppendChildElement(node, u"e"), nullptr);

    std::size_t length = 2; // the document's line break
    for (std::size_t d = 0; d + 1 < depth; ++d)
        length += (d + 5) + (d + 6); // d TABs "<e>" CR LF, d TABs "</e>" CR LF
    length += (depth - 1) + 6;       // the innermost "<e/>" CR LF

    const std::u16string text = XmlText(tree.get());
    ASSERT_EQ(text.size(), length);
    EXPECT_EQ(text.substr(0, 9), u"<e>\r\n\t<e>");
    const std::size_t innermost = text.find(u"<e/>");
    ASSERT_NE(innermost, std::u16string::npos);
    EXPECT_EQ(text.substr(innermost - 2, 2), u"\t\t");
    EXPECT_EQ(text.find_last_not_of(u'\t', innermost - 1), innermost - depth);
    EXPECT_EQ(text.substr(text.size() - 15), u"\t</e>\r\n</e>\r\n\r\n");

    const std::string file = Saved(tree.get());
    ASSERT_EQ(file.size(), length - 4);
    EXPECT_EQ(file.substr(file.size() - 11), "\t</e>\r\n</e>");
    EXPECT_EQ(file.compare(0, 100, Ansi(text.substr(0, 100))), 0);
}

// ---- Text export ---------------------------------------------------------------

TEST_F(Saving, ExportSizeProtocol) {
    ASSERT_EQ(tree->LoadFromString(u"<r><a/></r>"), 1);
    const std::u16string text = u"<r>\r\n\t<a/>\r\n</r>\r\n\r\n";
    const int32_t needed = static_cast<int32_t>(text.size()) + 1;

    struct Case {
        const char *what;
        int32_t size;
        bool withBuffer;
        int32_t result;
        int32_t written;
        std::u16string stored; // without its NUL; empty when untouched
    };
    const Case cases[] = {
        {"exactly needed", needed, true, 0, needed, text},
        {"more than needed", needed + 5, true, 0, needed, text},
        {"needed - 1", needed - 1, true, needed, needed - 1, text.substr(0, text.size() - 1)},
        {"one unit", 1, true, needed, 1, u""},
        {"zero", 0, true, needed, 0, u""},
        {"negative", -1, true, needed, 0, u""},
        {"most negative", INT32_MIN, true, needed, 0, u""},
        {"null buffer", needed, false, needed, 0, u""},
    };
    for (const Case &c : cases) {
        std::u16string buffer(static_cast<std::size_t>(needed) + 8, u'#');
        const bool touched = c.withBuffer && c.size > 0;
        for (bool withWritten : {true, false}) {
            std::fill(buffer.begin(), buffer.end(), u'#');
            int32_t written = -7;
            const int32_t result = tree->GetXmlText(nullptr, c.withBuffer ? buffer.data() : nullptr, c.size,
                                                    withWritten ? &written : nullptr);
            EXPECT_EQ(result, c.result) << c.what;
            EXPECT_EQ(written, withWritten ? c.written : -7) << c.what;
            if (touched) {
                EXPECT_EQ(buffer.substr(0, c.stored.size() + 1), c.stored + u'\0') << c.what;
                EXPECT_EQ(buffer.find_first_not_of(u'#', c.stored.size() + 1), std::u16string::npos) << c.what;
            } else {
                EXPECT_EQ(buffer.find_first_not_of(u'#'), std::u16string::npos) << c.what;
            }
        }
    }
}

// A cut text ends after its last whole character: never with the first half
// of a pair whose second half did not fit.
TEST_F(Saving, ExportCutsAtAWholeCharacter) {
    ASSERT_EQ(tree->LoadFromString(u"<r>a\U0001F600\U0001F600b</r>"), 1);
    const std::u16string text = XmlText(tree.get());
    const auto needed = static_cast<int32_t>(text.size()) + 1;
    for (int32_t size = 1; size < needed; ++size) {
        std::u16string expected = text.substr(0, static_cast<std::size_t>(size) - 1);
        if (!expected.empty() && expected.back() >= 0xD800 && expected.back() <= 0xDBFF)
            expected.pop_back();
        std::u16string buffer(static_cast<std::size_t>(size), u'#');
        int32_t written = -7;
        EXPECT_EQ(tree->GetXmlText(nullptr, buffer.data(), size, &written), needed) << size;
        EXPECT_EQ(buffer.substr(0, expected.size() + 1), expected + u'\0') << size;
        EXPECT_EQ(written, static_cast<int32_t>(expected.size()) + 1) << size;
    }
}

// A text of INT32_MAX units or more cannot be given whole in any buffer whose
// size is an int32_t: the answer is a failure, never a size to ask for
// again. The indentation of a deep chain makes the text long while the tree
// stays small: a chain of depth d prints d * d + 9 * d - 2 units, and an
// attribute x="..." on its root five more than its value.
TEST_F(Saving, ExportsOfInt32MaxUnitsOrMoreFail) {
    const auto chain = [](IXMLTree3 *t, int64_t depth) {
        NodeHandle node = nullptr;
        for (int64_t i = 0; i < depth; ++i)
            node = t->AppendChildElement(node, u"e");
        return depth * depth + 9 * depth - 2;
    };
    const int64_t length = chain(tree.get(), 46336);
    const NodeHandle root = tree->GetFirstChildElement(nullptr, u"e");
    const int64_t room = int64_t{INT32_MAX} - 1 - length - 5; // a value that makes INT32_MAX - 1 units
    ASSERT_GT(room, 0);
    ASSERT_LT(room, 100000);
    // Beyond 2^32 units, where a 32-bit count would start again from 0.
    qexml3::Ref<IXMLTree3> deeper = NewTree();
    ASSERT_GT(chain(deeper.get(), 70000), int64_t{1} << 32);

    struct Case {
        const char *what;
        IXMLTree3 *tree;
        int64_t value; // units of the root's attribute; -1 for none
        int32_t result;
    };
    const Case cases[] = {
        {"INT32_MAX - 1 units", tree.get(), room, INT32_MAX},
        {"INT32_MAX units", tree.get(), room + 1, QEXML3_TEXT_FAILED},
        {"beyond 2^32 units", deeper.get(), -1, QEXML3_TEXT_FAILED},
    };
    for (const Case &c : cases) {
        if (c.value >= 0) {
            const std::u16string value(static_cast<std::size_t>(c.value), u'v');
            ASSERT_EQ(tree->SetAttributeValue(root, u"x", value.c_str()), 1);
        }
        int32_t written = -7;
        EXPECT_EQ(c.tree->GetXmlText(nullptr, nullptr, 0, &written), c.result) << c.what;
        EXPECT_EQ(written, 0) << c.what;
        // A small buffer gets the start of a text that a size can give, and
        // the empty string otherwise.
        std::u16string buffer(16, u'#');
        EXPECT_EQ(c.tree->GetXmlText(nullptr, buffer.data(), 16, &written), c.result) << c.what;
        if (c.result == QEXML3_TEXT_FAILED) {
            EXPECT_EQ(buffer[0], u'\0') << c.what;
            EXPECT_EQ(written, 0) << c.what;
        } else {
            EXPECT_EQ(buffer, std::u16string(u"<e x=\"vvvvvvvvv") + u'\0') << c.what;
            EXPECT_EQ(written, 16) << c.what;
        }
    }
}

TEST_F(Saving, ExportOfASubtreeOrTheDocument) {
    ASSERT_EQ(tree->LoadFromString(u"<r><a><b/></a></r>"), 1);
    NodeHandle a = tree->GetFirstChildElement(tree->GetFirstChildElement(nullptr, u"r"), u"a");
    EXPECT_EQ(XmlText(tree.get(), a), u"<a>\r\n\t<b/>\r\n</a>\r\n");
    EXPECT_EQ(XmlText(tree.get(), nullptr), XmlText(tree.get(), tree->GetDocumentNode()));
    EXPECT_EQ(tree->GetXmlText(a, nullptr, 0, nullptr), 19);
}

// Nothing reads the stored path: it neither names the file of a save nor
// changes what is saved or exported.
TEST_F(Saving, SetFilePathAlwaysSucceedsAndChangesNothingElse) {
    ASSERT_EQ(tree->LoadFromString(u"<r/>"), 1);
    const std::u16string fits(259, u'p');
    const std::u16string tooLong(260, u'p');
    for (const char16_t *path : {fits.c_str(), tooLong.c_str(), static_cast<const char16_t *>(nullptr), u""})
        EXPECT_EQ(tree->SetFilePath(path), 1);
    EXPECT_EQ(tree->SetFilePath(dir.wide("stored.xml").c_str()), 1);
    EXPECT_EQ(XmlText(tree.get()), u"<r/>\r\n\r\n");
    EXPECT_EQ(Saved(tree.get()), "<r/>");
    EXPECT_FALSE(fs::exists(dir.path() / "stored.xml"));
}

} // namespace
