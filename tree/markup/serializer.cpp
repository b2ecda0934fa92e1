#include "tree/markup/serializer.hpp"

#include "tree/markup/xml_names.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qexml3::markup {

namespace {

template <class Out, std::size_t N>
void PutLiteral(Out &out, const char16_t (&text)[N]) {
    out.Put(text, N - 1);
}

// ---- Text --------------------------------------------------------------------

// The five units that escaping replaces, as bits of one word.
constexpr uint64_t kEscaped =
    uint64_t{1} << u'<' | uint64_t{1} << u'>' | uint64_t{1} << u'&' | uint64_t{1} << u'\'' | uint64_t{1} << u'"';

// Writes `value` escaped as text. `exempt` is the one unit written unchanged
// (the quote that does not enclose an attribute value), or 0 for none.
// The first unit from `i` on that escaping may replace (a quotation mark,
// an ampersand, an apostrophe, "<" or ">"), tested eight units at a time
// where SSE2 is there; short of the last eight units it may stop early, and
// the unit-by-unit test takes over.
inline std::size_t SkipUnescaped(const char16_t *value, std::size_t i, std::size_t size) noexcept {
#if defined(__SSE2__)
    const __m128i quot = _mm_set1_epi16(u'"'), amp = _mm_set1_epi16(u'&'), apos = _mm_set1_epi16(u'\'');
    const __m128i lt = _mm_set1_epi16(u'<'), gt = _mm_set1_epi16(u'>');
    for (; i + 8 <= size; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(value + i));
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quot), _mm_cmpeq_epi16(units, amp)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, apos), _mm_cmpeq_epi16(units, lt)),
                                      _mm_cmpeq_epi16(units, gt)));
        if (const int bits = _mm_movemask_epi8(found))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits))) / 2;
    }
#else
    static_cast<void>(value), static_cast<void>(size);
#endif
    return i;
}

template <class Out>
void PutEscaped(Out &out, const char16_t *value, std::size_t size, char16_t exempt) {
    std::size_t run = 0; // start of the units not yet written
    for (std::size_t i = 0; i < size; ++i) {
        i = SkipUnescaped(value, i, size);
        if (i == size)
            break;
        const char16_t c = value[i];
        if (c >= 64 || ((kEscaped >> c) & 1) == 0 || c == exempt)
            continue;
        const char16_t *replacement;
        std::size_t length;
        switch (c) {
        case u'<':
            replacement = u"&lt;", length = 4;
            break;
        case u'>':
            replacement = u"&gt;", length = 4;
            break;
        case u'\'':
            replacement = u"&apos;", length = 6;
            break;
        case u'"':
            replacement = u"&quot;", length = 6;
            break;
        case u'&':
            if (BeginsReference(value + i, size - i))
                continue;
            replacement = u"&amp;", length = 5;
            break;
        default:
            continue;
        }
        out.Put(value + run, i - run);
        out.Put(replacement, length);
        run = i + 1;
    }
    out.Put(value + run, size - run);
}

template <class Out>
void PutAttributes(Out &out, const Node *node) {
    for (const Attribute *a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
        out.Put(u' ');
        out.Put(a->name(), a->name_size());
        out.Put(u'=');
        const char16_t *value = a->value();
        const std::size_t size = a->value_size();
        // One look over the value finds the quote to enclose it in and
        // whether it needs escaping at all; most values do not.
        bool escaping = false, hasQuotationMark = false;
        for (std::size_t i = 0; i < size; ++i) {
            const char16_t c = value[i];
            if (c < 64 && ((kEscaped >> c) & 1) != 0) {
                escaping = true;
                if (c == u'"') {
                    hasQuotationMark = true;
                    break;
                }
            }
        }
        const char16_t quote = hasQuotationMark ? u'\'' : u'"';
        out.Put(quote);
        if (escaping)
            PutEscaped(out, value, size, hasQuotationMark ? u'"' : u'\'');
        else
            out.Put(value, size);
        out.Put(quote);
    }
}

template <class Out>
void PutEndTag(Out &out, const Node *element) {
    PutLiteral(out, u"</");
    out.Put(element->name(), element->name_size());
    out.Put(u'>');
}

// `TextLayout` builds the printer that keeps mixed content as it is; the
// other has none of its tests.
template <class Out, bool TextLayout>
class Printer {
public:
    Printer(Out &out, uint32_t flags) : out_(out), indenting_((flags & PrintNoIndenting) == 0) {}

    void Print(const Node *root, std::size_t depth) {
        const Node *node = root;
        for (;;) {
            if (const Node *child = PrintOpening(node, depth)) {
                // Its children come next, one level deeper below an element.
                if (node->type() == rapidxml::node_element)
                    ++depth;
                node = child;
                continue;
            }
            LineBreak();
            // Go on with the next sibling, closing every open node whose
            // last child is done.
            for (;;) {
                if (open_.empty())
                    return;
                if (const Node *next = node->next_sibling()) {
                    node = next;
                    break;
                }
                const Open closed = open_.back();
                open_.pop_back();
                if (closed.node->type() == rapidxml::node_element) {
                    Indent(closed.depth);
                    PutEndTag(out_, closed.node);
                }
                if (TextLayout && closed.startsText)
                    inText_ = false;
                LineBreak();
                node = closed.node;
                depth = closed.depth;
            }
        }
    }

private:
    struct Open {
        const Node *node;
        std::size_t depth;
        bool startsText = false; // the outermost element printed as text
    };

