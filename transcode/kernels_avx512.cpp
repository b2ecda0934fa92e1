// The block paths for AVX-512 with VBMI2 (and BW, VL): UTF-8 in blocks of 64
// bytes and UTF-16 in blocks of 32 units, each checked and converted whole.
//
// Decoding finds, from masks of the block's bytes, which of them begin a
// character of one to three bytes and whether every continuation byte lies
// where those characters put them; it then works out, at every byte, the
// unit of a character that would begin there, and compresses the units of
// the bytes that do begin one into place. A well-formed block takes all the
// characters that begin in it, the last running past it where it does, so
// that blocks follow each other 64 bytes apart; the others are cut before
// their first fault. Encoding makes each unit's bytes in a lane of its own
// and compresses away the bytes that the unit lacks. Masked stores write no
// scratch past the units a block makes.
#include "transcode/kernels.hpp"

#if QEXML3_TRANSCODE_AVX512
// g++ 12 warns that the undefined register behind each 512-bit intrinsic
// may be used uninitialized (the headers' own code, where nothing reads it).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#define QX __attribute__((target("popcnt,avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2")))

namespace qexml3::transcode::avx512 {
namespace {

// The low `count` bits (of 64 at most).
inline uint64_t LowBits(unsigned count) { return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

QX inline __m512i Bytes(int value) { return _mm512_set1_epi8(static_cast<char>(value)); }
QX inline __m512i Units(int value) { return _mm512_set1_epi16(static_cast<short>(value)); }
QX inline __m512i Lanes(int value) { return _mm512_set1_epi32(value); }

// 32 bytes from p, one to a 16-bit lane.
QX inline __m512i Widen(const unsigned char *p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
}

// For each of the 32 bytes from p, the unit of the character of one, two or
// three bytes (as its first byte says) that would begin there; reads two
// bytes past them.
QX inline __m512i UnitsBeginningAt(const unsigned char *p) {
    const __m512i first = Widen(p);
    const __m512i second = _mm512_and_si512(Widen(p + 1), Units(0x3F));
    const __m512i third = _mm512_and_si512(Widen(p + 2), Units(0x3F));
    const __m512i two = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(first, Units(0x1F)), 6), second);
    // The shift by twelve keeps the four bits of a three-byte lead.
    const __m512i three =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(first, 12), _mm512_slli_epi16(second, 6)), third);
    const __m512i value = _mm512_mask_mov_epi16(first, _mm512_cmpge_epu16_mask(first, Units(0xC0)), two);
    return _mm512_mask_mov_epi16(value, _mm512_cmpge_epu16_mask(first, Units(0xE0)), three);
}

// Stores the units of `units` that `keep` marks, in order, at `out`; gives
// how many.
QX inline unsigned StoreKept(char16_t *out, __mmask32 keep, __m512i units) {
    const auto count = static_cast<unsigned>(__builtin_popcount(keep));
    _mm512_mask_storeu_epi16(out, static_cast<__mmask32>(LowBits(count)), _mm512_maskz_compress_epi16(keep, units));
    return count;
}

QX inline unsigned StoreKeptBytes(char *out, __mmask64 keep, __m512i bytes) {
    const auto count = static_cast<unsigned>(__builtin_popcountll(keep));
    _mm512_mask_storeu_epi8(out, LowBits(count), _mm512_maskz_compress_epi8(keep, bytes));
    return count;
}

// The continuation bytes of sixteen three-byte characters and the byte after
// them, as bits of a block's mask.
constexpr uint64_t kFortyNineBits = (uint64_t{1} << 49) - 1;
constexpr uint64_t kSixteenThreeByte = 0xDB6DB6DB6DB6;

// Where each of sixteen three-byte characters puts its bytes in a 32-bit
// lane: the lead at bits 16 to 23, the last byte lowest.
alignas(64) constexpr unsigned char kThreeByteLanes[64] = {2,  1,  0,  0, 5,  4,  3,  0, 8,  7,  6,  0, 11, 10, 9,  0,
                                                           14, 13, 12, 0, 17, 16, 15, 0, 20, 19, 18, 0, 23, 22, 21, 0,
                                                           26, 25, 24, 0, 29, 28, 27, 0, 32, 31, 30, 0, 35, 34, 33, 0,
                                                           38, 37, 36, 0, 41, 40, 39, 0, 44, 43, 42, 0, 47, 46, 45, 0};

