// The system calls that a FileReplacement makes, as a table. The module passes
// the system's own; internal tests pass tables in which one step fails, to
// show that no failure costs the old file or leaves a temporary one behind.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <windows.h>

namespace qexml3::platform {

struct FileSteps {
    // Creates the new file `name`, which must not exist, for writing only
    // and shared with nobody; INVALID_HANDLE_VALUE on failure.
    HANDLE (*create)(const wchar_t *name, DWORD attributes);
    BOOL (*write)(HANDLE file, const void *data, DWORD bytes, DWORD *done);
    BOOL (*flush)(HANDLE file);
    BOOL (*close)(HANDLE file);
    // Gives `from` the name `to`, replacing what had that name.
    BOOL (*move)(const wchar_t *from, const wchar_t *to);
};

// CreateFileW, WriteFile, FlushFileBuffers, CloseHandle and MoveFileExW.
extern const FileSteps SystemFileSteps;

} // namespace qexml3::platform
