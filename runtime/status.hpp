// Status codes and identifier comparison shared by every object of the module.
#pragma once

#include <qexml3/qexml3.h>

#include <cstring>

namespace qexml3::runtime {

// The binary interface's names, which the runtime implements.
using namespace qedk;
using namespace qedk::qecom;

inline constexpr int32_t S_OK = QEXML3_S_OK;
inline constexpr int32_t E_NOINTERFACE = QEXML3_E_NOINTERFACE;
inline constexpr int32_t E_INVALIDARG = QEXML3_E_INVALIDARG;
inline constexpr int32_t E_UNEXPECTED = QEXML3_E_UNEXPECTED;
inline constexpr int32_t E_OUTOFMEMORY = QEXML3_E_OUTOFMEMORY;

// Identifiers are equal when all 16 bytes are.
inline bool SameGuid(const GUID &a, const GUID &b) noexcept { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

} // namespace qexml3::runtime
