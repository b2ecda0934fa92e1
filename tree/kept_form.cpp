#include "tree/kept_form.hpp"

#include "transcode/transcode.hpp"
#include "transcode/unicode.hpp"
#include "tree/markup/ampersands.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qexml3::tree {

namespace {

using markup::Attribute;
using markup::Node;

bool IsSpace(char16_t u) noexcept { return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D; }
bool IsText(const Node *node) noexcept {
    return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
}

constexpr std::size_t kZeroBlock = ZeroNotes::kZeroBlock;

// Each zero unit of the `count` at `t` becomes the next character noted in
// `blocks` (`total` of them), from the `next`th on; false when there are
// fewer notes than zero units.
bool PutBackZeros(char16_t *t, std::size_t count, const std::unique_ptr<uint8_t[]> *blocks, std::size_t total,
                  std::size_t &next) noexcept {
    std::size_t i = 0;
    std::size_t k = next;
    const auto put = [&](std::size_t at) {
        if (k == total)
            return false;
        t[at] = blocks[k / kZeroBlock][k % kZeroBlock];
        ++k;
        return true;
    };
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const auto *v = reinterpret_cast<const __m128i *>(t + i);
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(_mm_loadu_si128(v), zero), _mm_cmpeq_epi16(_mm_loadu_si128(v + 1), zero))));
        for (; mask != 0; mask &= mask - 1)
            if (!put(i + static_cast<std::size_t>(__builtin_ctz(mask))))
                return false;
    }
#endif
    for (; i < count; ++i)
        if (t[i] == 0 && !put(i))
            return false;
    next = k;
    return true;
}

// A file's text on its way out: units are encoded and written each time the
// buffer fills, cut before a high surrogate so that no pair is split.
class FormFile final : public markup::MarkupStream {
public:
    // In UTF-16LE (`wide`), in `codePage`, or by XML's rules in `xml`.
    FormFile(platform::FileReplacement &file, bool wide, platform::CodePage codePage,
             std::optional<load::XmlEncoding> xml)
        : MarkupStream(std::size_t{1} << 15), file_(file), wide_(wide), codePage_(codePage), xml_(xml) {}

    bool Finish() {
        Emit(length());
        return ok_;
    }

private:
    void Drain() override {
        std::size_t n = length();
        if (transcode::IsHighSurrogate(units()[n - 1]))
            --n;
        Emit(n);
    }
    void Emit(std::size_t count) {
        if (count == 0)
            return;
        ok_ = ok_ && Write(units(), count);
        Consume(count);
    }
    bool Write(char16_t *text, std::size_t count) {
        using load::XmlEncoding;
        const bool little = wide_ || xml_ == XmlEncoding::utf16le;
        if (little || xml_ == XmlEncoding::utf16be) {
            if ((__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) != little)
                for (std::size_t i = 0; i < count; ++i)
                    text[i] = static_cast<char16_t>((text[i] >> 8) | (text[i] << 8));
            return file_.write(text, count * sizeof(char16_t));
        }
        if (xml_ && *xml_ != XmlEncoding::utf8)
            return WriteSingleBytes(text, count);
        if (bytesCapacity_ < 3 * count) {
            bytes_.reset(new char[3 * count]);
            bytesCapacity_ = 3 * count;
        }
        const platform::CodePage codePage = xml_ ? platform::CodePage::utf8 : codePage_;
        const std::size_t written = platform::wide_to_multibyte(codePage, text, count, bytes_.get(), bytesCapacity_);
        return written > 0 && file_.write(bytes_.get(), written);
    }
    // ISO-8859-1, US-ASCII or windows-1252: a character the encoding does not
    // hold (only a host's text can bring one) becomes a character reference.
    bool WriteSingleBytes(const char16_t *text, std::size_t count) {
        std::string bytes;
        bytes.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            char32_t c = text[i];
            if (transcode::IsHighSurrogate(text[i]) && i + 1 < count && transcode::IsLowSurrogate(text[i + 1])) {
                c = transcode::CombineSurrogates(text[i], text[i + 1]);
                ++i;
            }
            if (load::XmlEncodingHolds(*xml_, c)) {
                bytes += load::SingleByteOf(*xml_, c);
            } else {
                char reference[16];
                const int length = std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
                bytes.append(reference, static_cast<std::size_t>(length));
            }
        }
        return file_.write(bytes.data(), bytes.size());
    }

    platform::FileReplacement &file_;
    const bool wide_;
    const platform::CodePage codePage_;
    const std::optional<load::XmlEncoding> xml_;
    std::unique_ptr<char[]> bytes_;
    std::size_t bytesCapacity_ = 0;
    bool ok_ = true;
};

// Which bytes of the ANSI code page decode to one unit each that encodes back
// to the same byte, found once; `all` when every byte but zero does.
struct AnsiByteTable {
    bool all = false;
    bool byte[256] = {};
};

