// UTF-8 and Windows-1252 to and from UTF-16, as the Windows conversion calls
// do them for the two code pages that the module uses.
#include "platform/platform.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qexml3::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 for 0x80 to 0x9F. The five bytes that the code page leaves
// unassigned keep their own value, so that every byte survives a round trip.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Where the converted units go: nowhere when only measuring, otherwise into
// a bounded buffer. `put` reports false once the buffer is full.
template <class Unit>
class Sink {
public:
    Sink(Unit *out, std::size_t capacity) noexcept : out_(out), capacity_(out ? capacity : ~std::size_t{0}) {}

    bool room(std::size_t n) const noexcept { return capacity_ - count_ >= n; }
    void put(Unit u) noexcept {
        if (out_)
            out_[count_] = u;
        ++count_;
    }
    // Copies a run of ASCII units, widening or narrowing them.
    template <class From>
    void put_ascii(const From *from, std::size_t n) noexcept {
        if (out_)
            for (std::size_t i = 0; i < n; ++i)
                out_[count_ + i] = static_cast<Unit>(from[i]);
        count_ += n;
    }
    std::size_t count() const noexcept { return count_; }
    // The next unit to write and the room left behind it; null when only
    // measuring.
    Unit *cursor() const noexcept { return out_ ? out_ + count_ : nullptr; }
    std::size_t space() const noexcept { return capacity_ - count_; }
    void advance(std::size_t n) noexcept { count_ += n; }

private:
    Unit *out_;
    std::size_t capacity_;
    std::size_t count_ = 0;
};

// A sink whose buffer has room for every unit that the input can give, as
// when UTF-8 is decoded into at least as many units as it has bytes, or
// encoded into three bytes for each unit: it checks nothing.
template <class Unit>
class UncheckedSink {
public:
    explicit UncheckedSink(Unit *out) noexcept : out_(out) {}

    bool room(std::size_t) const noexcept { return true; }
    void put(Unit u) noexcept { out_[count_++] = u; }
    template <class From>
    void put_ascii(const From *from, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i)
            out_[count_ + i] = static_cast<Unit>(from[i]);
        count_ += n;
    }
    std::size_t count() const noexcept { return count_; }
    Unit *cursor() const noexcept { return out_ + count_; }
    std::size_t space() const noexcept { return ~std::size_t{0} - count_; }
    void advance(std::size_t n) noexcept { count_ += n; }

private:
    Unit *out_;
    std::size_t count_ = 0;
};

// The runs of ASCII that the fast paths find are taken in pieces of this
// many units, which are copied while they are still in the cache.
constexpr std::size_t kAsciiPiece = 256;

// The length of the run of ASCII bytes at `p`, tested eight at a time.
std::size_t ascii_run(const char *p, std::size_t n) noexcept {
    if (n > kAsciiPiece)
        n = kAsciiPiece;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080u)
            break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

// The length of the run of units below U+0080 at `p`, four at a time.
std::size_t ascii_run(const char16_t *p, std::size_t n) noexcept {
    if (n > kAsciiPiece)
        n = kAsciiPiece;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0xFF80FF80FF80FF80u)
            break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// Whole blocks of 16 ASCII units converted in one step each, while the
// input holds them and the output has room: bytes widened to units, units
// narrowed to bytes (or only counted, when measuring). Each gives how many
// units it took (a multiple of 16, 0 without SSE2); the scalar paths do the
// rest.
template <class Out>
std::size_t widen_ascii_blocks(const unsigned char *in, std::size_t n, Out &out) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    char16_t *to = out.cursor();
    const std::size_t limit = n < out.space() ? n : out.space();
    const __m128i zeros = _mm_setzero_si128();
    for (; i + 16 <= limit; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        if (to != nullptr) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(bytes, zeros));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8), _mm_unpackhi_epi8(bytes, zeros));
        }
    }
    out.advance(i);
#else
    static_cast<void>(in), static_cast<void>(n), static_cast<void>(out);
#endif
    return i;
}

