#include "platform/platform.hpp"

namespace qexml3::platform {

std::size_t multibyte_to_wide(CodePage, const char *, std::size_t, char16_t *, std::size_t) noexcept { return 0; }

std::size_t wide_to_multibyte(CodePage, const char16_t *, std::size_t, char *, std::size_t) noexcept { return 0; }

} // namespace qexml3::platform
