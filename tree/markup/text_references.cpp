/*
 * Turns a stored text into the characters it stands for and a caller's characters into a stored
 * text, and collects the entities that the first direction needs. FindDoctype gives a view of the
 * declaration, EntityTable cuts the internal subset out of it, and SubsetReader walks that subset
 * and hands the general entities it finds to Declare. UnescapeText then runs one Unescaper, which
 * asks the finished table for replacement texts and reads them by recursion. EscapeText uses no
 * table, but what it writes as references follows from what Unescaper::Read would change.
 */
#include "tree/markup/text_references.hpp"

#include "tree/markup/doctype_scan.hpp"
#include "tree/markup/xml_names.hpp"

#include "transcode/unicode.hpp"

namespace qexml3::markup {

namespace {

// Replacement texts read inside one another at most this deep, and giving
// at most this many units in all: a few declarations that refer to each
// other many times over could otherwise ask for more than any memory.
constexpr std::size_t kNesting = 32;
// 4,194,304, counted by Unescaper as loop steps inside replacement texts, a reference there being
// one step plus the steps of what it brings. Let an entity name the one below it twice, over a
// last text of one unit: 20 such levels take 3,145,726 steps and pass, 21 take 6,291,454 and fail,
// although they nest no deeper than kNesting allows.
constexpr std::size_t kLargestReplacement = std::size_t{1} << 22;

bool IsSpace(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

using transcode::IsHighSurrogate;
using transcode::IsLowSurrogate;

void AppendCodePoint(std::u16string &out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    out.push_back(transcode::HighSurrogateOf(c));
    out.push_back(transcode::LowSurrogateOf(c));
}

// The one character that a predefined entity stands for, or 0.
char16_t Predefined(std::u16string_view name) noexcept {
    if (name == u"lt")
        return u'<';
    if (name == u"gt")
        return u'>';
    if (name == u"amp")
        return u'&';
    if (name == u"quot")
        return u'"';
    if (name == u"apos")
        return u'\'';
    return 0;
}

// One object serves one UnescapeText call. Read and Reference call each other, one level of both
// for each entity being replaced, and share `open_` and `replaced_` over the whole recursion,
// which is what bounds its depth and its work.
class Unescaper {
public:
    Unescaper(const EntityTable &entities, bool attribute, std::u16string &out)
        : entities_(entities), attribute_(attribute), out_(out) {}

    // `outermost`: the stored text itself, whose line ends are read as LF
    // and whose "&" that begins no reference is a character; a replacement
    // text has neither.
    bool Read(std::u16string_view text, bool outermost) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c == u'&') {
                if (!BeginsReference(text.data() + i, text.size() - i)) {
                    if (!outermost)
                        return false;
                    out_.push_back(u'&');
                    continue;
                }
                // Not compared with npos: the code relies on BeginsReference having seen the
                // closing ";".
                const std::size_t end = text.find(u';', i);
                if (!Reference(text.substr(i, end + 1 - i)))
                    return false;
                i = end;
            } else if (c == u'\r' && outermost) {
                // CR and LF together are one line end and give one unit. A CR in a replacement
                // text does not come here, since there it can stem from "&#13;" in the entity's
                // value; in an attribute it becomes a space of its own below.
                out_.push_back(attribute_ ? u' ' : u'\n');
                if (i + 1 < text.size() && text[i + 1] == u'\n')
                    ++i;
            } else if (attribute_ && (c == u'\t' || c == u'\n' || c == u'\r')) {
                out_.push_back(u' ');
            } else {
                out_.push_back(c);
            }
            if (!outermost && ++replaced_ > kLargestReplacement)
                return false;
        }
        return true;
    }

private:
    // Takes the reference with its "&" and ";". A character it names is appended without another
    // look, so "&#10;" in an attribute value stays LF where a plain LF becomes a space.
    bool Reference(std::u16string_view reference) {
        if (reference[1] == u'#') {
            const char32_t c = CharacterReference(reference);
            if (c == 0)
                return false;
            AppendCodePoint(out_, c);
            return true;
        }
        const std::u16string_view name = reference.substr(1, reference.size() - 2);
        if (const char16_t c = Predefined(name)) {
            out_.push_back(c);
            return true;
        }
        // Find gives null both for an undeclared name and for an entity without usable text;
        // either fails the whole text. With 32 entities open, a 33rd is refused.
        const std::u16string *text = entities_.Find(name);
        if (text == nullptr || open_.size() == kNesting)
            return false;
        // Without this test a cycle would run on to the depth limit. With "one" declared as
        // "&two;" and "two" as "&one;", reading "one" opens both, and the inner reference to "one"
        // fails here.
        for (std::u16string_view open : open_)
            if (open == name)
                return false; // an entity that refers to itself
        open_.push_back(name);
        const bool read = Read(*text, false);
        open_.pop_back();
        return read;
    }

