// Strict loads: the DOCTYPE declaration read by XML's grammar, internal
// subset included, and what its declarations tell the checks of references
// in the rest of the document.
#pragma once

#include "tree/markup/parser.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace qexml3::markup {

// An entity that the internal subset declares; the first declaration of a
// name binds it.
struct DeclaredEntity {
    std::u16string replacement; // an internal entity's replacement text
    bool external = false;
    bool unparsed = false; // external with NDATA
    // What the checks of references found out (0 not yet, 1 under way, 2 fine).
    uint8_t contentState = 0, attributeState = 0;
};

struct DoctypeFacts {
    bool seen = false;
    bool externalSubset = false;
    bool parameterReferences = false; // the internal subset refers to a parameter entity
    bool standalone = false;          // the XML declaration says standalone="yes"
    unsigned nesting = 0;             // replacement texts being checked inside one another
    std::unordered_map<std::u16string, DeclaredEntity> general, parameter;

    // Whether every general entity that the document refers to must be
    // declared: without a DOCTYPE, with an internal subset alone that refers
    // to no parameter entity, or in a standalone document.
    bool MustDeclare() const noexcept { return !seen || (!externalSubset && !parameterReferences) || standalone; }
};

// Whether the "&" at `q` is one that the ampersand pre-pass made of "&amp;".
bool MadeOfAmp(const ParseOptions &options, const char16_t *q) noexcept;

// Reads the DOCTYPE declaration from `p`, just after "<!DOCTYPE" and its
// whitespace unit, up to and over its ">", and gives the position after it.
// `facts.standalone` is set beforehand. Throws rapidxml::parse_error at the
// first unit that the grammar or a well-formedness constraint does not allow.
char16_t *ReadDoctype(char16_t *p, const ParseOptions &options, DoctypeFacts &facts);

// The checks of a reference to a general entity that strict loads share. In
// an attribute value (or an attribute's default value) the entity must be
// internal and bring no "<", through the entities it refers to too. Throw
// rapidxml::parse_error at `at` with the message of the failure.
void CheckAttributeEntity(std::u16string_view name, DoctypeFacts &facts, char16_t *at);

// The messages of strict loads that the DOCTYPE declaration's checks and
// the parser's share.
inline constexpr const char *kUndeclaredEntity = "reference to an undeclared entity";
inline constexpr const char *kUnparsedEntity = "reference to an unparsed entity";
inline constexpr const char *kExternalInValue = "reference to an external entity in an attribute value";
inline constexpr const char *kRecursiveEntity = "recursive entity reference";
inline constexpr const char *kLtInValueText = "< in attribute value";
inline constexpr const char *kBadCharReference = "reference to a character XML does not allow";
inline constexpr const char *kBadComment = "-- in comment";
inline constexpr const char *kBadPi = "invalid processing instruction";
inline constexpr const char *kReservedTarget = "reserved processing-instruction target";
inline constexpr const char *kEntityDepth = "entities nested too deep";

} // namespace qexml3::markup
