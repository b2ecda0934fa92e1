// The one way objects of the module are made.
#pragma once

#include "runtime/status.hpp"

namespace qexml3::runtime {

// Owns a newly made object until it is handed out; deletes it (through its
// virtual destructor, not through Release) if it is still held at the end.
template <class T>
class TAutoPtr {
public:
    explicit TAutoPtr(T *object) noexcept : object_(object) {}
    TAutoPtr(const TAutoPtr &) = delete;
    TAutoPtr &operator=(const TAutoPtr &) = delete;
    ~TAutoPtr() { delete object_; }

    T *get() const noexcept { return object_; }
    T *detach() noexcept {
        T *object = object_;
        object_ = nullptr;
        return object;
    }

private:
    T *object_;
};

namespace detail {

// Steps shared by both forms: make, hold, optionally run the creation hook,
// query, and hand over the queried reference (or destroy the object).
template <class T, bool RunInitInstance>
int32_t CreateObject(void *initArg, IUnknown *outer, const GUID &riid, void **ppv) {
    *ppv = nullptr;
    if (outer != nullptr && !SameGuid(riid, IID_IUnknown))
        return E_INVALIDARG;
    TAutoPtr<T> holder(new T());
    if (holder.get() == nullptr)
        return E_UNEXPECTED;
    holder.get()->AddRef();
    if constexpr (RunInitInstance) {
        const int32_t init = holder.get()->InitInstance(initArg, outer);
        if (init < 0)
            return init;
    }
    const int32_t result = holder.get()->QueryInterface(riid, ppv);
    holder.detach()->Release();
    return result;
}

} // namespace detail

// Makes a T, runs its InitInstance hook, and answers riid.
template <class T>
int32_t CreateObjectInstance(void *initArg, IUnknown *outer, const GUID &riid, void **ppv) {
    return detail::CreateObject<T, true>(initArg, outer, riid, ppv);
}

// Makes a T without running its creation hook, and answers riid.
template <class T>
int32_t CreateObjectInstance(IUnknown *outer, const GUID &riid, void **ppv) {
    return detail::CreateObject<T, false>(nullptr, outer, riid, ppv);
}

} // namespace qexml3::runtime
