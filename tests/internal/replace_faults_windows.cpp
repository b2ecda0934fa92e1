/*
 * Hands replace_file a local copy of the system's steps with at most one overridden. A failing
 * step sets the thread's last error and then returns FALSE or INVALID_HANDLE_VALUE; the halved
 * write instead passes on what WriteFile answers.
 */
#include "internal/replace_faults.hpp"

#include "platform/windows/replace_file.hpp"

namespace qexml3::test {

bool ReplaceWithFault(ReplaceFault fault, const std::u16string &path, const std::string &bytes) {
    using platform::FileSteps;
    FileSteps steps = platform::SystemFileSteps;
    switch (fault) {
    case ReplaceFault::none:
        break;
    case ReplaceFault::create:
        steps.create = [](const wchar_t *, DWORD) {
            SetLastError(ERROR_DISK_FULL);
            return INVALID_HANDLE_VALUE;
        };
        break;
    case ReplaceFault::write:
        // The count is cleared as WriteFile does before it fails, so a caller that reads it finds
        // no stale value.
        steps.write = [](HANDLE, const void *, DWORD, DWORD *done) -> BOOL {
            *done = 0;
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        };
        break;
    case ReplaceFault::shortWrite:
        // The call can succeed while only the count shows the shortfall: of 9 bytes offered, 4 are
        // asked for.
        steps.write = [](HANDLE file, const void *data, DWORD size, DWORD *done) {
            return WriteFile(file, data, size / 2, done, nullptr);
        };
        break;
    case ReplaceFault::flush:
        steps.flush = [](HANDLE) -> BOOL {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        };
        break;
    case ReplaceFault::close:
        // The handle is really closed, so none leaks; the error comes last because CloseHandle may
        // set its own.
        steps.close = [](HANDLE file) -> BOOL {
            CloseHandle(file);
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        };
        break;
    case ReplaceFault::replace:
        steps.move = [](const wchar_t *, const wchar_t *) -> BOOL {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        };
        break;
    }
    return platform::replace_file(steps, path.c_str(), bytes.data(), bytes.size());
}

} // namespace qexml3::test
