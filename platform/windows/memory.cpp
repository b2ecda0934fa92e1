#include "platform/platform.hpp"

#include <cstdlib>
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

// A heap block keeps its size.
std::size_t shrink_large_block(void *, std::size_t bytes, std::size_t) noexcept { return bytes; }

// A heap block can grow only by copying, which a new block spares.
void *grow_large_block(void *, std::size_t, std::size_t &) noexcept { return nullptr; }

} // namespace qexml3::platform
