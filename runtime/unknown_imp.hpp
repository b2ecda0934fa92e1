// The reference-count base of every object of the module.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>

namespace qexml3::runtime {

// Holds the count and the one implementation of AddRef and Release that all
// classes share. Deleting through this base runs the most-derived destructor.
class CUnknownImp {
public:
    CUnknownImp() noexcept = default;
    CUnknownImp(const CUnknownImp &) = delete;
    CUnknownImp &operator=(const CUnknownImp &) = delete;
    virtual ~CUnknownImp() = default;

protected:
    uint32_t AddRefShared() noexcept {
        return static_cast<uint32_t>(qexml3::platform::interlocked_increment(&refCount));
    }

    uint32_t ReleaseShared() noexcept {
        const int32_t remaining = qexml3::platform::interlocked_decrement(&refCount);
        if (remaining == 0)
            delete this;
        return static_cast<uint32_t>(remaining);
    }

    int32_t volatile refCount = 0;
};

} // namespace qexml3::runtime
