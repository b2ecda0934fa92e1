// Documents read with QEXML3_KEEP_FORM, called through raw slot numbers: an
// unchanged document saves as the bytes that were read and prints as the
// characters that were read; an edit changes only what it edits, fitted to
// its neighbours.
#include "support/files.hpp"
#include "support/host.hpp"
#include "support/objects.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using qedk::NodeHandle;
using namespace qexml3::test;

// Positions in two tables: S_ values count in the tree's table, O_ values in that of its options
// object. The enum is unscoped so that its values pass as plain slot numbers.
enum Slot {
    S_GetFirstChildElement = 6,
    S_GetNextSiblingElement = 7,
    S_InsertElementAfter = 8,
    S_InsertElementBefore = 9,
    S_AppendChildElement = 10,
    S_DeleteNode = 11,
    S_SetNodeName = 19,
    S_SetNodeText = 20,
    S_SetAttributeValue = 21,
    S_SetNodeComment = 23,
    S_LoadFromFile = 24,
    S_LoadFromString = 25,
    S_SaveToFile = 26,
    S_GetXmlText = 30,
    S_AppendNodeCopy = 32,
    // Valid only on the pointer that slot 0 answers for IID_IXMLTreeOptions; on the tree itself
    // the number 3 is a different slot.
    O_SetReadOptions = 3,
};

// A tree driven through raw slots, its read options set through its options
// table.
class KeptForm : public ::testing::Test {
public:
    // Runs before each test, so the flag is set before the first load. A test that wants other
    // options sets them again in the same way.
    void SetUp() override {
        // Slot 0 hands out a counted reference to the options, and slot 2 releases it once the
        // flag is set. The setting stays in force after that release.
        void *options = nullptr;
        ASSERT_EQ(CallSlot<int32_t>(tree.get(), 0, &qedk::IID_IXMLTreeOptions, &options), QEXML3_S_OK);
        ASSERT_EQ(CallSlot<int32_t>(options, O_SetReadOptions, uint32_t{QEXML3_KEEP_FORM}), 1);
        CallSlot<uint32_t>(options, 2);
    }

    // Public, like the rest of the fixture, because the edits in the case table are functions
    // outside the class that work on a KeptForm.
    void *t() { return tree.get(); }
    // Goes through a file, so that the tree sees the exact bytes and picks the encoding itself.
    // Each call overwrites in.xml and replaces the document.
    int32_t Load(const std::string &bytes) {
        WriteBytes(dir.path() / "in.xml", bytes);
        return CallSlot<int32_t>(t(), S_LoadFromFile, dir.wide("in.xml").c_str());
    }
    // Writes to another name than Load reads from, so the input can not be mistaken for the
    // output. A failed save is reported, but the file is read all the same.
    std::string Save() {
        EXPECT_EQ(CallSlot<int32_t>(t(), S_SaveToFile, dir.wide("out.xml").c_str()), 1);
        return ReadBytes(dir.path() / "out.xml");
    }
    std::u16string Text(NodeHandle node = nullptr) {
        int32_t written = 0;
        // The first call passes no buffer and gets back the size that is needed, in units and with
        // the terminator. For <r/> that is 5.
        const int32_t needed =
            CallSlot<int32_t>(t(), S_GetXmlText, node, static_cast<char16_t *>(nullptr), int32_t{0}, &written);
        std::u16string text(static_cast<std::size_t>(needed), u'\0');
        EXPECT_EQ(CallSlot<int32_t>(t(), S_GetXmlText, node, &text[0], needed, &written), 0);
        // Drops the terminator that the size includes, so 5 units become the 4 characters of <r/>.
        text.resize(static_cast<std::size_t>(needed - 1));
        return text;
    }
    // A null node starts at the document and a null name takes any element: Child(nullptr) is the
    // root and Child(Child(nullptr)) the root's first element.
    NodeHandle Child(NodeHandle node, const char16_t *name = nullptr) {
        return CallSlot<NodeHandle>(t(), S_GetFirstChildElement, node, name);
    }
    NodeHandle Next(NodeHandle node) {
        return CallSlot<NodeHandle>(t(), S_GetNextSiblingElement, node, static_cast<const char16_t *>(nullptr));
    }

    // Declared before the tree, so it is destroyed after it and the folder is still there when the
    // tree is released.
    TempDir dir;
    qexml3::Ref<qedk::IXMLTree3> tree = NewTree();
};

