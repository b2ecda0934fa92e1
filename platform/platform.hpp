// The one seam between the module and the system it runs on: code-page
// conversions, files, atomics and the console. Everything else in the module
// is the same code on every target; each target has one implementation of
// these functions (platform/linux, platform/windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qexml3::platform {

// ---- Reference counts -------------------------------------------------------

// Atomic increment and decrement with full-barrier ordering; each returns the
// new value.
int32_t interlocked_increment(int32_t volatile *value) noexcept;
int32_t interlocked_decrement(int32_t volatile *value) noexcept;

// ---- Code pages -------------------------------------------------------------

enum class CodePage : uint32_t {
    ansi = 0,     // the system's ANSI code page (Windows-1252 on Linux)
    utf8 = 65001, // UTF-8
};

// Decodes `length` bytes into UTF-16. With a null `output` it only measures
// and returns the number of code units that the conversion produces;
// otherwise it writes at most `capacity` units and returns how many it wrote
// (0 when they do not fit). Ill-formed UTF-8 becomes U+FFFD, one per maximal
// ill-formed subpart.
std::size_t multibyte_to_wide(CodePage codePage, const char *input, std::size_t length, char16_t *output,
                              std::size_t capacity) noexcept;

// Whether the ANSI code page gives every byte a character of its own, so
// that a text may be converted in pieces cut anywhere. UTF-8 may be cut
// after any ASCII byte, which is never part of another character.
bool ansi_is_single_byte() noexcept;

// Encodes `length` UTF-16 units. Same measuring protocol as above. An
// unpaired surrogate becomes U+FFFD in UTF-8; a character that the ANSI code
// page cannot hold becomes "?".
std::size_t wide_to_multibyte(CodePage codePage, const char16_t *input, std::size_t length, char *output,
                              std::size_t capacity) noexcept;

// ---- Files --------------------------------------------------------------------

// A file opened for reading whole. Only regular files open.
class InputFile {
public:
    InputFile() noexcept = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();

    // Opens the file named by a NUL-terminated wide path; false when it
    // cannot be opened or is not a regular file.
    bool open(const char16_t *path) noexcept;
    // The size in bytes; false when it cannot be learned.
    bool size(uint64_t &bytes) noexcept;
    // Reads exactly `bytes` bytes from the start of the file; false on any
    // error or short read.
    bool read_all(void *buffer, std::size_t bytes) noexcept;
    // Reads exactly `bytes` bytes from byte `offset` of the file; false on
    // any error or short read.
    bool read_at(uint64_t offset, void *buffer, std::size_t bytes) noexcept;

private:
    intptr_t handle_ = -1;
    int64_t openedSize_ = -1; // the size that opening learned, where it did
};

// The primitives that a replacement is made of, as a table: each target's
// own (platform/common/file_steps.hpp). Tests pass tables in which one step
// fails.
struct FileSteps;

// Saves a file where a plain write would be allowed to, and keeps the old
// file whole until the new text is complete. open() opens the target for
// writing through the system's own resolution of the name, so that
// permissions, ACLs, read-only files and mounts and the kernel's link
// protections decide; a missing file is created as a plain create would,
// and written. Over an existing file the bytes go, piece by piece, to a new
// file beside the file that was opened, which carries the old file's owner,
// group, mode and extended attributes (on Windows its security, attributes
// and streams) and takes its place in one step when commit() is called, if
// the name still names that file. Where that identity cannot be carried
// over (the file has other names, or an owner or group that the caller may
// not give), the complete new text goes to a scratch file first and is then
// copied into the open old file in place. When any step before that copy
// fails, or the object goes without a commit, no temporary file stays
// behind, a file that the save created goes, and the old file is unchanged.
class FileReplacement {
public:
    // Through the system's own calls, or through `steps`.
    explicit FileReplacement(const FileSteps *steps = nullptr) noexcept;
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;
    ~FileReplacement();

    // Opens the target and creates the temporary file; false on failure.
    bool open(const char16_t *path) noexcept;
    // Appends to the temporary file. After a failure every later call fails.
    bool write(const void *data, std::size_t bytes) noexcept;
    // Puts the new text in the target's place; true only if every step held.
    bool commit() noexcept;

private:
    struct State;
    void abandon() noexcept;

    const FileSteps *steps_;
    std::unique_ptr<State> state_;
};

// A whole replacement of `bytes` bytes of `data`, as FileReplacement does
// it, through the system's own calls or through `steps`.
bool replace_file(const char16_t *path, const void *data, std::size_t bytes) noexcept;
bool replace_file(const FileSteps &steps, const char16_t *path, const void *data, std::size_t bytes) noexcept;

// The first zero byte of the `bytes` at `text`, or null when there is none:
// the test that ends an 8-bit text read from a file, made on every byte of
// it, at the speed of the system's fastest search.
const char *find_zero_byte(const char *text, std::size_t bytes) noexcept;

// ---- Memory ------------------------------------------------------------------

// A block for the text or the nodes of a large load, which is written once,
// whole, right after. Where the system has large pages the block is aligned
// to them and advised to use them, so that filling it takes a few page
// faults instead of one per page; elsewhere it is an ordinary heap block.
// `bytes` is the size asked for on the way in and the size of the block on
// the way out, which free_large_block and shrink_large_block take. Throws
// std::bad_alloc when there is no memory.
void *allocate_large_block(std::size_t &bytes);
void free_large_block(void *block, std::size_t bytes) noexcept;
// Gives back what lies beyond the first `keep` bytes, as far as the system
// can; returns the block's new size.
std::size_t shrink_large_block(void *block, std::size_t bytes, std::size_t keep) noexcept;
// Grows the block to at least `wanted` bytes, keeping the pages it has,
// where the system can do that without copying; gives the block's new
// address and size, or null (the block as it was) where it cannot.
void *grow_large_block(void *block, std::size_t bytes, std::size_t &wanted) noexcept;

// ---- Console -----------------------------------------------------------------

// Writes a NUL-terminated message to the C runtime's standard output as it
// stands and flushes it.
void write_stdout(const char *message) noexcept;

} // namespace qexml3::platform
