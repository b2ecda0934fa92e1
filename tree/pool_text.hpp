// Strings that the tree keeps are copies in the document's pool; callers'
// strings are never retained.
#pragma once

#include "tree/markup/rapidxml_config.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace qexml3::tree {

// The node types of markup, which the tree is made of.
using markup::Attribute;
using markup::Ch;
using markup::Document;
using markup::Node;
using markup::node_type;

inline std::size_t Measure(const Ch *text) { return std::char_traits<Ch>::length(text); }

// `length` code units of `text`, copied into the pool and ended with a NUL.
// The source need not be terminated (names of another tree may not be).
inline Ch *PoolCopy(Document &document, const Ch *text, std::size_t length) {
    Ch *copy = document.allocate_string(nullptr, length + 1);
    std::copy_n(text, length, copy);
    copy[length] = Ch(0);
    return copy;
}

} // namespace qexml3::tree