// In single quotes on purpose: the module's own form writes double ones, so a save that rebuilt
// the declaration would not match.
const std::string kUtf8Declaration = "<?xml version='1.0' encoding='UTF-8'?>";

// Every byte from 0x80 to 0xFF, the five that Windows-1252 leaves unassigned
// among them.
std::string HighBytes() {
    // The counter is an int because an unsigned char could not pass 0xFF and the loop would not
    // end. The result has 128 bytes.
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

struct FormCase {
    const char *what;
    // Bytes rather than text: a std::string carries its length, so it can hold a NUL as well as
    // bytes of any encoding.
    std::string bytes;
};

// Every form that a save gives back as it was read.
const std::vector<FormCase> kForms = {
    {"quotes and spacing around =", "<a x='1' y = \"2\"\tz\n=\n'3'/>"},
    {"empty-element forms", "<r><a/><b /><c></c><d\n/></r>"},
    {"whitespace in tags", "<r  a=\"1\"   >\n  <b\tc='2'\t/>\n</r   >"},
    {"references as written", "<r a=\"&lt;&#65;&amp;&quot;\">&gt;&#x42; &amp;amp; &apos;</r>"},
    {"CDATA sections", "<r><![CDATA[<not> & ]] markup]]>text<![CDATA[]]></r>"},
    {"LF line endings", "<r>\n\t<a/>\n\t<b/>\n</r>\n"},
    {"CRLF line endings", "<r>\r\n  <a/>\r\n  <b/>\r\n</r>\r\n"},
    {"CR line endings", "<r>\r  <a/>\r</r>\r"},
    {"mixed line endings", "<r>\n  <a/>\r\n  <b/>\r</r>"},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xC3\xA9</r>\n"},
    {"UTF-16LE with byte order mark", Utf16leBytes(u"<?xml version=\"1.0\"?>\r\n<r a='\u00E9'>\u20AC</r>\r\n", true)},
    {"UTF-16LE without byte order mark", Utf16leBytes(u"<r>&amp; &amp;amp;<b/></r>", false)},
    {"UTF-16LE with references and CR LF",
     Utf16leBytes(u"<r a=\"&lt;&#65;&quot;\r\n\" b=''>&gt;&#x42; &#x20AC;\r\n&apos;\u00E9</r>\r\n", true)},
    {"UTF-16LE with an odd last byte", Utf16leBytes(u"<r>x</r>", false) + "\n"},
    {"UTF-16LE with a NUL and text behind it",
     Utf16leBytes(u"<r>&amp;</r>", true) + std::string(2, '\0') + Utf16leBytes(u"&amp; <x/>", false) + "?"},
    {"UTF-8 with a NUL and bytes behind it",
     kUtf8Declaration + std::string("<r a='&lt;'>&amp;\xC3\xA9\r\n</r>\0<x/>\xFF\n", 25)},
    {"UTF-8 declared, with bytes that are not UTF-8",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\xC3\">\xE2\x82 \xEF\xBF\xBD</r>"},
    {"UTF-8 long enough for several pieces, a surrogate pair where they meet",
     "<r>" + std::string(262140, 'a') + "\xF0\x9F\x98\x80</r>\r\n" + std::string(1000, ' ')},
    {"UTF-8 with a surrogate pair where the pieces of a save meet",
     "<r>" + std::string(131068, 'a') + "\xF0\x9F\x98\x80</r>"},
    {"UTF-16LE long enough for several pieces, references where they meet",
     Utf16leBytes(u"<r a='&amp;'>" + std::u16string(131060, u'x') + u"&amp;&amp;&amp;" + u"</r>", true)},
    {"UTF-8 with a long stretch without ASCII", kUtf8Declaration + "<r a='1'>" + Repeat("\xC3\xA9", 40000) + "</r>"},
    {"Windows-1252 without a declaration", "<r a=\"\xE9\">\x80 \xFC</r>"},
    {"Windows-1252 with every byte from 0x80 on, in text and in a value",
     "<?xml version='1.0' encoding='windows-1252'?>\r\n<r a='" + HighBytes() + "'>\r\n" + HighBytes() + "</r>\r\n"},
    {"Windows-1252 with a NUL and bytes behind it", std::string("<r a='\x81'>\x9D\x8F&amp;</r>\0<x/>\x90\n", 27)},
    {"declaration as written", "<?xml  version='1.0'   encoding = \"utf-8\" standalone='yes' ?><r/>"},
    {"DOCTYPE with internal subset",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n  <!ENTITY e \"v\">\n  <!-- ] > -->\n  <!ATTLIST r a CDATA "
     "'x'>\n]>\n<r>&e;</r>\n"},
    {"comments and instructions around the root",
     "<!-- before -->\n<?pi data ?>\n<r><!--in--><?x?></r>\n<!-- after -->\n\n"},
    {"mixed content", "<p>Some <b>bold</b> and\n  <i>italic</i> text. <br/></p>"},
    {"whitespace-only element", "<r>\n  <a>   </a>\n  <b>\n  </b>\n</r>"},
    {"text outside the root and no final newline", "  \n\t<r/>\t  "},
    {"nothing but nodes that a load drops", "<?xml?>\n"},
    {"deep nesting", "<a><b><c><d><e x='1'/></d></c></b></a>"},
};

TEST_F(KeptForm, AnUnchangedDocumentSavesAsTheBytesThatWereRead) {
    // One tree takes all the forms in turn, so a load must also drop the form kept for the
    // document before it.
    for (const FormCase &c : kForms) {
        ASSERT_EQ(Load(c.bytes), 1) << c.what;
        EXPECT_EQ(Save(), c.bytes) << c.what;
    }
    // A byte that is not UTF-8 is kept as read wherever it stands among the
    // blocks of units that the load looks at together.
    for (std::size_t at = 0; at < 64; ++at) {
        // The bad byte moves by one place per round, from right behind <r> to 63 letters further
        // on, so it meets each position in a block of 64.
        const std::string bytes =
            kUtf8Declaration + "<r>" + std::string(at, 'a') + "\xFF" + std::string(100, 'b') + "</r>";
        ASSERT_EQ(Load(bytes), 1);
        EXPECT_EQ(Save(), bytes) << at;
    }
}

// Large files are parsed as they are read, a piece at a time; what that
// parse cannot tell from the parse of the whole text (a node longer than the
// stretch read ahead, a long prolog, an error, bytes that are not UTF-8, a
// NUL) sends the file to the whole text's load. Either way an unchanged save
// gives back the bytes read, and an edit of the first element changes only
// that element.
TEST_F(KeptForm, LargeFilesSaveAsTheBytesThatWereRead) {
    // Its a element is the first one below r and holds the x='1' that the edit below looks for;
    // the other beginnings in the table hold it as well.
    const std::string head = kUtf8Declaration + "\r\n<!DOCTYPE r [<!ENTITY e 'v'>]>\r\n<r>\r\n  <a x='1'/>\r\n";
    // Repeated to make the bulk of the file: characters of two, three and four bytes, references,
    // an empty element, CDATA, a comment, an instruction, uneven spacing and both kinds of line
    // ending.
    const std::string unit = "  <b y = \"\xC3\xA9\">caf\xC3\xA9 &amp; \xE2\x82\xAC\xF0\x9D\x84\x9E &e;<c/><![CDATA[<]]>"
                             "<!-- \xE4\xB8\x80 --><?p q?></b >\r\n  <d\n/>\n";
    const std::string beyond(400000, 'c'); // longer than what is ever read ahead
    const std::vector<FormCase> cases = {
        {"well-formed UTF-8", LargeAround(head, unit, "", "</r>\r\n")},
        {"a byte order mark and a text run across pieces",
         LargeAround("\xEF\xBB\xBF" + head, unit, "<t>" + Repeat("\xC3\xA9t\xC3\xA9\n", 100000) + "</t>", "</r>")},
        {"a comment longer than the stretch read ahead", LargeAround(head, unit, "<!--" + beyond + "-->", "</r>")},
        {"a value longer than the stretch read ahead", LargeAround(head, unit, "<v a='" + beyond + "'/>", "</r>")},
        {"whitespace longer than the stretch read ahead", LargeAround(head, unit, std::string(400000, ' '), "</r>\n")},
        {"a prolog longer than the stretch read ahead",
         LargeAround(kUtf8Declaration + "<!--" + beyond + "-->\n<r>\n  <a x='1'/>\n", unit, "", "</r>")},
        {"bytes that are not UTF-8 half-way", LargeAround(head, unit, "<n>\xC3( \x80 \xFF</n>", "</r>")},
        {"a NUL after the root and bytes behind it", LargeAround(head, unit, "", std::string("</r>\0<x/>\xFF", 10))},
        {"text after the root", LargeAround(head, unit, "", "</r>" + std::string(300000, '\n') + "<!-- after -->")},
        {"Windows-1252", LargeAround("<r>\n  <a x='1'/>\n", "  <b y='\xE9'>\x93q\x94 \x80</b>\n", "", "</r>")},
        {"Windows-1252 with the bytes it leaves undefined half-way",
         LargeAround("<r>\n  <a x='1'/>\n", "  <b y='\xE9'>\x93q\x94 \x80</b>\n", "<u>\x81\x8D\x8F\x90\x9D</u>",
                     "</r>")},
    };
    for (const FormCase &c : cases) {
        ASSERT_EQ(Load(c.bytes), 1) << c.what;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both of these very long
        // strings when they differ.
        EXPECT_TRUE(Save() == c.bytes) << c.what;
        // An edited document ends at its NUL, and a code page may give other
        // bytes for characters that it leaves undefined.
        if (c.bytes.find('\0') != std::string::npos || c.bytes.find("<u>") != std::string::npos)
            continue;
        // The first element of the root is the a with x='1' in each case that gets this far.
        ASSERT_EQ(CallSlot<int32_t>(t(), S_SetAttributeValue, Child(Child(nullptr)), u"x", u"2"), 1) << c.what;
        // The expected bytes are made from the input, so everything outside the edit must match.
        // In the case with bad bytes, C3, 80 and FF each become EF BF BD, the UTF-8 form of
        // U+FFFD.
        std::string edited = c.bytes;
        // Finds the first x='1', which is the edited one, and swaps five bytes for five. The
        // single quotes must therefore survive the edit.
        edited.replace(edited.find("x='1'"), 5, "x='2'");
        // An edited document writes bytes that are not UTF-8 as the
        // characters that they were read as.
        if (const std::size_t bad = edited.find("<n>\xC3("); bad != std::string::npos)
            edited.replace(bad, 9, "<n>\xEF\xBF\xBD( \xEF\xBF\xBD \xEF\xBF\xBD");
        EXPECT_TRUE(Save() == edited) << c.what;
    }
    // A parse error half-way fails the load; the next keeps its form again.
    EXPECT_EQ(Load(LargeAround(head, unit, "<bad x=1>", "</r>")), 0);
    // The same tree is used after the failure, so nothing of the failed load may spoil the form
    // kept by the next one.
    ASSERT_EQ(Load(cases[0].bytes), 1);
    EXPECT_TRUE(Save() == cases[0].bytes);
}

// A strict load parses apart from the others: what it keeps saves as read,
// and an edit changes only what it edits.
TEST_F(KeptForm, AStrictLoadKeepsTheFormToo) {
    void *options = nullptr;
    ASSERT_EQ(CallSlot<int32_t>(t(), 0, &qedk::IID_IXMLTreeOptions, &options), QEXML3_S_OK);
    // The call replaces the whole set of options, so QEXML3_KEEP_FORM has to be given again beside
    // the new flags.
    ASSERT_EQ(CallSlot<int32_t>(options, O_SetReadOptions, uint32_t{QEXML3_KEEP_FORM | QEXML3_STRICT | QEXML3_QUIET}),
              1);
    CallSlot<uint32_t>(options, 2);
    // Counts the forms that were really compared. Without it the loop would also pass if the
    // strict load refused them all.
    std::size_t loaded = 0;
    for (const FormCase &c : kForms) {
        if (Load(c.bytes) != 1)
            continue; // not XML by its own rules: text outside the root, a NUL
        ++loaded;
        EXPECT_EQ(Save(), c.bytes) << c.what;
    }
    // Up to eight of the forms may be refused; with one more refusal the test fails.
    EXPECT_GE(loaded, kForms.size() - 8); // the forms that are XML load
    // The spaces around = and the reference in b differ from what a rebuilt element would be
    // given, so they show whether only the value was written anew.
    const std::u16string before = u"<?xml version='1.0'?>\r\n<r>\r\n  <a x = \"1\"/>\r\n  <b>&amp;</b>\r\n</r>\r\n";
    const std::u16string after = u"<?xml version='1.0'?>\r\n<r>\r\n  <a x = \"2\"/>\r\n  <b>&amp;</b>\r\n</r>\r\n";
    // The same edit in UTF-8 and in UTF-16LE with a byte order mark; each result is expected in
    // the encoding of its input.
    const std::vector<std::pair<std::string, std::string>> edits = {
        {Utf8(before), Utf8(after)}, {Utf16leBytes(before, true), Utf16leBytes(after, true)}};
    for (const auto &edit : edits) {
        ASSERT_EQ(Load(edit.first), 1);
        ASSERT_EQ(CallSlot<int32_t>(t(), S_SetAttributeValue, Child(Child(nullptr)), u"x", u"2"), 1);
        EXPECT_EQ(Save(), edit.second);
    }
}

TEST_F(KeptForm, AnUnchangedDocumentPrintsAsTheCharactersThatWereRead) {
    // File bytes on the left, printed characters on the right. A byte order mark belongs to the
    // file's form and not to its characters, so it is absent on the right.
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"<a x='1' y = \"2\"/>", u"<a x='1' y = \"2\"/>"},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><r>\xC3\xA9</r>\n",
         u"<?xml version='1.0' encoding='UTF-8'?><r>\u00E9</r>\n"},
        {Utf16leBytes(u"  <r>&amp;lt;</r>", true), u"  <r>&amp;lt;</r>"},
        {"<r>\r\n  <a/>\r\n</r>", u"<r>\r\n  <a/>\r\n</r>"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Load(c.first), 1);
        // Both sides are turned into UTF-8 so that a failure prints readable text.
        EXPECT_EQ(Utf8(Text()), Utf8(c.second));
    }
    // A node's own markup, as it was written.
    ASSERT_EQ(Load("<r>\n  <a  x = '1' ><b/>text</a >\n</r>"), 1);
    EXPECT_EQ(Utf8(Text(Child(nullptr))), "<r>\n  <a  x = '1' ><b/>text</a >\n</r>");
    // Starts at the tag itself: the line break and the two spaces in front of a belong to r and
    // are not part of the node's markup.
    EXPECT_EQ(Utf8(Text(Child(Child(nullptr)))), "<a  x = '1' ><b/>text</a >");
}

