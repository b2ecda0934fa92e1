// The 8-bit road of loading takes the code page from the document's first
// node and lets the real parse confirm it, instead of parsing the whole text
// twice. These tests hold that road to the rule in full over a corpus of
// generated and mutated texts and the fuzz targets' corpora: the 8-bit parser accepts a text exactly when
// the 16-bit parser accepts its conversion, the early answer agrees with the
// full detection wherever the text parses, and a load gives the result, the
// message and the nodes that the full rule gives.
#include "internal/tree_picture.hpp"
#include "platform/platform.hpp"
#include "platform/stdout_capture.hpp"
#include "support/files.hpp"
#include "tree/load/code_page_detection.hpp"
#include "tree/markup/parser.hpp"
#include "tree/rapid_tree.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qexml3::test {
namespace {

using qexml3::platform::StdoutCapture;

using load::DeclaredCodePage;
using load::DetectCodePage;
using platform::CodePage;

// A small deterministic generator, so that a failure can be replayed.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state_ >> 33);
    }
    std::size_t Below(std::size_t n) { return Next() % n; }
    template <std::size_t N>
    const char *Pick(const char *const (&items)[N]) {
        return items[Below(N)];
    }

private:
    uint64_t state_;
};

const char *const kPrefixes[] = {"",         "",    "", "\xEF\xBB\xBF", " ", "\r\n\t", "abc", "\xEF\xBB\xBF \n",
                                 "\xEF\xBB", "\x93"};
const char *const kBefore[] = {
    "",     "",         "", "<!-- note -->", "<!DOCTYPE r [<!ELEMENT r ANY>]>", "<?pi x?>", "<!-- a --> <?p?>\n",
    "<!x>", "<!-- open"};
const char *const kDeclarations[] = {
    "",
    "",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<?xml version='1.0' encoding='utf-8'?>\n",
    "<?XmL encoding=\"uTf-8\"?>",
    "<?xml version=\"1.0\"?>",
    "<?xml encoding=\"UTF8\"?>",
    "<?xml Encoding=\"UTF-8\" encoding=\"latin1\"?>",
    "<?xml encoding=\"windows-1252\" x=\"UTF-8\"?>",
    "<?xml encoding=\"UTF-8\"",
    "<?xml encoding=UTF-8?>",
    "<?xml-stylesheet encoding=\"UTF-8\"?>",
    "<?xml\tencoding = 'UTF-8' ?>",
};
const char *const kRoots[] = {"<r>",
                              "<r encoding=\"UTF-8\">",
                              "<r Encoding='utf-8' a=\"1\">",
                              "<r a='x' encoding=\"UTF-16\">",
                              "<r\n>",
                              "<r a=\"\xC3\xA9\">",
                              "<r a=1>",
                              "<r a>",
                              "<\xC3\xA9l\xE9ment b=\"\x80\">"};
const char *const kBodies[] = {
    "text",
    " x ",
    "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\x80 \xF0\x9D\x84\x9E",
    "\x80\x81\x8D\x8F\x90\x9D\xFF",
    "\xC3(\xE2\x82<b/>",
    "\x93quoted\x94 \xE9t\xE9",
    "<a x='1'/>",
    "<a x=\"\xC3\xA9\" y='\xE9'>v</a>",
    "<![CDATA[1<2 \xC3\xA9]]>",
    "&amp; &lt; &#233;",
    "<!-- c -->",
    "<?p q?>",
    "<b><c/></b>",
    "<",
    "</",
    "<a b=1>",
    "<a b='1\">",
    "<!--",
    "<![CDATA[x",
    "\xE4\xB8\xA0 \xE4\xB8\xBE \xE3\xB0\x80",
    "<a>\xE3\xB0\x80</a>",
};
const char *const kTrailers[] = {"", "", "\n", " x", "<!-- after -->", "<r2/>", "\xC3\xA9"};

std::string Generate(Random &random) {
    std::string text = random.Pick(kPrefixes);
    text += random.Pick(kBefore);
    if (random.Below(8) == 0)
        text += "<!--" + std::string(5000, 'c') + "-->"; // a first node beyond the first few kilobytes
    text += random.Pick(kDeclarations);
    text += random.Pick(kRoots);
    for (std::size_t n = random.Below(4); n > 0; --n)
        text += random.Pick(kBodies);
    if (random.Below(3) != 0)
        text += "</r>";
    text += random.Pick(kTrailers);
    // Mutations: a byte replaced, inserted or removed, or the text cut short.
    for (std::size_t n = random.Below(4) == 0 ? 1 + random.Below(2) : 0; n > 0 && !text.empty(); --n) {
        static const char specials[] = "<>/?!='\"[]-\t \x80\xC3\xA9\xEF\xFF";
        const std::size_t at = random.Below(text.size());
        const char c = specials[random.Below(sizeof specials - 1)];
        switch (random.Below(4)) {
        case 0:
            text[at] = c;
            break;
        case 1:
            text.insert(at, 1, c);
            break;
        case 2:
            text.erase(at, 1);
            break;
        default:
            text.resize(at);
            break;
        }
    }
    return text;
}