// Decodes the sixteen three-byte characters (CJK) at the start of `v`, whose
// continuation bytes are known to lie where such characters put them, in
// one step: each character's bytes lie at fixed places. False, with nothing
// written, where one of them is not a well-formed three-byte character.
QX inline bool DecodeSixteenThreeByte(__m512i v, char16_t *to) {
    const __m512i lanes = _mm512_maskz_permutexvar_epi8(
        0x7777777777777777, _mm512_load_si512(reinterpret_cast<const void *>(kThreeByteLanes)), v);
    // E0 A0 80 to EF BF BF without the surrogates ED A0 80 to ED BF BF.
    const __mmask16 three =
        _mm512_cmpge_epu32_mask(lanes, Lanes(0xE0A000)) & _mm512_cmple_epu32_mask(lanes, Lanes(0xEFBFBF));
    const __mmask16 surrogate =
        _mm512_cmpge_epu32_mask(lanes, Lanes(0xEDA000)) & _mm512_cmple_epu32_mask(lanes, Lanes(0xEDBFBF));
    if ((three & ~surrogate & 0xFFFF) != 0xFFFF)
        return false;
    const __m512i value = _mm512_or_si512(_mm512_or_si512(_mm512_and_si512(lanes, Lanes(0x3F)),
                                                          _mm512_and_si512(_mm512_srli_epi32(lanes, 2), Lanes(0xFC0))),
                                          _mm512_and_si512(_mm512_srli_epi32(lanes, 4), Lanes(0xF000)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), _mm512_cvtepi32_epi16(value));
    return true;
}

// Where each 16-bit lane k of a step over 32 characters' starts takes the
// bytes of the character that would begin at byte k: the first in the high
// byte and the second low (Q), or the second high and the third low (P).
// The steps of a block's second half read from its bytes 2 to 65.
struct UnitShuffles {
    unsigned char q[2][64];
    unsigned char p[2][64];
};
constexpr UnitShuffles MakeUnitShuffles() {
    UnitShuffles s{};
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 32; ++k) {
            const int first = h == 0 ? k : 30 + k;
            s.q[h][2 * k] = static_cast<unsigned char>(first + 1);
            s.q[h][2 * k + 1] = static_cast<unsigned char>(first);
            s.p[h][2 * k] = static_cast<unsigned char>(first + 2);
            s.p[h][2 * k + 1] = static_cast<unsigned char>(first + 1);
        }
    return s;
}
alignas(64) constexpr UnitShuffles kUnitShuffles = MakeUnitShuffles();

// For each of 32 bytes of `bytes` (the first half, or the second of a block
// read from its third byte on), the unit of the character that `two` or
// `three` says begins there, or the byte itself.
template <bool kThree>
QX inline __m512i UnitsOfHalf(__m512i bytes, int h, __mmask32 two, __mmask32 three) {
    const __m512i q = _mm512_permutexvar_epi8(_mm512_load_si512(kUnitShuffles.q[h]), bytes);
    // Six bits of each continuation byte and five (or four) of the lead,
    // added at their places: the high byte times 64 plus the low.
    const __m512i placeHigh = Units(0x4001);
    const __m512i units =
        _mm512_mask_maddubs_epi16(_mm512_srli_epi16(q, 8), two, _mm512_and_si512(q, Units(0x1F3F)), placeHigh);
    if (!kThree)
        return units;
    const __m512i p = _mm512_permutexvar_epi8(_mm512_load_si512(kUnitShuffles.p[h]), bytes);
    const __m512i lowOfThree = _mm512_maddubs_epi16(_mm512_and_si512(p, Units(0x3F3F)), placeHigh);
    // The lead's four bits above the twelve of the continuation bytes.
    const __m512i ofThree = _mm512_ternarylogic_epi32(lowOfThree, _mm512_slli_epi16(q, 4), Units(0xF000), 0xF8);
    return _mm512_mask_mov_epi16(units, three, ofThree);
}

