/*
 * Replaces a file durably and times work in a child process, both with POSIX calls. The two
 * replacing functions end alike: sync through a descriptor, close it, and rename only when each
 * step before succeeded, so an earlier failure leaves the old file in place. TimeInChild forks,
 * runs and times the work in the child, and brings the figure back through a pipe before it
 * collects the child.
 */
#include "bench/file_ops.hpp"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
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
    // close stands left of && so that it runs after a failed write or sync too; with the operands
    // swapped the descriptor would stay open.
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

const bool CanFork = true;

double TimeInChild(const std::function<void()> &prepare, const std::function<bool()> &run) {
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    // Pending stdio output is written out first, so that the child does not start with a second
    // copy of it.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        prepare();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double result = ok ? seconds : -1;
        const bool sent = ::write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 1); // no destructors, no atexit handlers: the parent owns all of it
    }
    ::close(channel[1]);
    double result = -1;
    // The read waits until the child has written its figure or ended. A child that dies early
    // leaves the pipe without a writer, so the read gives 0 bytes and the result becomes -1.
    if (child < 0 || ::read(channel[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result = -1;
    ::close(channel[0]);
    int status = 0;
    if (child > 0 && (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        result = -1;
    return result;
}

} // namespace qexml3::bench
