// The markup grammar as one class template, which parser.cpp instantiates
// for the fixed grammar, parser_options.cpp for read options and
// parser_strict.cpp for QEXML3_STRICT alone: each in a unit of its own, so
// that the compiler's inlining of one parse is not traded against another's.
#pragma once

#include "tree/markup/char_classes.hpp"
#include "tree/markup/doctype_scan.hpp"
#include "tree/markup/name_set.hpp"
#include "tree/markup/parser.hpp"
#include "tree/markup/strict_doctype.hpp"
#include "tree/markup/text_references.hpp"
#include "tree/markup/xml_chars.hpp"
#include "tree/markup/xml_names.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace qexml3::markup::grammar {

// The parse of QEXML3_STRICT alone (parser_strict.cpp), which a strict
// parse also runs on an entity's replacement text, and the parse of any
// other read options (parser_options.cpp).
void ParseStrictOnly(rapidxml::xml_document<char16_t> &document, char16_t *text, const ParseOptions &options);
std::size_t ParseLargeStrictOnly(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                                 const ParseOptions &options);
void ParseWithOptions(rapidxml::xml_document<char16_t> &document, char16_t *text, const ParseOptions &options);
std::size_t ParseLargeWithOptions(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                                  const ParseOptions &options);
// The same for a parse that notes what it writes over
// (ParseOptions::overwrites, parser_noting.cpp): a unit of its own, which
// leaves the others as they are.
std::size_t ParseNoting(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena *arena,
                        const ParseOptions &options);

// Each unit that includes this header has a copy of its own, which the
// compiler specializes for that unit's parses alone.
namespace {

constexpr const char *kExpectedLt = "expected <";
constexpr const char *kUnexpectedEnd = "unexpected end of data";
constexpr const char *kExpectedGt = "expected >";
constexpr const char *kExpectedName = "expected element name";
constexpr const char *kExpectedPiEnd = "expected ?>";
constexpr const char *kExpectedEquals = "expected =";
constexpr const char *kExpectedQuote = "expected ' or \"";

// The messages of strict loads.
constexpr const char *kEndTagMismatch = "end tag does not match start tag";
constexpr const char *kDuplicateAttribute = "duplicate attribute";
constexpr const char *kNoRoot = "no root element";
constexpr const char *kSecondRoot = "more than one root element";
constexpr const char *kLtInValue = "< in attribute value";
constexpr const char *kBadReference = "invalid reference";
constexpr const char *kBadElementName = "invalid element name";
constexpr const char *kBadAttributeName = "invalid attribute name";
constexpr const char *kBadCharacter = "character not allowed in XML";
constexpr const char *kMisplacedDeclaration = "XML declaration not at the start of the document";
constexpr const char *kBadDeclaration = "invalid XML declaration";
constexpr const char *kMisplacedDoctype = "DOCTYPE declaration not before the root element";
constexpr const char *kCdataOutsideRoot = "CDATA section outside the root element";
constexpr const char *kNoSpaceBetweenAttributes = "no whitespace between attributes";
constexpr const char *kCdataEndInText = "]]> in text";

// Entity replacement texts checked inside one another at most this deep.
constexpr unsigned kEntityNesting = 64;

// One forward pass over the text, in place. Elements that are still open
// wait on an explicit stack rather than on the call stack, so the depth of a
// document costs heap, not stack. A node is linked to its parent only once
// it is complete. `WithOptions` builds the parse that read options may
// change; without it none of their tests is compiled in. `Tests` narrows
// that parse to what the read options of one kind need: QEXML3_STRICT alone
// (the usual strict load), or the KEEP_ options without QEXML3_STRICT.
// Which tests of read options a parse makes; the two "Noting" parses are
// byOptions and keepsOnly that also note what a parse in place writes over
// (ParseOptions::overwrites, which they need).
enum class Tests { byOptions, strictOnly, keepsOnly, byOptionsNoting, keepsNoting };
template <class Ch, bool WithOptions = false, Tests Of = Tests::byOptions>
class Parser {
    static_assert(!WithOptions || sizeof(Ch) == 2, "read options apply to 16-bit text");
    static_assert(Of == Tests::byOptions || WithOptions, "a narrowed parse is one with read options");

public:
    using Node = rapidxml::xml_node<Ch>;
    using Attribute = rapidxml::xml_attribute<Ch>;
    using Document = rapidxml::xml_document<Ch>;

    // With `firstOnly` the parse stops at the first top-level node: after a
    // declaration, or after the start tag of an element, whose contents are
    // left unread.
    // With an arena the parse also compacts: see ParseLargeDocument.
    Parser(Document &document, Ch *text, bool firstOnly = false, NodeArena *arena = nullptr,
           const ParseOptions &options = {}) noexcept
        : document_(document), p_(text), start_(text), firstOnly_(firstOnly), arena_(arena), options_(options) {
        if constexpr (std::is_same_v<Ch, char16_t>)
            if (arena_ != nullptr && !InPlace())
                arena_->LendText(text);
    }

    // The parse reads a text that `feed` is still writing (16-bit text
    // only): see ParseLargeFedDocument.
    void SetFeed(TextFeed *feed) noexcept {
        feed_ = feed;
        feedFrom_ = 0;
    }

    // The end of the front of the text that the tree refers to: the strings
    // kept there and the nodes placed in the stretches between them.
    const Ch *KeptEnd() const noexcept {
        if constexpr (std::is_same_v<Ch, char16_t>)
            if (arena_ != nullptr && !InPlace())
                return arena_->Front();
        return start_;
    }

    void ParseDocument() {
        if constexpr (WithOptions) {
            if (Strict()) {
                ParseStrictly();
                return;
            }
        }
        ParseTop();
    }

