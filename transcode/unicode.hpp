// The text rules that the module and the tool share, each written once:
// UTF-16 surrogates, where one UTF-8 character (or its maximal ill-formed
// subpart) ends, and ASCII-only case folding. Everything here works on code
// units and depends on nothing.
#pragma once

#include <cstddef>

namespace qexml3::transcode {

// ---- UTF-16 surrogates ------------------------------------------------------

constexpr bool IsHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDFFF; }
// The character of a high and a low surrogate.
constexpr char32_t CombineSurrogates(char32_t high, char32_t low) noexcept {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The two units of a character above U+FFFF.
constexpr char16_t HighSurrogateOf(char32_t c) noexcept {
    return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
}
constexpr char16_t LowSurrogateOf(char32_t c) noexcept {
    return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
}

// ---- UTF-8 ----------------------------------------------------------------------

// What a lead byte asks of the bytes after it: how many continuation bytes
// follow, and the range the first of them must lie in (later ones are 80 to
// BF). None for a byte that starts no character: a continuation byte, C0,
// C1 and F5 to FF. The ranges leave out overlong forms, surrogates and
// everything above U+10FFFF, so a byte outside them ends the maximal
// ill-formed subpart read so far: Unicode's "maximal subpart" rule, by which
// each such subpart becomes one U+FFFD.
struct Utf8Lead {
    int continuations;
    unsigned char low, high;
};

constexpr Utf8Lead Utf8LeadOf(unsigned char lead) noexcept {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {2, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {3, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
    return {0, 0, 0};
}

// The bits of its character that a lead byte carries.
constexpr char32_t Utf8LeadBits(unsigned char lead, int continuations) noexcept {
    return lead & (continuations == 1 ? 0x1Fu : continuations == 2 ? 0x0Fu : 0x07u);
}

// ---- ASCII case -------------------------------------------------------------------

// Only A to Z fold: names of encodings and of the declaration's pseudo
// attributes compare this way, whatever the locale.
template <class Unit>
constexpr Unit AsciiLower(Unit unit) noexcept {
    return unit >= Unit('A') && unit <= Unit('Z') ? static_cast<Unit>(unit + ('a' - 'A')) : unit;
}

// Whether `size` units at `text` equal `ascii` (NUL-terminated, of the same
// or a narrower unit), ignoring ASCII case.
template <class Unit, class Ascii>
constexpr bool EqualsIgnoringAsciiCase(const Unit *text, std::size_t size, const Ascii *ascii) noexcept {
    std::size_t i = 0;
    for (; i < size; ++i) {
        if (ascii[i] == Ascii(0) ||
            AsciiLower(static_cast<char32_t>(text[i])) != AsciiLower(static_cast<char32_t>(ascii[i])))
            return false;
    }
    return ascii[i] == Ascii(0);
}

} // namespace qexml3::transcode