    void Indent(std::size_t depth) {
        if (indenting_ && !InText())
            out_.Repeat(u'\t', depth);
    }
    void LineBreak() {
        if (indenting_ && !InText())
            PutLiteral(out_, u"\r\n");
    }

    static bool IsText(const Node *node) {
        return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
    }

    // Whether an element with children holds text, told without a walk over
    // them (which, on a large tree, waits on memory for every child before
    // the printing does): its own value is its first text run, as the load
    // read it, and a text node set later or kept with its layout stands
    // first or last. CDATA between elements alone is missed, and is printed
    // in block form, which a load with the text layout keeps: the next print
    // is the same.
    static bool HoldsText(const Node *element) {
        return element->value_size() != 0 || IsText(element->first_node()) || IsText(element->last_node());
    }

    // Writes what comes before a node's children and its own line break. For
    // a node whose children stand on lines of their own, it records the
    // node as open and returns the first child; otherwise the node is
    // complete but for its line break, and the result is null.
    const Node *PrintOpening(const Node *node, std::size_t depth) {
        switch (node->type()) {
        case rapidxml::node_document:
            if (const Node *child = node->first_node()) {
                open_.push_back({node, depth, false});
                return child;
            }
            return nullptr;
        case rapidxml::node_element:
            return PrintElementOpening(node, depth);
        case rapidxml::node_data:
            Indent(depth);
            PutEscaped(out_, node->value(), node->value_size(), 0);
            return nullptr;
        case rapidxml::node_cdata:
            Indent(depth);
            PutLiteral(out_, u"<![CDATA[");
            out_.Put(node->value(), node->value_size());
            PutLiteral(out_, u"]]>");
            return nullptr;
        case rapidxml::node_comment:
            Indent(depth);
            PutLiteral(out_, u"<!--");
            out_.Put(node->value(), node->value_size());
            PutLiteral(out_, u"-->");
            return nullptr;
        case rapidxml::node_declaration:
            Indent(depth);
            PutLiteral(out_, u"<?xml");
            PutAttributes(out_, node);
            PutLiteral(out_, u"?>");
            return nullptr;
        case rapidxml::node_doctype:
            Indent(depth);
            PutLiteral(out_, u"<!DOCTYPE ");
            out_.Put(node->value(), node->value_size());
            out_.Put(u'>');
            return nullptr;
        case rapidxml::node_pi:
            Indent(depth);
            PutLiteral(out_, u"<?");
            out_.Put(node->name(), node->name_size());
            out_.Put(u' ');
            out_.Put(node->value(), node->value_size());
            PutLiteral(out_, u"?>");
            return nullptr;
        }
        return nullptr;
    }

    const Node *PrintElementOpening(const Node *element, std::size_t depth) {
        Indent(depth);
        out_.Put(u'<');
        out_.Put(element->name(), element->name_size());
        PutAttributes(out_, element);
        const Node *child = element->first_node();
        if (child == nullptr && element->value_size() == 0) {
            PutLiteral(out_, u"/>");
            return nullptr;
        }
        out_.Put(u'>');
        if (child == nullptr) {
            PutEscaped(out_, element->value(), element->value_size(), 0);
        } else if (child->next_sibling() == nullptr && child->type() == rapidxml::node_data) {
            PutEscaped(out_, child->value(), child->value_size(), 0);
        } else {
            const bool startsText = TextLayout && !inText_ && HoldsText(element);
            if (startsText)
                inText_ = true;
            LineBreak();
            open_.push_back({element, depth, startsText});
            return child;
        }
        PutEndTag(out_, element);
        return nullptr;
    }

    Out &out_;
    const bool indenting_;
    bool InText() const noexcept { return TextLayout && inText_; }

    bool inText_ = false; // inside an element printed as text
    std::vector<Open> open_;
};

} // namespace

void PrintNode(MarkupSink &output, const Node *node, uint32_t flags, std::size_t depth) {
    if ((flags & PrintTextLayout) != 0)
        Printer<MarkupSink, true>(output, flags).Print(node, depth);
    else
        Printer<MarkupSink, false>(output, flags).Print(node, depth);
}

void PrintNode(MarkupStream &output, const Node *node, uint32_t flags, std::size_t depth) {
    if ((flags & PrintTextLayout) != 0)
        Printer<MarkupStream, true>(output, flags).Print(node, depth);
    else
        Printer<MarkupStream, false>(output, flags).Print(node, depth);
}

void PutEscapedText(MarkupSink &output, const char16_t *value, std::size_t size, char16_t exempt) {
    PutEscaped(output, value, size, exempt);
}

void PutEscapedText(MarkupStream &output, const char16_t *value, std::size_t size, char16_t exempt) {
    PutEscaped(output, value, size, exempt);
}

} // namespace qexml3::markup
