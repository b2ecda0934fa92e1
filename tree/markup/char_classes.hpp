// Character classes of the markup grammar: one table of flags, indexed by a
// byte or a 16-bit unit, so that each test is a single lookup with no test
// of the unit's range first (the names and whitespace of markup are scanned
// a unit at a time). Its 64 KB are read-only data, of which a document reads
// the few lines that hold its characters.
#pragma once

#include "tree/markup/xml_chars.hpp"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qexml3::markup {

enum CharClass : uint8_t {
    kSpace = 1 << 0,    // skipped between tokens
    kName = 1 << 1,     // element names and closing-tag names
    kAttrName = 1 << 2, // attribute names
    kText = 1 << 3,     // runs of character data
    kApos = 1 << 4,     // attribute values in apostrophes
    kQuote = 1 << 5,    // attribute values in quotation marks
};

// One entry per 16-bit unit, the first 256 also those of the bytes.
struct ClassTable {
    uint8_t flags[0x10000];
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
    // A 16-bit unit above U+00FF is an ordinary character of every class:
    // part of names, text and values, and never whitespace or a terminator.
    for (unsigned u = 0x100; u < 0x10000; ++u)
        table.flags[u] = kName | kAttrName | kText | kApos | kQuote;
    return table;
}

inline constexpr ClassTable kClasses = MakeClassTable();

template <uint8_t Class>
inline bool Is(char c) noexcept {
    return (kClasses.flags[static_cast<unsigned char>(c)] & Class) != 0;
}

template <uint8_t Class>
inline bool Is(char16_t c) noexcept {
    return (kClasses.flags[c] & Class) != 0;
}

#if defined(__SSE2__)

// The scan below reads whole 16-byte blocks, which may hold units behind the
// run's terminator; the address and thread sanitizers are told to let it.
#if defined(__GNUC__) || defined(__clang__)
#define QEXML3_READS_WHOLE_BLOCKS __attribute__((no_sanitize("address", "thread")))
#else
#define QEXML3_READS_WHOLE_BLOCKS
#endif

// A 16-bit run of text or of a quoted value ends only at a zero unit or at
// its one terminator ("<", "'" or '"'), since units above U+00FF are ordinary
// characters. It is tested eight units at a time, in 16-byte blocks aligned
// to 16 bytes: such a block never reaches into another page than the unit
// that ends the run, so reading it is safe wherever the text lies. The first
// block starts before the run and the units ahead of it are masked off, so
// that a short value takes one block and no branch on its length. A run
// longer than four blocks goes on in the widest path's scan.
// Two bits for each unit of the aligned block at `at` that is zero or `end`.
QEXML3_READS_WHOLE_BLOCKS inline unsigned StopBits(const char16_t *at, __m128i ends) noexcept {
    const __m128i units = _mm_load_si128(reinterpret_cast<const __m128i *>(at));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_setzero_si128()), _mm_cmpeq_epi16(units, ends))));
}

template <uint8_t Class>
inline char16_t *ScanRun(char16_t *p) noexcept {
    constexpr char16_t end = Class == kText ? u'<' : Class == kApos ? u'\'' : u'"';
    const __m128i ends = _mm_set1_epi16(static_cast<short>(end));
    const auto offset = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 15);
    char16_t *block = p - offset / 2;
    unsigned found = StopBits(block, ends) >> offset << offset;
    for (int blocks = 1; found == 0; ++blocks) {
        block += 8;
        if (blocks == 4)
            return FindRunEndFrom(block, end);
        found = StopBits(block, ends);
    }
    return block + __builtin_ctz(found) / 2;
}

#endif

// The first unit at or after `p` that is zero, `a`, `b` or `c`: the runs of
// text and values of strict loads, which stop at each "&" too (and text at
// each "]"). Aligned blocks, as ScanRun reads them.
#if defined(__SSE2__)
QEXML3_READS_WHOLE_BLOCKS inline unsigned StopBits(const char16_t *at, __m128i a, __m128i b, __m128i c) noexcept {
    const __m128i units = _mm_load_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, a), _mm_cmpeq_epi16(units, b)),
                     _mm_or_si128(_mm_cmpeq_epi16(units, c), _mm_cmpeq_epi16(units, _mm_setzero_si128())));
    return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
#endif

template <char16_t A, char16_t B, char16_t C>
inline char16_t *ScanToAny(char16_t *p) noexcept {
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi16(static_cast<short>(A)), b = _mm_set1_epi16(static_cast<short>(B)),
                  c = _mm_set1_epi16(static_cast<short>(C));
    const auto offset = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 15);
    char16_t *block = p - offset / 2;
    unsigned found = StopBits(block, a, b, c) >> offset << offset;
    while (found == 0) {
        block += 8;
        found = StopBits(block, a, b, c);
    }
    return block + __builtin_ctz(found) / 2;
#else
    while (*p != 0 && *p != A && *p != B && *p != C)
        ++p;
    return p;
#endif
}

// Advances over a run of units of one class. Unrolled, since runs of text
// and values are the parser's hot path; a unit is read only after the one
// before it proved to be a member, so the scan never passes a zero unit.
template <uint8_t Class, class Ch>
inline Ch *ScanWhile(Ch *p) noexcept {
#if defined(__SSE2__)
    if constexpr (sizeof(Ch) == 2 && (Class == kText || Class == kApos || Class == kQuote))
        return ScanRun<Class>(p);
#endif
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
