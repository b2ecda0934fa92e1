#include "tree/rapid_tree.hpp"

#include "platform/platform.hpp"
#include "transcode/transcode.hpp"
#include "transcode/unicode.hpp"
#include "tree/load/xml_encoding.hpp"
#include "tree/markup/serializer.hpp"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace qexml3::tree {

namespace {

using qexml3::markup::MarkupSink;
using qexml3::markup::Node;
using runtime::Guarded;

// Ignoring the case of ASCII letters only: a unit such as U+0145 never
// passes for "E".
using transcode::EqualsIgnoringAsciiCase;

enum class FileEncoding { utf16le, utf8, ansi };

// Whether a node is one that only a load with read options keeps.
bool IsKeptMarkup(const Node *node) {
    return node->type() == rapidxml::node_comment || node->type() == rapidxml::node_doctype ||
           node->type() == rapidxml::node_pi;
}

// The first node that a load read the encoding from: with kept markup,
// comments, DOCTYPE declarations and processing instructions before it are
// passed.
const Node *EncodingNode(const qexml3::markup::Document &document, bool keepsMarkup) {
    const Node *first = document.first_node();
    while (keepsMarkup && first != nullptr && IsKeptMarkup(first))
        first = first->next_sibling();
    return first;
}

// The encoding that the value of the first node's first "encoding"
// attribute names; the ANSI code page when there is none. With kept markup
// the first node is the one that loading read the encoding from: comments,
// DOCTYPE declarations and processing instructions before it are passed.
FileEncoding EncodingOf(const qexml3::markup::Document &document, bool keepsMarkup) {
    const Node *first = EncodingNode(document, keepsMarkup);
    if (first == nullptr)
        return FileEncoding::ansi;
    for (const qexml3::markup::Attribute *a = first->first_attribute(); a != nullptr; a = a->next_attribute()) {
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

// With XML's encoding rules: the encoding that the XML declaration names,
// UTF-8 when there is none; nothing for a name that no encoding has.
std::optional<load::XmlEncoding> DeclaredXmlEncoding(const qexml3::markup::Document &document, bool keepsMarkup) {
    const Node *first = EncodingNode(document, keepsMarkup);
    if (first == nullptr || first->type() != rapidxml::node_declaration)
        return load::XmlEncoding::utf8;
    for (const qexml3::markup::Attribute *a = first->first_attribute(); a != nullptr; a = a->next_attribute())
        if (std::u16string_view(a->name(), a->name_size()) == u"encoding")
            return load::XmlEncodingNamed(std::u16string_view(a->value(), a->value_size()));
    return load::XmlEncoding::utf8;
}

// Whether every character of `text` is one that `encoding` holds; an
// unpaired surrogate is no character at all.
bool Holds(load::XmlEncoding encoding, const char16_t *text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        char32_t c = text[i];
        if (transcode::IsHighSurrogate(c) && i + 1 < size && transcode::IsLowSurrogate(text[i + 1]))
            c = transcode::CombineSurrogates(c, text[++i]);
        if (!load::XmlEncodingHolds(encoding, c))
            return false;
    }
    return true;
}

// Whether the encoding holds every character of the markup that a character
// reference cannot stand in: names, and the text of comments, processing
// instructions, CDATA sections and the DOCTYPE declaration.
bool HoldsMarkup(load::XmlEncoding encoding, const Node *root) {
    for (const Node *node = root; node != nullptr;) {
        switch (node->type()) {
        case rapidxml::node_element:
        case rapidxml::node_declaration:
            if (!Holds(encoding, node->name(), node->name_size()))
                return false;
            for (const qexml3::markup::Attribute *a = node->first_attribute(); a != nullptr; a = a->next_attribute())
                if (!Holds(encoding, a->name(), a->name_size()))
                    return false;
            break;
        case rapidxml::node_pi:
            if (!Holds(encoding, node->name(), node->name_size()))
                return false;
            [[fallthrough]];
        case rapidxml::node_comment:
        case rapidxml::node_cdata:
        case rapidxml::node_doctype:
            if (!Holds(encoding, node->value(), node->value_size()))
                return false;
            break;
        default:
            break;
        }
        // The next node in document order.
        if (const Node *child = node->first_node()) {
            node = child;
            continue;
        }
        while (node != root && node->next_sibling() == nullptr)
            node = node->parent();
        node = node == root ? nullptr : node->next_sibling();
    }
    return true;
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The markup of a document on its way into a file, in pieces small enough to
// stay in the cache: each piece is encoded and written as soon as the
// buffer fills. The file's text is cut after its last ">", so the units
// after the last ">" so far wait in the buffer; those that are still there
// at the end are dropped (a document without nodes, a bare line break, so
// saves as an empty file). When a ">" is known to come later, a buffer
// without any goes out whole as well, so that a long run of text takes no
// more memory than a piece; otherwise the buffer grows to hold the run.
class FileMarkup final : public qexml3::markup::MarkupStream {
public:
    static constexpr std::size_t kPiece = std::size_t{1} << 15; // units

    FileMarkup(qexml3::platform::FileReplacement &file, FileEncoding encoding, bool greaterThanFollows)
        : MarkupStream(kPiece), file_(file), encoding_(encoding), greaterThanFollows_(greaterThanFollows) {}
    // With XML's encoding rules, in `xml`.
    FileMarkup(qexml3::platform::FileReplacement &file, load::XmlEncoding xml, bool greaterThanFollows)
        : MarkupStream(kPiece), file_(file), encoding_(FileEncoding::utf8), greaterThanFollows_(greaterThanFollows),
          xml_(xml) {}

    // Writes what may still go and tells whether every piece was written.
    bool Finish() {
        Emit(UpToLastGreaterThan());
        return ok_;
    }

private:
    void Drain() override {
        std::size_t count = UpToLastGreaterThan();
        if (count == 0 && greaterThanFollows_) {
            // Whole characters only: a piece is encoded on its own.
            count = length();
            if (transcode::IsHighSurrogate(units()[count - 1]))
                --count;
        }
        Emit(count);
        if (length() == capacity())
            Grow(); // a run without ">" as long as the whole buffer
    }

    // The units up to and including the last ">" in the buffer.
    std::size_t UpToLastGreaterThan() noexcept {
        std::size_t n = length();
        while (n > 0 && units()[n - 1] != u'>')
            --n;
        return n;
    }

    // Encodes and writes the first `count` units and drops them.
    void Emit(std::size_t count) {
        if (count == 0)
            return;
        ok_ = ok_ && Write(units(), count);
        Consume(count);
    }

    bool Write(char16_t *text, std::size_t count) {
        using qexml3::platform::CodePage;
        if (xml_)
            return WriteXml(text, count);
        if (encoding_ == FileEncoding::utf16le) {
            if constexpr (!kLittleEndian)
                for (std::size_t i = 0; i < count; ++i)
                    text[i] = static_cast<char16_t>((text[i] >> 8) | (text[i] << 8));
            return file_.write(text, count * sizeof(char16_t));
        }
        // Every unit takes at most three bytes, in UTF-8 and in any ANSI
        // code page. No piece ends inside a surrogate pair.
        if (bytesCapacity_ < 3 * count) {
            bytes_.reset(new char[3 * count]);
            bytesCapacity_ = 3 * count;
        }
        const CodePage codePage = encoding_ == FileEncoding::utf8 ? CodePage::utf8 : CodePage::ansi;
        const std::size_t written =
            qexml3::platform::wide_to_multibyte(codePage, text, count, bytes_.get(), bytesCapacity_);
        // Text that converts to nothing has failed to convert; nothing may
        // replace a good file then.
        return written > 0 && file_.write(bytes_.get(), written);
    }

    // With XML's encoding rules: UTF-8 and UTF-16 through the transcoder,
    // the single-byte sets a character at a time, with a character reference
    // for each that the set lacks; HoldsMarkup has made sure that only text
    // and attribute values can hold such a character. An unpaired surrogate
    // is no character at all and fails the save.
    bool WriteXml(char16_t *text, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!transcode::IsSurrogate(text[i]))
                continue;
            if (!transcode::IsHighSurrogate(text[i]) || i + 1 == count || !transcode::IsLowSurrogate(text[i + 1]))
                return false;
            ++i;
        }
        switch (*xml_) {
        case load::XmlEncoding::utf8: {
            if (bytesCapacity_ < 3 * count) {
                bytes_.reset(new char[3 * count]);
                bytesCapacity_ = 3 * count;
            }
            const std::size_t written = transcode::utf16_to_utf8(text, count, bytes_.get(), bytesCapacity_);
            return written > 0 && file_.write(bytes_.get(), written);
        }
        case load::XmlEncoding::utf16le:
        case load::XmlEncoding::utf16be:
            if ((*xml_ == load::XmlEncoding::utf16le) != kLittleEndian)
                for (std::size_t i = 0; i < count; ++i)
                    text[i] = static_cast<char16_t>((text[i] >> 8) | (text[i] << 8));
            return file_.write(text, count * sizeof(char16_t));
        case load::XmlEncoding::latin1:
        case load::XmlEncoding::ascii:
        case load::XmlEncoding::windows1252:
            break;
        }
        xmlBytes_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            char32_t c = text[i];
            if (transcode::IsHighSurrogate(c))
                c = transcode::CombineSurrogates(c, text[++i]);
            if (load::XmlEncodingHolds(*xml_, c)) {
                xmlBytes_.push_back(load::SingleByteOf(*xml_, c));
                continue;
            }
            char reference[16];
            const int length = std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
            xmlBytes_.append(reference, static_cast<std::size_t>(length));
        }
        return file_.write(xmlBytes_.data(), xmlBytes_.size());
    }

