/*
 * Searches UTF-16 text for the first unit of interest: FindIllegalUnit looks in a given range for
 * a unit that XML does not allow, while FindTextStopFrom and FindRunEndFrom run through
 * zero-terminated text to a unit that ends it. Each has a scalar form and, on x86, SSE2, AVX2 and
 * AVX-512 forms, picked at run time by processor level. The vector forms of the illegal-unit
 * search flag suspects and leave the verdict to IsIllegalUnit; those of the other two take aligned
 * blocks and may load units behind the terminator.
 */
#include "tree/markup/xml_chars.hpp"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define QEXML3_XML_CHARS_X86 1
#include <immintrin.h>
#else
#define QEXML3_XML_CHARS_X86 0
#endif

namespace qexml3::markup {

namespace {

// Unit by unit, from `p`.
const char16_t *FindIllegalFrom(const char16_t *p, const char16_t *to, const char16_t *first,
                                const char16_t *last) noexcept {
    // `first` and `last` are handed on unchanged while `p` and `to` may be a remainder of the
    // text, so a unit is judged against the same bounds whichever loop reaches it.
    for (; p < to; ++p)
        if (IsIllegalUnit(p, first, last))
            return p;
    return to;
}

// The units of a block whose lanes `bits` (two mask bits a unit) flag, one
// by one: the first that is illegal, or null when none is (a surrogate of a
// pair, or a zero unit).
const char16_t *FirstIllegalLane(const char16_t *block, unsigned bits, const char16_t *first,
                                 const char16_t *last) noexcept {
    // Each flagged unit has two equal bits, so the index of the lowest set bit, halved, is its
    // lane, and both are cleared together. With bits 0x0C30, ctz gives 4 and so lane 2, then 10
    // and so lane 5.
    while (bits != 0) {
        const unsigned lane = static_cast<unsigned>(__builtin_ctz(bits)) / 2;
        if (IsIllegalUnit(block + lane, first, last))
            return block + lane;
        bits &= ~(3u << (2 * lane));
    }
    return nullptr;
}

#if QEXML3_XML_CHARS_X86

// All ones in each lane that may be illegal: below U+0020 but TAB, LF and
// CR (9 | 4 and 13 | 4 are 13), a surrogate, or U+FFFE/U+FFFF (or 1 is
// U+FFFF). A zero unit is flagged too, and judged one by one.
__attribute__((target("sse2"))) inline __m128i Suspects(__m128i u) noexcept {
    const __m128i zero = _mm_setzero_si128();
    // SSE2 has no unsigned 16-bit comparison, so "at most 0x1F" is a saturating subtraction that
    // gives zero: 0x1F gives 0, 0x20 gives 1.
    const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(u, _mm_set1_epi16(0x1F)), zero);
    const __m128i allowed = _mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(u, _mm_set1_epi16(4)), _mm_set1_epi16(13)),
                                         _mm_cmpeq_epi16(u, _mm_set1_epi16(10)));
    // The wrapping subtraction moves D800..DFFF to 0..7FF and the rest above that, so one more
    // saturating subtraction tests both ends of the range: E000 becomes 0x800, then 1, and D7FF
    // wraps to FFFF.
    const __m128i surrogate = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(u, _mm_set1_epi16(static_cast<short>(0xD800))), _mm_set1_epi16(0x7FF)), zero);
    const __m128i top = _mm_cmpeq_epi16(_mm_or_si128(u, _mm_set1_epi16(1)), _mm_set1_epi16(-1));
    return _mm_or_si128(_mm_andnot_si128(allowed, control), _mm_or_si128(surrogate, top));
}