TEST_F(KeptForm, AHostStringPrintsAsItWasGiven) {
    const std::u16string text = u"<r a = 'x'>\n\t<b/>\n</r>";
    // Given as UTF-16 units and not as a file, so there are no bytes to keep, only the quotes,
    // spacing and line ends of the string.
    ASSERT_EQ(CallSlot<int32_t>(t(), S_LoadFromString, text.c_str()), 1);
    EXPECT_EQ(Utf8(Text()), Utf8(text));
}

struct EditCase {
    const char *what;
    std::string before;
    // Gets the fixture as a parameter, since the table's functions capture nothing. It runs
    // between the load and the save.
    std::function<void(KeptForm &)> edit;
    std::string after;
};

TEST_F(KeptForm, AnEditChangesOnlyWhatItEdits) {
    const std::vector<EditCase> cases = {
        {"a changed value keeps its quote and spacing", "<r>\n  <a x = 'old' y=\"2\"/>\n</r>\n",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_SetAttributeValue, f.Child(f.Child(nullptr)), u"x", u"it's"); },
         "<r>\n  <a x = 'it&apos;s' y=\"2\"/>\n</r>\n"},
        {"a new attribute takes the last one's whitespace and quote", "<r>\n  <a\n     x='1'\n     y='2'/>\n</r>",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_SetAttributeValue, f.Child(f.Child(nullptr)), u"z", u"3"); },
         "<r>\n  <a\n     x='1'\n     y='2'\n     z='3'/>\n</r>"},
        {"a removed attribute takes its whitespace", "<r a=\"1\"  b=\"2\" c=\"3\"/>",
         [](KeptForm &f) {
             // A null value removes the attribute, together with the two spaces in front of it;
             // the single space before c stays.
             CallSlot<int32_t>(f.t(), S_SetAttributeValue, f.Child(nullptr), u"b",
                               static_cast<const char16_t *>(nullptr));
         },
         "<r a=\"1\" c=\"3\"/>"},
        {"an attribute read without whitespace before it keeps its name apart", "<r a=\"1\"b='2'/>",
         [](KeptForm &f) {
             // With a gone, b would stand directly against the tag name, because it was read
             // without whitespace. A space has to be put in, or the tag would read <rb='2'.
             CallSlot<int32_t>(f.t(), S_SetAttributeValue, f.Child(nullptr), u"a",
                               static_cast<const char16_t *>(nullptr));
             // c then follows the pattern of b: the supplied space and single quotes.
             CallSlot<int32_t>(f.t(), S_SetAttributeValue, f.Child(nullptr), u"c", u"3");
         },
         "<r b='2' c='3'/>"},
        {"an element's new attribute leaves its content as read",
         "<r>\n  <a x='1'>\n    <b>t &amp; u</b><!--c--><?p q?>\n    <c\n/>\n  </a >\n</r>",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_SetAttributeValue, f.Child(f.Child(nullptr)), u"y", u"2"); },
         "<r>\n  <a x='1' y='2'>\n    <b>t &amp; u</b><!--c--><?p q?>\n    <c\n/>\n  </a >\n</r>"},
        {"a changed text", "<r>\r\n  <a>old &amp; text</a>\r\n  <b>keep &#65;</b>\r\n</r>\r\n",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_SetNodeText, f.Child(f.Child(nullptr)), u"new <text>"); },
         "<r>\r\n  <a>new &lt;text&gt;</a>\r\n  <b>keep &#65;</b>\r\n</r>\r\n"},
        {"a text given to an empty element", "<r>\n\t<a/>\n\t<b />\n</r>",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_SetNodeText, f.Next(f.Child(f.Child(nullptr))), u"t"); },
         "<r>\n\t<a/>\n\t<b>t</b>\n</r>"},
        {"an element added after a sibling takes its line", "<r>\r\n    <a/>\r\n    <b x='1'/>\r\n</r>\r\n",
         [](KeptForm &f) { CallSlot<NodeHandle>(f.t(), S_InsertElementAfter, f.Child(f.Child(nullptr)), u"n"); },
         "<r>\r\n    <a/>\r\n    <n/>\r\n    <b x='1'/>\r\n</r>\r\n"},
        {"an element added before the first", "<r>\n  <a/>\n</r>",
         [](KeptForm &f) { CallSlot<NodeHandle>(f.t(), S_InsertElementBefore, f.Child(f.Child(nullptr)), u"n"); },
         "<r>\n  <n/>\n  <a/>\n</r>"},
        {"an element appended after the last", "<r>\n  <a/>\n  <b/>\n</r>\n",
         [](KeptForm &f) { CallSlot<NodeHandle>(f.t(), S_AppendChildElement, f.Child(nullptr), u"n"); },
         "<r>\n  <a/>\n  <b/>\n  <n/>\n</r>\n"},
        {"an element appended below an empty one, one level in", "<r>\n  <a/>\n  <b>\n    <c/>\n  </b>\n</r>\n",
         [](KeptForm &f) {
             // a has no child whose whitespace could be followed, so the step of two spaces has to
             // come from elsewhere in the document. n lands at four spaces and m at six.
             NodeHandle n = CallSlot<NodeHandle>(f.t(), S_AppendChildElement, f.Child(f.Child(nullptr)), u"n");
             // Neither n nor a has an attribute to take the quotes from, so the new one is written
             // in double quotes.
             CallSlot<int32_t>(f.t(), S_SetAttributeValue, n, u"k", u"v");
             CallSlot<NodeHandle>(f.t(), S_AppendChildElement, n, u"m");
         },
         "<r>\n  <a>\n    <n k=\"v\">\n      <m/>\n    </n>\n  </a>\n  <b>\n    <c/>\n  </b>\n</r>\n"},
        {"an element in a document on one line stays on it", "<r><a/><b/></r>",
         [](KeptForm &f) { CallSlot<NodeHandle>(f.t(), S_InsertElementAfter, f.Child(f.Child(nullptr)), u"n"); },
         "<r><a/><n/><b/></r>"},
        {"an element added in mixed content gets no whitespace", "<p>\n  Some <b>bold</b> text\n</p>",
         [](KeptForm &f) { CallSlot<NodeHandle>(f.t(), S_InsertElementAfter, f.Child(f.Child(nullptr)), u"i"); },
         "<p>\n  Some <b>bold</b><i/> text\n</p>"},
        {"a deleted element takes its leading whitespace",
         "<r>\n  <a/>\n  <!-- b -->\n  <b>\n    <c/>\n  </b>\n  <d/>\n</r>\n",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_DeleteNode, f.Next(f.Child(f.Child(nullptr)))); },
         "<r>\n  <a/>\n  <!-- b -->\n  <d/>\n</r>\n"},
        {"the first and the last deleted", "<r>\n  <a/>\n  <b/>\n  <c/>\n</r>",
         [](KeptForm &f) {
             // Both handles are fetched before anything is deleted, because c is reached through
             // a, and a loses its siblings when it goes.
             NodeHandle a = f.Child(f.Child(nullptr));
             NodeHandle c = f.Next(f.Next(a));
             CallSlot<int32_t>(f.t(), S_DeleteNode, a);
             CallSlot<int32_t>(f.t(), S_DeleteNode, c);
         },
         "<r>\n  <b/>\n</r>"},
        {"a child deleted in mixed content keeps the text", "<p>one <b>two</b> three</p>",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_DeleteNode, f.Child(f.Child(nullptr))); }, "<p>one  three</p>"},
        {"a renamed element keeps its attributes and content", "<r>\n  <a  x='1'>\n    <c/>\n  </a >\n</r>",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_SetNodeName, f.Child(f.Child(nullptr)), u"z"); },
         "<r>\n  <z  x='1'>\n    <c/>\n  </z>\n</r>"},
        {"a changed comment", "<r>\n  <!--old-->\n  <a/>\n</r>",
         [](KeptForm &f) { CallSlot<NodeHandle>(f.t(), S_SetNodeComment, f.Child(f.Child(nullptr)), u"new"); },
         "<r>\n  <!--new-->\n  <a/>\n</r>"},
        {"a copy takes its line", "<r>\n  <a x='1'><b/></a>\n</r>\n",
         [](KeptForm &f) {
             // r is both the target and the way to the source. The original stays on one line as
             // read, while the copy is laid out afresh with the document's indentation and double
             // quotes.
             NodeHandle r = f.Child(nullptr);
             CallSlot<NodeHandle>(f.t(), S_AppendNodeCopy, r, f.Child(r));
         },
         "<r>\n  <a x='1'><b/></a>\n  <a x=\"1\">\n    <b/>\n  </a>\n</r>\n"},
        {"a whole document copied below an element", "<r>\n  <a/>\n</r>\n",
         [](KeptForm &f) {
             // This tree is released when the function returns, before the save, so the copy has
             // to print without it.
             qexml3::Ref<qedk::IXMLTree3> other = NewTree();
             ASSERT_EQ(other->LoadFromString(u"<c k='1'><d/></c>"), 1);
             // The source is a document node. It adds no tag of its own, so c appears directly
             // below a, one level further in.
             CallSlot<NodeHandle>(f.t(), S_AppendNodeCopy, f.Child(f.Child(nullptr)), other->GetDocumentNode());
         },
         "<r>\n  <a>\n    <c k=\"1\">\n      <d/>\n    </c>\n  </a>\n</r>\n"},
        {"an edit deep down leaves the rest as read",
         "<?xml version='1.0'?>\n<!-- c -->\n<r  z='&#x31;'>\n <a><b>\n  <c v='1'/></b></a>\n <d  />\n</r>\n\n",
         [](KeptForm &f) {
             // Goes down through r, a and b to c. The nodes on the way change nothing of their
             // own, so their uneven layout has to come through as read.
             NodeHandle c = f.Child(f.Child(f.Child(f.Child(nullptr))));
             CallSlot<int32_t>(f.t(), S_SetAttributeValue, c, u"v", u"2");
         },
         "<?xml version='1.0'?>\n<!-- c -->\n<r  z='&#x31;'>\n <a><b>\n  <c v='2'/></b></a>\n <d  />\n</r>\n\n"},
        {"Windows-1252 around an edit written back as read",
         "<?xml version='1.0' encoding='windows-1252'?>\n<r>\n  <a x='1'>\x80\x81\xFF</a>\n  <b y='\xE9\x9D'/>\n</r>\n",
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_SetAttributeValue, f.Child(f.Child(nullptr)), u"x", u"\u20AC"); },
         "<?xml version='1.0' encoding='windows-1252'?>\n<r>\n  <a x='\x80'>\x80\x81\xFF</a>\n  <b "
         "y='\xE9\x9D'/>\n</r>\n"},
        {"UTF-16 with &amp; written back as read", Utf16leBytes(u"<r>&amp;<a x='&amp;'/><b/></r>", true),
         [](KeptForm &f) { CallSlot<int32_t>(f.t(), S_DeleteNode, f.Next(f.Child(f.Child(nullptr)))); },
         Utf16leBytes(u"<r>&amp;<a x='&amp;'/></r>", true)},
    };
    // Each load replaces the document, so no edit carries over into the next case.
    for (const EditCase &c : cases) {
        ASSERT_EQ(Load(c.before), 1) << c.what;
        c.edit(*this);
        EXPECT_EQ(Save(), c.after) << c.what;
    }
}

