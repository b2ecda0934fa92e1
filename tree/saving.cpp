#include "tree/rapid_tree.hpp"

#include "platform/platform.hpp"
#include "transcode/unicode.hpp"
#include "tree/markup/serializer.hpp"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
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

// The encoding that the value of the first node's first "encoding"
// attribute names; the ANSI code page when there is none. With kept markup
// the first node is the one that loading read the encoding from: comments,
// DOCTYPE declarations and processing instructions before it are passed.
FileEncoding EncodingOf(const qexml3::markup::Document &document, bool keepsMarkup) {
    const Node *first = document.first_node();
    while (keepsMarkup && first != nullptr && IsKeptMarkup(first))
        first = first->next_sibling();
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

    qexml3::platform::FileReplacement &file_;
    const FileEncoding encoding_;
    const bool greaterThanFollows_;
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
        constexpr uint32_t kKeptMarkup =
            QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS;
        const FileEncoding encoding = EncodingOf(document, (readOptions & kKeptMarkup) != 0);
        qexml3::platform::FileReplacement file;
        if (!file.open(path))
            return 0;
        if (encoding == FileEncoding::utf16le) {
            const unsigned char byteOrderMark[2] = {0xFF, 0xFE};
            if (!file.write(byteOrderMark, sizeof byteOrderMark))
                return 0;
        }
        // Each top-level node prints on its own as it does within the
        // document, followed by its line break; the document's own line
        // break and what follows the last ">" are dropped by the cut.
        const Node *last = LastNodeEndingInGreaterThan(document);
        FileMarkup markup(file, encoding, last != nullptr);
        if (last == nullptr) {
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
