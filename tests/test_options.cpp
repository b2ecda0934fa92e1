// The tree's options table, reached through QueryInterface and called
// through its raw slot numbers: identity, the read options, and the message
// and position of the last failed load in every encoding.
#include "platform/stdout_capture.hpp"
#include "support/files.hpp"
#include "support/objects.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qexml3::platform::StdoutCapture;

using qedk::GUID;
using namespace qexml3::test;

// Positions of the methods in the options table, as passed to CallSlot. They are part of the
// binary interface, so the numbers must follow the table's order; the first three are the methods
// of IUnknown that begin the tree's table too.
enum OptionsSlot {
    O_QueryInterface = 0,
    O_AddRef = 1,
    O_Release = 2,
    O_SetReadOptions = 3,
    O_GetReadOptions = 4,
    O_GetLastLoadError = 5,
    O_GetLastLoadErrorPosition = 6,
};

// The options table of `tree`, holding a reference of its own.
void *OptionsOf(void *tree) {
    // The pointer starts as Garbage so that a call that leaves it unwritten cannot pass for one
    // that set it.
    void *options = Garbage;
    EXPECT_EQ(CallSlot<int32_t>(tree, 0, &qedk::IID_IXMLTreeOptions, &options), QEXML3_S_OK);
    return options;
}

// A tree and its options table, both driven through raw slots.
struct OptionsTree {
    // Members are initialised in the order of their declaration, so tree must stay declared before
    // options: OptionsOf needs a finished tree.
    OptionsTree() : tree(NewTree()), options(OptionsOf(tree.get())) {}
    // This body runs before the members are destroyed, so the options reference goes first and the
    // tree's own Ref last.
    ~OptionsTree() { CallSlot<uint32_t>(options, O_Release); }
    // A copy would hold the same raw options pointer without a reference of its own, and its
    // destructor would release it a second time.
    OptionsTree(const OptionsTree &) = delete;
    OptionsTree &operator=(const OptionsTree &) = delete;

    int32_t Set(uint32_t flags) { return CallSlot<int32_t>(options, O_SetReadOptions, flags); }
    uint32_t Get() { return CallSlot<uint32_t>(options, O_GetReadOptions); }
    // The last load's message, empty if there was none. The result 0 asserts that the message
    // fitted into the 128 units.
    std::u16string Message() {
        char16_t buffer[128];
        int32_t written = -1;
        EXPECT_EQ(CallSlot<int32_t>(options, O_GetLastLoadError, buffer, int32_t{128}, &written), 0);
        // The count written includes the terminating NUL, so even an empty message counts 1.
        EXPECT_EQ(static_cast<std::size_t>(written), std::char_traits<char16_t>::length(buffer) + 1);
        return buffer;
    }
    // The method's result together with its three outputs. The result is 1 when the last load left
    // an error with a position and 0 when it did not, in which case the outputs are 0 too.
    struct Position {
        int32_t result, line, column;
        int64_t offset;
        bool operator==(const Position &o) const {
            return result == o.result && line == o.line && column == o.column && offset == o.offset;
        }
    };
    Position Where() {
        // No expected value is -1, so an output that the call did not write makes the comparison
        // fail.
        Position p{-1, -1, -1, -1};
        p.result = CallSlot<int32_t>(options, O_GetLastLoadErrorPosition, &p.line, &p.column, &p.offset);
        return p;
    }

    qexml3::Ref<qedk::IXMLTree3> tree;
    void *options;
};

// Lets a failed comparison of positions print its fields by name; without it the test library
// could show no more than the raw bytes.
std::ostream &operator<<(std::ostream &out, const OptionsTree::Position &p) {
    return out << "{" << p.result << ", line " << p.line << ", column " << p.column << ", offset " << p.offset << "}";
}

// Follows the object's single reference count through both tables: 1 for the holder, 2 with the
// options table, 3 while the second options pointer is held, and back to 2. Each successful
// QueryInterface adds a reference, which has to be released for the later counts to hold.
TEST(TreeOptions, TheOptionsTableIsTheSameObjectWithIdentityRules) {
    qexml3::Ref<qedk::IXMLTree3> holder = NewTree();
    void *tree = holder.get();
    EXPECT_EQ(Count(tree), 1u);
    void *options = OptionsOf(tree);
    ASSERT_NE(options, nullptr);
    EXPECT_NE(options, tree) << "a table of its own";
    EXPECT_EQ(Count(tree), 2u);
    EXPECT_EQ(Count(options), 2u) << "one count for the whole object";

    // Through the options table: the tree's identifiers give the tree's
    // table, its own gives itself; IUnknown is the tree's table from both.
    for (const GUID &iid : {qedk::IID_IUnknown, qedk::IID_IXMLTree2, qedk::IID_IXMLTree3}) {
        void *same = Garbage;
        EXPECT_EQ(CallSlot<int32_t>(options, O_QueryInterface, &iid, &same), QEXML3_S_OK) << Hex(iid);
        EXPECT_EQ(same, tree) << Hex(iid);
        CallSlot<uint32_t>(same, 2);
    }
    void *again = Garbage;
    EXPECT_EQ(CallSlot<int32_t>(options, O_QueryInterface, &qedk::IID_IXMLTreeOptions, &again), QEXML3_S_OK);
    EXPECT_EQ(again, options);
    EXPECT_EQ(Count(tree), 3u);
    CallSlot<uint32_t>(again, O_Release);

    const GUID nearOptions = {0x6F684259, 0x2592, 0x4A63, {0xA4, 0x3A, 0x71, 0x93, 0x22, 0x07, 0x2C, 0x3E}};
    for (const GUID &iid : {qedk::IID_IClassFactory, qedk::qecom::IID_IQEClassFactory, nearOptions}) {
        void *other = Garbage;
        // A refusal must also write null over the Garbage, so a caller that ignores the result
        // does not go on with a stale pointer.
        EXPECT_EQ(CallSlot<int32_t>(options, O_QueryInterface, &iid, &other), QEXML3_E_NOINTERFACE) << Hex(iid);
        EXPECT_EQ(other, nullptr);
    }
    EXPECT_EQ(Count(tree), 2u);

    // The object lives while either table holds a reference.
    holder = qexml3::Ref<qedk::IXMLTree3>();
    // The holder's reference is gone and the one from OptionsOf remains. The tree's table can
    // still be asked for through it.
    EXPECT_EQ(Count(options), 1u);
    void *viaOptions = Garbage;
    ASSERT_EQ(CallSlot<int32_t>(options, O_QueryInterface, &qedk::IID_IXMLTree3, &viaOptions), QEXML3_S_OK);
    EXPECT_EQ(CallSlot<int32_t>(viaOptions, 25, u"<r/>"), 1);
    CallSlot<uint32_t>(viaOptions, 2);
    // The reference taken through viaOptions was given back just above, so this one is the last.
    ReleaseLast(options);
}

TEST(TreeOptions, FactoryTreesAnswerTheOptionsToo) {
    void *factory = nullptr;
    ASSERT_EQ(TestModule().DllGetClassObject(&qedk::CLSID_CRapidTree, &qedk::IID_IClassFactory, &factory), QEXML3_S_OK);
    void *options = Garbage;
    // The factory hands out the options table directly.
    EXPECT_EQ(CallSlot<int32_t>(factory, 3, NoOuter, &qedk::IID_IXMLTreeOptions, &options), QEXML3_S_OK);
    // The factory goes before the tree it made is used, so the tree must not depend on it.
    ReleaseLast(factory);
    ASSERT_NE(options, nullptr);
    // The caller gets one reference in all: nothing is left over from the creation of the tree
    // underneath.
    EXPECT_EQ(Count(options), 1u);
    EXPECT_EQ(CallSlot<uint32_t>(options, O_GetReadOptions), 0u);
    void *unknown = Garbage;
    ASSERT_EQ(CallSlot<int32_t>(options, O_QueryInterface, &qedk::IID_IUnknown, &unknown), QEXML3_S_OK);
    // IUnknown is answered with the tree's table even when asked through the options table, so
    // that one object has one identity.
    EXPECT_NE(unknown, options);
    void *tree3 = Garbage;
    ASSERT_EQ(CallSlot<int32_t>(unknown, 0, &qedk::IID_IXMLTree3, &tree3), QEXML3_S_OK);
    EXPECT_EQ(tree3, unknown);
    CallSlot<uint32_t>(tree3, 2);
    CallSlot<uint32_t>(unknown, 2);
    // Three references were held here, by options, unknown and tree3. With the other two released,
    // the object ends with this one.
    ReleaseLast(options);
}

