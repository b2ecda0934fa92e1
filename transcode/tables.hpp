// Shuffle tables of the block paths, computed by the compiler.
//
// Decoding UTF-8 looks at 12 bytes at a time that start on a character. Bit
// k of a 12-bit mask tells that byte k ends a character (byte k + 1 is no
// continuation byte); the mask gives the lengths of the characters that the
// 12 bytes hold, and the table gives a shuffle that moves each character's
// bytes into a lane of its own: six 16-bit lanes when the first six
// characters have one or two bytes, four 32-bit lanes when the first four
// have one to three. Lanes hold the last byte lowest and the lead byte
// highest; lanes past the characters are zero.
//
// Encoding UTF-8 makes each unit's bytes in a lane and shuffles the lanes'
// bytes together: eight 16-bit lanes of one or two bytes, or four 32-bit
// lanes of one to three.
#pragma once

#include <array>
#include <cstdint>

namespace qexml3::transcode::tables {

enum Window : uint8_t { kNone = 0, kTwoByteLanes = 1, kThreeByteLanes = 2 };

struct DecodeWindow {
    uint8_t kind = kNone;
    uint8_t shuffle = 0;  // index into the table of its kind
    uint8_t consumed = 0; // the bytes of the characters that it takes
};

struct DecodeTables {
    std::array<DecodeWindow, 4096> windows{};
    std::array<std::array<uint8_t, 16>, 64> twoByte{};   // 6 characters of 1 or 2 bytes
    std::array<std::array<uint8_t, 16>, 81> threeByte{}; // 4 characters of 1 to 3 bytes
};

constexpr DecodeTables MakeDecodeTables() {
    DecodeTables t{};
    for (unsigned mask = 0; mask < 4096; ++mask) {
        unsigned lengths[12] = {};
        unsigned count = 0, start = 0;
        for (unsigned k = 0; k < 12; ++k)
            if (mask & (1u << k)) {
                lengths[count++] = k + 1 - start;
                start = k + 1;
            }
        bool two = count >= 6, three = count >= 4;
        for (unsigned j = 0; j < 6 && j < count; ++j)
            two = two && lengths[j] <= 2;
        for (unsigned j = 0; j < 4 && j < count; ++j)
            three = three && lengths[j] <= 3;
        DecodeWindow w{};
        if (two) {
            unsigned index = 0, consumed = 0;
            for (unsigned j = 0; j < 6; ++j) {
                index |= (lengths[j] - 1) << j;
                consumed += lengths[j];
            }
            w = {kTwoByteLanes, static_cast<uint8_t>(index), static_cast<uint8_t>(consumed)};
        } else if (three) {
            unsigned index = 0, consumed = 0, scale = 1;
            for (unsigned j = 0; j < 4; ++j) {
                index += (lengths[j] - 1) * scale;
                scale *= 3;
                consumed += lengths[j];
            }
            w = {kThreeByteLanes, static_cast<uint8_t>(index), static_cast<uint8_t>(consumed)};
        }
        t.windows[mask] = w;
    }
    for (unsigned index = 0; index < 64; ++index) {
        unsigned at = 0;
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned length = j < 6 ? ((index >> j) & 1) + 1 : 0;
            t.twoByte[index][2 * j] = length > 0 ? static_cast<uint8_t>(at + length - 1) : 0x80;
            t.twoByte[index][2 * j + 1] = length == 2 ? static_cast<uint8_t>(at) : 0x80;
            at += length;
        }
    }
    for (unsigned index = 0; index < 81; ++index) {
        unsigned at = 0, rest = index;
        for (unsigned j = 0; j < 4; ++j) {
            const unsigned length = rest % 3 + 1;
            rest /= 3;
            for (unsigned b = 0; b < 4; ++b) // byte b of the lane: the b-th byte from the character's end
                t.threeByte[index][4 * j + b] = b < length ? static_cast<uint8_t>(at + length - 1 - b) : 0x80;
            at += length;
        }
    }
    return t;
}

inline constexpr DecodeTables kDecode = MakeDecodeTables();

struct PackEntry {
    std::array<uint8_t, 16> shuffle{};
    uint8_t length = 0;
};

// Eight 16-bit lanes, each with its first byte low and, where bit j of the
// index is set, a second byte high.
constexpr std::array<PackEntry, 256> MakePackTwoByte() {
    std::array<PackEntry, 256> t{};
    for (unsigned index = 0; index < 256; ++index) {
        unsigned at = 0;
        for (unsigned j = 0; j < 8; ++j) {
            t[index].shuffle[at++] = static_cast<uint8_t>(2 * j);
            if (index & (1u << j))
                t[index].shuffle[at++] = static_cast<uint8_t>(2 * j + 1);
        }
        t[index].length = static_cast<uint8_t>(at);
        for (; at < 16; ++at)
            t[index].shuffle[at] = 0x80;
    }
    return t;
}

// Four 32-bit lanes with one to three bytes each, first byte lowest: bit j
// of the index tells lane j has a second byte, bit j + 4 a third.
constexpr std::array<PackEntry, 256> MakePackThreeByte() {
    std::array<PackEntry, 256> t{};
    for (unsigned index = 0; index < 256; ++index) {
        unsigned at = 0;
        for (unsigned j = 0; j < 4; ++j) {
            const unsigned length = 1 + ((index >> j) & 1) + ((index >> (j + 4)) & 1);
            for (unsigned b = 0; b < length; ++b)
                t[index].shuffle[at++] = static_cast<uint8_t>(4 * j + b);
        }
        t[index].length = static_cast<uint8_t>(at);
        for (; at < 16; ++at)
            t[index].shuffle[at] = 0x80;
    }
    return t;
}

// Eight 16-bit lanes, of which those whose bit is set in the index are
// kept, in order: the units of sixteen bytes of one- and two-byte
// characters, without the lanes of their continuation bytes. Each shuffle
// lies on a 16-byte boundary, and the lengths (in units) apart.
struct KeepTable {
    alignas(64) std::array<std::array<uint8_t, 16>, 256> shuffle{};
    std::array<uint8_t, 256> length{};
};

constexpr KeepTable MakeKeepUnits() {
    KeepTable t{};
    for (unsigned index = 0; index < 256; ++index) {
        unsigned at = 0;
        for (unsigned j = 0; j < 8; ++j)
            if (index & (1u << j)) {
                t.shuffle[index][at++] = static_cast<uint8_t>(2 * j);
                t.shuffle[index][at++] = static_cast<uint8_t>(2 * j + 1);
            }
        t.length[index] = static_cast<uint8_t>(at / 2);
        for (; at < 16; ++at)
            t.shuffle[index][at] = 0x80;
    }
    return t;
}

inline constexpr KeepTable kKeepUnits = MakeKeepUnits();
inline constexpr std::array<PackEntry, 256> kPackTwoByte = MakePackTwoByte();
inline constexpr std::array<PackEntry, 256> kPackThreeByte = MakePackThreeByte();

} // namespace qexml3::transcode::tables
