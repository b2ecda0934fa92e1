// A tree made through the class-object entry point and a class factory,
// and the reference counts that keep objects alive.
#include <qexml3/module.hpp>

#include "expect.hpp"

int main() {
    qexml3::Module module;
    EXPECT(module.ok());

    qexml3::Ref<qedk::qecom::IQEClassFactory> factory;
    EXPECT(module.DllGetClassObject(&qexml3_CLSID_CRapidTree, &qexml3_IID_IQEClassFactory, factory.put()) ==
           QEXML3_S_OK);
    EXPECT(factory->GetClassCount() == 1);

    qexml3::Ref<qedk::IXMLTree3> tree;
    EXPECT(factory->CreateInstance(nullptr, qedk::IID_IXMLTree3, tree.put()) == QEXML3_S_OK);

    // Every interface of the tree is the same pointer; each query adds a
    // reference that its holder releases.
    qexml3::Ref<qedk::IXMLTree2> older;
    EXPECT(tree->QueryInterface(qedk::IID_IXMLTree2, older.put()) == QEXML3_S_OK);
    EXPECT(static_cast<void *>(older.get()) == static_cast<void *>(tree.get()));

    // A factory answers for itself, not for its product.
    void *nothing = &module;
    EXPECT(factory->QueryInterface(qedk::IID_IXMLTree3, &nothing) == QEXML3_E_NOINTERFACE);
    EXPECT(nothing == nullptr);

    // AddRef and Release return the new count.
    EXPECT(tree->AddRef() == 3);
    EXPECT(tree->Release() == 2);
    return 0;
}
