/*
 * Exercises multibyte_to_wide and wide_to_multibyte for UTF-8 and the ANSI code page. The table
 * tests go through Decode or Encode, which repeat a conversion with differently sized buffers
 * before returning the exactly sized result; the protocol test calls the converters directly.
 * Exact results for characters the ANSI code page lacks are checked after a probe has shown that
 * the project's own rules apply, and are skipped otherwise.
 */
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qexml3::platform {
namespace {

// A null buffer with no room asks for the size, which then sizes the real conversion. Mismatches
// are recorded without stopping, so the caller still gets a string to compare.
std::u16string Decode(CodePage cp, const std::string &bytes) {
    const std::size_t n = multibyte_to_wide(cp, bytes.data(), bytes.size(), nullptr, 0);
    std::u16string out(n, u'\0');
    const std::size_t written = multibyte_to_wide(cp, bytes.data(), bytes.size(), out.data(), out.size());
    EXPECT_EQ(written, n) << "measuring and converting disagree";
    // With room for a unit per byte the converter may take a road that
    // checks no room; it must give the same units.
    std::u16string roomy(bytes.size() + 1, u'#');
    EXPECT_EQ(multibyte_to_wide(cp, bytes.data(), bytes.size(), roomy.data(), roomy.size()), n);
    EXPECT_EQ(roomy.substr(0, n), out) << "converting into a larger buffer gives other units";
    // For "caf\xC3\xA9" the room is 6 units and n is 4, so units 4 and 5 must still be '#'. The
    // extra unit keeps one marker even when every byte gives a unit.
    EXPECT_EQ(roomy.substr(n), std::u16string(roomy.size() - n, u'#')) << "written past the units";
    return out;
}

std::string Encode(CodePage cp, const std::u16string &text) {
    const std::size_t n = wide_to_multibyte(cp, text.data(), text.size(), nullptr, 0);
    std::string out(n, '\0');
    const std::size_t written = wide_to_multibyte(cp, text.data(), text.size(), out.data(), out.size());
    EXPECT_EQ(written, n) << "measuring and converting disagree";
    // With room for three bytes a unit the converter may take a road that
    // checks no room; it must give the same bytes.
    std::string roomy(3 * text.size() + 1, '#');
    // Three bytes a unit is the UTF-8 ceiling: a surrogate pair takes four bytes for its two
    // units.
    EXPECT_EQ(wide_to_multibyte(cp, text.data(), text.size(), roomy.data(), roomy.size()), n);
    EXPECT_EQ(roomy.substr(0, n), out) << "converting into a larger buffer gives other bytes";
    EXPECT_EQ(roomy.substr(n), std::string(roomy.size() - n, '#')) << "written past the bytes";
    if (n > 0) { // one byte short fails whole, and nothing lands past the room
        // The buffer really holds n + 8 bytes but is announced as n - 1, so an overrun lands in
        // owned memory, and 9 markers must survive. With n == 1 the announced room is 0 behind a
        // non-null pointer, which must fail and not measure.
        std::string tight(n + 8, '#');
        EXPECT_EQ(wide_to_multibyte(cp, text.data(), text.size(), tight.data(), n - 1), 0u);
        EXPECT_EQ(tight.substr(n - 1), std::string(9, '#')) << "written past the room";
    }
    return out;
}

// The system's converters have rules of their own for ill-formed text and
// for characters that the ANSI code page lacks (a surrogate pair becomes
// "??"). The cases that pin the project's exact rules run only where they
// apply.
bool OwnConverters() { return Encode(CodePage::ansi, u"\U0001F600") == "?"; }

struct Utf8Case {
    const char *what;
    std::string bytes;
    std::u16string text;
};

// Well-formed UTF-8 in both directions, shared by every target.
TEST(CodePageUtf8, WellFormedRoundTrips) {
    // The "edges" row stands on both sides of each change of length: U+007F and U+0080, U+07FF and
    // U+0800, then U+FFFF and the last code point. The "zero unit" row passes a length because a
    // plain literal would end at its zero.
    const std::vector<Utf8Case> cases = {
        {"ascii", "<r a='1'>text</r>", u"<r a='1'>text</r>"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte", "\xE4\xB8\x80\xE4\xB8\xA0", u"\u4E00\u4E20"},
        {"four-byte", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"edges", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
         u"\u007F\u0080\u07FF\u0800\uFFFF\U0010FFFF"},
        {"zero unit", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"long mixed run", std::string(100, 'x') + "\xC3\xA9" + std::string(37, 'y'),
         std::u16string(100, u'x') + u"\u00E9" + std::u16string(37, u'y')},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Decode(CodePage::utf8, c.bytes), c.text) << c.what;
        EXPECT_EQ(Encode(CodePage::utf8, c.text), c.bytes) << c.what;
    }
}

// UTF-8 is the module's own transcoder on every target.
TEST(CodePageUtf8, IllFormedInputBecomesOneReplacementPerMaximalSubpart) {
    // Bytes that could still begin a character share one replacement: E4 B8 before "z" gives a
    // single U+FFFD, and "z" survives. In E0 80 80 the second byte cannot follow E0, so all three
    // bytes are replaced separately.
    const std::vector<Utf8Case> cases = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"two continuations", "\x80\xBF", u"\uFFFD\uFFFD"},
        {"overlong C0", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong E0", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 lead", "\xF5\x80", u"\uFFFD\uFFFD"},
        {"truncated three-byte", "\xE4\xB8z", u"\uFFFDz"},
        {"truncated four-byte", "\xF0\x9F\x98z", u"\uFFFDz"},
        {"truncated at end", "ab\xF0\x9F\x98", u"ab\uFFFD"},
        {"lead before lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        {"FF byte", "\xFF", u"\uFFFD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decode(CodePage::utf8, c.bytes), c.text) << c.what;
}

TEST(CodePageUtf8, UnpairedSurrogateIsEncodedAsReplacement) {
    // The literals are split before "b" because it is a hex digit and would extend the escape. In
    // "two highs" the first D800 is replaced alone, and the second must still pair with DC00 to
    // give U+10000.
    const std::vector<Utf8Case> cases = {
        {"lone high",
         "a\xEF\xBF\xBD"
         "b",
         u"a\xD800"
         u"b"},
        {"lone low", "\xEF\xBF\xBD", u"\xDC00"},
        {"high at end", "x\xEF\xBF\xBD", u"x\xDBFF"},
        {"two highs", "\xEF\xBF\xBD\xF0\x90\x80\x80", u"\xD800\xD800\xDC00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Encode(CodePage::utf8, std::u16string(c.text)), c.bytes) << c.what;
}

TEST(CodePageAnsi, EveryByteDecodesAsWindows1252AndComesBack) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::u16string text = Decode(CodePage::ansi, all);
    // Stops the test on a wrong length, because the loops below index text[b - 1].
    ASSERT_EQ(text.size(), all.size());
    for (int b = 1; b < 256; ++b) {
        // Outside 0x80 to 0x9F, Windows-1252 bytes equal their code points. The table below
        // samples that range, including unassigned bytes such as 0x81, which keep their own value.
        if (b < 0x80 || b >= 0xA0) {
            EXPECT_EQ(text[b - 1], char16_t(b)) << "byte " << b;
        }
    }
    const std::vector<std::pair<unsigned char, char16_t>> table = {
        {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x85, 0x2026}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8E, 0x017D},
        {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, 0x201C}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9E, 0x017E}, {0x9F, 0x0178},
    };
    for (const auto &[byte, unit] : table)
        EXPECT_EQ(text[byte - 1], unit) << "byte " << int(byte);
    EXPECT_EQ(Encode(CodePage::ansi, text), all);
}

