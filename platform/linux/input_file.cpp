#include "platform/common/input_reads.hpp"
#include "platform/linux/paths.hpp"
#include "platform/platform.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qexml3::platform {

// The C library's search is the fastest there is here.
const char *find_zero_byte(const char *text, std::size_t bytes) noexcept {
    return static_cast<const char *>(std::memchr(text, 0, bytes));
}

InputFile::~InputFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

bool InputFile::open(const char16_t *path) noexcept {
    int fd = -1;
    try {
        std::string native;
        if (!native_path(path, native))
            return false;
        // Non-blocking, so that a FIFO does not wait for a writer (and a
        // device does not wait for its line); no controlling terminal.
        fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } catch (const std::bad_alloc &) {
        return false; // no memory for the converted path: the file cannot be named
    }
    if (fd < 0)
        return false;
    handle_ = fd;
    // The same descriptor proves it a regular file: a path that another
    // process changes in between can not slip a FIFO or a device past.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Regular files ignore the flag; clear it so reads are plain reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    openedSize_ = static_cast<int64_t>(info.st_size);
    return true;
}

// The size that opening learned: a regular file's size, from the same
// status query that proved it regular.
bool InputFile::size(uint64_t &bytes) noexcept {
    if (handle_ < 0 || openedSize_ < 0)
        return false;
    bytes = static_cast<uint64_t>(openedSize_);
    return true;
}

int64_t ReadSomeAt(intptr_t handle, uint64_t offset, void *buffer, std::size_t bytes) noexcept {
    for (;;) {
        const ssize_t got = ::pread(static_cast<int>(handle), buffer, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 ? -1 : static_cast<int64_t>(got);
    }
}

} // namespace qexml3::platform
