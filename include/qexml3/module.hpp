// A small C++ helper for hosts that load the module at run time: it opens
// the library, finds the five exports, holds interface references, converts
// between UTF-8 and UTF-16, reads text with its references replaced, and
// loads with the error's message and place.
//
//     qexml3::Module module;                      // "libqexml3.so.1" / "qexml3.dll"
//     if (!module.ok()) std::fprintf(stderr, "%s\n", module.error().c_str());
//     qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
//     qexml3::LoadResult loaded = qexml3::LoadFile(tree, "config.xml");
//     if (!loaded) std::fprintf(stderr, "%d:%d: %s\n", loaded.line, loaded.column, loaded.message.c_str());
//
// C++14 or later. On Windows it includes <windows.h>, whose global IUnknown
// makes the bare name ambiguous after `using namespace qedk;`: write
// qedk::IUnknown there.
#ifndef QEXML3_MODULE_HPP
#define QEXML3_MODULE_HPP

#include <qexml3/qexml3.h>

#include <cstddef>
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

// The identifier that QueryInterface answers with an interface.
template <class T>
struct InterfaceId;
template <>
struct InterfaceId<qedk::IUnknown> {
    static qedk::GUID Get() noexcept { return qedk::IID_IUnknown; }
};
template <>
struct InterfaceId<qedk::IClassFactory> {
    static qedk::GUID Get() noexcept { return qedk::IID_IClassFactory; }
};
template <>
struct InterfaceId<qedk::qecom::IQEClassFactory> {
    static qedk::GUID Get() noexcept { return qedk::qecom::IID_IQEClassFactory; }
};
template <>
struct InterfaceId<qedk::IXMLTree2> {
    static qedk::GUID Get() noexcept { return qedk::IID_IXMLTree2; }
};
template <>
struct InterfaceId<qedk::IXMLTree3> {
    static qedk::GUID Get() noexcept { return qedk::IID_IXMLTree3; }
};
template <>
struct InterfaceId<qedk::IXMLTreeOptions> {
    static qedk::GUID Get() noexcept { return qedk::IID_IXMLTreeOptions; }
};
template <>
struct InterfaceId<qedk::IXMLTreeText> {
    static qedk::GUID Get() noexcept { return qedk::IID_IXMLTreeText; }
};

// Another interface of the same object, typed: empty when the object does
// not answer it (or is null).
//
//     qexml3::Ref<qedk::IXMLTreeOptions> options = qexml3::Query<qedk::IXMLTreeOptions>(tree);
template <class T, class From>
Ref<T> Query(From *object) noexcept {
    Ref<T> result;
    if (object != nullptr)
        object->QueryInterface(InterfaceId<T>::Get(), result.put());
    return result;
}
template <class T, class From>
Ref<T> Query(const Ref<From> &object) noexcept {
    return Query<T>(object.get());
}

// UTF-8 to UTF-16. Bytes that are not UTF-8 each become U+FFFD (one for
// each longest piece that begins a sequence). Throws std::bad_alloc.
inline std::u16string ToUtf16(const char *utf8, std::size_t size) {
    std::u16string out;
    out.reserve(size);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(utf8);
    std::size_t at = 0;
    while (at < size) {
        const unsigned lead = bytes[at];
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++at;
            continue;
        }
        // The length of the sequence and the range of its second byte,
        // which rules out overlong forms, surrogates and values past U+10FFFF.
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;
        char32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        std::size_t taken = 1;
        for (; length != 0 && taken < length && at + taken < size; ++taken) {
            const unsigned next = bytes[at + taken];
            if (next < low || next > high)
                break;
            low = 0x80;
            high = 0xBF;
            code = (code << 6) | (next & 0x3Fu);
        }
        at += taken;
        if (taken != length) {
            out += u'\uFFFD';
        } else if (code < 0x10000) {
            out += static_cast<char16_t>(code);
        } else {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        }
    }
    return out;
}
inline std::u16string ToUtf16(const std::string &utf8) { return ToUtf16(utf8.data(), utf8.size()); }
// A NUL-terminated string; null gives the empty string.
inline std::u16string ToUtf16(const char *utf8) {
    return utf8 == nullptr ? std::u16string() : ToUtf16(utf8, std::char_traits<char>::length(utf8));
}

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD. Throws
// std::bad_alloc.
inline std::string ToUtf8(const char16_t *utf16, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t at = 0; at < size; ++at) {
        char32_t code = utf16[at];
        if (code >= 0xD800 && code <= 0xDFFF) {
            if (code <= 0xDBFF && at + 1 < size && utf16[at + 1] >= 0xDC00 && utf16[at + 1] <= 0xDFFF)
                code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++at] - 0xDC00u);
            else
                code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}
inline std::string ToUtf8(const std::u16string &utf16) { return ToUtf8(utf16.data(), utf16.size()); }
// A NUL-terminated string, as the module returns them; null gives the
// empty string.
inline std::string ToUtf8(const char16_t *utf16) {
    return utf16 == nullptr ? std::string() : ToUtf8(utf16, std::char_traits<char16_t>::length(utf16));
}

namespace detail {

// A string through GetXmlText's size protocol: `fetch(buffer, size)`
// answers the size needed, 0 when the text fitted, or a negative failure.
template <class FetchFn>
bool FetchText(std::u16string &out, FetchFn fetch) {
    out.clear();
    const int32_t needed = fetch(nullptr, 0);
    if (needed <= 0)
        return false;
    out.assign(static_cast<std::size_t>(needed), u'\0');
    if (fetch(&out[0], needed) != 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(needed - 1));
    return true;
}

} // namespace detail

