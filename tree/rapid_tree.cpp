#include "tree/rapid_tree.hpp"

#include "runtime/status.hpp"

namespace qedk {

using namespace qecom;

CRapidTree::CRapidTree() noexcept : filePath{} {}

CRapidTree::~CRapidTree() = default;

int32_t QEXML3_CALL CRapidTree::QueryInterface(const GUID &riid, void **ppv) {
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IXMLTree2) || SameGuid(riid, IID_IXMLTree3)) {
        *ppv = static_cast<IXMLTree3 *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

uint32_t QEXML3_CALL CRapidTree::AddRef() { return AddRefShared(); }

uint32_t QEXML3_CALL CRapidTree::Release() { return ReleaseShared(); }

NodeHandle QEXML3_CALL CRapidTree::GetDocumentNode() { return ToHandle(&document); }

qexml3::Node *CRapidTree::NodeOrDocument(NodeHandle node) {
    return ToNode(node != nullptr ? node : static_cast<IXMLTree3 *>(this)->GetDocumentNode());
}

void QEXML3_CALL CRapidTree::Reserved1(uint32_t) {}

int32_t QEXML3_CALL CRapidTree::Reserved2(uint32_t) { return 0; }

int32_t QEXML3_CALL CRapidTree::InitInstance(void *, IUnknown *) { return S_OK; }

} // namespace qedk