TEST(TreeOptions, ReadOptionsTakeOnlyDefinedBits) {
    OptionsTree t;
    EXPECT_EQ(t.Get(), 0u) << "a new tree";
    // Seven single bits, together 0x7F. QEXML3_KEEP_FORM is not among them and is tried separately
    // below, alone and combined with the rest.
    const uint32_t all = QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS |
                         QEXML3_KEEP_TEXT_LAYOUT | QEXML3_STRICT | QEXML3_QUIET | QEXML3_XML_ENCODINGS;
    EXPECT_EQ(all, 0x7Fu);
    // The order matters at the end: the last value set here, strict and quiet, is what the refused
    // values below must leave in place.
    for (uint32_t flags : {1u, 2u, 4u, 8u, 16u, 32u, 64u, all, uint32_t{QEXML3_KEEP_FORM}, all | QEXML3_KEEP_FORM, 0u,
                           QEXML3_STRICT | QEXML3_QUIET}) {
        EXPECT_EQ(t.Set(flags), 1) << flags;
        EXPECT_EQ(t.Get(), flags);
    }
    // One undefined bit refuses the whole value. The defined bits beside it in the third and
    // fourth values are not taken over either, as the unchanged options show.
    for (uint32_t flags : {0x100u, 0x80000000u, all | 0x100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(t.Set(flags), 0) << flags;
        EXPECT_EQ(t.Get(), QEXML3_STRICT | QEXML3_QUIET) << "unchanged";
    }
    // A load leaves the options as they are.
    EXPECT_EQ(t.tree->LoadFromString(u"<r/>"), 1);
    EXPECT_EQ(t.Get(), QEXML3_STRICT | QEXML3_QUIET);
}

// ---- The last load's error ----------------------------------------------------

// Where a case's error lies is marked in its text by U+E000, which is taken
// out before the text is loaded.
constexpr char16_t kMark = 0xE000;

// Declared ahead because the table of cases calls it; it is defined after the table.
std::u16string AttributesThenDuplicate(int count, int repeated);

std::u16string Digits(int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// One faulty text and the answer expected for it. Lines and columns count from 1, and columns
// count characters. For the third case, the tab, the element name, the attribute and the slash
// take ten columns, so the error is in column 11; counted in UTF-8 bytes the e with acute adds one
// and the euro sign two, which makes 14. The byte offset is not stored, as it differs by encoding
// and is worked out from the mark.
struct ErrorCase {
    const char *message;
    std::u16string text; // "@" stands for the declared encoding's name
    int32_t line, column;
    // A UTF-8 file that does not parse is read again as ANSI text, as one
    // that declares no encoding: its columns count bytes.
    int32_t utf8Column;
    bool ansi; // every character has a byte in Windows-1252
    uint32_t flags = 0;
    // False for a case that only the 8-bit files give in this form; the string and the UTF-16
    // files then skip it.
    bool wide = true;     // a text for the 16-bit roads too
    // False where the text holds a NUL: a string passed by pointer would end there, and the error
    // would never be reached.
    bool inString = true; // a text that a host's string can hold (no NUL)
};

const std::vector<ErrorCase> &ErrorCases() {
    using namespace std::string_literals;
    // Built once, at the first call. The u escape takes exactly four hex digits, so a mark
    // followed by 1a in the source is U+E000 and then the characters 1a. The s suffix on the last
    // two cases gives the string its full length; without it the text would be cut at the NUL.
    static const std::vector<ErrorCase> cases = {
        {"expected <", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u00E9&amp;</r>\n\uE000\u20AC", 3, 1, 1, true},
        {"unexpected end of data", u"<?xml version=\"1.0\" encoding=\"@\"?>\r\n<r>\u00E9\u20AC\r\n  <b>\uE000", 3, 6, 6,
         true},
        {"expected >", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\n\t<\u00E9 a='\u20AC'/\uE000 ></r>", 3, 11, 14,
         true},
        {"expected element name", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u00E9\u20AC\n <b>x</b><\uE000></r>", 3,
         11, 11, true},
        {"expected ?>", u"<?xml version='1.0' \uE000>?><r>\u00E9\u20AC</r>", 1, 21, 21, true},
        {"expected =", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\r<\u00E9\u20AC a\uE000></r>", 3, 6, 9, true},
        {"expected ' or \"", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u00E9\n<b\tx=\uE000\u20AC/></r>", 3, 6, 6,
         true},
        // A character beyond the BMP takes one column and two units.
        {"expected >", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r \u4E2D='\U0001D11E' /\uE000 >", 2, 11, 16, false},

        // Each rule of strict loads. A UTF-8 text that fails only these
        // still parses as UTF-8, so its columns count characters.
        {"end tag does not match start tag",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\n<\u00E9>\u20AC</\uE000\u00E8></r>", 3, 7, 7, true,
         QEXML3_STRICT},
        {"duplicate attribute", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r a='1' b='\u00E9' \uE000a='2'/>", 2, 16, 16,
         true, QEXML3_STRICT},
        {"no root element", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!-- \u00E9 -->\n\uE000", 3, 1, 1, true,
         QEXML3_STRICT},
        {"more than one root element", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u20AC</r>\n\uE000<s/>", 3, 1, 1,
         true, QEXML3_STRICT},
        {"text outside the root element", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u00E9</r>\n\uE000\u20AC", 3, 1,
         1, true, QEXML3_STRICT},
        {"text outside the root element", u"<?xml version=\"1.0\" encoding=\"@\"?>\n \uE000\u20AC<r/>", 2, 2, 2, true,
         QEXML3_STRICT},
        // Before the first "<", which the parse never reads.
        {"text outside the root element", u"\r\n \uE000\u20AC<r/>", 2, 2, 2, true, QEXML3_STRICT, false},
        {"< in attribute value", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r b='\u20AC' a='x\uE000<y'/>", 2, 14, 14,
         true, QEXML3_STRICT},
        {"invalid reference", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u00E9 \uE000& \u20AC</r>", 2, 6, 6, true,
         QEXML3_STRICT},
        // "&amp;" that the 16-bit roads make "&" of is a reference.
        {"invalid reference", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>&amp; \u00E9 \uE000&x</r>", 2, 12, 12, true,
         QEXML3_STRICT},
        {"invalid reference", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r a='\u00E9\uE000&#x;'/>", 2, 8, 8, true,
         QEXML3_STRICT},
        {"invalid element name", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u00E9<\uE0001a/></r>", 2, 6, 6, true,
         QEXML3_STRICT},
        {"invalid attribute name", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r \u20AC='1' \uE000a;b='1'/>", 2, 10, 10,
         true, QEXML3_STRICT},
        {"duplicate attribute", AttributesThenDuplicate(40, 23), 2, 314, 314, true, QEXML3_STRICT},
        // The rules of XML beyond the fixed grammar, each with its own message.
        {"character not allowed in XML", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>a\uE000\u0001</r>", 2, 5, 5, true,
         QEXML3_STRICT},
        {"-- in comment", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r><!-- a \uE000-- b --></r>", 2, 11, 11, true,
         QEXML3_STRICT},
        {"-- in comment", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r><!-- a \uE000---></r>", 2, 11, 11, true,
         QEXML3_STRICT},
        {"reserved processing-instruction target", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r><?\uE000XmL x?></r>", 2,
         6, 6, true, QEXML3_STRICT},
        {"invalid processing instruction", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r><?\uE0001x?></r>", 2, 6, 6,
         true, QEXML3_STRICT},
        {"XML declaration not at the start of the document",
         u"<!-- c -->\uE000<?xml version=\"1.0\" encoding=\"@\"?><r/>", 1, 11, 11, true, QEXML3_STRICT},
        {"invalid XML declaration", u"\uE000<?xml version=\"2.0\" encoding=\"@\"?><r/>", 1, 1, 1, true, QEXML3_STRICT},
        {"invalid XML declaration", u"\uE000<?xml encoding=\"@\" version=\"1.0\"?><r/>", 1, 1, 1, true, QEXML3_STRICT},
        {"DOCTYPE declaration not before the root element",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r/>\uE000<!DOCTYPE r>", 2, 5, 5, true, QEXML3_STRICT},
        {"CDATA section outside the root element", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r/>\uE000<![CDATA[x]]>",
         2, 5, 5, true, QEXML3_STRICT},
        {"no whitespace between attributes", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r a='1'\uE000b='2'/>", 2, 9, 9,
         true, QEXML3_STRICT},
        {"]]> in text", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>a\uE000]]>b</r>", 2, 5, 5, true, QEXML3_STRICT},
        {"reference to a character XML does not allow", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\uE000&#1;</r>", 2,
         4, 4, true, QEXML3_STRICT},
        {"reference to a character XML does not allow",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r a='\uE000&#xFFFE;'/>", 2, 7, 7, true, QEXML3_STRICT},
        {"reference to an undeclared entity", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\uE000&e;</r>", 2, 4, 4,
         true, QEXML3_STRICT},
        {"recursive entity reference",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b "
         u"\"&a;\">]>\n<r>\uE000&a;</r>",
         3, 4, 4, true, QEXML3_STRICT},
        {"< in attribute value",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ENTITY a \"&#60;\">]>\n<r x='\uE000&a;'/>", 3, 7, 7,
         true, QEXML3_STRICT},
        {"reference to an external entity in an attribute value",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ENTITY a SYSTEM \"a.xml\">]>\n<r x='\uE000&a;'/>", 3,
         7, 7, true, QEXML3_STRICT},
        {"reference to an unparsed entity",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!NOTATION n SYSTEM \"n\"><!ENTITY a SYSTEM \"a\" "
         u"NDATA n>]>\n<r>\uE000&a;</r>",
         3, 4, 4, true, QEXML3_STRICT},
        {"end tag does not match start tag",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ENTITY a \"<b>\">]>\n<r>\uE000&a;</r>", 3, 4, 4, true,
         QEXML3_STRICT},
        {"invalid element declaration",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ELEMENT r (a|b\uE000,c)>]><r/>", 2, 30, 30, true,
         QEXML3_STRICT},
        {"invalid attribute-list declaration",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ATTLIST r a \uE000CDATAX #IMPLIED>]><r/>", 2, 28, 28,
         true, QEXML3_STRICT},
        {"invalid entity declaration",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ENTITY a \"x\" \uE000SYSTEM>]><r/>", 2, 29, 29, true,
         QEXML3_STRICT},
        {"parameter-entity reference inside a markup declaration",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ENTITY a \"\uE000%p;\">]><r/>", 2, 26, 26, true,
         QEXML3_STRICT},
        {"invalid markup declaration", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [\uE000<!FOO>]><r/>", 2,
         14, 14, true, QEXML3_STRICT},
        {"invalid literal", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r PUBLIC \"a\uE000{b\" \"s\"><r/>", 2,
         22, 22, true, QEXML3_STRICT},
        {"invalid notation declaration",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!NOTATION n \uE000FOO \"x\">]><r/>", 2, 27, 27, true,
         QEXML3_STRICT},
        {"invalid DOCTYPE declaration",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r SYSTEM \"x\" \uE000\"y\"><r/>", 2, 24, 24, true,
         QEXML3_STRICT},
        {"expected whitespace",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ATTLIST r a CDATA\uE000#IMPLIED>]><r/>", 2, 33, 33,
         true, QEXML3_STRICT},
        {"expected a name", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ELEMENT \uE0001 EMPTY>]><r/>", 2,
         24, 24, true, QEXML3_STRICT},
        {"invalid reference", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<!DOCTYPE r [<!ENTITY a \"\uE000&;\">]><r/>", 2,
         26, 26, true, QEXML3_STRICT},
        {"reference to an undeclared entity",
         u"<?xml version=\"1.0\" encoding=\"@\" standalone=\"yes\"?>\n<!DOCTYPE r [\uE000%p;]><r/>", 2, 14, 14, true,
         QEXML3_STRICT},
        // A NUL byte or unit, where the text would otherwise end.
        {"character not allowed in XML",
         u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u00E9</r>\n\uE000\0<!-- after -->"s, 3, 1, 1, true,
         QEXML3_STRICT, true, false},
        {"character not allowed in XML", u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\u00E9\uE000\0\u20AC</r>"s, 2, 5,
         6, true, QEXML3_STRICT, true, false},
    };
    return cases;
}

// An element with `count` attributes a0, a1, ... (each "aN='v' ") whose last
// one repeats the name of attribute `repeated`; the mark before it.
std::u16string AttributesThenDuplicate(int count, int repeated) {
    // For 40 attributes with number 23 repeated, the element's opening takes 3 columns, a0 to a9
    // take 7 each and a10 to a39 take 8 each. That is 3 + 70 + 240 = 313, so the mark stands in
    // column 314, as the table expects.
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r ";
    for (int i = 0; i < count; ++i)
        text += u"a" + Digits(i) + u"='v' ";
    return text + kMark + u"a" + Digits(repeated) + u"='w'/>";
}

// Windows-1252 bytes of text whose characters all have one.
std::string AnsiBytes(const std::u16string &text) {
    std::string bytes;
    for (char16_t c : text) {
        // The euro sign is the one character used here whose Windows-1252 byte differs from its
        // code. The others below U+0100 go out as their own number, which would be wrong for
        // U+0080 to U+009F; the texts hold none of these.
        if (c == 0x20AC)
            bytes += '\x80';
        else if (c < 0x100)
            bytes += static_cast<char>(c);
        else
            ADD_FAILURE() << "no Windows-1252 byte for U+" << std::hex << unsigned(c);
    }
    return bytes;
}

// Changes the first occurrence and leaves the text alone when there is none, as for the case
// without a declaration, which has no "@". One replacement is enough, since a text holds at most
// one "@" and one mark.
std::u16string Replace(std::u16string text, const std::u16string &from, const std::u16string &to) {
    const std::size_t at = text.find(from);
    if (at != std::u16string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A way for a text to reach the parser: as a string, or as a file in one encoding. The name in
// encodingName replaces the "@" of the text, so that a file's declaration agrees with its bytes.
struct Road {
    const char *name;
    const char16_t *encodingName;
    // The bytes of a file (or the units of a string) of the text.
    std::string (*bytes)(const std::u16string &);
    // With string set, bytes is null and must not be called. ansiOnly limits the road to texts
    // that Windows-1252 can hold, and utf8 selects the column meant for UTF-8 files.
    bool string, ansiOnly, utf8;
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// Road. A road that writes a byte order mark gives just that mark for an empty text, and the
// offset calculations below rely on it.
const Road kRoads[] = {
    {"string", u"UNICODE", nullptr, true, false, false},
    {"UTF-16LE file with FF FE", u"UNICODE", [](const std::u16string &t) { return Utf16leBytes(t, true); }, false,
     false, false},
    {"UTF-16LE file", u"UNICODE", [](const std::u16string &t) { return Utf16leBytes(t, false); }, false, false, false},
    {"UTF-8 file", u"UTF-8", [](const std::u16string &t) { return Utf8(t); }, false, false, true},
    {"UTF-8 file with EF BB BF", u"UTF-8", [](const std::u16string &t) { return "\xEF\xBB\xBF" + Utf8(t); }, false,
     false, true},
    {"ANSI file", u"windows-1252", AnsiBytes, false, true, false},
};

// Runs each case over each road that can carry it, and compares the printed message, the stored
// message and the position. One tree serves for all of them, so a position left over from an
// earlier load would show as well.
TEST(TreeOptions, EveryParseMessageHasItsPositionOnEveryRoad) {
    TempDir dir;
    OptionsTree t;
    for (const ErrorCase &c : ErrorCases()) {
        for (const Road &road : kRoads) {
            // Three reasons to skip: the text has characters without a Windows-1252 byte, the case
            // is not meant for 16-bit input, or it holds a NUL that a string cannot carry.
            if ((road.ansiOnly && !c.ansi) || (!c.wide && !road.utf8 && !road.ansiOnly) || (road.string && !c.inString))
                continue;
            ASSERT_EQ(t.Set(c.flags), 1);
            SCOPED_TRACE(std::string(c.message) + ", " + road.name);
            const std::u16string marked = Replace(c.text, u"@", road.encodingName);
            // Searched only after the encoding name is in place, since names of different length
            // move the mark.
            const std::size_t mark = marked.find(kMark);
            ASSERT_NE(mark, std::u16string::npos);
            const std::u16string text = Replace(marked, std::u16string(1, kMark), u"");
            const std::u16string before = text.substr(0, mark);
            int32_t loaded;
            int64_t offset;
            // These loads are not quiet, so the message goes to standard output, where it is
            // checked as well.
            StdoutCapture capture;
            if (road.string) {
                loaded = t.tree->LoadFromString(text.c_str());
                // For a string the offset counts UTF-16 units, so a character beyond the BMP
                // counts as two although it takes one column.
                offset = static_cast<int64_t>(before.size());
            } else {
                WriteBytes(dir.path() / "bad.xml", road.bytes(text));
                loaded = t.tree->LoadFromFile(dir.wide("bad.xml").c_str());
                // The bytes before the error: the whole file's bytes less
                // those of the text after it.
                offset = static_cast<int64_t>(road.bytes(text).size() - road.bytes(text.substr(mark)).size());
                // Both sizes above include the byte order mark, so the subtraction cancels it,
                // while the offset is counted from the start of the file. For UTF-8 with EF BB BF,
                // an error after 40 bytes of text gives 40 from the subtraction and 43 with the
                // three bytes added back.
                if (road.bytes(u"").size() != 0) // a mark in front is counted once
                    offset += static_cast<int64_t>(road.bytes(u"").size());
            }
            EXPECT_EQ(capture.stop(), c.message) << "printed as before";
            EXPECT_EQ(loaded, 0);
            EXPECT_EQ(Utf8(t.Message()), c.message);
            // The leading 1 says that there is a position.
            EXPECT_EQ(t.Where(), (OptionsTree::Position{1, c.line, road.utf8 ? c.utf8Column : c.column, offset}));
        }
    }
}

TEST(TreeOptions, StrictLoadsTakeWellFormedTextAndRefuseOnlyWithTheOption) {
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_STRICT), 1);
    // Things that look like errors but are not: end tags spelled with a namespace prefix, bare
    // ampersands inside CDATA, comments and instructions, whitespace before the root, "]]" short
    // of a full CDATA end in text, and the full CDATA end in an attribute value, where XML allows
    // it.
    for (const char16_t *text : {
             u"<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]>\n<r xmlns:p='u' p:a='1' "
             u"b=\"&lt;&#233;&#x20AC;&e;\">t &amp; &gt; <p:c/><![CDATA[ & < ]]><!-- & < --><?pi & < ?></r>",
             u"<\u00E9_\u540D \u00F1='1' \U00010400='2'/>",
             u"\n <r>a &amp; b</r>  <!-- after -->\n",
             u"<r a='&amp; x'>&amp;&amp;</r>",
             u"<r a=']]>'>a]b]]c] ]>&amp;]] ]]&gt;]</r>",
             // A name longer than any short look ahead.
             u"<!DOCTYPE r [<!ENTITY e123456789e123456789e123456789e123456789e123456789e123456789e123456789 'x'>]>"
             u"<r a='&e123456789e123456789e123456789e123456789e123456789e123456789e123456789;'>"
             u"&e123456789e123456789e123456789e123456789e123456789e123456789e123456789;</r>",
         }) {
        EXPECT_EQ(t.tree->LoadFromString(text), 1) << Utf8(text);
        EXPECT_EQ(t.Message(), u"") << Utf8(text);
    }
    // What strict loads refuse, the fixed grammar takes.
    for (const char16_t *text :
         {u"<a><b>t</c></a>", u"<a x=\"1\" x=\"2\"/>", u"<a v='<'/>", u"<a>&</a>", u"<1/>", u"<a b;c='1'/>"}) {
        // Quiet keeps these expected failures off standard output; it does not change what is
        // refused.
        ASSERT_EQ(t.Set(QEXML3_STRICT | QEXML3_QUIET), 1);
        EXPECT_EQ(t.tree->LoadFromString(text), 0) << Utf8(text);
        EXPECT_NE(t.Message(), u"") << Utf8(text);
        // The same text on the same tree, now without strict, has to load. This shows that the
        // option alone makes the difference.
        ASSERT_EQ(t.Set(0), 1);
        EXPECT_EQ(t.tree->LoadFromString(text), 1) << Utf8(text);
    }
}

// Starts from count distinct attributes, a0 up to a(count - 1), and adds to them. The counts run
// from one attribute to 3000, with a close look at 15 to 18, so that the search is tested on short
// and long lists alike.
TEST(TreeOptions, StrictLoadsFindARepeatedAttributeAmongMany) {
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_STRICT | QEXML3_QUIET), 1);
    for (int count : {1, 2, 15, 16, 17, 18, 40, 3000}) {
        SCOPED_TRACE(count);
        std::u16string distinct = u"<r";
        for (int i = 0; i < count; ++i)
            distinct += u" a" + Digits(i) + u"='v'";
        // The added attribute has neither an equals sign nor a value, so the load fails although
        // no name is repeated.
        EXPECT_EQ(t.tree->LoadFromString((distinct + u" a/>").c_str()), 0) << "no value";
        // Names that come close to a repetition without being one: A0 differs from a0 in case, a00
        // in length, and the last one uses the first number that is still free.
        EXPECT_EQ(t.tree->LoadFromString((distinct + u" b='v' A0='v' a00='v' a" + Digits(count) + u"='v'/>").c_str()),
                  1);
        // Repeats the first, the middle and the last attribute. With a count of 1 all three are
        // a0.
        for (int repeated : {0, count / 2, count - 1}) {
            EXPECT_EQ(t.tree->LoadFromString((distinct + u" a" + Digits(repeated) + u"='w'/>").c_str()), 0);
            EXPECT_EQ(t.Message(), u"duplicate attribute") << repeated;
        }
    }
}

// The DOCTYPE declaration ends at the ">" that XML ends it with: a quoted
// literal, and in the internal subset a comment or processing instruction,
// may hold "]", ">" and quotes. Every mode and every road reads the same.
TEST(TreeOptions, TheDoctypeEndsWhereXmlSaysItEnds) {
    using namespace std::string_literals;
    TempDir dir;
    struct DoctypeCase {
        std::u16string doctype, root; // the root's text
    };
    // The last case is the sharpest. Its entity value holds what looks like the end of the
    // declaration, a whole root element and the opening of a comment.
    const DoctypeCase cases[] = {
        {u"<!DOCTYPE r SYSTEM \"a>b.dtd\">", u"t"},
        {u"<!DOCTYPE r PUBLIC '-//x' \"y'z]>\" [<!ELEMENT r ANY>]>", u"t"},
        {u"<!DOCTYPE r [<!-- a ] or ]> or ' -->]>", u"t"},
        {u"<!DOCTYPE r [<?pi ]> \" ?><!ATTLIST r a CDATA \"]>\">]>", u"t"},
        {u"<!DOCTYPE r [<!ENTITY close \"]>\">]>", u"t"},
        {u"<!DOCTYPE r [<!ENTITY x \"]><r>fake</r><!--\">]>", u"real"},
    };
    for (uint32_t flags : {0u, QEXML3_KEEP_DOCTYPE, QEXML3_STRICT, QEXML3_STRICT | QEXML3_KEEP_DOCTYPE}) {
        OptionsTree t;
        ASSERT_EQ(t.Set(flags), 1);
        for (const DoctypeCase &c : cases) {
            // The short comment at the end belongs to the last case. If the DOCTYPE ended inside
            // the entity value, the comment opened there would run up to this one's end and hide
            // the real root. The fixed grammar would then load the text without complaint, and
            // only the root's text, "fake" instead of "real", would tell.
            const std::u16string text =
                u"<?xml version=\"1.0\" encoding=\"@\"?>" + c.doctype + u"<r>" + c.root + u"</r><!---->";
            for (const Road &road : kRoads) {
                SCOPED_TRACE(Utf8(c.doctype) + ", " + road.name + ", flags " + std::to_string(flags));
                const std::u16string named = Replace(text, u"@", road.encodingName);
                int32_t loaded;
                if (road.string) {
                    loaded = t.tree->LoadFromString(named.c_str());
                } else {
                    WriteBytes(dir.path() / "doctype.xml", road.bytes(named));
                    loaded = t.tree->LoadFromFile(dir.wide("doctype.xml").c_str());
                }
                ASSERT_EQ(loaded, 1) << Utf8(t.Message());
                qedk::NodeHandle root = t.tree->GetFirstChildElement(nullptr, nullptr);
                EXPECT_EQ(Str(t.tree->GetNodeName(root)), u"r");
                EXPECT_EQ(Str(t.tree->GetNodeText(root)), c.root);
                // No second root may appear from markup that belonged to the declaration.
                EXPECT_EQ(t.tree->GetNextSiblingElement(root, nullptr), nullptr);
                if ((flags & QEXML3_KEEP_DOCTYPE) != 0) {
                    // A kept declaration prints character for character, with the printer's own
                    // line break before the root.
                    EXPECT_NE(XmlText(t.tree.get()).find(c.doctype + u"\r\n<r>"), std::u16string::npos);
                }
            }
        }
        // What is still open at the end of the text.
        for (const char16_t *open : {u"<!DOCTYPE r SYSTEM \"a><r/>", u"<!DOCTYPE r [<!-- ]> <r/>",
                                     u"<!DOCTYPE r [<?pi ]> <r/>", u"<!DOCTYPE r [<!ENTITY x ']> <r/>"}) {
            // The literal, comment or instruction is never closed, so it takes in the rest of the
            // text, including the root element. These failures are expected, hence quiet.
            ASSERT_EQ(t.Set(flags | QEXML3_QUIET), 1);
            EXPECT_EQ(t.tree->LoadFromString(open), 0) << Utf8(open);
            EXPECT_EQ(t.Message(), u"unexpected end of data") << Utf8(open);
            ASSERT_EQ(t.Set(flags), 1);
        }
    }
}

// The text of a file ends at its end, not at a NUL byte or unit in it.
TEST(TreeOptions, OnlyStrictLoadsRefuseANul) {
    using namespace std::string_literals;
    TempDir dir;
    OptionsTree t;
    // The suffix s keeps the NUL and the comment after it in the string.
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"@\"?><r/>\0<!-- after -->"s;
    for (const Road &road : kRoads) {
        // Passed by pointer, a string would end at the NUL, so there would be nothing to refuse.
        if (road.string)
            continue;
        SCOPED_TRACE(road.name);
        WriteBytes(dir.path() / "zero.xml", road.bytes(Replace(text, u"@", road.encodingName)));
        ASSERT_EQ(t.Set(QEXML3_QUIET), 1);
        // What stands before the NUL is a complete document.
        EXPECT_EQ(t.tree->LoadFromFile(dir.wide("zero.xml").c_str()), 1) << "the fixed grammar stops there";
        ASSERT_EQ(t.Set(QEXML3_STRICT | QEXML3_QUIET), 1);
        EXPECT_EQ(t.tree->LoadFromFile(dir.wide("zero.xml").c_str()), 0);
        EXPECT_EQ(t.Message(), u"character not allowed in XML");
        // Without it, the same file is well-formed.
        std::u16string without = text;
        // Removes the NUL alone and keeps the comment. Strict is still set for the load below, so
        // the NUL was the sole reason for the refusal.
        without.erase(without.find(u'\0'), 1);
        WriteBytes(dir.path() / "zero.xml", road.bytes(Replace(without, u"@", road.encodingName)));
        EXPECT_EQ(t.tree->LoadFromFile(dir.wide("zero.xml").c_str()), 1);
    }
}

TEST(TreeOptions, ASuccessfulLoadAndAFailureWithoutMessageClearTheError) {
    TempDir dir;
    OptionsTree t;
    // Where starts its fields at -1, so an equal result means that the call wrote zeros and did
    // not merely leave the outputs alone.
    const OptionsTree::Position none{0, 0, 0, 0};
    EXPECT_EQ(t.Message(), u"") << "a new tree";
    EXPECT_EQ(t.Where(), none);
    {
        StdoutCapture capture;
        EXPECT_EQ(t.tree->LoadFromString(u"<r>"), 0);
    }
    EXPECT_EQ(t.Message(), u"unexpected end of data");
    EXPECT_EQ(t.tree->LoadFromString(u"<r/>"), 1);
    EXPECT_EQ(t.Message(), u"");
    EXPECT_EQ(t.Where(), none);

    // Three loads that fail before there is anything to parse: no file, an empty file, and a file
    // without a "<". They return 0 like a parse error but leave no message.
    for (const char16_t *path : {u"missing.xml", u"empty.xml", u"nolt.xml"}) {
        WriteBytes(dir.path() / "empty.xml", "");
        WriteBytes(dir.path() / "nolt.xml", "text without markup");
        {
            StdoutCapture capture;
            // Each round first leaves a real error behind. Without it, an empty message after the
            // file load would not prove that the load cleared anything.
            EXPECT_EQ(t.tree->LoadFromString(u"<r x/>"), 0);
        }
        EXPECT_EQ(t.Message(), u"expected =");
        EXPECT_EQ(t.tree->LoadFromFile(dir.wide(path).c_str()), 0);
        EXPECT_EQ(t.Message(), u"") << Utf8(path);
        EXPECT_EQ(t.Where(), none) << Utf8(path);
    }
    // Null out pointers are skipped.
    {
        StdoutCapture capture;
        EXPECT_EQ(t.tree->LoadFromString(u"<r x/>"), 0);
    }
    // Variables with a type, since a bare nullptr handed to CallSlot would not have the type of
    // the pointer that the slot expects.
    int32_t *noInt = nullptr;
    int64_t *noOffset = nullptr;
    // The result is still 1: the error is there, even if the caller asks for none of its details.
    EXPECT_EQ(CallSlot<int32_t>(t.options, O_GetLastLoadErrorPosition, noInt, noInt, noOffset), 1);
}

TEST(TreeOptions, TheMessageFollowsTheSizeProtocolOfGetXmlText) {
    OptionsTree t;
    {
        StdoutCapture capture;
        // The text ends inside an attribute value, so the closing quote is what the parser misses.
        ASSERT_EQ(t.tree->LoadFromString(u"<r a='1"), 0);
    }
    const std::u16string message = u"expected ' or \"";
    // The message has 15 characters, so 16 units are needed with the terminating NUL.
    const auto needed = static_cast<int32_t>(message.size() + 1);
    char16_t *noBuffer = nullptr;
    int32_t written = -1;
    // Asking without a buffer answers the size needed and writes nothing.
    EXPECT_EQ(CallSlot<int32_t>(t.options, O_GetLastLoadError, noBuffer, int32_t{0}, &written), needed);
    EXPECT_EQ(written, 0);
    char16_t small[5] = {u'x', u'x', u'x', u'x', u'x'};
    // Too small a buffer gets as much as fits, always with a NUL: four characters and the
    // terminator make the 5 units written. The result is again the full size, so a caller can tell
    // a cut message from a whole one, for which it is 0.
    EXPECT_EQ(CallSlot<int32_t>(t.options, O_GetLastLoadError, small, int32_t{5}, &written), needed);
    EXPECT_EQ(std::u16string(small), u"expe");
    EXPECT_EQ(written, 5);
    std::vector<char16_t> exact(static_cast<std::size_t>(needed), u'x');
    // A buffer of just the needed size must be enough, which catches a size that is off by one.
    EXPECT_EQ(CallSlot<int32_t>(t.options, O_GetLastLoadError, exact.data(), needed, &written), 0);
    EXPECT_EQ(std::u16string(exact.data()), message);
    EXPECT_EQ(written, needed);
    int32_t *noWritten = nullptr;
    EXPECT_EQ(CallSlot<int32_t>(t.options, O_GetLastLoadError, exact.data(), needed, noWritten), 0);
}

TEST(TreeOptions, QuietLoadsPrintNothingAndKeepTheMessage) {
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_QUIET), 1);
    StdoutCapture capture;
    EXPECT_EQ(t.tree->LoadFromString(u"<r>\n<b></r>"), 0);
    EXPECT_EQ(capture.stop(), "");
    EXPECT_EQ(t.Message(), u"unexpected end of data");
    // The fixed grammar does not compare names, so the end tag closes b and leaves r open until
    // the text ends. The first line takes 4 characters with its line feed and the second 7, which
    // gives offset 11 and column 8, one past the last character.
    EXPECT_EQ(t.Where(), (OptionsTree::Position{1, 2, 8, 11}));
}

// Large files take roads of their own (8-bit text read in pieces, a 16-bit
// image unescaped in place); the position is that of the file as written.
TEST(TreeOptions, LargeFilesGiveThePositionInTheFile) {
    TempDir dir;
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_QUIET), 1);
    std::u16string body;
    const int lines = 300000; // about 6 MB of UTF-8
    // Every line has an ampersand to unescape and two characters that take more than one byte in
    // UTF-8. A position counted after decoding or unescaping would drift further from the file's
    // with each line.
    for (int i = 0; i < lines; ++i)
        body += u"<i a='&amp;'>\u00E9\u20AC</i>\n";
    for (const Road &road : kRoads) {
        if (road.string)
            continue;
        SCOPED_TRACE(road.name);
        const std::u16string head = Replace(u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\n", u"@", road.encodingName);
        // The error is at the second character, where an element name should begin.
        const std::u16string tail = u"<>\u00E9</r>";
        const std::string bytes = road.bytes(head + body + tail);
        WriteBytes(dir.path() / "large.xml", bytes);
        EXPECT_EQ(t.tree->LoadFromFile(dir.wide("large.xml").c_str()), 0);
        EXPECT_EQ(t.Message(), u"expected element name");
        // The size of the file less what follows from the error on, with the byte order mark added
        // back once because both sizes include it.
        const auto offset =
            static_cast<int64_t>(bytes.size() - road.bytes(tail.substr(1)).size() + road.bytes(u"").size());
        // Two lines of head and all the lines of the body come first, so the error is on line
        // lines + 3.
        EXPECT_EQ(t.Where(), (OptionsTree::Position{1, lines + 3, 2, offset}));
    }
}

// Strict loads of large files judge each character as the load decodes it
// (in pieces, or in the ampersand pre-pass a stretch at a time): a pair of
// surrogates or an "&amp;" across a boundary is no error, and a character
// XML does not allow is found where it stands, early or late.
TEST(TreeOptions, StrictLargeFilesFindAForbiddenCharacterWhereItStands) {
    TempDir dir;
    OptionsTree t;
    const int lines = 200000; // more than 4 MB of UTF-8
    // Both ways of settling the encoding are tried, as each may decode the file along a different
    // path.
    for (const uint32_t flags : {QEXML3_STRICT, QEXML3_STRICT | QEXML3_XML_ENCODINGS})
        for (const Road &road : kRoads) {
            // Only files are read in pieces, so the string road is left out.
            if (road.string)
                continue;
            SCOPED_TRACE(std::string(road.name) + (flags & QEXML3_XML_ENCODINGS ? ", XML's encoding rules" : ""));
            ASSERT_EQ(t.Set(flags | QEXML3_QUIET), 1);
            // Each line 14 or 15 units long, so that its pair and its "&amp;"
            // stand across every place in the stretches.
            const std::u16string line =
                road.ansiOnly ? u"<i a='&amp;'>\u00E9</i>\n" : u"<i a='&amp;'>\u00E9\U0001F600</i>\n";
            const std::u16string head =
                Replace(u"<?xml version=\"1.0\" encoding=\"@\"?>\n<r>\n", u"@", road.encodingName);
            std::u16string body;
            for (int i = 0; i < lines; ++i)
                body += line;
            WriteBytes(dir.path() / "large.xml", road.bytes(head + body + u"</r>"));
            // The unspoiled file must load first. Otherwise the failures below could come from the
            // text itself rather than from the character put into it.
            EXPECT_EQ(t.tree->LoadFromFile(dir.wide("large.xml").c_str()), 1) << Utf8(t.Message());
            // Near the start, a third of the way in and on the last line of the body.
            for (const int at : {0, lines / 3, lines - 1}) {
                SCOPED_TRACE(at);
                std::u16string text = head + body + u"</r>";
                // The start tag takes 13 units and the e with acute one, so the character goes in
                // 14 units into its line. That is column 15, ahead of the surrogate pair or, in
                // the ANSI text, ahead of the end tag.
                const std::size_t where = head.size() + line.size() * static_cast<std::size_t>(at) + 14;
                text.insert(where, 1, u'\x01');
                const std::string bytes = road.bytes(text);
                WriteBytes(dir.path() / "large.xml", bytes);
                EXPECT_EQ(t.tree->LoadFromFile(dir.wide("large.xml").c_str()), 0);
                EXPECT_EQ(t.Message(), u"character not allowed in XML");
                const auto offset =
                    static_cast<int64_t>(bytes.size() - road.bytes(text.substr(where)).size() + road.bytes(u"").size());
                EXPECT_EQ(t.Where(), (OptionsTree::Position{1, at + 3, 15, offset}));
            }
        }
}

// ---- Kept comments, DOCTYPE declarations and processing instructions --------

namespace kept {

using qedk::NodeHandle;

// Holds one or more of each kind of markup that can be kept, both outside and inside the root. Its
// line breaks are bare line feeds, so they can be told from the CR LF that the printer adds.
const char16_t *const kDocument = u"<?xml version=\"1.0\"?>\n<!-- head -->\n<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>\n"
                                  u"<?app do  this?>\n<r>\n<!--in-->\n<a/>\n<?pi?>\n</r>\n<!--tail-->";

// Read options and the markup that kDocument gives under them.
struct KeptCase {
    uint32_t flags;
    const char16_t *markup; // GetXmlText of the document
};

// Kept markup is set on lines of its own and indented like an element, but its inside stays as
// written: the two spaces in the app instruction and the bare line feeds of the DOCTYPE remain. An
// instruction without data gains a space after its target.
const KeptCase kKeptCases[] = {
    {0, u"<?xml version=\"1.0\"?>\r\n<r>\r\n\t<a/>\r\n</r>\r\n\r\n"},
    {QEXML3_KEEP_COMMENTS,
     u"<?xml version=\"1.0\"?>\r\n<!-- head -->\r\n<r>\r\n\t<!--in-->\r\n\t<a/>\r\n</r>\r\n<!--tail-->\r\n\r\n"},
    {QEXML3_KEEP_DOCTYPE,
     u"<?xml version=\"1.0\"?>\r\n<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>\r\n<r>\r\n\t<a/>\r\n</r>\r\n\r\n"},
    {QEXML3_KEEP_PROCESSING_INSTRUCTIONS,
     u"<?xml version=\"1.0\"?>\r\n<?app do  this?>\r\n<r>\r\n\t<a/>\r\n\t<?pi ?>\r\n</r>\r\n\r\n"},
    {QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS,
     u"<?xml version=\"1.0\"?>\r\n<!-- head -->\r\n<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>\r\n<?app do  this?>\r\n"
     u"<r>\r\n\t<!--in-->\r\n\t<a/>\r\n\t<?pi ?>\r\n</r>\r\n<!--tail-->\r\n\r\n"},
};

TEST(TreeOptions, KeptMarkupStandsWhereItWasAndPrintsAsWritten) {
    TempDir dir;
    for (const KeptCase &c : kKeptCases) {
        SCOPED_TRACE(c.flags);
        OptionsTree t;
        ASSERT_EQ(t.Set(c.flags), 1);
        ASSERT_EQ(t.tree->LoadFromString(kDocument), 1);
        EXPECT_EQ(Utf8(XmlText(t.tree.get())), Utf8(c.markup));
        // Saved and loaded again, the same markup.
        ASSERT_EQ(t.tree->SaveToFile(dir.wide("kept.xml").c_str()), 1);
        // The same options still apply, so what the save wrote is kept again by this load, and a
        // second print must not add or lose anything.
        ASSERT_EQ(t.tree->LoadFromFile(dir.wide("kept.xml").c_str()), 1);
        EXPECT_EQ(Utf8(XmlText(t.tree.get())), Utf8(c.markup));
    }
}

TEST(TreeOptions, AnInstructionWithTheTargetXmlIsDropped) {
    // Printed, "<?xml?>" would read as a declaration.
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_KEEP_PROCESSING_INSTRUCTIONS), 1);
    // The target is compared as a whole and without regard to case: xml and XML are dropped, while
    // xmlfoo, which merely begins that way, stays.
    ASSERT_EQ(t.tree->LoadFromString(u"<r><?xml?><?XML?><?xmlfoo a?></r>"), 1);
    EXPECT_EQ(Utf8(XmlText(t.tree.get())), "<r>\r\n\t<?xmlfoo a?>\r\n</r>\r\n\r\n");
}