const AnsiByteTable &AnsiBytesThatReturn() noexcept {
    static const AnsiByteTable returns = [] {
        AnsiByteTable r;
        if (!platform::ansi_is_single_byte())
            return r;
        r.all = true;
        for (unsigned b = 1; b < 256; ++b) {
            const char in = static_cast<char>(b);
            char16_t unit[2] = {};
            char out[4] = {};
            r.byte[b] = platform::multibyte_to_wide(platform::CodePage::ansi, &in, 1, unit, 2) == 1 &&
                        platform::wide_to_multibyte(platform::CodePage::ansi, unit, 1, out, sizeof out) == 1 &&
                        out[0] == in;
            r.all = r.all && r.byte[b];
        }
        return r;
    }();
    return returns;
}

} // namespace

bool KeptForm::ReturnsInAnsi(const char *bytes, std::size_t count) noexcept {
    const AnsiByteTable &returns = AnsiBytesThatReturn();
    if (returns.all)
        return true;
    if (!platform::ansi_is_single_byte())
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!returns.byte[static_cast<unsigned char>(bytes[i])])
            return false;
    return true;
}

// ---- Load -----------------------------------------------------------------

void KeptForm::Clear() noexcept {
    road_ = Road::none;
    raw_.reset();
    text_.reset();
    size_ = lt_ = length_ = 0;
    parsed_ = nullptr;
    prefix_.clear();
    made_.clear();
    decoded_ = false;
    places_.clear();
    cuts_.clear();
    rebuilt_ = false;
    head_.clear();
    tail_.clear();
    tailUnits_.clear();
    notes_.Clear();
}

void ZeroNotes::Clear() noexcept {
    blocks.clear();
    at_ = limit_ = nullptr;
    end = nullptr;
    Reset();
}

void ZeroNotes::Grow() {
    std::unique_ptr<uint8_t[]> block(new uint8_t[kZeroBlock]);
    uint8_t *first = block.get();
    blocks.push_back(std::move(block));
    at_ = first;
    limit_ = first + kZeroBlock;
}

std::size_t ZeroNotes::Count() const noexcept {
    return blocks.empty() ? 0 : (blocks.size() - 1) * kZeroBlock + static_cast<std::size_t>(at_ - blocks.back().get());
}

markup::Overwrites *KeptForm::Noting() noexcept {
    notes_.Clear();
    return &notes_;
}

void KeptForm::KeepPrefix(const char *bytes, std::size_t lt, platform::CodePage codePage) {
    std::size_t from = 0;
    if (lt >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF)
        from = 3;
    if (lt > from) {
        prefix_.resize(lt - from);
        const std::size_t n = platform::multibyte_to_wide(codePage, bytes + from, lt - from, &prefix_[0], lt - from);
        prefix_.resize(n);
    }
}

void KeptForm::KeepNarrow(TextBlock &&image, std::size_t size, std::size_t lt, platform::CodePage codePage,
                          const char16_t *parsed, std::size_t length, std::size_t textBytes, bool wellFormed) {
    const auto *bytes = reinterpret_cast<const char *>(image.data());
    KeepPrefix(bytes, lt, codePage);
    size_ = size;
    lt_ = lt;
    codePage_ = codePage;
    parsed_ = parsed;
    length_ = length;
    // Well-formed UTF-8 is the UTF-8 of its text again, and so is text in an
    // ANSI code page whose bytes read each come back: the image goes, and
    // the text is rebuilt from the parsed one and the parse's notes.
    const bool returns = codePage == platform::CodePage::utf8 ? wellFormed : ReturnsInAnsi(bytes + lt, textBytes);
    if (returns && notes_.Ascii() && notes_.end == parsed + length) {
        head_.assign(bytes, lt);
        tail_.assign(bytes + lt + textBytes, size - lt - textBytes);
        image.reset();
        rebuilt_ = true;
    } else {
        notes_.Clear();
        raw_ = std::move(image);
    }
    road_ = Road::narrow;
}

bool KeptForm::KeepParsedNarrow(std::string &&head, std::size_t size, platform::CodePage codePage,
                                const char16_t *parsed, std::size_t length) {
    if (!notes_.Ascii() || notes_.end != parsed + length) {
        Clear(); // never: the parse notes every zero unit it writes
        return false;
    }
    KeepPrefix(head.data(), head.size(), codePage);
    size_ = size;
    lt_ = head.size();
    codePage_ = codePage;
    parsed_ = parsed;
    length_ = length;
    head_ = std::move(head);
    rebuilt_ = true;
    road_ = Road::narrow;
    return true;
}

TextBlock KeptForm::Copy(const void *bytes, std::size_t size) {
    TextBlock copy((size + 2) / 2 + 2);
    std::memcpy(copy.data(), bytes, size);
    std::memset(reinterpret_cast<unsigned char *>(copy.data()) + size, 0, 4);
    return copy;
}

void KeptForm::KeepWide(TextBlock &&copy, std::size_t size, std::size_t lt, const char16_t *parsed, std::size_t length,
                        bool fromFile) {
    const auto *raw = reinterpret_cast<const unsigned char *>(copy.data());
    for (std::size_t at = 0; at + 1 < lt; at += 2) {
        const auto unit = static_cast<char16_t>(raw[at] | raw[at + 1] << 8);
        if (!(at == 0 && unit == 0xFEFF))
            prefix_.push_back(unit);
    }
    raw_ = std::move(copy);
    size_ = size;
    lt_ = lt;
    parsed_ = parsed;
    length_ = length;
    road_ = fromFile ? Road::wide : Road::string;
}

