/*
 * Prints a message unchanged, without adding a newline, and flushes immediately.
 */
#include "platform/platform.hpp"

#include <cstdio>

namespace qexml3::platform {

void write_stdout(const char *message) noexcept {
    std::fputs(message, stdout);
    std::fflush(stdout);
}

} // namespace qexml3::platform