__attribute__((target("sse2"))) const char16_t *FindIllegalSse2(const char16_t *p, const char16_t *to,
                                                                const char16_t *first, const char16_t *last) noexcept {
    for (; to - p >= 16; p += 16) {
        const __m128i a = Suspects(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        const __m128i b = Suspects(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0)
            continue;
        // The lower half is settled first, since the first illegal unit is wanted. When both give
        // null the suspects were fine, and the loop goes on with the next sixteen units.
        if (const char16_t *found = FirstIllegalLane(p, static_cast<unsigned>(_mm_movemask_epi8(a)), first, last))
            return found;
        if (const char16_t *found = FirstIllegalLane(p + 8, static_cast<unsigned>(_mm_movemask_epi8(b)), first, last))
            return found;
    }
    return FindIllegalFrom(p, to, first, last);
}

// The same tests as the SSE2 overload on 16 lanes. A change to one belongs in the other and in
// SuspectMask, or the result would depend on the processor.
__attribute__((target("avx2"))) inline __m256i Suspects(__m256i u) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i control = _mm256_cmpeq_epi16(_mm256_subs_epu16(u, _mm256_set1_epi16(0x1F)), zero);
    const __m256i allowed =
        _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_or_si256(u, _mm256_set1_epi16(4)), _mm256_set1_epi16(13)),
                        _mm256_cmpeq_epi16(u, _mm256_set1_epi16(10)));
    const __m256i surrogate = _mm256_cmpeq_epi16(
        _mm256_subs_epu16(_mm256_sub_epi16(u, _mm256_set1_epi16(static_cast<short>(0xD800))), _mm256_set1_epi16(0x7FF)),
        zero);
    const __m256i top = _mm256_cmpeq_epi16(_mm256_or_si256(u, _mm256_set1_epi16(1)), _mm256_set1_epi16(-1));
    return _mm256_or_si256(_mm256_andnot_si256(allowed, control), _mm256_or_si256(surrogate, top));
}

// The upper halves of the registers are cleared before any code of the
// SSE encoding runs again (the lanes' look, the SSE2 path, the caller):
// left in use, they make every SSE instruction after them slow.
__attribute__((target("avx2"))) const char16_t *FindIllegalAvx2(const char16_t *p, const char16_t *to,
                                                                const char16_t *first, const char16_t *last) noexcept {
    // The inner loop runs over blocks without suspects and stops with `p` still at the flagged
    // one; the outer loop has it judged and goes on behind it when nothing there is illegal.
    for (;;) {
        uint64_t bits = 0; // two bits a unit, of the 32 units at p
        for (; to - p >= 32; p += 32) {
            const __m256i a = Suspects(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
            const __m256i b = Suspects(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 16)));
            if (!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) {
                // The casts to uint32_t come first because movemask returns an int: with unit 15
                // of `a` flagged it is negative, and widening it as it is would set all the upper
                // bits.
                bits = static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
                       static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
                break;
            }
        }
        _mm256_zeroupper();
        // No bit is set only when fewer than 32 units remain; the SSE2 loop takes those and leaves
        // its own rest to the scalar one.
        if (bits == 0)
            return FindIllegalSse2(p, to, first, last);
        // FirstIllegalLane takes eight units, so the mask goes in four parts of 16 bits. Unit 19
        // has bits 38 and 39: part 2, bits 6 and 7, lane 3, and 8 * 2 + 3 = 19.
        for (int quarter = 0; quarter < 4; ++quarter)
            if (const char16_t *found = FirstIllegalLane(
                    p + 8 * quarter, static_cast<unsigned>(bits >> (16 * quarter)) & 0xFFFF, first, last))
                return found;
        p += 32;
    }
}

// 32 units a step, each test a mask of its own.
#define QEXML3_XML_CHARS_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
QEXML3_XML_CHARS_AVX512 inline uint32_t SuspectMask(__m512i u) noexcept {
    // AVX-512BW compares unsigned units directly and gives one bit a unit, so the saturating
    // subtractions of the other versions are not needed.
    uint32_t control = _mm512_cmple_epu16_mask(u, _mm512_set1_epi16(0x1F));
    if (control != 0)
        control &= ~(_mm512_cmpeq_epi16_mask(_mm512_or_si512(u, _mm512_set1_epi16(4)), _mm512_set1_epi16(13)) |
                     _mm512_cmpeq_epi16_mask(u, _mm512_set1_epi16(10)));
    const uint32_t surrogate = _mm512_cmple_epu16_mask(
        _mm512_sub_epi16(u, _mm512_set1_epi16(static_cast<short>(0xD800))), _mm512_set1_epi16(0x7FF));
    const uint32_t top = _mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(static_cast<short>(0xFFFE)));
    return control | surrogate | top;
}