    void ParseTop() {
        document_.remove_all_nodes();
        document_.remove_all_attributes();
        if (Unit(p_[0]) == 0xEF && Unit(p_[1]) == 0xBB && Unit(p_[2]) == 0xBF)
            p_ += 3;
        bool root = false;
        for (;;) {
            FeedAhead();
            CheckCharactersAhead();
            SkipSpace();
            if (*p_ == 0) {
                if (Strict() && !root)
                    Fail(kNoRoot);
                if constexpr (kNoting)
                    options_.overwrites->end = p_;
                return;
            }
            if (*p_ != '<')
                Fail(Strict() ? kTextOutsideRoot : kExpectedLt);
            if (Strict() && p_[1] != '?' && p_[1] != '!') {
                if (root)
                    Fail(kSecondRoot);
                root = true;
                rootSeen_ = true;
            }
            if (Strict() && At("<![CDATA["))
                Fail(kCdataOutsideRoot);
            ++p_;
            if (Node *node = ParseNode()) {
                document_.append_node(node);
                if (firstOnly_)
                    return;
            }
        }
    }

private:
    // A strict parse: the characters are looked at a stretch ahead of the
    // parse, while the stretch is still in the cache for the parse to read,
    // and the first one that XML does not allow is the error unless the
    // parse fails before it. The entities that a DOCTYPE declares are those
    // of the text's own declaration, or an enclosing parse's for a
    // replacement text.
    void ParseStrictly() {
        if constexpr (WithOptions) {
            std::unique_ptr<DoctypeFacts> own;
            facts_ = options_.facts;
            if (facts_ == nullptr) {
                own = std::make_unique<DoctypeFacts>();
                facts_ = own.get();
            }
            textEnd_ = options_.end;
            if (textEnd_ == nullptr)
                for (textEnd_ = p_; *textEnd_ != 0;)
                    ++textEnd_;
            checkedTo_ = options_.checkedTo != nullptr && options_.checkedTo > p_ ? options_.checkedTo : p_;
            illegal_ = options_.illegal;
            try {
                ParseTop();
            } catch (const rapidxml::parse_error &error) {
                // A zero unit where the parse stopped, before the end, is a
                // NUL character of the text.
                Ch *where = error.where<Ch>();
                CheckCharactersTo(where + 1);
                if (illegal_ != nullptr && illegal_ <= where)
                    p_ = const_cast<Ch *>(illegal_);
                else if (!(*where == 0 && where < textEnd_))
                    throw;
                Fail(kBadCharacter);
            }
            CheckCharactersTo(p_ < textEnd_ ? p_ : textEnd_);
            if (illegal_ != nullptr)
                p_ = const_cast<Ch *>(illegal_);
            if (illegal_ != nullptr || p_ < textEnd_)
                Fail(kBadCharacter);
        }
    }

    // Strict loads: the characters up to `to` and a stretch beyond are
    // looked at, unless one that XML does not allow came before.
    static constexpr std::size_t kCheckedAhead = 8192;
    void CheckCharactersTo(const Ch *to) noexcept {
        if constexpr (WithOptions) {
            if (illegal_ != nullptr || to <= checkedTo_)
                return;
            // A stretch ahead too, which the parse has not written into yet.
            to = textEnd_ - to > static_cast<std::ptrdiff_t>(kCheckedAhead) ? to + kCheckedAhead : textEnd_;
            const Ch *found = FindIllegalUnit(checkedTo_, to, start_, textEnd_);
            checkedTo_ = to;
            if (found != to)
                illegal_ = found;
        }
    }
    void CheckCharactersAhead() noexcept {
        if constexpr (WithOptions)
            if (Strict() && p_ >= checkedTo_)
                CheckCharactersTo(p_ + kCheckedAhead);
    }

    // Nodes and attributes come from the document's pool, and once a
    // document has proved large, from the arena when there is one (only for
    // 16-bit text): a text with few nodes never takes an arena block.
    static constexpr std::size_t kPoolItems = 32768;
    // Room for the open elements of a usual document in one allocation.
    static constexpr std::size_t kOpenDepth = 64;
    bool FromArena() noexcept {
        if constexpr (std::is_same_v<Ch, char16_t>) {
            if (arena_ != nullptr && poolItems_ >= kPoolItems)
                return true;
        }
        ++poolItems_;
        return false;
    }
    Node *NewNode(rapidxml::node_type type) {
        if constexpr (std::is_same_v<Ch, char16_t>)
            if (FromArena())
                return arena_->Node(type);
        return document_.allocate_node(type);
    }
    Attribute *NewAttribute() {
        if constexpr (std::is_same_v<Ch, char16_t>)
            if (FromArena())
                return arena_->Attribute();
        return document_.allocate_attribute();
    }

    // A compacting parse moves each string that the tree refers to (names,
    // values, character data) down to the front of the text as soon as it
    // is read, with its zero unit, and gives the string's new place. The
    // text that a string leaves behind is at least one unit longer than the
    // string (a bracket, quote or delimiter is always consumed with it), so
    // the front never overtakes what is still to be read. A string that
    // stays where it is keeps its place for the zero unit that the parser
    // writes behind it later, as an ordinary parse does. So does a long
    // string that lies no more than a quarter of its length beyond the
    // front: the front passes over the few units between, and the string is
    // not copied. The arena, told where the string stood, may place nodes in
    // the text between the front and there, which the front then passes
    // over; the unit at the string's end, which the parse still reads or has
    // just zeroed, stays out of it.
    static constexpr std::size_t kStaysFrom = 256;
    Ch *Keep(Ch *from, std::size_t size) noexcept {
        // Strict loads look at a string's characters before it moves.
        if constexpr (WithOptions)
            if (Strict() && from + size >= checkedTo_)
                CheckCharactersTo(from + size + 1);
        if constexpr (std::is_same_v<Ch, char16_t>) {
            if (arena_ != nullptr && !InPlace()) {
                Ch *&front = arena_->Front();
                Ch *to = front;
                if (size >= kStaysFrom && static_cast<std::size_t>(from - to) * 4 <= size)
                    to = from;
                front = to + size + 1;
                arena_->Passed(from + size);
                if (to != from) {
                    MoveDown(to, from, size);
                    to[size] = 0;
                }
                return to;
            }
        }
        return from;
    }

