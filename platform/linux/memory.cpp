#include "platform/platform.hpp"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace qexml3::platform {

namespace {

// Transparent huge pages come in 2 MiB pieces; a block is a whole number of
// them, and starts on one, so that every piece of it can be a huge page.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t Rounded(std::size_t bytes) noexcept { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

} // namespace

void *allocate_large_block(std::size_t bytes) {
    const std::size_t size = Rounded(bytes);
    if (size < bytes || size + kHugePage < size)
        throw std::bad_alloc();
    // Map a huge page more than needed, then give back what lies before the
    // first boundary and after the block.
    void *mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t block = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    if (block > start)
        ::munmap(mapped, block - start);
    if (const std::uintptr_t tail = start + size + kHugePage - (block + size))
        ::munmap(reinterpret_cast<void *>(block + size), tail);
#if defined(MADV_HUGEPAGE)
    ::madvise(reinterpret_cast<void *>(block), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void *>(block);
}

void free_large_block(void *block, std::size_t bytes) noexcept {
    if (block != nullptr)
        ::munmap(block, Rounded(bytes));
}

} // namespace qexml3::platform