    const EntityTable &entities_;
    const bool attribute_;
    std::u16string &out_;
    // Names of the entities being replaced, outermost first. The views point into the stored text
    // or into texts held by `entities_`, so neither may change during a Read.
    std::vector<std::u16string_view> open_;
    std::size_t replaced_ = 0;
};

// Reads the declarations of an internal subset.
class SubsetReader {
public:
    explicit SubsetReader(std::u16string_view subset) : s_(subset) {}

    // Calls `declare(name, text, replaceable)` in the order of the declarations, which the rule
    // that the first one binds depends on. The tests go from the longer openings to the shorter:
    // "<!" would match comments and entity declarations too. Units that fit none are stepped over
    // without an error.
    template <class Declare>
    void Read(Declare &&declare) {
        bool declaring = true;
        while (i_ < s_.size()) {
            if (IsSpace(s_[i_])) {
                ++i_;
            } else if (At(u"<!--")) {
                SkipPast(u"-->");
            } else if (At(u"<?")) {
                SkipPast(u"?>");
            } else if (s_[i_] == u'%') {
                // A parameter-entity reference: the declarations it would
                // bring are not read, so the ones behind it are not used.
                declaring = false;
                SkipPast(u";");
            } else if (At(u"<!ENTITY") && i_ + 8 < s_.size() && IsSpace(s_[i_ + 8])) {
                i_ += 8;
                Entity(declare, declaring);
            } else if (At(u"<!")) {
                SkipDeclaration();
            } else {
                ++i_;
            }
        }
    }

private:
    bool At(std::u16string_view literal) const noexcept { return s_.substr(i_, literal.size()) == literal; }

    void SkipPast(std::u16string_view literal) noexcept {
        const std::size_t at = s_.find(literal, i_);
        i_ = at == std::u16string_view::npos ? s_.size() : at + literal.size();
    }

    void SkipSpace() noexcept {
        while (i_ < s_.size() && IsSpace(s_[i_]))
            ++i_;
    }

    // Up to and over the ">" of a declaration; quoted text may hold ">".
    void SkipDeclaration() noexcept {
        while (i_ < s_.size() && s_[i_] != u'>') {
            if (s_[i_] == u'"' || s_[i_] == u'\'') {
                const std::size_t close = s_.find(s_[i_], i_ + 1);
                i_ = close == std::u16string_view::npos ? s_.size() : close + 1;
            } else {
                ++i_;
            }
        }
        if (i_ < s_.size())
            ++i_;
    }

    // Starts at the whitespace after "<!ENTITY" and leaves the cursor behind the declaration's
    // ">", or at the end of the subset when a closing quote or the ">" is missing.
    template <class Declare>
    void Entity(Declare &declare, bool declaring) {
        SkipSpace();
        if (i_ < s_.size() && s_[i_] == u'%') {
            SkipDeclaration(); // a parameter entity
            return;
        }
        const std::size_t nameStart = i_;
        while (i_ < s_.size() && !IsSpace(s_[i_]) && s_[i_] != u'>' && s_[i_] != u'"' && s_[i_] != u'\'')
            ++i_;
        const std::u16string_view name = s_.substr(nameStart, i_ - nameStart);
        SkipSpace();
        if (i_ < s_.size() && (s_[i_] == u'"' || s_[i_] == u'\'')) {
            const std::size_t close = s_.find(s_[i_], i_ + 1);
            if (close == std::u16string_view::npos) {
                i_ = s_.size();
                return;
            }
            const std::u16string_view literal = s_.substr(i_ + 1, close - i_ - 1);
            i_ = close + 1;
            std::u16string text;
            const bool replaceable = ReplacementText(literal, text);
            SkipDeclaration();
            declare(name, std::move(text), declaring && replaceable);
            return;
        }
        SkipDeclaration();
        declare(name, std::u16string(), false); // an external entity
    }

