// The system calls that a FileReplacement makes, as a table. The module passes
// the system's own; internal tests pass tables in which one step fails, to
// show that no failure costs the old file or leaves a temporary one behind.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <sys/types.h>

namespace qexml3::platform {

struct FileSteps {
    // Creates the new file `name`, which must not exist, for writing; a
    // descriptor or -1.
    int (*create)(const char *name);
    ssize_t (*write)(int fd, const void *data, std::size_t bytes);
    int (*sync)(int fd);
    int (*close)(int fd);
    // Gives `from` the name `to`, replacing what had that name.
    int (*rename)(const char *from, const char *to);
};

// open, write, fdatasync, close and rename.
extern const FileSteps SystemFileSteps;

} // namespace qexml3::platform
