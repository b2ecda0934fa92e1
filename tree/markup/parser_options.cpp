/*
 * Turns run-time options into a choice of parser type, so the test set is fixed at compile time
 * within each parse. Both entry points choose in the same order, overwrites before the strict
 * flag; one passes no arena and drops the length, the other passes its arena and returns the
 * length.
 */
#include "tree/markup/parser_grammar.hpp"

namespace qexml3::markup::grammar {

namespace {

// The KEEP_ options without QEXML3_STRICT leave every strict test out.
template <Tests Of>
std::size_t ParseWith(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena *arena,
                      const ParseOptions &options) {
    Parser<char16_t, true, Of> parser(document, text, false, arena, options);
    parser.ParseDocument();
    // The end is read once ParseDocument has returned.
    return static_cast<std::size_t>(parser.KeptEnd() - text);
}

} // namespace

void ParseWithOptions(rapidxml::xml_document<char16_t> &document, char16_t *text, const ParseOptions &options) {
    // A non-null overwrites outranks the flags here; ParseNoting then tests QEXML3_STRICT itself.
    if (options.overwrites != nullptr) {
        ParseNoting(document, text, nullptr, options);
        return;
    }
    if ((options.flags & QEXML3_STRICT) == 0)
        ParseWith<Tests::keepsOnly>(document, text, nullptr, options);
    else
        ParseWith<Tests::byOptions>(document, text, nullptr, options);
}

std::size_t ParseLargeWithOptions(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                                  const ParseOptions &options) {
    if (options.overwrites != nullptr)
        return ParseNoting(document, text, &arena, options);
    if ((options.flags & QEXML3_STRICT) == 0)
        return ParseWith<Tests::keepsOnly>(document, text, &arena, options);
    return ParseWith<Tests::byOptions>(document, text, &arena, options);
}

} // namespace qexml3::markup::grammar