    // Copies the `size` units at `from` to `to`, which lies lower, overlap
    // or not. Forwards, sixteen bytes a step, each step read before it is
    // written, so a step never writes over a unit that a later one reads;
    // the last sixteen bytes (or, for a short string, its first and last
    // few) are read before any is written and written last, which covers
    // the rest of the string with no step for each unit.
    static void MoveDown(Ch *to, const Ch *from, std::size_t size) noexcept {
        constexpr std::size_t step = 16 / sizeof(Ch);
        if (size >= step) {
            unsigned char last[16], units[16];
            std::memcpy(last, from + size - step, sizeof last);
            for (std::size_t i = 0; i + step < size; i += step) {
                std::memcpy(units, from + i, sizeof units);
                std::memcpy(to + i, units, sizeof units);
            }
            std::memcpy(to + size - step, last, sizeof last);
        } else if (size >= 4) {
            uint64_t first, last;
            std::memcpy(&first, from, sizeof first);
            std::memcpy(&last, from + size - 4, sizeof last);
            std::memcpy(to, &first, sizeof first);
            std::memcpy(to + size - 4, &last, sizeof last);
        } else if (size >= 2) {
            uint32_t first, last;
            std::memcpy(&first, from, sizeof first);
            std::memcpy(&last, from + size - 2, sizeof last);
            std::memcpy(to, &first, sizeof first);
            std::memcpy(to + size - 2, &last, sizeof last);
        } else if (size == 1) {
            to[0] = from[0];
        }
    }

    // Whether the `size` units at `a` and `b` are the same; in line, names
    // being short: eight bytes a step, and the last eight (or the first and
    // last four, two or one of a shorter string) compared at once.
    static bool SameUnits(const Ch *a, const Ch *b, std::size_t size) noexcept {
        const auto *x = reinterpret_cast<const unsigned char *>(a);
        const auto *y = reinterpret_cast<const unsigned char *>(b);
        const std::size_t bytes = size * sizeof(Ch);
        if (bytes >= 8) {
            for (std::size_t i = 0; i + 8 < bytes; i += 8)
                if (Bytes<uint64_t>(x + i) != Bytes<uint64_t>(y + i))
                    return false;
            return Bytes<uint64_t>(x + bytes - 8) == Bytes<uint64_t>(y + bytes - 8);
        }
        if (bytes >= 4)
            return ((Bytes<uint32_t>(x) ^ Bytes<uint32_t>(y)) |
                    (Bytes<uint32_t>(x + bytes - 4) ^ Bytes<uint32_t>(y + bytes - 4))) == 0;
        if (bytes >= 2)
            return ((Bytes<uint16_t>(x) ^ Bytes<uint16_t>(y)) |
                    (Bytes<uint16_t>(x + bytes - 2) ^ Bytes<uint16_t>(y + bytes - 2))) == 0;
        return bytes == 0 || x[0] == y[0];
    }
    template <class T>
    static T Bytes(const unsigned char *at) noexcept {
        T value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }

    // Names, which a document repeats far more than it has different ones,
    // are kept once each where a compacting parse finds them again in a
    // small table of the names it kept last; every other string is kept
    // where it is read. The table has two places for each key (its length
    // and its first, middle and last units, mixed), the name kept last
    // first, so that two names of one key that alternate, as an element's
    // name and an attribute's of the next may, both stay. Nothing writes
    // into a name in place but its zero unit, so nodes may share one.
    // Strict loads judge a name as an XML Name, failing with `invalid` at
    // it, when it is not in the table: a name found there was judged when
    // it was kept.
    Ch *KeepName(Ch *from, std::size_t size, const char *invalid) {
        if constexpr (std::is_same_v<Ch, char16_t>) {
            if (arena_ != nullptr && size > 0 && !InPlace()) {
                const uint64_t key = size | uint64_t{Unit(from[0])} << 16 | uint64_t{Unit(from[size / 2])} << 32 |
                                     uint64_t{Unit(from[size - 1])} << 48;
                KeptName *ways = keptNames_[(key * 0x9E3779B97F4A7C15u) >> (64 - kKeptNameBits)];
                if (ways[0].size == size && SameUnits(ways[0].name, from, size))
                    return ways[0].name;
                if (ways[1].size == size && SameUnits(ways[1].name, from, size))
                    return ways[1].name;
                CheckName(from, size, invalid);
                ways[1] = ways[0];
                ways[0] = {Keep(from, size), size};
                return ways[0].name;
            }
        }
        CheckName(from, size, invalid);
        return Keep(from, size);
    }
    // Attribute values of up to four units, which records repeat (kinds,
    // codes, flags, counts), are shared in the same way from a table of
    // their own, except in strict loads, whose checks see each value as it
    // is kept. Nothing writes into a value that a load kept. A value is read
    // as the four units that end it: a start tag holds more than three
    // before any value.
    Ch *KeepValue(Ch *from, std::size_t size) noexcept {
        if constexpr (std::is_same_v<Ch, char16_t>) {
            if (arena_ != nullptr && size - 1 < kSharedValue && !InPlace() && !Strict()) {
                uint64_t read;
                std::memcpy(&read, from + size - 4, sizeof read);
                read >>= 16 * (4 - size);
                KeptValue &slot = keptValues_[(read * 0x9E3779B97F4A7C15u) >> (64 - kKeptValueBits)];
                if (slot.units == read && slot.value != nullptr) {
                    arena_->Passed(from + size);
                    return slot.value;
                }
                slot = {Keep(from, size), read};
                return slot.value;
            }
        }
        return Keep(from, size);
    }
    void CheckName(Ch *from, std::size_t size, const char *invalid) {
        if (Strict() && !IsName(from, size)) {
            p_ = from;
            Fail(invalid);
        }
    }