// Decodes the characters that begin in a block of 64 bytes, all well formed,
// in one step: of one or two bytes, or (kThree) of one to three. The last
// may run up to two bytes past the block, and `carried` bytes at its start
// (up to two) end the character before it. Gives how many bytes the last
// character runs past the block, or -1, with nothing written, where the
// block holds anything else.
template <bool kThree>
QX inline int DecodeMixedBlock(const unsigned char *in, __m512i v, uint64_t high, uint64_t continuation,
                               unsigned carried, char16_t *out, std::size_t &written) {
    const __m512i after = _mm512_loadu_si512(in + 2);
    uint64_t two, three = 0, badSecond = 0;
    if (kThree) {
        const __m512i next = _mm512_loadu_si512(in + 1);
        two = _mm512_mask_cmplt_epu8_mask(_mm512_cmpge_epu8_mask(v, Bytes(0xC2)), v, Bytes(0xE0));
        three = _mm512_mask_cmplt_epu8_mask(_mm512_cmpge_epu8_mask(v, Bytes(0xE0)), v, Bytes(0xF0));
        // E0 takes A0 to BF next, ED 80 to 9F (no surrogates).
        badSecond = _mm512_mask_cmplt_epu8_mask(_mm512_cmpeq_epi8_mask(v, Bytes(0xE0)), next, Bytes(0xA0)) |
                    _mm512_mask_cmpge_epu8_mask(_mm512_cmpeq_epi8_mask(v, Bytes(0xED)), next, Bytes(0xA0));
    } else {
        two = _mm512_cmpge_epu8_mask(v, Bytes(0xC2)); // (no byte from E0 up)
    }
    // Continuation bytes where the leads put them and nowhere else, through
    // the two bytes after the block (bits 62 and 63 of `after`'s mask).
    const uint64_t leads = two | three;
    const uint64_t expected = leads << 1 | three << 2 | LowBits(carried);
    const uint64_t past = leads >> 63 | three >> 62;
    const uint64_t continuesPast = _mm512_cmplt_epi8_mask(after, Bytes(0xC0)) >> 62;
    const uint64_t errors = (expected ^ continuation) | (high & ~(continuation | leads)) | badSecond;
    if ((errors | (past & ~continuesPast)) != 0)
        return -1;
    const uint64_t starts = ~continuation;
    const unsigned low = static_cast<unsigned>(__builtin_popcount(static_cast<uint32_t>(starts)));
    _mm512_mask_storeu_epi16(out, static_cast<__mmask32>(LowBits(low)),
                             _mm512_maskz_compress_epi16(static_cast<__mmask32>(starts),
                                                         UnitsOfHalf<kThree>(v, 0, static_cast<__mmask32>(two),
                                                                             static_cast<__mmask32>(three))));
    const unsigned high32 = static_cast<unsigned>(__builtin_popcount(static_cast<uint32_t>(starts >> 32)));
    _mm512_mask_storeu_epi16(
        out + low, static_cast<__mmask32>(LowBits(high32)),
        _mm512_maskz_compress_epi16(
            static_cast<__mmask32>(starts >> 32),
            UnitsOfHalf<kThree>(after, 1, static_cast<__mmask32>(two >> 32), static_cast<__mmask32>(three >> 32))));
    written += low + high32;
    return __builtin_popcountll(past);
}

// The highest set bit of `bits` below bit `below`, or -1.
inline int HighestBelow(uint64_t bits, unsigned below) {
    bits &= LowBits(below);
    return bits == 0 ? -1 : 63 - __builtin_clzll(bits);
}

