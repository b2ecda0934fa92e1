#include "platform/platform.hpp"

namespace qexml3::platform {

// Large pages on Windows need a privilege that hosts do not hold; blocks
// keep the ordinary pages.
void prefer_large_pages(void *, std::size_t) noexcept {}

} // namespace qexml3::platform
