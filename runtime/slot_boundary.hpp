// The edge of every slot: hosts may be built by another compiler or in C, so
// no C++ exception may leave a slot. A slot's body runs inside one of these
// helpers, which turn any exception into the slot's own failure result.
#pragma once

#include "runtime/status.hpp"

#include <new>
#include <utility>

namespace qexml3::runtime {

// Runs `body` and answers its result, or `failure` when it throws.
template <class Result, class Body>
Result Guarded(Result failure, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// As above, and runs `recover`, which must not throw, before answering
// `failure`: for slots whose failure result includes a state to return to.
template <class Result, class Body, class Recover>
Result Guarded(Result failure, Body &&body, Recover &&recover) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        std::forward<Recover>(recover)();
        return failure;
    }
}

// Runs `body`, a slot that answers a status code and hands out an interface
// pointer through `out`. When it throws, `out` is null and the answer is
// E_OUTOFMEMORY for exhausted memory, E_UNEXPECTED for anything else.
template <class Body>
int32_t GuardedStatus(void **out, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc &) {
        if (out != nullptr)
            *out = nullptr;
        return E_OUTOFMEMORY;
    } catch (...) {
        if (out != nullptr)
            *out = nullptr;
        return E_UNEXPECTED;
    }
}

} // namespace qexml3::runtime
