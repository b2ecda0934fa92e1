#include "tree/rapid_tree.hpp"

namespace qedk {

NodeHandle QEXML3_CALL CRapidTree::InsertElementAfter(NodeHandle, const char16_t *) { return nullptr; }
NodeHandle QEXML3_CALL CRapidTree::InsertElementBefore(NodeHandle, const char16_t *) { return nullptr; }
NodeHandle QEXML3_CALL CRapidTree::AppendChildElement(NodeHandle, const char16_t *) { return nullptr; }
int32_t QEXML3_CALL CRapidTree::DeleteNode(NodeHandle) { return 1; }
NodeHandle QEXML3_CALL CRapidTree::AppendNodeCopy(NodeHandle, NodeHandle) { return nullptr; }

} // namespace qedk