void KeptForm::KeepParsedWide(std::string &&head, std::vector<std::size_t> &&made, std::size_t size,
                              const char16_t *parsed, std::size_t length, bool fromFile) {
    // The parse ended at the text's zero unit: a NUL, or the one behind the
    // text. What follows a NUL is written as it stands.
    if (!notes_.Ascii() || notes_.end == nullptr || notes_.end < parsed || notes_.end > parsed + length) {
        Clear(); // never: the parse notes every zero unit it writes
        return;
    }
    const auto n = static_cast<std::size_t>(notes_.end - parsed);
    tailUnits_.assign(parsed + n, length - n);
    size_ = size;
    lt_ = head.size();
    parsed_ = parsed;
    length_ = n;
    for (std::size_t at = 0; at + 1 < lt_; at += 2) {
        const auto unit =
            static_cast<char16_t>(static_cast<unsigned char>(head[at]) | static_cast<unsigned char>(head[at + 1]) << 8);
        if (!(at == 0 && unit == 0xFEFF))
            prefix_.push_back(unit);
    }
    head_ = std::move(head);
    made_ = std::move(made);
    rebuilt_ = true;
    decoded_ = false;
    road_ = fromFile ? Road::wide : Road::string;
}

bool KeptForm::Rebuild(std::size_t &zero, std::size_t from, std::size_t count, char16_t *out) const noexcept {
    std::memcpy(out, parsed_ + from, count * sizeof(char16_t));
    return PutBackZeros(out, count, notes_.blocks.data(), notes_.Count(), zero);
}

bool KeptForm::WriteRead(platform::FileReplacement &file) {
    if (!head_.empty() && !file.write(head_.data(), head_.size()))
        return false;
    // A chunk at a time: rebuilt into a buffer, or from the text rebuilt
    // before. A chunk ends before a high surrogate, which goes with its low
    // one.
    constexpr std::size_t kChunk = std::size_t{1} << 17;
    std::unique_ptr<char16_t[]> buffer(decoded_ ? nullptr : new char16_t[kChunk]);
    std::unique_ptr<char[]> bytes(road_ == Road::narrow ? new char[3 * kChunk] : nullptr);
    std::size_t zero = 0;
    std::size_t left = size_ - lt_; // 16-bit road: the bytes of the file still to write
    const auto put = [&](const char16_t *units, std::size_t count) {
        const std::size_t n = std::min(left, count * sizeof(char16_t));
        left -= n;
        return n == 0 || file.write(units, n);
    };
    // "&amp;" where the pre-pass made "&", gathered for one write a chunk.
    auto made = made_.cbegin();
    std::u16string wide;
    const auto putWide = [&](const char16_t *units, std::size_t from, std::size_t to) {
        wide.clear();
        std::size_t at = from;
        for (; made != made_.cend() && *made < to; ++made) {
            wide.append(units + (at - from), *made + 1 - at);
            wide.append(u"amp;", 4);
            at = *made + 1;
        }
        if (wide.empty())
            return put(units + (at - from), to - at);
        wide.append(units + (at - from), to - at);
        return put(wide.data(), wide.size());
    };
    for (std::size_t from = 0; from < length_;) {
        std::size_t count = std::min(kChunk, length_ - from);
        const char16_t *units = text_.data() + from;
        if (!decoded_) {
            if (!Rebuild(zero, from, count, buffer.get()))
                break;
            units = buffer.get();
        }
        if (road_ == Road::narrow) {
            if (from + count < length_ && transcode::IsHighSurrogate(units[count - 1]))
                --count; // rebuilt again as the first of the next chunk
            const std::size_t n = platform::wide_to_multibyte(codePage_, units, count, bytes.get(), 3 * kChunk);
            if (n == 0 || !file.write(bytes.get(), n))
                return false;
        } else if (!putWide(units, from, from + count)) {
            return false;
        }
        from += count;
    }
    if (!decoded_ && zero != notes_.Count()) {
        Clear(); // never: a note for each zero unit of the parsed text
        return false;
    }
    if (road_ == Road::narrow)
        return tail_.empty() || file.write(tail_.data(), tail_.size());
    return putWide(tailUnits_.data(), length_, length_ + tailUnits_.size());
}

void KeptForm::KeepXml(TextBlock &&image, std::size_t size, std::size_t start, load::XmlEncoding encoding,
                       const char16_t *parsed, std::size_t length) {
    raw_ = std::move(image);
    size_ = size;
    lt_ = start;
    xmlEncoding_ = encoding;
    parsed_ = parsed;
    length_ = length;
    road_ = Road::xml;
}

