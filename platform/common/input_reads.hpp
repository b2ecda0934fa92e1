// How InputFile reads: the loop over pieces lives once
// (platform/common/input_file.cpp); each target supplies one read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qexml3::platform {

// The most that one read asks for, which both targets' calls take.
constexpr std::size_t kReadPiece = std::size_t{1} << 30;

// One read of at most `bytes` (no more than kReadPiece) at `offset` of the
// open file `handle`: the bytes it gave, 0 at the end of the file, or -1 on
// an error. Each target's own (platform/<target>/input_file.cpp).
int64_t ReadSomeAt(intptr_t handle, uint64_t offset, void *buffer, std::size_t bytes) noexcept;

} // namespace qexml3::platform
