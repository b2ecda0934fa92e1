#include "tree/markup/parser.hpp"

namespace qexml3::markup {

template <class Char>
void ParseDocument(rapidxml::xml_document<Char> &document, Char *) {
    document.remove_all_nodes();
    document.remove_all_attributes();
}

template void ParseDocument<char16_t>(rapidxml::xml_document<char16_t> &, char16_t *);
template void ParseDocument<char>(rapidxml::xml_document<char> &, char *);

} // namespace qexml3::markup