    qexml3::platform::FileReplacement &file_;
    const FileEncoding encoding_;
    const bool greaterThanFollows_;
    const std::optional<load::XmlEncoding> xml_;
    std::string xmlBytes_;
    std::unique_ptr<char[]> bytes_;
    std::size_t bytesCapacity_ = 0;
    bool ok_ = true;
};

// The last top-level node whose markup ends with ">" and after which only
// text follows, which the cut drops: the file is the markup of the
// top-level nodes up to it, cut after its ">". Null when another copy of a
// whole document stands after the last such node (its markup may hold a
// ">" or not) or when there is none.
const Node *LastNodeEndingInGreaterThan(const qexml3::markup::Document &document) {
    // The library's last child is valid only where there is a first one.
    if (document.first_node() == nullptr)
        return nullptr;
    for (const Node *node = document.last_node(); node != nullptr; node = node->previous_sibling()) {
        if (node->type() == rapidxml::node_document)
            return nullptr;
        if (node->type() != rapidxml::node_data)
            return node;
    }
    return nullptr;
}

} // namespace

// The document is printed, encoded and written piece by piece into a file
// that replaces the old one only once it is complete; when anything fails on
// the way, the unfinished file goes with `file` and the old one stays.
int32_t QEXML3_CALL CRapidTree::SaveToFile(const char16_t *path) {
    return Guarded(0, [&] {
        if (keptForm.FromFile() && KeepsForm() && keptForm.Ready(true)) {
            // By XML's encoding rules, markup that the file's encoding cannot
            // hold fails the save before the file is touched.
            const std::optional<load::XmlEncoding> read = keptForm.XmlEncodingRead();
            if (read && !HoldsMarkup(*read, &document))
                return 0;
            return keptForm.Save(path, &document) ? 1 : 0;
        }
        constexpr uint32_t kKeptMarkup =
            QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS;
        const bool keepsMarkup = (ReadParseOptions().flags & kKeptMarkup) != 0;
        const bool xmlEncodings = (readOptions & QEXML3_XML_ENCODINGS) != 0;
        // With XML's encoding rules, a name no encoding has, or markup the
        // encoding cannot hold, fails the save before the file is touched.
        std::optional<load::XmlEncoding> xml;
        if (xmlEncodings) {
            xml = DeclaredXmlEncoding(document, keepsMarkup);
            if (!xml || !HoldsMarkup(*xml, &document))
                return 0;
        }
        const FileEncoding encoding = xmlEncodings ? FileEncoding::utf8 : EncodingOf(document, keepsMarkup);
        qexml3::platform::FileReplacement file;
        if (!file.open(path))
            return 0;
        if (encoding == FileEncoding::utf16le || (xml && load::IsUtf16(*xml))) {
            const bool little = !xml || *xml == load::XmlEncoding::utf16le;
            const unsigned char byteOrderMark[2] = {static_cast<unsigned char>(little ? 0xFF : 0xFE),
                                                    static_cast<unsigned char>(little ? 0xFE : 0xFF)};
            if (!file.write(byteOrderMark, sizeof byteOrderMark))
                return 0;
        }
        // Each top-level node prints on its own as it does within the
        // document, followed by its line break; the document's own line
        // break and what follows the last ">" are dropped by the cut.
        const Node *last = LastNodeEndingInGreaterThan(document);
        FileMarkup markup = xml ? FileMarkup(file, *xml, last != nullptr) : FileMarkup(file, encoding, last != nullptr);
        if (keptForm.Active() && KeepsForm() && keptForm.Ready()) {
            keptForm.Print(markup, &document);
        } else if (last == nullptr) {
            qexml3::markup::PrintXml(markup, &document, PrintFlags());
        } else {
            for (const Node *node = document.first_node();; node = node->next_sibling()) {
                qexml3::markup::PrintXml(markup, node, PrintFlags());
                if (node == last)
                    break;
            }
        }
        return markup.Finish() && file.commit() ? 1 : 0;
    });
}

