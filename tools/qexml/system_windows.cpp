/*
 * Carries out the tool's dealings with Windows through wide Win32 calls and the C runtime's
 * descriptors. Names and text stay UTF-16 up to the system call, so they do not depend on the ANSI
 * code page. Text for a console is written as wide characters, while a file or pipe receives UTF-8
 * bytes. PrepareStreams has to run before the streams are used, because ReadAll and Output work on
 * the descriptors whose mode it sets. Output buffers bytes, remembers its first write error and
 * hands it over as text in finish().
 */
#include "system.hpp"

#include "unicode.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winver.h>

namespace qexml3::tool {

namespace {

// Both character types have 16 bits here, so the units are copied one by one and surrogate pairs
// stay whole. Narrow16 reads up to the first zero unit, so its argument must be terminated and not
// null.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::u16string Narrow16(const wchar_t *text) { return reinterpret_cast<const char16_t *>(text); }

std::u16string ErrnoText(int error) { return Utf8ToUtf16(std::strerror(error)); }

// The common errors get the wording that strerror has for them on Linux, so those messages do not
// differ between the systems.
std::u16string SystemErrorText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return u"No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return u"Permission denied";
    default:
        return u"cannot be read (system error " + Utf8ToUtf16(std::to_string(error)) + u")";
    }
}

// GetConsoleMode fails for a file or a pipe, which is how a redirected stream is told from a
// console.
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// A console shows wide text as it is, whatever its code page.
void WriteConsole(HANDLE handle, std::u16string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        // Long text goes out in pieces: 40000 units become writes of 16384, 16384 and 7232 if each
        // is taken whole.
        const auto chunk = static_cast<DWORD>(text.size() < 16384 ? text.size() : 16384);
        if (!WriteConsoleW(handle, text.data(), chunk, &written, nullptr) || written == 0)
            return;
        text.remove_prefix(written);
    }
}

} // namespace

// In the runtime's text mode a written "\n" would become "\r\n", and a Ctrl-Z in the input would
// end it. Binary mode passes the bytes through unchanged.
void PrepareStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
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
    // Starts at 1 to leave out the program's name. The strings are copied, since LocalFree
    // releases the one block that holds them all.
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(Narrow16(wide[i]));
    LocalFree(wide);
    return arguments;
}

// The system's search for a library starts in the folder of the program.
const char *ModuleFileName() { return "qexml3.dll"; }

ModuleFile DescribeModuleAt(const void *address) {
    ModuleFile described;
    HMODULE module = nullptr;
    // The address may lie anywhere inside the module. The reference count is left alone, so there
    // is no FreeLibrary to match this call.
    if (address == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return described;
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(module, path, 32768);
    // A path that does not fit is cut and reported with the buffer's size, so a length of 32768 is
    // refused as well.
    if (length == 0 || length >= 32768)
        return described;
    described.path = Narrow16(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return described;
    std::string data(size, '\0');
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    if (GetFileVersionInfoW(path, 0, size, data.data()) &&
        VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize) && fixed != nullptr)
        described.version = Utf8ToUtf16(std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                        std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                        std::to_string(HIWORD(fixed->dwFileVersionLS)));
    return described;
}

std::filesystem::path NativePath(const std::u16string &name) { return std::filesystem::path(Wide(name)); }

std::u16string ReadAll(const std::u16string &name, std::string &bytes) {
    bytes.clear();
    char buffer[65536];
    if (name == u"-") {
        for (int n; (n = _read(0, buffer, sizeof buffer)) != 0;) {
            if (n < 0)
                return ErrnoText(errno);
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return {};
    }
    const std::wstring path = Wide(name);
    // Asked before the open, because CreateFileW without backup semantics refuses a folder with
    // "access denied", and the message would then speak of permission.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return u"Is a directory";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SystemErrorText(GetLastError());
    std::u16string problem;
    // Keeps out pipes and devices, which can also be opened by name and might never come to an
    // end.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        problem = u"Not a regular file";
    } else {
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
                problem = SystemErrorText(GetLastError());
                break;
            }
            if (n == 0)
                break;
            bytes.append(buffer, n);
        }
    }
    CloseHandle(file);
    return problem;
}

bool WriteNewFile(const std::u16string &name, std::string_view bytes) {
    HANDLE file =
        CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = true;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const std::size_t left = bytes.size() - done;
        DWORD n = 0;
        // WriteFile takes a 32-bit count, so a piece is at most 1 GiB. Without the limit, 5 GiB
        // left would be cut to 1 GiB by the cast, and exactly 4 GiB to 0.
        written = WriteFile(file, bytes.data() + done, static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30)), &n,
                            nullptr) != 0 &&
                  n > 0;
        done += n;
    }
    return CloseHandle(file) != 0 && written;
}

FileReader::FileReader(const std::u16string &name) : file_(_wfopen(Wide(name).c_str(), L"rb")) {}

FileReader::~FileReader() {
    if (file_ != nullptr)
        std::fclose(file_);
}

std::size_t FileReader::read(char *buffer, std::size_t size) { return std::fread(buffer, 1, size, file_); }