// As the load decoded it: 8-bit text from the "<" to its zero byte, converted
// whole; 16-bit text from the "<" (at an even byte) with "&amp;" made "&".
bool KeptForm::Decode() {
    if (decoded_)
        return true;
    if (rebuilt_) {
        text_.prepare(length_ + 2);
        std::size_t zero = 0;
        if (!Rebuild(zero, 0, length_, text_.data()) || zero != notes_.Count()) {
            Clear(); // never: a note for each zero unit of the parsed text
            return false;
        }
        text_.data()[length_] = text_.data()[length_ + 1] = 0;
        decoded_ = true;
        return true;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw_.data());
    if (road_ == Road::xml) {
        text_.prepare(size_ - lt_ + 1);
        load::LoadError invalid;
        if (!load::DecodeXmlText(xmlEncoding_, bytes, size_, lt_, text_.data(), invalid))
            text_.data()[0] = 0; // the load decoded these bytes: never so
    } else if (road_ == Road::narrow) {
        const char *narrow = reinterpret_cast<const char *>(bytes) + lt_;
        const std::size_t narrowLength = std::strlen(narrow) + 1;
        text_.prepare(narrowLength);
        const std::size_t n = platform::multibyte_to_wide(codePage_, narrow, narrowLength, text_.data(), narrowLength);
        text_.data()[n == 0 ? 0 : n - 1] = 0;
    } else {
        const std::size_t units = (size_ - lt_) / 2 + 1;
        text_.prepare(units + 1);
        std::memcpy(text_.data(), bytes + lt_, 2 * units);
        text_.data()[units] = 0;
        made_.clear();
        markup::UnescapeAmpersands(text_.data(), 2 * units, text_.data(), &made_);
    }
    length_ = std::min(length_, std::char_traits<char16_t>::length(text_.data()));
    decoded_ = true;
    return true;
}

// ---- Places ---------------------------------------------------------------

std::size_t KeptForm::SkipSpace(std::size_t at) const noexcept {
    while (at < length_ && IsSpace(text_.data()[at]))
        ++at;
    return at;
}

std::size_t KeptForm::LeadStart(std::size_t at, std::size_t floor) const noexcept {
    while (at > floor && IsSpace(text_.data()[at - 1]))
        --at;
    return at;
}

// Between an element's last child and its end tag stand only whitespace and
// the instructions that a load drops.
std::size_t KeptForm::PastEndTag(std::size_t from, std::size_t &closeStart) const noexcept {
    const char16_t *t = text_.data();
    std::size_t i = from;
    while (i + 1 < length_ && !(t[i] == u'<' && t[i + 1] == u'/')) {
        if (t[i] == u'<' && t[i + 1] == u'?') {
            i += 2;
            while (i + 1 < length_ && !(t[i] == u'?' && t[i + 1] == u'>'))
                ++i;
            i += 2;
            continue;
        }
        ++i;
    }
    closeStart = std::min(i, length_);
    while (i < length_ && t[i] != u'>')
        ++i;
    return std::min(i + 1, length_);
}

bool KeptForm::Locate(const Node *node, Place &place) {
    const auto noted = places_.find(node);
    if (noted != places_.end()) {
        place = noted->second;
        return true;
    }
    return Find(node, place);
}

std::size_t KeptForm::End(const Node *node) {
    Place place;
    return Locate(node, place) ? place.end : 0;
}