// The generated texts, then the inputs of the fuzz targets' corpora as they
// stand and behind a declaration of UTF-8.
std::vector<std::string> Corpus() {
    Random random(20261222);
    std::vector<std::string> corpus;
    for (int i = 0; i < 3000; ++i)
        corpus.push_back(Generate(random));
    std::size_t found = 0;
    for (const char *target : {"eight_bit", "load"})
        for (const auto &entry :
             std::filesystem::directory_iterator(std::filesystem::path(QEXML3_FUZZ_CORPUS) / target)) {
            const std::string bytes = ReadBytes(entry.path());
            corpus.push_back(bytes);
            corpus.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + bytes);
            ++found;
        }
    EXPECT_GT(found, 100u) << "the fuzz corpora in " << QEXML3_FUZZ_CORPUS;
    return corpus;
}

// The byte offset of the first "<" when `text` takes the 8-bit road of a
// load, or npos when it takes another.
std::size_t EightBitStart(const std::string &text) {
    const std::size_t lt = text.find_first_of(std::string("<\0", 2));
    if (lt == std::string::npos || text[lt] != '<' || lt + 1 >= text.size() || text[lt + 1] == 0)
        return std::string::npos;
    return lt;
}

std::u16string Convert(CodePage codePage, const char *narrow) {
    const std::size_t length = std::strlen(narrow) + 1;
    const std::size_t units = platform::multibyte_to_wide(codePage, narrow, length, nullptr, 0);
    std::u16string wide(units, u'\0');
    EXPECT_EQ(platform::multibyte_to_wide(codePage, narrow, length, wide.data(), units), units);
    return wide;
}

template <class Ch>
bool Parses(std::basic_string<Ch> text) {
    text.push_back(0);
    auto document = std::make_unique<rapidxml::xml_document<Ch>>();
    try {
        markup::ParseDocument(*document, text.data());
        return true;
    } catch (const rapidxml::parse_error &) {
        return false;
    }
}