int32_t QEXML3_CALL CRapidTree::GetXmlText(NodeHandle node, char16_t *buffer, int32_t size, int32_t *written) {
    const int32_t result = Guarded(QEXML3_TEXT_FAILED, [&] {
        const qexml3::markup::Node *root = NodeOrDocument(node);
        if (written != nullptr)
            *written = 0;

        // The text is printed straight into the caller's buffer, up to its
        // capacity less the terminator; a missing, empty or negative-sized
        // buffer is only measured.
        const bool writable = buffer != nullptr && size > 0;
        MarkupSink sink(writable ? buffer : nullptr, writable ? static_cast<std::size_t>(size) - 1 : 0);
        if (keptForm.Active() && KeepsForm() && keptForm.Ready())
            keptForm.Print(sink, root);
        else
            qexml3::markup::PrintXml(sink, root, PrintFlags());
        return qexml3::markup::FinishText(sink, buffer, size, written);
    });
    // A text that could not be made whole is neither complete (0) nor a
    // size to ask for again (positive): the buffer holds no part of it.
    if (result == QEXML3_TEXT_FAILED) {
        if (written != nullptr)
            *written = 0;
        if (buffer != nullptr && size > 0)
            buffer[0] = 0;
    }
    return result;
}

int32_t QEXML3_CALL CRapidTree::SetFilePath(const char16_t *path) {
    return Guarded(0, [&] {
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
    });
}

} // namespace qexml3::tree
