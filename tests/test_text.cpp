// The tree's text table, reached through QueryInterface and called through
// its raw slot numbers: identity, text and values read with their references
// replaced, and written so that a save and a reload give them back.
#include "support/files.hpp"
#include "support/objects.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qedk::GUID;
using qedk::NodeHandle;
using namespace qexml3::test;

// Each case loads markup into a TextTree, which pairs one tree with its text table, and then reads
// or writes through the slots numbered here. NodeText and Value collect a reader's result, text
// and unit count in a Read, while SetText and SetValue hand plain text to the writers. Where the
// stored markup itself matters, the tests look at it through the tree's own GetNodeText and
// GetAttributeValue, which replace no references. A document has to be loaded before Root gives an
// element to work on.
enum TextSlot {
    T_QueryInterface = 0,
    T_Release = 2,
    T_GetNodeTextUnescaped = 3,
    T_SetNodeTextEscaped = 4,
    T_GetAttributeValueUnescaped = 5,
    T_SetAttributeValueEscaped = 6,
};

// These index the tree's own table, not the text table, so they go with `tree` and never with
// `text`.
constexpr int kLoadFromString = 25, kLoadFromFile = 24, kSaveToFile = 26;

// The result starts as Garbage, so a slot that forgets to write its out pointer is not mistaken
// for one that answered null. A successful query adds a reference, which the caller has to
// release.
void *Query(void *table, const GUID &iid) {
    void *result = Garbage;
    EXPECT_EQ(CallSlot<int32_t>(table, 0, &iid, &result), QEXML3_S_OK) << Hex(iid);
    return result;
}

// What a reader slot answered: its result, the text and the units written.
struct Read {
    // 0 when the whole text was delivered, QEXML3_TEXT_UNDECODABLE when a reference can not be
    // replaced, or the size needed, terminator included, when the buffer is too small.
    int32_t result;
    std::u16string text;
    // Counts the terminator: "plain" gives 6 and an empty text gives 1. It is 0 when nothing could
    // be decoded.
    int32_t written;
};

// A tree and its text table, both driven through raw slots.
struct TextTree {
    // `tree` is declared before `text` and so is initialised first; the query for the text table
    // depends on that order.
    TextTree() : tree(NewTree()), text(Query(tree.get(), qedk::IID_IXMLTreeText)) {}
    // The body runs before the members are destroyed, so the text reference goes while `tree`
    // still holds the object.
    ~TextTree() { CallSlot<uint32_t>(text, T_Release); }
    // A copy would release the single reference behind `text` a second time.
    TextTree(const TextTree &) = delete;
    TextTree &operator=(const TextTree &) = delete;

    bool Load(const std::u16string &xml) { return CallSlot<int32_t>(tree.get(), kLoadFromString, xml.c_str()) == 1; }
    // With neither parent nor name this gives the top-level element, passing over an XML
    // declaration or DOCTYPE in front of it.
    NodeHandle Root() { return tree->GetFirstChildElement(nullptr, nullptr); }

    Read NodeText(NodeHandle node) {
        // The "?" fill and the -1 are values no successful read leaves behind, so an output the
        // slot did not touch shows up in the comparisons.
        Read r{0, std::u16string(256, u'?'), -1};
        r.result = CallSlot<int32_t>(text, T_GetNodeTextUnescaped, node, r.text.data(), int32_t{256}, &r.written);
        // Cuts the 256 units down to the text before the first terminator. The string's own
        // terminator ends the scan even if the slot wrote none.
        r.text.resize(std::char_traits<char16_t>::length(r.text.c_str()));
        return r;
    }
    // An attribute that does not exist reads as an empty text with result 0, so this call alone
    // can not tell it from an empty value.
    Read Value(NodeHandle node, const char16_t *name) {
        Read r{0, std::u16string(256, u'?'), -1};
        r.result =
            CallSlot<int32_t>(text, T_GetAttributeValueUnescaped, node, name, r.text.data(), int32_t{256}, &r.written);
        r.text.resize(std::char_traits<char16_t>::length(r.text.c_str()));
        return r;
    }
    // Takes plain text and leaves the escaping to the slot. The answer is 1 when the text was
    // stored and 0 when it was refused.
    int32_t SetText(NodeHandle node, const char16_t *value) {
        return CallSlot<int32_t>(text, T_SetNodeTextEscaped, node, value);
    }
    // Adds the attribute when the element has none of that name, and removes it when `value` is
    // null.
    int32_t SetValue(NodeHandle node, const char16_t *name, const char16_t *value) {
        return CallSlot<int32_t>(text, T_SetAttributeValueEscaped, node, name, value);
    }

