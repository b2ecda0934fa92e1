// LoadFromFile and LoadFromString: the bytes of a file or a host's string
// become the tree's document. UTF-16LE and 8-bit text are told apart by the
// byte after the first "<"; 8-bit text is UTF-8 when its first node declares
// so and the ANSI code page otherwise.
#include "tree/rapid_tree.hpp"

#include "platform/platform.hpp"
#include "tree/code_page_detection.hpp"
#include "tree/markup/ampersands.hpp"
#include "tree/markup/parser.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace qedk {

using qexml3::platform::CodePage;

namespace {

// Files beyond this size could not be held three times over (image, pre-pass
// and parsed copy) and would overflow the pool's size arithmetic.
constexpr uint64_t kLargestFile = SIZE_MAX / 4;

bool IsSpaceUnit(char16_t u) noexcept { return u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20; }

// Files from this size up that take the 8-bit road are read in pieces of
// kPiece bytes.
constexpr std::size_t kPiecesFrom = std::size_t{4} << 20;
constexpr std::size_t kPiece = std::size_t{256} << 10;

// Texts from this many units up take their nodes from the arena.
constexpr std::size_t kArenaText = std::size_t{1} << 19;

// Parses the `units` units of `text`, which lie in `block`. A large text
// keeps only what the tree refers to and gives back the rest.
void Parse(qexml3::Document &document, char16_t *text, std::size_t units, qexml3::markup::NodeArena &arena,
           qexml3::TextBlock &block, const qexml3::markup::ParseOptions &options) {
    if (units < kArenaText) {
        qexml3::markup::ParseDocument(document, text, options);
        return;
    }
    const std::size_t kept = qexml3::markup::ParseLargeDocument(document, text, arena, options);
    block.shrink(static_cast<std::size_t>(text - block.data()) + kept);
}

// Strict loads: the byte offset of the first character before the first
// "<" (at byte `lt`) that is neither a byte-order mark nor whitespace, or
// `lt` when there is none. Such text lies outside the root, although the
// parse never reads it.
std::size_t TextBeforeFirstTag(const unsigned char *bytes, std::size_t lt, bool wide) noexcept {
    std::size_t at = 0;
    if (wide) {
        if (lt % 2 != 0)
            return 0;
        for (; at < lt; at += 2) {
            const char16_t unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
            if (!(IsSpaceUnit(unit) || (at == 0 && unit == 0xFEFF)))
                return at;
        }
        return lt;
    }
    if (lt >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        at = 3;
    for (; at < lt; ++at)
        if (!IsSpaceUnit(bytes[at]))
            return at;
    return lt;
}

// The position of the first "<" of a UTF-16 text that starts, after an
// optional FF FE, with whitespace units; null for any other text.
const char16_t *AfterLeadingSpaceUnits(const char16_t *text) noexcept {
    const char16_t *p = text;
    if (*p == 0xFEFF)
        ++p;
    if (!IsSpaceUnit(*p))
        return nullptr;
    while (IsSpaceUnit(*p))
        ++p;
    return *p == u'<' ? p : nullptr;
}

} // namespace

void CRapidTree::ClearDocument() noexcept {
    document.clear();
    loadedText.reset();
    loadedNodes.Clear();
    lastLoadError = {};
}

void CRapidTree::StartLoad() noexcept {
    document.clear();
    loadedNodes.Rewind();
    lastLoadError = {};
}

int32_t CRapidTree::FinishLoad(int32_t result) noexcept {
    loadedNodes.ReleaseUnused();
    if (document.first_node() == nullptr)
        loadedText.reset(); // nothing refers to the text
    return result;
}

// A load that throws (out of memory) leaves an empty document and answers 0.
int32_t QEXML3_CALL CRapidTree::LoadFromFile(const char16_t *path) {
    return qecom::Guarded(
        0,
        [&] {
            StartLoad();
            if (path == nullptr)
                return FinishLoad(0);
            qexml3::platform::InputFile file;
            if (!file.open(path))
                return FinishLoad(0);
            return FinishLoad(LoadStream(file));
        },
        [this] { ClearDocument(); });
}

int32_t QEXML3_CALL CRapidTree::LoadFromString(const char16_t *text) {
    return qecom::Guarded(
        0,
        [&] {
            StartLoad();
            if (text == nullptr)
                return FinishLoad(0);
            std::size_t units = 0;
            while (text[units] != 0)
                ++units;
            return FinishLoad(LoadBuffer(text, 2 * units + 2, nullptr, nullptr));
        },
        [this] { ClearDocument(); });
}

int32_t CRapidTree::LoadStream(qexml3::platform::InputFile &file) {
    uint64_t size = 0;
    if (!file.size(size) || size == 0 || size > kLargestFile)
        return 0;
    const auto n = static_cast<std::size_t>(size);
    if (n >= kPiecesFrom)
        if (const std::optional<int32_t> result = LoadInPieces(file, n))
            return *result;
    // Room for the n bytes and a 16-bit zero right behind them, n odd or not.
    qexml3::TextBlock image((n + 2) / 2 + 1);
    if (!file.read_all(image.data(), n))
        return 0;
    std::memset(reinterpret_cast<char *>(image.data()) + n, 0, 2);
    return LoadBuffer(image.data(), n + 2, &image, &file);
}

// A large file on the 8-bit road is read a piece at a time, and each piece
// is converted while it is still in the cache, straight into the text that
// gets parsed: the file's image is never held whole. The road and the code
// page are those that LoadBuffer finds, taken from the first piece; a file
// whose first piece does not settle them is read whole after all. Pieces are
// cut after an ASCII byte, which no UTF-8 character and no character of a
// single-byte code page spans, so the text is the one that converting the
// whole gives. When the text does not parse as UTF-8, LoadBuffer decides on
// the whole file, as it does for any other.
std::optional<int32_t> CRapidTree::LoadInPieces(qexml3::platform::InputFile &file, std::size_t n) {
    // A piece, and two zero bytes behind it that end the tests of the first.
    std::unique_ptr<char[]> buffer(new char[kPiece + 2]);
    char *piece = buffer.get();
    piece[kPiece] = piece[kPiece + 1] = 0;
    if (!file.read_at(0, piece, kPiece))
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(piece);
    if (AfterLeadingSpaceUnits(reinterpret_cast<const char16_t *>(piece)) != nullptr)
        return std::nullopt;
    std::size_t lt = 0;
    while (lt < kPiece && bytes[lt] != '<' && bytes[lt] != 0)
        ++lt;
    if (lt + 1 >= kPiece || bytes[lt] != '<' || bytes[lt + 1] == 0)
        return std::nullopt;
    if ((readOptions & QEXML3_STRICT) != 0 && TextBeforeFirstTag(bytes, lt, false) != lt)
        return std::nullopt; // the whole file's road reports it
    const std::optional<CodePage> declared = qexml3::DeclaredCodePageWithin(piece, kPiece);
    if (!declared || (*declared == CodePage::ansi && !qexml3::platform::ansi_is_single_byte()))
        return std::nullopt;
    const CodePage codePage = *declared;

    // Each byte becomes at most one unit; one more for the zero.
    const std::size_t capacity = n - lt;
    loadedText.prepare(capacity + 1);
    char16_t *text = loadedText.data();
    std::size_t produced = 0;
    std::size_t start = lt;      // the first byte of the piece not yet converted
    std::size_t filled = kPiece; // the bytes in the piece
    std::size_t next = kPiece;   // the file offset of the next byte to read
    bool ended = false;          // a zero byte has ended the text
    for (;;) {
        const bool last = next == n;
        std::size_t end = filled;
        if (!ended) {
            if (const void *zero = std::memchr(piece + start, 0, filled - start)) {
                end = static_cast<std::size_t>(static_cast<const char *>(zero) - piece);
                ended = true;
            } else if (!last) {
                while (end > start && static_cast<unsigned char>(piece[end - 1]) >= 0x80)
                    --end;
                if (end == start) { // a whole piece without ASCII: read the file whole
                    loadedText.reset();
                    return std::nullopt;
                }
            }
            if (end > start) {
                const std::size_t got = qexml3::platform::multibyte_to_wide(codePage, piece + start, end - start,
                                                                            text + produced, capacity - produced);
                if (got == 0) {
                    loadedText.reset();
                    return 0;
                }
                produced += got;
            }
        }
        if (last)
            break;
        // The bytes of a character that the piece cut go in front of the next.
        const std::size_t kept = ended ? 0 : filled - end;
        std::memmove(piece, piece + end, kept);
        const std::size_t wanted = kPiece - kept < n - next ? kPiece - kept : n - next;
        if (!file.read_at(next, piece + kept, wanted)) {
            loadedText.reset();
            return 0;
        }
        next += wanted;
        filled = kept + wanted;
        start = 0;
    }
    text[produced] = 0;
    buffer.reset();
    loadedText.shrink(produced + 1); // multi-byte characters left room unused

    try {
        Parse(document, text, produced + 1, loadedNodes, loadedText, ReadParseOptions());
        return 1;
    } catch (const rapidxml::parse_error &error) {
        if (codePage == CodePage::utf8) {
            document.clear();
            loadedText.reset();
            loadedNodes.Clear();
            return std::nullopt;
        }
        qexml3::LoadSource source(file, n);
        KeepParseError(error.what(), source, lt, false, codePage,
                       static_cast<std::size_t>(error.where<char16_t>() - text), false);
        return 0;
    }
}

void CRapidTree::KeepParseError(const char *message, qexml3::LoadSource &source, std::size_t start, bool wide,
                                CodePage codePage, std::size_t index, bool fromString) {
    lastLoadError = wide ? qexml3::LocateInWideText(source, start, index)
                         : qexml3::LocateInNarrowText(source, start, codePage, index);
    if (fromString)
        lastLoadError.offset /= 2;
    lastLoadError.message = message;
    if ((readOptions & QEXML3_QUIET) == 0)
        qexml3::platform::write_stdout(message);
}

// The load buffer is read as it stands until the road is known: the
// ampersand pre-pass changes nothing up to the first zero byte (a unit it
// replaces holds one), so the byte scan, the road and all that the 8-bit road
// reads are the same before it and after it. Only the 16-bit road runs it:
// in place in a file's image, which then becomes the parsed text, or into a
// copy of a host's string, which is never written.
int32_t CRapidTree::LoadBuffer(const void *buffer, std::size_t length, qexml3::TextBlock *image,
                               qexml3::platform::InputFile *file) {
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    std::size_t lt = 0; // byte offset of the "<" that the 16-bit road starts at
    bool wide = false;
    if (const char16_t *start = AfterLeadingSpaceUnits(static_cast<const char16_t *>(buffer))) {
        lt = static_cast<std::size_t>(reinterpret_cast<const unsigned char *>(start) - bytes);
        wide = true;
    } else {
        while (bytes[lt] != '<' && bytes[lt] != 0)
            ++lt;
        if (bytes[lt] == 0)
            return 0;
        wide = bytes[lt + 1] == 0;
    }

    if ((readOptions & QEXML3_STRICT) != 0) {
        const std::size_t text = TextBeforeFirstTag(bytes, lt, wide);
        if (text != lt) {
            const CodePage before =
                wide ? CodePage::ansi : qexml3::DeclaredCodePage(reinterpret_cast<const char *>(bytes), length);
            qexml3::LoadSource source(buffer, length - 2);
            KeepParseError(qexml3::markup::kTextOutsideRoot, source, text, wide, before, 0, file == nullptr);
            return 0;
        }
    }

    // What an error's position is counted in.
    const std::size_t start = lt;
    const char16_t *parsed = nullptr;
    CodePage codePage = CodePage::ansi;
    try {
        if (wide) {
            // The parsed text, followed by one more zero unit.
            if (image != nullptr)
                loadedText = std::move(*image);
            else
                loadedText.prepare(length / 2 + 2);
            char16_t *copy = loadedText.data();
            // Strict loads must know which "&" were references as written.
            std::vector<std::size_t> madeAmpersands;
            const bool strict = (readOptions & QEXML3_STRICT) != 0;
            const std::size_t units =
                qexml3::markup::UnescapeAmpersands(buffer, length, copy, strict ? &madeAmpersands : nullptr);
            copy[units] = 0;
            // A "<" at an odd offset would make the units misaligned; moving
            // the bytes down by one keeps the same units in the same copy.
            if (lt % 2 != 0) {
                auto *text = reinterpret_cast<unsigned char *>(copy);
                std::memmove(text + lt - 1, text + lt, 2 * units + 2 - lt);
                --lt;
            }
            parsed = copy + lt / 2;
            qexml3::markup::ParseOptions options = ReadParseOptions();
            if (strict) {
                options.madeAmpersands = madeAmpersands.data();
                options.madeAmpersandCount = madeAmpersands.size();
                options.base = copy;
            }
            Parse(document, copy + lt / 2, units, loadedNodes, loadedText, options);
            return 1;
        }

        // The 8-bit road: the text from the "<" to its zero byte, converted
        // whole. Each byte becomes at most one unit in either code page.
        const char *narrow = reinterpret_cast<const char *>(bytes + lt);
        const std::size_t narrowLength = std::strlen(narrow) + 1;
        const auto *all = reinterpret_cast<const char *>(bytes);
        codePage = qexml3::DeclaredCodePage(all, length);
        loadedText.prepare(narrowLength);
        parsed = loadedText.data();
        for (;;) {
            const std::size_t converted =
                qexml3::platform::multibyte_to_wide(codePage, narrow, narrowLength, loadedText.data(), narrowLength);
            if (converted == 0)
                return 0;
            try {
                Parse(document, loadedText.data(), converted, loadedNodes, loadedText, ReadParseOptions());
                loadedText.shrink(converted);
                return 1;
            } catch (const rapidxml::parse_error &) {
                // The first node named UTF-8 but the text does not parse: the
                // full detection decides, as it would have from the start.
                if (codePage == CodePage::ansi || qexml3::DetectCodePage(all, length) != CodePage::ansi)
                    throw;
                codePage = CodePage::ansi;
            }
        }
    } catch (const rapidxml::parse_error &error) {
        const auto index = static_cast<std::size_t>(error.where<char16_t>() - parsed);
        // The 16-bit road changed a file's image in place: the file is read
        // again. Everything else is still as it was read.
        if (wide && image != nullptr && file != nullptr) {
            qexml3::LoadSource source(*file, length - 2);
            KeepParseError(error.what(), source, start, wide, codePage, index, false);
        } else {
            qexml3::LoadSource source(buffer, length - 2);
            KeepParseError(error.what(), source, start, wide, codePage, index, file == nullptr);
        }
        return 0;
    }
}

} // namespace qedk
