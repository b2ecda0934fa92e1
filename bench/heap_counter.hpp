// Counts the heap that the benchmark's process uses: bytes held now, the
// highest figure since the last reset, and the number of allocations. Every
// allocation of the process is seen, the module's and the peers' alike, so
// that their figures are taken with one and the same ruler.
#pragma once

#include <cstdint>

namespace qexml3::bench {

struct HeapFigures {
    int64_t current = 0;      // bytes held now
    int64_t peak = 0;         // the most bytes held since the last reset_peak
    uint64_t allocations = 0; // allocations made so far
};

// Installs the counter; false when this build cannot count (figures then
// read as unavailable). Called once at start, before any measurement.
bool install_heap_counter() noexcept;

HeapFigures heap_figures() noexcept;

// Sets the peak to the bytes held now.
void reset_heap_peak() noexcept;

// Gives the heap's free memory back to the system, so that each timed
// operation meets fresh memory and pays its page faults, whatever the
// operations before it left behind.
void release_free_heap() noexcept;
// The page faults of this process so far (minor and major).
int64_t page_faults() noexcept;

} // namespace qexml3::bench
