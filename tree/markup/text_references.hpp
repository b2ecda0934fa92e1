// Text and markup, both ways: the stored form of a text or attribute value
// (references as written) read as the characters it stands for, and a
// caller's characters written as a stored form that every later load reads
// back as those characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qexml3::markup {

// The general entities that a DOCTYPE declaration's internal subset
// declares, with their replacement texts. `doctype` is the declaration's
// text after "<!DOCTYPE " up to its ">", as a doctype node holds it. The
// first declaration of a name binds it. An entity that cannot be replaced
// here (external, declared after a parameter-entity reference whose
// declarations are not read, or whose replacement text holds markup) is
// known but has no text.
class EntityTable {
public:
    EntityTable() = default;
    explicit EntityTable(std::u16string_view doctype);

    // The replacement text of `name`, or null for an entity that is not
    // declared or cannot be replaced.
    const std::u16string *Find(std::u16string_view name) const noexcept;

private:
    struct Entity {
        std::u16string name;
        std::u16string text;
        bool replaceable;
    };
    void Declare(std::u16string_view name, std::u16string text, bool replaceable);
    std::vector<Entity> entities_;
};

// Whether `c` (a code point) is a character XML allows.
bool IsXmlChar(char32_t c) noexcept;

// The character of the well-formed character reference `reference`
// ("&#...;"), or 0 when it names no character that XML allows.
char32_t CharacterReference(std::u16string_view reference) noexcept;

// Appends to `out` what the stored `text` stands for: line ends read as
// LF, each character reference, predefined entity reference and reference
// to a replaceable entity of `entities` replaced (replacement texts are read
// again for the references they hold), and an "&" that begins no reference
// kept as it is. In an attribute value (`attribute`) every TAB, LF and CR
// that is not written as a character reference reads as a space. False,
// with `out` in any state, for a reference that cannot be replaced, and for
// entities nested or grown beyond reason.
bool UnescapeText(std::u16string_view text, const EntityTable &entities, bool attribute, std::u16string &out);

// The stored form of the caller's `text`: "<", ">", a quotation mark in an
// attribute value, and an "&" that would be read as the start of a reference
// are written as references, and so are the characters that a load would
// not read back (CR; TAB and LF in an attribute value; the first of a text
// made of whitespace alone). False for a text holding a character that XML
// does not allow (C0 controls but TAB, LF and CR; U+FFFE, U+FFFF; an
// unpaired surrogate).
bool EscapeText(std::u16string_view text, bool attribute, std::u16string &out);

// The text of the DOCTYPE declaration that stands before the root element
// of the zero-terminated `text` (after "<!DOCTYPE " up to its ">"), or an
// empty view when there is none before the first element. `stopped`, when
// given, receives where the scan stopped: it read no unit more than a few
// beyond it.
std::u16string_view FindDoctype(const char16_t *text, const char16_t **stopped = nullptr) noexcept;

} // namespace qexml3::markup
