// Character classes of the markup grammar: one 256-entry table of flags,
// indexed by a byte, so that each test is a single lookup.
#pragma once

#include <cstdint>

namespace qexml3::markup {

enum CharClass : uint8_t {
    kSpace = 1 << 0,    // skipped between tokens
    kName = 1 << 1,     // element names and closing-tag names
    kAttrName = 1 << 2, // attribute names
    kText = 1 << 3,     // runs of character data
    kApos = 1 << 4,     // attribute values in apostrophes
    kQuote = 1 << 5,    // attribute values in quotation marks
};

struct ClassTable {
    uint8_t flags[256];
};

constexpr ClassTable MakeClassTable() {
    ClassTable table{};
    for (unsigned b = 0; b < 256; ++b) {
        const bool space = b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20;
        uint8_t f = 0;
        if (space)
            f |= kSpace;
        if (b != 0 && !space && b != '/' && b != '>' && b != '?')
            f |= kName;
        if (b != 0 && !space && b != '!' && b != '/' && b != '<' && b != '=' && b != '>' && b != '?')
            f |= kAttrName;
        if (b != 0 && b != '<')
            f |= kText;
        if (b != 0 && b != '\'')
            f |= kApos;
        if (b != 0 && b != '"')
            f |= kQuote;
        table.flags[b] = static_cast<uint8_t>(f);
    }
    return table;
}

inline constexpr ClassTable kClasses = MakeClassTable();

// A 16-bit unit above U+00FF is an ordinary character of every class: part
// of names, text and values, and never whitespace or a terminator.
inline constexpr uint8_t kWideUnitClasses = kName | kAttrName | kText | kApos | kQuote;

template <uint8_t Class> inline bool Is(char c) noexcept {
    return (kClasses.flags[static_cast<unsigned char>(c)] & Class) != 0;
}

template <uint8_t Class> inline bool Is(char16_t c) noexcept {
    return c > 0xFF ? (kWideUnitClasses & Class) != 0 : (kClasses.flags[c] & Class) != 0;
}

// Advances over a run of units of one class. Unrolled, since runs of text
// and values are the parser's hot path; a unit is read only after the one
// before it proved to be a member, so the scan never passes a zero unit.
template <uint8_t Class, class Ch> inline Ch *ScanWhile(Ch *p) noexcept {
    for (;;) {
        if (!Is<Class>(p[0]))
            return p;
        if (!Is<Class>(p[1]))
            return p + 1;
        if (!Is<Class>(p[2]))
            return p + 2;
        if (!Is<Class>(p[3]))
            return p + 3;
        p += 4;
    }
}

} // namespace qexml3::markup