    qexml3::Ref<qedk::IXMLTree3> tree;
    void *text;
};

TEST(TreeText, TheTextTableIsTheSameObjectWithIdentityRules) {
    qexml3::Ref<qedk::IXMLTree3> holder = NewTree();
    void *tree = holder.get();
    void *options = Query(tree, qedk::IID_IXMLTreeOptions);
    void *text = Query(tree, qedk::IID_IXMLTreeText);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text, tree);
    EXPECT_NE(text, options);
    // One reference each for `holder`, `options` and `text`. Separate counts per table would show
    // 1 here.
    EXPECT_EQ(Count(tree), 3u) << "one count for the whole object";
    // Every table answers every identifier with the same tables.
    for (void *from : {tree, options, text}) {
        // Asking for IUnknown has to give the same pointer from whichever table it is asked, since
        // COM compares objects by that pointer.
        const std::pair<GUID, void *> expected[] = {{qedk::IID_IUnknown, tree},
                                                    {qedk::IID_IXMLTree2, tree},
                                                    {qedk::IID_IXMLTree3, tree},
                                                    {qedk::IID_IXMLTreeOptions, options},
                                                    {qedk::IID_IXMLTreeText, text}};
        for (const auto &[iid, table] : expected) {
            void *got = Query(from, iid);
            EXPECT_EQ(got, table) << Hex(iid);
            // Gives back the reference Query took; otherwise the count of 1 expected at the end
            // would be off by one for each query.
            CallSlot<uint32_t>(got, 2);
        }
    }
    const GUID nearText = {0x373C6FDE, 0x8E64, 0x433D, {0x89, 0x66, 0xD8, 0xE4, 0xE5, 0xA8, 0x99, 0x31}};
    void *other = Garbage;
    EXPECT_EQ(CallSlot<int32_t>(text, T_QueryInterface, &nearText, &other), QEXML3_E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    CallSlot<uint32_t>(options, 2);
    // The object lives while the text table holds a reference.
    holder = qexml3::Ref<qedk::IXMLTree3>();
    // Of the three references, `options` and `holder` are gone, so the one behind `text` alone
    // keeps the object alive.
    EXPECT_EQ(Count(text), 1u);
    ReleaseLast(text);
}

