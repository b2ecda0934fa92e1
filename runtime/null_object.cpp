#include "runtime/null_object.hpp"

namespace qedk::qecom {

int32_t QEXML3_CALL CNullObjcetUnkown::QueryInterface(const GUID &riid, void **ppv) {
    if (SameGuid(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

uint32_t QEXML3_CALL CNullObjcetUnkown::AddRef() { return AddRefShared(); }

uint32_t QEXML3_CALL CNullObjcetUnkown::Release() { return ReleaseShared(); }

int32_t QEXML3_CALL CNullObjcetUnkown::InitInstance(void *, IUnknown *outer) {
    return outer != nullptr ? E_INVALIDARG : S_OK;
}

int32_t QEXML3_CALL CNullObjcetUnkown::InitInstanceOuter(IUnknown *outer) {
    return outer != nullptr ? E_INVALIDARG : S_OK;
}

} // namespace qedk::qecom
