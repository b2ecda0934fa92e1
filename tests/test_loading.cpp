#include "platform/stdout_capture.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

#include <string>
#include <vector>

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::platform::StdoutCapture;
using qexml3::test::NewTree;
using qexml3::test::Str;
using qexml3::test::TempDir;
using qexml3::test::Utf16leBytes;
using qexml3::test::Utf8;
using qexml3::test::WriteBytes;
using qexml3::test::XmlText;

// The elements below `parent` as a host sees them, as UTF-8:
//   name[attr='value' ...]{text}(children)
std::string Elements(IXMLTree3 *tree, NodeHandle parent) {
    std::string out;
    for (NodeHandle e = tree->GetFirstChildElement(parent, nullptr); e; e = tree->GetNextSiblingElement(e, nullptr)) {
        if (!out.empty())
            out += ' ';
        out += Utf8(tree->GetNodeName(e));
        std::string attributes;
        for (int32_t i = 0; i < tree->GetAttributeCount(e); ++i) {
            char16_t name[64] = {};
            const char16_t *value = tree->GetAttributeAt(e, i, name, 64);
            attributes += (i ? " " : "") + Utf8(name) + "='" + Utf8(value) + "'";
        }
        if (!attributes.empty())
            out += "[" + attributes + "]";
        if (const char16_t *text = tree->GetNodeText(e))
            out += "{" + Utf8(text) + "}";
        const std::string children = Elements(tree, e);
        if (!children.empty())
            out += "(" + children + ")";
    }
    return out;
}

struct Outcome {
    int32_t result;
    std::string printed;
    std::string elements;
};

bool operator==(const Outcome &a, const Outcome &b) {
    return a.result == b.result && a.printed == b.printed && a.elements == b.elements;
}

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
    return out << "{" << o.result << ", \"" << o.printed << "\", \"" << o.elements << "\"}";
}

class Loading : public ::testing::Test {
protected:
    // Loads into a tree that already holds a document, so that every
    // outcome also shows that the load replaced it.
    Outcome FromString(const char16_t *text) {
        Preload();
        StdoutCapture capture;
        const int32_t result = tree->LoadFromString(text);
        return Outcome{result, capture.stop(), Elements(tree.get(), nullptr)};
    }
    Outcome FromPath(const char16_t *path) {
        Preload();
        StdoutCapture capture;
        const int32_t result = tree->LoadFromFile(path);
        return Outcome{result, capture.stop(), Elements(tree.get(), nullptr)};
    }
    Outcome FromFile(const std::string &bytes) {
        WriteBytes(dir.path() / "doc.xml", bytes);
        return FromPath(dir.wide("doc.xml").c_str());
    }
    void Preload() { ASSERT_EQ(tree->LoadFromString(u"<old><x/></old>"), 1); }

    qexml3::Ref<IXMLTree3> tree = NewTree();
    TempDir dir;
};

const Outcome kFailedQuietly{0, "", ""};

