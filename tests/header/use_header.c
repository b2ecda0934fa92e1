/* Compiled in each language standard that the header promises (C99, C11;
 * as C++ see use_header.cpp): it must build without a warning, and its
 * version must be the package's. */
#include <qexml3/qexml3.h>

#if QEXML3_VERSION_MAJOR != EXPECTED_MAJOR || QEXML3_VERSION_MINOR != EXPECTED_MINOR ||                                \
    QEXML3_VERSION_PATCH != EXPECTED_PATCH
#error "the header's version is not the package's"
#endif

/* The C view's types, as a host uses them. */
int32_t use_header(qexml3_Tree *tree, qexml3_GetDLLObjectFn get_dll_object);
int32_t use_header(qexml3_Tree *tree, qexml3_GetDLLObjectFn get_dll_object) {
    static const qexml3_char16 path[] = {'r', '\\', 'a', 0};
    qexml3_TreeOptions *options = 0;
    qexml3_NodeHandle node;
    if (tree == 0)
        tree = (qexml3_Tree *)get_dll_object();
    node = tree->lpVtbl->FindNodeByPath(tree, 0, path, 0);
    if (tree->lpVtbl->QueryInterface(tree, &qexml3_IID_IXMLTreeOptions, (void **)&options) == QEXML3_S_OK)
        options->lpVtbl->SetReadOptions(options, QEXML3_KEEP_COMMENTS);
    return tree->lpVtbl->GetAttributeCount(tree, node);
}