    // Whether the read options hold `flag`; always false in the fixed parse.
    bool Keeps(uint32_t flag) const noexcept {
        if constexpr (Of == Tests::strictOnly)
            return flag == QEXML3_STRICT;
        if constexpr (Of == Tests::keepsOnly || Of == Tests::keepsNoting)
            if (flag == QEXML3_STRICT)
                return false;
        if constexpr (WithOptions)
            return (options_.flags & flag) != 0;
        return false;
    }
    bool Strict() const noexcept { return Keeps(QEXML3_STRICT); }
    // Whether strings stay where they were read (QEXML3_KEEP_FORM, which
    // only a parse with read options serves); never in the fixed parse.
    bool InPlace() const noexcept {
        if constexpr (WithOptions)
            return options_.inPlace;
        return false;
    }
    // A zero unit is about to be written at `at` (or, for an element's name,
    // when the element closes): a kept form notes what stood there.
    static constexpr bool kNoting = Of == Tests::byOptionsNoting || Of == Tests::keepsNoting;
    void Overwritten(const Ch *at) {
        if constexpr (kNoting)
            options_.overwrites->Put(*at);
    }

    // Strict loads: a run of text from `from` up to its "<" or zero unit,
    // which it returns, holds no "]]>", and every "&" in it begins a
    // reference (unless the ampersand pre-pass made it of "&amp;") that the
    // document may make there. One scan finds the run's end and each "&"
    // and "]" on the way.
    Ch *ScanTextStrictly(Ch *from) {
        if constexpr (WithOptions) {
            for (Ch *q = from;; ++q) {
                q = ScanTextStop(q);
                if (*q == '&') {
                    CheckReferenceAt(q, const_cast<Ch *>(textEnd_), false);
                } else if (*q == ']') {
                    if (q[1] == ']' && q[2] == '>') {
                        p_ = q;
                        Fail(kCdataEndInText);
                    }
                } else {
                    CheckCharactersTo(q);
                    return q;
                }
            }
        }
        return ScanWhile<kText>(from);
    }

    // Strict loads: the first unit at or after `p` that is zero, "<", "&"
    // or "]". The first aligned blocks are looked at here, which ends most
    // runs; a longer one goes on in the widest path's scan.
    static Ch *ScanTextStop(Ch *p) noexcept {
#if defined(__SSE2__)
        const __m128i lt = _mm_set1_epi16('<'), amp = _mm_set1_epi16('&'), bracket = _mm_set1_epi16(']');
        const auto offset = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 15);
        Ch *block = p - offset / 2;
        unsigned found = StopBits(block, lt, amp, bracket) >> offset << offset;
        for (int blocks = 1; found == 0; ++blocks) {
            block += 8;
            if (blocks == 4)
                return FindTextStopFrom(block);
            found = StopBits(block, lt, amp, bracket);
        }
        return block + __builtin_ctz(found) / 2;
#else
        return ScanToAny<u'<', u'&', u']'>(p);
#endif
    }

    // Strict loads: an attribute value from `from` up to its closing quote
    // or a zero unit, which it returns, holds no "<", and every "&" in it
    // begins a reference that an attribute value may hold.
    template <char16_t Quote>
    Ch *ScanValueStrictly(Ch *from) {
        if constexpr (WithOptions) {
            for (Ch *q = from;; ++q) {
                q = ScanToAny<Quote, u'<', u'&'>(q);
                if (*q == '<') {
                    p_ = q;
                    Fail(kLtInValue);
                }
                if (*q != '&')
                    return q;
                CheckReferenceAt(q, const_cast<Ch *>(textEnd_), true);
            }
        }
        return from;
    }
    // Strict loads: the "&" at `q`, in a run that ends at `to`, in text or
    // in an attribute value.
    void CheckReferenceAt(Ch *q, Ch *to, bool inValue) {
        if constexpr (WithOptions) {
            if (MadeOfAmp(q))
                return;
            p_ = q;
            if (!BeginsReference(q, static_cast<std::size_t>(to - q)))
                Fail(kBadReference);
            std::size_t size = 0; // up to the ";" that the reference has
            while (q[size] != ';')
                ++size;
            if (q[1] == '#') {
                if (CharacterReference({q, size + 1}) == 0)
                    Fail(kBadCharReference);
                return;
            }
            const std::u16string_view name(q + 1, size - 1);
            if (inValue)
                CheckAttributeEntity(name, *facts_, q);
            else
                CheckContentEntity(name);
        }
    }

    // Strict loads: a reference in content, at the cursor, to the general
    // entity `name`. It must be declared where the document must declare
    // it, parsed, and an internal one's replacement text must be content
    // of its own, balanced, whose references hold too: it is parsed once,
    // in an element of its own, by a parse that shares these declarations.
    void CheckContentEntity(std::u16string_view name) {
        if constexpr (WithOptions) {
            if (name == u"lt" || name == u"gt" || name == u"amp" || name == u"apos" || name == u"quot")
                return;
            const auto found = facts_->general.find(std::u16string(name));
            if (found == facts_->general.end()) {
                if (facts_->MustDeclare())
                    Fail(kUndeclaredEntity);
                return;
            }
            DeclaredEntity &entity = found->second;
            if (entity.unparsed)
                Fail(kUnparsedEntity);
            if (entity.external || entity.contentState == 2)
                return;
            if (entity.contentState == 1)
                Fail(kRecursiveEntity);
            if (facts_->nesting == kEntityNesting)
                Fail(kEntityDepth);
            entity.contentState = 1;
            std::u16string text = u"<x>" + entity.replacement + u"</x>";
            ParseOptions inner;
            inner.flags = QEXML3_STRICT;
            inner.facts = facts_;
            inner.end = text.data() + text.size();
            auto scratch = std::make_unique<Document>();
            ++facts_->nesting;
            try {
                ParseStrictOnly(*scratch, text.data(), inner);
            } catch (const rapidxml::parse_error &error) {
                --facts_->nesting;
                Fail(error.what()); // at the reference
            }
            --facts_->nesting;
            entity.contentState = 2;
        }
    }

