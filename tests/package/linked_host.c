/* A host that links the module through its import library instead of
 * loading it: the loader finds qexml3.dll beside the program at start-up. */
#include <qexml3/qexml3.h>

#include <stdio.h>

#ifdef __cplusplus
extern "C"
#endif
    __declspec(dllimport) void *QEXML3_CALL GetDLLObject(void);

int main(void) {
    qexml3_Tree *tree = (qexml3_Tree *)GetDLLObject();
    if (tree == NULL)
        return 1;
    const int32_t loaded = tree->lpVtbl->LoadFromString(tree, u"<linked answer=\"42\"/>");
    const int32_t answer =
        tree->lpVtbl->GetAttributeInt(tree, tree->lpVtbl->FindNodeByPath(tree, NULL, u"linked", 0), u"answer");
    printf("linked host: LoadFromString -> %d, answer %d\n", loaded, answer);
    return tree->lpVtbl->Release(tree) == 0 && loaded == 1 && answer == 42 ? 0 : 1;
}
