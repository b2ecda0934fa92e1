/*
 * Answers IUnknown alone and counts references through the shared base, so the Release that brings
 * the count to zero deletes the object.
 */
#include "runtime/null_object.hpp"

#include "runtime/interface_map.hpp"

namespace qexml3::runtime {

int32_t QEXML3_CALL CNullObjcetUnkown::QueryInterface(const GUID &riid, void **ppv) {
    return TQueryInterface<TInterfaceEntry<IUnknown, IID_IUnknown>>(this, riid, ppv);
}

uint32_t QEXML3_CALL CNullObjcetUnkown::AddRef() { return AddRefShared(); }

uint32_t QEXML3_CALL CNullObjcetUnkown::Release() { return ReleaseShared(); }

// The first argument is ignored; a non-null outer gives E_INVALIDARG, since this object cannot be
// aggregated.
int32_t QEXML3_CALL CNullObjcetUnkown::InitInstance(void *, IUnknown *outer) {
    return outer != nullptr ? E_INVALIDARG : S_OK;
}

int32_t QEXML3_CALL CNullObjcetUnkown::InitInstanceOuter(IUnknown *outer) {
    return outer != nullptr ? E_INVALIDARG : S_OK;
}

} // namespace qexml3::runtime
