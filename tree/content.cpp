#include "tree/rapid_tree.hpp"

namespace qedk {

const char16_t *QEXML3_CALL CRapidTree::GetNodeText(NodeHandle) { return nullptr; }
const char16_t *QEXML3_CALL CRapidTree::GetNodeName(NodeHandle node) { return NodeOrDocument(node)->name(); }
const char16_t *QEXML3_CALL CRapidTree::GetAttributeAt(NodeHandle, int32_t, char16_t *, uint32_t) { return nullptr; }
const char16_t *QEXML3_CALL CRapidTree::GetAttributeValue(NodeHandle, const char16_t *) { return nullptr; }
int32_t QEXML3_CALL CRapidTree::GetAttributeInt(NodeHandle, const char16_t *) { return 0; }
int32_t QEXML3_CALL CRapidTree::GetAttributeCount(NodeHandle) { return 0; }
const char16_t *QEXML3_CALL CRapidTree::GetNodeComment(NodeHandle) { return nullptr; }
int32_t QEXML3_CALL CRapidTree::SetNodeName(NodeHandle, const char16_t *) { return 0; }
int32_t QEXML3_CALL CRapidTree::SetNodeText(NodeHandle, const char16_t *) { return 0; }
int32_t QEXML3_CALL CRapidTree::SetAttributeValue(NodeHandle, const char16_t *, const char16_t *) { return 0; }
int32_t QEXML3_CALL CRapidTree::SetAttributeInt(NodeHandle, const char16_t *, int32_t) { return 0; }
NodeHandle QEXML3_CALL CRapidTree::SetNodeComment(NodeHandle, const char16_t *) { return nullptr; }

} // namespace qedk
