// Compiled in each language standard that the header promises (C++11, 14,
// 17; module.hpp from C++14): it must build without a warning. On Windows
// <windows.h> comes first and the host says `using namespace qedk;`, so the
// system's IUnknown is in scope beside the header's.
#if defined(_WIN32) && defined(WITH_WINDOWS_H)
#include <windows.h>
#endif
#if defined(WITH_MODULE_HPP)
#include <qexml3/module.hpp>
#else
#include <qexml3/qexml3.h>
#endif

#if QEXML3_VERSION_MAJOR != EXPECTED_MAJOR || QEXML3_VERSION_MINOR != EXPECTED_MINOR ||                                \
    QEXML3_VERSION_PATCH != EXPECTED_PATCH
#error "the header's version is not the package's"
#endif

using namespace qedk;

int32_t UseHeader(IXMLTree3 *tree);
int32_t UseHeader(IXMLTree3 *tree) {
    // After <windows.h> the names that it declares too (GUID, IUnknown,
    // IID_IUnknown, IClassFactory, IID_IClassFactory) are ambiguous: the
    // documented fix is to qualify them.
    qedk::IUnknown *unknown = nullptr;
    if (tree->QueryInterface(qedk::IID_IUnknown, reinterpret_cast<void **>(&unknown)) == QEXML3_S_OK)
        unknown->Release();
    IXMLTreeOptions *options = nullptr;
    if (tree->QueryInterface(IID_IXMLTreeOptions, reinterpret_cast<void **>(&options)) == QEXML3_S_OK) {
        options->SetReadOptions(QEXML3_KEEP_COMMENTS);
        options->Release();
    }
    return tree->GetAttributeCount(tree->FindNodeByPath(nullptr, u"r\\a", 0));
}

#if defined(WITH_MODULE_HPP)
int32_t UseModule(const qexml3::Module &module);
int32_t UseModule(const qexml3::Module &module) {
    qexml3::Ref<IXMLTree3> tree = module.NewTree();
    qexml3::LoadResult loaded = qexml3::LoadText(tree, qexml3::ToUtf16("<r a='1'/>").c_str());
    return loaded ? UseHeader(tree.get()) : loaded.line;
}
#endif