    // An entity value's replacement text: line ends read as LF, character
    // references replaced, general-entity references kept for their use.
    // False for one that cannot be replaced in text: a parameter-entity
    // reference, a reference to no allowed character, or markup.
    static bool ReplacementText(std::u16string_view literal, std::u16string &text) {
        for (std::size_t i = 0; i < literal.size(); ++i) {
            const char16_t c = literal[i];
            if (c == u'%' || c == u'<')
                return false;
            if (c == u'\r') {
                text.push_back(u'\n');
                if (i + 1 < literal.size() && literal[i + 1] == u'\n')
                    ++i;
            } else if (c == u'&' && i + 1 < literal.size() && literal[i + 1] == u'#') {
                if (!BeginsReference(literal.data() + i, literal.size() - i))
                    return false;
                const std::size_t end = literal.find(u';', i);
                const char32_t character = CharacterReference(literal.substr(i, end + 1 - i));
                // An "&" made here does count as the start of a reference when the text is used:
                // the value "&#38;lt;" becomes "&lt;", which then gives "<". A "<" made here would
                // be markup at that point, so it is refused.
                if (character == 0 || character == u'<')
                    return false;
                AppendCodePoint(text, character);
                i = end;
            } else {
                text.push_back(c);
            }
        }
        return true;
    }

    std::u16string_view s_;
    std::size_t i_ = 0;
};

} // namespace

// The character of the character reference in [begin, end) ("&#...;"), or
// nothing (0) when it names no character that XML allows.
char32_t CharacterReference(std::u16string_view reference) noexcept {
    std::size_t i = 2;
    const bool hex = reference[i] == u'x';
    if (hex)
        ++i;
    char32_t value = 0;
    for (; reference[i] != u';'; ++i) {
        const char16_t d = reference[i];
        // Setting bit 0x20 makes a letter lower case: "F" gives 0x66 - 0x61 + 10 = 15. "&#x41;"
        // thus runs through 4 to 4 * 16 + 1 = 65, "A".
        const unsigned digit = d <= u'9' ? d - u'0' : (d | 0x20) - u'a' + 10;
        value = value * (hex ? 16 : 10) + digit;
        // Tested at each digit, so a long row of digits cannot overflow: the largest value reached
        // is 0x10FFFF * 16 + 15, well inside 32 bits.
        if (value > 0x10FFFF)
            return 0;
    }
    return IsXmlChar(value) ? value : 0;
}

bool IsXmlChar(char32_t c) noexcept {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

EntityTable::EntityTable(std::u16string_view doctype) {
    // The internal subset: from the first "[" outside quotes to its "]".
    std::size_t open = 0;
    for (char16_t quote = 0; open < doctype.size(); ++open) {
        const char16_t c = doctype[open];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            break;
        }
    }
    if (open == doctype.size())
        return;
    std::u16string_view subset = doctype.substr(open + 1);
    // The last "]", since a quoted value or a comment in the subset may hold one itself, as in
    // `[<!ENTITY e "]">]`.
    const std::size_t close = subset.rfind(u']');
    if (close != std::u16string_view::npos)
        subset = subset.substr(0, close);
    SubsetReader(subset).Read([this](std::u16string_view name, std::u16string text, bool replaceable) {
        Declare(name, std::move(text), replaceable);
    });
}

