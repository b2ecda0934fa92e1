/*
 * Checks the syntax of a DOCTYPE declaration with its internal subset and gathers the entities
 * declared there. ReadDoctype sets up a SubsetReader, whose grammar methods share one cursor over
 * zero-terminated text: each takes its construct from the cursor or throws rapidxml::parse_error.
 * A parameter-entity reference is followed by a nested reader over the replacement text, which
 * shares the DoctypeFacts and the list of open entities with the outer one. EntityDeclaration
 * fills the entity maps and CheckAttributeEntity searches them, so an entity counts only once its
 * declaration has been read. Element, attribute-list and notation declarations are checked but not
 * recorded.
 */
#include "tree/markup/strict_doctype.hpp"

#include "tree/markup/text_references.hpp"
#include "tree/markup/xml_names.hpp"

#include <algorithm>
#include <vector>

namespace qexml3::markup {

namespace {

// These messages are local to this source; others thrown below, such as kUndeclaredEntity and
// kBadComment, come from the included headers.
constexpr const char *kBadDoctype = "invalid DOCTYPE declaration";
constexpr const char *kBadDeclaration = "invalid markup declaration";
constexpr const char *kBadElementDeclaration = "invalid element declaration";
constexpr const char *kBadAttlist = "invalid attribute-list declaration";
constexpr const char *kBadEntityDeclaration = "invalid entity declaration";
constexpr const char *kBadNotation = "invalid notation declaration";
constexpr const char *kBadLiteral = "invalid literal";
constexpr const char *kPeInDeclaration = "parameter-entity reference inside a markup declaration";
constexpr const char *kEndOfData = "unexpected end of data";
constexpr const char *kExpectedSpace = "expected whitespace";
constexpr const char *kExpectedName = "expected a name";
constexpr const char *kBadReference = "invalid reference";

// Parameter entities read inside one another at most this deep.
constexpr std::size_t kDepth = 64;

bool IsSpace(char16_t c) noexcept { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

// The apostrophe is in the set, but Literal looks for the closing quote first, so it can be part
// of a public identifier only between quotation marks.
bool IsPubidChar(char16_t c) noexcept {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    return c == 0x20 || c == 0xD || c == 0xA ||
           (c != 0 && std::u16string_view(u"-'()+,./:=?;!*#@$_%").find(c) != std::u16string_view::npos);
}

// The cast only fits the pointer to the exception's parameter; nothing is written through it here.
[[noreturn]] void Throw(const char *message, const char16_t *at) {
    throw rapidxml::parse_error(message, const_cast<char16_t *>(at));
}

// Reads declarations from a zero-terminated text: the internal subset in the
// document, or the replacement text of a parameter entity, which must hold
// whole declarations. Errors inside a replacement text are reported at the
// reference that brought it.
class SubsetReader {
public:
    // `reportAt` is null for the document's own text, where errors point at the cursor, and set
    // for a replacement text.
    SubsetReader(char16_t *p, const ParseOptions &options, DoctypeFacts &facts, std::vector<std::u16string> &open,
                 char16_t *reportAt)
        : p_(p), options_(options), facts_(facts), open_(open), reportAt_(reportAt) {}

    // The declarations up to "]" (the internal subset: at it) or up to the
    // zero unit (a replacement text).
    char16_t *Subset(bool internal) {
        for (;;) {
            SkipSpace();
            const char16_t c = *p_;
            if (c == 0) {
                if (internal)
                    Fail(kEndOfData);
                return p_;
            }
            // In a replacement text "]" is no end: it falls through to the last branch and fails,
            // so a parameter entity cannot close the internal subset that refers to it.
            if (c == u']' && internal)
                return p_;
            // Parameter-entity references are taken only here, between declarations; within an
            // entity value EntityValue rejects "%".
            if (c == u'%') {
                ParameterReference();
            } else if (At(u"<!--")) {
                Comment();
            } else if (At(u"<?")) {
                ProcessingInstruction();
            } else if (Keyword(u"<!ELEMENT")) {
                ElementDeclaration();
            } else if (Keyword(u"<!ATTLIST")) {
                AttlistDeclaration();
            } else if (Keyword(u"<!ENTITY")) {
                EntityDeclaration();
            } else if (Keyword(u"<!NOTATION")) {
                NotationDeclaration();
            } else {
                Fail(kBadDeclaration);
            }
        }
    }

    // The external identifier and its literals; PUBLIC without a system
    // literal only where `publicAlone` (a notation).
    void ExternalId(bool publicAlone, const char *message) {
        if (Keyword(u"SYSTEM")) {
            RequireSpace();
            Literal(false, message);
            return;
        }
        if (!Keyword(u"PUBLIC"))
            Fail(message);
        RequireSpace();
        Literal(true, message);
        // Whitespace after the public identifier counts only if a system literal follows. For a
        // notation without one, the cursor goes back here, and the caller's Close skips the space
        // itself.
        char16_t *before = p_;
        const bool space = SkipSpace();
        if (*p_ == u'"' || *p_ == u'\'') {
            if (!space)
                Fail(kExpectedSpace);
            Literal(false, message);
            return;
        }
        if (!publicAlone)
            Fail(message);
        p_ = before;
    }

    // A quoted system literal (any characters) or public identifier (its
    // own few).
    void Literal(bool publicId, const char *message) {
        const char16_t quote = *p_;
        if (quote != u'"' && quote != u'\'')
            Fail(message);
        for (++p_; *p_ != quote; ++p_) {
            if (*p_ == 0)
                Fail(kEndOfData);
            if (publicId && !IsPubidChar(*p_))
                Fail(kBadLiteral);
        }
        ++p_;
    }

    // Tells whether there was any whitespace, so that a caller can decide later, from what
    // follows, whether it was required.
    bool SkipSpace() noexcept {
        char16_t *start = p_;
        while (IsSpace(*p_))
            ++p_;
        return p_ != start;
    }
    void RequireSpace() {
        if (!SkipSpace())
            Fail(kExpectedSpace);
    }
    // The view points into the text being read and lives no longer than it; callers that keep a
    // name as a key copy it.
    std::u16string_view Name() {
        char16_t *start = p_;
        for (bool first = true;; first = false) {
            const std::size_t step = NameCharAt(p_, 2, first);
            if (step == 0)
                break;
            p_ += step;
        }
        if (p_ == start)
            Fail(kExpectedName);
        return {start, static_cast<std::size_t>(p_ - start)};
    }
    // Moves the cursor only on a full match, so callers can try one keyword after another from the
    // same place.
    bool Keyword(std::u16string_view word) {
        if (!At(word))
            return false;
        // A keyword ends where a name would: "<!ELEMENTx" is no keyword.
        if (NameCharAt(p_ + word.size(), 2, false) != 0)
            return false;
        p_ += word.size();
        return true;
    }
    bool At(std::u16string_view literal) const noexcept {
        // Stops at the first unit that differs. The zero unit differs from every unit of the
        // literals passed here, so the comparison never runs past the end of the text.
        for (std::size_t i = 0; i < literal.size(); ++i)
            if (p_[i] != literal[i])
                return false;
        return true;
    }
    char16_t *Position() const noexcept { return p_; }
    void Skip(std::size_t units) noexcept { p_ += units; }
    // Inside a replacement text the cursor points into a string that is gone once the exception
    // has left ParameterReference, so the position given is that of the reference in the document.
    [[noreturn]] void Fail(const char *message) const { Throw(message, reportAt_ != nullptr ? reportAt_ : p_); }

private:
    // Whether declarations take effect. After a parameter entity left unread they are still
    // checked for syntax, but stored only in a standalone document.
    bool Processing() const noexcept { return declaring_ || facts_.standalone; }

    void ParameterReference() {
        char16_t *at = p_;
        ++p_;
        const std::u16string name(Name());
        if (*p_ != u';')
            Fail(kBadReference);
        ++p_;
        facts_.parameterReferences = true;
        const auto found = facts_.parameter.find(name);
        if (found == facts_.parameter.end()) {
            if (facts_.standalone)
                Throw(kUndeclaredEntity, reportAt_ != nullptr ? reportAt_ : at);
            declaring_ = false; // what it would declare is unknown: later declarations are not used
            return;
        }
        if (found->second.external) {
            declaring_ = false;
            return;
        }
        // `open_` holds the names from the outermost reference inwards. If %a; brings in %b; and
        // that refers to %a; again, "a" is still in the list and the reading ends here instead of
        // recursing.
        if (std::find(open_.begin(), open_.end(), name) != open_.end())
            Throw(kRecursiveEntity, reportAt_ != nullptr ? reportAt_ : at);
        // The check comes before the push, so 64 entities may be open at once and the 65th fails.
        if (open_.size() == kDepth)
            Throw(kEntityDepth, reportAt_ != nullptr ? reportAt_ : at);
        // Its replacement text must hold whole declarations.
        std::u16string text = found->second.replacement;
        open_.push_back(name);
        // The inner reader works on this call's own copy, which the string keeps zero-terminated.
        // It is handed the outermost reference as the place for errors, so nested entities also
        // report a position in the document.
        SubsetReader inner(text.data(), options_, facts_, open_, reportAt_ != nullptr ? reportAt_ : at);
        inner.declaring_ = declaring_;
        inner.Subset(false);
        // An unread entity met inside the replacement text also stops the declarations that follow
        // this reference, so the state is carried back out as well as in.
        declaring_ = inner.declaring_;
        open_.pop_back();
    }

    void Comment() {
        p_ += 4;
        for (;; ++p_) {
            if (*p_ == 0)
                Fail(kEndOfData);
            // Two hyphens may stand only in the closing "-->": "<!--a--->" fails, because the
            // first pair after "a" is followed by a third hyphen. The tests run left to right and
            // stop at a zero unit, so none reads beyond it.
            if (p_[0] == u'-' && p_[1] == u'-') {
                if (p_[2] != u'>')
                    Fail(kBadComment);
                p_ += 3;
                return;
            }
        }
    }

    void ProcessingInstruction() {
        p_ += 2;
        char16_t *target = p_;
        const std::u16string_view name = Name();
        // Setting bit 0x20 folds ASCII case, so "XML" and "Xml" are refused too. Only the
        // three-letter name is reserved here; "xml-stylesheet" passes. The cursor goes back so
        // that the error points at the target.
        if (name.size() == 3 && (name[0] | 0x20) == u'x' && (name[1] | 0x20) == u'm' && (name[2] | 0x20) == u'l') {
            p_ = target;
            Fail(kReservedTarget);
        }
        if (!(At(u"?>") || IsSpace(*p_)))
            Fail(kBadPi);
        for (;; ++p_) {
            if (*p_ == 0)
                Fail(kEndOfData);
            if (At(u"?>")) {
                p_ += 2;
                return;
            }
        }
    }

    void Close(const char *message) {
        SkipSpace();
        if (*p_ != u'>')
            Fail(message);
        ++p_;
    }

    // A modifier straight after a name or a ")".
    void Modifier() noexcept {
        if (*p_ == u'?' || *p_ == u'*' || *p_ == u'+')
            ++p_;
    }

    // A content particle's group, after its "(" and the first particle.
    void Group() {
        // Each call has its own separator, so "," and "|" cannot mix within one group but may
        // differ between nested ones. In "(a,(b|c)*,d)" the inner call ends at its ")" and takes
        // the "*", and the outer one goes on with ",".
        char16_t separator = 0;
        for (;;) {
            SkipSpace();
            if (*p_ == u')') {
                ++p_;
                Modifier();
                return;
            }
            if (*p_ != u'|' && *p_ != u',')
                Fail(kBadElementDeclaration);
            if (separator != 0 && *p_ != separator)
                Fail(kBadElementDeclaration);
            separator = *p_++;
            SkipSpace();
            Particle();
        }
    }
    // A name with its modifier, or a nested group. For a group it reads the first particle itself
    // and leaves the rest, with the ")" and modifier, to Group.
    void Particle() {
        if (*p_ == u'(') {
            ++p_;
            SkipSpace();
            Particle();
            Group();
            return;
        }
        Name();
        Modifier();
    }

    void ElementDeclaration() {
        RequireSpace();
        Name();
        RequireSpace();
        if (Keyword(u"EMPTY") || Keyword(u"ANY")) {
            Close(kBadElementDeclaration);
            return;
        }
        if (*p_ != u'(')
            Fail(kBadElementDeclaration);
        ++p_;
        SkipSpace();
        // No name boundary is tested here, but none is needed: after "#PCDATA" the loop accepts
        // only whitespace, "|" or ")".
        if (At(u"#PCDATA")) {
            p_ += 7;
            bool names = false;
            for (;;) {
                SkipSpace();
                if (*p_ == u')')
                    break;
                if (*p_ != u'|')
                    Fail(kBadElementDeclaration);
                ++p_;
                SkipSpace();
                Name();
                names = true;
            }
            ++p_;
            // The "*" is optional after "(#PCDATA)" alone but required once names are listed:
            // "(#PCDATA|b)" fails and "(#PCDATA|b)*" passes.
            if (*p_ == u'*')
                ++p_;
            else if (names)
                Fail(kBadElementDeclaration);
        } else {
            Particle();
            Group();
        }
        Close(kBadElementDeclaration);
    }

    // "(" a | b | ... ")" of names or of name tokens.
    void Enumeration(bool tokens) {
        if (*p_ != u'(')
            Fail(kBadAttlist);
        ++p_;
        for (;;) {
            SkipSpace();
            if (tokens) {
                char16_t *start = p_;
                // A name token has no special first character, so a digit may begin it, as in
                // "(1|2)"; the names of a notation list go through Name, which tests the first
                // character as such.
                while (std::size_t step = NameCharAt(p_, 2, false))
                    p_ += step;
                if (p_ == start)
                    Fail(kBadAttlist);
            } else {
                Name();
            }
            SkipSpace();
            if (*p_ == u')') {
                ++p_;
                return;
            }
            if (*p_ != u'|')
                Fail(kBadAttlist);
            ++p_;
        }
    }

    void AttlistDeclaration() {
        RequireSpace();
        Name();
        for (;;) {
            // Whitespace must stand before each attribute definition but is optional before ">",
            // so its absence is an error only once something else follows.
            const bool space = SkipSpace();
            if (*p_ == u'>') {
                ++p_;
                return;
            }
            if (!space)
                Fail(kBadAttlist);
            Name();
            RequireSpace();
            // Keyword demands a name boundary, so "ID" does not match the start of "IDREF" and the
            // order of the type tests below does not matter.
            if (Keyword(u"NOTATION")) {
                RequireSpace();
                Enumeration(false);
            } else if (*p_ == u'(') {
                Enumeration(true);
            } else if (!(Keyword(u"CDATA") || Keyword(u"IDREFS") || Keyword(u"IDREF") || Keyword(u"ID") ||
                         Keyword(u"ENTITY") || Keyword(u"ENTITIES") || Keyword(u"NMTOKENS") || Keyword(u"NMTOKEN"))) {
                Fail(kBadAttlist);
            }
            RequireSpace();
            // These two take no default value; both "#FIXED" and a bare literal go on to
            // DefaultValue.
            if (Keyword(u"#REQUIRED") || Keyword(u"#IMPLIED"))
                continue;
            if (Keyword(u"#FIXED"))
                RequireSpace();
            DefaultValue();
        }
    }

    // An attribute's default value: no "<", and references that an
    // attribute value may hold, to entities declared before.
    void DefaultValue() {
        const char16_t quote = *p_;
        if (quote != u'"' && quote != u'\'')
            Fail(kBadAttlist);
        for (++p_; *p_ != quote; ++p_) {
            if (*p_ == 0)
                Fail(kEndOfData);
            if (*p_ == u'<')
                Fail(kLtInValueText);
            // An ampersand listed in the options stands for the character itself, so it is passed
            // over as plain text and not read as a reference.
            if (*p_ == u'&' && !MadeOfAmp(options_, p_)) {
                char16_t *at = p_;
                const std::u16string_view name = Reference();
                // An empty name means a character reference, which Reference has checked in full.
                // Entities are looked up only while declarations are processed, since otherwise
                // the one meant may have been left unread.
                if (!name.empty() && Processing())
                    CheckAttributeEntity(name, facts_, reportAt_ != nullptr ? reportAt_ : at);
                // Reference leaves the cursor after the ";". One step back lets the loop's own
                // increment land on the next unit, which may be the closing quote.
                --p_;
            }
        }
        ++p_;
    }

    // At "&": a well-formed reference, over which the cursor steps; gives
    // the entity's name, or nothing for a character reference (whose
    // character must be one XML allows).
    std::u16string_view Reference() {
        char16_t *at = p_;
        // `size` counts the units before the ";". For "&lt;" it is 3: four units are checked, the
        // cursor moves on by four, and the name returned is the two units after the "&".
        std::size_t size = 0;
        while (at[size] != 0 && at[size] != u';' && size < 64)
            ++size;
        if (!BeginsReference(at, size + 1))
            Fail(kBadReference);
        p_ = at + size + 1;
        if (at[1] == u'#') {
            if (CharacterReference({at, size + 1}) == 0)
                Throw(kBadCharReference, reportAt_ != nullptr ? reportAt_ : at);
            return {};
        }
        return {at + 1, size - 1};
    }

    void EntityDeclaration() {
        RequireSpace();
        bool parameter = false;
        if (*p_ == u'%') {
            ++p_;
            RequireSpace();
            parameter = true;
        }
        const std::u16string name(Name());
        RequireSpace();
        DeclaredEntity entity;
        if (*p_ == u'"' || *p_ == u'\'') {
            entity.replacement = EntityValue();
        } else {
            ExternalId(false, kBadEntityDeclaration);
            entity.external = true;
            char16_t *before = p_;
            const bool space = SkipSpace();
            if (Keyword(u"NDATA")) {
                // Only a general entity can be unparsed, and NDATA must be set off by whitespace
                // from the literal before it.
                if (!space || parameter)
                    Fail(kBadEntityDeclaration);
                RequireSpace();
                Name();
                entity.unparsed = true;
            } else {
                p_ = before;
            }
        }
        // Closing comes before storing, so a declaration with a malformed end never reaches the
        // maps.
        Close(kBadEntityDeclaration);
        // emplace does not replace an existing entry, so the first declaration of a name stays in
        // force.
        if (Processing())
            (parameter ? facts_.parameter : facts_.general).emplace(name, std::move(entity));
    }

    // A quoted entity value, and its replacement text: character references
    // replaced, entity references kept as written.
    std::u16string EntityValue() {
        const char16_t quote = *p_++;
        std::u16string text;
        for (; *p_ != quote; ++p_) {
            if (*p_ == 0)
                Fail(kEndOfData);
            if (*p_ == u'%')
                Fail(kPeInDeclaration);
            if (*p_ != u'&') {
                text.push_back(*p_);
                continue;
            }
            // Written as a reference because the replacement text is scanned again later, by then
            // in another buffer where the position no longer marks this ampersand as plain.
            if (MadeOfAmp(options_, p_)) {
                text += u"&amp;";
                continue;
            }
            char16_t *at = p_;
            // Entity references are copied unexpanded, so an entity may name one that is declared
            // after it; CheckAttributeEntity follows them when the entity is used.
            if (Reference().empty() && at[1] == u'#') {
                const char32_t c = CharacterReference({at, static_cast<std::size_t>(p_ - at)});
                if (c < 0x10000) {
                    text.push_back(static_cast<char16_t>(c));
                } else {
                    // Splits a character above the 16-bit range into a surrogate pair. For 0x1F600
                    // the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten
                    // bits, 0x200, give 0xDE00.
                    text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                    text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
                }
            } else {
                text.append(at, p_);
            }
            --p_;
        }
        ++p_;
        return text;
    }

    void NotationDeclaration() {
        RequireSpace();
        Name();
        RequireSpace();
        ExternalId(true, kBadNotation);
        Close(kBadNotation);
    }

    char16_t *p_;
    const ParseOptions &options_;
    DoctypeFacts &facts_;
    std::vector<std::u16string> &open_; // the parameter entities being read
    char16_t *reportAt_;                // inside a replacement text: the reference that brought it
    bool declaring_ = true;             // declarations are read (none follows a parameter entity left unread)
};

} // namespace

// Whether the ampersand at `q` is one of those listed in the options. The list holds offsets in
// units from `base` and must be in ascending order for the binary search.
bool MadeOfAmp(const ParseOptions &options, const char16_t *q) noexcept {
    if (options.base == nullptr || q < options.base)
        return false;
    const auto index = static_cast<std::size_t>(q - options.base);
    return std::binary_search(options.madeAmpersands, options.madeAmpersands + options.madeAmpersandCount, index);
}

// Starts at the whitespace or name of the document type and returns the position after the closing
// ">". `facts` is filled along the way, so after an exception it may hold part of the
// declarations.
char16_t *ReadDoctype(char16_t *p, const ParseOptions &options, DoctypeFacts &facts) {
    std::vector<std::u16string> open;
    SubsetReader reader(p, options, facts, open, nullptr);
    facts.seen = true;
    reader.SkipSpace();
    reader.Name();
    const bool space = reader.SkipSpace();
    char16_t *q = reader.Position();
    // After the name, only SYSTEM or PUBLIC can begin with these letters; ExternalId rejects
    // anything else that does.
    if (*q == u'S' || *q == u'P') {
        if (!space)
            reader.Fail(kExpectedSpace);
        reader.ExternalId(false, kBadDoctype);
        facts.externalSubset = true;
        reader.SkipSpace();
        q = reader.Position();
    }
    if (*q == u'[') {
        reader.Skip(1);
        reader.Subset(true);
        // Subset stops at the "]" without taking it, so it is stepped over here.
        reader.Skip(1);
        reader.SkipSpace();
        q = reader.Position();
    }
    if (*q != u'>')
        reader.Fail(*q == 0 ? kEndOfData : kBadDoctype);
    return q + 1;
}

// Follows the entity's replacement text depth first through all entities it refers to and throws
// if any of them may not stand in an attribute value. Errors inside are reported at `at`, the
// reference that started the check.
void CheckAttributeEntity(std::u16string_view name, DoctypeFacts &facts, char16_t *at) {
    // The five predefined entities need no declaration and are accepted without a look at the map.
    if (name == u"lt" || name == u"gt" || name == u"amp" || name == u"apos" || name == u"quot")
        return;
    const auto found = facts.general.find(std::u16string(name));
    if (found == facts.general.end()) {
        if (facts.MustDeclare())
            Throw(kUndeclaredEntity, at);
        return;
    }
    DeclaredEntity &entity = found->second;
    // Must come before the test for external: an NDATA entity has both flags set and would
    // otherwise get the wrong message.
    if (entity.unparsed)
        Throw(kUnparsedEntity, at);
    if (entity.external)
        Throw(kExternalInValue, at);
    // State 2 marks an entity already checked, so repeated references cost one lookup. State 1
    // marks one whose text is still being followed: with a = "&b;" and b = "&a;", the check of a
    // enters b, meets a in state 1 and reports the recursion.
    if (entity.attributeState == 2)
        return;
    if (entity.attributeState == 1)
        Throw(kRecursiveEntity, at);
    entity.attributeState = 1;
    const std::u16string &text = entity.replacement;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // EntityValue has already replaced character references, so a value written "&#60;" is "<"
        // by now and fails. Written "&#38;#60;", it has become "&#60;", which is a reference here
        // and passes.
        if (text[i] == u'<')
            Throw(kLtInValueText, at);
        if (text[i] != u'&')
            continue;
        const std::size_t end = text.find(u';', i);
        if (end == std::u16string::npos || !BeginsReference(text.data() + i, end - i + 1))
            Throw(kBadReference, at);
        if (text[i + 1] == u'#') {
            if (CharacterReference({text.data() + i, end - i + 1}) == 0)
                Throw(kBadCharReference, at);
        } else {
            CheckAttributeEntity({text.data() + i + 1, end - i - 1}, facts, at);
        }
        // Moves to the ";" so that the loop goes on after the reference.
        i = end;
    }
    entity.attributeState = 2;
}

} // namespace qexml3::markup