TEST(TreeOptions, NavigationCountsAndPathsNeverReturnKeptMarkup) {
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS), 1);
    ASSERT_EQ(t.tree->LoadFromString(kDocument), 1);
    qedk::IXMLTree3 *tree = t.tree.get();
    const NodeHandle r = tree->GetFirstChildElement(nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Str(tree->GetNodeName(r)), u"r");
    // Of the nodes at the top level, which here include a declaration, comments, a DOCTYPE and an
    // instruction, only the root element counts.
    EXPECT_EQ(tree->GetChildElementCount(nullptr, nullptr), 1);
    EXPECT_EQ(tree->GetNextSiblingElement(r, nullptr), nullptr) << "the comment after the root";
    // Slot 34 is called by number with a null name, which asks for no particular element name.
    // Several nodes stand before the root, yet none of them may be returned.
    EXPECT_EQ(CallSlot<NodeHandle>(tree, 34, r, static_cast<const char16_t *>(nullptr)), nullptr)
        << "the declaration is no element";
    const NodeHandle a = tree->GetFirstChildElement(r, nullptr);
    EXPECT_EQ(Str(tree->GetNodeName(a)), u"a");
    EXPECT_EQ(tree->GetChildElementCount(r, nullptr), 1);
    EXPECT_EQ(tree->GetNextSiblingElement(a, nullptr), nullptr) << "the PI after a";
    EXPECT_EQ(CallSlot<NodeHandle>(tree, 34, a, static_cast<const char16_t *>(nullptr)), nullptr)
        << "the comment before a";
    EXPECT_EQ(tree->FindNodeByPath(nullptr, u"r\\a", 0), a);
    EXPECT_EQ(tree->GetNodeText(r), nullptr) << "comments hold no text of their element";

    // GetNodeComment sees a kept comment right before a node; the root has
    // a PI before it.
    EXPECT_EQ(Str(tree->GetNodeComment(a)), u"in");
    EXPECT_EQ(tree->GetNodeComment(r), nullptr);
    // With comments alone kept, the DOCTYPE and the instruction that stood in between are dropped,
    // and the head comment comes right before the root.
    OptionsTree onlyComments;
    ASSERT_EQ(onlyComments.Set(QEXML3_KEEP_COMMENTS), 1);
    ASSERT_EQ(onlyComments.tree->LoadFromString(kDocument), 1);
    const NodeHandle r2 = onlyComments.tree->GetFirstChildElement(nullptr, u"r");
    EXPECT_EQ(Str(onlyComments.tree->GetNodeComment(r2)), u" head ");
    // SetNodeComment changes the kept comment in place.
    const NodeHandle in = tree->SetNodeComment(a, u"changed");
    // The node returned stands beside the element it comments on, not inside it.
    EXPECT_EQ(tree->GetParentNode(in), r);
    EXPECT_EQ(Str(tree->GetNodeComment(a)), u"changed");
    EXPECT_NE(XmlText(tree, r).find(u"<!--changed-->"), std::u16string::npos);
}

