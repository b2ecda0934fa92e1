#include "tree/rapid_tree.hpp"

namespace qedk {

int32_t QEXML3_CALL CRapidTree::SaveToFile(const char16_t *) { return 0; }
int32_t QEXML3_CALL CRapidTree::GetXmlText(NodeHandle, char16_t *, int32_t, int32_t *written) {
    if (written != nullptr)
        *written = 0;
    return 0;
}
int32_t QEXML3_CALL CRapidTree::SetFilePath(const char16_t *) { return 1; }

} // namespace qedk
