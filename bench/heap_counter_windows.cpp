// On Windows every module of the benchmark (the executable with the peers
// linked in, and qexml3.dll with its static C++ runtime) calls the C
// runtime's allocation functions through its import table. The counter
// rewrites those entries of both modules to point at counting wrappers, which
// forward to the runtime and add or remove the block's _msize (for _expand,
// the change of it).
#include "bench/heap_counter.hpp"

#include <windows.h>

#include <psapi.h>

#include <cstddef>
#include <cstring>
#include <malloc.h>

namespace {

// Plain integers without a lock, so the figures hold only while one thread at a time allocates.
struct Counters {
    // Can go below zero: a block made before the patching and freed after it is subtracted though
    // it was never added. Differences between two readings are what counts.
    int64_t current;
    int64_t peak;
    uint64_t allocations;
};

Counters counters; // the one piece of process state the benchmark keeps

using MallocFn = void *(__cdecl *)(size_t);
using FreeFn = void(__cdecl *)(void *);
using CallocFn = void *(__cdecl *)(size_t, size_t);
using ReallocFn = void *(__cdecl *)(void *, size_t);
using ExpandFn = void *(__cdecl *)(void *, size_t);

// Both patched modules forward through this one set of pointers, so both must import the same
// runtime: a block has to go back to the runtime that made it.
MallocFn realMalloc = &std::malloc;
FreeFn realFree = &std::free;
CallocFn realCalloc = &std::calloc;
ReallocFn realRealloc = &std::realloc;
ExpandFn realExpand = &_expand;

void Grow(void *block) {
    counters.current += static_cast<int64_t>(_msize(block));
    if (counters.current > counters.peak)
        counters.peak = counters.current;
    ++counters.allocations;
}

void *__cdecl CountingMalloc(size_t size) {
    void *block = realMalloc(size);
    if (block != nullptr)
        Grow(block);
    return block;
}

void __cdecl CountingFree(void *block) {
    // The size is read while the block still exists; after realFree it cannot be asked for.
    if (block != nullptr)
        counters.current -= static_cast<int64_t>(_msize(block));
    realFree(block);
}

void *__cdecl CountingCalloc(size_t count, size_t size) {
    void *block = realCalloc(count, size);
    if (block != nullptr)
        Grow(block);
    return block;
}

void *__cdecl CountingRealloc(void *block, size_t size) {
    if (block == nullptr)
        return CountingMalloc(size);
    if (size == 0) {
        CountingFree(block);
        return nullptr;
    }
    const int64_t before = static_cast<int64_t>(_msize(block));
    void *moved = realRealloc(block, size);
    if (moved == nullptr)
        return nullptr;
    // The old size goes before Grow adds the new one, so the peak sees just the net change: with
    // 500 bytes held, growing a block from 100 to 160 gives 400 and then 560, not 660.
    counters.current -= before;
    Grow(moved);
    return moved;
}

// A block that changes its size in place.
void *__cdecl CountingExpand(void *block, size_t size) {
    if (block == nullptr)
        return realExpand(block, size);
    const int64_t before = static_cast<int64_t>(_msize(block));
    void *same = realExpand(block, size);
    if (same != nullptr) {
        // The block keeps its address, so the difference alone is added and no allocation is
        // counted: 64 to 96 bytes adds 32.
        counters.current += static_cast<int64_t>(_msize(block)) - before;
        if (counters.current > counters.peak)
            counters.peak = counters.current;
    }
    return same;
}

bool IsRuntime(const char *dll) {
    // The last two names match by prefix, so api-ms-win-crt-heap-l1-1-0.dll passes on its first 19
    // characters.
    return lstrcmpiA(dll, "msvcrt.dll") == 0 || _strnicmp(dll, "api-ms-win-crt-heap", 19) == 0 ||
           _strnicmp(dll, "ucrtbase", 8) == 0;
}

void Patch(void **slot, void *target) {
    DWORD old = 0;
    // The import table's page may be read-only, so it is made writable for this one store and then
    // gets its old protection back. When that is refused, the slot keeps the runtime's function
    // and its calls go uncounted.
    if (VirtualProtect(slot, sizeof(void *), PAGE_READWRITE, &old)) {
        *slot = target;
        VirtualProtect(slot, sizeof(void *), old, &old);
    }
}

// Rewrites the runtime's allocation entries in one module's import table.
void PatchModule(HMODULE module) {
    auto *base = reinterpret_cast<unsigned char *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return;
    for (auto *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
        // Without OriginalFirstThunk there are no names to compare, since the loader has
        // overwritten FirstThunk with the functions' addresses.
        if (!IsRuntime(reinterpret_cast<const char *>(base + imp->Name)) || imp->OriginalFirstThunk == 0)
            continue;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->FirstThunk);
        // The two arrays run in parallel: entry k of names tells which function slot k calls.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char *name = reinterpret_cast<const char *>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData)->Name);
            auto **slot = reinterpret_cast<void **>(&slots->u1.Function);
            if (std::strcmp(name, "malloc") == 0) {
                // The runtime's address is saved before the slot is overwritten. Patching the same
                // module twice would save the wrapper itself here, and it would then call itself
                // without end.
                realMalloc = reinterpret_cast<MallocFn>(*slot);
                Patch(slot, reinterpret_cast<void *>(&CountingMalloc));
            } else if (std::strcmp(name, "free") == 0) {
                realFree = reinterpret_cast<FreeFn>(*slot);
                Patch(slot, reinterpret_cast<void *>(&CountingFree));
            } else if (std::strcmp(name, "calloc") == 0) {
                realCalloc = reinterpret_cast<CallocFn>(*slot);
                Patch(slot, reinterpret_cast<void *>(&CountingCalloc));
            } else if (std::strcmp(name, "realloc") == 0) {
                realRealloc = reinterpret_cast<ReallocFn>(*slot);
                Patch(slot, reinterpret_cast<void *>(&CountingRealloc));
            } else if (std::strcmp(name, "_expand") == 0) {
                realExpand = reinterpret_cast<ExpandFn>(*slot);
                Patch(slot, reinterpret_cast<void *>(&CountingExpand));
            }
        }
    }
}

} // namespace

namespace qexml3::bench {

bool install_heap_counter() noexcept {
    // This finds the module but does not load it, so LoadModule must have run before. Otherwise
    // nothing is patched and the caller learns that the heap cannot be counted.
    HMODULE module = GetModuleHandleA("qexml3.dll");
    if (module == nullptr)
        return false;
    PatchModule(GetModuleHandleA(nullptr));
    PatchModule(module);
    return true;
}

HeapFigures heap_figures() noexcept { return {counters.current, counters.peak, counters.allocations}; }

void release_free_heap() noexcept { HeapCompact(GetProcessHeap(), 0); }

int64_t page_faults() noexcept {
    // This local hides the global counters of the same name.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PageFaultCount : 0;
}

void reset_heap_peak() noexcept { counters.peak = counters.current; }

} // namespace qexml3::bench