TEST(TreeOptions, CopiesTakeKeptMarkupAlong) {
    OptionsTree source;
    ASSERT_EQ(source.Set(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS), 1);
    ASSERT_EQ(source.tree->LoadFromString(kDocument), 1);
    qexml3::Ref<qedk::IXMLTree3> target = NewTree();
    ASSERT_EQ(target->LoadFromString(u"<t/>"), 1);
    const NodeHandle t = target->GetFirstChildElement(nullptr, nullptr);
    const NodeHandle copy = target->AppendNodeCopy(t, source.tree->GetFirstChildElement(nullptr, nullptr));
    ASSERT_NE(copy, nullptr);
    // The copied root prints one level deeper than in its own document, and the nodes it keeps
    // move with it. The target has none of the read options set, so keeping is decided when a text
    // is loaded, not when nodes are copied.
    EXPECT_EQ(Utf8(XmlText(target.get(), t)),
              "<t>\r\n\t<r>\r\n\t\t<!--in-->\r\n\t\t<a/>\r\n\t\t<?pi ?>\r\n\t</r>\r\n</t>\r\n");
    // In the copy, too, the comment and the instruction are no elements.
    EXPECT_EQ(target->GetChildElementCount(copy, nullptr), 1);
    // A whole document copied: its prolog comes along below the target.
    target->AppendNodeCopy(t, source.tree->GetDocumentNode());
    EXPECT_NE(XmlText(target.get(), t).find(u"<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>"), std::u16string::npos);
}