// Entries without usable text are kept too, so that a later declaration cannot take over the name.
void EntityTable::Declare(std::u16string_view name, std::u16string text, bool replaceable) {
    for (const Entity &entity : entities_)
        if (entity.name == name)
            return; // the first declaration binds
    entities_.push_back({std::u16string(name), std::move(text), replaceable});
}

// The pointer is into `entities_` and lasts as long as the table is neither changed nor destroyed.
const std::u16string *EntityTable::Find(std::u16string_view name) const noexcept {
    for (const Entity &entity : entities_)
        if (entity.name == name)
            return entity.replaceable ? &entity.text : nullptr;
    return nullptr;
}

bool UnescapeText(std::u16string_view text, const EntityTable &entities, bool attribute, std::u16string &out) {
    return Unescaper(entities, attribute, out).Read(text, true);
}

bool EscapeText(std::u16string_view text, bool attribute, std::u16string &out) {
    out.reserve(text.size());
    // A text of whitespace alone is dropped by a load as layout; its first
    // character as a reference keeps it.
    bool layout = !attribute && !text.empty();
    for (char16_t c : text)
        layout = layout && IsSpace(c);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Pairs are copied before IsXmlChar is asked, as it refuses each half on its own.
        if (IsHighSurrogate(c)) {
            if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1]))
                return false;
            out.push_back(c);
            out.push_back(text[++i]);
            continue;
        }
        if (IsLowSurrogate(c) || !IsXmlChar(c))
            return false;
        if (layout && i == 0) {
            out += c == u' ' ? u"&#32;" : c == u'\t' ? u"&#9;" : c == u'\n' ? u"&#10;" : u"&#13;";
            continue;
        }
        switch (c) {
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        // A caller's "&lt;" becomes "&#38;lt;" and reads back as those four characters, while the
        // "&" in "a & b" becomes "&amp;".
        case u'&':
            // "&amp;" unless what follows would make a reference of the
            // "&" that a 16-bit load's pre-pass turns it into.
            out += BeginsReference(text.data() + i, text.size() - i) ? u"&#38;" : u"&amp;";
            break;
        // An apostrophe goes through the default unchanged, so an attribute value must be put
        // between double quotes.
        case u'"':
            out += attribute ? u"&quot;" : u"\"";
            break;
        case u'\r':
            out += u"&#13;";
            break;
        case u'\t':
            out += attribute ? u"&#9;" : u"\t";
            break;
        case u'\n':
            out += attribute ? u"&#10;" : u"\n";
            break;
        default:
            out.push_back(c);
        }
    }
    return true;
}

std::u16string_view FindDoctype(const char16_t *text, const char16_t **stopped) noexcept {
    const char16_t *p = text;
    const auto found = [&p, stopped](std::u16string_view doctype) {
        if (stopped != nullptr)
            *stopped = p;
        return doctype;
    };
    if (*p == 0xFEFF)
        ++p;
    auto at = [&p](std::u16string_view literal) {
        for (std::size_t i = 0; i < literal.size(); ++i)
            if (p[i] != literal[i])
                return false;
        return true;
    };
    auto skipPast = [&p](std::u16string_view literal) {
        for (; *p != 0; ++p) {
            std::size_t i = 0;
            while (i < literal.size() && p[i] == literal[i])
                ++i;
            if (i == literal.size()) {
                p += i;
                return true;
            }
        }
        return false;
    };
    for (;;) {
        while (IsSpace(*p))
            ++p;
        if (at(u"<?")) {
            if (!skipPast(u"?>"))
                return found({});
        } else if (at(u"<!--")) {
            if (!skipPast(u"-->"))
                return found({});
        } else if (at(u"<!DOCTYPE") && IsSpace(p[9])) {
            const char16_t *start = p + 10;
            bool closed = false;
            // `p` is moved before `found` runs, so `stopped` gets the end of the scan even for an
            // unclosed declaration, whose text is given as empty.
            p = ScanDoctype(start, closed);
            return found(closed ? std::u16string_view(start, static_cast<std::size_t>(p - start))
                                : std::u16string_view());
        } else {
            return found({});
        }
    }
}

} // namespace qexml3::markup
