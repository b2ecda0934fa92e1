// On Linux the benchmark's executable defines the C allocation functions
// itself, so the dynamic linker binds every library of the process to them:
// the module, libstdc++'s operator new, pugixml, tinyxml2 and libxml2. Each
// forwards to glibc's own entry point and adds or removes the usable size of
// the block. The benchmark is single-threaded, so plain counters do.
#include "bench/heap_counter.hpp"

#include <cerrno>
#include <cstddef>
#include <malloc.h>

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

} // namespace

extern "C" {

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

void reset_heap_peak() noexcept { counters.peak = counters.current; }

} // namespace qexml3::bench