// From the node's own strings, for a node whose markup has not changed. An
// element's end lies behind its last child's, found down the line of last
// children without recursion.
bool KeptForm::Find(const Node *node, Place &place) {
    const char16_t *t = text_.data();
    const auto starts = [&](std::size_t at, std::u16string_view with) {
        return at + with.size() <= length_ && std::u16string_view(t + at, with.size()) == with;
    };
    switch (node->type()) {
    case rapidxml::node_element: {
        // The line of last children below it that are unchanged elements;
        // the end of each is found from the one below.
        std::vector<const Node *> &line = line_;
        line.clear();
        const Node *n = node;
        std::size_t childEnd = 0;
        for (;;) {
            if (!InText(n->name()) || At(n->name()) == 0 || t[At(n->name()) - 1] != u'<')
                return false;
            line.push_back(n);
            const Node *last = n->first_node() != nullptr ? n->last_node() : nullptr;
            if (last == nullptr)
                break;
            Place noted;
            if (last->type() != rapidxml::node_element || places_.count(last) != 0) {
                if (!Locate(last, noted))
                    return false;
                childEnd = noted.end;
                break;
            }
            n = last;
        }
        for (std::size_t k = line.size(); k-- > 0;) {
            const Node *e = line[k];
            Place p;
            p.start = At(e->name()) - 1;
            const Attribute *a = e->last_attribute();
            if (a != nullptr && !InText(a->value()))
                return false;
            p.bodyEnd = a != nullptr ? At(a->value()) + a->value_size() + 1 : At(e->name()) + e->name_size();
            std::size_t at = SkipSpace(p.bodyEnd);
            if (at < length_ && t[at] == u'/') {
                p.selfClosed = true;
                p.tagEnd = p.closeStart = p.end = std::min(at + 2, length_);
            } else {
                p.tagEnd = std::min(at + 1, length_);
                const bool hasChild = e->first_node() != nullptr;
                p.end = PastEndTag(hasChild ? childEnd : p.tagEnd, p.closeStart);
            }
            childEnd = p.end;
            if (k == 0)
                place = p;
        }
        return true;
    }
    case rapidxml::node_data:
        if (!InText(node->value()))
            return false;
        place.start = At(node->value());
        place.end = place.start + node->value_size();
        return true;
    case rapidxml::node_cdata:
    case rapidxml::node_comment:
    case rapidxml::node_doctype: {
        const bool cdata = node->type() == rapidxml::node_cdata;
        const bool comment = node->type() == rapidxml::node_comment;
        const std::size_t open = cdata ? 9 : comment ? 4 : 10;
        if (!InText(node->value()) || At(node->value()) < open)
            return false;
        place.start = At(node->value()) - open;
        if (!starts(place.start, cdata ? u"<![CDATA[" : comment ? u"<!--" : u"<!DOCTYPE"))
            return false;
        place.end = At(node->value()) + node->value_size() + (cdata || comment ? 3 : 1);
        return true;
    }
    case rapidxml::node_pi:
        if (!InText(node->name()) || At(node->name()) < 2 || !starts(At(node->name()) - 2, u"<?"))
            return false;
        place.start = At(node->name()) - 2;
        place.end = std::min(At(node->value()) + node->value_size() + 2, length_);
        return InText(node->value());
    case rapidxml::node_declaration: {
        // Its attributes give its place; one without them stands where the
        // first "<?" after its previous sibling (or its parent's start) does.
        std::size_t from = 0;
        if (const Attribute *first = node->first_attribute()) {
            if (!InText(first->name()) || !InText(node->last_attribute()->value()))
                return false;
            from = At(first->name());
            while (from > 0 && t[from] != u'<')
                --from;
        } else {
            if (const Node *before = node->previous_sibling()) {
                from = End(before);
            } else if (node->parent() != nullptr && node->parent()->type() == rapidxml::node_element) {
                Place parent;
                if (!Locate(node->parent(), parent))
                    return false;
                from = parent.tagEnd;
            }
            while (from + 1 < length_ && !(t[from] == u'<' && t[from + 1] == u'?'))
                ++from;
        }
        if (!starts(from, u"<?"))
            return false;
        place.start = from;
        std::size_t at = node->first_attribute() != nullptr
                             ? At(node->last_attribute()->value()) + node->last_attribute()->value_size() + 1
                             : from + 2;
        while (at + 1 < length_ && !(t[at] == u'?' && t[at + 1] == u'>'))
            ++at;
        place.end = std::min(at + 2, length_);
        return true;
    }
    case rapidxml::node_document:
        // The tree's own document node; a copy of a document below an
        // element is a node of the host's.
        if (node->parent() != nullptr)
            return false;
        place.start = place.tagEnd = place.bodyEnd = 0;
        place.closeStart = place.end = length_;
        return true;
    }
    return false;
}

// ---- Edits ----------------------------------------------------------------

void KeptForm::Note(const Node *node, bool own, bool children) {
    if (!Active() || node == nullptr || !Decode())
        return;
    const auto noted = places_.find(node);
    if (noted != places_.end()) {
        noted->second.own = noted->second.own || own;
        noted->second.children = noted->second.children || children;
        return;
    }
    Place place;
    if (!Find(node, place))
        return; // a node of the host's: printed in the module's form anyway
    place.own = own;
    place.children = children;
    places_.emplace(node, place);
}

void KeptForm::NoteOwnChange(const Node *node) { Note(node, true, false); }

void KeptForm::NoteChildrenChange(const Node *parent) { Note(parent, false, true); }

void KeptForm::NoteDelete(const Node *node) {
    if (!Active() || node == nullptr)
        return;
    if (node->type() == rapidxml::node_document) {
        Clear();
        return;
    }
    const Node *parent = node->parent();
    if (parent == nullptr)
        return; // already out of the tree
    // The parent first: a cut without the delete (out of memory in between)
    // would drop a node that stays.
    NoteChildrenChange(parent);
    Place place;
    if (Locate(node, place))
        cuts_.emplace_back(LeadStart(place.start), place.end);
}

// ---- Print ----------------------------------------------------------------

template <class Out>
class FormPrinter {
public:
    FormPrinter(KeptForm &form, Out &out) : form_(form), out_(out), t_(form.text_.data()) {
        for (const auto &noted : form.places_)
            for (const Node *n = noted.first->parent(); n != nullptr && holding_.insert(n).second; n = n->parent()) {
            }
        // Cuts in order, overlapping ones merged.
        cuts_ = form.cuts_;
        std::sort(cuts_.begin(), cuts_.end());
        std::size_t kept = 0;
        for (const auto &cut : cuts_) {
            if (kept > 0 && cut.first <= cuts_[kept - 1].second)
                cuts_[kept - 1].second = std::max(cuts_[kept - 1].second, cut.second);
            else
                cuts_[kept++] = cut;
        }
        cuts_.resize(kept);
        FindLayout();
    }