    static bool IsName(const Ch *name, std::size_t size) noexcept {
        if constexpr (WithOptions)
            return IsXmlName(name, size);
        return true;
    }
    bool MadeOfAmp(const Ch *q) const noexcept {
        if constexpr (WithOptions)
            return markup::MadeOfAmp(options_, q);
        return false;
    }

    // The value of a unit as an unsigned number (8-bit units are bytes).
    static unsigned Unit(Ch c) noexcept { return static_cast<std::make_unsigned_t<Ch>>(c); }

    [[noreturn]] void Fail(const char *message) const { throw rapidxml::parse_error(message, p_); }

    // A fed parse has the text written a stretch beyond the cursor, which
    // holds any node of a usual document, before it reads one; a node that
    // is longer reaches the zero unit at `ready` and fails (a run of text
    // asks for more instead). The stretch and the piece written behind it
    // stay in the cache until the parse reads them.
    static constexpr std::ptrdiff_t kFedAhead = std::ptrdiff_t{64} << 10;
    // Each node costs one comparison: with `feedFrom_`, the first address
    // from which the stretch falls short (none without a feed).
    void FeedAhead() {
        if constexpr (std::is_same_v<Ch, char16_t>) {
            if (reinterpret_cast<std::uintptr_t>(p_) < feedFrom_)
                return;
            while (!feed_->complete && feed_->ready - p_ < kFedAhead)
                FeedOne();
            feedFrom_ = feed_->complete ? UINTPTR_MAX : reinterpret_cast<std::uintptr_t>(feed_->ready - kFedAhead);
        }
    }
    void FeedOne() {
        if (!feed_->More()) {
            p_ = feed_->ready;
            Fail(kUnexpectedEnd);
        }
    }

    void SkipSpace() noexcept { p_ = ScanWhile<kSpace>(p_); }

    // Whether the units at the cursor are `literal` (without its NUL). The
    // comparison stops at the first difference, so it never reads past the
    // text's zero unit.
    template <std::size_t N>
    bool At(const char (&literal)[N]) const noexcept {
        for (std::size_t i = 0; i + 1 < N; ++i)
            if (p_[i] != static_cast<Ch>(literal[i]))
                return false;
        return true;
    }

    // Advances to the next occurrence of `literal` and over it; the end of
    // the text first is an error.
    template <std::size_t N>
    Ch *SkipPast(const char (&literal)[N]) {
        while (!At(literal)) {
            if (*p_ == 0)
                Fail(kUnexpectedEnd);
            ++p_;
        }
        Ch *found = p_;
        p_ += N - 1;
        return found;
    }

    // At the unit after a "<". Returns the node that the markup yields, or
    // null for the constructs that are dropped. An element is returned with
    // its whole content.
    Node *ParseNode() {
        if (*p_ == '?')
            return ParseQuestionMark();
        if (*p_ == '!')
            return ParseExclamationMark();
        bool open = false;
        Node *element = ParseStartTag(open);
        return open && !firstOnly_ ? ParseContents(element) : element;
    }

    static bool IsLetter(Ch c, char lower) noexcept {
        return c == static_cast<Ch>(lower) || c == static_cast<Ch>(lower - 32);
    }

    // "<?": an XML declaration, or a processing instruction, which is dropped
    // unless the read options keep it.
    Node *ParseQuestionMark() {
        ++p_;
        if (IsLetter(p_[0], 'x') && IsLetter(p_[1], 'm') && IsLetter(p_[2], 'l') && Is<kSpace>(p_[3])) {
            Ch *const lt = p_ - 2;
            if (Strict() && !(p_[0] == 'x' && p_[1] == 'm' && p_[2] == 'l'))
                Fail(kReservedTarget);
            if (Strict() && (lt != start_ || AfterText())) {
                p_ = lt;
                Fail(kMisplacedDeclaration);
            }
            p_ += 4;
            Node *declaration = NewNode(rapidxml::node_declaration);
            SkipSpace();
            ParseAttributes(declaration);
            if (!At("?>"))
                Fail(kExpectedPiEnd);
            if (Strict())
                CheckDeclaration(declaration, lt);
            p_ += 2;
            return declaration;
        }
        if (Strict())
            CheckTarget();
        if (Keeps(QEXML3_KEEP_PROCESSING_INSTRUCTIONS))
            return ParseProcessingInstruction();
        SkipPast("?>");
        return nullptr;
    }

    bool AfterText() const noexcept {
        if constexpr (WithOptions)
            return options_.afterText;
        return false;
    }