// UTF-16 with the bytes of each unit swapped.
std::string BigEndian(const std::u16string &text) {
    // The mark is swapped along with the text, so FF FE becomes FE FF and announces the other byte
    // order.
    std::string bytes = Utf16leBytes(text, true);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

TEST_F(KeptForm, ByXmlsEncodingRulesAFileIsWrittenInTheEncodingItWasReadIn) {
    void *options = nullptr;
    ASSERT_EQ(CallSlot<int32_t>(t(), 0, &qedk::IID_IXMLTreeOptions, &options), QEXML3_S_OK);
    // Both flags together: one makes the load follow XML's encoding rules, the other makes the
    // save keep the form, and the encoding with it.
    ASSERT_EQ(CallSlot<int32_t>(options, O_SetReadOptions, uint32_t{QEXML3_KEEP_FORM | QEXML3_XML_ENCODINGS}), 1);
    CallSlot<uint32_t>(options, 2);
    // Each pair is the file as read and the same file after a is set to U+20AC. ISO-8859-1 has no
    // such character, so it becomes &#x20AC; there, while UTF-8 writes E2 82 AC.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {BigEndian(u"<?xml version='1.0'?>\n<r a='\u00E9'>\n  <b/>\n</r>\n"),
         BigEndian(u"<?xml version='1.0'?>\n<r a='\u20AC'>\n  <b/>\n</r>\n")},
        {"<?xml version='1.0' encoding='ISO-8859-1'?>\n<r a='\xE9'>\n  <b/>\n</r>\n",
         "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r a='&#x20AC;'>\n  <b/>\n</r>\n"},
        {"\xEF\xBB\xBF<r a='x'>\r\n  <b/>\r\n</r>", "\xEF\xBB\xBF<r a='\xE2\x82\xAC'>\r\n  <b/>\r\n</r>"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Load(c.first), 1);
        // Saved once before the edit, which also shows that a save leaves the kept form in place
        // for the next one.
        EXPECT_EQ(Save(), c.first);
        CallSlot<int32_t>(t(), S_SetAttributeValue, Child(nullptr), u"a", u"\u20AC");
        EXPECT_EQ(Save(), c.second);
    }
}

