// The serializer: a node and its subtree as indented markup text.
#pragma once

#include "tree/rapidxml_config.hpp"

#include <cstdint>
#include <string>

namespace qexml3::markup {

inline constexpr uint32_t PrintNoIndenting = 1;

// Appends the markup of `node` and its whole subtree to `output`, with
// `node` at depth 0.
void PrintXml(std::u16string &output, const Node *node, uint32_t flags);

} // namespace qexml3::markup
