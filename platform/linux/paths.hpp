// Wide paths on a byte-oriented file system.
#pragma once

#include <string>

namespace qexml3::platform {

// The UTF-8 form of a NUL-terminated UTF-16 path. False for a null path and
// for one holding an unpaired surrogate, which names no file.
bool native_path(const char16_t *path, std::string &native);

} // namespace qexml3::platform
