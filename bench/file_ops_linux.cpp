#include "bench/file_ops.hpp"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qexml3::bench {

// The module's save makes its temporary file durable with fdatasync too.
const char *const SyncCallName = "fdatasync";

bool WriteAndReplace(const std::string &path, const void *data, std::size_t size) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size) && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool SyncAndReplace(const std::string &temporary, const std::string &path) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace qexml3::bench
