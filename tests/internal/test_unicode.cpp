// The shared text rules of transcode/unicode.hpp, and the one place where
// two parts of the module must count UTF-8 alike: a load's error position
// (tree/load) walks the 8-bit text a character or maximal ill-formed
// subpart at a time, and must land where the transcoder's units say.
#include "transcode/transcode.hpp"
#include "transcode/unicode.hpp"
#include "tree/load/load_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qexml3::transcode {
namespace {

// Every lead byte followed by up to three bytes from the edges of each
// range that a lead byte allows, and a few that no range allows.
std::vector<std::string> Sequences() {
    const unsigned char next[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5, 0xFF};
    std::vector<std::string> sequences;
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned char b1 : next)
            for (unsigned char b2 : {0x80, 0xBF, 0x41})
                for (unsigned char b3 : {0x80, 0xBF, 0x3C}) {
                    std::string s{static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2),
                                  static_cast<char>(b3)};
                    // A zero ends the text that a load reads.
                    s.resize(s.find('\0') == std::string::npos ? s.size() : s.find('\0'));
                    sequences.push_back(s);
                }
    return sequences;
}

TEST(Unicode, LoadErrorPositionsCountUtf8AsTheTranscoderDoes) {
    for (const std::string &sequence : Sequences()) {
        const std::string text = "a" + sequence + "<";
        std::vector<char16_t> units(text.size());
        const std::size_t count = utf8_to_utf16(Isa::scalar, text.data(), text.size(), units.data(), units.size());
        ASSERT_GT(count, 0u);
        // The last "<" in the units is the one after the sequence.
        const std::size_t lt = count - 1;
        ASSERT_EQ(units[lt], u'<');
        load::LoadSource source(text.data(), text.size());
        const load::LoadError error = load::LocateInNarrowText(source, 0, platform::CodePage::utf8, lt);
        EXPECT_EQ(error.offset, static_cast<int64_t>(text.size() - 1)) << testing::PrintToString(sequence);
        // A column per character: a pair of units is one.
        int32_t characters = 0;
        for (std::size_t i = 0; i < lt; ++i)
            characters += IsLowSurrogate(units[i]) ? 0 : 1;
        EXPECT_EQ(error.column, characters + 1) << testing::PrintToString(sequence);
    }
}

TEST(Unicode, Surrogates) {
    EXPECT_TRUE(IsHighSurrogate(0xD800) && IsHighSurrogate(0xDBFF) && !IsHighSurrogate(0xDC00));
    EXPECT_TRUE(IsLowSurrogate(0xDC00) && IsLowSurrogate(0xDFFF) && !IsLowSurrogate(0xDBFF) && !IsLowSurrogate(0xE000));
    EXPECT_TRUE(IsSurrogate(0xD800) && IsSurrogate(0xDFFF) && !IsSurrogate(0xD7FF) && !IsSurrogate(0xE000));
    for (char32_t c : {char32_t{0x10000}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
        EXPECT_TRUE(IsHighSurrogate(HighSurrogateOf(c)) && IsLowSurrogate(LowSurrogateOf(c)));
        EXPECT_EQ(CombineSurrogates(HighSurrogateOf(c), LowSurrogateOf(c)), c);
    }
}

TEST(Unicode, AsciiCaseOnly) {
    struct Case {
        std::u16string text;
        const char16_t *ascii;
        bool equal;
    };
    const Case cases[] = {
        {u"encoding", u"encoding", true},
        {u"ENCODING", u"encoding", true},
        {u"utf-8", u"UTF-8", true},
        {u"UTF-8 ", u"UTF-8", false},
        {u"UTF-", u"UTF-8", false},
        {u"UTF8", u"UTF-8", false},
        {u"\u0145", u"E", false},
        {u"\u0165", u"E", false},
        {u"", u"", true},
        {std::u16string(u"UTF-8\0", 6), u"UTF-8", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.text.data(), c.text.size(), c.ascii), c.equal)
            << testing::PrintToString(c.text);
    // Bytes of 8-bit text compare the same way; a byte above 0x7F is no letter.
    const std::string narrow = "Utf-8";
    EXPECT_TRUE(EqualsIgnoringAsciiCase(narrow.data(), narrow.size(), "UTF-8"));
    const std::string latin = "\xC5";
    EXPECT_FALSE(EqualsIgnoringAsciiCase(latin.data(), latin.size(), "e"));
    EXPECT_EQ(AsciiLower(u'Z'), u'z');
    EXPECT_EQ(AsciiLower(char16_t{0xC0}), char16_t{0xC0});
}

} // namespace
} // namespace qexml3::transcode