std::string Show(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

TEST(CodePageDetection, EightBitAndSixteenBitParsersAcceptTheSameTexts) {
    for (const std::string &text : Corpus()) {
        const std::size_t lt = EightBitStart(text);
        if (lt == std::string::npos)
            continue;
        const std::string narrow(text.c_str() + lt); // up to the first zero byte
        for (const CodePage codePage : {CodePage::utf8, CodePage::ansi})
            EXPECT_EQ(Parses(narrow), Parses(Convert(codePage, narrow.c_str())))
                << Show(narrow) << (codePage == CodePage::utf8 ? " as UTF-8" : " as ANSI");
    }
}

TEST(CodePageDetection, FirstNodeGivesTheFullAnswerWhereverTheTextParses) {
    int parsed = 0, declaredUtf8 = 0;
    for (const std::string &text : Corpus()) {
        const CodePage early = DeclaredCodePage(text.data(), text.size());
        const CodePage full = DetectCodePage(text.data(), text.size());
        if (Parses(std::string(text.c_str()))) {
            ++parsed;
            EXPECT_EQ(early, full) << Show(text);
        } else {
            EXPECT_EQ(full, CodePage::ansi) << Show(text);
        }
        declaredUtf8 += early == CodePage::utf8;
    }
    // The corpus reaches both answers and both outcomes of the parse.
    EXPECT_GT(parsed, 250) << parsed;
    EXPECT_GT(declaredUtf8, 500) << declaredUtf8;
}

// The first bytes of a large file, with no zero among them: the answer is
// the first node's, wherever in those bytes it ends, and nothing when it is
// cut off by their end or is not there.
TEST(CodePageDetection, FirstPieceAnswersWhereverItsFirstNodeEnds) {
    const std::string gap(3000, ' ');
    const std::string after = "<r>" + std::string(6000, 'x') + "</r>";
    const struct {
        std::string text;
        std::optional<CodePage> expected;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + after, CodePage::utf8},
        {"<?xml version=\"1.0\"" + gap + "encoding=\"utf-8\"?>" + after, CodePage::utf8},
        {"<?xml version=\"1.0\"" + gap + "encoding=\"windows-1252\"?>" + after, CodePage::ansi},
        {"<?xml version=\"1.0\"" + gap + "?>" + after, CodePage::ansi},
        {"<r a=\"" + std::string(5000, 'v') + "\">text", CodePage::ansi},
        {"<?xml version=\"1.0\"" + gap + "encoding=\"UTF-8\"", std::nullopt},
        {"<?xml version=\"1.0\"" + gap, std::nullopt},
        {"no markup at all" + gap, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(load::DeclaredCodePageWithin(c.text.data(), c.text.size()), c.expected) << c.text.substr(0, 60);
}

struct Outcome {
    int32_t result = 0;
    std::string printed;
    std::string picture;
};

// What the rule in full gives for a file of `bytes` on the 8-bit road: the
// whole text parsed for the code page, then converted from its first "<"
// and parsed by the 16-bit parser.
Outcome ByTheFullRule(const std::string &bytes, std::size_t lt) {
    std::string buffer = bytes + std::string(2, '\0');
    const CodePage codePage = DetectCodePage(buffer.data(), buffer.size());
    std::u16string wide = Convert(codePage, buffer.c_str() + lt);
    auto document = std::make_unique<rapidxml::xml_document<char16_t>>();
    Outcome outcome;
    try {
        markup::ParseDocument(*document, wide.data());
        outcome.result = 1;
    } catch (const rapidxml::parse_error &error) {
        outcome.printed = error.what();
    }
    outcome.picture = Picture<char16_t>().Of(document.get());
    return outcome;
}

Outcome ByLoading(const TempDir &dir, const std::string &bytes) {
    WriteBytes(dir.path() / "doc.xml", bytes);
    auto tree = std::make_unique<qexml3::tree::CRapidTree>();
    Outcome outcome;
    StdoutCapture capture;
    outcome.result = tree->LoadFromFile(dir.wide("doc.xml").c_str());
    outcome.printed = capture.stop();
    outcome.picture = Picture<char16_t>().Of(qexml3::tree::ToNode(tree->GetDocumentNode()));
    return outcome;
}

TEST(CodePageDetection, LoadsGiveWhatTheFullRuleGives) {
    TempDir dir;
    const std::vector<std::string> corpus = Corpus();
    int checked = 0;
    for (std::size_t i = 0; i < corpus.size(); i += 3) { // each load writes a file: a third of the corpus
        const std::string &text = corpus[i];
        const std::size_t lt = EightBitStart(text);
        if (lt == std::string::npos)
            continue;
        const Outcome expected = ByTheFullRule(text, lt);
        const Outcome loaded = ByLoading(dir, text);
        EXPECT_EQ(loaded.result, expected.result) << Show(text);
        EXPECT_EQ(loaded.printed, expected.printed) << Show(text);
        EXPECT_EQ(loaded.picture, expected.picture) << Show(text);
        ++checked;
    }
    EXPECT_GT(checked, 800);
}

// Files of several MiB on the 8-bit road are read and converted in pieces;
// characters of every length stand across the pieces' edges.
std::string Large(const std::string &head, const std::string &unit, const std::string &tail) {
    std::string text = head;
    while (text.size() < (std::size_t{5} << 20))
        text += unit;
    return text + tail;
}

// A large file's load gives what the rule in full gives; a failure shows the
// file's head, and the pictures are compared without printing them.
void ExpectLargeFileLoadsAsTheFullRuleSays(const TempDir &dir, const std::string &text) {
    const std::size_t lt = EightBitStart(text);
    ASSERT_NE(lt, std::string::npos);
    const Outcome expected = ByTheFullRule(text, lt);
    const Outcome loaded = ByLoading(dir, text);
    EXPECT_EQ(loaded.result, expected.result) << Show(text.substr(0, 200));
    EXPECT_EQ(loaded.printed, expected.printed) << Show(text.substr(0, 200));
    EXPECT_TRUE(loaded.picture == expected.picture) << Show(text.substr(0, 200));
}

TEST(CodePageDetection, LargeFilesLoadAsTheFullRuleSays) {
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>";
    const std::string mixed = "<a x='\xC3\xA9'>caf\xC3\xA9 \xE2\x82\xAC\xF0\x9D\x84\x9E \xC3( \x80 \xE4\xB8\x80</a>\n";
    const std::string cases[] = {
        Large(utf8, mixed, "</r>"),
        Large("<r>", "<a>\x93quoted\x94 \xE9t\xE9 \x80\x81\x8D</a>\n", "</r>"),
        Large(utf8, mixed, "<unclosed>"),                   // does not parse: the full rule decides
        Large(utf8, mixed, "</r>x"),                        // fails after the root, whose text shows the code page
        Large(utf8, mixed, std::string("</r>\0<junk", 10)), // the text ends at a zero byte
        Large("<!--" + std::string(300000, '-') + "-->" + utf8, mixed, "</r>"),   // first node beyond the first piece
        Large(utf8 + "<b>" + Repeat("\xC3\xA9", 150000) + "</b>", mixed, "</r>"), // a piece without ASCII
        Large(utf8, "<a>\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80 </a>", "</r>"),
    };
    TempDir dir;
    for (const std::string &text : cases)
        ExpectLargeFileLoadsAsTheFullRuleSays(dir, text);
}

// A large file on the 8-bit road is parsed piece by piece as it is
// converted, with a stretch converted ahead of each node; a node longer than
// that stretch, a prolog beyond it or a parse that ends before the text does
// leaves the file to the whole text's parse. Each gives the tree, or the
// error, that the whole text gives, and so do runs of text across any number
// of pieces and runs long enough to stay where they were read.
TEST(CodePageDetection, LargeFilesParsedAsTheyAreConvertedGiveTheWholeTextsTree) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string utf8 = declaration + "<r>";
    const std::string mixed = "<a x='\xC3\xA9'>caf\xC3\xA9 \xE2\x82\xAC\xF0\x9D\x84\x9E \xE4\xB8\x80</a>\n";
    // Paragraphs above and below the length from which a run stays where it
    // was read, after short strings and after long ones.
    const std::string paragraphs = "<p>" + Repeat("\xD0\x96\xD0\xB8 ", 85) + "</p><p>" + Repeat("ab ", 86) +
                                   "</p>\n<p n='1'>" + Repeat("\xC3\xA9t\xC3\xA9\r\n", 300) + "</p><q>x</q>";
    const std::string longRun = "<t>" + Repeat("caf\xC3\xA9 \xE4\xB8\x80\n", 100000) + "</t>";
    const std::string beyond(400000, 'c'); // longer than what is ever converted ahead
    const std::string cases[] = {
        Large(utf8, paragraphs, "</r>"),
        LargeAround(utf8, mixed, longRun, "</r>"),
        LargeAround(utf8, mixed, "<!--" + beyond + "-->", "</r>"),
        LargeAround(utf8, mixed, "<v a='" + beyond + "'/>", "</r>"),
        LargeAround(utf8, mixed, "<![CDATA[" + beyond + "]]>", "</r>"),
        LargeAround(utf8, mixed, "<?pi " + beyond + "?>", "</r>"),
        LargeAround(utf8, mixed, std::string(400000, ' '), "</r>"),
        LargeAround(utf8, mixed, "<bad x=1>", "</r>"),          // fails half-way
        LargeAround(utf8, mixed, std::string(1, '\0'), "</r>"), // the text ends at a zero byte half-way
        Large(utf8, mixed, "</r>" + std::string(300000, '\n') + "<!-- after -->"),
        Large(utf8, mixed, "</r>" + std::string(300000, ' ') + "x"), // fails far beyond the root
        Large(utf8, mixed, "<unclosed " + beyond),
        Large(declaration + "<!--" + beyond + "-->\n<!DOCTYPE r [<!ENTITY e 'entity'>]>\n<r><x>&e;</x>", mixed, "</r>"),
        Large(declaration + "<!DOCTYPE r [<!ENTITY e 'entity'>]>\n<r><x>&e;</x>", paragraphs, "</r>"),
        LargeAround("<r>", "<a>\x93quoted\x94 \xE9t\xE9</a>\n", "<!--" + beyond + "-->", "</r>"), // ANSI
        LargeAround("<r>", "<a>\x93quoted\x94 \xE9t\xE9</a>\n", "<bad x=1>", "</r>"),
    };
    TempDir dir;
    for (const std::string &text : cases)
        ExpectLargeFileLoadsAsTheFullRuleSays(dir, text);
    // The DOCTYPE declaration is read before the parse, however long the
    // prolog: its entities stand for their text, after a prolog of many
    // comments, each shorter than that stretch.
    for (const std::size_t comments : {std::size_t{0}, std::size_t{1}, std::size_t{50000}}) {
        const std::string text =
            Large(declaration + Repeat("<!-- c -->\n", comments) + "<!DOCTYPE r [<!ENTITY e 'entity'>]>\n<r><x>&e;</x>",
                  mixed, "</r>");
        WriteBytes(dir.path() / "doc.xml", text);
        auto tree = std::make_unique<qexml3::tree::CRapidTree>();
        ASSERT_EQ(tree->LoadFromFile(dir.wide("doc.xml").c_str()), 1);
        const qedk::NodeHandle x = tree->GetFirstChildElement(tree->GetFirstChildElement(nullptr, u"r"), u"x");
        char16_t buffer[16] = {};
        tree->GetNodeTextUnescaped(x, buffer, 16, nullptr);
        EXPECT_EQ(std::u16string(buffer), u"entity") << comments;
    }
}

// A strict load of a large file has its characters judged piece by piece as
// they are converted: a file that is XML gives the whole text's tree, and
// each error is reported where it stands, also a "]]>" that the pieces part,
// a character that XML does not allow and a NUL.
struct StrictOutcome {
    int32_t result = 0;
    std::string message;
    int64_t offset = -1;
    std::string picture;
};

StrictOutcome LoadStrictly(const TempDir &dir, const std::string &bytes) {
    WriteBytes(dir.path() / "doc.xml", bytes);
    auto tree = std::make_unique<qexml3::tree::CRapidTree>();
    tree->SetReadOptions(QEXML3_STRICT | QEXML3_QUIET);
    StrictOutcome outcome;
    outcome.result = tree->LoadFromFile(dir.wide("doc.xml").c_str());
    char16_t message[128] = {};
    if (tree->GetLastLoadError(message, 128, nullptr) == 0) {
        for (const char16_t *m = message; *m != 0; ++m)
            outcome.message += static_cast<char>(*m);
        int32_t line = 0, column = 0;
        tree->GetLastLoadErrorPosition(&line, &column, &outcome.offset);
    }
    outcome.picture = Picture<char16_t>().Of(qexml3::tree::ToNode(tree->GetDocumentNode()));
    return outcome;
}

TEST(CodePageDetection, LargeFilesLoadedStrictlyFailWhereTheErrorStands) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string utf8 = declaration + "<!DOCTYPE r [<!ENTITY e 'entity'>]>\n<r>";
    const std::string mixed = "<a x='\xC3\xA9 &amp;'>caf\xC3\xA9 &e; \xE2\x82\xAC\xF0\x9D\x84\x9E<![CDATA[]]]]></a>\n";
    TempDir dir;
    const std::string xml = Large(utf8, mixed, "</r>");
    const StrictOutcome loaded = LoadStrictly(dir, xml);
    EXPECT_EQ(loaded.result, 1) << loaded.message;
    EXPECT_TRUE(loaded.picture == ByTheFullRule(xml, 0).picture);

    // A run of text that reaches past the second piece, its "]]>" parted
    // where that piece ends (the first "<" is the file's first byte).
    const std::size_t secondEnds = std::size_t{512} << 10;
    const std::string run = "<r><t>" + std::string(secondEnds - 2 - 6, 'a') + "]]>";
    struct Case {
        std::string text;
        std::string marker; // where the error stands
        const char *message;
    };
    const std::vector<Case> cases = {
        {Large(run, "b", "</t></r>"), "]]>", "]]> in text"},
        {LargeAround(utf8, mixed, "<n>a &b</n>", "</r>"), "&b", "invalid reference"},
        {LargeAround("<r>", "<a>\xE9t\xE9</a>\n", "<m></n>", "</r>"), "n>", "end tag does not match start tag"},
        {LargeAround(utf8, mixed, "<n>\x01</n>", "</r>"), "\x01", "character not allowed in XML"},
        {LargeAround(utf8, mixed, "<n>&#1;</n>", "</r>"), "&#1;", "reference to a character XML does not allow"},
        {Large(utf8, mixed, std::string("</r>\0", 5)), std::string(1, '\0'), "character not allowed in XML"},
    };
    for (const Case &c : cases) {
        const StrictOutcome failed = LoadStrictly(dir, c.text);
        EXPECT_EQ(failed.result, 0) << c.message;
        EXPECT_EQ(failed.message, c.message);
        EXPECT_EQ(failed.offset, static_cast<int64_t>(c.text.find(c.marker))) << c.message;
    }
}

} // namespace
} // namespace qexml3::test
