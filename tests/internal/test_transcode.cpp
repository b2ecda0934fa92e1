// Every block path of the transcoder against the character-at-a-time
// reference, on this processor's paths (each one forced in turn): every
// sequence of one to four bytes and every ill-formed subpart at every offset
// of a block, every UTF-16 unit, and random texts, in all the ways the
// conversions are called (measuring, into an exact buffer, into a larger
// one, into one unit too few).
#include "transcode/transcode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qexml3::transcode {
namespace {

std::string Utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The paths that this processor runs, beyond the reference.
std::vector<Isa> BlockPaths() {
    std::vector<Isa> paths;
    for (const Isa isa : kAllIsas)
        if (isa != Isa::scalar && isa_supported(isa))
            paths.push_back(isa);
    return paths;
}

// One conversion through every form of call; the units it gives, checked
// for agreement between the forms.
template <class In, class Out, class Conversion>
std::basic_string<Out> Convert(Conversion convert, Isa isa, const std::basic_string<In> &input,
                               std::size_t roomPerUnit) {
    const std::size_t n = convert(isa, input.data(), input.size(), nullptr, 0);
    std::basic_string<Out> exact(n, Out('#'));
    EXPECT_EQ(convert(isa, input.data(), input.size(), exact.data(), n), n) << isa_name(isa) << ": measured " << n;
    // Room enough for the roads that check no room, with a guard behind.
    const std::size_t roomy = roomPerUnit * input.size() + 40;
    std::basic_string<Out> large(roomy, Out('#'));
    EXPECT_EQ(convert(isa, input.data(), input.size(), large.data(), roomy), n) << isa_name(isa);
    EXPECT_EQ(large.substr(0, n), exact) << isa_name(isa) << ": a larger buffer gives others";
    EXPECT_EQ(large.find_first_not_of(Out('#'), n), std::basic_string<Out>::npos)
        << isa_name(isa) << ": written past the units";
    if (n > 0) {
        std::basic_string<Out> tight(n + 40, Out('#'));
        EXPECT_EQ(convert(isa, input.data(), input.size(), tight.data(), n - 1), 0u) << isa_name(isa);
        EXPECT_EQ(tight.find_first_not_of(Out('#'), n - 1), std::basic_string<Out>::npos)
            << isa_name(isa) << ": written past the room";
    }
    return exact;
}

std::u16string Decode(Isa isa, const std::string &bytes) {
    return Convert<char, char16_t>([](Isa i, const char *in, std::size_t n, char16_t *out,
                                      std::size_t cap) { return utf8_to_utf16(i, in, n, out, cap); },
                                   isa, bytes, 1);
}

std::string Encode(Isa isa, const std::u16string &units) {
    return Convert<char16_t, char>([](Isa i, const char16_t *in, std::size_t n, char *out,
                                      std::size_t cap) { return utf16_to_utf8(i, in, n, out, cap); },
                                   isa, units, 3);
}

std::string Encode1252(Isa isa, const std::u16string &units) {
    return Convert<char16_t, char>([](Isa i, const char16_t *in, std::size_t n, char *out,
                                      std::size_t cap) { return utf16_to_windows1252(i, in, n, out, cap); },
                                   isa, units, 1);
}

std::u16string Decode1252(Isa isa, const std::string &bytes) {
    return Convert<char, char16_t>([](Isa i, const char *in, std::size_t n, char16_t *out,
                                      std::size_t cap) { return windows1252_to_utf16(i, in, n, out, cap); },
                                   isa, bytes, 1);
}

// Quick agreement of a decode on every path, for the large tables of cases:
// the full forms of call are checked on the random texts.
void ExpectDecodeAgrees(const std::string &bytes, const char *what, std::size_t offset) {
    std::u16string reference(bytes.size(), u'\0');
    reference.resize(utf8_to_utf16(Isa::scalar, bytes.data(), bytes.size(), reference.data(), reference.size()));
    for (const Isa isa : BlockPaths()) {
        std::u16string out(bytes.size(), u'\0');
        out.resize(utf8_to_utf16(isa, bytes.data(), bytes.size(), out.data(), out.size()));
        ASSERT_EQ(out, reference) << isa_name(isa) << ": " << what << " at offset " << offset;
    }
}

// Texts that put what follows them at every offset of a block: ASCII, two-,
// three- and four-byte characters, and a mix, cut after whole characters;
// from the start of the input, and after blocks of the same text (where the
// paths may run on from one block to the next). The mix of one- to
// three-byte characters comes also behind seven and eight ASCII bytes, so
// that what follows it lies at every offset of a 32-byte step, also right
// after a three-byte character that ends one or two bytes past one.
std::vector<std::string> Prefixes() {
    const std::string mix = "a" + Utf8Of(0xE9) + "bc" + Utf8Of(0x4E2D) + " ";
    const std::pair<std::string, std::string> kinds[] = {{"", std::string(64, 'a')},
                                                         {"", Utf8Of(0x436) + Utf8Of(0x43B) + "x" + Utf8Of(0x44B)},
                                                         {"", Utf8Of(0x4E2D) + Utf8Of(0x6587) + Utf8Of(0x3002)},
                                                         {"", Utf8Of(0x1F600) + "b"},
                                                         {"", mix},
                                                         {std::string(7, 'a'), mix},
                                                         {std::string(8, 'a'), mix}};
    std::vector<std::string> prefixes;
    for (const auto &[lead, kind] : kinds) {
        std::string text = lead;
        while (text.size() < 64)
            text += kind;
        std::vector<std::string> befores = {std::string()};
        if (lead.empty()) {
            befores.emplace_back();
            while (befores.back().size() < 160)
                befores.back() += kind;
        }
        for (const std::string &before : befores)
            for (std::size_t at = 0; at <= 64; ++at)
                if (at == 0 || at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
                    prefixes.push_back(before + text.substr(0, at));
    }
    return prefixes;
}

// What follows a case: enough of each kind of text that the block paths run
// on past it, then a run of three-byte characters that begins where the
// case left the blocks.
const std::string &Suffix() {
    static const std::string suffix = [] {
        std::string s;
        for (int k = 0; k < 12; ++k)
            s += Utf8Of(0x436) + Utf8Of(0x4E2D) + "abc" + Utf8Of(0xE9);
        for (int k = 0; k < 24; ++k)
            s += Utf8Of(0x6587);
        return s + std::string(48, 'z');
    }();
    return suffix;
}

TEST(Transcode, ThisProcessorRunsTheBestPathItReports) {
    EXPECT_TRUE(isa_supported(Isa::scalar));
    EXPECT_TRUE(isa_supported(best_isa()));
    Isa fastest = Isa::scalar;
    for (const Isa isa : kAllIsas)
        if (isa_supported(isa))
            fastest = isa;
    // A run of the tests with the cap set runs the capped path.
    EXPECT_EQ(best_isa(), capped_isa(fastest, std::getenv(kIsaCapVariable)));
#if defined(__x86_64__) || defined(__SSE2__)
    EXPECT_TRUE(isa_supported(Isa::sse2)) << "every processor that this build runs on has SSE2";
#endif
}

TEST(Transcode, ACapChoosesTheSlowerPath) {
    const struct {
        Isa fastest;
        const char *cap;
        Isa chosen;
    } cases[] = {
        {Isa::avx2, nullptr, Isa::avx2},       {Isa::avx2, "scalar", Isa::scalar},
        {Isa::avx2, "sse2", Isa::sse2},        {Isa::avx2, "sse41", Isa::sse41},
        {Isa::avx2, "avx2", Isa::avx2},        {Isa::sse2, "avx2", Isa::sse2},
        {Isa::sse41, "sse41", Isa::sse41},     {Isa::avx2, "", Isa::avx2},
        {Isa::avx2, "AVX2x", Isa::avx2},       {Isa::avx2, "SSE2", Isa::avx2},
        {Isa::scalar, "avx2", Isa::scalar},    {Isa::avx512, nullptr, Isa::avx512},
        {Isa::avx512, "avx2", Isa::avx2},      {Isa::avx512, "sse41", Isa::sse41},
        {Isa::avx512, "avx512", Isa::avx512},  {Isa::avx2, "avx512", Isa::avx2},
        {Isa::avx512, "AVX-512", Isa::avx512},
    };
    for (const auto &c : cases)
        EXPECT_EQ(capped_isa(c.fastest, c.cap), c.chosen)
            << isa_name(c.fastest) << " capped by " << (c.cap != nullptr ? c.cap : "nothing");
}

TEST(Transcode, EveryCharacterDecodesAndEncodesAsTheReferenceDoes) {
    // Every scalar value, each behind every prefix length of a block, in
    // runs long enough for the blocks.
    std::string all;
    std::u16string units;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        all += Utf8Of(c);
        if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    std::u16string decoded(all.size(), u'\0');
    decoded.resize(utf8_to_utf16(Isa::scalar, all.data(), all.size(), decoded.data(), decoded.size()));
    ASSERT_EQ(decoded, units) << "the reference itself";
    for (const Isa isa : BlockPaths())
        for (std::size_t shift = 0; shift < 32; shift += 5) {
            const std::string bytes = std::string(shift, 'a') + all;
            std::u16string out(bytes.size(), u'\0');
            out.resize(utf8_to_utf16(isa, bytes.data(), bytes.size(), out.data(), out.size()));
            ASSERT_EQ(out, std::u16string(shift, u'a') + units) << isa_name(isa) << " shifted by " << shift;
            const std::u16string wide = std::u16string(shift, u'a') + units;
            std::string back(3 * wide.size(), '\0');
            back.resize(utf16_to_utf8(isa, wide.data(), wide.size(), back.data(), back.size()));
            ASSERT_EQ(back, bytes) << isa_name(isa) << " shifted by " << shift;
        }
}

TEST(Transcode, EverySequenceAtEveryOffsetOfABlock) {
    // One character of each length and class of second byte.
    std::vector<std::string> sequences;
    for (const char32_t c :
         {0x00u,   0x41u,   0x7Fu,   0x80u,   0xE9u,    0x7FFu,   0x800u,   0xFFFu,   0x1000u,   0x4E2Du,
          0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x3FFFFu, 0x40000u, 0xFFFFFu, 0x100000u, 0x10FFFFu})
        sequences.push_back(Utf8Of(c));
    // Every string of one to three of these bytes: each maximal ill-formed
    // subpart, and every way a sequence can be cut or broken.
    const unsigned char bytes[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                   0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};
    for (const unsigned char a : bytes) {
        sequences.push_back(std::string(1, static_cast<char>(a)));
        for (const unsigned char b : bytes) {
            sequences.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
            for (const unsigned char c : bytes)
                sequences.push_back(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        }
    }
    const std::vector<std::string> prefixes = Prefixes();
    for (const std::string &sequence : sequences)
        for (const std::string &prefix : prefixes) {
            ExpectDecodeAgrees(prefix + sequence + Suffix(), "a sequence", prefix.size());
            if (testing::Test::HasFatalFailure())
                return;
        }
}

TEST(Transcode, EveryUnitAtEveryOffsetOfABlock) {
    // Every unit, lone surrogates included, behind every prefix of a block,
    // into UTF-8 and Windows-1252.
    const std::u16string prefixes[] = {u"", u"a", u"abcdefg", u"\u0436\u0436\u0436", u"\u4E2Dx\u4E2D\u4E2D\u4E2D"};
    for (const std::u16string &prefix : prefixes)
        for (std::size_t length = 0; length <= prefix.size(); ++length) {
            std::u16string all = prefix.substr(0, length);
            for (char32_t u = 0; u <= 0xFFFF; ++u) {
                all += static_cast<char16_t>(u);
                if (u % 7 == 0) // a pair now and then: high, low; and a pair cut by the next unit
                    all += u"\U0001F600";
            }
            for (const Isa isa : BlockPaths()) {
                std::string reference(3 * all.size(), '\0'), out(3 * all.size(), '\0');
                reference.resize(
                    utf16_to_utf8(Isa::scalar, all.data(), all.size(), reference.data(), reference.size()));
                out.resize(utf16_to_utf8(isa, all.data(), all.size(), out.data(), out.size()));
                ASSERT_EQ(out, reference) << isa_name(isa) << " behind " << length << " units";
                std::string ansiReference(all.size(), '\0'), ansi(all.size(), '\0');
                ansiReference.resize(utf16_to_windows1252(Isa::scalar, all.data(), all.size(), ansiReference.data(),
                                                          ansiReference.size()));
                ansi.resize(utf16_to_windows1252(isa, all.data(), all.size(), ansi.data(), ansi.size()));
                ASSERT_EQ(ansi, ansiReference) << isa_name(isa) << " behind " << length << " units";
            }
        }
}

TEST(Transcode, ZeroUnitsInEveryLaneOfABlock) {
    // A character whose bytes are all zero is kept in every lane of a block
    // of Latin, Cyrillic or CJK text, both ways.
    const std::u16string runs[] = {u"abc\u00E9", u"\u0436\u043B", u"\u4E2D\u6587\u3002", u"\u4E2Da\u0436"};
    for (const std::u16string &run : runs) {
        std::u16string text;
        while (text.size() < 160)
            text += run;
        for (std::size_t at = 0; at < 96; ++at) {
            std::u16string units = text;
            units[at] = u'\0';
            const std::string bytes = Encode(Isa::scalar, units);
            for (const Isa isa : BlockPaths()) {
                ASSERT_EQ(Encode(isa, units), bytes) << isa_name(isa) << ": U+0000 at unit " << at;
                ASSERT_EQ(Decode(isa, bytes), units) << isa_name(isa) << ": U+0000 at unit " << at;
            }
        }
    }
}

TEST(Transcode, Windows1252BytesDecodeAsTheReferenceDoes) {
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>((b * 37 + round) & 0xFF);
    all += std::string(40, 'x');
    const std::u16string reference = Decode1252(Isa::scalar, all);
    ASSERT_EQ(reference.size(), all.size());
    EXPECT_EQ(reference[all.find('\x80')], u'\u20AC');
    EXPECT_EQ(reference[all.find('\x81')], u'\u0081');
    for (const Isa isa : BlockPaths())
        for (std::size_t shift = 0; shift < 17; ++shift)
            EXPECT_EQ(Decode1252(isa, all.substr(shift)), reference.substr(shift)) << isa_name(isa);
}

// Where well-formed text ends and how long the ill-formed subpart there is,
// as names that are not UTF-8 need them.
TEST(Transcode, WellFormedPrefixesAndIllFormedSubparts) {
    const struct {
        std::string bytes;
        std::size_t wellFormed, illFormed;
    } cases[] = {
        // clang-format off
        {"", 0, 0},
        {"abc", 3, 0},
        {"caf\xC3\xA9", 5, 0},
        {"a\xE4\xB8z", 1, 0},
        {"\xE4\xB8z", 0, 2},
        {"\xF0\x9F\x98", 0, 3},
        {"\xF0\x9F\x98\x80\x80", 4, 0},
        {"\x80", 0, 1},
        {"\xC0\xAF", 0, 1},
        {"\xED\xA0\x80", 0, 1},
        {"\xEF\xBF\xBD!", 4, 0},
        // clang-format on
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf8_well_formed_length(c.bytes.data(), c.bytes.size()), c.wellFormed) << c.bytes;
        EXPECT_EQ(utf8_ill_formed_length(c.bytes.data(), c.bytes.size()), c.illFormed) << c.bytes;
    }
}

// A text of random characters of every length, with ASCII runs between
// them, and with random damage: bytes changed, taken out or put in.
std::string RandomUtf8(std::mt19937 &random, bool damaged) {
    const std::size_t characters = random() % 400;
    std::string text;
    for (std::size_t k = 0; k < characters; ++k) {
        switch (random() % 6) {
        case 0:
            text += std::string(random() % 40, static_cast<char>('a' + random() % 26));
            break;
        case 1:
            text += Utf8Of(0x80 + random() % 0x780);
            break;
        case 2:
        case 3: {
            char32_t c = 0x800 + random() % 0xF800;
            if (c >= 0xD800 && c <= 0xDFFF)
                c -= 0x800;
            text += Utf8Of(c);
            break;
        }
        case 4:
            text += Utf8Of(0x10000 + random() % 0x100000);
            break;
        default:
            text += static_cast<char>(random() % 0x80);
        }
    }
    if (damaged && !text.empty())
        for (std::size_t hits = 1 + random() % 4; hits > 0; --hits) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text[at] = static_cast<char>(random());
                break;
            case 1:
                text.erase(at, 1);
                break;
            default:
                text.insert(at, 1, static_cast<char>(0x80 + random() % 0x80));
            }
            if (text.empty())
                break;
        }
    return text;
}

