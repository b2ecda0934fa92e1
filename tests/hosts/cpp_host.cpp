// A host written in C++ against the public header and its module helper.
#include <qexml3/module.hpp>

#include <cstdio>
#include <cstring>

// Leaves main with 1 on failure; the return still runs the destructors of the locals made so far.
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "cpp_host: %s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                    \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (0)

int main() {
    // Declared first so that it is destroyed last: locals go in reverse order, and the references
    // below must be released while the module still exists.
    qexml3::Module module;
    CHECK(module.ok());

    qexml3::Ref<qedk::qecom::IQEClassFactory> factory;
    CHECK(module.DllGetClassObject(&qexml3_CLSID_CRapidTree, &qexml3_IID_IQEClassFactory, factory.put()) == 0);
    qexml3::Ref<qedk::IXMLTree2> tree2;
    CHECK(factory->CreateInstance(nullptr, qedk::IID_IXMLTree2, tree2.put()) == 0);
    qexml3::Ref<qedk::IXMLTree3> tree3;
    CHECK(tree2->QueryInterface(qedk::IID_IXMLTree3, tree3.put()) == 0);
    // Both interfaces of the tree lie at the same address, so asking for the newer one yields the
    // same pointer, not a second object.
    CHECK(static_cast<void *>(tree2.get()) == static_cast<void *>(tree3.get()));
    CHECK(tree3->GetDocumentNode() != nullptr);
    CHECK(tree3->Reserved2(1) == 0);
    qexml3::Ref<qedk::IXMLTreeOptions> options;
    CHECK(tree3->QueryInterface(qedk::IID_IXMLTreeOptions, options.put()) == 0);
    CHECK(options->SetReadOptions(QEXML3_QUIET | QEXML3_STRICT) == 1);
    CHECK(options->GetReadOptions() == (QEXML3_QUIET | QEXML3_STRICT));
    // Nothing has been loaded yet, so there is no error position and the result is 0. The call
    // also accepts null for all three outputs.
    CHECK(options->GetLastLoadErrorPosition(nullptr, nullptr, nullptr) == 0);

    qexml3::Ref<qedk::IXMLTree3> direct = module.NewTree();
    // The first tree is still held here, so a different address proves that NewTree made a
    // separate object.
    CHECK(direct && direct.get() != tree3.get());
    // A null node stands for the document, which has no element before a load.
    CHECK(direct->GetFirstChildElement(nullptr, nullptr) == nullptr);
    std::printf("cpp_host: ok\n");
    return 0;
}
