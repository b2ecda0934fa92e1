/*
 * Atomically steps a shared counter, sequentially consistent, and returns the new value: a
 * decrement from 1 gives 0.
 */
#include "platform/platform.hpp"

namespace qexml3::platform {

int32_t interlocked_increment(int32_t volatile *value) noexcept {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t interlocked_decrement(int32_t volatile *value) noexcept {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

} // namespace qexml3::platform