QX Progress DecodeUtf8(const unsigned char *in, std::size_t n, char16_t *out, std::size_t space) noexcept {
    std::size_t i = 0, o = 0;
    // Bytes at the start of the block at i that end a character that the
    // block before decoded (none where a block is all ASCII or starts with
    // a three-byte character), so that the next block's place does not
    // wait on this one's bytes.
    unsigned carried = 0;
    // A block reads 64 bytes and the two after them.
    while (i + 66 <= n && o + 64 <= space) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const uint64_t high = _mm512_movepi8_mask(v);
        if (high == 0) {
            _mm512_storeu_si512(out + o, Widen(in + i));
            _mm512_storeu_si512(out + o + 32, Widen(in + i + 32));
            i += 64;
            o += 64;
            continue;
        }
        // Continuation bytes 80 to BF; leads of two bytes C2 to DF and of
        // three E0 to EF; anything else above 7F (C0, C1, F0 and up) is a
        // character this path leaves to the reference.
        const uint64_t continuation = _mm512_cmplt_epu8_mask(v, Bytes(0xC0)) & high;
        // Sixteen characters of three bytes each (CJK) take a step of their
        // own, from the first that begins in the block, and so do the
        // sixteen after them while they can.
        if (((continuation >> carried) & kFortyNineBits) == kSixteenThreeByte &&
            DecodeSixteenThreeByte(carried == 0 ? v : _mm512_loadu_si512(in + i + carried), out + o)) {
            i += carried;
            carried = 0;
            do {
                i += 48;
                o += 16;
                if (i + 66 > n || o + 64 > space)
                    break;
                const __m512i w = _mm512_loadu_si512(in + i);
                if ((_mm512_cmplt_epi8_mask(w, Bytes(0xC0)) & kFortyNineBits) != kSixteenThreeByte)
                    break;
                if (!DecodeSixteenThreeByte(w, out + o))
                    break;
            } while (true);
            continue;
        }
        // One and two bytes (Latin, Cyrillic, Greek...) take less work.
        const int past = _mm512_cmpge_epu8_mask(v, Bytes(0xE0)) == 0
                             ? DecodeMixedBlock<false>(in + i, v, high, continuation, carried, out + o, o)
                             : DecodeMixedBlock<true>(in + i, v, high, continuation, carried, out + o, o);
        if (past >= 0) {
            i += 64;
            carried = static_cast<unsigned>(past);
            // The blocks after it, while they take the same steps: those of
            // sixteen three-byte characters go back to their own.
            while (i + 66 <= n && o + 64 <= space) {
                const __m512i w = _mm512_loadu_si512(in + i);
                const uint64_t nonAscii = _mm512_movepi8_mask(w);
                if (nonAscii == 0) {
                    _mm512_storeu_si512(out + o, Widen(in + i));
                    _mm512_storeu_si512(out + o + 32, Widen(in + i + 32));
                    i += 64;
                    o += 64;
                    continue;
                }
                const uint64_t followers = _mm512_cmplt_epi8_mask(w, Bytes(0xC0));
                const bool wide = _mm512_cmpge_epu8_mask(w, Bytes(0xE0)) != 0;
                if (wide && ((followers >> carried) & kFortyNineBits) == kSixteenThreeByte)
                    break;
                const int more = wide ? DecodeMixedBlock<true>(in + i, w, nonAscii, followers, carried, out + o, o)
                                      : DecodeMixedBlock<false>(in + i, w, nonAscii, followers, carried, out + o, o);
                if (more < 0)
                    break;
                i += 64;
                carried = static_cast<unsigned>(more);
            }
            continue;
        }
        if (carried != 0) {
            // The block from the next character's start again.
            i += carried;
            carried = 0;
            continue;
        }
        const uint64_t two = _mm512_cmpge_epu8_mask(v, Bytes(0xC2)) & _mm512_cmplt_epu8_mask(v, Bytes(0xE0));
        const uint64_t three = _mm512_cmpge_epu8_mask(v, Bytes(0xE0)) & _mm512_cmplt_epu8_mask(v, Bytes(0xF0));
        const uint64_t other = high & ~continuation & ~two & ~three;
        // E0 takes A0 to BF next, ED 80 to 9F (no surrogates).
        const __m512i next = _mm512_loadu_si512(in + i + 1);
        const uint64_t badSecond =
            (_mm512_cmpeq_epi8_mask(v, Bytes(0xE0)) & _mm512_cmplt_epu8_mask(next, Bytes(0xA0))) |
            (_mm512_cmpeq_epi8_mask(v, Bytes(0xED)) & _mm512_cmpge_epu8_mask(next, Bytes(0xA0)));
        // The block ends before a character that runs on past it.
        const uint64_t starts = ~continuation;
        int take = (in[i + 64] & 0xC0) == 0x80 ? HighestBelow(starts, 64) : 64;
        bool whole = true;
        for (int tries = 0; take > 0 && tries < 3; ++tries) {
            const uint64_t range = LowBits(static_cast<unsigned>(take));
            const uint64_t leadTwo = two & range, leadThree = three & range;
            // Where the characters that begin in the range put continuation
            // bytes, through the first byte after the range (which must be
            // none), and any that would fall past the block.
            const uint64_t expected = (leadTwo | leadThree) << 1 | leadThree << 2;
            const uint64_t spill = (leadTwo | leadThree) >> 63 | leadThree >> 62;
            const uint64_t checked = take == 64 ? ~uint64_t{0} : range | uint64_t{1} << take;
            const uint64_t errors = ((expected ^ continuation) & checked) | ((other | badSecond) & range);
            if (errors == 0 && spill == 0)
                break;
            // Only the characters that begin before the first fault (or
            // before the last try's end), checked again.
            whole = false;
            const unsigned fault = errors != 0 ? static_cast<unsigned>(__builtin_ctzll(errors)) : 64;
            const int before = HighestBelow(starts, fault + 1);
            take = tries == 2 ? 0 : before < take ? before : HighestBelow(starts, static_cast<unsigned>(take));
        }
        if (take <= 0)
            break;
        const uint64_t begins = starts & LowBits(static_cast<unsigned>(take));
        o += StoreKept(out + o, static_cast<__mmask32>(begins), UnitsBeginningAt(in + i));
        o += StoreKept(out + o, static_cast<__mmask32>(begins >> 32), UnitsBeginningAt(in + i + 32));
        i += static_cast<std::size_t>(take);
        if (!whole)
            break;
    }
    return {i + carried, o};
}