namespace {

// LockFileEx locks are enforced against reads and writes of the locked range. These bytes lie far
// beyond real contents, so holding them does not block access to the file's data.
constexpr uint64_t kSaveLockByte = (uint64_t{1} << 62) + 1;
constexpr uint64_t kReadLockByte = (uint64_t{1} << 62) + 2;

bool LockByte(HANDLE file, uint64_t byte, DWORD flags) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(byte);
    at.OffsetHigh = static_cast<DWORD>(byte >> 32);
    // With no LOCKFILE_FAIL_IMMEDIATELY in flags the call waits for its turn. Flags of 0 ask for a
    // shared lock.
    return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

// The volume and index of an open file: the file itself.
bool Identify(HANDLE file, uint64_t &volume, uint64_t &index) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Tells whether the name still leads to the file with this identity. The caller keeps its own
// handle open meanwhile, so that the index stays that file's. A name that cannot be opened counts
// as another file.
bool NamesFile(const std::wstring &name, uint64_t volume, uint64_t index) {
    HANDLE file =
        CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    uint64_t v = 0, i = 0;
    const bool same = Identify(file, v, i) && v == volume && i == index;
    CloseHandle(file);
    return same;
}

} // namespace

// A handle that lets saves write, replace and rename the file meanwhile.
FileLock::FileLock(const std::u16string &file, Kind kind) {
    const std::wstring name = Wide(file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE opened = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE)
            return;
        uint64_t volume = 0, index = 0;
        // A saver takes the save byte and then the read byte, both exclusively; a reader shares
        // the read byte. Savers thus queue on the first byte, and the one that holds it waits for
        // the readers to leave.
        const bool locked = GetFileType(opened) == FILE_TYPE_DISK && Identify(opened, volume, index) &&
                            (kind == saving ? LockByte(opened, kSaveLockByte, LOCKFILE_EXCLUSIVE_LOCK) &&
                                                  LockByte(opened, kReadLockByte, LOCKFILE_EXCLUSIVE_LOCK)
                                            : LockByte(opened, kReadLockByte, 0));
        // The file may have been replaced during the wait. A lock on the old file is then given up
        // and the new one is opened, up to 100 times.
        if (locked && NamesFile(name, volume, index)) {
            handle_ = reinterpret_cast<std::intptr_t>(opened);
            return;
        }
        CloseHandle(opened);
        if (!locked)
            return;
    }
}

// Closing the handle also releases its locks. The value -1 is INVALID_HANDLE_VALUE as a number and
// marks a lock that was not gained.
FileLock::~FileLock() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

PrivateFolder::PrivateFolder() {
    // The temporary folder belongs to the user; a new folder in it inherits
    // its access rights.
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH)
        return;
    // Only a folder that CreateDirectoryW itself made is taken. A name in use moves on to the next
    // number: process 4120 at tick 500000 tries qexml-4120-500000, then qexml-4120-500001. Another
    // error would not go away with a new name, so it ends the search.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::wstring folder = std::wstring(base, length) + L"qexml-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount() + static_cast<DWORD>(attempt));
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            path_ = Narrow16(folder.c_str());
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return;
    }
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(NativePath(path_), error);
}

std::u16string PrivateFolder::file(std::u16string_view name) const { return path_ + u"\\" + std::u16string(name); }

unsigned AnsiCodePage() { return GetACP(); }

std::u16string AnsiToUtf16(std::string_view bytes) {
    std::u16string text;
    // MultiByteToWideChar treats a length of 0 as an error, so empty input is answered here.
    // Otherwise the first call counts the units and the second fills them in; in a double-byte
    // code page there may be fewer units than bytes.
    if (bytes.empty())
        return text;
    const int size = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    text.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t *>(text.data()), units);
    return text;
}

void WriteError(std::u16string_view text) {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(handle)) {
        WriteConsole(handle, text);
        return;
    }
    const std::string bytes = Utf16ToUtf8(text);
    _write(2, bytes.data(), static_cast<unsigned>(bytes.size()));
}

Output::Output() : console_(IsConsole(GetStdHandle(STD_OUTPUT_HANDLE))) {}

Output::~Output() { flush(); }

void Output::text(std::u16string_view text) {
    if (console_) {
        // Bytes still in the buffer were given earlier, so they have to reach the console before
        // this text does.
        flush();
        WriteConsole(GetStdHandle(STD_OUTPUT_HANDLE), text);
        return;
    }
    bytes(Utf16ToUtf8(text));
}

void Output::content(std::u16string_view text) { this->text(text); }

void Output::bytes(std::string_view bytes) {
    if (error_ != 0)
        return;
    buffer_.append(bytes);
    if (buffer_.size() >= 65536)
        flush();
}

void Output::flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < buffer_.size()) {
        const std::size_t left = buffer_.size() - done;
        const int n = _write(1, buffer_.data() + done, static_cast<unsigned>(left < 65536 ? left : 65536));
        if (n < 0)
            error_ = errno != 0 ? errno : EIO;
        else if (n == 0)
            error_ = ENOSPC;
        else
            done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

std::u16string Output::finish() {
    flush();
    return error_ != 0 ? ErrnoText(error_) : std::u16string();
}

} // namespace qexml3::tool