TEST(TreeOptions, ASaveTakesTheEncodingFromTheNodeThatTheLoadReadItFrom) {
    TempDir dir;
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_PROCESSING_INSTRUCTIONS), 1);
    // No declaration: the root's "encoding" attribute names the code page,
    // and the comment and PI before it do not hide it.
    WriteBytes(dir.path() / "in.xml", "<!-- c --><?p?>\n<r encoding=\"UTF-8\">\xC3\xA9</r>");
    ASSERT_EQ(t.tree->LoadFromFile(dir.wide("in.xml").c_str()), 1);
    ASSERT_EQ(t.tree->SaveToFile(dir.wide("out.xml").c_str()), 1);
    // The accented letter comes out as the same two bytes it was read from, so the save used UTF-8
    // as the root's attribute says.
    EXPECT_EQ(ReadBytes(dir.path() / "out.xml"), "<!-- c -->\r\n<?p ?>\r\n<r encoding=\"UTF-8\">\xC3\xA9</r>");
}

// Large texts are parsed by a compacting parse that moves every string of
// the tree to the front of the text; kept markup keeps its text there too.
TEST(TreeOptions, LargeDocumentsKeepTheirMarkup) {
    TempDir dir;
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS), 1);
    // The expected markup is built alongside the text in the same loop, since the two differ: the
    // attribute quotes become double and each item is spread over indented lines.
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n<r>\n";
    std::u16string expected = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE r>\r\n<r>\r\n";
    for (int i = 0; i < 130000; ++i) {
        // The letter changes from item to item, so a string moved to the wrong place gives a
        // visible difference instead of the neighbour's equal text.
        const std::u16string n = std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        text += u"<i n='" + n + u"'><!-- c\u00E9 " + n + u" --><?p v" + n + u"?>x</i>\n";
        expected += u"\t<i n=\"" + n + u"\">\r\n\t\t<!-- c\u00E9 " + n + u" -->\r\n\t\t<?p v" + n +
                    u"?>\r\n\t\tx\r\n\t</i>\r\n";
    }
    text += u"</r><!--end-->";
    expected += u"</r>\r\n<!--end-->\r\n\r\n";
    ASSERT_EQ(t.tree->LoadFromString(text.c_str()), 1);
    // Compared through == inside EXPECT_TRUE, as EXPECT_EQ would print both texts of several
    // million characters on a mismatch.
    EXPECT_TRUE(XmlText(t.tree.get()) == expected) << "string";
    WriteBytes(dir.path() / "large.xml", Utf8(text));
    ASSERT_EQ(t.tree->LoadFromFile(dir.wide("large.xml").c_str()), 1);
    EXPECT_TRUE(XmlText(t.tree.get()) == expected) << "UTF-8 file, read in pieces";
}

