// The markup parser: one grammar, instantiated on 16-bit code units for a
// tree's document and on bytes for the short-lived detection document.
#pragma once

#include "tree/markup/node_arena.hpp"
#include "tree/markup/rapidxml_config.hpp"

#include <qexml3/qexml3.h>

#include <cstddef>
#include <cstdint>

namespace qexml3::markup {

struct DoctypeFacts;

// What a parse keeps beyond the fixed grammar and what more it checks: the
// read-option bits QEXML3_KEEP_* and QEXML3_STRICT (other bits are ignored).
class Overwrites;

struct ParseOptions {
    uint32_t flags = 0;
    // For QEXML3_STRICT: the "&" units of the text that the ampersand
    // pre-pass made of "&amp;", as sorted indices from `base`. They were
    // references as written.
    const std::size_t *madeAmpersands = nullptr;
    std::size_t madeAmpersandCount = 0;
    const char16_t *base = nullptr;
    // For QEXML3_STRICT: where the text ends. A zero unit before it is a NUL
    // character of the text, at which the parse would otherwise end.
    const char16_t *end = nullptr;
    // For QEXML3_STRICT: the characters of the text before `checkedTo` were
    // judged as the load decoded them, while they were in the cache, and
    // `illegal` is the first of them that XML does not allow (null: none).
    const char16_t *checkedTo = nullptr;
    const char16_t *illegal = nullptr;
    // For QEXML3_STRICT: the text follows whitespace or other text that the
    // load passed over, so that no XML declaration may begin it.
    bool afterText = false;
    // For QEXML3_STRICT: the declarations that a parse of an entity's
    // replacement text shares with the document's (null for a document).
    DoctypeFacts *facts = nullptr;
    // For QEXML3_KEEP_FORM: a large parse takes its nodes from the arena but
    // leaves every string where it was read, so that a string's place in the
    // text is its place in the document.
    bool inPlace = false;
    // With `inPlace`: receives what the parse writes over (see Overwrites).
    Overwrites *overwrites = nullptr;
};

// What a parse in place writes over: for each zero unit that it writes
// behind a string (a name, a value, a text run), the unit that stood there,
// in the order of the text (an element's name is noted when it is read and
// ended when the element closes); and where the text ended. The parse only
// ever writes those zero units, each over an ASCII character of the markup.
class Overwrites {
public:
    void Put(char16_t unit) {
        if (at_ == limit_)
            Grow();
        *at_++ = static_cast<uint8_t>(unit);
        seen_ = static_cast<char16_t>(seen_ | unit);
    }
    // Whether every unit noted was ASCII.
    bool Ascii() const noexcept { return seen_ < 0x80; }
    const char16_t *end = nullptr; // the zero unit that ended the text

protected:
    Overwrites() noexcept = default;
    ~Overwrites() = default;
    void Reset() noexcept { seen_ = 0; }
    // Room for more at at_, up to limit_.
    virtual void Grow() = 0;
    uint8_t *at_ = nullptr;
    uint8_t *limit_ = nullptr;

private:
    char16_t seen_ = 0;
};

// The message of a strict load that finds text before or after the root.
inline constexpr const char *kTextOutsideRoot = "text outside the root element";

// The read-option bits that change a parse.
inline constexpr uint32_t kParseFlags = QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE |
                                        QEXML3_KEEP_PROCESSING_INSTRUCTIONS | QEXML3_KEEP_TEXT_LAYOUT | QEXML3_STRICT;

// Removes the document's children and attributes, then parses the
// zero-terminated `text` into it, in place. Throws rapidxml::parse_error.
template <class Char>
void ParseDocument(rapidxml::xml_document<Char> &document, Char *text);

// The same parse with read options: comments, the DOCTYPE declaration and
// processing instructions become nodes where they stand, whitespace in mixed
// content is kept, or the text is also checked for well-formedness, as the
// options say. Without any of them it is the parse above.
void ParseDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, const ParseOptions &options);

// The same parse for a large text: nodes and attributes come from `arena`
// once the document has proved large, and every string that the tree refers
// to (names, values, character data) is moved to the front of the text as it
// is read, so that what lies behind the front can be given back; the arena
// may place nodes in the text that the front has not reached yet and the
// parse has read, which the front then passes over. Gives the number of
// units at the front that the tree refers to, zero units included. After a
// parse error the strings of every completed node lie in the front as well.
std::size_t ParseLargeDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                               const ParseOptions &options = {});

// A text that is still being written while a parse reads it: the units
// before `ready` are written, with a zero unit at `ready`. More writes the
// next piece behind them, moving `ready` and its zero on (perhaps by no unit
// at all), and answers false when it cannot; `complete` tells that `ready`
// is the text's own end.
class TextFeed {
public:
    char16_t *ready = nullptr;
    bool complete = false;
    virtual bool More() = 0;

protected:
    ~TextFeed() = default;
};

// ParseLargeDocument of the fixed grammar (no read option) on a text that
// `feed` writes as the parse goes: each piece is parsed soon after it is
// written, while it is still in the cache. The parse asks for more while it
// is within a stretch of `ready` at the start of a node and whenever a run
// of text reaches `ready`; otherwise it reads the zero unit at `ready` as
// the end of the text. It is then the parse of the text written so far: a
// parse error, or a parse that ends before the text is complete, is
// reported as such (feed.complete tells), and so is a More that failed
// (rapidxml::parse_error at `ready`).
std::size_t ParseLargeFedDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                                  TextFeed &feed);

// The same fed parse for a kept form: the KEEP_ options of `options` without
// QEXML3_STRICT, every string left where it was read (options.inPlace) and
// what the parse writes over noted in options.overwrites.
void ParseLargeFedDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena, TextFeed &feed,
                           const ParseOptions &options);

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