QEXML3_XML_CHARS_AVX512 const char16_t *FindIllegalAvx512(const char16_t *p, const char16_t *to, const char16_t *first,
                                                          const char16_t *last) noexcept {
    for (;;) {
        uint64_t bits = 0; // one bit a unit, of the 64 units at p
        for (; to - p >= 64; p += 64) {
            const uint32_t a = SuspectMask(_mm512_loadu_si512(p));
            const uint32_t b = SuspectMask(_mm512_loadu_si512(p + 32));
            if ((a | b) != 0) {
                bits = a | static_cast<uint64_t>(b) << 32;
                break;
            }
        }
        _mm256_zeroupper();
        if (bits == 0)
            return FindIllegalSse2(p, to, first, last);
        // From the lowest bit up, `bits & (bits - 1)` dropping one suspect at a time, so the first
        // illegal unit is found first. With one bit a unit the index is not halved.
        for (; bits != 0; bits &= bits - 1) {
            const char16_t *unit = p + __builtin_ctzll(bits);
            if (IsIllegalUnit(unit, first, last))
                return unit;
        }
        p += 64;
    }
}

#endif

// The stops of strict text: zero, "<", "&" and "]".
#if QEXML3_XML_CHARS_X86
#if defined(__GNUC__) || defined(__clang__)
#define QEXML3_XML_CHARS_WHOLE_BLOCKS __attribute__((no_sanitize("address", "thread")))
#else
#define QEXML3_XML_CHARS_WHOLE_BLOCKS
#endif

// Two mask bits for each of the eight units at `p` (16-byte aligned) that is
// a zero, '<', '&' or ']'.
__attribute__((target("sse2"), always_inline)) QEXML3_XML_CHARS_WHOLE_BLOCKS inline int
TextStopBits(const char16_t *p) noexcept {
    // The aligned load faults unless `p` is 16-byte aligned. In return the block lies in one page,
    // so a load that holds the terminator cannot run into an unmapped page behind it. The address
    // sanitizer would report units loaded past the end of a buffer, hence the attribute.
    const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(u, _mm_setzero_si128()), _mm_cmpeq_epi16(u, _mm_set1_epi16('<'))),
                     _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('&')), _mm_cmpeq_epi16(u, _mm_set1_epi16(']'))));
    return _mm_movemask_epi8(stops);
}

// No length is taken: the zero unit ends the loop, so the text must have one. `p` must be 16-byte
// aligned, as in the other vector scans below.
__attribute__((target("sse2"))) QEXML3_XML_CHARS_WHOLE_BLOCKS char16_t *FindTextStopSse2(char16_t *p) noexcept {
    for (;; p += 8)
        if (const int bits = TextStopBits(p))
            return p + __builtin_ctz(static_cast<unsigned>(bits)) / 2;
}

__attribute__((target("avx2"))) QEXML3_XML_CHARS_WHOLE_BLOCKS char16_t *FindTextStopAvx2(char16_t *p) noexcept {
    // 16-byte blocks up to a 32-byte boundary, then 32 bytes a step.
    if ((reinterpret_cast<std::uintptr_t>(p) & 31) != 0) {
        // A 16-byte aligned `p` is at most one block short of a 32-byte boundary, so one step
        // without a loop is enough.
        if (const int bits = TextStopBits(p))
            return p + __builtin_ctz(static_cast<unsigned>(bits)) / 2;
        p += 8;
    }
    const __m256i zero = _mm256_setzero_si256(), lt = _mm256_set1_epi16('<'), amp = _mm256_set1_epi16('&'),
                  bracket = _mm256_set1_epi16(']');
    for (;; p += 16) {
        const __m256i u = _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i stops =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(u, zero), _mm256_cmpeq_epi16(u, lt)),
                            _mm256_or_si256(_mm256_cmpeq_epi16(u, amp), _mm256_cmpeq_epi16(u, bracket)));
        if (const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(stops))) {
            _mm256_zeroupper();
            return p + __builtin_ctz(bits) / 2;
        }
    }
}