// The bytes of one to three units of UTF-8 in each 32-bit lane, first byte
// low; bytes a unit lacks are zero.
QX inline __m512i ThreeByteLanes(__m512i u) {
    const __m512i low6 = _mm512_or_si512(_mm512_and_si512(u, Lanes(0x3F)), Lanes(0x80));
    const __m512i mid6 = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 6), Lanes(0x3F)), Lanes(0x80));
    const __m512i three = _mm512_or_si512(
        _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 12), Lanes(0xE0)), _mm512_slli_epi32(mid6, 8)),
        _mm512_slli_epi32(low6, 16));
    const __m512i two =
        _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 6), Lanes(0xC0)), _mm512_slli_epi32(low6, 8));
    const __m512i lanes = _mm512_mask_mov_epi32(u, _mm512_cmpge_epu32_mask(u, Lanes(0x80)), two);
    return _mm512_mask_mov_epi32(lanes, _mm512_cmpge_epu32_mask(u, Lanes(0x800)), three);
}

QX Progress EncodeUtf8(const char16_t *in, std::size_t n, char *out, std::size_t space) noexcept {
    std::size_t i = 0, o = 0;
    while (i + 32 <= n && o + 96 <= space) {
        const __m512i u = _mm512_loadu_si512(in + i);
        const __mmask32 ascii = _mm512_cmplt_epu16_mask(u, Units(0x80));
        if (ascii == 0xFFFFFFFF) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + o), _mm512_cvtepi16_epi8(u));
            i += 32;
            o += 32;
            continue;
        }
        if (_mm512_cmplt_epu16_mask(u, Units(0x800)) == 0xFFFFFFFF) {
            // One or two bytes each (Latin, Cyrillic, Greek...), in 16-bit lanes.
            const __m512i two =
                _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi16(u, 6), Units(0xC0)),
                                _mm512_slli_epi16(_mm512_or_si512(_mm512_and_si512(u, Units(0x3F)), Units(0x80)), 8));
            const __m512i lanes = _mm512_mask_mov_epi16(two, ascii, u);
            // Every lane's first byte (U+0000 too), and the second where it is one.
            const __mmask64 keep = _mm512_test_epi8_mask(lanes, lanes) | 0x5555555555555555;
            o += StoreKeptBytes(out + o, keep, lanes);
            i += 32;
            continue;
        }
        if (_mm512_cmpeq_epi16_mask(_mm512_and_si512(u, Units(0xF800)), Units(0xD800)) != 0)
            break; // a surrogate: pairs and unpaired ones go to the reference
        for (int h = 0; h < 2; ++h) {
            const __m512i lanes = ThreeByteLanes(
                _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 16 * h))));
            const __mmask64 keep = _mm512_test_epi8_mask(lanes, lanes) | 0x1111111111111111;
            o += StoreKeptBytes(out + o, keep, lanes);
        }
        i += 32;
    }
    return {i, o};
}

QX Progress Decode1252(const unsigned char *in, std::size_t n, char16_t *out, std::size_t space) noexcept {
    std::size_t i = 0;
    // Bytes 0x80 to 0x9F go to the reference's table.
    for (; i + 64 <= n && i + 64 <= space; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        if ((_mm512_cmpge_epu8_mask(v, Bytes(0x80)) & _mm512_cmplt_epu8_mask(v, Bytes(0xA0))) != 0)
            break;
        _mm512_storeu_si512(out + i, Widen(in + i));
        _mm512_storeu_si512(out + i + 32, Widen(in + i + 32));
    }
    return {i, i};
}

QX Progress Encode1252(const char16_t *in, std::size_t n, char *out, std::size_t space) noexcept {
    std::size_t i = 0;
    // Units up to U+00FF but for U+0080 to U+009F are their own byte.
    for (; i + 32 <= n && i + 32 <= space; i += 32) {
        const __m512i u = _mm512_loadu_si512(in + i);
        if ((_mm512_cmpge_epu16_mask(u, Units(0x100)) |
             (_mm512_cmpge_epu16_mask(u, Units(0x80)) & _mm512_cmplt_epu16_mask(u, Units(0xA0)))) != 0)
            break;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm512_cvtepi16_epi8(u));
    }
    return {i, i};
}

} // namespace

const Kernels kKernels = {DecodeUtf8, EncodeUtf8, Decode1252, Encode1252};

} // namespace qexml3::transcode::avx512

#undef QX
#endif
