// What the last load of a tree left behind when it failed: the parse
// message and where, in the text as the host wrote it, the parse stopped.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>

namespace qexml3::load {

struct LoadError {
    const char *message = nullptr; // a parse message; null when there is none
    int32_t line = 0;              // 1-based
    int32_t column = 0;            // 1-based, in characters
    int64_t offset = 0;            // 0-based, in bytes of a file or units of a string
};

// The bytes that a load read, as they were before the load changed any of
// them: a block in memory, or a file that is read again.
class LoadSource {
public:
    LoadSource(const void *bytes, std::size_t size) noexcept
        : memory_(static_cast<const unsigned char *>(bytes)), size_(size) {}
    LoadSource(platform::InputFile &file, uint64_t size) noexcept : file_(&file), size_(size) {}

    uint64_t size() const noexcept { return size_; }
    // The byte at `offset`, or -1 at and beyond the end (or when the file
    // cannot be read again).
    int At(uint64_t offset);

private:
    const unsigned char *memory_ = nullptr;
    platform::InputFile *file_ = nullptr;
    uint64_t size_;
    // The piece of the file read last.
    static constexpr std::size_t kPiece = 4096;
    unsigned char piece_[kPiece];
    uint64_t pieceStart_ = 0;
    std::size_t pieceSize_ = 0;
};

// The position of unit `index` of the text that a load parsed, for the
// 16-bit road: the units from byte `start` of the source (the first "<")
// after the ampersand pre-pass. The offset is in bytes of the source.
LoadError LocateInWideText(LoadSource &source, std::size_t start, std::size_t index);

// The same for the 8-bit road: the text converted with `codePage` from byte
// `start` of the source.
LoadError LocateInNarrowText(LoadSource &source, std::size_t start, platform::CodePage codePage, std::size_t index);

// Where a parsed text came from: the bytes of the source from byte `start`,
// read on the 16-bit road (`wide`) or converted with `codePage`; a host's
// string counts its offsets in units, a file in bytes.
struct TextOrigin {
    LoadSource &source;
    std::size_t start;
    bool wide;
    platform::CodePage codePage;
    bool fromString;
};

// The position of unit `index` of that text, on its road and in its offsets.
LoadError LocateInText(const TextOrigin &origin, std::size_t index);

} // namespace qexml3::load
