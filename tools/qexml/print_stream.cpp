#include "print_stream.hpp"

#include "transcode/unicode.hpp"
#include "unicode.hpp"

#include <vector>

namespace qexml3::tool {

namespace {

constexpr std::size_t PieceSize = 1 << 16;

// Turns pieces of a file's bytes into text; bytes that may begin a character
// that the next piece ends are kept for it.
class Decoder {
public:
    explicit Decoder(Encoding encoding) : encoding_(encoding) {}

    std::u16string decode(std::string bytes, bool last) {
        bytes.insert(0, carry_);
        carry_.clear();
        if (!last)
            carry_ = bytes.substr(bytes.size() - Incomplete(bytes));
        bytes.resize(bytes.size() - carry_.size());
        switch (encoding_) {
        case Encoding::utf8:
            return Utf8ToUtf16(bytes);
        case Encoding::ansi:
            return AnsiToUtf16(bytes);
        case Encoding::utf16:
        case Encoding::other: // printed from a UTF-16 copy
            break;
        }
        std::u16string text;
        std::size_t i = first_ && bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE' ? 2 : 0;
        first_ = false;
        text.reserve(bytes.size() / 2);
        for (; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
        return text;
    }

private:
    // How many bytes at the end of `bytes` start a character that goes on.
    std::size_t Incomplete(const std::string &bytes) const {
        if (encoding_ == Encoding::ansi)
            return 0;
        if (encoding_ == Encoding::utf16 || encoding_ == Encoding::other) {
            std::size_t odd = bytes.size() % 2;
            if (bytes.size() >= 2 + odd) {
                const auto high = static_cast<unsigned char>(bytes[bytes.size() - odd - 1]);
                if (high >= 0xD8 && high <= 0xDB)
                    return odd + 2; // the first half of a pair
            }
            return odd;
        }
        // UTF-8: a lead byte and fewer continuation bytes than it needs.
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xC0) == 0x80)
                continue;
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
        return 0;
    }

    Encoding encoding_;
    bool first_ = true;
    std::string carry_;
};

// The edits of the first line, made as the text goes by in pieces: of the
// first line only what may still begin the text to replace waits for the
// next piece, so a first line of any length takes the memory of a piece.
class FirstLineEditor {
public:
    explicit FirstLineEditor(const PrintStreamEdits &edits) : edits_(edits) {}

    // The edited text that may go out once `text` has come; `last` for the
    // last piece, after which nothing waits.
    std::u16string edit(const std::u16string &text, bool last) {
        if (!inFirstLine_)
            return text;
        const std::size_t end = text.find(u'\n');
        const bool lineEnds = end != std::u16string::npos;
        const std::size_t lineEnd = lineEnds ? end + 1 : text.size();
        inFirstLine_ = !lineEnds;
        if (edits_.skipFirstLine)
            return text.substr(lineEnd);
        std::u16string out = held_ + text.substr(0, lineEnd);
        held_.clear();
        if (!edits_.from.empty() && !replaced_) {
            const std::size_t at = out.find(edits_.from);
            if (at != std::u16string::npos) {
                out.replace(at, edits_.from.size(), edits_.to);
                replaced_ = true;
            } else if (!lineEnds && !last) {
                // Fewer units than the text to replace, from a whole
                // character on, may be its start.
                std::size_t cut = out.size() - std::min(out.size(), edits_.from.size() - 1);
                if (cut > 0 && transcode::IsHighSurrogate(out[cut - 1]))
                    --cut;
                held_ = out.substr(cut);
                out.resize(cut);
            }
        }
        return out.append(text, lineEnd, std::u16string::npos);
    }

private:
    const PrintStreamEdits &edits_;
    bool inFirstLine_ = true;
    bool replaced_ = false;
    std::u16string held_; // the end of the first line so far, not yet out
};

} // namespace

bool StreamAsText(Output &out, const std::u16string &file, Encoding encoding, const PrintStreamEdits &edits) {
    FileReader reader(file);
    if (!reader.ok())
        return false;
    Decoder decoder(encoding);
    FirstLineEditor editor(edits);
    std::vector<char> buffer(PieceSize);
    for (;;) {
        const std::size_t n = reader.read(buffer.data(), buffer.size());
        if (n == 0 && reader.failed())
            return false;
        out.content(editor.edit(decoder.decode(std::string(buffer.data(), n), n == 0), n == 0));
        if (n == 0)
            return true;
    }
}

bool StreamBytes(Output &out, const std::u16string &file) {
    FileReader reader(file);
    if (!reader.ok())
        return false;
    std::vector<char> buffer(PieceSize);
    for (std::size_t n; (n = reader.read(buffer.data(), buffer.size())) > 0;)
        out.bytes(std::string_view(buffer.data(), n));
    // The loop stops alike at the end and on an error, and this tells them apart.
    return !reader.failed();
}

} // namespace qexml3::tool
