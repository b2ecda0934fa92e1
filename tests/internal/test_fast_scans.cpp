// The scans and conversions that take many units per step: each must give
// what a unit-by-unit loop gives, wherever the run starts and ends relative
// to the blocks it reads and whatever stands near its end.
#include "internal/collected_markup.hpp"
#include "platform/platform.hpp"
#include "tree/markup/char_classes.hpp"
#include "tree/markup/serializer.hpp"
#include "tree/markup/xml_chars.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace qexml3::test {
namespace {

using markup::Document;
using markup::Node;

using markup::kApos;
using markup::kQuote;
using markup::kText;

// Units that a careless wide test could take for a terminator, or miss.
const char16_t kNearMisses[] = {0x3C00, 0x3C3C, 0x013C, 0x2700, 0x2727, 0x2200, 0x2222, 0x0100, 0xFFFF, u'>', u'a'};

template <uint8_t Class>
std::size_t SlowRun(const char16_t *p) {
    std::size_t n = 0;
    while (markup::Is<Class>(p[n]))
        ++n;
    return n;
}

template <uint8_t Class>
void CheckRuns(char16_t end) {
    // One buffer, so that runs start at every offset from a 16-byte boundary.
    std::vector<char16_t> buffer(128);
    for (std::size_t start = 0; start < 16; ++start)
        for (std::size_t length = 0; length < 40; ++length)
            for (const char16_t stop : {end, char16_t{0}})
                for (const char16_t near : kNearMisses) {
                    std::fill(buffer.begin(), buffer.end(), u'x');
                    char16_t *run = buffer.data() + start;
                    for (std::size_t i = 0; i < length; ++i)
                        run[i] = i % 3 == 0 ? near : static_cast<char16_t>(u'a' + i % 26);
                    run[length] = stop;
                    run[length + 1] = 0;
                    const std::size_t expected = SlowRun<Class>(run);
                    ASSERT_EQ(static_cast<std::size_t>(markup::ScanWhile<Class>(run) - run), expected)
                        << "start " << start << ", length " << length << ", near miss " << int(near);
                }
}

TEST(FastScans, WideRunsOfTextAndValuesEndWhereUnitByUnitScansEnd) {
    CheckRuns<kText>(u'<');
    CheckRuns<kApos>(u'\'');
    CheckRuns<kQuote>(u'"');
}

// The strict runs stop at any of three units or a zero one, the first of
// them wherever it stands in the blocks.
TEST(FastScans, StrictRunsStopAtTheFirstOfTheirStops) {
    std::vector<char16_t> buffer(128);
    for (std::size_t start = 0; start < 16; ++start)
        for (std::size_t length = 0; length < 40; ++length)
            for (const char16_t stop : {u'<', u'&', u']', char16_t{0}})
                for (const char16_t near : kNearMisses) {
                    std::fill(buffer.begin(), buffer.end(), u'x');
                    char16_t *run = buffer.data() + start;
                    for (std::size_t i = 0; i < length; ++i)
                        run[i] = i % 3 == 0 ? near : static_cast<char16_t>(u'a' + i % 26);
                    run[length] = stop;
                    run[length + 1] = 0;
                    std::size_t expected = 0;
                    while (run[expected] != 0 && run[expected] != u'<' && run[expected] != u'&' &&
                           run[expected] != u']')
                        ++expected;
                    ASSERT_EQ(static_cast<std::size_t>(markup::ScanToAny<u'<', u'&', u']'>(run) - run), expected)
                        << "start " << start << ", length " << length << ", near miss " << int(near);
                }
}

// The rest of a long strict run of text, on the widest path, from any
// 16-byte boundary: the first of its stops, wherever it stands in the wider
// blocks.
TEST(FastScans, LongStrictTextRunsStopAtTheFirstOfTheirStops) {
    alignas(64) char16_t buffer[512];
    for (std::size_t start = 0; start < 64; start += 8)
        for (std::size_t length = 0; length < 200; ++length)
            for (const char16_t stop : {u'<', u'&', u']', char16_t{0}}) {
                std::fill(std::begin(buffer), std::end(buffer), u'x');
                char16_t *run = buffer + start;
                for (std::size_t i = 0; i < length; ++i)
                    run[i] = i % 5 == 0 ? kNearMisses[i % std::size(kNearMisses)] : static_cast<char16_t>(0x4E00 + i);
                run[length] = stop;
                run[length + 1] = 0;
                ASSERT_EQ(static_cast<std::size_t>(markup::FindTextStopFrom(run) - run), length)
                    << "start " << start << ", length " << length << ", stop " << int(stop);
            }
}

// Text with one non-ASCII character at `at`, `length` characters in all.
std::string Utf8With(std::size_t length, std::size_t at) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += i == at ? std::string("\xC3\xA9") : std::string(1, static_cast<char>('a' + i % 26));
    return text;
}

std::u16string WideWith(std::size_t length, std::size_t at, char16_t special) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i)
        text += i == at ? special : static_cast<char16_t>(u'a' + i % 26);
    return text;
}