// Stored texts and what they read as; QEXML3_TEXT_UNDECODABLE where a
// reference cannot be replaced.
TEST(TreeText, TextsReadWithTheirReferencesReplaced) {
    struct Case {
        const char16_t *xml;
        int32_t result;
        const char16_t *text;
    };
    // Character references in an entity value are replaced at its declaration, other references
    // when it is used. So "x&#38;#60;y" is kept as "x&#60;y" and reads as "x<y", while "&#60;b/>"
    // is already "<b/>" when used and counts as markup, which a text can not hold. The first
    // declaration of a name wins, a "]>" inside quotes or a comment does not end the subset, and
    // declarations after "%p;" do not count. A bare "&" passes in the element's text but not in a
    // replacement text.
    const Case cases[] = {
        {u"<r>plain</r>", 0, u"plain"},
        {u"<r>a&lt;b&gt;c&quot;d&apos;e&amp;f</r>", 0, u"a<b>c\"d'e&f"},
        {u"<r>&#65;&#x42;&#X43;&#x1F600;</r>", 0, u"AB&#X43;\U0001F600"},
        {u"<r>AT&T and a & b</r>", 0, u"AT&T and a & b"}, // an "&" that begins no reference
        {u"<r>a\r\nb\rc</r>", 0, u"a\nb\nc"},
        {u"<r/>", 0, u""},
        {u"<r>&#0;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<r>&#xD800;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<r>&#xFFFE;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<r>&#x110000;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<r>&nbsp;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<!DOCTYPE r [<!ENTITY e \"x&#38;#60;y\">]><r>[&e;]</r>", 0, u"[x<y]"},
        {u"<!DOCTYPE r [<!ENTITY a \"1&b;2\"><!ENTITY b 'x'>]><r>&a;</r>", 0, u"1x2"},
        {u"<!DOCTYPE r [<!ENTITY e \"one\"><!ENTITY e \"two\">]><r>&e;</r>", 0, u"one"},
        {u"<!DOCTYPE r [<!ENTITY b \"]>\"><!-- ]> --><!ENTITY e \"after\">]><r>&e;&b;</r>", 0, u"after]>"},
        {u"<!DOCTYPE r [<!-- <!ENTITY e \"no\"> --><!ENTITY e \"a\r\nb\">]><r>&e;</r>", 0, u"a\nb"},
        {u"<!DOCTYPE r [<!ENTITY e \"<b/>\">]><r>&e;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<!DOCTYPE r [<!ENTITY e \"&#60;b/>\">]><r>&e;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]><r>&e;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<!DOCTYPE r [<!ENTITY % p \"\">%p;<!ENTITY e \"v\">]><r>&e;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>", QEXML3_TEXT_UNDECODABLE, u""},
        {u"<!DOCTYPE r [<!ENTITY e \"a & b\">]><r>&e;</r>", QEXML3_TEXT_UNDECODABLE, u""},
    };
    for (const Case &c : cases) {
        // A new tree for each row, so that no entity declared by one row can serve the next.
        TextTree t;
        ASSERT_TRUE(t.Load(c.xml)) << Utf8(c.xml);
        const Read r = t.NodeText(t.Root());
        EXPECT_EQ(r.result, c.result) << Utf8(c.xml);
        EXPECT_EQ(r.text, c.text) << Utf8(c.xml);
        EXPECT_EQ(r.written, c.result == 0 ? static_cast<int32_t>(r.text.size() + 1) : 0) << Utf8(c.xml);
    }
}

TEST(TreeText, AttributeValuesReadNormalised) {
    TextTree t;
    ASSERT_TRUE(t.Load(u"<!DOCTYPE r [<!ENTITY sp \"a&#10;b\">]>"
                       u"<r a='x&#9;y&#10;z&#13;.\tw\nv\r\nu' b='&sp;&lt;&quot;' c='&bad;'/>"));
    // Tab, line feed and carriage return survive when written as character references, but literal
    // ones become spaces, with "\r\n" giving a single space.
    EXPECT_EQ(t.Value(t.Root(), u"a").text, u"x\ty\nz\r. w v u");
    // The "&#10;" became a real line feed when `sp` was declared, so it counts as literal
    // whitespace here and turns into a space.
    EXPECT_EQ(t.Value(t.Root(), u"b").text, u"a b<\"") << "whitespace of a replacement text too";
    EXPECT_EQ(t.Value(t.Root(), u"c").result, QEXML3_TEXT_UNDECODABLE);
    const Read missing = t.Value(t.Root(), u"none");
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.text, u"");
}