    // Strict loads: the XML declaration's pseudo-attributes are a version
    // 1.x, then an encoding name, then standalone yes or no, the last two
    // optional, nothing else.
    void CheckDeclaration(const Node *declaration, Ch *lt) {
        if constexpr (WithOptions) {
            const auto is = [](const Attribute *a, const char16_t *name) {
                return a != nullptr && std::u16string_view(a->name(), a->name_size()) == name;
            };
            const auto bad = [&] {
                p_ = lt;
                Fail(kBadDeclaration);
            };
            const Attribute *a = declaration->first_attribute();
            if (!is(a, u"version"))
                bad();
            const std::u16string_view version(a->value(), a->value_size());
            if (version.size() < 3 || version.substr(0, 2) != u"1." ||
                version.find_first_not_of(u"0123456789", 2) != std::u16string_view::npos)
                bad();
            a = a->next_attribute();
            if (is(a, u"encoding")) {
                const std::u16string_view name(a->value(), a->value_size());
                const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
                if (name.empty() || !letter(name[0]))
                    bad();
                for (const char16_t c : name)
                    if (!(letter(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-'))
                        bad();
                a = a->next_attribute();
            }
            if (is(a, u"standalone")) {
                const std::u16string_view value(a->value(), a->value_size());
                if (value != u"yes" && value != u"no")
                    bad();
                if constexpr (WithOptions)
                    facts_->standalone = value == u"yes";
                a = a->next_attribute();
            }
            if (a != nullptr)
                bad();
        }
    }

    // Strict loads: at a processing instruction's target, which must be a
    // name other than "xml" in any case, followed by whitespace or "?>".
    void CheckTarget() {
        Ch *end = p_;
        while (*end != 0 && !Is<kSpace>(*end) && !(end[0] == '?' && end[1] == '>'))
            ++end;
        const auto size = static_cast<std::size_t>(end - p_);
        if (!IsName(p_, size))
            Fail(kBadPi);
        if (size == 3 && IsLetter(p_[0], 'x') && IsLetter(p_[1], 'm') && IsLetter(p_[2], 'l'))
            Fail(kReservedTarget);
    }

    // A processing instruction kept as a node: its target runs up to the
    // first whitespace unit or "?>", and its value from after that one unit
    // up to "?>", as written.
    Node *ParseProcessingInstruction() {
        Ch *target = p_;
        Ch *targetEnd = p_;
        while (*targetEnd != 0 && !Is<kSpace>(*targetEnd) && !(targetEnd[0] == '?' && targetEnd[1] == '>'))
            ++targetEnd;
        Ch *value = Is<kSpace>(*targetEnd) ? targetEnd + 1 : targetEnd;
        p_ = value;
        Ch *end = SkipPast("?>");
        // The target "xml" is the declaration's, and its print would read as
        // one: such an instruction ("<?xml?>") is dropped as without the
        // option.
        if (targetEnd - target == 3 && IsLetter(target[0], 'x') && IsLetter(target[1], 'm') && IsLetter(target[2], 'l'))
            return nullptr;
        Node *pi = NewNode(rapidxml::node_pi);
        const auto targetSize = static_cast<std::size_t>(targetEnd - target);
        const auto valueSize = static_cast<std::size_t>(end - value);
        Overwritten(targetEnd);
        if (end != targetEnd)
            Overwritten(end);
        *targetEnd = 0;
        *end = 0;
        pi->name(Keep(target, targetSize), targetSize);
        pi->value(Keep(value, valueSize), valueSize);
        return pi;
    }

    // Strict loads: a comment's text [from, to) holds no "--" and does not
    // end with "-".
    void CheckComment(Ch *from, Ch *to) {
        for (Ch *q = from; q != to; ++q)
            if (q[0] == '-' && (q + 1 == to || q[1] == '-')) {
                p_ = q;
                Fail(kBadComment);
            }
    }

    // "<!": a comment, CDATA section or DOCTYPE declaration. A CDATA section
    // yields a node, and so do a comment and a DOCTYPE declaration that the
    // read options keep.
    Node *ParseExclamationMark() {
        if (At("!--")) {
            p_ += 3;
            Ch *value = p_;
            Ch *end = SkipPast("-->");
            if (Strict())
                CheckComment(value, end);
            if (!Keeps(QEXML3_KEEP_COMMENTS))
                return nullptr;
            Node *comment = NewNode(rapidxml::node_comment);
            const auto size = static_cast<std::size_t>(end - value);
            Overwritten(end);
            *end = 0;
            comment->value(Keep(value, size), size);
            return comment;
        }
        if (At("![CDATA[")) {
            p_ += 8;
            Ch *value = p_;
            Ch *end = SkipPast("]]>");
            Node *cdata = NewNode(rapidxml::node_cdata);
            const auto size = static_cast<std::size_t>(end - value);
            Overwritten(end);
            *end = 0;
            cdata->value(Keep(value, size), size);
            return cdata;
        }
        if (At("!DOCTYPE") && Is<kSpace>(p_[8])) {
            p_ += 9;
            Ch *value = p_;
            if constexpr (WithOptions) {
                if (Strict()) {
                    if (inContent_ || rootSeen_ || facts_->seen) {
                        p_ -= 10;
                        Fail(kMisplacedDoctype);
                    }
                    p_ = ReadDoctype(p_, options_, *facts_);
                } else {
                    SkipDoctype();
                }
            } else {
                SkipDoctype();
            }
            if (!Keeps(QEXML3_KEEP_DOCTYPE))
                return nullptr;
            // Its text as written, internal subset included, up to the ">".
            Node *doctype = NewNode(rapidxml::node_doctype);
            Ch *end = p_ - 1;
            const auto size = static_cast<std::size_t>(end - value);
            Overwritten(end);
            *end = 0;
            doctype->value(Keep(value, size), size);
            return doctype;
        }
        // Any other "<!" is no markup of the grammar: refused rather than
        // dropped with whatever it holds.
        Fail(kExpectedName);
    }

    // Up to and over the ">" that closes a DOCTYPE declaration.
    void SkipDoctype() {
        bool closed = false;
        p_ = ScanDoctype(p_, closed);
        if (!closed)
            Fail(kUnexpectedEnd);
        ++p_;
    }

    // An element's name, attributes and the end of its start tag. `open`
    // tells whether contents follow; an empty element is complete.
    [[gnu::always_inline]] Node *ParseStartTag(bool &open) {
        Node *element = NewNode(rapidxml::node_element);
        Ch *name = p_;
        p_ = ScanWhile<kName>(p_);
        if (p_ == name)
            Fail(kExpectedName);
        const auto size = static_cast<std::size_t>(p_ - name);
        element->name(KeepName(name, size, kBadElementName), size);
        Overwritten(p_); // ended by TerminateName
        SkipSpace();
        ParseAttributes(element);
        if (*p_ == '>') {
            ++p_;
            open = true;
            return element;
        }
        if (*p_ == '/') {
            ++p_;
            if (*p_ == '>') {
                ++p_;
                TerminateName(element);
                open = false;
                return element;
            }
        }
        Fail(kExpectedGt);
    }

    // Strict loads: whether the `size` units at `name` are the name of
    // `element`.
    static bool SameName(const Ch *name, std::size_t size, const Node *element) noexcept {
        return size == element->name_size() && SameUnits(name, element->name(), size);
    }

    static void TerminateName(Node *element) noexcept { element->name()[element->name_size()] = 0; }

    // The attributes run on a local cursor, which the compiler keeps in a
    // register across the allocations; the member catches up before any
    // failure and at the end.
    void ParseAttributes(Node *node) {
        Ch *p = p_;
        const auto fail = [&](const char *message) {
            p_ = p;
            Fail(message);
        };
        std::size_t count = 0; // strict loads: the attributes read so far
        while (Is<kAttrName>(*p)) {
            Ch *name = p;
            p = ScanWhile<kAttrName>(p + 1);
            Ch *nameEnd = p;
            const auto nameSize = static_cast<std::size_t>(nameEnd - name);
            Ch *keptName = KeepName(name, nameSize, kBadAttributeName);
            if (Strict() && HasAttribute(node, keptName, nameSize, count)) {
                p = name;
                fail(kDuplicateAttribute);
            }
            Attribute *attribute = NewAttribute();
            attribute->name(keptName, nameSize);
            node->append_attribute(attribute);
            if (Strict())
                NoteAttribute(node, keptName, nameSize, ++count);

            p = ScanWhile<kSpace>(p);
            if (*p != '=')
                fail(kExpectedEquals);
            ++p;
            Overwritten(nameEnd);
            keptName[nameSize] = 0;

            p = ScanWhile<kSpace>(p);
            const Ch quote = *p;
            if (quote != '\'' && quote != '"')
                fail(kExpectedQuote);
            ++p;
            Ch *value = p;
            if (Strict())
                p = quote == '\'' ? ScanValueStrictly<u'\''>(p) : ScanValueStrictly<u'"'>(p);
            else
                p = quote == '\'' ? ScanWhile<kApos>(p) : ScanWhile<kQuote>(p);
            if (*p != quote)
                fail(kExpectedQuote);
            const auto valueSize = static_cast<std::size_t>(p - value);
            Overwritten(p);
            *p++ = 0;
            attribute->value(KeepValue(value, valueSize), valueSize);
            Ch *afterValue = p;
            p = ScanWhile<kSpace>(p);
            if (Strict() && p == afterValue && Is<kAttrName>(*p))
                fail(kNoSpaceBetweenAttributes);
        }
        p_ = p;
    }

    // Strict loads: whether `node`, which has `count` attributes, has one
    // named `name`. A few are compared one by one; beyond that their names
    // are looked up in a set, so that an element's attributes cost time in
    // proportion to their number.
    static constexpr std::size_t kAttributesCompared = 16;
    bool HasAttribute(const Node *node, const Ch *name, std::size_t size, std::size_t count) const {
        if (count >= kAttributesCompared)
            return attributeNames_.Contains(name, size);
        for (const Attribute *a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
            if (a->name_size() != size || a->name()[0] != name[0])
                continue;
            std::size_t i = 1;
            while (i < size && a->name()[i] == name[i])
                ++i;
            if (i == size)
                return true;
        }
        return false;
    }
    // The attribute that made `count` attributes, named `name` where the
    // tree keeps it: the set takes every name once there are more than a few.
    void NoteAttribute(const Node *node, const Ch *name, std::size_t size, std::size_t count) {
        if constexpr (WithOptions) {
            if (count < kAttributesCompared)
                return;
            if (count == kAttributesCompared) {
                attributeNames_.Clear();
                for (const Attribute *a = node->first_attribute(); a != nullptr; a = a->next_attribute())
                    attributeNames_.Insert(a->name(), a->name_size());
                return;
            }
            attributeNames_.Insert(name, size);
        }
    }
    // With the text layout kept, the whitespace runs of an element stay when
    // it holds character data (text or CDATA), or nothing but whitespace;
    // otherwise they go, as they do without the option. A run waits, with
    // the child it follows, until its element shows text or closes; the
    // runs of an element that has shown text become nodes at once.
    struct PendingRun {
        Node *after; // null: the element's first child
        Ch *value;
        std::size_t size;
    };
    struct OpenLayout {
        std::size_t firstPending; // the element's runs in pending_
        bool text;
    };

    void OpenForLayout() {
        if (Keeps(QEXML3_KEEP_TEXT_LAYOUT))
            layout_.push_back({pending_.size(), false});
    }

    Node *NewData(Ch *value, std::size_t size) {
        Node *data = NewNode(rapidxml::node_data);
        data->value(value, size);
        return data;
    }

    // A whitespace run of `element`, already kept, up to its next child.
    void LayoutRun(Node *element, Ch *value, std::size_t size) {
        if (layout_.back().text)
            element->append_node(NewData(value, size));
        else
            pending_.push_back({element->first_node() != nullptr ? element->last_node() : nullptr, value, size});
    }

    // `element` holds text: its waiting runs become nodes where they stood.
    void LayoutText(Node *element) {
        OpenLayout &open = layout_.back();
        if (open.text)
            return;
        open.text = true;
        PlacePending(element, open.firstPending);
    }

    void PlacePending(Node *element, std::size_t first) {
        for (std::size_t i = first; i < pending_.size(); ++i) {
            const PendingRun &run = pending_[i];
            Node *before = run.after != nullptr ? run.after->next_sibling() : element->first_node();
            element->insert_node(before, NewData(run.value, run.size));
        }
        pending_.resize(first);
    }

    void CloseForLayout(Node *element) {
        const OpenLayout open = layout_.back();
        layout_.pop_back();
        if (!open.text && element->first_node() == nullptr)
            PlacePending(element, open.firstPending); // nothing but whitespace
        pending_.resize(open.firstPending);
    }

    // The contents of `root`, whose start tag has just been read, and of
    // every element below it, up to and over the closing tag of `root`.
    Node *ParseContents(Node *root) {
        inContent_ = true;
        open_.clear();
        open_.reserve(kOpenDepth);
        open_.push_back(root);
        if (Keeps(QEXML3_KEEP_TEXT_LAYOUT)) {
            layout_.clear();
            pending_.clear();
            OpenForLayout();
        }
        for (;;) {
            FeedAhead();
            Node *current = open_.back();
            Ch *contentsStart = p_;
            SkipSpace();
            if (*p_ != 0 && *p_ != '<') {
                // Character data, leading and trailing whitespace included.
                Ch *end = Strict() ? ScanTextStrictly(contentsStart) : ScanWhile<kText>(contentsStart);
                if constexpr (std::is_same_v<Ch, char16_t>)
                    while (*end == 0 && feed_ != nullptr && end == feed_->ready && !feed_->complete) {
                        FeedOne();
                        end = ScanWhile<kText>(end);
                    }
                const auto size = static_cast<std::size_t>(end - contentsStart);
                Node *data = NewNode(rapidxml::node_data);
                p_ = end;
                const Ch ended = *p_;
                Overwritten(p_);
                *p_ = 0;
                if (ended != '<')
                    Fail(kUnexpectedEnd);
                Ch *kept = Keep(contentsStart, size);
                data->value(kept, size);
                current->append_node(data);
                if (current->value_size() == 0)
                    current->value(kept, size);
                if (Keeps(QEXML3_KEEP_TEXT_LAYOUT))
                    LayoutText(current);
            } else if (*p_ == 0) {
                Fail(kUnexpectedEnd);
            } else if (Keeps(QEXML3_KEEP_TEXT_LAYOUT) && p_ != contentsStart) {
                // A whitespace run up to a tag.
                const auto size = static_cast<std::size_t>(p_ - contentsStart);
                Overwritten(p_);
                *p_ = 0;
                LayoutRun(current, Keep(contentsStart, size), size);
            }

            // At a "<", which a run of data may have overwritten with zero.
            if (p_[1] == '/') {
                p_ += 2;
                Ch *closing = p_;
                p_ = ScanWhile<kName>(p_);
                if (Strict() && !SameName(closing, static_cast<std::size_t>(p_ - closing), current)) {
                    p_ = closing;
                    Fail(kEndTagMismatch);
                }
                SkipSpace();
                if (*p_ != '>')
                    Fail(kExpectedGt);
                ++p_;
                TerminateName(current);
                if (Keeps(QEXML3_KEEP_TEXT_LAYOUT))
                    CloseForLayout(current);
                open_.pop_back();
                if (open_.empty()) {
                    inContent_ = false;
                    return current;
                }
                open_.back()->append_node(current);
                continue;
            }
            ++p_;
            if (*p_ == '?' || *p_ == '!') {
                if (Node *node = *p_ == '?' ? ParseQuestionMark() : ParseExclamationMark()) {
                    current->append_node(node);
                    if (Keeps(QEXML3_KEEP_TEXT_LAYOUT) && node->type() == rapidxml::node_cdata)
                        LayoutText(current);
                }
                continue;
            }
            bool open = false;
            Node *element = ParseStartTag(open);
            if (open) {
                open_.push_back(element);
                OpenForLayout();
            } else
                current->append_node(element);
        }
    }

    Document &document_;
    Ch *p_;
    Ch *const start_; // the first unit of the text
    const bool firstOnly_;
    NodeArena *const arena_;
    TextFeed *feed_ = nullptr;              // see SetFeed
    std::uintptr_t feedFrom_ = UINTPTR_MAX; // see FeedAhead
    struct KeptName {
        Ch *name = nullptr;
        std::size_t size = 0;
    };
    static constexpr unsigned kKeptNameBits = 7;
    KeptName keptNames_[std::size_t{1} << kKeptNameBits][2]; // the names that a compacting parse kept last
    struct KeptValue {
        Ch *value = nullptr;
        uint64_t units = 0; // its units, the rest of the eight bytes zero
    };
    static constexpr std::size_t kSharedValue = 4; // the longest value shared, in units
    static constexpr unsigned kKeptValueBits = 8;
    KeptValue keptValues_[std::size_t{1} << kKeptValueBits]; // the short values that it kept last
    const ParseOptions options_;
    std::size_t poolItems_ = 0;
    std::vector<Node *> open_;
    std::vector<OpenLayout> layout_; // beside open_, with the text layout kept
    std::vector<PendingRun> pending_;
    NameSet<Ch> attributeNames_;    // strict loads: see HasAttribute
    DoctypeFacts *facts_ = nullptr; // strict loads: what the DOCTYPE declaration declares
    const Ch *textEnd_ = nullptr;   // strict loads: where the text ends
    const Ch *checkedTo_ = nullptr; // strict loads: the characters before it are looked at
    const Ch *illegal_ = nullptr;   // strict loads: the first that XML does not allow
    bool rootSeen_ = false;         // strict loads: the root element has begun
    bool inContent_ = false;        // inside the root element
};

} // namespace

} // namespace qexml3::markup::grammar
