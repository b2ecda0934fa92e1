// LoadFromFile and LoadFromString: the bytes of a file or a host's string
// become the tree's document. UTF-16LE and 8-bit text are told apart by the
// byte after the first "<"; 8-bit text is UTF-8 when its first node declares
// so and the ANSI code page otherwise.
#include "tree/rapid_tree.hpp"

#include "platform/platform.hpp"
#include "tree/markup/parser.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qedk {

using qexml3::platform::CodePage;

namespace {

// Files beyond this size could not be held three times over (image, pre-pass
// and parsed copy) and would overflow the pool's size arithmetic.
constexpr uint64_t kLargestFile = SIZE_MAX / 4;

bool IsSpaceUnit(char16_t u) noexcept { return u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20; }

char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualsIgnoringAsciiCase(const char *text, std::size_t size, const char *literal) noexcept {
    const std::size_t n = std::strlen(literal);
    if (size != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (AsciiLower(text[i]) != AsciiLower(literal[i]))
            return false;
    return true;
}

// The position of the first "&" unit in [i, count), or count.
std::size_t FindAmpersand(const char16_t *in, std::size_t i, std::size_t count) noexcept {
    constexpr uint64_t ampersands = 0x0026002600260026u, ones = 0x0001000100010001u, highs = 0x8000800080008000u;
    for (; i + 4 <= count; i += 4) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        const uint64_t x = word ^ ampersands; // a zero unit where the text has "&"
        if ((x - ones) & ~x & highs)
            break;
    }
    while (i < count && in[i] != u'&')
        ++i;
    return i;
}

// Reads the buffer as length / 2 code units, turns every "&amp;" into "&"
// and ends the output with a zero unit; returns the number of units written,
// the zero included. The output has room for length / 2 + 1 units. In 8-bit
// text two bytes make one unit, and a unit can equal "&" only with a zero
// second byte, which would end the text: 8-bit input comes through unchanged.
std::size_t UnescapeAmpersands(const void *buffer, std::size_t length, char16_t *output) noexcept {
    const auto *in = static_cast<const char16_t *>(buffer);
    const std::size_t count = length / 2;
    char16_t *out = output;
    std::size_t i = 0;
    for (;;) {
        const std::size_t next = FindAmpersand(in, i, count);
        std::memcpy(out, in + i, (next - i) * sizeof(char16_t));
        out += next - i;
        i = next;
        if (i == count)
            break;
        *out++ = u'&';
        const bool entity =
            i + 4 < count && in[i + 1] == u'a' && in[i + 2] == u'm' && in[i + 3] == u'p' && in[i + 4] == u';';
        i += entity ? 5 : 1;
    }
    *out++ = 0;
    return static_cast<std::size_t>(out - output);
}

// The code page of 8-bit text: UTF-8 when the first node that a parse of the
// text yields has an "encoding" attribute of "UTF-8" (both compared without
// regard to ASCII case), the ANSI code page otherwise, also when the text
// does not parse.
CodePage DetectCodePage(const void *text, std::size_t length) {
    std::vector<char> copy(static_cast<const char *>(text), static_cast<const char *>(text) + length);
    auto detection = std::make_unique<rapidxml::xml_document<char>>();
    try {
        qexml3::markup::ParseDocument(*detection, copy.data());
    } catch (const rapidxml::parse_error &) {
        return CodePage::ansi;
    }
    const rapidxml::xml_node<char> *first = detection->first_node();
    if (first == nullptr)
        return CodePage::ansi;
    for (auto *a = first->first_attribute(); a != nullptr; a = a->next_attribute()) {
        if (EqualsIgnoringAsciiCase(a->name(), a->name_size(), "encoding"))
            return EqualsIgnoringAsciiCase(a->value(), a->value_size(), "UTF-8") ? CodePage::utf8 : CodePage::ansi;
    }
    return CodePage::ansi;
}

// The position of the first "<" of a UTF-16 text that starts, after an
// optional FF FE, with whitespace units; null for any other text.
const char16_t *AfterLeadingSpaceUnits(const char16_t *text) noexcept {
    const char16_t *p = text;
    if (*p == 0xFEFF)
        ++p;
    if (!IsSpaceUnit(*p))
        return nullptr;
    while (IsSpaceUnit(*p))
        ++p;
    return *p == u'<' ? p : nullptr;
}

} // namespace

