// A small C++ helper for hosts that load the module at run time: it opens
// the library, finds the five exports, and holds interface references.
//
//     qexml3::Module module;                      // "libqexml3.so.1" / "qexml3.dll"
//     if (!module.ok()) std::fprintf(stderr, "%s\n", module.error().c_str());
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
    // The name that hosts load at run time: the SONAME on Linux.
#if defined(_WIN32)
    static constexpr const char *DefaultName = "qexml3.dll";
#else
    static constexpr const char *DefaultName = "libqexml3.so.1";
#endif

    // With no path, a host built against an installed qexml3 (the CMake
    // package defines QEXML3_MODULE_PATH, the installed module's absolute
    // path) loads that file first, and the system's search for DefaultName
    // next, so that it runs without a library search path.
    Module() noexcept {
#if defined(QEXML3_MODULE_PATH)
        if (Load(QEXML3_MODULE_PATH))
            return;
        std::string first;
        first.swap(error_); // no copy, so nothing here can throw
        if (!Load(DefaultName))
            Append(error_, first);
#else
        Load(DefaultName);
#endif
    }

    // Loads the library named by a UTF-8 path, or a bare name that the
    // system searches for as it does for libraries (on Windows: the host's
    // own folder, the system folder and AddDllDirectory's, never the
    // current folder).
    explicit Module(const char *path) noexcept { Load(path); }

    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    ~Module() { Unload(); }

    // True when the library was loaded and all five exports were found.
    bool ok() const noexcept {
        return DllCanUnloadNow && DllGetClassObject && DllRegisterServer && DllUnregisterServer && GetDLLObject;
    }

    // Why ok() is false, in the system loader's own words with the name it
    // was given: dlerror(), or "name: " and FormatMessageW's text for
    // GetLastError(). Empty when the module is loaded.
    const std::string &error() const noexcept { return error_; }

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
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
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
    // Opens the library and finds its exports; on failure leaves nothing
    // loaded and the reason in error_.
    bool Load(const char *path) noexcept {
        Unload();
        if (path == nullptr) {
            SetError("(null)", "no module path given");
            return false;
        }
        handle_ = Open(path);
        if (handle_ == nullptr)
            return false;
        DllCanUnloadNow = Find<qexml3_DllCanUnloadNowFn>("DllCanUnloadNow");
        DllGetClassObject = Find<qexml3_DllGetClassObjectFn>("DllGetClassObject");
        DllRegisterServer = Find<qexml3_DllRegisterServerFn>("DllRegisterServer");
        DllUnregisterServer = Find<qexml3_DllUnregisterServerFn>("DllUnregisterServer");
        GetDLLObject = Find<qexml3_GetDLLObjectFn>("GetDLLObject");
        if (ok()) {
            error_.clear();
            return true;
        }
        Unload();
        SetError(path, "not a qexml3 module: it lacks one of the five exports");
        return false;
    }

    void Unload() noexcept {
        DllCanUnloadNow = nullptr;
        DllGetClassObject = nullptr;
        DllRegisterServer = nullptr;
        DllUnregisterServer = nullptr;
        GetDLLObject = nullptr;
        if (handle_ == nullptr)
            return;
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
        handle_ = nullptr;
    }

#if defined(_WIN32)
    void *Open(const char *path) noexcept {
        std::wstring wide;
        if (!Widen(path, wide)) {
            SetError(path, "the path is not valid UTF-8");
            return nullptr;
        }
        // A path with a folder is made absolute, so that its own folder is
        // searched for what it imports; a bare name is never taken from the
        // current folder.
        DWORD flags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
        if (wide.find_first_of(L"\\/") != std::wstring::npos) {
            const DWORD units = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
            std::wstring full;
            try {
                full.resize(units);
            } catch (...) {
                SetError(path, "out of memory");
                return nullptr;
            }
            const DWORD written = units ? GetFullPathNameW(wide.c_str(), units, &full[0], nullptr) : 0;
            if (written == 0 || written >= units) {
                SetSystemError(path, GetLastError());
                return nullptr;
            }
            full.resize(written);
            wide.swap(full);
            flags |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
        }
        HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, flags);
        if (module == nullptr)
            SetSystemError(path, GetLastError());
        return static_cast<void *>(module);
    }

    static bool Widen(const char *text, std::wstring &out) noexcept {
        const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
        if (units <= 0)
            return false;
        try {
            out.assign(static_cast<std::size_t>(units), L'\0');
        } catch (...) {
            return false;
        }
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &out[0], units);
        out.resize(static_cast<std::size_t>(units - 1));
        return true;
    }

    // The system's message for a Windows error code, in UTF-8.
    void SetSystemError(const char *path, DWORD code) noexcept {
        wchar_t *message = nullptr;
        const DWORD units =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
        std::string text;
        try {
            if (units > 0) {
                const int bytes =
                    WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
                text.assign(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
                if (bytes > 0)
                    WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(units), &text[0], bytes, nullptr,
                                        nullptr);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
                    text.pop_back();
            }
            text += " (error " + std::to_string(code) + ")";
        } catch (...) {
            text.clear();
        }
        if (message != nullptr)
            LocalFree(message);
        SetError(path, text.c_str());
    }
#else
    void *Open(const char *path) noexcept {
        void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror() names the file itself.
            const char *reason = dlerror();
            if (reason != nullptr)
                SetMessage(reason);
            else
                SetError(path, "the loader gave no reason");
        }
        return handle;
    }
#endif

    // "path: reason"; a failure to allocate leaves the message empty.
    void SetError(const char *path, const char *reason) noexcept {
        try {
            error_ = std::string(path) + ": " + reason;
        } catch (...) {
            error_.clear();
        }
    }
    void SetMessage(const char *message) noexcept {
        try {
            error_ = message;
        } catch (...) {
            error_.clear();
        }
    }

    static void Append(std::string &to, const std::string &earlier) noexcept {
        try {
            to = earlier + "; " + to;
        } catch (...) {
        }
    }

    void *handle_ = nullptr;
    std::string error_;
};

} // namespace qexml3

#endif // QEXML3_MODULE_HPP
