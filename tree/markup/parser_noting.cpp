/*
 * Parses with the Noting test sets: one function picks the set from the strict flag and returns a
 * length, the other fixes the set and attaches a feed.
 */
#include "tree/markup/parser_grammar.hpp"

namespace qexml3::markup::grammar {

std::size_t ParseNoting(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena *arena,
                        const ParseOptions &options) {
    const auto parse = [&](auto &&parser) {
        parser.ParseDocument();
        // Pointer subtraction counts char16_t units, not bytes, so a kept end 10 bytes past text
        // gives 5.
        return static_cast<std::size_t>(parser.KeptEnd() - text);
    };
    if ((options.flags & QEXML3_STRICT) == 0)
        return parse(Parser<char16_t, true, Tests::keepsNoting>(document, text, false, arena, options));
    return parse(Parser<char16_t, true, Tests::byOptionsNoting>(document, text, false, arena, options));
}

} // namespace qexml3::markup::grammar

namespace qexml3::markup {

void ParseLargeFedDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena, TextFeed &feed,
                           const ParseOptions &options) {
    grammar::Parser<char16_t, true, grammar::Tests::keepsNoting> parser(document, text, false, &arena, options);
    // The feed has to be attached before ParseDocument, which takes no feed argument.
    parser.SetFeed(&feed);
    parser.ParseDocument();
}

} // namespace qexml3::markup
