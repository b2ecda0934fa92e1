// What the tool needs from the system it runs on: its arguments as UTF-16,
// files and the standard streams, a private scratch folder and the ANSI code
// page. Each target has one implementation (system_posix.cpp,
// system_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qexml3::tool {

// Sets up the standard streams for the tool's output (on Windows: binary
// mode, so that line breaks pass unchanged). Called once, first.
void PrepareStreams();

// The arguments after the program name, as UTF-16. POSIX arguments are
// names as the system gives them (see NameFromBytes); on Windows they come
// from the wide command line.
std::vector<std::u16string> Arguments(int argc, char **argv);

// The file name under which the module is loaded at run time: the name that
// the system's library search finds next to the tool or in its install.
const char *ModuleFileName();

// The file that holds the code at `address` (inside the loaded module), and
// the version that the file carries; empty strings when unknown.
struct ModuleFile {
    std::u16string path;
    std::u16string version;
};
ModuleFile DescribeModuleAt(const void *address);

// A wide file name as the standard library's file functions take it.
std::filesystem::path NativePath(const std::u16string &name);

// Reads a whole regular file, or standard input when `name` is "-". Answers
// the empty string, or why it cannot be read in the words of common tools.
std::u16string ReadAll(const std::u16string &name, std::string &bytes);

// Creates a new file that only this user may read and writes the bytes into
// it; false when any step fails.
bool WriteNewFile(const std::u16string &name, std::string_view bytes);

// Reads up to `size` bytes of an open file into `buffer`; 0 at its end.
class FileReader {
public:
    explicit FileReader(const std::u16string &name);
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;
    ~FileReader();
    bool ok() const { return file_ != nullptr; }
    std::size_t read(char *buffer, std::size_t size);
    // True after a read that stopped on an error rather than at the end.
    bool failed() const { return file_ != nullptr && std::ferror(file_) != 0; }

private:
    std::FILE *file_ = nullptr;
};

// While it lives, one of the locks by which qexml's commands keep out of
// one another's way on a file, each a lock of one byte far beyond any
// file's end, which other programs may take too (on Linux
// open-file-description locks):
//   reading  shares the byte at 2^62 + 2 while the file is read;
//   saving   holds the byte at 2^62 + 1 and the byte at 2^62 + 2 alone,
//            from the check that the file is as it was read to the end of
//            its save: edits save one at a time, and never while a
//            command reads the file (which Windows would refuse).
// It waits for the locks that others hold. A file that cannot be opened
// (for saving: for writing) or locked is left unlocked.
class FileLock {
public:
    enum Kind { reading, saving };
    FileLock(const std::u16string &file, Kind kind);
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

private:
    std::intptr_t handle_ = -1;
};

// A new folder in the system's temporary folder that only this user may
// use, removed with everything in it at the end.
class PrivateFolder {
public:
    PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
    ~PrivateFolder();
    bool ok() const { return !path_.empty(); }
    // The wide path of `name` in the folder.
    std::u16string file(std::u16string_view name) const;
    const std::u16string &path() const { return path_; }

private:
    std::u16string path_;
};

// The ANSI code page in which the module reads and writes 8-bit files that
// are not UTF-8 (1252 on Linux), and its decoding.
unsigned AnsiCodePage();
std::u16string AnsiToUtf16(std::string_view bytes);

// Writes text to standard error: UTF-8 bytes, or wide characters when it is
// a Windows console. File names in the text keep their bytes (see
// NameToBytes).
void WriteError(std::u16string_view text);

// Standard output, buffered: text as for WriteError, or bytes as they are.
// Once a write fails, the rest is dropped and the error kept for finish().
class Output {
public:
    Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output();

    void text(std::u16string_view text);
    // Text of a document: unpaired surrogates become U+FFFD.
    void content(std::u16string_view text);
    void bytes(std::string_view bytes);
    // Writes what is buffered and answers the first error in words; empty
    // when every byte was written.
    std::u16string finish();

private:
    void flush();

    std::string buffer_;
    bool console_ = false;
    int error_ = 0;
};

} // namespace qexml3::tool
