#include "tree/markup/parser.hpp"

#include "tree/markup/char_classes.hpp"
#include "tree/markup/name_set.hpp"
#include "tree/markup/unit_search.hpp"
#include "tree/markup/xml_names.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qexml3::markup {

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

// One forward pass over the text, in place. Elements that are still open
// wait on an explicit stack rather than on the call stack, so the depth of a
// document costs heap, not stack. A node is linked to its parent only once
// it is complete. `WithOptions` builds the parse that read options may
// change; without it none of their tests is compiled in.
template <class Ch, bool WithOptions = false>
class Parser {
    static_assert(!WithOptions || sizeof(Ch) == 2, "read options apply to 16-bit text");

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
        : document_(document), p_(text), firstOnly_(firstOnly), arena_(arena), kept_(text), options_(options) {}

    // The end of the strings kept at the front of the text.
    const Ch *KeptEnd() const noexcept { return kept_; }

    void ParseDocument() {
        document_.remove_all_nodes();
        document_.remove_all_attributes();
        if (Unit(p_[0]) == 0xEF && Unit(p_[1]) == 0xBB && Unit(p_[2]) == 0xBF)
            p_ += 3;
        bool root = false;
        for (;;) {
            SkipSpace();
            if (*p_ == 0) {
                if (BeforeEnd())
                    Fail(kBadCharacter);
                if (Strict() && !root)
                    Fail(kNoRoot);
                return;
            }
            if (*p_ != '<')
                Fail(Strict() ? kTextOutsideRoot : kExpectedLt);
            if (Strict() && p_[1] != '?' && p_[1] != '!') {
                if (root)
                    Fail(kSecondRoot);
                root = true;
            }
            ++p_;
            if (Node *node = ParseNode()) {
                document_.append_node(node);
                if (firstOnly_)
                    return;
            }
        }
    }

private:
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
    // writes behind it later, as an ordinary parse does.
    Ch *Keep(Ch *from, std::size_t size) noexcept {
        if constexpr (std::is_same_v<Ch, char16_t>) {
            if (arena_ != nullptr) {
                Ch *to = kept_;
                kept_ = to + size + 1;
                if (to != from) {
                    // Forwards, four units a step, each step read before it is
                    // written: safe while the copy lies lower, overlap or not.
                    std::size_t i = 0;
                    for (; i + 4 <= size; i += 4) {
                        uint64_t units;
                        std::memcpy(&units, from + i, sizeof units);
                        std::memcpy(to + i, &units, sizeof units);
                    }
                    for (; i < size; ++i)
                        to[i] = from[i];
                    to[size] = 0;
                }
                return to;
            }
        }
        return from;
    }

    // Names, which a document repeats far more than it has different ones,
    // are kept once each where a compacting parse finds them again in a
    // small table of the names it kept last (sharing values too would cost
    // more time than the memory it saves); every other string is kept where
    // it is read. Nothing writes into a name in place but its zero unit, so
    // nodes may share one.
    Ch *KeepName(Ch *from, std::size_t size) noexcept {
        if constexpr (std::is_same_v<Ch, char16_t>) {
            if (arena_ != nullptr && size > 0) {
                KeptName &slot = keptNames_[(size * 31 + Unit(from[0]) * 7 + Unit(from[size - 1])) % kKeptNames];
                if (slot.size == size && std::memcmp(slot.name, from, size * sizeof(Ch)) == 0)
                    return slot.name;
                slot = {Keep(from, size), size};
                return slot.name;
            }
        }
        return Keep(from, size);
    }

    // Whether the read options hold `flag`; always false in the fixed parse.
    bool Keeps(uint32_t flag) const noexcept {
        if constexpr (WithOptions)
            return (options_.flags & flag) != 0;
        return false;
    }
    bool Strict() const noexcept { return Keeps(QEXML3_STRICT); }
    // Strict loads: whether the cursor lies before the end of the text.
    bool BeforeEnd() const noexcept {
        if constexpr (WithOptions)
            return Strict() && p_ < options_.end;
        return false;
    }

    // Strict loads: every "&" of the units [from, to) must begin a
    // reference, unless the ampersand pre-pass made it of "&amp;".
    void CheckReferences(Ch *from, Ch *to) {
        if constexpr (WithOptions) {
            for (Ch *q = from; (q = FindUnit(q, to, u'&')) != to; ++q)
                CheckReferenceAt(q, to);
        }
    }
    // Strict loads: the "&" at `q`, in a run that ends at `to`.
    void CheckReferenceAt(Ch *q, Ch *to) {
        if constexpr (WithOptions) {
            if (BeginsReference(q, static_cast<std::size_t>(to - q)) || MadeOfAmp(q))
                return;
            p_ = q;
            Fail(kBadReference);
        }
    }

