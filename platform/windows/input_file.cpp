#include "platform/common/input_reads.hpp"
#include "platform/platform.hpp"

#include <windows.h>

#include <emmintrin.h>

namespace qexml3::platform {

// The C runtime's memchr may test a byte at a time (Wine's does): the search
// looks at 64 bytes a step, the least of each byte position of four blocks,
// then finds the zero in the block that holds it.
const char *find_zero_byte(const char *text, std::size_t bytes) noexcept {
    const char *at = text;
    const char *const end = text + bytes;
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const char *from) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)); };
    while (end - at >= 64) {
        const __m128i least =
            _mm_min_epu8(_mm_min_epu8(load(at), load(at + 16)), _mm_min_epu8(load(at + 32), load(at + 48)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0)
            break;
        at += 64;
    }
    for (; end - at >= 16; at += 16)
        if (const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(load(at), zero)))
            return at + __builtin_ctz(static_cast<unsigned>(zeros));
    for (; at < end; ++at)
        if (*at == 0)
            return at;
    return nullptr;
}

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

// A read at an offset given with the call costs Wine a round trip to its
// server on a handle opened for synchronous reads, several times the copy
// of a 256 KB piece: the read moves the handle's file pointer first and
// then reads from it, as only this load uses the handle.
int64_t ReadSomeAt(intptr_t handle, uint64_t offset, void *buffer, std::size_t bytes) noexcept {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    if (!SetFilePointerEx(as_handle(handle), at, nullptr, FILE_BEGIN) ||
        !ReadFile(as_handle(handle), buffer, static_cast<DWORD>(bytes), &got, nullptr))
        return -1;
    return got;
}

} // namespace qexml3::platform
