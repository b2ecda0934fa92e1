// QueryInterface written once: an object lists the interfaces it answers,
// each with the identifiers that yield its table.
#pragma once

#include "runtime/status.hpp"

namespace qexml3::runtime {

// One table of an object and the identifiers that it answers, compared in
// the order given.
template <class Interface, const GUID &...Iids>
struct TInterfaceEntry {
    template <class Object>
    static bool Answer(Object *object, const GUID &riid, void **ppv) noexcept {
        if (!(SameGuid(riid, Iids) || ...))
            return false;
        *ppv = static_cast<Interface *>(object);
        return true;
    }
};

// Tries the entries in order; the first that answers gives the pointer,
// which is handed out with a new reference. No entry answers: E_NOINTERFACE
// and a null pointer. An object whose tables share IUnknown lists
// IID_IUnknown in one entry only, so that it is the same pointer from every
// table.
template <class... Entries, class Object>
int32_t TQueryInterface(Object *object, const GUID &riid, void **ppv) noexcept {
    if ((Entries::Answer(object, riid, ppv) || ...)) {
        object->AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

} // namespace qexml3::runtime
