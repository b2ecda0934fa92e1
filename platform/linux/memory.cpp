#include "platform/platform.hpp"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace qexml3::platform {

namespace {

// Transparent huge pages come in 2 MiB pieces; a block starts on one, so
// that every whole piece of it can be a huge page, and ends at the page
// after its last byte.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

std::size_t RoundedUp(std::size_t bytes, std::size_t to) noexcept { return (bytes + to - 1) & ~(to - 1); }

} // namespace

void *allocate_large_block(std::size_t &bytes) {
    const std::size_t size = RoundedUp(bytes, kPage);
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
    bytes = size;
    return reinterpret_cast<void *>(block);
}

void free_large_block(void *block, std::size_t bytes) noexcept {
    if (block != nullptr && bytes > 0)
        ::munmap(block, bytes);
}

std::size_t shrink_large_block(void *block, std::size_t bytes, std::size_t keep) noexcept {
    const std::size_t kept = RoundedUp(keep, kPage);
    if (block == nullptr || kept >= bytes)
        return bytes;
    ::munmap(static_cast<char *>(block) + kept, bytes - kept);
    return kept;
}

void *grow_large_block(void *block, std::size_t bytes, std::size_t &wanted) noexcept {
    const std::size_t size = RoundedUp(wanted, kPage);
    if (block == nullptr || size < wanted)
        return nullptr;
    void *moved = ::mremap(block, bytes, size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return nullptr;
#if defined(MADV_HUGEPAGE)
    ::madvise(moved, size, MADV_HUGEPAGE);
#endif
    wanted = size;
    return moved;
}

} // namespace qexml3::platform