TEST(CodePageAnsi, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    if (!OwnConverters())
        GTEST_SKIP() << "the system's converter substitutes best-fit characters";
    // U+0080 has no byte here because 0x80 belongs to the euro sign. A whole surrogate pair gives
    // one question mark, as does an unpaired half.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"\u0100", "?"},     {u"a\u4E00b", "a?b"}, {u"\u0080\u0082\u009F", "???"},
        {u"\U0001F600", "?"}, {u"\xD800z", "?z"},   {u"\xDC00", "?"},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(Encode(CodePage::ansi, text), bytes) << Encode(CodePage::utf8, text);
}

TEST(CodePageProtocol, MeasuresConvertsAndRefusesShortBuffers) {
    const std::string bytes = "ab\xC3\xA9";
    char16_t wide[8] = {};
    EXPECT_EQ(multibyte_to_wide(CodePage::utf8, bytes.data(), bytes.size(), nullptr, 0), 3u);
    EXPECT_EQ(multibyte_to_wide(CodePage::utf8, bytes.data(), bytes.size(), wide, 2), 0u);
    // No room with a real buffer is a short buffer, not a request to measure: 0, not 3.
    EXPECT_EQ(multibyte_to_wide(CodePage::utf8, bytes.data(), bytes.size(), wide, 0), 0u);
    // Empty input also returns 0, so a caller cannot tell it from a failure by the result alone.
    EXPECT_EQ(multibyte_to_wide(CodePage::utf8, bytes.data(), 0, wide, 8), 0u);
    EXPECT_EQ(multibyte_to_wide(CodePage::utf8, bytes.data(), bytes.size(), wide, 3), 3u);
    EXPECT_EQ(std::u16string(wide, 3), u"ab\u00E9");

    const std::u16string text = u"ab\u00E9";
    char narrow[8] = {};
    EXPECT_EQ(wide_to_multibyte(CodePage::utf8, text.data(), text.size(), nullptr, 0), 4u);
    EXPECT_EQ(wide_to_multibyte(CodePage::utf8, text.data(), text.size(), narrow, 3), 0u);
    EXPECT_EQ(wide_to_multibyte(CodePage::utf8, text.data(), text.size(), narrow, 0), 0u);
    EXPECT_EQ(wide_to_multibyte(CodePage::ansi, text.data(), 0, narrow, 8), 0u);
    EXPECT_EQ(wide_to_multibyte(CodePage::ansi, text.data(), text.size(), narrow, 2), 0u);
    EXPECT_EQ(wide_to_multibyte(CodePage::ansi, text.data(), text.size(), narrow, 3), 3u);
    EXPECT_EQ(std::string(narrow, 3), "ab\xE9");
}

} // namespace
} // namespace qexml3::platform
