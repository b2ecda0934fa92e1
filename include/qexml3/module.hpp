// A small C++ helper for hosts that load the module at run time: it opens
// the library, finds the five exports, and holds interface references.
//
//     qexml3::Module module;                      // "libqexml3.so" / "qexml3.dll"
//     qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
//     tree->LoadFromString(u"<r/>");
#ifndef QEXML3_MODULE_HPP
#define QEXML3_MODULE_HPP

#include <qexml3/qexml3.h>

#include <string>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qexml3 {

// Owns one reference to an interface and releases it at the end.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    // Takes over a reference that the caller holds.
    explicit Ref(T *object) noexcept : object_(object) {}
    Ref(const Ref &other) noexcept : object_(other.object_) {
        if (object_ != nullptr)
            object_->AddRef();
    }
    Ref(Ref &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref &operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() noexcept {
        if (object_ != nullptr)
            std::exchange(object_, nullptr)->Release();
    }
    T *get() const noexcept { return object_; }
    T *operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // For out parameters: releases what is held and gives its slot.
    void **put() noexcept {
        reset();
        return reinterpret_cast<void **>(&object_);
    }
    T *detach() noexcept { return std::exchange(object_, nullptr); }

private:
    T *object_ = nullptr;
};

// The loaded module and its exports. The module stays loaded for the life of
// this object, so it must outlive every object made from it.
class Module {
public:
#if defined(_WIN32)
    static constexpr const char *DefaultName = "qexml3.dll";
#else
    static constexpr const char *DefaultName = "libqexml3.so";
#endif

    // Loads the library named by a UTF-8 path (or a bare name, found as the
    // system finds libraries).
    explicit Module(const char *path = DefaultName) noexcept {
#if defined(_WIN32)
        // The path is UTF-8; the wide call names any file the system can.
        const int units = path ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0) : 0;
        if (units <= 0)
            return;
        try {
            std::wstring wide(static_cast<std::size_t>(units), L'\0');
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], units);
            handle_ = reinterpret_cast<void *>(LoadLibraryW(wide.c_str()));
        } catch (...) {
            return; // no memory for the wide path: the module stays unloaded
        }
#else
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
        if (handle_ == nullptr)
            return;
        DllCanUnloadNow = Find<qexml3_DllCanUnloadNowFn>("DllCanUnloadNow");
        DllGetClassObject = Find<qexml3_DllGetClassObjectFn>("DllGetClassObject");
        DllRegisterServer = Find<qexml3_DllRegisterServerFn>("DllRegisterServer");
        DllUnregisterServer = Find<qexml3_DllUnregisterServerFn>("DllUnregisterServer");
        GetDLLObject = Find<qexml3_GetDLLObjectFn>("GetDLLObject");
    }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    ~Module() {
        if (handle_ == nullptr)
            return;
#if defined(_WIN32)
        FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
    }

    // True when the library was loaded and all five exports were found.
    bool ok() const noexcept {
        return DllCanUnloadNow && DllGetClassObject && DllRegisterServer && DllUnregisterServer && GetDLLObject;
    }

    // A new tree object from GetDLLObject.
    Ref<qedk::IXMLTree3> NewTree() const noexcept {
        return Ref<qedk::IXMLTree3>(static_cast<qedk::IXMLTree3 *>(GetDLLObject()));
    }

    // Any export by name, for what the table above does not cover.
    template <class Fn>
    Fn Find(const char *name) const noexcept {
        if (handle_ == nullptr)
            return nullptr;
#if defined(_WIN32)
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name)));
#else
        return reinterpret_cast<Fn>(dlsym(handle_, name));
#endif
    }

    qexml3_DllCanUnloadNowFn DllCanUnloadNow = nullptr;
    qexml3_DllGetClassObjectFn DllGetClassObject = nullptr;
    qexml3_DllRegisterServerFn DllRegisterServer = nullptr;
    qexml3_DllUnregisterServerFn DllUnregisterServer = nullptr;
    qexml3_GetDLLObjectFn GetDLLObject = nullptr;

private:
    void *handle_ = nullptr;
};

} // namespace qexml3

#endif // QEXML3_MODULE_HPP