QEXML3_XML_CHARS_AVX512 QEXML3_XML_CHARS_WHOLE_BLOCKS char16_t *FindTextStopAvx512(char16_t *p) noexcept {
    // 16-byte blocks up to a 64-byte boundary, then 64 bytes a step.
    while ((reinterpret_cast<std::uintptr_t>(p) & 63) != 0) {
        // At most three such blocks: an address 16 bytes past a 64-byte boundary takes steps at
        // 16, 32 and 48.
        if (const int bits = TextStopBits(p))
            return p + __builtin_ctz(static_cast<unsigned>(bits)) / 2;
        p += 8;
    }
    const __m512i zero = _mm512_setzero_si512(), lt = _mm512_set1_epi16('<'), amp = _mm512_set1_epi16('&'),
                  bracket = _mm512_set1_epi16(']');
    for (;; p += 32) {
        const __m512i u = _mm512_load_si512(p);
        const uint32_t stops = _mm512_cmpeq_epi16_mask(u, zero) | _mm512_cmpeq_epi16_mask(u, lt) |
                               _mm512_cmpeq_epi16_mask(u, amp) | _mm512_cmpeq_epi16_mask(u, bracket);
        if (stops != 0) {
            _mm256_zeroupper();
            return p + __builtin_ctz(stops);
        }
    }
}

// The ends of a run of text or of a value: zero and `end`.
__attribute__((target("sse2"), always_inline)) QEXML3_XML_CHARS_WHOLE_BLOCKS inline int
RunEndBits(const char16_t *p, __m128i end) noexcept {
    const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
    // With an `end` of zero both comparisons agree, and the scan just finds the terminator.
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(u, _mm_setzero_si128()), _mm_cmpeq_epi16(u, end)));
}

__attribute__((target("sse2"))) QEXML3_XML_CHARS_WHOLE_BLOCKS char16_t *FindRunEndSse2(char16_t *p,
                                                                                       char16_t end) noexcept {
    const __m128i ends = _mm_set1_epi16(static_cast<short>(end));
    for (;; p += 8)
        if (const int bits = RunEndBits(p, ends))
            return p + __builtin_ctz(static_cast<unsigned>(bits)) / 2;
}

__attribute__((target("avx2"))) QEXML3_XML_CHARS_WHOLE_BLOCKS char16_t *FindRunEndAvx2(char16_t *p,
                                                                                       char16_t end) noexcept {
    // 16-byte blocks up to a 64-byte boundary, then 64 bytes a step, which
    // stay in one page. The second half of a step is read only when the
    // first holds no end, so that no read lies wholly past the text.
    const __m128i ends = _mm_set1_epi16(static_cast<short>(end));
    while ((reinterpret_cast<std::uintptr_t>(p) & 63) != 0) {
        if (const int bits = RunEndBits(p, ends))
            return p + __builtin_ctz(static_cast<unsigned>(bits)) / 2;
        p += 8;
    }
    const __m256i zero = _mm256_setzero_si256(), stop = _mm256_set1_epi16(static_cast<short>(end));
    for (;; p += 32) {
        char16_t *at = p;
        __m256i u = _mm256_load_si256(reinterpret_cast<const __m256i *>(at));
        auto bits = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi16(u, zero), _mm256_cmpeq_epi16(u, stop))));
        if (bits == 0) {
            at = p + 16;
            u = _mm256_load_si256(reinterpret_cast<const __m256i *>(at));
            bits = static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi16(u, zero), _mm256_cmpeq_epi16(u, stop))));
        }
        // `at` is the half that `bits` belongs to, so the index counts from it. An end at unit 20
        // of the step is found in the second half at index 4: 16 + 4.
        if (bits != 0) {
            _mm256_zeroupper();
            return at + __builtin_ctz(bits) / 2;
        }
    }
}

