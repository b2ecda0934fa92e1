// IXMLTreeText: the tree keeps text and attribute values as markup, with
// references as written; these slots translate between that markup and the
// characters it stands for, in both directions.
#include "tree/rapid_tree.hpp"

#include "tree/markup/serializer.hpp"
#include "tree/markup/text_references.hpp"

#include <string>
#include <string_view>

namespace qexml3::tree {

namespace {

using qexml3::markup::MarkupSink;

// Whether a stored text reads as it stands: no reference, no line end to
// read as LF and, in an attribute value, no TAB or LF to read as a space.
bool ReadsAsItStands(std::u16string_view text, bool attribute) noexcept {
    for (char16_t c : text)
        if (c == u'&' || c == u'\r' || (attribute && (c == u'\t' || c == u'\n')))
            return false;
    return true;
}

// Puts `text` into a host's buffer with the size protocol of GetXmlText.
int32_t PutText(std::u16string_view text, char16_t *buffer, int32_t size, int32_t *written) noexcept {
    const bool writable = buffer != nullptr && size > 0;
    MarkupSink sink(writable ? buffer : nullptr, writable ? static_cast<std::size_t>(size) - 1 : 0);
    sink.Put(text.data(), text.size());
    return qexml3::markup::FinishText(sink, buffer, size, written);
}

} // namespace

// A missing text or value reads as the empty text. A failure, undecodable or
// out of memory, leaves an empty buffer and nothing written.
int32_t CRapidTree::PutUnescaped(const char16_t *stored, bool attribute, char16_t *buffer, int32_t size,
                                 int32_t *written) {
    const int32_t result = runtime::Guarded(QEXML3_TEXT_FAILED, [&] {
        const std::u16string_view text = stored != nullptr ? std::u16string_view(stored) : std::u16string_view();
        if (ReadsAsItStands(text, attribute))
            return PutText(text, buffer, size, written);
        const qexml3::markup::EntityTable entities(loadedDoctype);
        std::u16string unescaped;
        if (!qexml3::markup::UnescapeText(text, entities, attribute, unescaped))
            return QEXML3_TEXT_UNDECODABLE;
        return PutText(unescaped, buffer, size, written);
    });
    if (result < 0) {
        if (written != nullptr)
            *written = 0;
        if (buffer != nullptr && size > 0)
            buffer[0] = 0;
    }
    return result;
}

int32_t QEXML3_CALL CRapidTree::GetNodeTextUnescaped(NodeHandle node, char16_t *buffer, int32_t size,
                                                     int32_t *written) {
    return PutUnescaped(static_cast<IXMLTree3 *>(this)->GetNodeText(node), false, buffer, size, written);
}

int32_t QEXML3_CALL CRapidTree::GetAttributeValueUnescaped(NodeHandle node, const char16_t *name, char16_t *buffer,
                                                           int32_t size, int32_t *written) {
    return PutUnescaped(static_cast<IXMLTree3 *>(this)->GetAttributeValue(node, name), true, buffer, size, written);
}

int32_t QEXML3_CALL CRapidTree::SetNodeTextEscaped(NodeHandle node, const char16_t *text) {
    return runtime::Guarded(0, [&] {
        std::u16string escaped;
        if (text == nullptr || !qexml3::markup::EscapeText(text, false, escaped))
            return 0;
        return static_cast<IXMLTree3 *>(this)->SetNodeText(node, escaped.c_str());
    });
}

// A null value removes the attribute, as SetAttributeValue does.
int32_t QEXML3_CALL CRapidTree::SetAttributeValueEscaped(NodeHandle node, const char16_t *name, const char16_t *value) {
    return runtime::Guarded(0, [&] {
        if (value == nullptr)
            return static_cast<IXMLTree3 *>(this)->SetAttributeValue(node, name, nullptr);
        std::u16string escaped;
        if (!qexml3::markup::EscapeText(value, true, escaped))
            return 0;
        return static_cast<IXMLTree3 *>(this)->SetAttributeValue(node, name, escaped.c_str());
    });
}

} // namespace qexml3::tree
