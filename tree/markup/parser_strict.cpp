/*
 * Runs the strictOnly parser without looking at the flags here, so the caller must already have
 * settled on that test set.
 */
#include "tree/markup/parser_grammar.hpp"

namespace qexml3::markup::grammar {

void ParseStrictOnly(rapidxml::xml_document<char16_t> &document, char16_t *text, const ParseOptions &options) {
    Parser<char16_t, true, Tests::strictOnly>(document, text, false, nullptr, options).ParseDocument();
}

std::size_t ParseLargeStrictOnly(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                                 const ParseOptions &options) {
    // Named, unlike the temporary above, because KeptEnd is needed after ParseDocument returns.
    Parser<char16_t, true, Tests::strictOnly> parser(document, text, false, &arena, options);
    parser.ParseDocument();
    return static_cast<std::size_t>(parser.KeptEnd() - text);
}

} // namespace qexml3::markup::grammar
