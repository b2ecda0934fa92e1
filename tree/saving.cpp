#include "tree/rapid_tree.hpp"

#include "platform/platform.hpp"
#include "tree/markup/serializer.hpp"

#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

namespace qedk {

namespace {

using qexml3::Node;
using qexml3::markup::MarkupSink;

// Compares ignoring the case of ASCII letters only; every other unit must
// match whole, so a unit such as U+0145 never passes for "E".
bool EqualsIgnoringAsciiCase(const char16_t *text, std::size_t size, std::u16string_view ascii) {
    if (size != ascii.size())
        return false;
    for (std::size_t i = 0; i < size; ++i) {
        char16_t a = text[i], b = ascii[i];
        if (a >= u'a' && a <= u'z')
            a = static_cast<char16_t>(a - (u'a' - u'A'));
        if (b >= u'a' && b <= u'z')
            b = static_cast<char16_t>(b - (u'a' - u'A'));
        if (a != b)
            return false;
    }
    return true;
}

enum class FileEncoding { utf16le, utf8, ansi };

// The encoding that the value of the first node's first "encoding"
// attribute names; the ANSI code page when there is none.
FileEncoding EncodingOf(const qexml3::Document &document) {
    const Node *first = document.first_node();
    if (first == nullptr)
        return FileEncoding::ansi;
    for (const qexml3::Attribute *a = first->first_attribute(); a != nullptr; a = a->next_attribute()) {
        if (!EqualsIgnoringAsciiCase(a->name(), a->name_size(), u"encoding"))
            continue;
        if (EqualsIgnoringAsciiCase(a->value(), a->value_size(), u"UNICODE"))
            return FileEncoding::utf16le;
        if (EqualsIgnoringAsciiCase(a->value(), a->value_size(), u"UTF-8"))
            return FileEncoding::utf8;
        return FileEncoding::ansi;
    }
    return FileEncoding::ansi;
}

// The length of `text` cut after its last ">". Text without one is the
// markup of a document without nodes, a bare line break: it is cut to
// nothing, so that such a document saves as an empty file.
std::size_t CutAfterLastGreaterThan(const char16_t *text, std::size_t length) {
    while (length > 0 && text[length - 1] != u'>')
        --length;
    return length;
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

} // namespace

int32_t QEXML3_CALL CRapidTree::SaveToFile(const char16_t *path) {
    using qexml3::platform::CodePage;
    const FileEncoding encoding = EncodingOf(document);

    // The text goes behind one leading unit, which holds the byte-order mark
    // when the file is UTF-16.
    qexml3::markup::MarkupBuffer units;
    units.Put(0xFEFF);
    qexml3::markup::PrintXml(units, &document, 0);
    const char16_t *text = units.data() + 1;
    const std::size_t length = CutAfterLastGreaterThan(text, units.length() - 1);
    units.Truncate(length + 1);

    if (encoding == FileEncoding::utf16le) {
        if constexpr (!kLittleEndian) {
            char16_t *unit = units.data();
            for (std::size_t i = 0; i < units.length(); ++i)
                unit[i] = static_cast<char16_t>((unit[i] >> 8) | (unit[i] << 8));
        }
        return qexml3::platform::replace_file(path, units.data(), units.length() * sizeof(char16_t)) ? 1 : 0;
    }

    const CodePage codePage = encoding == FileEncoding::utf8 ? CodePage::utf8 : CodePage::ansi;
    std::size_t bytes = 0;
    std::unique_ptr<char[]> encoded;
    if (length > 0) {
        bytes = qexml3::platform::wide_to_multibyte(codePage, text, length, nullptr, 0);
        // A text that converts to nothing has failed to convert; an empty
        // file must not replace a good one then.
        if (bytes == 0)
            return 0;
        encoded.reset(new char[bytes]);
        if (qexml3::platform::wide_to_multibyte(codePage, text, length, encoded.get(), bytes) != bytes)
            return 0;
        while (bytes > 0 && encoded[bytes - 1] == 0)
            --bytes;
    }
    units.Release(); // the wide text is no longer needed while the file is written
    return qexml3::platform::replace_file(path, encoded.get(), bytes) ? 1 : 0;
}

int32_t QEXML3_CALL CRapidTree::GetXmlText(NodeHandle node, char16_t *buffer, int32_t size, int32_t *written) {
    const qexml3::Node *root = NodeOrDocument(node);
    if (written != nullptr)
        *written = 0;

    // The text is printed straight into the caller's buffer, up to its
    // capacity less the terminator; a missing, empty or negative-sized
    // buffer is only measured.
    const bool writable = buffer != nullptr && size > 0;
    MarkupSink sink(writable ? buffer : nullptr, writable ? static_cast<std::size_t>(size) - 1 : 0);
    qexml3::markup::PrintXml(sink, root, 0);
    const std::size_t length = sink.length();
    // A text too long for any buffer asks for the largest one there is.
    const int32_t needed = length < static_cast<std::size_t>(INT32_MAX) ? static_cast<int32_t>(length + 1) : INT32_MAX;
    if (!writable)
        return needed;
    if (length < static_cast<std::size_t>(size)) {
        buffer[length] = 0;
        if (written != nullptr)
            *written = needed;
        return 0;
    }
    buffer[size - 1] = 0;
    if (written != nullptr)
        *written = size;
    return needed;
}

int32_t QEXML3_CALL CRapidTree::SetFilePath(const char16_t *path) {
    constexpr std::size_t capacity = sizeof(filePath) / sizeof(filePath[0]);
    std::memset(filePath, 0, sizeof(filePath));
    if (path == nullptr)
        return 1;
    std::size_t length = 0;
    while (length < capacity && path[length] != 0)
        ++length;
    if (length < capacity)
        std::memcpy(filePath, path, length * sizeof(char16_t));
    return 1;
}

} // namespace qedk
