// Class factories: the platform's IClassFactory and the extended
// IQEClassFactory, made per class from two templates.
#pragma once

#include "runtime/class_table.hpp"
#include "runtime/interface_map.hpp"
#include "runtime/object_creation.hpp"
#include "runtime/slot_boundary.hpp"
#include "runtime/unknown_imp.hpp"

namespace qexml3::runtime {

// IClassFactory's part: creation without the hook, and no server lock.
template <class T, class Interface>
class TClsFactory : public Interface, public CUnknownImp {
public:
    int32_t QEXML3_CALL QueryInterface(const GUID &riid, void **ppv) override {
        return TQueryInterface<TInterfaceEntry<Interface, IID_IUnknown, IID_IClassFactory>>(this, riid, ppv);
    }
    uint32_t QEXML3_CALL AddRef() override { return AddRefShared(); }
    uint32_t QEXML3_CALL Release() override { return ReleaseShared(); }
    int32_t QEXML3_CALL CreateInstance(IUnknown *outer, const GUID &riid, void **ppv) override {
        return GuardedStatus(ppv, [&] { return CreateObjectInstance<T>(outer, riid, ppv); });
    }
    int32_t QEXML3_CALL LockServer(int32_t) override { return S_OK; }

    // The creation hooks, implemented by TStdClsFactory. They are declared
    // here, before this class's destructor, because g++ gives the destructor
    // (inherited from CUnknownImp, a secondary base) entries of its own in
    // this class's table right after the functions declared so far; declared
    // only in TStdClsFactory, the hooks would land behind them, at 11 and 12.
    virtual int32_t QEXML3_CALL InitInstance(void *initArg, IUnknown *outer) = 0; // 9
    virtual int32_t QEXML3_CALL InitInstanceOuter(IUnknown *outer) = 0;           // 10
    ~TClsFactory() override = default;
};

// The factory that the class table hands out: the extended interface, the
// class enumeration over the product rows, and the creation hooks.
template <class T, class Interface>
class TStdClsFactory : public TClsFactory<T, Interface> {
public:
    int32_t QEXML3_CALL QueryInterface(const GUID &riid, void **ppv) override {
        return TQueryInterface<TInterfaceEntry<Interface, IID_IUnknown, IID_IQEClassFactory, IID_IClassFactory>>(
            this, riid, ppv);
    }
    int32_t QEXML3_CALL CreateInstanceEx(void *initArg, IUnknown *outer, const GUID &riid, void **ppv) override {
        return GuardedStatus(ppv, [&] { return CreateObjectInstance<T>(initArg, outer, riid, ppv); });
    }
    // The GUID-returning slot in the form that the target's table uses.
#if QEXML3_GUID_RESULT_BY_POINTER
    GUID *QEXML3_CALL GetClassIdAt(GUID *result, int32_t index) override {
        *result = ClassIdAt(index);
        return result;
    }
#else
    GUID QEXML3_CALL GetClassIdAt(int32_t index) override { return ClassIdAt(index); }
#endif
    int32_t QEXML3_CALL GetClassCount() override {
        return ClassTableRows > 0 ? static_cast<int32_t>(ClassTableRows - 1) : 0;
    }
    const char16_t *QEXML3_CALL GetClassNameOf(const GUID &clsid) override {
        for (std::size_t row = 1; row < ClassTableRows; ++row)
            if (SameGuid(clsid, ClassTable[row].clsid))
                return ClassTable[row].className;
        return EmptyClassName;
    }
    int32_t QEXML3_CALL InitInstance(void *, IUnknown *outer) override { // 9
        return outer != nullptr ? E_INVALIDARG : S_OK;
    }
    int32_t QEXML3_CALL InitInstanceOuter(IUnknown *outer) override { // 10
        return outer != nullptr ? E_INVALIDARG : S_OK;
    }
    ~TStdClsFactory() override = default;

private:
    // Product rows start at 1; an index outside them yields the zero GUID.
    static GUID ClassIdAt(int32_t index) noexcept {
        if (index < 0 || static_cast<std::size_t>(index) + 1 >= ClassTableRows)
            return GUID{};
        return ClassTable[static_cast<std::size_t>(index) + 1].clsid;
    }
};

// The get-class-object function of T's class-table row.
template <class T>
int32_t CreateClassObject(const GUID &riid, void **ppv) {
    return CreateObjectInstance<TStdClsFactory<T, IQEClassFactory>>(nullptr, nullptr, riid, ppv);
}

} // namespace qexml3::runtime