TEST(TreeText, ReadersFollowTheSizeProtocol) {
    TextTree t;
    ASSERT_TRUE(t.Load(u"<r>a&lt;b&lt;c</r>")); // reads as "a<b<c", 6 units with the terminator
    // A null buffer of size 0 is the way to ask for the size: the slot answers 6 and writes
    // nothing.
    int32_t written = -1;
    EXPECT_EQ(CallSlot<int32_t>(t.text, T_GetNodeTextUnescaped, t.Root(), static_cast<char16_t *>(nullptr), int32_t{0},
                                &written),
              6);
    EXPECT_EQ(written, 0);
    char16_t small[4] = {u'?', u'?', u'?', u'?'};
    // The text is cut to fit: three units and a terminator fill the four places, and the result
    // still names the full size of 6.
    EXPECT_EQ(CallSlot<int32_t>(t.text, T_GetNodeTextUnescaped, t.Root(), small, int32_t{4}, &written), 6);
    EXPECT_EQ(std::u16string(small), u"a<b");
    EXPECT_EQ(written, 4);
    char16_t exact[6];
    // A buffer of exactly the needed size is enough, and the answer changes from the size to 0.
    EXPECT_EQ(CallSlot<int32_t>(t.text, T_GetNodeTextUnescaped, t.Root(), exact, int32_t{6}, &written), 0);
    EXPECT_EQ(std::u16string(exact), u"a<b<c");
    EXPECT_EQ(written, 6);

    ASSERT_TRUE(t.Load(u"<r a='&x;'>&x;</r>"));
    // Filled with "?" so that the zero found later must come from the slot, which empties the
    // buffer when it can not decode.
    char16_t buffer[8] = {u'?'};
    written = -1;
    EXPECT_EQ(CallSlot<int32_t>(t.text, T_GetNodeTextUnescaped, t.Root(), buffer, int32_t{8}, &written),
              QEXML3_TEXT_UNDECODABLE);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(written, 0);
    // The first reader cleared both outputs, so they are set again before the attribute reader is
    // judged by them.
    buffer[0] = u'?';
    written = -1;
    EXPECT_EQ(CallSlot<int32_t>(t.text, T_GetAttributeValueUnescaped, t.Root(), u"a", buffer, int32_t{8}, &written),
              QEXML3_TEXT_UNDECODABLE);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(written, 0);
}

// Entities that refer to each other many times over are not read out whole.
TEST(TreeText, ReplacementTextsDoNotGrowWithoutBound) {
    // `e0` is 16 units long and each further entity names the one before it 16 times, so `e9`
    // would unfold to 16^10 units, about 1.1 trillion, from a document of less than a thousand
    // characters.
    std::u16string xml = u"<!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i) {
        // The names use a single digit, which holds as long as `i` stays below 10. For i = 1 this
        // is "&e0;".
        const std::u16string previous = u"&e" + std::u16string(1, char16_t(u'0' + i - 1)) + u";";
        std::u16string value;
        for (int k = 0; k < 16; ++k)
            value += previous;
        xml += u"<!ENTITY e" + std::u16string(1, char16_t(u'0' + i)) + u" \"" + value + u"\">";
    }
    xml += u"]><r>&e9;</r>";
    TextTree t;
    ASSERT_TRUE(t.Load(xml));
    EXPECT_EQ(t.NodeText(t.Root()).result, QEXML3_TEXT_UNDECODABLE);
}

// Texts that look like references, such as "&#38;" and "&e;", have to come back letter for letter.
// Carriage returns must too, although a literal one is read as a line feed.
const char16_t *const kRoundTrips[] = {
    u"it's", u"AT&T", u"a<b",   u"&lt; stays", u"&#38;",     u"x]]>y",     u"\"quoted\"",        u"  ",
    u"\t",   u"\n",   u" lead", u"trail ",     u"a\r\nb\rc", u"tab\there", u"\U0001F600 \u00E9", u"a&b&amp;c;",
    u"&e;",  u"",
};

