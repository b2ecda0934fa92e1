#include "system.hpp"

#include "unicode.hpp"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace qexml::tool {

void PrepareStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::u16string> Arguments(int, char **) {
    // The narrow arguments have passed through the ANSI code page; the wide
    // command line has every character.
    std::vector<std::u16string> arguments;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t *>(wide[i]));
    LocalFree(wide);
    return arguments;
}

// The system's search for a library starts in the folder of the program.
const char *ModuleFileName() { return "qexml3.dll"; }

std::u16string MakePrivateFolder() {
    // The temporary folder belongs to the user; a new folder in it inherits
    // its access rights.
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH)
        return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::wstring folder = std::wstring(base, length) + L"qexml-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount() + static_cast<DWORD>(attempt));
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return std::u16string(folder.begin(), folder.end());
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

void Write(Stream stream, std::u16string_view text) {
    std::FILE *file = stream == Stream::out ? stdout : stderr;
    HANDLE handle = GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console shows wide text as it is, whatever its code page.
        std::fflush(file);
        while (!text.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(text.size() < 16384 ? text.size() : 16384);
            if (!WriteConsoleW(handle, text.data(), chunk, &written, nullptr) || written == 0)
                return;
            text.remove_prefix(written);
        }
        return;
    }
    const std::string bytes = Utf16ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
}

StdoutCapture::StdoutCapture() {
    int fds[2];
    std::fflush(stdout);
    // The module writes at most a short message: the pipe holds it without a
    // reader.
    if (_pipe(fds, 65536, _O_BINARY) != 0)
        return;
    savedFd_ = _dup(_fileno(stdout));
    if (savedFd_ < 0 || _dup2(fds[1], _fileno(stdout)) != 0) {
        if (savedFd_ >= 0)
            _close(savedFd_);
        savedFd_ = -1;
        _close(fds[0]);
        _close(fds[1]);
        return;
    }
    _close(fds[1]);
    readFd_ = fds[0];
}

StdoutCapture::~StdoutCapture() { stop(); }

std::string StdoutCapture::stop() {
    if (savedFd_ < 0)
        return {};
    std::fflush(stdout);
    _dup2(savedFd_, _fileno(stdout));
    _close(savedFd_);
    savedFd_ = -1;
    std::string bytes;
    char buffer[512];
    for (int n; (n = _read(readFd_, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    _close(readFd_);
    readFd_ = -1;
    return bytes;
}

} // namespace qexml::tool
