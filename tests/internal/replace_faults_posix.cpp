/*
 * Runs the platform's replace_file with at most one of its steps swapped for a failing one, so
 * that the real code meets the fault at that point while its other steps still work on the disk.
 */
#include "internal/replace_faults.hpp"

#include "platform/linux/replace_file.hpp"

#include <cerrno>
#include <unistd.h>

namespace qexml3::test {

bool ReplaceWithFault(ReplaceFault fault, const std::u16string &path, const std::string &bytes) {
    using platform::FileSteps;
    // A copy, so the fault ends with this call and the shared steps stay as they are.
    FileSteps steps = platform::SystemFileSteps;
    switch (fault) {
    case ReplaceFault::none:
        break;
    case ReplaceFault::create:
        steps.create = [](const char *) {
            errno = ENOSPC;
            return -1;
        };
        break;
    case ReplaceFault::write:
        steps.write = [](int, const void *, std::size_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
        break;
    case ReplaceFault::shortWrite:
        // A real write of half the bytes, rounded down: offered 9, it asks for 4 and sets no error
        // of its own.
        steps.write = [](int fd, const void *data, std::size_t size) { return ::write(fd, data, size / 2); };
        break;
    case ReplaceFault::flush:
        steps.sync = [](int) {
            errno = EIO;
            return -1;
        };
        break;
    case ReplaceFault::close:
        // close reports deferred write errors; the descriptor is gone all the same.
        steps.close = [](int fd) {
            ::close(fd);
            // Set after the real close, which may change errno itself.
            errno = EIO;
            return -1;
        };
        break;
    case ReplaceFault::replace:
        steps.rename = [](const char *, const char *) {
            errno = EXDEV;
            return -1;
        };
        break;
    }
    return platform::replace_file(steps, path.c_str(), bytes.data(), bytes.size());
}

} // namespace qexml3::test