QEXML3_XML_CHARS_AVX512 QEXML3_XML_CHARS_WHOLE_BLOCKS char16_t *FindRunEndAvx512(char16_t *p, char16_t end) noexcept {
    // 16-byte blocks up to a 128-byte boundary, then 128 bytes a step,
    // which stay in one page; the second half read only when the first
    // holds no end, as in the AVX2 scan.
    const __m128i ends = _mm_set1_epi16(static_cast<short>(end));
    while ((reinterpret_cast<std::uintptr_t>(p) & 127) != 0) {
        if (const int bits = RunEndBits(p, ends))
            return p + __builtin_ctz(static_cast<unsigned>(bits)) / 2;
        p += 8;
    }
    const __m512i stop = _mm512_set1_epi16(static_cast<short>(end));
    for (;; p += 64) {
        char16_t *at = p;
        __m512i u = _mm512_load_si512(at);
        // testn of a unit with itself sets the bit where the unit is zero, so no zero register is
        // needed for the terminator.
        auto stops = static_cast<uint32_t>(_mm512_testn_epi16_mask(u, u) | _mm512_cmpeq_epi16_mask(u, stop));
        if (stops == 0) {
            at = p + 32;
            u = _mm512_load_si512(at);
            stops = static_cast<uint32_t>(_mm512_testn_epi16_mask(u, u) | _mm512_cmpeq_epi16_mask(u, stop));
        }
        if (stops != 0) {
            _mm256_zeroupper();
            return at + __builtin_ctz(stops);
        }
    }
}
#endif

char16_t *FindRunEndScalar(char16_t *p, char16_t end) noexcept {
    while (*p != 0 && *p != end)
        ++p;
    return p;
}

using RunEndFinder = char16_t *(*)(char16_t *, char16_t) noexcept;

RunEndFinder ChooseRunEndFinder() noexcept {
#if QEXML3_XML_CHARS_X86
    const transcode::Isa isa = transcode::best_isa();
    // The order of the Isa values matters: anything from avx512 up takes the AVX-512 scan, and a
    // level that is neither that, avx2 nor scalar takes SSE2. Which one runs changes the speed,
    // not the result.
    if (isa >= transcode::Isa::avx512)
        return FindRunEndAvx512;
    if (isa == transcode::Isa::avx2)
        return FindRunEndAvx2;
    if (isa != transcode::Isa::scalar)
        return FindRunEndSse2;
#endif
    return FindRunEndScalar;
}

char16_t *FindTextStopScalar(char16_t *p) noexcept {
    while (*p != 0 && *p != u'<' && *p != u'&' && *p != u']')
        ++p;
    return p;
}

using TextStopFinder = char16_t *(*)(char16_t *) noexcept;

TextStopFinder ChooseTextStopFinder() noexcept {
#if QEXML3_XML_CHARS_X86
    const transcode::Isa isa = transcode::best_isa();
    if (isa >= transcode::Isa::avx512)
        return FindTextStopAvx512;
    if (isa == transcode::Isa::avx2)
        return FindTextStopAvx2;
    if (isa != transcode::Isa::scalar)
        return FindTextStopSse2;
#endif
    return FindTextStopScalar;
}

} // namespace

// The choice is made at the first call and kept in a function-local static, which C++ initializes
// once even when threads race to it. Since the chosen form may be a vector one, `p` must be
// 16-byte aligned and the text zero-terminated.
char16_t *FindTextStopFrom(char16_t *p) noexcept {
    static const TextStopFinder find = ChooseTextStopFinder();
    return find(p);
}

char16_t *FindRunEndFrom(char16_t *p, char16_t end) noexcept {
    static const RunEndFinder find = ChooseRunEndFinder();
    return find(p, end);
}

// `isa` is taken at its word: a level that the processor lacks would run instructions it does not
// have. Gives `to` when the range holds no illegal unit, an empty range included.
const char16_t *FindIllegalUnit(transcode::Isa isa, const char16_t *from, const char16_t *to, const char16_t *first,
                                const char16_t *last) noexcept {
#if QEXML3_XML_CHARS_X86
    if (isa >= transcode::Isa::avx512)
        return FindIllegalAvx512(from, to, first, last);
    if (isa == transcode::Isa::avx2)
        return FindIllegalAvx2(from, to, first, last);
    if (isa != transcode::Isa::scalar)
        return FindIllegalSse2(from, to, first, last);
#endif
    (void)isa;
    return FindIllegalFrom(from, to, first, last);
}

const char16_t *FindIllegalUnit(const char16_t *from, const char16_t *to, const char16_t *first,
                                const char16_t *last) noexcept {
    static const transcode::Isa isa = transcode::best_isa();
    return FindIllegalUnit(isa, from, to, first, last);
}

} // namespace qexml3::markup