    // Strict loads: an attribute value [from, to) holds no "<" and no "&"
    // that begins no reference. Values are short: one look at each unit.
    void CheckValue(Ch *from, Ch *to) {
        for (Ch *q = from; q != to; ++q) {
            if (*q == '<') {
                p_ = q;
                Fail(kLtInValue);
            }
            if (*q == '&')
                CheckReferenceAt(q, to);
        }
    }

    static bool IsName(const Ch *name, std::size_t size) noexcept {
        if constexpr (WithOptions)
            return IsXmlName(name, size);
        return true;
    }
    bool MadeOfAmp(const Ch *q) const noexcept {
        if (options_.base == nullptr || q < options_.base)
            return false;
        const auto index = static_cast<std::size_t>(q - options_.base);
        return std::binary_search(options_.madeAmpersands, options_.madeAmpersands + options_.madeAmpersandCount,
                                  index);
    }

    // The value of a unit as an unsigned number (8-bit units are bytes).
    static unsigned Unit(Ch c) noexcept { return static_cast<std::make_unsigned_t<Ch>>(c); }

    // A strict load that stops at a zero unit before the end of the text
    // has met a NUL character, which XML does not allow.
    [[noreturn]] void Fail(const char *message) const {
        if (*p_ == 0 && BeforeEnd())
            message = kBadCharacter;
        throw rapidxml::parse_error(message, p_);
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
            p_ += 4;
            Node *declaration = NewNode(rapidxml::node_declaration);
            SkipSpace();
            ParseAttributes(declaration);
            if (!At("?>"))
                Fail(kExpectedPiEnd);
            p_ += 2;
            return declaration;
        }
        if (Keeps(QEXML3_KEEP_PROCESSING_INSTRUCTIONS))
            return ParseProcessingInstruction();
        SkipPast("?>");
        return nullptr;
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
        *targetEnd = 0;
        *end = 0;
        pi->name(Keep(target, targetSize), targetSize);
        pi->value(Keep(value, valueSize), valueSize);
        return pi;
    }

    // "<!": a comment, CDATA section or DOCTYPE declaration. A CDATA section
    // yields a node, and so do a comment and a DOCTYPE declaration that the
    // read options keep.
    Node *ParseExclamationMark() {
        if (At("!--")) {
            p_ += 3;
            Ch *value = p_;
            Ch *end = SkipPast("-->");
            if (!Keeps(QEXML3_KEEP_COMMENTS))
                return nullptr;
            Node *comment = NewNode(rapidxml::node_comment);
            const auto size = static_cast<std::size_t>(end - value);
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
            *end = 0;
            cdata->value(Keep(value, size), size);
            return cdata;
        }
        if (At("!DOCTYPE") && Is<kSpace>(p_[8])) {
            p_ += 9;
            Ch *value = p_;
            SkipDoctype();
            if (!Keeps(QEXML3_KEEP_DOCTYPE))
                return nullptr;
            // Its text as written, internal subset included, up to the ">".
            Node *doctype = NewNode(rapidxml::node_doctype);
            Ch *end = p_ - 1;
            const auto size = static_cast<std::size_t>(end - value);
            *end = 0;
            doctype->value(Keep(value, size), size);
            return doctype;
        }
        // Any other "<!" is no markup of the grammar: refused rather than
        // dropped with whatever it holds.
        Fail(kExpectedName);
    }

    // Up to and over the ">" that closes a DOCTYPE declaration. A quoted
    // literal is read whole wherever it stands, and inside the internal
    // subset so are comments and processing instructions: any of them may
    // hold "[", "]", ">" or a quote that ends nothing.
    void SkipDoctype() {
        bool subset = false;
        for (;;) {
            const Ch c = *p_;
            if (c == 0)
                Fail(kUnexpectedEnd);
            if (c == '"' || c == '\'') {
                ++p_;
                SkipPastUnit(c);
                continue;
            }
            if (subset && c == '<' && At("<!--")) {
                p_ += 4;
                SkipPast("-->");
                continue;
            }
            if (subset && c == '<' && p_[1] == '?') {
                p_ += 2;
                SkipPast("?>");
                continue;
            }
            if (c == '[')
                subset = true;
            else if (c == ']')
                subset = false;
            else if (c == '>' && !subset)
                break;
            ++p_;
        }
        ++p_;
    }

    // Advances over the next `unit` and the units before it; the end of the
    // text first is an error.
    void SkipPastUnit(Ch unit) {
        while (*p_ != unit) {
            if (*p_ == 0)
                Fail(kUnexpectedEnd);
            ++p_;
        }
        ++p_;
    }

    // An element's name, attributes and the end of its start tag. `open`
    // tells whether contents follow; an empty element is complete.
    Node *ParseStartTag(bool &open) {
        Node *element = NewNode(rapidxml::node_element);
        Ch *name = p_;
        p_ = ScanWhile<kName>(p_);
        if (p_ == name)
            Fail(kExpectedName);
        const auto size = static_cast<std::size_t>(p_ - name);
        if (Strict() && !IsName(name, size)) {
            p_ = name;
            Fail(kBadElementName);
        }
        element->name(KeepName(name, size), size);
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
            if (Strict()) {
                p = name;
                if (!IsName(name, nameSize))
                    fail(kBadAttributeName);
                if (HasAttribute(node, name, nameSize, count))
                    fail(kDuplicateAttribute);
                p = nameEnd;
            }
            Attribute *attribute = NewAttribute();
            Ch *keptName = KeepName(name, nameSize);
            attribute->name(keptName, nameSize);
            node->append_attribute(attribute);
            if (Strict())
                NoteAttribute(node, keptName, nameSize, ++count);

            p = ScanWhile<kSpace>(p);
            if (*p != '=')
                fail(kExpectedEquals);
            ++p;
            keptName[nameSize] = 0;

            p = ScanWhile<kSpace>(p);
            const Ch quote = *p;
            if (quote != '\'' && quote != '"')
                fail(kExpectedQuote);
            ++p;
            Ch *value = p;
            p = quote == '\'' ? ScanWhile<kApos>(p) : ScanWhile<kQuote>(p);
            if (*p != quote)
                fail(kExpectedQuote);
            if (Strict())
                CheckValue(value, p);
            const auto valueSize = static_cast<std::size_t>(p - value);
            *p++ = 0;
            attribute->value(Keep(value, valueSize), valueSize);
            p = ScanWhile<kSpace>(p);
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
        open_.clear();
        open_.reserve(kOpenDepth);
        open_.push_back(root);
        if (Keeps(QEXML3_KEEP_TEXT_LAYOUT)) {
            layout_.clear();
            pending_.clear();
            OpenForLayout();
        }
        for (;;) {
            Node *current = open_.back();
            Ch *contentsStart = p_;
            SkipSpace();
            if (*p_ != 0 && *p_ != '<') {
                // Character data, leading and trailing whitespace included.
                Ch *end = ScanWhile<kText>(contentsStart);
                const auto size = static_cast<std::size_t>(end - contentsStart);
                Node *data = NewNode(rapidxml::node_data);
                p_ = end;
                const Ch ended = *p_;
                if (Strict()) {
                    CheckReferences(contentsStart, end);
                    p_ = end;
                }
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
                *p_ = 0;
                LayoutRun(current, Keep(contentsStart, size), size);
            }

            // At a "<", which a run of data may have overwritten with zero.
            if (p_[1] == '/') {
                p_ += 2;
                Ch *closing = p_;
                p_ = ScanWhile<kName>(p_);
                if (Strict() && !(static_cast<std::size_t>(p_ - closing) == current->name_size() &&
                                  std::equal(closing, p_, current->name()))) {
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
                if (open_.empty())
                    return current;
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
    const bool firstOnly_;
    NodeArena *const arena_;
    Ch *kept_; // where a compacting parse puts the next string
    struct KeptName {
        Ch *name = nullptr;
        std::size_t size = 0;
    };
    static constexpr std::size_t kKeptNames = 64;
    KeptName keptNames_[kKeptNames]; // the names that a compacting parse kept last
    const ParseOptions options_;
    std::size_t poolItems_ = 0;
    std::vector<Node *> open_;
    std::vector<OpenLayout> layout_; // beside open_, with the text layout kept
    std::vector<PendingRun> pending_;
    NameSet<Ch> attributeNames_; // strict loads: see HasAttribute
};

} // namespace

template <class Char>
void ParseDocument(rapidxml::xml_document<Char> &document, Char *text) {
    Parser<Char>(document, text).ParseDocument();
}

void ParseDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, const ParseOptions &options) {
    if ((options.flags & kParseFlags) == 0)
        Parser<char16_t>(document, text).ParseDocument();
    else
        Parser<char16_t, true>(document, text, false, nullptr, options).ParseDocument();
}

std::size_t ParseLargeDocument(rapidxml::xml_document<char16_t> &document, char16_t *text, NodeArena &arena,
                               const ParseOptions &options) {
    if ((options.flags & kParseFlags) == 0) {
        Parser<char16_t> parser(document, text, false, &arena);
        parser.ParseDocument();
        return static_cast<std::size_t>(parser.KeptEnd() - text);
    }
    Parser<char16_t, true> parser(document, text, false, &arena, options);
    parser.ParseDocument();
    return static_cast<std::size_t>(parser.KeptEnd() - text);
}

template <class Char>
void ParseFirstNode(rapidxml::xml_document<Char> &document, Char *text) {
    Parser<Char>(document, text, true).ParseDocument();
}

template void ParseDocument<char16_t>(rapidxml::xml_document<char16_t> &, char16_t *);
template void ParseDocument<char>(rapidxml::xml_document<char> &, char *);
template void ParseFirstNode<char>(rapidxml::xml_document<char> &, char *);

} // namespace qexml3::markup