template <class Out>
std::size_t narrow_ascii_blocks(const char16_t *in, std::size_t n, Out &out) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    // When only measuring, the blocks are counted.
    char *to = out.cursor();
    const std::size_t limit = n < out.space() ? n : out.space();
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zeros = _mm_setzero_si128();
    for (; i + 16 <= limit; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 8));
        const __m128i above = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, zeros)) != 0xFFFF)
            break;
        if (to != nullptr)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_packus_epi16(a, b));
    }
    out.advance(i);
#else
    static_cast<void>(in), static_cast<void>(n), static_cast<void>(out);
#endif
    return i;
}

// Eight ASCII bytes widened in one step, when the input holds them and the
// output has room; gives 8, or 0 when it took nothing.
template <class Out>
std::size_t widen_ascii_word(const unsigned char *in, std::size_t n, Out &out) noexcept {
    if (n < 8 || !out.room(8))
        return 0;
    uint64_t word;
    std::memcpy(&word, in, 8);
    if ((word & 0x8080808080808080u) != 0)
        return 0;
    if (char16_t *to = out.cursor()) {
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
        for (std::size_t k = 0; k < 8; ++k)
            to[k] = in[k];
#endif
    }
    out.advance(8);
    return 8;
}

bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// Decodes the sequence that starts with the non-ASCII byte at in[i] and moves
// i past it; each maximal ill-formed subpart becomes one U+FFFD. False when
// the output has no room.
template <class Out>
bool decode_sequence(const unsigned char *in, std::size_t n, std::size_t &i, Out &out) noexcept {
    const unsigned char lead = in[i];
    // The sequence length and the allowed range of its second byte.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    }
    ++i;
    bool ok = need > 0;
    for (std::size_t k = 0; ok && k < need; ++k) {
        const unsigned char b = i < n ? in[i] : 0;
        const bool fits = i < n && (k == 0 ? (b >= lo && b <= hi) : is_continuation(b));
        if (!fits) {
            ok = false;
            break;
        }
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    if (!ok) {
        // The bytes consumed so far (lead and any valid continuations)
        // form one maximal ill-formed subpart.
        if (!out.room(1))
            return false;
        out.put(kReplacement);
    } else if (cp >= 0x10000) {
        if (!out.room(2))
            return false;
        cp -= 0x10000;
        out.put(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        if (!out.room(1))
            return false;
        out.put(static_cast<char16_t>(cp));
    }
    return true;
}

// Decodes UTF-8: blocks of ASCII many bytes per step, and text that mixes in
// other characters a character at a time, with the two-byte sequences of the
// Latin scripts taken inline, until a run of ASCII is long enough for the
// blocks again.
template <class Out>
bool decode_utf8(const unsigned char *in, std::size_t n, Out &out) noexcept {
    constexpr std::size_t kBackToBlocks = 16;
    std::size_t i = 0;
    while (i < n) {
        i += widen_ascii_blocks(in + i, n - i, out);
        for (std::size_t ascii = 0; i < n && ascii < kBackToBlocks;) {
            const unsigned char lead = in[i];
            if (lead < 0x80) {
                const std::size_t run = widen_ascii_word(in + i, n - i, out);
                if (run == 0) {
                    if (!out.room(1))
                        return false;
                    out.put(lead);
                }
                i += run != 0 ? run : 1;
                ascii += run != 0 ? run : 1;
                continue;
            }
            ascii = 0;
            if (lead >= 0xC2 && lead <= 0xDF && i + 1 < n && is_continuation(in[i + 1])) {
                if (!out.room(1))
                    return false;
                out.put(static_cast<char16_t>(((lead & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu)));
                i += 2;
                continue;
            }
            if (!decode_sequence(in, n, i, out))
                return false;
        }
    }
    return true;
}

// Copies the run of ASCII units at in[i] to `out` and moves i past it;
// false when the output has no room for it.
template <class Out>
bool narrow_ascii(const char16_t *in, std::size_t n, std::size_t &i, Out &out) noexcept {
    i += narrow_ascii_blocks(in + i, n - i, out);
    const std::size_t run = ascii_run(in + i, n - i);
    if (run == 0)
        return true;
    if (!out.room(run))
        return false;
    out.put_ascii(in + i, run);
    i += run;
    return true;
}

template <class Out>
bool encode_utf8(const char16_t *in, std::size_t n, Out &out) noexcept {
    std::size_t i = 0;
    while (i < n) {
        if (!narrow_ascii(in, n, i, out))
            return false;
        if (i == n)
            break;
        char32_t c = in[i++];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i < n && in[i] >= 0xDC00 && in[i] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(in[i++]) - 0xDC00);
            else
                c = kReplacement;
        }
        if (c < 0x800) {
            if (!out.room(2))
                return false;
            out.put(static_cast<char>(0xC0 | (c >> 6)));
            out.put(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            if (!out.room(3))
                return false;
            out.put(static_cast<char>(0xE0 | (c >> 12)));
            out.put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.put(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            if (!out.room(4))
                return false;
            out.put(static_cast<char>(0xF0 | (c >> 18)));
            out.put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.put(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// Every byte gives exactly one unit.
template <class Out>
bool decode_1252(const unsigned char *in, std::size_t n, Out &out) noexcept {
    if (!out.room(n))
        return false;
    std::size_t i = 0;
    while (i < n) {
        i += widen_ascii_blocks(in + i, n - i, out);
        const std::size_t run = ascii_run(reinterpret_cast<const char *>(in + i), n - i);
        out.put_ascii(in + i, run);
        i += run;
        for (; i < n && in[i] >= 0x80; ++i)
            out.put(in[i] < 0xA0 ? kWindows1252High[in[i] - 0x80] : char16_t(in[i]));
    }
    return true;
}

char encode_1252_char(char32_t c) noexcept {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (unsigned k = 0; k < 32; ++k)
        if (kWindows1252High[k] == c)
            return static_cast<char>(0x80 + k);
    return '?';
}

// One byte per character; a surrogate pair is one character.
template <class Out>
bool encode_1252(const char16_t *in, std::size_t n, Out &out) noexcept {
    std::size_t i = 0;
    while (i < n) {
        if (!narrow_ascii(in, n, i, out))
            return false;
        if (i == n)
            break;
        const char16_t c = in[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < n && in[i] >= 0xDC00 && in[i] <= 0xDFFF)
            ++i;
        if (!out.room(1))
            return false;
        out.put(encode_1252_char(c));
    }
    return true;
}

} // namespace

bool ansi_is_single_byte() noexcept { return true; } // Windows-1252

std::size_t multibyte_to_wide(CodePage codePage, const char *input, std::size_t length, char16_t *output,
                              std::size_t capacity) noexcept {
    if (length == 0 || input == nullptr)
        return 0;
    if (codePage == CodePage::ansi && output == nullptr)
        return length;
    const auto *bytes = reinterpret_cast<const unsigned char *>(input);
    if (codePage == CodePage::utf8 && output != nullptr && capacity >= length) {
        // Each byte gives at most one unit.
        UncheckedSink<char16_t> out(output);
        decode_utf8(bytes, length, out);
        return out.count();
    }
    Sink<char16_t> out(output, capacity);
    const bool done = codePage == CodePage::utf8 ? decode_utf8(bytes, length, out) : decode_1252(bytes, length, out);
    return done ? out.count() : 0;
}

std::size_t wide_to_multibyte(CodePage codePage, const char16_t *input, std::size_t length, char *output,
                              std::size_t capacity) noexcept {
    if (length == 0 || input == nullptr)
        return 0;
    if (codePage == CodePage::utf8 && output != nullptr && capacity / 3 >= length) {
        // Each unit gives at most three bytes (a pair, four for two units).
        UncheckedSink<char> out(output);
        encode_utf8(input, length, out);
        return out.count();
    }
    Sink<char> out(output, capacity);
    const bool done = codePage == CodePage::utf8 ? encode_utf8(input, length, out) : encode_1252(input, length, out);
    return done ? out.count() : 0;
}

} // namespace qexml3::platform
