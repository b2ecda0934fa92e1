// The character-at-a-time conversions: the reference that every block path
// must agree with, and the code that takes over from a block path for the
// tails of a text, for ill-formed input and for what a block path does not
// handle. Each step starts and ends on a character boundary, so a block path
// and these steps may take turns anywhere.
#pragma once

#include "transcode/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qexml3::transcode::scalar {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 for 0x80 to 0x9F. The five bytes that the code page leaves
// unassigned keep their own value, so that every byte survives a round trip.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Where the converted units go: nowhere when only measuring, otherwise into
// a bounded buffer. `room` reports false once the buffer cannot take n more.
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
    std::size_t count() const noexcept { return count_; }
    Unit *cursor() const noexcept { return out_ + count_; }
    std::size_t space() const noexcept { return ~std::size_t{0} - count_; }
    void advance(std::size_t n) noexcept { count_ += n; }

private:
    Unit *out_;
    std::size_t count_ = 0;
};

inline bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// The character, or else the maximal ill-formed subpart, that starts with
// the non-ASCII byte at in[i].
struct Sequence {
    std::size_t length; // its bytes
    bool wellFormed;
    char32_t cp; // the character, when well-formed
};

inline Sequence read_sequence(const unsigned char *in, std::size_t n, std::size_t i) noexcept {
    const std::size_t start = i;
    const unsigned char lead = in[i];
    // The sequence length and the allowed range of its second byte.
    const Utf8Lead rule = Utf8LeadOf(lead);
    const std::size_t need = static_cast<std::size_t>(rule.continuations);
    const unsigned char lo = rule.low, hi = rule.high;
    char32_t cp = Utf8LeadBits(lead, rule.continuations);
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
    return {i - start, ok, cp};
}

// Decodes the sequence that starts with the non-ASCII byte at in[i] and moves
// i past it; each maximal ill-formed subpart becomes one U+FFFD. False when
// the output has no room.
template <class Out>
bool decode_sequence(const unsigned char *in, std::size_t n, std::size_t &i, Out &out) noexcept {
    const Sequence sequence = read_sequence(in, n, i);
    i += sequence.length;
    char32_t cp = sequence.cp;
    if (!sequence.wellFormed) {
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

// Decodes UTF-8 from in[i] until i reaches `stop` or the end, a character
// at a time: ASCII bytes, the two-byte sequences of the Latin scripts
// inline, anything else through decode_sequence. Ends after a whole
// character or ill-formed subpart, so i may pass `stop`. False when the
// output has no room.
template <class Out>
bool decode_utf8(const unsigned char *in, std::size_t n, std::size_t &i, std::size_t stop, Out &out) noexcept {
    while (i < stop) {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            if (!out.room(1))
                return false;
            out.put(lead);
            ++i;
        } else if (lead >= 0xC2 && lead <= 0xDF && i + 1 < n && is_continuation(in[i + 1])) {
            if (!out.room(1))
                return false;
            out.put(static_cast<char16_t>(((lead & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu)));
            i += 2;
        } else if (!decode_sequence(in, n, i, out)) {
            return false;
        }
    }
    return true;
}

// Encodes one character of UTF-16 at in[i] (a pair counts as one; an
// unpaired surrogate becomes U+FFFD) and moves i past it.
template <class Out>
bool encode_utf8_char(const char16_t *in, std::size_t n, std::size_t &i, Out &out) noexcept {
    char32_t c = in[i++];
    if (c < 0x80) {
        if (!out.room(1))
            return false;
        out.put(static_cast<char>(c));
        return true;
    }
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
    return true;
}

// Encodes from in[i] until i reaches `stop` or the end, a character at a
// time; a pair that straddles `stop` is taken whole.
template <class Out>
bool encode_utf8(const char16_t *in, std::size_t n, std::size_t &i, std::size_t stop, Out &out) noexcept {
    while (i < stop)
        if (!encode_utf8_char(in, n, i, out))
            return false;
    return true;
}

inline char16_t decode_1252_byte(unsigned char b) noexcept {
    return b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t(b);
}

inline char encode_1252_char(char32_t c) noexcept {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (unsigned k = 0; k < 32; ++k)
        if (kWindows1252High[k] == c)
            return static_cast<char>(0x80 + k);
    return '?';
}

// One byte per character; a surrogate pair is one character, "?" like any
// other that the code page lacks.
template <class Out>
bool encode_1252(const char16_t *in, std::size_t n, std::size_t &i, std::size_t stop, Out &out) noexcept {
    while (i < stop) {
        const char16_t c = in[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < n && in[i] >= 0xDC00 && in[i] <= 0xDFFF)
            ++i;
        if (!out.room(1))
            return false;
        out.put(encode_1252_char(c));
    }
    return true;
}

} // namespace qexml3::transcode::scalar