TEST_F(Loading, EveryEncodingOfOneDocumentGivesTheSameTree) {
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                u"<root id=\"7\" name='caf\u00E9'>\r\n"
                                u"\t<item>\u20AC 5 &amp; more</item>\r\n\t<item kind=\"\u4E2D\"/>\r\n</root>\r\n";
    const Outcome expected{1, "", "root[id='7' name='caf\u00E9'](item{\u20AC 5 & more} item[kind='\u4E2D'])"};
    const std::string utf8 = Utf8(text);
    EXPECT_EQ(FromFile(Utf16leBytes(text, true)), expected) << "UTF-16LE with FF FE";
    // The whole document, declaration and data nodes included, as markup.
    const std::u16string markup = XmlText(tree.get());
    EXPECT_NE(markup.find(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::u16string::npos) << Utf8(markup);
    EXPECT_EQ(FromFile(Utf16leBytes(text, false)), expected) << "UTF-16LE";
    EXPECT_EQ(XmlText(tree.get()), markup);
    EXPECT_EQ(FromString(text.c_str()), expected) << "string";
    EXPECT_EQ(XmlText(tree.get()), markup);

    // In 8-bit text "&amp;" is not unescaped.
    const Outcome expected8{1, "", "root[id='7' name='caf\u00E9'](item{\u20AC 5 &amp; more} item[kind='\u4E2D'])"};
    const std::u16string markup8 = XmlText(tree.get());
    EXPECT_EQ(FromFile(utf8), expected8) << "UTF-8";
    EXPECT_EQ(FromFile("\xEF\xBB\xBF" + utf8), expected8) << "UTF-8 with EF BB BF";
    EXPECT_EQ(Utf8(XmlText(tree.get())), Utf8(markup8));
    // The same UTF-16 document without "&amp;" is the same tree as UTF-8.
    ASSERT_EQ(
        tree->LoadFromString(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                             u"<root id=\"7\" name='caf\u00E9'>\r\n"
                             u"\t<item>\u20AC 5 &amp;amp; more</item>\r\n\t<item kind=\"\u4E2D\"/>\r\n</root>\r\n"),
        1);
    EXPECT_EQ(Utf8(XmlText(tree.get())), Utf8(markup8));
}

// A large load keeps only the strings that its tree refers to: every name,
// value, text and CDATA section, and each element's own text, must survive
// on every road, however the markup around them was laid out.
TEST_F(Loading, LargeDocumentsKeepEveryStringOfTheirTree) {
    const std::u16string item = u"\n  <item id=\"7\" empty=\"\" q='a\"b'>caf\u00E9 \u4E2D</item>"
                                u"<mixed>first<b/>second</mixed><![CDATA[x<y]]><e/>";
    auto document = [&](std::size_t items) {
        std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>";
        for (std::size_t i = 0; i < items; ++i)
            text += item;
        return text + u"\n</root>\n";
    };
    // The export of many items, from the exports of one and of two.
    auto exported = [&](std::size_t items) {
        EXPECT_EQ(tree->LoadFromString(document(items).c_str()), 1);
        return XmlText(tree.get());
    };
    const std::u16string one = exported(1), two = exported(2);
    std::size_t head = 0;
    while (one[head] == two[head])
        ++head;
    const std::u16string printedItem = two.substr(head, two.size() - one.size());
    constexpr std::size_t kItems = 40000; // far beyond the size from which loads give text back
    std::u16string expected = one.substr(0, head);
    for (std::size_t i = 1; i < kItems; ++i) // one item's export holds one already
        expected += printedItem;
    expected += one.substr(head);

    const std::u16string text = document(kItems);
    const std::pair<const char *, std::string> files[] = {{"UTF-8", Utf8(text)}, {"UTF-16", Utf16leBytes(text, true)}};
    for (const auto &[what, bytes] : files) {
        ASSERT_EQ(FromFile(bytes).result, 1) << what;
        EXPECT_TRUE(XmlText(tree.get()) == expected) << what;
        NodeHandle root = tree->GetFirstChildElement(nullptr, u"root");
        // An element's own text, far down the document, where the most text has moved.
        NodeHandle mixed = tree->GetFirstChildElement(root, u"mixed");
        for (NodeHandle next = mixed; next != nullptr; next = tree->GetNextSiblingElement(next, u"mixed"))
            mixed = next;
        EXPECT_EQ(Str(tree->GetNodeText(mixed)), u"first") << what;
    }
    ASSERT_EQ(tree->LoadFromString(text.c_str()), 1);
    EXPECT_TRUE(XmlText(tree.get()) == expected) << "string";
}

// A tree that loads a large document again puts the new nodes where the
// last load's nodes were: its node blocks stay mapped and are filled again.
TEST_F(Loading, ALargeLoadAgainReadsTheSameIntoTheBlocksOfTheLastOne) {
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>";
    for (int i = 0; i < 40000; ++i)
        text += u"<item id=\"7\">caf\u00E9</item>";
    text += u"</root>";
    WriteBytes(dir.path() / "large.xml", Utf8(text));
    const auto lastItem = [&] {
        NodeHandle item = tree->GetFirstChildElement(tree->GetFirstChildElement(nullptr, u"root"), u"item");
        for (NodeHandle next = item; next != nullptr; next = tree->GetNextSiblingElement(next, u"item"))
            item = next;
        return item;
    };
    ASSERT_EQ(tree->LoadFromFile(dir.wide("large.xml").c_str()), 1);
    const NodeHandle first = lastItem();
    // A large load keeps each name once: renaming one element leaves the
    // others as they were.
    const NodeHandle one = tree->GetFirstChildElement(tree->GetFirstChildElement(nullptr, u"root"), u"item");
    const NodeHandle two = tree->GetNextSiblingElement(one, u"item");
    EXPECT_EQ(tree->GetNodeName(one), tree->GetNodeName(two));
    ASSERT_EQ(tree->SetNodeName(one, u"renamed"), 1);
    EXPECT_EQ(Str(tree->GetNodeName(two)), u"item");
    EXPECT_EQ(Str(tree->GetNodeName(one)), u"renamed");
    ASSERT_EQ(tree->LoadFromFile(dir.wide("large.xml").c_str()), 1);
    EXPECT_EQ(lastItem(), first);
    EXPECT_EQ(Str(tree->GetNodeText(lastItem())), u"caf\u00E9");
    // A small document in between gives the blocks back; the next large
    // load maps them afresh and reads the same.
    ASSERT_EQ(tree->LoadFromString(u"<small/>"), 1);
    ASSERT_EQ(tree->LoadFromFile(dir.wide("large.xml").c_str()), 1);
    EXPECT_EQ(Str(tree->GetAttributeValue(lastItem(), u"id")), u"7");
}

// Without a declaration of UTF-8, 8-bit text is read with the ANSI code
// page: Windows-1252 on Linux, and the system's (1252 under Wine) on Windows.
TEST_F(Loading, EightBitTextWithoutUtf8DeclarationUsesTheAnsiCodePage) {
    const std::string ansi = "<root name='caf\xE9'>\x80 \x93q\x94 \xFF</root>";
    const Outcome expected{1, "", "root[name='caf\u00E9']{\u20AC \u201Cq\u201D \u00FF}"};
    EXPECT_EQ(FromFile(ansi), expected);
    EXPECT_EQ(FromFile("<?xml version='1.0'?>" + ansi), expected);
    EXPECT_EQ(FromFile("<?xml version='1.0' encoding='UTF8'?><r>\xC3\xA9</r>"), (Outcome{1, "", "r{\u00C3\u00A9}"}));
    EXPECT_EQ(FromFile("<?xml version='1.0' encoding='Utf-8'?><r>\xC3\xA9</r>"), (Outcome{1, "", "r{\u00E9}"}));
    EXPECT_EQ(FromFile("<r Encoding='UTF-8'>\xC3\xA9</r>"), (Outcome{1, "", "r[Encoding='UTF-8']{\u00E9}"}));
    EXPECT_EQ(FromFile("abc<r/>"), (Outcome{1, "", "r"}));
}

// Every message of the parser from an input that raises it, printed as it
// stands with no line break; the top-level elements completed before the
// error stay.
TEST_F(Loading, ParseErrorsPrintTheirMessageAndKeepCompletedNodes) {
    const std::vector<std::pair<const char16_t *, Outcome>> cases = {
        {u"<?xml version='1.0'?><r/>x", {0, "expected <", "r"}},
        {u"<r><a>text</a>", {0, "unexpected end of data", ""}},
        {u"<r/><!-- c", {0, "unexpected end of data", "r"}},
        {u"<r/><s/><t", {0, "expected >", "r s"}},
        {u"<r><a x='1'/ ></r>", {0, "expected >", ""}},
        {u"<r/>< s/>", {0, "expected element name", "r"}},
        {u"<?xml version='1.0'>", {0, "expected ?>", ""}},
        {u"<r a/>", {0, "expected =", ""}},
        {u"<r a=1/>", {0, "expected ' or \"", ""}},
        {u"<r a='\u2700\u2727/>", {0, "expected ' or \"", ""}},
    };
    for (const auto &[text, outcome] : cases) {
        EXPECT_EQ(FromString(text), outcome) << Utf8(text);
        EXPECT_EQ(FromFile(Utf16leBytes(text, true)), outcome) << "file " << Utf8(text);
    }
    // The declaration stays with the root element (the markup of the
    // document up to its trailing line breaks).
    auto markup = [&] {
        std::u16string text = XmlText(tree.get());
        return text.substr(0, text.find_last_not_of(u"\r\n") + 1);
    };
    EXPECT_EQ(FromString(u"<?xml version='1.0'?><r/>x"), (Outcome{0, "expected <", "r"}));
    EXPECT_EQ(markup(), u"<?xml version=\"1.0\"?>\r\n<r/>");
    EXPECT_EQ(FromFile("<?xml version='1.0'?><r/>x"), (Outcome{0, "expected <", "r"}));
    EXPECT_EQ(markup(), u"<?xml version=\"1.0\"?>\r\n<r/>");
}

TEST_F(Loading, FailuresLeaveAnEmptyDocumentAndPrintNothing) {
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_EQ(FromPath(dir.wide("missing.xml").c_str()), kFailedQuietly) << "missing file";
    EXPECT_EQ(FromPath(dir.wide("folder").c_str()), kFailedQuietly) << "directory";
    EXPECT_EQ(FromPath(u""), kFailedQuietly) << "empty path";
    EXPECT_EQ(FromPath(nullptr), kFailedQuietly) << "null path";
    EXPECT_EQ(FromString(nullptr), kFailedQuietly) << "null text";

    const std::vector<std::pair<std::string, const char *>> files = {
        {"", "no bytes"},
        {"abc", "no <"},
        {std::string("ab\0<r/>", 7), "zero byte before <"},
        {Utf16leBytes(u"x<r/>", true), "UTF-16 text before <"},
        {"\xFE\xFF" + std::string("\0<\0r\0/\0>", 9), "UTF-16BE"},
    };
    for (const auto &[bytes, what] : files)
        EXPECT_EQ(FromFile(bytes), kFailedQuietly) << what;

    for (const char16_t *text : {u"", u"no markup", u"x<r/>", u" \u00A0<r/>", u" x <r/>"})
        EXPECT_EQ(FromString(text), kFailedQuietly) << Utf8(text);
}

// The byte scan finds the first "<" byte wherever it lies; a zero byte
// after it starts UTF-16 text there, even at an odd offset.
TEST_F(Loading, Utf16TextStartsAtTheFirstLessThanByte) {
    EXPECT_EQ(FromFile("A" + Utf16leBytes(u"<r a='1'>t</r>", false)), (Outcome{1, "", "r[a='1']{t}"}));
    EXPECT_EQ(FromFile("\xFF\xFE" + Utf16leBytes(u"<r/>", false) + "x"), (Outcome{0, "expected <", "r"}));
    EXPECT_EQ(FromString(u"\u3C41"), (Outcome{0, "expected element name", ""}));
}

// Whitespace units before the first "<" of UTF-16 text are stepped over.
TEST_F(Loading, Utf16TextMayStartWithWhitespace) {
    const Outcome expected{1, "", "r{t}"};
    for (const char16_t *text : {u" <r>t</r>", u"\r\n\t <r>t</r>", u"\uFEFF\n<r>t</r>"}) {
        EXPECT_EQ(FromString(text), expected) << Utf8(text);
        EXPECT_EQ(FromFile(Utf16leBytes(text, false)), expected) << "file " << Utf8(text);
    }
    EXPECT_EQ(FromFile(Utf16leBytes(u"\r\n<?xml version='1.0'?>\r\n<r>t</r>", true)), expected);
}

TEST_F(Loading, WideCharactersLoadIntact) {
    const char16_t *text =
        u"<r\u4E3E a\u4E3E='\u2700\u2727' b=\"\u2200\u2222\">\u4E20\u3C00\u3C3C\u2700 \u4E00</r\u4E3E>";
    const Outcome expected{1, "", "r\u4E3E[a\u4E3E='\u2700\u2727' b='\u2200\u2222']{\u4E20\u3C00\u3C3C\u2700 \u4E00}"};
    EXPECT_EQ(FromString(text), expected);
    EXPECT_EQ(FromFile(Utf16leBytes(text, true)), expected);
    EXPECT_EQ(FromString(u"<r>\u4E20</r>"), (Outcome{1, "", "r{\u4E20}"}));
}

// Depth costs heap, not stack, on both roads.
TEST_F(Loading, AMillionNestedElementsLoad) {
    constexpr int depth = 1000000;
    std::u16string text;
    text.reserve(depth * 9 + 16);
    for (int i = 0; i < depth; ++i)
        text += u"<e>";
    text += u"leaf";
    for (int i = 0; i < depth; ++i)
        text += u"</e>";
    auto countLevels = [&] {
        int levels = 0;
        NodeHandle node = nullptr;
        while (NodeHandle child = tree->GetFirstChildElement(node, nullptr)) {
            node = child;
            ++levels;
        }
        EXPECT_EQ(Str(tree->GetNodeText(node)), u"leaf");
        return levels;
    };
    ASSERT_EQ(tree->LoadFromString(text.c_str()), 1);
    EXPECT_EQ(countLevels(), depth);
    std::string bytes(text.begin(), text.end());
    WriteBytes(dir.path() / "deep.xml", bytes);
    ASSERT_EQ(tree->LoadFromFile(dir.wide("deep.xml").c_str()), 1);
    EXPECT_EQ(countLevels(), depth);
}

TEST_F(Loading, TheDocumentNodeStaysAndTheCallersTextIsOnlyRead) {
    const NodeHandle document = tree->GetDocumentNode();
    std::u16string text = u"<r a='1'>&amp;x</r>";
    const std::u16string before = text;
    ASSERT_EQ(tree->LoadFromString(text.c_str()), 1);
    EXPECT_EQ(text, before);
    EXPECT_EQ(tree->GetDocumentNode(), document);
    EXPECT_EQ(Elements(tree.get(), nullptr), "r[a='1']{&x}");
    EXPECT_EQ(tree->GetParentNode(tree->GetFirstChildElement(nullptr, nullptr)), document);
}

} // namespace
