#include "platform/platform.hpp"

#include <cstdint>
#include <sys/mman.h>

namespace qexml3::platform {

void prefer_large_pages(void *block, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    // Transparent huge pages come in 2 MiB pieces: only whole pieces inside
    // the block are advised.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    static_cast<void>(block), static_cast<void>(bytes);
#endif
}

} // namespace qexml3::platform
