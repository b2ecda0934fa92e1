#include "platform/stdout_capture.hpp"

#include <cstdio>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qexml3::platform {

namespace {

// A pipe whose writer gets an error rather than waiting when it fills up,
// for a reader that comes only after the call. Windows' CRT pipes block, but
// one of 64 KiB holds a short message.
bool OpenPipe(int fds[2]) {
#ifdef _WIN32
    return _pipe(fds, 65536, _O_BINARY) == 0;
#else
    if (pipe(fds) != 0)
        return false;
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    return true;
#endif
}

} // namespace

StdoutCapture::StdoutCapture() {
    int fds[2];
    std::fflush(stdout);
    if (!OpenPipe(fds))
        return;
    const int out = fileno(stdout);
    savedFd_ = dup(out);
    if (savedFd_ < 0 || dup2(fds[1], out) < 0) {
        if (savedFd_ >= 0)
            close(savedFd_);
        savedFd_ = -1;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]);
    readFd_ = fds[0];
}

StdoutCapture::~StdoutCapture() { stop(); }

std::string StdoutCapture::stop() {
    if (savedFd_ < 0)
        return {};
    std::fflush(stdout);
    dup2(savedFd_, fileno(stdout));
    close(savedFd_);
    savedFd_ = -1;
    std::string bytes;
    char buffer[512];
    for (int n; (n = static_cast<int>(read(readFd_, buffer, sizeof buffer))) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(readFd_);
    readFd_ = -1;
    return bytes;
}

} // namespace qexml3::platform
