/* A host written in C: loads the module, makes a tree through the class
 * factory and through GetDLLObject, and calls through the C tables. */
#include <qexml3/qexml3.h>

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
/* A null result, when the library cannot be loaded, passes through the cast unchanged, so the
   first CHECK in main catches it on either platform. */
static void *open_module(void) { return (void *)LoadLibraryW(L"qexml3.dll"); }
/* A neutral function pointer type for what the lookup returns. The caller must cast it to the
   export's real type before calling, since a call through this one would have the wrong signature. */
typedef void (*export_fn)(void);
static export_fn find(void *module, const char *name) { return (export_fn)GetProcAddress((HMODULE)module, name); }
#else
#include <dlfcn.h>
static void *open_module(void) { return dlopen("libqexml3.so", RTLD_NOW); }
typedef void (*export_fn)(void);
static export_fn find(void *module, const char *name) {
    /* POSIX guarantees that a symbol's address converts to a function pointer. */
    export_fn fn;
    void *symbol = dlsym(module, name);
    /* Copies the pointer's bytes because ISO C defines no cast from an object pointer to a
       function pointer. A symbol that is not found arrives as a null function pointer, which main
       checks for. */
    memcpy(&fn, &symbol, sizeof fn);
    return fn;
}
#endif

/* Returns 1 from the enclosing function, so it fits only functions where that means failure. What
   was acquired before the failed check is not released; the process ends instead. The do/while
   makes it one statement, usable after an unbraced if. */
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "c_host: %s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                           \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (0)

int main(void) {
    void *module = open_module();
    CHECK(module != NULL);
    qexml3_DllGetClassObjectFn get_class_object = (qexml3_DllGetClassObjectFn)find(module, "DllGetClassObject");
    qexml3_GetDLLObjectFn get_dll_object = (qexml3_GetDLLObjectFn)find(module, "GetDLLObject");
    CHECK(get_class_object != NULL && get_dll_object != NULL);

    qexml3_ClassFactory *factory = NULL;
    CHECK(get_class_object(&qexml3_CLSID_CRapidTree, &qexml3_IID_IQEClassFactory, (void **)&factory) == QEXML3_S_OK);
    CHECK(factory->lpVtbl->GetClassCount(factory) == 1);
#if defined(_WIN32)
    /* Here the table takes the address for the struct result as an explicit argument ahead of the
       index and hands the same address back; elsewhere the struct is returned by value. */
    qexml3_GUID clsid;
    CHECK(factory->lpVtbl->GetClassIdAt(factory, &clsid, 0) == &clsid);
#else
    qexml3_GUID clsid = factory->lpVtbl->GetClassIdAt(factory, 0);
#endif
    CHECK(memcmp(&clsid, &qexml3_CLSID_CRapidTree, sizeof clsid) == 0);

    qexml3_Tree *tree = NULL;
    CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &qexml3_IID_IXMLTree3, (void **)&tree) == QEXML3_S_OK);
    /* Release returns the count that remains. Zero shows that the tree just made holds no counted
       reference to its factory. */
    CHECK(factory->lpVtbl->Release(factory) == 0);
    CHECK(tree->lpVtbl->GetDocumentNode(tree) != NULL);
    CHECK(tree->lpVtbl->GetParentNode(tree, NULL) == NULL);
    CHECK(tree->lpVtbl->Reserved2(tree, 7) == 0);
    CHECK(tree->lpVtbl->InitInstance(tree, NULL, NULL) == 0);

    /* The options table: quiet, so the failed load prints nothing. */
    qexml3_TreeOptions *options = NULL;
    /* The options share the tree's reference count: this call raises it to 2, so the Release
       further down must return 1. */
    CHECK(tree->lpVtbl->QueryInterface(tree, &qexml3_IID_IXMLTreeOptions, (void **)&options) == QEXML3_S_OK);
    CHECK(options->lpVtbl->SetReadOptions(options, QEXML3_QUIET) == 1);
    CHECK(options->lpVtbl->GetReadOptions(options) == QEXML3_QUIET);
    /* Attribute x has no value, so the load fails and returns 0. */
    CHECK(tree->lpVtbl->LoadFromString(tree, u"<r>\n<a x/></r>") == 0);
    char16_t message[32];
    int32_t written = 0;
    CHECK(options->lpVtbl->GetLastLoadError(options, message, 32, &written) == 0 && written == 11);
    int32_t line = 0, column = 0;
    int64_t offset = 0;
    CHECK(options->lpVtbl->GetLastLoadErrorPosition(options, &line, &column, &offset) == 1);
    CHECK(line == 2 && column == 5 && offset == 8);
    CHECK(options->lpVtbl->Release(options) == 1);

    /* The text table: text in, the same text out, markup stored. */
    qexml3_TreeText *text = NULL;
    CHECK(tree->lpVtbl->QueryInterface(tree, &qexml3_IID_IXMLTreeText, (void **)&text) == QEXML3_S_OK);
    /* The same tree loads again after the failed load, and the root handle is taken only
       afterwards, from the new document. */
    CHECK(tree->lpVtbl->LoadFromString(tree, u"<r/>") == 1);
    qexml3_NodeHandle root = tree->lpVtbl->GetFirstChildElement(tree, NULL, NULL);
    CHECK(text->lpVtbl->SetNodeTextEscaped(text, root, u"AT&T") == 1);
    CHECK(text->lpVtbl->SetAttributeValueEscaped(text, root, u"a", u"a<b") == 1);
    char16_t unescaped[8];
    /* The count includes the terminating zero: AT&T is four units, so 5 are written and index 4
       holds the zero. Likewise a<b gives 4 below. */
    CHECK(text->lpVtbl->GetNodeTextUnescaped(text, root, unescaped, 8, &written) == 0 && written == 5);
    CHECK(unescaped[2] == u'&' && unescaped[4] == 0);
    CHECK(text->lpVtbl->GetAttributeValueUnescaped(text, root, u"a", unescaped, 8, &written) == 0 && written == 4);
    CHECK(unescaped[1] == u'<');
    CHECK(text->lpVtbl->Release(text) == 1);
    CHECK(tree->lpVtbl->Release(tree) == 0);

    /* The object arrives with one reference that belongs to the caller, so AddRef gives 2 and two
       releases bring it to 0. */
    qexml3_Tree *direct = (qexml3_Tree *)get_dll_object();
    CHECK(direct != NULL);
    CHECK(direct->lpVtbl->AddRef(direct) == 2);
    CHECK(direct->lpVtbl->Release(direct) == 1);
    CHECK(direct->lpVtbl->Release(direct) == 0);
    printf("c_host: ok\n");
    return 0;
}
