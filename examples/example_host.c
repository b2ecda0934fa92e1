/* A host of the module written in C: loads it (the installed module that
 * the CMake package names, the path given as the first argument, or the
 * run-time name that the system finds), gets its class factory, makes a
 * tree, and edits and prints a small document through the C tables. */
#include <qexml3/qexml3.h>

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#define DEFAULT_NAME "qexml3.dll"
#else
#include <dlfcn.h>
#define DEFAULT_NAME "libqexml3.so.1"
#endif

typedef void (*export_fn)(void);

#if defined(_WIN32)
/* A path with a folder is loaded with its own folder searched for what it
 * imports; a bare name from the host's folder and the system's, never from
 * the current folder. */
static void *open_module(const char *path) {
    wchar_t wide[MAX_PATH], full[MAX_PATH];
    DWORD flags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH) == 0)
        return NULL;
    if (wcspbrk(wide, L"\\/") != NULL) {
        const DWORD units = GetFullPathNameW(wide, MAX_PATH, full, NULL);
        if (units == 0 || units >= MAX_PATH)
            return NULL;
        wcscpy(wide, full);
        flags |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    }
    return (void *)LoadLibraryExW(wide, NULL, flags);
}
static void print_load_error(const char *path) {
    wchar_t message[512];
    char text[1024];
    const DWORD code = GetLastError();
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0, message,
                       sizeof message / sizeof message[0], NULL) == 0 ||
        WideCharToMultiByte(CP_UTF8, 0, message, -1, text, sizeof text, NULL, NULL) == 0)
        text[0] = 0;
    text[strcspn(text, "\r\n")] = 0;
    fprintf(stderr, "example_host_c: cannot load %s: %s (error %lu)\n", path, text, (unsigned long)code);
}
static export_fn find(void *module, const char *name) { return (export_fn)GetProcAddress((HMODULE)module, name); }
static void close_module(void *module) { FreeLibrary((HMODULE)module); }
#else
static void *open_module(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void print_load_error(const char *path) {
    const char *reason = dlerror(); /* names the file itself */
    if (reason != NULL)
        fprintf(stderr, "example_host_c: cannot load the module: %s\n", reason);
    else
        fprintf(stderr, "example_host_c: cannot load %s\n", path);
}
static export_fn find(void *module, const char *name) {
    /* POSIX guarantees that a symbol's address converts to a function pointer. */
    export_fn fn;
    void *symbol = dlsym(module, name);
    memcpy(&fn, &symbol, sizeof fn);
    return fn;
}
static void close_module(void *module) { dlclose(module); }
#endif

/* Prints UTF-16 text, with '?' for what is not ASCII. */
static void print_text(const char16_t *text) {
    for (; text != NULL && *text != 0; ++text)
        putchar(*text < 0x80 ? (char)*text : '?');
}

static int use_module(void *module) {
    qexml3_DllGetClassObjectFn get_class_object = (qexml3_DllGetClassObjectFn)find(module, "DllGetClassObject");
    qexml3_DllCanUnloadNowFn can_unload_now = (qexml3_DllCanUnloadNowFn)find(module, "DllCanUnloadNow");
    qexml3_ClassFactory *factory = NULL;
    qexml3_Tree *tree = NULL;
    qexml3_GUID clsid;
    qexml3_NodeHandle server;
    char16_t text[512];
    int32_t written = 0, loaded;

    if (get_class_object == NULL || can_unload_now == NULL) {
        fprintf(stderr, "example_host_c: the module lacks its exports\n");
        return 1;
    }
    if (get_class_object(&qexml3_CLSID_CRapidTree, &qexml3_IID_IQEClassFactory, (void **)&factory) != QEXML3_S_OK)
        return 1;
#if defined(_WIN32)
    /* The platform's convention for a structure result: its address follows
     * the object pointer. */
    factory->lpVtbl->GetClassIdAt(factory, &clsid, 0);
#else
    clsid = factory->lpVtbl->GetClassIdAt(factory, 0);
#endif
    printf("factory: %d class(es), the first is %s\n", factory->lpVtbl->GetClassCount(factory),
           memcmp(&clsid, &qexml3_CLSID_CRapidTree, sizeof clsid) == 0 ? "CRapidTree" : "unknown");
    if (factory->lpVtbl->CreateInstance(factory, NULL, &qexml3_IID_IXMLTree3, (void **)&tree) != QEXML3_S_OK)
        return 1;
    factory->lpVtbl->Release(factory);

    loaded = tree->lpVtbl->LoadFromString(tree, u"<config><server host=\"example.org\" port=\"8080\"/></config>");
    printf("LoadFromString -> %d\n", loaded);
    server = tree->lpVtbl->FindNodeByPath(tree, NULL, u"config\\server", 0);
    printf("port %d\n", tree->lpVtbl->GetAttributeInt(tree, server, u"port"));
    tree->lpVtbl->SetAttributeInt(tree, server, u"port", 9090);
    /* 0: the whole text fitted. */
    if (tree->lpVtbl->GetXmlText(tree, server, text, (int32_t)(sizeof text / sizeof text[0]), &written) != 0)
        return 1;
    printf("server now: ");
    print_text(text);
    printf("\n");
    tree->lpVtbl->Release(tree);
    printf("DllCanUnloadNow -> %d\n", can_unload_now());
    return loaded == 1 ? 0 : 2;
}

int main(int argc, char **argv) {
#if defined(QEXML3_MODULE_PATH)
    const char *path = argc > 1 ? argv[1] : QEXML3_MODULE_PATH;
#else
    const char *path = argc > 1 ? argv[1] : DEFAULT_NAME;
#endif
    void *module = open_module(path);
    int status;
    if (module == NULL) {
        print_load_error(path);
        return 1;
    }
    printf("example_host_c: loaded %s\n", path);
    status = use_module(module);
    close_module(module);
    return status;
}