TEST_F(KeptForm, WithoutTheFlagASaveIsTheModulesForm) {
    const std::string form = "<r a='1'>\n  <b/>\n</r>\n";
    ASSERT_EQ(Load(form), 1);
    // Saved with the flag still on, to show that the difference further down comes from the option
    // and not from the document.
    EXPECT_EQ(Save(), form);
    // The flag taken away after the load: the next print is the module's.
    void *options = nullptr;
    ASSERT_EQ(CallSlot<int32_t>(t(), 0, &qedk::IID_IXMLTreeOptions, &options), QEXML3_S_OK);
    // Zero clears all the options at once, while the document read with the flag is still loaded.
    ASSERT_EQ(CallSlot<int32_t>(options, O_SetReadOptions, uint32_t{0}), 1);
    CallSlot<uint32_t>(options, 2);
    // The module's form has double quotes, CR LF, a tab for each level and no line break at the
    // end of the file.
    EXPECT_EQ(Save(), "<r a=\"1\">\r\n\t<b/>\r\n</r>");
    // Loaded again without the flag, so nothing is kept in the first place; the result has to be
    // the same as when the flag was taken away later.
    ASSERT_EQ(Load(form), 1);
    EXPECT_EQ(Save(), "<r a=\"1\">\r\n\t<b/>\r\n</r>");
}

} // namespace
