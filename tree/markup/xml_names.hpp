// What XML 1.0 calls a Name and a reference, over UTF-16 units: the printer
// keeps well-formed references as they are, and strict loads check names and
// references with the same rules.
#pragma once

#include "transcode/unicode.hpp"

#include <cstddef>

namespace qexml3::markup {

inline bool InRange(char16_t c, char16_t low, char16_t high) { return c >= low && c <= high; }

// ASCII, where names mostly are, by table: bit 0 starts a name, bit 1
// continues one.
struct AsciiNameTable {
    unsigned char flags[128];
};
constexpr AsciiNameTable MakeAsciiNameTable() {
    AsciiNameTable table{};
    for (unsigned c = 0; c < 128; ++c) {
        const bool start = c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool name = start || c == '-' || c == '.' || (c >= '0' && c <= '9');
        table.flags[c] = static_cast<unsigned char>((start ? 1 : 0) | (name ? 2 : 0));
    }
    return table;
}
inline constexpr AsciiNameTable kAsciiNames = MakeAsciiNameTable();

inline bool IsNameStartUnit(char16_t c) {
    if (c < 0x80)
        return (kAsciiNames.flags[c] & 1) != 0;
    return c == u':' || c == u'_' || InRange(c, u'A', u'Z') || InRange(c, u'a', u'z') || InRange(c, 0xC0, 0xD6) ||
           InRange(c, 0xD8, 0xF6) || InRange(c, 0xF8, 0x2FF) || InRange(c, 0x370, 0x37D) || InRange(c, 0x37F, 0x1FFF) ||
           InRange(c, 0x200C, 0x200D) || InRange(c, 0x2070, 0x218F) || InRange(c, 0x2C00, 0x2FEF) ||
           InRange(c, 0x3001, 0xD7FF) || InRange(c, 0xF900, 0xFDCF) || InRange(c, 0xFDF0, 0xFFFD);
}

inline bool IsNameUnit(char16_t c) {
    if (c < 0x80)
        return (kAsciiNames.flags[c] & 2) != 0;
    return IsNameStartUnit(c) || c == u'-' || c == u'.' || InRange(c, u'0', u'9') || c == 0xB7 ||
           InRange(c, 0x300, 0x36F) || InRange(c, 0x203F, 0x2040);
}

// The number of code units of the name character at `text` (0 when there is
// none). Characters beyond the BMP up to U+EFFFF are names; in UTF-16 they
// are a high surrogate up to U+DB7F followed by a low surrogate.
inline std::size_t NameCharAt(const char16_t *text, std::size_t size, bool first) {
    const char16_t c = text[0];
    if (InRange(c, 0xD800, 0xDB7F))
        return size >= 2 && transcode::IsLowSurrogate(text[1]) ? 2 : 0;
    return (first ? IsNameStartUnit(c) : IsNameUnit(c)) ? 1 : 0;
}

inline bool IsHexDigit(char16_t c) {
    return InRange(c, u'0', u'9') || InRange(c, u'a', u'f') || InRange(c, u'A', u'F');
}

// Whether the ampersand at `text` begins a well-formed reference: "&" Name
// ";", "&#" decimal digits ";" or "&#x" hexadecimal digits ";".
inline bool BeginsReference(const char16_t *text, std::size_t size) {
    std::size_t i = 1;
    if (i < size && text[i] == u'#') {
        ++i;
        const bool hex = i < size && text[i] == u'x';
        if (hex)
            ++i;
        const std::size_t digits = i;
        while (i < size && (hex ? IsHexDigit(text[i]) : InRange(text[i], u'0', u'9')))
            ++i;
        return i > digits && i < size && text[i] == u';';
    }
    for (bool first = true; i < size; first = false) {
        const std::size_t step = NameCharAt(text + i, size - i, first);
        if (step == 0)
            return !first && text[i] == u';';
        i += step;
    }
    return false;
}

// Whether the `size` units at `text` are an XML Name. An ASCII name, the
// usual one, is judged by the table alone.
inline bool IsXmlName(const char16_t *text, std::size_t size) {
    if (size == 0)
        return false;
    std::size_t i = 0;
    if (text[0] < 0x80) {
        if ((kAsciiNames.flags[text[0]] & 1) == 0)
            return false;
        for (i = 1; i < size && text[i] < 0x80; ++i)
            if ((kAsciiNames.flags[text[i]] & 2) == 0)
                return false;
    }
    while (i < size) {
        const std::size_t step = NameCharAt(text + i, size - i, i == 0);
        if (step == 0)
            return false;
        i += step;
    }
    return true;
}

} // namespace qexml3::markup
