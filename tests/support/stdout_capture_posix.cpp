/*
 * Swaps descriptor 1 for a temporary file and later puts it back from a saved duplicate; a
 * negative savedFd_ means no capture is running, so a repeated stop() returns an empty string.
 */
#include "support/stdout_capture.hpp"

#include "support/files.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace qexml3::test {

StdoutCapture::StdoutCapture() {
    char name[] = "/tmp/qexml3-stdout-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return;
    file_ = name;
    // Flushing first sends text buffered earlier to the old target.
    std::fflush(stdout);
    savedFd_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

StdoutCapture::~StdoutCapture() { stop(); }

std::string StdoutCapture::stop() {
    if (savedFd_ < 0)
        return {};
    std::fflush(stdout);
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    savedFd_ = -1;
    std::string text = ReadBytes(file_);
    unlink(file_.c_str());
    return text;
}

} // namespace qexml3::test
