#include "platform/platform.hpp"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace qexml3::platform {

// Large pages on Windows need a privilege that hosts do not hold: the block
// is an ordinary heap block.
void *allocate_large_block(std::size_t &bytes) {
    void *block = std::malloc(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void free_large_block(void *block, std::size_t) noexcept { std::free(block); }

// A heap block shrinks in place, where the heap can do that: a large one,
// which the heap maps for itself, gives back the pages past its new end. The
// block ends on a page boundary, as a mapped block does on Linux, so that
// reads of whole aligned blocks at the end of what it keeps stay inside it.
// Giving back pages costs more time here than it does on Linux: a block
// keeps an end of less than kShrinkFrom bytes.
constexpr std::size_t kShrinkFrom = std::size_t{8} << 20;
std::size_t shrink_large_block(void *block, std::size_t bytes, std::size_t keep) noexcept {
    constexpr std::uintptr_t kPage = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::size_t kept = static_cast<std::size_t>(((at + keep + kPage - 1) & ~(kPage - 1)) - at);
    if (block == nullptr || keep == 0 || kept >= bytes || bytes - kept < kShrinkFrom ||
        _expand(block, kept) == nullptr)
        return bytes;
    return kept;
}

// A heap block grows only in place (a large one up to the size it was
// mapped with); a copy would cost more than the new block that spares it.
void *grow_large_block(void *block, std::size_t, std::size_t &wanted) noexcept {
    if (block == nullptr || _expand(block, wanted) == nullptr)
        return nullptr;
    return block;
}

} // namespace qexml3::platform