// The same with the text layout: whitespace runs that wait for their
// element's text are moved to the front of the text as they are read.
TEST(TreeOptions, LargeDocumentsKeepTheirTextLayout) {
    TempDir dir;
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_PROCESSING_INSTRUCTIONS | QEXML3_KEEP_TEXT_LAYOUT), 1);
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n";
    std::u16string expected = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>\r\n";
    for (int i = 0; i < 100000; ++i) {
        const std::u16string n = std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        // The x near the end makes the item mixed content, so all of it must print as written.
        // That is not known until the x is read, after several runs of whitespace have gone by.
        const std::u16string item =
            u"<i n=\"" + n + u"\">\n <!-- c\u00E9 " + n + u" --> <?p v" + n + u"?>\t<b> " + n + u"</b> x\n</i>";
        // Beside each mixed item stands an element that holds nothing but a child and whitespace.
        // Its whitespace is dropped, and the printer's indentation takes its place.
        text += u"  " + item + u"\n  <e>\n <f/> </e>\n";
        expected += u"\t" + item + u"\r\n\t<e>\r\n\t\t<f/>\r\n\t</e>\r\n";
    }
    text += u"</r>";
    expected += u"</r>\r\n\r\n";
    ASSERT_EQ(t.tree->LoadFromString(text.c_str()), 1);
    EXPECT_TRUE(XmlText(t.tree.get()) == expected) << "string";
    WriteBytes(dir.path() / "large.xml", Utf8(text));
    ASSERT_EQ(t.tree->LoadFromFile(dir.wide("large.xml").c_str()), 1);
    EXPECT_TRUE(XmlText(t.tree.get()) == expected) << "UTF-8 file, read in pieces";
}

} // namespace kept

