// The search for one code unit that the parser and the ampersand pre-pass
// share: four 16-bit units a step, tested at once for a zero unit of
// `text ^ unit` (the bit trick of "has a zero byte", on 16-bit lanes).
#pragma once

#include <cstdint>
#include <cstring>

namespace qexml3::markup {

// The first `unit` in [from, to), or `to`. 8-bit text is searched a unit at
// a time.
template <class Ch>
Ch *FindUnit(Ch *from, Ch *to, char16_t unit) noexcept {
    if constexpr (sizeof(Ch) == 2) {
        const uint64_t units = 0x0001000100010001u * unit, ones = 0x0001000100010001u, highs = 0x8000800080008000u;
        for (; to - from >= 4; from += 4) {
            uint64_t word;
            std::memcpy(&word, from, sizeof word);
            const uint64_t x = word ^ units; // a zero unit where the text has `unit`
            if ((x - ones) & ~x & highs)
                break;
        }
    }
    while (from != to && *from != static_cast<Ch>(unit))
        ++from;
    return from;
}

} // namespace qexml3::markup