TEST(Transcode, RandomTextsConvertAsTheReferenceDoes) {
    std::mt19937 random(20261224);
    const std::vector<Isa> paths = BlockPaths();
    for (int round = 0; round < 600; ++round) {
        const std::string bytes = RandomUtf8(random, round % 2 == 1);
        const std::u16string units = Decode(Isa::scalar, bytes);
        // Units with random surrogates in them, paired or not.
        std::u16string wide = units;
        for (std::size_t k = 0; k < wide.size(); k += 1 + random() % 64)
            wide[k] = static_cast<char16_t>(0xD800 + random() % 0x800);
        const std::string encoded = Encode(Isa::scalar, wide);
        const std::string ansi = Encode1252(Isa::scalar, wide);
        for (const Isa isa : paths) {
            ASSERT_EQ(Decode(isa, bytes), units) << isa_name(isa) << " round " << round;
            ASSERT_EQ(Encode(isa, units), Encode(Isa::scalar, units)) << isa_name(isa) << " round " << round;
            ASSERT_EQ(Encode(isa, wide), encoded) << isa_name(isa) << " round " << round;
            ASSERT_EQ(Encode1252(isa, wide), ansi) << isa_name(isa) << " round " << round;
            ASSERT_EQ(Decode1252(isa, bytes), Decode1252(Isa::scalar, bytes)) << isa_name(isa) << " round " << round;
        }
    }
}

} // namespace
} // namespace qexml3::transcode
