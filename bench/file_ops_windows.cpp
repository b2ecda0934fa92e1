/*
 * Replaces a file durably through the Win32 file calls: the temporary file is written or reopened,
 * flushed and closed, and then moved over the target only if all of that succeeded. TimeInChild
 * runs neither of its functions here and gives -1, the same figure as a failed sample. Rows that
 * need a new process therefore depend on CanFork being tested first.
 */
#include "bench/file_ops.hpp"

#include <windows.h>

namespace qexml3::bench {

const char *const SyncCallName = "FlushFileBuffers";

// Windows has no fork; the fresh-process rows are left out there.
const bool CanFork = false;

double TimeInChild(const std::function<void()> &, const std::function<bool()> &) { return -1; }

namespace {

// The module's save moves its temporary file the same way.
bool MoveOver(const std::string &from, const std::string &to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

} // namespace

bool WriteAndReplace(const std::string &path, const void *data, std::size_t size) {
    const std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok =
        WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size && FlushFileBuffers(file);
    // CloseHandle stands left of && so that the handle is closed after a failed write or flush
    // too. It also has to come before the move, because the file was opened without sharing.
    ok = CloseHandle(file) && ok;
    return ok && MoveOver(temporary, path);
}

bool SyncAndReplace(const std::string &temporary, const std::string &path) {
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = FlushFileBuffers(file) != 0;
    ok = CloseHandle(file) && ok;
    return ok && MoveOver(temporary, path);
}

} // namespace qexml3::bench
