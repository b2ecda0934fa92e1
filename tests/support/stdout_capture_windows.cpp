/*
 * Redirects the descriptor behind stdout to a randomly named temporary file, and stop() restores
 * it from the duplicate in savedFd_, which is negative while no capture runs.
 */
#include "support/stdout_capture.hpp"

#include "support/files.hpp"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <random>

namespace qexml3::test {

StdoutCapture::StdoutCapture() {
    std::random_device entropy;
    file_ = (std::filesystem::temp_directory_path() / ("qexml3-stdout-" + std::to_string(entropy()))).string();
    // Binary mode keeps the runtime from writing each \n as \r\n, so the text comes back as
    // printed.
    const int fd = _open(file_.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
    if (fd < 0)
        return;
    std::fflush(stdout);
    savedFd_ = _dup(_fileno(stdout));
    _dup2(fd, _fileno(stdout));
    _close(fd);
}

StdoutCapture::~StdoutCapture() { stop(); }

std::string StdoutCapture::stop() {
    if (savedFd_ < 0)
        return {};
    std::fflush(stdout);
    _dup2(savedFd_, _fileno(stdout));
    _close(savedFd_);
    savedFd_ = -1;
    std::string text = ReadBytes(file_);
    std::remove(file_.c_str());
    return text;
}

} // namespace qexml3::test
