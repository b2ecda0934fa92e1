#include "system.hpp"

#include "unicode.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace qexml::tool {

void PrepareStreams() {}

std::vector<std::u16string> Arguments(int argc, char **argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(Utf8ToUtf16(argv[i]));
    return arguments;
}

// Found through the tool's run path: its own folder in a build, the library
// folder of an install.
const char *ModuleFileName() { return "libqexml3.so.1"; }

std::u16string MakePrivateFolder() {
    std::error_code error;
    std::string folder = (std::filesystem::temp_directory_path(error) / "qexml-XXXXXX").string();
    if (error || mkdtemp(folder.data()) == nullptr) // mode 0700, made in one step
        return {};
    return Utf8ToUtf16(folder);
}

void Write(Stream stream, std::u16string_view text) {
    const std::string bytes = Utf16ToUtf8(text);
    std::FILE *file = stream == Stream::out ? stdout : stderr;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
}

StdoutCapture::StdoutCapture() {
    int fds[2];
    std::fflush(stdout);
    if (pipe(fds) != 0)
        return;
    // A writer that fills the pipe gets an error rather than waiting for a
    // reader that comes only after the call.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    savedFd_ = dup(STDOUT_FILENO);
    if (savedFd_ < 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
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
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    savedFd_ = -1;
    std::string bytes;
    char buffer[512];
    for (ssize_t n; (n = read(readFd_, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(readFd_);
    readFd_ = -1;
    return bytes;
}

} // namespace qexml::tool