// The markup of a node and everything below it (null: the whole document),
// through GetXmlText's size protocol; empty when it cannot be made.
inline std::u16string MarkupOf(qedk::IXMLTree3 *tree, qedk::NodeHandle node) {
    std::u16string text;
    detail::FetchText(
        text, [tree, node](char16_t *buffer, int32_t size) { return tree->GetXmlText(node, buffer, size, nullptr); });
    return text;
}
inline std::u16string MarkupOf(const Ref<qedk::IXMLTree3> &tree, qedk::NodeHandle node) {
    return MarkupOf(tree.get(), node);
}

// The text of an element with its references replaced (IXMLTreeText slot
// 3) in `out`. False, with `out` empty, when the text holds a reference that
// cannot be replaced (QEXML3_TEXT_UNDECODABLE) or memory ran out. Throws
// std::bad_alloc.
inline bool UnescapedText(qedk::IXMLTreeText *text, qedk::NodeHandle node, std::u16string &out) {
    return detail::FetchText(out, [text, node](char16_t *buffer, int32_t size) {
        return text->GetNodeTextUnescaped(node, buffer, size, nullptr);
    });
}
inline bool UnescapedText(const Ref<qedk::IXMLTreeText> &text, qedk::NodeHandle node, std::u16string &out) {
    return UnescapedText(text.get(), node, out);
}

// The same for the value of an attribute (slot 5).
inline bool UnescapedValue(qedk::IXMLTreeText *text, qedk::NodeHandle node, const char16_t *name, std::u16string &out) {
    return detail::FetchText(out, [text, node, name](char16_t *buffer, int32_t size) {
        return text->GetAttributeValueUnescaped(node, name, buffer, size, nullptr);
    });
}
inline bool UnescapedValue(const Ref<qedk::IXMLTreeText> &text, qedk::NodeHandle node, const char16_t *name,
                           std::u16string &out) {
    return UnescapedValue(text.get(), node, name, out);
}

// How a load went. `message` is UTF-8: the module's parse message, or why
// no document was read at all; empty after a success. `line` and `column`
// (1-based, in characters) and `offset` (0-based: bytes of a file, units of
// a string) say where the parse stopped; all 0 when there was no parse.
struct LoadResult {
    bool ok = false;
    std::string message;
    int32_t line = 0;
    int32_t column = 0;
    int64_t offset = 0;
    explicit operator bool() const noexcept { return ok; }
};

// Whether a failed load also prints its message on standard output, as the
// module does unless QEXML3_QUIET is set.
enum class Report { Quiet, Print };

namespace detail {

template <class LoadFn>
LoadResult LoadWith(qedk::IXMLTree2 *tree, Report report, const char *noDocument, LoadFn load) {
    LoadResult result;
    const Ref<qedk::IXMLTreeOptions> options = Query<qedk::IXMLTreeOptions>(tree);
    const uint32_t flags = options ? options->GetReadOptions() : 0u;
    if (options)
        options->SetReadOptions(report == Report::Quiet ? flags | QEXML3_QUIET : flags & ~QEXML3_QUIET);
    result.ok = load(tree) == 1;
    if (options) {
        if (!result.ok) {
            options->GetLastLoadErrorPosition(&result.line, &result.column, &result.offset);
            const int32_t needed = options->GetLastLoadError(nullptr, 0, nullptr);
            std::u16string message(static_cast<std::size_t>(needed > 0 ? needed : 1), u'\0');
            if (needed > 0 && options->GetLastLoadError(&message[0], needed, nullptr) == 0)
                result.message = ToUtf8(message.c_str());
        }
        options->SetReadOptions(flags);
    }
    if (!result.ok && result.message.empty())
        result.message = noDocument;
    return result;
}

} // namespace detail

// Loads a file (its path in UTF-16 or UTF-8) into the tree; quiet unless
// told to print, and the tree's read options are as they were afterwards.
// Throws std::bad_alloc.
inline LoadResult LoadFile(qedk::IXMLTree2 *tree, const char16_t *path, Report report = Report::Quiet) {
    return detail::LoadWith(tree, report, "no document: the file cannot be read, is empty or holds no '<'",
                            [path](qedk::IXMLTree2 *t) { return t->LoadFromFile(path); });
}
inline LoadResult LoadFile(qedk::IXMLTree2 *tree, const std::string &utf8Path, Report report = Report::Quiet) {
    return LoadFile(tree, ToUtf16(utf8Path).c_str(), report);
}
template <class T, class Path>
LoadResult LoadFile(const Ref<T> &tree, const Path &path, Report report = Report::Quiet) {
    return LoadFile(static_cast<qedk::IXMLTree2 *>(tree.get()), path, report);
}

// Loads a document from a UTF-16 string, as LoadFile does.
inline LoadResult LoadText(qedk::IXMLTree2 *tree, const char16_t *text, Report report = Report::Quiet) {
    return detail::LoadWith(tree, report, "no document: the text is empty or does not begin with '<'",
                            [text](qedk::IXMLTree2 *t) { return t->LoadFromString(text); });
}
template <class T>
LoadResult LoadText(const Ref<T> &tree, const char16_t *text, Report report = Report::Quiet) {
    return LoadText(static_cast<qedk::IXMLTree2 *>(tree.get()), text, report);
}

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