int32_t QEXML3_CALL CRapidTree::LoadFromFile(const char16_t *path) {
    document.clear();
    if (path == nullptr)
        return 0;
    qexml3::platform::InputFile file;
    if (!file.open(path))
        return 0;
    try {
        return LoadStream(file);
    } catch (const std::bad_alloc &) {
        document.clear();
        return 0;
    }
}

int32_t QEXML3_CALL CRapidTree::LoadFromString(const char16_t *text) {
    document.clear();
    if (text == nullptr)
        return 0;
    std::size_t units = 0;
    while (text[units] != 0)
        ++units;
    try {
        return LoadBuffer(text, 2 * units + 2);
    } catch (const std::bad_alloc &) {
        document.clear();
        return 0;
    }
}

int32_t CRapidTree::LoadStream(qexml3::platform::InputFile &file) {
    uint64_t size = 0;
    if (!file.size(size) || size == 0 || size > kLargestFile)
        return 0;
    const auto n = static_cast<std::size_t>(size);
    // Room for the n bytes and a 16-bit zero right behind them, n odd or not.
    char16_t *storage = document.allocate_string(nullptr, (n + 2) / 2 + 1);
    if (!file.read_all(storage, n))
        return 0;
    std::memset(reinterpret_cast<char *>(storage) + n, 0, 2);
    return LoadBuffer(storage, n + 2);
}

int32_t CRapidTree::LoadBuffer(const void *buffer, std::size_t length) {
    // The text that gets parsed, in the pool: the pre-pass writes it there
    // and is followed by one more zero unit; the parse writes into it and the
    // loaded names and values point into it.
    char16_t *copy = document.allocate_string(nullptr, length / 2 + 2);
    const std::size_t units = UnescapeAmpersands(buffer, length, copy);
    copy[units] = 0;
    const std::size_t bytes = 2 * units;
    auto *image = reinterpret_cast<unsigned char *>(copy);

    try {
        if (char16_t *start = const_cast<char16_t *>(AfterLeadingSpaceUnits(copy))) {
            qexml3::markup::ParseDocument(document, start);
            return 1;
        }

        std::size_t lt = 0;
        while (image[lt] != '<' && image[lt] != 0)
            ++lt;
        if (image[lt] == 0)
            return 0;

        if (image[lt + 1] == 0) {
            // UTF-16LE from the "<". A "<" at an odd offset would make the
            // units misaligned; moving the bytes down by one keeps the same
            // units in the same pool copy.
            if (lt % 2 != 0) {
                std::memmove(image + lt - 1, image + lt, bytes + 2 - lt);
                --lt;
            }
            qexml3::markup::ParseDocument(document, copy + lt / 2);
            return 1;
        }

        const CodePage codePage = DetectCodePage(copy, bytes);
        const char *narrow = reinterpret_cast<const char *>(image + lt);
        const std::size_t narrowLength = std::strlen(narrow) + 1;
        const std::size_t wideLength = qexml3::platform::multibyte_to_wide(codePage, narrow, narrowLength, nullptr, 0);
        if (wideLength == 0)
            return 0;
        char16_t *wide = document.allocate_string(nullptr, wideLength);
        if (qexml3::platform::multibyte_to_wide(codePage, narrow, narrowLength, wide, wideLength) != wideLength)
            return 0;
        qexml3::markup::ParseDocument(document, wide);
        return 1;
    } catch (const rapidxml::parse_error &error) {
        qexml3::platform::write_stdout(error.what());
        return 0;
    }
}

} // namespace qedk