    void Print(const Node *root) {
        Open(root, u"");
        while (!frames_.empty()) {
            Frame &frame = frames_.back();
            if (frame.next == nullptr) {
                Close();
                continue;
            }
            const Node *child = frame.next;
            frame.next = child->next_sibling();
            KeptForm::Place place;
            const bool marked = std::binary_search(frame.marked.begin(), frame.marked.end(), child);
            if (frame.inText && (marked ? form_.Locate(child, place) : form_.Find(child, place))) {
                WriteGap(frame.cursor, place.start);
                frame.lastLead = {form_.LeadStart(place.start, frame.cursor), place.start};
                frame.haveLead = true;
                frame.cursor = std::max(frame.cursor, place.end);
                frame.lastNew = false;
                if (marked)
                    Open(child, std::u16string()); // a node as read takes no lead of its own
                else
                    Write(place.start, place.end);
                continue;
            }
            std::u16string lead = NewLead(frame, child);
            // A copy of a whole document stands for its children, which take
            // the lead.
            if (child->type() != rapidxml::node_document)
                out_.Put(lead.data(), lead.size());
            frame.lastNew = true;
            frame.newWithLead = frame.newWithLead || !lead.empty();
            Open(child, lead);
        }
    }

private:
    using Span = std::pair<std::size_t, std::size_t>;
    struct Frame {
        const Node *node;
        const Node *next;
        bool inText; // the node's content lies in the text: the text between children comes from it
        bool mixed;  // the node holds text: new children get no whitespace
        std::size_t cursor = 0, contentEnd = 0;
        KeptForm::Place place;
        std::u16string childLead, closeLead;
        // Its children that were noted or hold a change, sorted: the others
        // are found from their strings and copied whole, without a look-up.
        std::vector<const Node *> marked;
        Span lastLead{0, 0};
        bool haveLead = false;
        bool lastNew = false, newWithLead = false;
    };

    static bool HoldsText(const Node *node) {
        for (const Node *c = node->first_node(); c != nullptr; c = c->next_sibling())
            if (IsText(c))
                return true;
        return false;
    }

    // The document's line break (its first) and one level of indentation
    // (the whitespace that begins its first indented line); none when the
    // document has no line break, a TAB when it indents nothing.
    void FindLayout() {
        const std::size_t n = form_.length_;
        std::size_t i = 0;
        while (i < n && t_[i] != u'\n' && t_[i] != u'\r')
            ++i;
        if (i == n)
            return;
        lineBreak_ = t_[i] == u'\r' && i + 1 < n && t_[i + 1] == u'\n' ? u"\r\n" : std::u16string(1, t_[i]);
        unit_ = u"\t";
        for (; i < n; ++i) {
            if (t_[i] != u'\n' && t_[i] != u'\r')
                continue;
            std::size_t j = i + 1;
            while (j < n && (t_[j] == u' ' || t_[j] == u'\t'))
                ++j;
            if (j > i + 1 && j < n && t_[j] == u'<') {
                unit_.assign(t_ + i + 1, t_ + j);
                return;
            }
        }
    }

    // The indentation that ends a lead: what follows its last line break.
    static std::u16string IndentOf(const std::u16string &lead) {
        const std::size_t b = lead.find_last_of(u"\r\n");
        return b == std::u16string::npos ? std::u16string() : lead.substr(b + 1);
    }

    // The whitespace that a new child of a node in the text takes: that
    // before the child's previous sibling in the text, or before the next
    // one, or one level below the node.
    std::u16string NewLead(Frame &frame, const Node *child) {
        // Nothing before the first "<" of a document: what stood before it
        // is all that the module's reading passes over.
        if (frame.mixed || (frame.node->type() == rapidxml::node_document && frame.inText && !frame.haveLead &&
                            frame.cursor == 0 && frame.node->parent() == nullptr))
            return {};
        if (!frame.inText)
            return frame.childLead;
        if (frame.haveLead)
            return std::u16string(t_ + frame.lastLead.first, t_ + frame.lastLead.second);
        for (const Node *next = child->next_sibling(); next != nullptr; next = next->next_sibling()) {
            KeptForm::Place place;
            if (form_.Locate(next, place))
                return std::u16string(t_ + form_.LeadStart(place.start, frame.cursor), t_ + place.start);
        }
        return frame.childLead;
    }

    // The text in [from, to), less what deletes took out.
    void WriteGap(std::size_t from, std::size_t to) {
        auto cut = std::lower_bound(cuts_.begin(), cuts_.end(), Span{from, 0},
                                    [](const Span &a, const Span &b) { return a.second <= b.first; });
        while (from < to) {
            if (cut == cuts_.end() || cut->first >= to) {
                Write(from, to);
                return;
            }
            if (cut->first > from)
                Write(from, cut->first);
            from = std::max(from, cut->second);
            ++cut;
        }
    }

