/* A C host: loads the module, keeps comments, edits a document, prints it.
 * Build: cc -std=c11 -I<prefix>/include example_host.c -ldl */
#include <qexml3/qexml3.h>

#include <stdio.h>
#if defined(_WIN32)
#include <windows.h>
#define MODULE_NAME "qexml3.dll"
#else
#include <dlfcn.h>
#define MODULE_NAME "libqexml3.so.1"
#endif
#if defined(QEXML3_MODULE_PATH) /* the installed module, as the CMake package names it */
#undef MODULE_NAME
#define MODULE_NAME QEXML3_MODULE_PATH
#endif

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : MODULE_NAME; /* a full path, or the name the system finds */
    qexml3_GetDLLObjectFn get_dll_object = NULL;
#if defined(_WIN32)
    /* Never from the current folder. */
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module != NULL)
        get_dll_object = (qexml3_GetDLLObjectFn)(void (*)(void))GetProcAddress(module, "GetDLLObject");
    if (get_dll_object == NULL)
        return fprintf(stderr, "example_host_c: %s: cannot load (error %lu)\n", path, GetLastError()), 1;
#else
    void *module = dlopen(path, RTLD_NOW);
    if (module != NULL)
        *(void **)&get_dll_object = dlsym(module, "GetDLLObject"); /* as POSIX advises */
    if (get_dll_object == NULL)
        return fprintf(stderr, "example_host_c: %s\n", dlerror()), 1;
#endif
    qexml3_Tree *tree = (qexml3_Tree *)get_dll_object();
    qexml3_TreeOptions *options = NULL;
    tree->lpVtbl->QueryInterface(tree, &qexml3_IID_IXMLTreeOptions, (void **)&options);
    options->lpVtbl->SetReadOptions(options, QEXML3_KEEP_COMMENTS | QEXML3_QUIET);
    options->lpVtbl->Release(options);

    tree->lpVtbl->LoadFromString(tree, u"<config><!-- production --><server port=\"8080\"/></config>");
    qexml3_NodeHandle server = tree->lpVtbl->FindNodeByPath(tree, NULL, u"config\\server", 0);
    printf("port %d\n", tree->lpVtbl->GetAttributeInt(tree, server, u"port"));
    tree->lpVtbl->SetAttributeInt(tree, server, u"port", 9090);
    qexml3_char16 text[256];
    tree->lpVtbl->GetXmlText(tree, NULL, text, 256, NULL); /* 0 when it all fits */
    for (const qexml3_char16 *unit = text; *unit != 0; ++unit)
        putchar(*unit < 0x80 ? (char)*unit : '?');
    tree->lpVtbl->Release(tree);
    return 0;
}
