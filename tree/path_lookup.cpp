#include "tree/rapid_tree.hpp"

namespace qedk {

NodeHandle QEXML3_CALL CRapidTree::FindNodeByPath(NodeHandle, const char16_t *, int32_t) { return nullptr; }

} // namespace qedk
