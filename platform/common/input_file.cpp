#include "platform/common/input_reads.hpp"
#include "platform/platform.hpp"

namespace qexml3::platform {

bool InputFile::read_all(void *buffer, std::size_t bytes) noexcept { return read_at(0, buffer, bytes); }

// A file gives what is asked for in pieces; a read that gives nothing before
// the end counts as a failure.
bool InputFile::read_at(uint64_t offset, void *buffer, std::size_t bytes) noexcept {
    auto *out = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < bytes) {
        const std::size_t piece = bytes - done < kReadPiece ? bytes - done : kReadPiece;
        const int64_t got = ReadSomeAt(handle_, offset + done, out + done, piece);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace qexml3::platform
