/*
 * Carries out the tool's dealings with a POSIX system: arguments, whole-file reads, new files,
 * locks, a temporary folder and the standard streams. Names are UTF-16 inside the tool, become
 * bytes through NameToBytes before a system call and come back through NameFromBytes. Failures are
 * reported as values: an error text that is empty on success, a false, or an empty path. Output
 * gathers bytes in a buffer and keeps its first write error, which finish() turns into text, so a
 * caller that needs the error calls finish() before the object goes.
 */
#include "system.hpp"

#include "unicode.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qexml3::tool {

namespace {

std::u16string ErrnoText(int error) { return Utf8ToUtf16(std::strerror(error)); }

// Reads everything from a descriptor; false with errno set on an error.
bool ReadRest(int fd, std::string &bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The Windows-1252 characters of the bytes 0x80 to 0x9F; the five bytes that
// it leaves unassigned stand for the code points of the same value.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

void PrepareStreams() {}

std::vector<std::u16string> Arguments(int argc, char **argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(NameFromBytes(argv[i]));
    return arguments;
}

// Found through the tool's run path: its own folder in a build, the library
// folder of an install.
const char *ModuleFileName() { return "libqexml3.so.1"; }

ModuleFile DescribeModuleAt(const void *address) {
    ModuleFile described;
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return described;
    char resolved[PATH_MAX];
    // dladdr may give a link such as libqexml3.so.1, which lacks the full version; realpath
    // follows it to the file. If that fails, the unresolved name serves.
    const char *path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    described.path = NameFromBytes(path);
    // The library's file carries its full version after ".so.":
    // libqexml3.so.1.0.0.
    const std::string name = std::strrchr(path, '/') != nullptr ? std::strrchr(path, '/') + 1 : path;
    // In libqexml3.so.1.0.0 the ".so." is found at 9, so the text from 13 on, 1.0.0, is the
    // version. Without ".so." it stays empty.
    const std::size_t so = name.find(".so.");
    if (so != std::string::npos)
        described.version = NameFromBytes(name.substr(so + 4));
    return described;
}

std::filesystem::path NativePath(const std::u16string &name) { return std::filesystem::path(NameToBytes(name)); }

std::u16string ReadAll(const std::u16string &name, std::string &bytes) {
    bytes.clear();
    if (name == u"-")
        return ReadRest(STDIN_FILENO, bytes) ? std::u16string() : ErrnoText(errno);
    const std::string native = NameToBytes(name);
    // Non-blocking, so that opening a FIFO never waits for a writer.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ErrnoText(errno);
    struct stat info {};
    std::u16string problem;
    // The type is asked of the open descriptor, not of the name, so the file checked is the file
    // read. The error text is made before close(), which may change errno.
    if (::fstat(fd, &info) != 0)
        problem = ErrnoText(errno);
    else if (S_ISDIR(info.st_mode))
        problem = u"Is a directory";
    else if (!S_ISREG(info.st_mode))
        problem = u"Not a regular file";
    else if (!ReadRest(fd, bytes))
        problem = ErrnoText(errno);
    ::close(fd);
    return problem;
}

bool WriteNewFile(const std::u16string &name, std::string_view bytes) {
    // O_EXCL makes an existing name fail instead of being overwritten; mode 0600 gives access to
    // the owner alone.
    const int fd = ::open(NameToBytes(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = true;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take fewer bytes than offered; done advances by n and the loop offers the
        // rest. Zero counts as a failure, so the loop cannot spin.
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    return ::close(fd) == 0 && written;
}

FileReader::FileReader(const std::u16string &name) : file_(std::fopen(NameToBytes(name).c_str(), "rb")) {}

FileReader::~FileReader() {
    if (file_ != nullptr)
        std::fclose(file_);
}

std::size_t FileReader::read(char *buffer, std::size_t size) { return std::fread(buffer, 1, size, file_); }

namespace {

// Both bytes lie far past the contents of a real file, and a lock may cover bytes beyond the end.
// The values still fit a signed 64-bit off_t.
constexpr off_t kSaveLockByte = (off_t{1} << 62) + 1;
constexpr off_t kReadLockByte = (off_t{1} << 62) + 2;

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Waits until the lock is granted. An OFD lock belongs to the open file description, not to the
// process, so closing another descriptor of the file does not drop it. These commands need l_pid
// to be 0, which the zeroed struct provides.
bool LockByte(int fd, off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

FileLock::FileLock(const std::u16string &file, Kind kind) {
    const std::string name = NameToBytes(file);
    // A save that replaces the file puts another file under the name while
    // this one waits: the lock counts only once it is the named file's.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(name.c_str(), (kind == saving ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat opened {
        }, named{};
        // A saver takes the save byte first, which holds off other savers, then waits on the read
        // byte until the readers that share it are gone.
        const bool locked =
            ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            (kind == saving ? LockByte(fd, kSaveLockByte, F_WRLCK) && LockByte(fd, kReadLockByte, F_WRLCK)
                            : LockByte(fd, kReadLockByte, F_RDLCK));
        // While fd is open, its inode number cannot pass to another file, so equal device and
        // inode mean the same file.
        if (locked && ::stat(name.c_str(), &named) == 0 && SameFile(opened, named)) {
            handle_ = fd;
            return;
        }
        ::close(fd);
        // Another attempt makes sense only after a lock was gained on a file that the name no
        // longer leads to.
        if (!locked)
            return;
    }
}

FileLock::~FileLock() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

PrivateFolder::PrivateFolder() {
    std::error_code error;
    // mkdtemp replaces the six X in place, so folder then holds the real name. On a failure path_
    // stays empty, and the destructor deletes nothing.
    std::string folder = (std::filesystem::temp_directory_path(error) / "qexml-XXXXXX").string();
    if (!error && mkdtemp(folder.data()) != nullptr) // mode 0700, made in one step
        path_ = NameFromBytes(folder);
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(NativePath(path_), error);
}

std::u16string PrivateFolder::file(std::u16string_view name) const { return path_ + u"/" + std::u16string(name); }

unsigned AnsiCodePage() { return 1252; }

std::u16string AnsiToUtf16(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // Byte 0x80 takes entry 0, 0x20AC, and 0x9F takes entry 31, 0x0178. Byte 0xE9 is outside
        // the table and becomes 0x00E9.
        text += value >= 0x80 && value < 0xA0 ? Windows1252High[value - 0x80] : static_cast<char16_t>(value);
    }
    return text;
}

void WriteError(std::u16string_view text) {
    const std::string bytes = NameToBytes(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

Output::Output() = default;

Output::~Output() { flush(); }

// The same conversion makes the names for open(), so a printed file name has the bytes that the
// system was given.
void Output::text(std::u16string_view text) { bytes(NameToBytes(text)); }

void Output::content(std::u16string_view text) { bytes(Utf16ToUtf8(text)); }

void Output::bytes(std::string_view bytes) {
    if (error_ != 0)
        return;
    buffer_.append(bytes);
    if (buffer_.size() >= 65536)
        flush();
}

// An interrupted write is repeated from the same place. After another error the rest of the buffer
// is dropped, and bytes() takes nothing more.
void Output::flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < buffer_.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno != EINTR)
            error_ = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

std::u16string Output::finish() {
    flush();
    return error_ != 0 ? ErrnoText(error_) : std::u16string();
}

} // namespace qexml3::tool
