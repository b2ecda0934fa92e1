// Wide paths on a byte-oriented file system.
#pragma once

#include <string>

namespace qexml3::platform {

// The file system's bytes for a NUL-terminated UTF-16 path: UTF-8, except
// that a lone unit U+DC80 to U+DCFF stands for the byte 0x80 to 0xFF of a
// name that is not UTF-8. False for a null path and for one holding any other
// unpaired surrogate, which names no file.
bool native_path(const char16_t *path, std::string &native);

} // namespace qexml3::platform
