// The characters XML allows, over UTF-16 units: strict loads look for the
// first unit that belongs to none before they parse.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qexml3::markup {

// Whether the unit at `p`, in [from, to), is no character XML allows or
// part of none: a C0 control other than TAB, LF and CR, U+FFFE, U+FFFF, or a
// surrogate that is not half of a pair. Each unit is judged on its own and
// its neighbours. A zero unit is not judged: a parse ends at one, or wrote
// it in place of markup it has read.
inline bool IsIllegalUnit(const char16_t *p, const char16_t *from, const char16_t *to) noexcept {
    const char16_t c = *p;
    if (c < 0x20)
        return c != 0x9 && c != 0xA && c != 0xD && c != 0;
    if (c >= 0xFFFE)
        return true;
    if (c >= 0xD800 && c <= 0xDBFF)
        return !(p + 1 < to && p[1] >= 0xDC00 && p[1] <= 0xDFFF);
    if (c >= 0xDC00 && c <= 0xDFFF)
        return !(p > from && p[-1] >= 0xD800 && p[-1] <= 0xDBFF);
    return false;
}

// What a look at the units [from, to) of the text [first, last) found: the
// first unit that is no character XML allows or part of none (`to` when
// there is none), and whether "]" or "&" occurs before it.
struct CharacterScan {
    const char16_t *illegal;
    bool bracket, ampersand;
};

// Eight units a step where the instructions allow: a block that holds no
// control, surrogate, U+FFFE/U+FFFF, "]" or "&" is passed over at once.
inline CharacterScan ScanCharacters(const char16_t *from, const char16_t *to, const char16_t *first,
                                    const char16_t *last) noexcept {
    CharacterScan scan{to, false, false};
    const char16_t *p = from;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi16(0x20), surrogate = _mm_set1_epi16(static_cast<short>(0xD800)),
                  surrogates = _mm_set1_epi16(0x800), top = _mm_set1_epi16(static_cast<short>(0xFFFD)),
                  brackets = _mm_set1_epi16(']'), ampersands = _mm_set1_epi16('&'), zero = _mm_setzero_si128();
    __m128i seenBracket = zero, seenAmpersand = zero;
    for (; to - p >= 8; p += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        seenBracket = _mm_or_si128(seenBracket, _mm_cmpeq_epi16(units, brackets));
        seenAmpersand = _mm_or_si128(seenAmpersand, _mm_cmpeq_epi16(units, ampersands));
        // Non-zero lanes: a unit below U+0020, a surrogate, a unit above U+FFFD.
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_subs_epu16(below, units), _mm_subs_epu16(surrogates, _mm_sub_epi16(units, surrogate))),
            _mm_subs_epu16(units, top));
        // Two bits for each such unit; most are line ends and tabs.
        unsigned bits = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(special, zero))) & 0xFFFF;
        while (bits != 0) {
            const unsigned lane = static_cast<unsigned>(__builtin_ctz(bits)) / 2;
            if (IsIllegalUnit(p + lane, first, last)) {
                to = scan.illegal = p + lane;
                break;
            }
            bits &= ~(3u << (2 * lane));
        }
    }
    scan.bracket = _mm_movemask_epi8(seenBracket) != 0;
    scan.ampersand = _mm_movemask_epi8(seenAmpersand) != 0;
#endif
    for (; p < to; ++p) {
        if (IsIllegalUnit(p, first, last)) {
            scan.illegal = p;
            break;
        }
        scan.bracket = scan.bracket || *p == u']';
        scan.ampersand = scan.ampersand || *p == u'&';
    }
    return scan;
}

} // namespace qexml3::markup
