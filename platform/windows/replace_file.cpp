#include "platform/platform.hpp"

#include <windows.h>

namespace qexml3::platform {

bool replace_file(const char16_t *, const void *, std::size_t) noexcept { return false; }

} // namespace qexml3::platform
