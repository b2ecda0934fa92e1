/*
 * Counts up and down atomically, in the caller's own variable, through the Win32 interlocked
 * calls.
 */
#include "platform/platform.hpp"

#include <windows.h>

namespace qexml3::platform {

// The pointer casts below would reach past the counter if LONG were wider.
static_assert(sizeof(LONG) == sizeof(int32_t), "LONG is 32 bits");

int32_t interlocked_increment(int32_t volatile *value) noexcept {
    return InterlockedIncrement(reinterpret_cast<LONG volatile *>(value));
}

int32_t interlocked_decrement(int32_t volatile *value) noexcept {
    return InterlockedDecrement(reinterpret_cast<LONG volatile *>(value));
}

} // namespace qexml3::platform
