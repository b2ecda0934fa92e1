// On Linux the benchmark's executable defines the C allocation functions
// itself, so the dynamic linker binds every library of the process to them:
// the module, libstdc++'s operator new, pugixml, tinyxml2 and libxml2. Each
// forwards to glibc's own entry point and adds or removes the usable size of
// the block. Private anonymous mappings that a library makes itself (not
// those that malloc makes inside glibc, which malloc's figures already hold)
// count as heap too. The benchmark is single-threaded, so plain counters do.
#include "bench/heap_counter.hpp"

#include <cerrno>
#include <cstddef>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void __libc_free(void *block);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

struct Counters {
    int64_t current;
    int64_t peak;
    uint64_t allocations;
};

Counters counters; // the one piece of process state the benchmark keeps

void *Added(void *block) {
    if (block != nullptr) {
        counters.current += static_cast<int64_t>(malloc_usable_size(block));
        if (counters.current > counters.peak)
            counters.peak = counters.current;
        ++counters.allocations;
    }
    return block;
}

void Removed(void *block) {
    if (block != nullptr)
        counters.current -= static_cast<int64_t>(malloc_usable_size(block));
}

// The anonymous mappings made through mmap, as page ranges.
struct Mapping {
    uintptr_t start;
    uintptr_t end;
};
constexpr std::size_t kMaxMappings = 4096;
Mapping mappings[kMaxMappings];
std::size_t mappingCount = 0;

constexpr uintptr_t kPage = 4096;

void Mapped(void *at, size_t length) {
    const auto start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t end = start + ((length + kPage - 1) & ~(kPage - 1));
    if (mappingCount == kMaxMappings)
        return;
    mappings[mappingCount++] = {start, end};
    counters.current += static_cast<int64_t>(end - start);
    if (counters.current > counters.peak)
        counters.peak = counters.current;
    ++counters.allocations;
}

// Removes [start, end) from the counted mappings, splitting one that it
// cuts in two.
void Unmapped(void *at, size_t length) {
    const auto start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t end = start + ((length + kPage - 1) & ~(kPage - 1));
    for (std::size_t i = 0; i < mappingCount;) {
        Mapping &m = mappings[i];
        const uintptr_t from = m.start > start ? m.start : start;
        const uintptr_t to = m.end < end ? m.end : end;
        if (from >= to) {
            ++i;
            continue;
        }
        counters.current -= static_cast<int64_t>(to - from);
        if (from > m.start && to < m.end && mappingCount < kMaxMappings) {
            mappings[mappingCount++] = {to, m.end};
            m.end = from;
        } else if (from > m.start) {
            m.end = from;
        } else if (to < m.end) {
            m.start = to;
        } else {
            m = mappings[--mappingCount];
            continue;
        }
        ++i;
    }
}

} // namespace

extern "C" {

void *mmap(void *at, size_t length, int protection, int flags, int fd, off_t offset) {
    void *mapped = reinterpret_cast<void *>(::syscall(SYS_mmap, at, length, protection, flags, fd, offset));
    if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0 && (flags & MAP_SHARED) == 0)
        Mapped(mapped, length);
    return mapped;
}

int munmap(void *at, size_t length) {
    const int result = static_cast<int>(::syscall(SYS_munmap, at, length));
    if (result == 0)
        Unmapped(at, length);
    return result;
}

void *malloc(size_t size) { return Added(__libc_malloc(size)); }

void free(void *block) {
    Removed(block);
    __libc_free(block);
}

void *calloc(size_t count, size_t size) { return Added(__libc_calloc(count, size)); }

void *realloc(void *block, size_t size) {
    if (block == nullptr)
        return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const int64_t before = static_cast<int64_t>(malloc_usable_size(block));
    void *moved = __libc_realloc(block, size);
    if (moved == nullptr)
        return nullptr; // the old block is still there and still counted
    counters.current += static_cast<int64_t>(malloc_usable_size(moved)) - before;
    if (counters.current > counters.peak)
        counters.peak = counters.current;
    ++counters.allocations;
    return moved;
}

void *memalign(size_t alignment, size_t size) { return Added(__libc_memalign(alignment, size)); }

void *aligned_alloc(size_t alignment, size_t size) { return Added(__libc_memalign(alignment, size)); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *block = Added(__libc_memalign(alignment, size));
    if (block == nullptr)
        return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(size_t size) { return Added(__libc_memalign(4096, size)); }

void *pvalloc(size_t size) { return Added(__libc_memalign(4096, (size + 4095) & ~size_t{4095})); }

} // extern "C"

namespace qexml3::bench {

bool install_heap_counter() noexcept { return true; }

HeapFigures heap_figures() noexcept { return {counters.current, counters.peak, counters.allocations}; }

void release_free_heap() noexcept { malloc_trim(0); }

int64_t page_faults() noexcept {
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<int64_t>(usage.ru_minflt) + static_cast<int64_t>(usage.ru_majflt);
}

void reset_heap_peak() noexcept { counters.peak = counters.current; }

} // namespace qexml3::bench