    // The text in [from, to) as it was read: "&amp;" where the 16-bit road's
    // pre-pass made "&".
    void Write(std::size_t from, std::size_t to) {
        if (from >= to)
            return;
        const std::vector<std::size_t> &made = form_.made_;
        auto m = std::lower_bound(made.begin(), made.end(), from);
        for (; m != made.end() && *m < to; ++m) {
            out_.Put(t_ + from, *m - from);
            out_.Put(u"&amp;", 5);
            from = *m + 1;
        }
        out_.Put(t_ + from, to - from);
    }

    void PutName(const Node *node) { out_.Put(node->name(), node->name_size()); }

    template <std::size_t N>
    void Put(const char16_t (&literal)[N]) {
        out_.Put(literal, N - 1);
    }

    // A value in quotes, escaped as the module escapes it.
    void PutQuoted(const char16_t *value, std::size_t size, char16_t quote) {
        out_.Put(quote);
        markup::PutEscapedText(out_, value, size, quote == u'"' ? u'\'' : u'"');
        out_.Put(quote);
    }

    // A start tag in the module's form, fitted to the one that was read
    // (`place`, when `read`): an attribute as read stays as it was, with the
    // whitespace before it and around its "="; a changed value keeps its
    // quote; a new attribute takes the whitespace before the last one read
    // and its quote. Gives whether the tag was closed as empty.
    bool PutStartTag(const Node *element, const KeptForm::Place *read) {
        out_.Put(u'<');
        PutName(element);
        std::u16string lead = u" ";
        char16_t quote = u'"';
        for (const Attribute *a = element->first_attribute(); a != nullptr; a = a->next_attribute()) {
            if (read != nullptr && form_.InText(a->name())) {
                const std::size_t name = form_.At(a->name());
                const std::size_t leadStart = form_.LeadStart(name);
                std::size_t q = form_.SkipSpace(name + a->name_size());
                q = form_.SkipSpace(q + 1); // past "="
                lead.assign(t_ + leadStart, t_ + name);
                quote = t_[q];
                // One that followed a quote without whitespace, what a load
                // takes, gets a space: what stood before it may be gone.
                if (leadStart == name) {
                    out_.Put(u' ');
                    lead = u" ";
                }
                if (form_.InText(a->value()) && form_.At(a->value()) == q + 1) {
                    Write(leadStart, q + 2 + a->value_size());
                } else {
                    Write(leadStart, q);
                    PutQuoted(a->value(), a->value_size(), quote);
                }
                continue;
            }
            out_.Put(lead.data(), lead.size());
            out_.Put(a->name(), a->name_size());
            out_.Put(u'=');
            PutQuoted(a->value(), a->value_size(), read != nullptr ? quote : QuoteFor(a));
        }
        const bool empty = element->first_node() == nullptr;
        if (read != nullptr && read->selfClosed == empty) {
            Write(read->bodyEnd, read->tagEnd);
            return empty;
        }
        if (read != nullptr && !empty) {
            out_.Put(u'>'); // "<a />" that now has children
            return false;
        }
        if (read != nullptr) {
            // "<a></a>" stays so when its children are gone.
            Write(read->bodyEnd, read->tagEnd);
            return false;
        }
        if (empty)
            Put(u"/>");
        else
            out_.Put(u'>');
        return empty;
    }

    static char16_t QuoteFor(const Attribute *a) {
        return std::u16string_view(a->value(), a->value_size()).find(u'"') != std::u16string_view::npos ? u'\'' : u'"';
    }

