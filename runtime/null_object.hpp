// An object that offers nothing but its own lifetime.
#pragma once

#include "runtime/status.hpp"
#include "runtime/unknown_imp.hpp"

namespace qexml3::runtime {

// The count starts at 0, so a creator takes a reference before it queries or releases.
class CNullObjcetUnkown : public IUnknown, private CUnknownImp {
public:
    int32_t QEXML3_CALL QueryInterface(const GUID &riid, void **ppv) override;
    uint32_t QEXML3_CALL AddRef() override;
    uint32_t QEXML3_CALL Release() override;
    // Both hooks stand before the destructor to follow IUnknown's slots 0 to 2 directly; g++ would
    // otherwise put the destructor's entries first.
    virtual int32_t QEXML3_CALL InitInstance(void *initArg, IUnknown *outer); // 3
    virtual int32_t QEXML3_CALL InitInstanceOuter(IUnknown *outer);           // 4
    ~CNullObjcetUnkown() override = default;
};

} // namespace qexml3::runtime
