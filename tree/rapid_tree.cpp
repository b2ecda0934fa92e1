#include "tree/rapid_tree.hpp"

#include "runtime/interface_map.hpp"

namespace qexml3::tree {

using namespace qecom;

CRapidTree::CRapidTree() noexcept : filePath{} {}

CRapidTree::~CRapidTree() = default;

// The first table serves as IUnknown, IXMLTree2 and IXMLTree3; the options
// and the text interface have tables of their own, whose IUnknown is the
// first table's.
int32_t QEXML3_CALL CRapidTree::QueryInterface(const GUID &riid, void **ppv) {
    return TQueryInterface<TInterfaceEntry<IXMLTree3, IID_IUnknown, IID_IXMLTree2, IID_IXMLTree3>,
                           TInterfaceEntry<IXMLTreeOptions, IID_IXMLTreeOptions>,
                           TInterfaceEntry<IXMLTreeText, IID_IXMLTreeText>>(this, riid, ppv);
}

uint32_t QEXML3_CALL CRapidTree::AddRef() { return AddRefShared(); }

uint32_t QEXML3_CALL CRapidTree::Release() { return ReleaseShared(); }

NodeHandle QEXML3_CALL CRapidTree::GetDocumentNode() { return ToHandle(&document); }

qexml3::markup::Node *CRapidTree::NodeOrDocument(NodeHandle node) {
    return ToNode(node != nullptr ? node : static_cast<IXMLTree3 *>(this)->GetDocumentNode());
}

void QEXML3_CALL CRapidTree::Reserved1(uint32_t) {}

int32_t QEXML3_CALL CRapidTree::Reserved2(uint32_t) { return 0; }

int32_t QEXML3_CALL CRapidTree::InitInstance(void *, IUnknown *) { return S_OK; }

} // namespace qexml3::tree
