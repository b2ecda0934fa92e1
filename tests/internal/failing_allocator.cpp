#include "internal/failing_allocator.hpp"

#include "platform/platform.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qexml3::test {

namespace {

// The replaced operator new has no object to hold its state, so it lives
// here, once per test binary, set only through FailingAllocations.
struct Faults {
    bool armed = false;
    std::size_t failAt = 0;
    std::size_t count = 0;
    bool failed = false;
};

Faults &State() noexcept {
    static Faults faults;
    return faults;
}

std::atomic<std::ptrdiff_t> &Live() noexcept {
    static std::atomic<std::ptrdiff_t> live{0};
    return live;
}

// Counts one allocation; false when it is the one that must fail.
bool MayAllocate() noexcept {
    Faults &faults = State();
    if (!faults.armed)
        return true;
    ++faults.count;
    if (faults.count != faults.failAt)
        return true;
    faults.failed = true;
    return false;
}

void *Take(std::size_t bytes) noexcept {
    if (!MayAllocate())
        return nullptr;
    void *block = std::malloc(bytes != 0 ? bytes : 1);
    if (block != nullptr)
        Live().fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Give(void *block) noexcept {
    if (block == nullptr)
        return;
    Live().fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void *TakeOrThrow(std::size_t bytes) {
    if (void *block = Take(bytes))
        return block;
    throw std::bad_alloc();
}

} // namespace

FailingAllocations::FailingAllocations(std::size_t failAt) noexcept { State() = Faults{true, failAt, 0, false}; }

FailingAllocations::~FailingAllocations() { State().armed = false; }

std::size_t FailingAllocations::Count() const noexcept { return State().count; }

bool FailingAllocations::Failed() const noexcept { return State().failed; }

std::ptrdiff_t LiveBlocks() noexcept { return Live().load(std::memory_order_relaxed); }

} // namespace qexml3::test

// The platform's large blocks, as plain heap blocks that go through the same
// counter; this binary links this file in place of the platform's own.
namespace qexml3::platform {

void *allocate_large_block(std::size_t &bytes) { return test::TakeOrThrow(bytes); }

void free_large_block(void *block, std::size_t) noexcept { test::Give(block); }

std::size_t shrink_large_block(void *, std::size_t bytes, std::size_t) noexcept { return bytes; }

// As on a system that cannot grow a block in place: a load takes a new one.
void *grow_large_block(void *, std::size_t, std::size_t &) noexcept { return nullptr; }

} // namespace qexml3::platform

void *operator new(std::size_t bytes) { return qexml3::test::TakeOrThrow(bytes); }
void *operator new[](std::size_t bytes) { return qexml3::test::TakeOrThrow(bytes); }
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept { return qexml3::test::Take(bytes); }
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept { return qexml3::test::Take(bytes); }
void operator delete(void *block) noexcept { qexml3::test::Give(block); }
void operator delete[](void *block) noexcept { qexml3::test::Give(block); }
void operator delete(void *block, std::size_t) noexcept { qexml3::test::Give(block); }
void operator delete[](void *block, std::size_t) noexcept { qexml3::test::Give(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { qexml3::test::Give(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { qexml3::test::Give(block); }
