// The markup parser: one grammar, instantiated on 16-bit code units for a
// tree's document and on bytes for the short-lived detection document.
#pragma once

#include "tree/rapidxml_config.hpp"

namespace qexml3::markup {

// Removes the document's children and attributes, then parses the
// zero-terminated `text` into it, in place. Throws rapidxml::parse_error.
template <class Char>
void ParseDocument(rapidxml::xml_document<Char> &document, Char *text);

extern template void ParseDocument<char16_t>(rapidxml::xml_document<char16_t> &, char16_t *);
extern template void ParseDocument<char>(rapidxml::xml_document<char> &, char *);

} // namespace qexml3::markup
