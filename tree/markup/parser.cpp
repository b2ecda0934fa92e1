/*
 * Picks the parser instantiation that reads a text, in place, into the caller's document. With no
 * parse flag set, the fixed grammar runs here; otherwise the call goes on to the grammar's option
 * parses. The large parses also return how many units at the front of the text the tree still
 * uses.
 */
#include "tree/markup/parser.hpp"

#include "tree/markup/parser_grammar.hpp"

#include <cstdint>

namespace qexml3::markup {

using grammar::Parser;

template <class Char>
void ParseDocument(rapidxml::xml_document<Char> &document, Char *text) {
    Parser<Char>(document, text).ParseDocument();
}

void ParseDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, const ParseOptions &options) {
    const uint32_t flags = options.flags & kParseFlags;
    // Equality, not a bit test: strict plus a keep flag falls through to the general option parse.
    if (flags == 0)
        Parser<char16_t>(document, text).ParseDocument();
    else if (flags == QEXML3_STRICT)
        grammar::ParseStrictOnly(document, text, options);
    else
        grammar::ParseWithOptions(document, text, options);
}

namespace {

template <class P>
std::size_t ParseCompacting(char16_t *text, P &&parser) {
    parser.ParseDocument();
    // Read only after the parse, since the arena's front advances as strings are kept.
    return static_cast<std::size_t>(parser.KeptEnd() - text);
}

} // namespace

std::size_t ParseLargeDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                               const ParseOptions &options) {
    const uint32_t flags = options.flags & kParseFlags;
    if (flags == 0)
        return ParseCompacting(text, Parser<char16_t>(document, text, false, &arena));
    if (flags == QEXML3_STRICT)
        return grammar::ParseLargeStrictOnly(document, text, arena, options);
    return grammar::ParseLargeWithOptions(document, text, arena, options);
}

std::size_t ParseLargeFedDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                                  TextFeed &feed) {
    Parser<char16_t> parser(document, text, false, &arena);
    // Must precede the parse: it zeroes the threshold, so the first node already asks for text.
    parser.SetFeed(&feed);
    return ParseCompacting(text, parser);
}

template <class Char>
void ParseFirstNode(rapidxml::xml_document<Char> &document, Char *text) {
    Parser<Char>(document, text, true).ParseDocument();
}

// The header declares these extern, so another unit type needs a line in both places.
template void ParseDocument<char16_t>(rapidxml::xml_document<char16_t> &, char16_t *);
template void ParseDocument<char>(rapidxml::xml_document<char> &, char *);
template void ParseFirstNode<char>(rapidxml::xml_document<char> &, char *);

} // namespace qexml3::markup
