#include "tree/rapid_tree.hpp"

#include "platform/platform.hpp"

namespace qedk {

int32_t QEXML3_CALL CRapidTree::LoadFromFile(const char16_t *) {
    document.clear();
    return 0;
}

int32_t QEXML3_CALL CRapidTree::LoadFromString(const char16_t *) {
    document.clear();
    return 0;
}

int32_t CRapidTree::LoadStream(qexml3::platform::InputFile &) { return 0; }

int32_t CRapidTree::LoadBuffer(const void *, std::size_t) { return 0; }

} // namespace qedk