TEST(FastScans, ConversionsAcrossBlocksMatchTheirCharacters) {
    using platform::CodePage;
    for (std::size_t length = 1; length < 50; ++length)
        for (std::size_t at = 0; at <= length; ++at) { // at == length: all ASCII
            const std::string utf8 = Utf8With(length, at);
            const std::u16string wide = WideWith(length, at, 0xE9);
            std::u16string decoded(length, u'\0');
            ASSERT_EQ(platform::multibyte_to_wide(CodePage::utf8, utf8.data(), utf8.size(), decoded.data(), length),
                      length);
            ASSERT_EQ(decoded, wide) << length << " " << at;
            std::u16string roomy(utf8.size(), u'\0');
            ASSERT_EQ(platform::multibyte_to_wide(CodePage::utf8, utf8.data(), utf8.size(), roomy.data(), roomy.size()),
                      length);
            ASSERT_EQ(roomy.substr(0, length), wide) << length << " " << at;
            // One unit too few fails whole, and nothing beyond the room is written.
            std::u16string tight(length + 8, u'#');
            EXPECT_EQ(platform::multibyte_to_wide(CodePage::utf8, utf8.data(), utf8.size(), tight.data(), length - 1),
                      0u);
            EXPECT_EQ(tight.substr(length - 1), std::u16string(9, u'#'));

            std::string encoded(utf8.size(), '\0');
            ASSERT_EQ(platform::wide_to_multibyte(CodePage::utf8, wide.data(), length, encoded.data(), encoded.size()),
                      utf8.size());
            ASSERT_EQ(encoded, utf8) << length << " " << at;

            // Windows-1252 both ways: U+20AC is 0x80, and U+4E00 has no byte.
            const std::u16string euro = WideWith(length, at, 0x20AC);
            std::string ansi(length, '\0');
            ASSERT_EQ(platform::wide_to_multibyte(CodePage::ansi, euro.data(), length, ansi.data(), length), length);
            std::string expected(length, '\0');
            for (std::size_t i = 0; i < length; ++i)
                expected[i] = i == at ? '\x80' : static_cast<char>('a' + i % 26);
            ASSERT_EQ(ansi, expected);
            std::u16string back(length, u'\0');
            ASSERT_EQ(platform::multibyte_to_wide(CodePage::ansi, ansi.data(), length, back.data(), length), length);
            ASSERT_EQ(back, euro);
            const std::u16string unmapped = WideWith(length, at, 0x4E00);
            ASSERT_EQ(platform::wide_to_multibyte(CodePage::ansi, unmapped.data(), length, ansi.data(), length),
                      length);
            if (at < length)
                expected[at] = '?';
            ASSERT_EQ(ansi, expected);
        }
}

// Text and attribute values are escaped in runs found many units at a time:
// each of the five characters is replaced wherever it stands in a long value.
TEST(FastScans, EscapingFindsEverySpecialCharacterInLongValues) {
    const std::pair<char16_t, std::u16string> specials[] = {
        {u'<', u"&lt;"}, {u'>', u"&gt;"}, {u'&', u"&amp;"}, {u'\'', u"&apos;"}, {u'"', u"&quot;"}};
    for (std::size_t length = 1; length < 40; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (const auto &[special, escaped] : specials) {
                std::u16string value(length, u'x');
                value[at] = special;
                if (special == u'&' && at + 1 < length)
                    value[at + 1] = u' '; // not the start of a reference
                auto document = std::make_unique<Document>();
                Node *element = document->allocate_node(rapidxml::node_element, u"e", nullptr, 1);
                element->value(value.data(), value.size());
                document->append_node(element);
                CollectedMarkup out;
                markup::PrintXml(out, element, markup::PrintNoIndenting);
                std::u16string expected = value;
                expected.replace(at, 1, escaped);
                ASSERT_EQ(out.text(), u"<e>" + expected + u"</e>") << "length " << length << ", at " << at;
            }
}

// The character scan of strict loads on each instruction-set path: the
// first unit that is no character XML allows (or half of none), as a
// unit-by-unit loop finds it, wherever the unit stands in the blocks.
TEST(FastScans, TheCharacterScanFindsWhatAUnitByUnitLookFinds) {
    // Refused, then allowed: the three controls, a zero a parse wrote,
    // pairs, the top of each range.
    const std::vector<std::u16string> refused = {u"\x01",        u"\x08",        u"\x0B",         u"\x0C",  u"\x0E",
                                                 u"\x1F",        u"\uFFFE",      u"\uFFFF",       {0xD800}, {0xDC00},
                                                 {0xDBFF, u'a'}, {u'a', 0xDFFF}, {0xDC00, 0xD800}};
    const std::vector<std::u16string> allowed = {
        u"\t",     u"\n",     u"\r", std::u16string(1, 0), u"\U0001F600", {0xDBFF, 0xDFFF}, u"\uFFFD",
        u"\uD7FF", u"\uE000", u" "};
    std::vector<std::u16string> specials = refused;
    specials.insert(specials.end(), allowed.begin(), allowed.end());
    for (const transcode::Isa isa : transcode::kAllIsas) {
        if (!transcode::isa_supported(isa))
            continue;
        for (const std::u16string &special : specials) {
            for (std::size_t at = 0; at < 70; ++at) {
                std::u16string text(80, u'x');
                text.replace(at, special.size(), special);
                const char16_t *first = text.data(), *last = first + text.size();
                for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{17}}) {
                    const char16_t *illegal = last; // the expected answer, one unit at a time
                    for (const char16_t *p = first + from; p < last; ++p)
                        if (markup::IsIllegalUnit(p, first, last)) {
                            illegal = p;
                            break;
                        }
                    EXPECT_EQ(markup::FindIllegalUnit(isa, first + from, last, first, last) - first, illegal - first)
                        << transcode::isa_name(isa) << ": U+" << std::hex << unsigned(special[0]) << " at " << std::dec
                        << at << " from " << from;
                }
                // Judged by hand: which of them are refused.
                const bool isRefused = std::find(refused.begin(), refused.end(), special) != refused.end();
                EXPECT_EQ(markup::FindIllegalUnit(isa, first, last, first, last) != last, isRefused)
                    << transcode::isa_name(isa) << " " << at;
            }
        }
    }
}

} // namespace
} // namespace qexml3::test
