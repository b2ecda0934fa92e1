// Helpers for tests that drive objects through their raw tables: identifier
// printing and comparison, reference counts, and a stand-in outer object.
#pragma once

#include "support/host.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace qexml3::test {

// Null arguments with the types of the slots' parameters; a bare nullptr
// would be passed as std::nullptr_t.
inline qedk::IUnknown *const NoOuter = nullptr;
inline void *const NoInitArg = nullptr;

// What an out pointer holds before a call that must clear it on failure.
inline void *const Garbage = reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x5A5A5A50));

inline std::string Hex(const qedk::GUID &g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

inline ::testing::AssertionResult SameGuid(const qedk::GUID &actual, const qedk::GUID &expected) {
    if (std::memcmp(&actual, &expected, sizeof(qedk::GUID)) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Hex(actual) << " where " << Hex(expected) << " was expected";
}

// The reference count of any object of the module, read through slots 1
// (AddRef) and 2 (Release).
inline uint32_t Count(void *object) {
    CallSlot<uint32_t>(object, 1);
    return CallSlot<uint32_t>(object, 2);
}

// Drops the caller's last reference: Release must report 0, the object is
// gone.
inline void ReleaseLast(void *object) { EXPECT_EQ(CallSlot<uint32_t>(object, 2), 0u); }

// Stands in for the outer object of an aggregate and counts every call; the
// module's classes do not aggregate, so they must never call it.
struct CountingOuter final : qedk::IUnknown {
    int calls = 0;
    int32_t QEXML3_CALL QueryInterface(const qedk::GUID &, void **ppv) override {
        ++calls;
        *ppv = nullptr;
        return QEXML3_E_NOINTERFACE;
    }
    uint32_t QEXML3_CALL AddRef() override { return static_cast<uint32_t>(++calls); }
    uint32_t QEXML3_CALL Release() override { return static_cast<uint32_t>(++calls); }
    qedk::IUnknown *get() { return this; }
};

} // namespace qexml3::test
