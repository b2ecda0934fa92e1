#include "platform/common/input_reads.hpp"
#include "platform/platform.hpp"

#include <windows.h>

namespace qexml3::platform {

static HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

InputFile::~InputFile() {
    if (handle_ != -1)
        CloseHandle(as_handle(handle_));
}

bool InputFile::open(const char16_t *path) noexcept {
    if (path == nullptr)
        return false;
    // A path may name a pipe (\\.\pipe\...), whose server then must not act
    // in the caller's name: anonymous to it. Opening a pipe or a device does
    // not wait; reading one would, so only a file on a disk is kept. A
    // folder does not open without backup semantics.
    HANDLE h = CreateFileW(
        reinterpret_cast<const wchar_t *>(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    handle_ = reinterpret_cast<intptr_t>(h);
    return GetFileType(h) == FILE_TYPE_DISK;
}

bool InputFile::size(uint64_t &bytes) noexcept {
    LARGE_INTEGER size{};
    if (handle_ == -1 || !GetFileSizeEx(as_handle(handle_), &size) || size.QuadPart < 0)
        return false;
    bytes = static_cast<uint64_t>(size.QuadPart);
    return true;
}

int64_t ReadSomeAt(intptr_t handle, uint64_t offset, void *buffer, std::size_t bytes) noexcept {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle), buffer, static_cast<DWORD>(bytes), &got, &at))
        return -1;
    return got;
}

} // namespace qexml3::platform
