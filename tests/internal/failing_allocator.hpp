// Allocation counting and fault injection for the allocation-failure tests.
// The binary that links failing_allocator.cpp replaces the global operator
// new and delete (which the document pool also allocates through) and the
// platform's large-block allocation: every allocation of the module's code
// passes through one counter, and any one of them can be made to fail.
#pragma once

#include <cstddef>

namespace qexml3::test {

// While one of these lives, allocations are counted, and the `failAt`-th of
// them (from 1; 0 for none) fails as the system's would: std::bad_alloc, or
// null from the non-throwing forms. Only one may live at a time.
class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t failAt) noexcept;
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;
    ~FailingAllocations();

    // The allocations asked for so far, the failed one included.
    std::size_t Count() const noexcept;
    // Whether the failing allocation was reached.
    bool Failed() const noexcept;
};

// Blocks allocated and not yet freed, over the whole process; a run that
// gives back all it took leaves it as it found it.
std::ptrdiff_t LiveBlocks() noexcept;

} // namespace qexml3::test