    // Prints `node` whole, or its opening, with its children to come as a
    // frame. `lead` is the whitespace written before it.
    void Open(const Node *node, const std::u16string &lead) {
        KeptForm::Place place;
        const bool read = form_.Locate(node, place);
        const bool opened = read && (place.own || place.children || holding_.count(node) != 0);
        if (read && !opened) {
            Write(place.start, place.end);
            return;
        }
        switch (node->type()) {
        case rapidxml::node_document:
        case rapidxml::node_element: {
            const bool element = node->type() == rapidxml::node_element;
            bool empty = false;
            if (element) {
                if (read && !place.own) {
                    empty = node->first_node() == nullptr && place.selfClosed;
                    if (place.selfClosed && !empty) {
                        Write(place.start, place.bodyEnd); // "<a />" that now has children
                        out_.Put(u'>');
                    } else {
                        Write(place.start, place.tagEnd);
                    }
                } else {
                    empty = PutStartTag(node, read ? &place : nullptr);
                }
            }
            if (empty)
                return;
            if (element && !read && node->first_node() != nullptr && node->first_node()->next_sibling() == nullptr &&
                node->first_node()->type() == rapidxml::node_data) {
                markup::PutEscapedText(out_, node->first_node()->value(), node->first_node()->value_size(), 0);
                Put(u"</");
                PutName(node);
                out_.Put(u'>');
                return;
            }
            Frame frame;
            frame.node = node;
            frame.next = node->first_node();
            frame.inText = read;
            frame.mixed = HoldsText(node);
            frame.place = place;
            if (read) {
                frame.cursor = place.selfClosed ? place.tagEnd : place.tagEnd;
                frame.contentEnd = place.selfClosed ? place.tagEnd : place.closeStart;
                const std::u16string own(t_ + form_.LeadStart(place.start), t_ + place.start);
                const std::u16string indent = element ? IndentOf(own) : std::u16string();
                if (!lineBreak_.empty() && element) {
                    frame.childLead = lineBreak_ + indent + unit_;
                    frame.closeLead = lineBreak_ + indent;
                } else if (!lineBreak_.empty()) {
                    frame.childLead = lineBreak_;
                }
            } else if (!lead.empty() && element) {
                frame.childLead = lead + unit_;
                frame.closeLead = lead;
            } else if (!element) {
                frame.childLead = lead;
            }
            for (const auto &noted : form_.places_)
                if (noted.first->parent() == node)
                    frame.marked.push_back(noted.first);
            for (const Node *holding : holding_)
                if (holding->parent() == node)
                    frame.marked.push_back(holding);
            std::sort(frame.marked.begin(), frame.marked.end());
            // Nothing below the element changed: its content as read, at once
            // (Close writes it).
            if (read && element && !place.children && frame.marked.empty())
                frame.next = nullptr;
            frames_.push_back(std::move(frame));
            return;
        }
        case rapidxml::node_data:
            markup::PutEscapedText(out_, node->value(), node->value_size(), 0);
            return;
        case rapidxml::node_cdata:
            Put(u"<![CDATA[");
            out_.Put(node->value(), node->value_size());
            Put(u"]]>");
            return;
        case rapidxml::node_comment:
            Put(u"<!--");
            out_.Put(node->value(), node->value_size());
            Put(u"-->");
            return;
        case rapidxml::node_declaration:
            Put(u"<?xml");
            for (const Attribute *a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
                out_.Put(u' ');
                out_.Put(a->name(), a->name_size());
                out_.Put(u'=');
                PutQuoted(a->value(), a->value_size(), QuoteFor(a));
            }
            Put(u"?>");
            return;
        case rapidxml::node_doctype:
            Put(u"<!DOCTYPE ");
            out_.Put(node->value(), node->value_size());
            out_.Put(u'>');
            return;
        case rapidxml::node_pi:
            Put(u"<?");
            PutName(node);
            out_.Put(u' ');
            out_.Put(node->value(), node->value_size());
            Put(u"?>");
            return;
        }
    }

    void Close() {
        const Frame frame = std::move(frames_.back());
        frames_.pop_back();
        const bool element = frame.node->type() == rapidxml::node_element;
        if (frame.inText) {
            // A new child of an element that had none, on a line of its own,
            // puts the end tag on one too, unless the text before it already
            // does. (Beside children as read, the end tag stays where it was.)
            if (frame.lastNew && frame.newWithLead && !frame.mixed && !frame.haveLead) {
                bool lineBreak = false;
                for (std::size_t i = frame.cursor; i < frame.contentEnd; ++i)
                    lineBreak = lineBreak || t_[i] == u'\n' || t_[i] == u'\r';
                if (!lineBreak)
                    out_.Put(frame.closeLead.data(), frame.closeLead.size());
            }
            WriteGap(frame.cursor, frame.contentEnd);
            if (!element)
                return;
            if (!frame.place.selfClosed && form_.InText(frame.node->name())) {
                Write(frame.place.closeStart, frame.place.end);
                return;
            }
        } else {
            if (!frame.mixed && frame.node->first_node() != nullptr)
                out_.Put(frame.closeLead.data(), frame.closeLead.size());
            if (!element)
                return;
        }
        Put(u"</");
        PutName(frame.node);
        out_.Put(u'>');
    }

    KeptForm &form_;
    Out &out_;
    const char16_t *t_;
    std::unordered_set<const Node *> holding_;
    std::vector<std::pair<std::size_t, std::size_t>> cuts_;
    std::vector<Frame> frames_;
    std::u16string lineBreak_, unit_;
};

template <class Out>
void KeptForm::PrintAny(Out &out, const Node *node) {
    if (!Decode())
        return; // never: Ready() came first
    if (node->type() == rapidxml::node_document)
        out.Put(prefix_.data(), prefix_.size());
    FormPrinter<Out>(*this, out).Print(node);
}

void KeptForm::Print(markup::MarkupSink &out, const Node *node) { PrintAny(out, node); }

void KeptForm::Print(markup::MarkupStream &out, const Node *node) { PrintAny(out, node); }

bool KeptForm::Save(const char16_t *path, const Node *document) {
    platform::FileReplacement file;
    if (!file.open(path))
        return false;
    if (!Changed())
        return (rebuilt_ ? WriteRead(file) : file.write(raw_.data(), size_)) && file.commit();
    if (!Decode())
        return false;
    if (lt_ > 0 && !file.write(rebuilt_ ? head_.data() : static_cast<const void *>(raw_.data()), lt_))
        return false;
    FormFile out(file, road_ == Road::wide, codePage_,
                 road_ == Road::xml ? std::optional<load::XmlEncoding>(xmlEncoding_) : std::nullopt);
    FormPrinter<markup::MarkupStream>(*this, out).Print(document);
    return out.Finish() && file.commit();
}

} // namespace qexml3::tree
