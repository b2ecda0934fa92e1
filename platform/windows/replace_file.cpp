#include "platform/windows/replace_file.hpp"

#include "platform/platform.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <windows.h>

namespace qexml3::platform {

namespace {

constexpr DWORD kWriteChunk = DWORD{1} << 30;
// The attributes of an old file that its replacement takes over.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Closes a handle on every path.
class Handle {
public:
    explicit Handle(HANDLE handle, BOOL (*closer)(HANDLE) = SystemFileSteps.close) noexcept
        : handle_(handle), closer_(closer) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }
    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return handle_; }
    bool close() noexcept {
        if (!valid())
            return true;
        const bool closed = closer_(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
    BOOL (*closer_)(HANDLE);
};

// The file that a symbolic link (or other name surrogate) finally names.
bool FinalPath(std::wstring &path) {
    Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid())
        return false;
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return false;
        if (n < final.size()) {
            final.resize(n);
            path = std::move(final);
            return true;
        }
        final.resize(n);
    }
}

// The file that a save must replace, and the attributes of the old one
// (INVALID_FILE_ATTRIBUTES when there is none yet). False when the name
// cannot be resolved or names a folder or a read-only file.
bool ResolveTarget(std::wstring &target, DWORD &attributes) {
    attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (!FinalPath(target))
            return false;
        attributes = GetFileAttributesW(target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// Creates a new, empty file beside `target`, open for writing only and
// shared with nobody.
HANDLE CreateTemporary(const FileSteps &steps, const std::wstring &target, DWORD attributes, std::wstring &name) {
    const std::size_t separator = target.find_last_of(L"\\/:");
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    unsigned long long seed = static_cast<unsigned long long>(counter.QuadPart) ^
                              (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                              (static_cast<unsigned long long>(GetCurrentThreadId()) << 48);
    const DWORD flags = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        wchar_t suffix[24];
        std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L"%016llx", seed);
        name = folder + L".qexml3-" + suffix + L".tmp";
        HANDLE file = steps.create(name.c_str(), flags);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteWhole(const FileSteps &steps, HANDLE file, const char *data, std::size_t bytes) {
    while (bytes > 0) {
        const DWORD chunk = bytes < kWriteChunk ? static_cast<DWORD>(bytes) : kWriteChunk;
        DWORD done = 0;
        if (!steps.write(file, data, chunk, &done) || done != chunk)
            return false;
        data += chunk;
        bytes -= chunk;
    }
    return true;
}

} // namespace

const FileSteps SystemFileSteps = {
    [](const wchar_t *name, DWORD attributes) {
        return CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    },
    [](HANDLE file, const void *data, DWORD bytes, DWORD *done) { return WriteFile(file, data, bytes, done, nullptr); },
    [](HANDLE file) { return FlushFileBuffers(file); },
    [](HANDLE file) { return CloseHandle(file); },
    [](const wchar_t *from, const wchar_t *to) {
        return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    },
};

struct FileReplacement::State {
    std::wstring target;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool replacing = false; // an existing file is replaced
    bool failed = false;
};

FileReplacement::FileReplacement(const FileSteps *steps) noexcept : steps_(steps ? steps : &SystemFileSteps) {}

FileReplacement::~FileReplacement() {
    if (state_ == nullptr)
        return;
    if (state_->file != INVALID_HANDLE_VALUE)
        steps_->close(state_->file);
    DeleteFileW(state_->temporary.c_str());
}

bool FileReplacement::open(const char16_t *path) noexcept {
    try {
        if (state_ != nullptr || path == nullptr || *path == 0)
            return false;
        auto state = std::make_unique<State>();
        state->target = reinterpret_cast<const wchar_t *>(path);
        DWORD old = INVALID_FILE_ATTRIBUTES;
        if (!ResolveTarget(state->target, old))
            return false;
        state->replacing = old != INVALID_FILE_ATTRIBUTES;
        state->file =
            CreateTemporary(*steps_, state->target, state->replacing ? old & kKeptAttributes : 0, state->temporary);
        if (state->file == INVALID_HANDLE_VALUE)
            return false;
        state_ = std::move(state);
        return true;
    } catch (...) { // only std::bad_alloc from the path strings
        return false;
    }
}

bool FileReplacement::write(const void *data, std::size_t bytes) noexcept {
    if (state_ == nullptr || state_->failed)
        return false;
    if (!WriteWhole(*steps_, state_->file, static_cast<const char *>(data), bytes))
        state_->failed = true;
    return !state_->failed;
}

// A file that replaces an existing one is flushed before the move, so that
// a crash never leaves an empty or partial file where a good one was; a new
// file has nothing to lose and skips that wait.
bool FileReplacement::commit() noexcept {
    if (state_ == nullptr || state_->failed)
        return false;
    bool ok = !state_->replacing || steps_->flush(state_->file);
    ok = steps_->close(std::exchange(state_->file, INVALID_HANDLE_VALUE)) && ok;
    ok = ok && steps_->move(state_->temporary.c_str(), state_->target.c_str());
    if (!ok) {
        state_->failed = true;
        return false; // the destructor removes the temporary file
    }
    state_.reset();
    return true;
}

} // namespace qexml3::platform
