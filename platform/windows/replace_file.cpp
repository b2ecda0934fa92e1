// The primitives of a safe save on Windows (the protocol is in
// platform/common/replace_file.cpp). CreateFileW resolves the name and
// decides access; the real name comes back from the handle, and
// ReplaceFileW carries the old file's security, attributes and streams over
// to its replacement.
#include "platform/common/file_steps.hpp"

#include <windows.h>

namespace qexml3::platform {

namespace {

// The attributes that a replacement must show as the old file did. Wine's
// ReplaceFileW drops them, so they are set again where they went missing.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle Portable(HANDLE file) { return reinterpret_cast<FileHandle>(file); }
const wchar_t *Wide(const char16_t *path) { return reinterpret_cast<const wchar_t *>(path); }

bool Describe(HANDLE file, FileFacts &facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.links = info.nNumberOfLinks;
    facts.attributes = info.dwFileAttributes;
    return true;
}

// OPEN_ALWAYS opens an existing file without cutting it and creates a
// missing one, and tells which it did. Others may read the old file
// meanwhile, but not write it. A name that turns out to be a pipe's server
// learns nothing of the caller and cannot act as it (anonymous level).
bool OpenTarget(const char16_t *path, NativePath &given, FileHandle &file, FileFacts &facts, bool &created) {
    given = Wide(path);
    HANDLE opened = CreateFileW(given.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    // Only a file on a disk is saved over, never a device or pipe.
    if (GetFileType(opened) != FILE_TYPE_DISK || !Describe(opened, facts)) {
        CloseHandle(opened);
        return false;
    }
    file = Portable(opened);
    return true;
}

bool SameFile(const NativePath &name, const FileFacts &facts) {
    HANDLE file =
        CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FileFacts now;
    const bool same = Describe(file, now) && (now.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                      now.volume == facts.volume && now.index == facts.index;
    CloseHandle(file);
    return same;
}

// A name of `size` units, filled by `get`, which answers with the size it
// needs when the room is too small.
template <typename Get>
bool GrowingName(NativePath &name, Get get) {
    name.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = get(name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return false;
        if (n < name.size()) {
            name.resize(n);
            return true;
        }
        name.resize(n);
    }
}

// The full name, which ReplaceFileW needs (Wine refuses relative names).
// Where the system cannot name the handle, the full form of the name given
// serves if it names the file itself.
bool Locate(FileHandle file, const char16_t *path, const FileFacts &facts, NativePath &folder, NativePath &name) {
    const bool named = GrowingName(name, [&](wchar_t *room, DWORD size) {
        return GetFinalPathNameByHandleW(Native(file), room, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    if (!named && !(GrowingName(name, [&](wchar_t *room,
                                          DWORD size) { return GetFullPathNameW(Wide(path), size, room, nullptr); }) &&
                    SameFile(name, facts)))
        return false;
    const std::size_t separator = name.find_last_of(L"\\/");
    if (separator == NativePath::npos)
        return false;
    folder = name.substr(0, separator + 1);
    return true;
}

Creation Created(HANDLE file, FileHandle &handle) {
    if (file != INVALID_HANDLE_VALUE) {
        handle = Portable(file);
        return Creation::created;
    }
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return Creation::exists;
    case ERROR_ACCESS_DENIED:
        return Creation::refused;
    default:
        return Creation::failed;
    }
}

Creation CreateTemporary(const NativePath &name, FileHandle &file) {
    return Created(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
                   file);
}

Creation CreateScratch(const NativePath &name, FileHandle &file) {
    return Created(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
                   file);
}

bool ScratchFolder(NativePath &folder) {
    return GrowingName(folder, [](wchar_t *room, DWORD size) { return GetTempPathW(size, room); });
}

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Writes and reads go through the handle's file pointer, which belongs to
// this save alone, rather than an OVERLAPPED offset: Wine passes each
// OVERLAPPED request through its server, which made a save of many pieces
// twice as slow there.
bool Seek(FileHandle file, uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(Native(file), at, nullptr, FILE_BEGIN) != 0;
}

int64_t WriteAt(FileHandle file, uint64_t offset, const void *data, std::size_t bytes) {
    DWORD done = 0;
    if (!Seek(file, offset) || !WriteFile(Native(file), data, static_cast<DWORD>(bytes), &done, nullptr))
        return -1;
    return done;
}

int64_t ReadAt(FileHandle file, uint64_t offset, void *data, std::size_t bytes) {
    DWORD done = 0;
    if (!Seek(file, offset))
        return -1;
    if (ReadFile(Native(file), data, static_cast<DWORD>(bytes), &done, nullptr))
        return done;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// The byte, far beyond any file's end, that saves lock while they write a
// file in place; the lock goes with the handle.
constexpr uint64_t kInPlaceLockByte = uint64_t{1} << 62;

bool Lock(FileHandle file) {
    OVERLAPPED at = At(kInPlaceLockByte);
    return LockFileEx(Native(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

bool SizeOf(FileHandle file, uint64_t &bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Native(file), &size))
        return false;
    bytes = static_cast<uint64_t>(size.QuadPart);
    return true;
}

// The allocation size: room for the file to grow into, which its size and
// content do not show.
Reservation Reserve(FileHandle file, uint64_t bytes) {
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
    if (SetFileInformationByHandle(Native(file), FileAllocationInfo, &room, sizeof room))
        return Reservation::done;
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Reservation::failed;
    default:
        return Reservation::unsupported;
    }
}

bool Resize(FileHandle file, uint64_t bytes) { return Seek(file, bytes) && SetEndOfFile(Native(file)); }

// With a backup name, a ReplaceFileW that fails leaves both files under
// their own names, or (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) the old file
// under the backup name and the new one under its temporary name, which
// the protocol then puts right.
Renaming Replace(const NativePath &temporary, const NativePath &target, const NativePath &backup,
                 const FileFacts &old) {
    if (!ReplaceFileW(target.c_str(), temporary.c_str(), backup.c_str(), 0, nullptr, nullptr))
        return GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ? Renaming::movedAside : Renaming::failed;
    // The text is in place; attributes that cannot be set again do not
    // undo that.
    const DWORD now = GetFileAttributesW(target.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != (old.attributes & kKeptAttributes)) {
        const DWORD wanted = (now & ~kKeptAttributes) | (old.attributes & kKeptAttributes);
        SetFileAttributesW(target.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted);
    }
    return Renaming::done;
}

} // namespace

const FileSteps SystemFileSteps = {
    OpenTarget,
    Locate,
    CreateTemporary,
    CreateScratch,
    ScratchFolder,
    // ReplaceFileW carries the identity over itself.
    [](FileHandle, FileHandle) { return Identity::kept; },
    WriteAt,
    ReadAt,
    Lock,
    SizeOf,
    Reserve,
    Resize,
    [](FileHandle file) { return FlushFileBuffers(Native(file)) != 0; },
    [](FileHandle file) { return CloseHandle(Native(file)) != 0; },
    SameFile,
    Replace,
    [](const NativePath &from, const NativePath &to) {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    },
    [](const NativePath &name) { return DeleteFileW(name.c_str()) != 0; },
    // A file that is held cannot be replaced.
    false,
    true,
};

} // namespace qexml3::platform
