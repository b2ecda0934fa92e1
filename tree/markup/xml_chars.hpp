// The characters XML allows, over UTF-16 units: strict loads look for the
// first unit that belongs to none before they parse.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qexml3::markup {

// Whether the unit at `p` (before `end`) begins no character XML allows: a
// C0 control other than TAB, LF and CR (NUL included), U+FFFE, U+FFFF, or a
// surrogate that is not half of a pair.
inline bool IsIllegalAt(const char16_t *p, const char16_t *end) noexcept {
    const char16_t c = *p;
    if (c < 0x20)
        return c != 0x9 && c != 0xA && c != 0xD;
    if (c >= 0xFFFE)
        return true;
    if (c >= 0xD800 && c <= 0xDBFF)
        return !(p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF);
    if (c >= 0xDC00 && c <= 0xDFFF)
        return true; // a low half that no high half comes before (pairs are stepped over whole)
    return false;
}

// The first unit in [from, to) that begins no character XML allows, or `to`.
// Eight units a step where the instructions allow: a block that holds no
// control, surrogate or U+FFFE/U+FFFF is passed over at once.
inline const char16_t *FindIllegalCharacter(const char16_t *from, const char16_t *to) noexcept {
    const char16_t *p = from;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi16(0x20), surrogate = _mm_set1_epi16(static_cast<short>(0xD800)),
                  surrogates = _mm_set1_epi16(0x800), top = _mm_set1_epi16(static_cast<short>(0xFFFD)),
                  zero = _mm_setzero_si128();
#endif
    while (p < to) {
#if defined(__SSE2__)
        if (to - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // Non-zero lanes: a unit below U+0020, a surrogate, a unit above U+FFFD.
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_subs_epu16(below, units), _mm_subs_epu16(surrogates, _mm_sub_epi16(units, surrogate))),
                _mm_subs_epu16(units, top));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(special, zero)) == 0xFFFF) {
                p += 8;
                continue;
            }
        }
#endif
        // A block with something to look at, or the last units: one by one.
        const char16_t *stop = to - p >= 8 ? p + 8 : to;
        while (p < stop) {
            if (IsIllegalAt(p, to))
                return p;
            p += *p >= 0xD800 && *p <= 0xDBFF ? 2 : 1;
        }
    }
    return to;
}

} // namespace qexml3::markup