// Each text is written, read back at once, then saved in an encoding and
// read back from a new tree.
TEST(TreeText, WrittenTextsAndValuesComeBackAfterASaveAndAReload) {
    TempDir dir;
    for (const char16_t *declaration :
         {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", u"<?xml version=\"1.0\" encoding=\"UNICODE\"?>"}) {
        for (const char16_t *value : kRoundTrips) {
            const std::string label = Utf8(declaration) + " / " + Utf8(value);
            TextTree t;
            ASSERT_TRUE(t.Load(std::u16string(declaration) + u"<r><e/></r>"));
            NodeHandle e = t.tree->GetFirstChildElement(t.Root(), u"e");
            ASSERT_EQ(t.SetText(e, value), 1) << label;
            ASSERT_EQ(t.SetValue(e, u"v", value), 1) << label;
            // With both kinds of quote in the value, no choice of delimiter avoids escaping, and a
            // tab stored literally would come back as a space.
            ASSERT_EQ(t.SetValue(e, u"w", (std::u16string(value) + u"\"'\t").c_str()), 1) << label;
            EXPECT_EQ(t.NodeText(e).text, value) << label;
            EXPECT_EQ(t.Value(e, u"v").text, value) << label;

            const std::u16string path = dir.wide("round.xml");
            ASSERT_EQ(CallSlot<int32_t>(t.tree.get(), kSaveToFile, path.c_str()), 1) << label;
            // A second tree shares nothing with `t`, so what it reads can only come from the file.
            TextTree again;
            ASSERT_EQ(CallSlot<int32_t>(again.tree.get(), kLoadFromFile, path.c_str()), 1) << label;
            NodeHandle reloaded = again.tree->GetFirstChildElement(again.Root(), u"e");
            const Read text = again.NodeText(reloaded);
            // For the empty text the comparison below is not enough, because an undecodable text
            // also reads as empty.
            EXPECT_EQ(text.result, 0) << label;
            EXPECT_EQ(text.text, value) << label;
            EXPECT_EQ(again.Value(reloaded, u"v").text, value) << label;
            EXPECT_EQ(again.Value(reloaded, u"w").text, std::u16string(value) + u"\"'\t") << label;
        }
    }
}

TEST(TreeText, CharactersXmlDoesNotAllowAreRefused) {
    TextTree t;
    ASSERT_TRUE(t.Load(u"<r a='old'>old</r>"));
    // Control characters, the two noncharacters, and surrogates without a partner. In the last one
    // a lone high surrogate stands before a valid pair, so a check that takes any two surrogates
    // as a pair would go wrong.
    const std::u16string refused[] = {std::u16string(1, u'\x01'),
                                      u"a\x1F",
                                      u"\xFFFE",
                                      u"\xFFFF",
                                      u"x\xD800",
                                      u"\xDC00y",
                                      u"\xD800\xD800\xDC00" + std::u16string()};
    for (const std::u16string &value : refused) {
        EXPECT_EQ(t.SetText(t.Root(), value.c_str()), 0) << Utf8(value);
        EXPECT_EQ(t.SetValue(t.Root(), u"a", value.c_str()), 0) << Utf8(value);
        // `b` does not exist yet, and a refused value must not leave an empty attribute behind.
        EXPECT_EQ(t.SetValue(t.Root(), u"b", value.c_str()), 0) << Utf8(value);
    }
    // A null text is refused, unlike a null attribute value, which is a request to remove.
    EXPECT_EQ(t.SetText(t.Root(), nullptr), 0);
    EXPECT_EQ(t.SetText(nullptr, u"x"), 0) << "the document node holds no text";
    EXPECT_EQ(Str(t.tree->GetNodeText(t.Root())), u"old");
    EXPECT_EQ(Str(t.tree->GetAttributeValue(t.Root(), u"a")), u"old");
    EXPECT_EQ(t.tree->GetAttributeValue(t.Root(), u"b"), nullptr);
    // A null value removes the attribute, as the tree's own slot does.
    EXPECT_EQ(t.SetValue(t.Root(), u"a", nullptr), 1);
    EXPECT_EQ(t.tree->GetAttributeCount(t.Root()), 0);
}

// What the writers store is markup the tree's other slots show as it is.
TEST(TreeText, WritersStoreMarkup) {
    TextTree t;
    ASSERT_TRUE(t.Load(u"<r/>"));
    ASSERT_EQ(t.SetText(t.Root(), u"AT&T a<b &lt;"), 1);
    // An "&" that would begin a reference is stored as "&#38;" and the one in "AT&T" as "&amp;".
    // Both read back as "&".
    EXPECT_EQ(Str(t.tree->GetNodeText(t.Root())), u"AT&amp;T a&lt;b &#38;lt;");
    ASSERT_EQ(t.SetValue(t.Root(), u"a", u"\"x\"\ty"), 1);
    // The tab is stored as a reference because attribute reading turns a literal one into a space.
    EXPECT_EQ(Str(t.tree->GetAttributeValue(t.Root(), u"a")), u"&quot;x&quot;&#9;y");
}

} // namespace