// ---- Kept text layout ----------------------------------------------------------

namespace layout {

// A text, the read options to load it with and the markup it should then print.
struct LayoutCase {
    uint32_t flags;
    const char16_t *text;
    const char16_t *markup; // GetXmlText of the document
};

// Three kinds of content side by side: p mixes text with an element, q holds a single space, and e
// holds an element with nothing but whitespace around it.
const char16_t *const kMixed = u"<r>\n  <p>Hello <b>big</b>\n  world</p>\n  <q> </q>\n  <e>\n    <f/>\n  </e>\n</r>";

// Pairs with the same text and different options show what the layout option changes. Without it,
// kMixed gets each text run of p on a line of its own, and q loses its space and prints as an
// empty element.
const LayoutCase kLayoutCases[] = {
    // Mixed content prints as written, whitespace-only content stays, and
    // element content is indented as always.
    {QEXML3_KEEP_TEXT_LAYOUT, kMixed,
     u"<r>\r\n\t<p>Hello <b>big</b>\n  world</p>\r\n\t<q> </q>\r\n\t<e>\r\n\t\t<f/>\r\n\t</e>\r\n</r>\r\n\r\n"},
    {0, kMixed,
     u"<r>\r\n\t<p>\r\n\t\tHello \r\n\t\t<b>big</b>\r\n\t\t\n  world\r\n\t</p>\r\n\t<q/>\r\n\t<e>\r\n\t\t<f/>\r\n"
     u"\t</e>\r\n</r>\r\n\r\n"},
    // Inside mixed content nothing is added; element content there loses
    // its whitespace as anywhere, and the text of mixed content keeps it.
    {QEXML3_KEEP_TEXT_LAYOUT, u"<p>a <x>\n <y/>\n</x> b <i>\n c</i>\n</p>",
     u"<p>a <x><y/></x> b <i>\n c</i>\n</p>\r\n\r\n"},
    // CDATA between elements alone prints in block form, which the next
    // load keeps as it is.
    {QEXML3_KEEP_TEXT_LAYOUT, u"<r><c><b/><![CDATA[x]]><d/></c></r>",
     u"<r>\r\n\t<c>\r\n\t\t<b/>\r\n\t\t<![CDATA[x]]>\r\n\t\t<d/>\r\n\t</c>\r\n</r>\r\n\r\n"},
    // Whitespace before the first text of an element takes its place.
    {QEXML3_KEEP_TEXT_LAYOUT, u"<p>\n <b>x</b>\n <i>y</i> z\n <u/>\n</p>",
     u"<p>\n <b>x</b>\n <i>y</i> z\n <u/>\n</p>\r\n\r\n"},
    // CDATA sections are text.
    {QEXML3_KEEP_TEXT_LAYOUT, u"<c>\n<![CDATA[x]]>\n</c>", u"<c>\n<![CDATA[x]]>\n</c>\r\n\r\n"},
    {0, u"<c>\n<![CDATA[x]]>\n</c>", u"<c>\r\n\t<![CDATA[x]]>\r\n</c>\r\n\r\n"},
    // Comments in mixed content stay in place; an element that holds only
    // comments and whitespace is element content.
    {QEXML3_KEEP_TEXT_LAYOUT | QEXML3_KEEP_COMMENTS, u"<r>\n <p>x <!--c--> y</p>\n <a> <!--d--> </a>\n</r>",
     u"<r>\r\n\t<p>x <!--c--> y</p>\r\n\t<a>\r\n\t\t<!--d-->\r\n\t</a>\r\n</r>\r\n\r\n"},
    {QEXML3_KEEP_COMMENTS, u"<p>x <!--c--> y</p>", u"<p>\r\n\tx \r\n\t<!--c-->\r\n\t y\r\n</p>\r\n\r\n"},
};

TEST(TreeOptions, KeptTextLayoutPrintsMixedContentAsWritten) {
    TempDir dir;
    for (const LayoutCase &c : kLayoutCases) {
        SCOPED_TRACE(Utf8(c.text));
        OptionsTree t;
        ASSERT_EQ(t.Set(c.flags), 1);
        ASSERT_EQ(t.tree->LoadFromString(c.text), 1);
        EXPECT_EQ(Utf8(XmlText(t.tree.get())), Utf8(c.markup));
        // The round trip below is asked only of loads that keep the layout.
        if ((c.flags & QEXML3_KEEP_TEXT_LAYOUT) == 0)
            continue;
        // Saved, loaded and saved again: the same bytes.
        ASSERT_EQ(t.tree->SaveToFile(dir.wide("first.xml").c_str()), 1);
        ASSERT_EQ(t.tree->LoadFromFile(dir.wide("first.xml").c_str()), 1);
        ASSERT_EQ(t.tree->SaveToFile(dir.wide("second.xml").c_str()), 1);
        // The second file comes from a tree that was read from the first. Equal bytes mean that
        // whitespace added by the printer is not taken for text at the next load.
        EXPECT_EQ(ReadBytes(dir.path() / "first.xml"), ReadBytes(dir.path() / "second.xml"));
    }
}

// Sets the option after the load, so the tree stays the same and only its printing can change.
TEST(TreeOptions, KeptTextLayoutIsAPrintOptionToo) {
    OptionsTree t;
    ASSERT_EQ(t.tree->LoadFromString(u"<p>Hello <b>big</b> world</p>"), 1);
    const std::u16string block = XmlText(t.tree.get());
    EXPECT_EQ(Utf8(block), "<p>\r\n\tHello \r\n\t<b>big</b>\r\n\t world\r\n</p>\r\n\r\n");
    ASSERT_EQ(t.Set(QEXML3_KEEP_TEXT_LAYOUT), 1);
    EXPECT_EQ(Utf8(XmlText(t.tree.get())), "<p>Hello <b>big</b> world</p>\r\n\r\n");
    // A text run is still an element's text; the whitespace before a child
    // now is one.
    ASSERT_EQ(t.tree->LoadFromString(u"<p>\n <b>x</b> y</p>"), 1);
    const qedk::NodeHandle p = t.tree->GetFirstChildElement(nullptr, nullptr);
    // The text of an element is its first run, which is now the whitespace in front of b and no
    // longer the text behind it.
    EXPECT_EQ(Str(t.tree->GetNodeText(p)), u"\n ");
    // The whitespace has become text, not a child element, so the count stays 1.
    EXPECT_EQ(t.tree->GetChildElementCount(p, nullptr), 1);
}

// Depth costs heap, not stack, with every option: a million open elements
// with comments and mixed content load, and a deep part of them prints.
TEST(TreeOptions, DeepDocumentsLoadAndPrintWithEveryOption) {
    OptionsTree t;
    ASSERT_EQ(t.Set(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS |
                    QEXML3_KEEP_TEXT_LAYOUT | QEXML3_STRICT | QEXML3_QUIET),
              1);
    constexpr int depth = 1000000;
    std::u16string text;
    text.reserve(depth * 14 + 16);
    for (int i = 0; i < depth; ++i)
        text += u"<e>t <!--c-->";
    text += u"leaf";
    for (int i = 0; i < depth; ++i)
        text += u"</e>";
    ASSERT_EQ(t.tree->LoadFromString(text.c_str()), 1);
    qedk::NodeHandle node = nullptr;
    int levels = 0;
    // Goes down one element at a time, starting from the document because node is null. The loop
    // ends at the innermost element, which has no child element, with node still pointing to it.
    while (qedk::NodeHandle child = t.tree->GetFirstChildElement(node, nullptr)) {
        node = child;
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    // The innermost element has two text runs with a comment between them, and the one before the
    // comment is its text; the leaf comes second.
    EXPECT_EQ(Str(t.tree->GetNodeText(node)), u"t ");
    // The last thousand levels print as written: mixed content throughout.
    for (int i = 0; i < 1000; ++i)
        node = t.tree->GetParentNode(node);
    std::u16string expected;
    // A thousand steps up from the innermost element leave 1001 levels to print, counting both
    // ends, hence the "less than or equal".
    for (int i = 0; i <= 1000; ++i)
        expected += u"<e>t <!--c-->";
    expected += u"leaf";
    for (int i = 0; i <= 1000; ++i)
        expected += u"</e>";
    // The elements are mixed content at all these levels, so no indentation or line break comes
    // between them; the one line break follows the printed node.
    EXPECT_TRUE(XmlText(t.tree.get(), node) == expected + u"\r\n");
}

} // namespace layout

} // namespace
