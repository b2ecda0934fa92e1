// The markup parser: one grammar, instantiated on 16-bit code units for a
// tree's document and on bytes for the short-lived detection document.
#pragma once

#include "tree/markup/node_arena.hpp"
#include "tree/rapidxml_config.hpp"

namespace qexml3::markup {

// Removes the document's children and attributes, then parses the
// zero-terminated `text` into it, in place. Throws rapidxml::parse_error.
template <class Char>
void ParseDocument(rapidxml::xml_document<Char> &document, Char *text);

// The same parse for a large text: nodes and attributes come from `arena`
// once the document has proved large, and every string that the tree refers
// to (names, values, character data) is moved to the front of the text as it
// is read, so that what lies behind the front can be given back. Gives the
// number of units at the front that the tree refers to, zero units
// included. After a parse error the strings of every completed node lie in
// the front as well.
std::size_t ParseLargeDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena);

// Parses as ParseDocument does, but only up to the first top-level node: it
// ends after a declaration or after an element's start tag, whose attributes
// are then the node's and whose contents are not read. The node is the
// document's first child; a text that ends before any node leaves none.
// Errors before that point are those of ParseDocument.
template <class Char>
void ParseFirstNode(rapidxml::xml_document<Char> &document, Char *text);

extern template void ParseDocument<char16_t>(rapidxml::xml_document<char16_t> &, char16_t *);
extern template void ParseDocument<char>(rapidxml::xml_document<char> &, char *);
extern template void ParseFirstNode<char>(rapidxml::xml_document<char> &, char *);

} // namespace qexml3::markup
