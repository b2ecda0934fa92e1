#include "tree/rapid_tree.hpp"

namespace qedk {

NodeHandle QEXML3_CALL CRapidTree::GetParentNode(NodeHandle) { return nullptr; }
NodeHandle QEXML3_CALL CRapidTree::GetFirstChildElement(NodeHandle, const char16_t *) { return nullptr; }
NodeHandle QEXML3_CALL CRapidTree::GetNextSiblingElement(NodeHandle, const char16_t *) { return nullptr; }
NodeHandle QEXML3_CALL CRapidTree::GetPrevSiblingElement(NodeHandle, const char16_t *) { return nullptr; }
int32_t QEXML3_CALL CRapidTree::GetChildElementCount(NodeHandle, const char16_t *) { return 0; }

} // namespace qedk
