// LoadFromFile and LoadFromString: the bytes of a file or a host's string
// become the tree's document. UTF-16LE and 8-bit text are told apart by the
// byte after the first "<"; 8-bit text is UTF-8 when its first node declares
// so and the ANSI code page otherwise.
//
// A load runs in stages, each a function with one kind of result:
//   source    a host's string or a file read whole: a LoadInput
//             (LoadFromString, ReadWholeFile); a large file is read in
//             pieces by the decode stage (PieceDecoder)
//   encoding  the first "<", the road and the code page: an Encoding
//             (ChooseEncoding, ChoosePiecesEncoding)
//   decode    the parsed text, in the text block: a DecodedText
//             (DecodeWide, DecodeNarrow, PieceDecoder)
//   parse     the tree, or where the parse stopped: a ParseStop (ParseText)
// LoadBuffer, LoadWide and LoadNarrow run them on a whole text, LoadInPieces
// on a large file, where the fixed grammar parses each piece soon after its
// decode (ParseInPieces). With QEXML3_XML_ENCODINGS a file takes XML's rules
// instead (tree/load/xml_encoding.hpp): LoadXmlEncoded on the whole file,
// LoadXmlInPieces on a large one in an 8-bit encoding. Every load ends in
// FinishLoad, which decides what a failed one leaves; a load that throws is
// cleared by the slot's recovery.
#include "tree/rapid_tree.hpp"

#include "platform/platform.hpp"
#include "transcode/transcode.hpp"
#include "tree/load/code_page_detection.hpp"
#include "tree/load/xml_encoding.hpp"
#include "tree/markup/ampersands.hpp"
#include "tree/markup/parser.hpp"
#include "tree/markup/text_references.hpp"
#include "tree/markup/xml_chars.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qexml3::tree {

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

// How a load's bytes are read: from the "<" at byte `lt`, as UTF-16LE units
// or as 8-bit text in `codePage` (which the 16-bit road does not use).
struct Encoding {
    std::size_t lt = 0;
    bool wide = false;
    CodePage codePage = CodePage::ansi;
};

// The text that a parse reads, in the text block: from `text` on, ended by a
// zero unit. `units` is how many the decode wrote, that zero included; it
// tells a large text. `end` is where the input ends: a zero unit before it
// was a NUL character of the input.
struct DecodedText {
    char16_t *text = nullptr;
    std::size_t units = 0;
    const char16_t *end = nullptr;
    // For strict loads: the characters before `checkedTo` were judged as
    // they were decoded; `illegal` is the first that XML does not allow.
    const char16_t *checkedTo = nullptr;
    const char16_t *illegal = nullptr;
};

// What converting a large file piece by piece gave: the text, or that the
// file is to be read whole after all, or that the load fails.
struct PiecesText {
    enum class Outcome { converted, readWhole, failed };
    Outcome outcome = Outcome::failed;
    DecodedText decoded;
};

// Where a parse stopped: its message, and the unit it stopped at, counted
// from the start of the parsed text.
struct ParseStop {
    const char *message = nullptr;
    std::size_t index = 0;
};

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

// Whether anything but a byte-order mark comes before the first "<", at
// byte `lt`: then no XML declaration can begin the text.
bool TextBeforeTag(const void *text, std::size_t lt, bool wide) noexcept {
    const auto *bytes = static_cast<const unsigned char *>(text);
    if (wide)
        return lt != 0 && !(lt == 2 && bytes[0] == 0xFF && bytes[1] == 0xFE);
    return lt != 0 && !(lt == 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF);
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

// The first "<" of bytes that end in two zero bytes, and the road: 16-bit
// for a UTF-16 text that starts with whitespace units or for a "<" followed
// by a zero byte, 8-bit otherwise. Nothing when a zero byte comes first.
std::optional<Encoding> FindFirstTag(const unsigned char *bytes) noexcept {
    if (const char16_t *start = AfterLeadingSpaceUnits(reinterpret_cast<const char16_t *>(bytes))) {
        Encoding wide;
        wide.lt = static_cast<std::size_t>(reinterpret_cast<const unsigned char *>(start) - bytes);
        wide.wide = true;
        return wide;
    }
    Encoding encoding;
    while (bytes[encoding.lt] != '<' && bytes[encoding.lt] != 0)
        ++encoding.lt;
    if (bytes[encoding.lt] == 0)
        return std::nullopt;
    encoding.wide = bytes[encoding.lt + 1] == 0;
    return encoding;
}

// The encoding of a whole text; nothing when it holds no "<" before its
// first zero byte.
std::optional<Encoding> ChooseEncoding(const LoadInput &input) {
    std::optional<Encoding> encoding = FindFirstTag(static_cast<const unsigned char *>(input.bytes));
    if (encoding && !encoding->wide)
        encoding->codePage = qexml3::load::DeclaredCodePage(static_cast<const char *>(input.bytes), input.length);
    return encoding;
}

// The encoding of a large file from its first piece (kPiece bytes and two
// zero bytes): nothing unless the file takes the 8-bit road and the piece
// settles a code page that may be converted in pieces. A strict load with
// text before the first "<" gets nothing too: the whole file's road reports
// it.
std::optional<Encoding> ChoosePiecesEncoding(const char *piece, bool strict) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(piece);
    std::optional<Encoding> encoding = FindFirstTag(bytes);
    if (!encoding || encoding->wide)
        return std::nullopt;
    if (strict && TextBeforeFirstTag(bytes, encoding->lt, false) != encoding->lt)
        return std::nullopt;
    const std::optional<CodePage> declared = qexml3::load::DeclaredCodePageWithin(piece, kPiece);
    if (!declared || (*declared == CodePage::ansi && !qexml3::platform::ansi_is_single_byte()))
        return std::nullopt;
    encoding->codePage = *declared;
    return encoding;
}

// The whole file, with a 16-bit zero right behind its `n` bytes (n odd or
// not); nothing when it cannot be read.
std::optional<qexml3::tree::TextBlock> ReadWholeFile(qexml3::platform::InputFile &file, std::size_t n) {
    qexml3::tree::TextBlock image((n + 2) / 2 + 1);
    if (!file.read_all(image.data(), n))
        return std::nullopt;
    std::memset(reinterpret_cast<char *>(image.data()) + n, 0, 2);
    return image;
}

// The 16-bit road's text, followed by one more zero unit: the ampersand
// pre-pass, in place in a file's image, which becomes the text block, or
// from a host's string, which is never written, into the block. The
// pre-pass changes nothing up to the first zero byte (a unit it replaces
// holds one), so the encoding chosen before it stands. `made`, when given,
// receives the "&" units made of "&amp;".
//
// A strict load (`made` given) has the characters judged in the same pass,
// from the "<" on, unless that "<" stands at an odd offset.
// Whether an "&" unit stands before the "<" at byte `lt` (even).
bool AmpersandBefore(const void *bytes, std::size_t lt) noexcept {
    const auto *b = static_cast<const unsigned char *>(bytes);
    for (std::size_t at = 0; at + 1 < lt; at += 2)
        if (b[at] == '&' && b[at + 1] == 0)
            return true;
    return false;
}

DecodedText DecodeWide(const LoadInput &input, std::size_t lt, qexml3::tree::TextBlock &block,
                       std::vector<std::size_t> *made, bool strict) {
    if (input.image != nullptr)
        block = std::move(*input.image);
    else
        block.prepare(input.length / 2 + 2);
    char16_t *copy = block.data();
    qexml3::markup::CharacterCheck check;
    check.from = lt / 2;
    const bool judged = strict && lt % 2 == 0;
    const std::size_t units =
        qexml3::markup::UnescapeAmpersands(input.bytes, input.length, copy, made, judged ? &check : nullptr);
    copy[units] = 0;
    // The input ends in two zero bytes; when its length is even they make the
    // last unit before the one that the pre-pass writes.
    const char16_t *end = copy + units - 1 - (input.length % 2 == 0 ? 1 : 0);
    // A "<" at an odd offset would make the units misaligned; moving the
    // bytes down by one keeps the same units in the same copy.
    if (lt % 2 != 0) {
        auto *text = reinterpret_cast<unsigned char *>(copy);
        std::memmove(text + lt - 1, text + lt, 2 * units + 2 - lt);
        --lt;
    }
    DecodedText decoded{copy + lt / 2, units, end};
    if (judged) {
        decoded.checkedTo = copy + units - 1;
        decoded.illegal = check.illegal;
    }
    return decoded;
}

// Whether a U+FFFD stands among the `count` units at `t`. Four blocks a
// step, each looked at apart, so that no comparison waits on the one before.
bool HoldsReplacement(const char16_t *t, std::size_t count) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i replacement = _mm_set1_epi16(static_cast<short>(0xFFFD));
    const auto at = [&](std::size_t k) {
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + k)), replacement);
    };
    __m128i seen0 = _mm_setzero_si128(), seen1 = seen0, seen2 = seen0, seen3 = seen0;
    for (; i + 32 <= count; i += 32) {
        seen0 = _mm_or_si128(seen0, at(i));
        seen1 = _mm_or_si128(seen1, at(i + 8));
        seen2 = _mm_or_si128(seen2, at(i + 16));
        seen3 = _mm_or_si128(seen3, at(i + 24));
    }
    for (; i + 8 <= count; i += 8)
        seen0 = _mm_or_si128(seen0, at(i));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(seen0, seen1), _mm_or_si128(seen2, seen3))) != 0)
        return true;
#endif
    for (; i < count; ++i)
        if (t[i] == 0xFFFD)
            return true;
    return false;
}

// UTF-8 converted as multibyte_to_wide converts it, into room for one unit
// per byte, a piece at a time (cut after an ASCII byte, which no character
// spans), each piece looked at for U+FFFD while it is in the cache:
// `wellFormed` tells whether every byte was well-formed UTF-8, whose text
// encodes back to the same bytes. For a kept form.
std::size_t ConvertUtf8Judged(const char *text, std::size_t length, char16_t *out, bool &wellFormed) noexcept {
    constexpr std::size_t kJudged = std::size_t{1} << 16;
    wellFormed = true;
    std::size_t produced = 0;
    for (std::size_t at = 0; at < length;) {
        std::size_t end = std::min(length, at + kJudged);
        if (end < length)
            while (end > at && static_cast<unsigned char>(text[end - 1]) >= 0x80)
                --end;
        if (end == at) {
            wellFormed = false; // no ASCII byte to cut after: the rest whole
            end = length;
        }
        const std::size_t n =
            qexml3::platform::multibyte_to_wide(CodePage::utf8, text + at, end - at, out + produced, length - produced);
        if (n == 0)
            return 0;
        if (wellFormed && HoldsReplacement(out + produced, n) &&
            qexml3::transcode::utf8_well_formed_length(text + at, end - at) != end - at)
            wellFormed = false;
        produced += n;
        at = end;
    }
    return produced;
}

// The 8-bit road's text: the `length` bytes of `narrow`, its zero included,
// converted whole with `codePage` into the block, which has room for one
// unit per byte; `cut` when that zero is a NUL byte before the input's end.
// Nothing when they do not convert.
std::optional<DecodedText> DecodeNarrow(const char *narrow, std::size_t length, CodePage codePage, bool cut,
                                        qexml3::tree::TextBlock &block, bool *wellFormed = nullptr) noexcept {
    const std::size_t converted =
        wellFormed != nullptr ? ConvertUtf8Judged(narrow, length, block.data(), *wellFormed)
                              : qexml3::platform::multibyte_to_wide(codePage, narrow, length, block.data(), length);
    if (converted == 0)
        return std::nullopt;
    return DecodedText{block.data(), converted, block.data() + converted - (cut ? 0 : 1)};
}

// A large file on the 8-bit road, its first kPiece bytes in `piece`: each
// piece is converted while it is still in the cache, straight into the
// block: the file's image is never held whole. Pieces are cut after an ASCII
// byte, which no UTF-8 character and no character of a single-byte code page
// spans, so the text is the one that converting the whole gives. A piece
// without ASCII cannot be cut: the file is read whole after all, and the
// block given back first. So is a file by XML's encoding rules (`xml`, an
// 8-bit encoding, in place of the code page) with a zero byte or a piece
// that the encoding does not allow: the whole file's load finds the error
// and its position. A strict load has each piece's characters judged as
// soon as it is converted (no character spans two pieces). A kept form
// (`judged`) has each piece judged to be its text's encoding again (UTF-8
// well-formed, ANSI bytes that each come back): a piece that is not, or a
// zero byte, for which the form keeps the bytes read, sends the file to the
// whole file's load too.
//
// Each More converts the piece in hand and reads the next, and ends the
// units written so far with a zero, so that a parse may read them as they
// come (see markup::TextFeed).
class PieceDecoder final : public qexml3::markup::TextFeed {
public:
    PieceDecoder(qexml3::platform::InputFile &file, std::size_t n, char *piece, const Encoding &encoding,
                 qexml3::tree::TextBlock &block, std::optional<qexml3::load::XmlEncoding> xml, bool strict,
                 bool judged = false)
        : file_(file), n_(n), piece_(piece), encoding_(encoding), block_(block), xml_(xml), strict_(strict),
          judged_(judged), capacity_(n - encoding.lt), start_(encoding.lt) {
        // Each byte becomes at most one unit; one more for the zero.
        block.prepare(capacity_ + 1);
        text_ = block.data();
        text_[0] = 0;
        ready = text_;
    }

    // False when the text is to be read whole or the load fails (`outcome`).
    bool More() override;

    // Converts every piece left.
    PiecesText All() {
        while (!complete)
            if (!More())
                return {outcome, {}};
        return Converted();
    }

    // The text converted whole.
    PiecesText Converted() const noexcept {
        // A zero byte ends the text only where it stands in the file.
        PiecesText converted{PiecesText::Outcome::converted,
                             {text_, produced_ + 1, text_ + produced_ + (ended_ ? 1 : 0)}};
        if (strict_) {
            converted.decoded.checkedTo = text_ + produced_;
            converted.decoded.illegal = illegal_;
        }
        return converted;
    }

    PiecesText::Outcome outcome = PiecesText::Outcome::converted;

private:
    // Kept forms: whether the bytes from start_ to `end`, converted into the
    // `got` units behind produced_, are those units' encoding again.
    bool BytesReturn(std::size_t end, std::size_t got) const noexcept {
        const char *bytes = piece_ + start_;
        if (encoding_.codePage != CodePage::utf8)
            return KeptForm::ReturnsInAnsi(bytes, end - start_);
        return !HoldsReplacement(text_ + produced_, got) ||
               qexml3::transcode::utf8_well_formed_length(bytes, end - start_) == end - start_;
    }

    bool Stop(PiecesText::Outcome why) noexcept {
        if (why == PiecesText::Outcome::readWhole)
            block_.reset();
        outcome = why;
        return false;
    }

    qexml3::platform::InputFile &file_;
    const std::size_t n_;
    char *const piece_;
    const Encoding encoding_;
    qexml3::tree::TextBlock &block_;
    const std::optional<qexml3::load::XmlEncoding> xml_;
    const bool strict_;
    const bool judged_;
    const std::size_t capacity_;
    char16_t *text_ = nullptr;
    std::size_t produced_ = 0;
    std::size_t start_;                 // the first byte of the piece not yet converted
    std::size_t filled_ = kPiece;       // the bytes in the piece
    std::size_t next_ = kPiece;         // the file offset of the next byte to read
    bool ended_ = false;                // a zero byte has ended the text
    const char16_t *illegal_ = nullptr; // strict loads: the first character XML does not allow
};

bool PieceDecoder::More() {
    const bool last = next_ == n_;
    std::size_t end = filled_;
    if (!ended_) {
        if (const char *zero = qexml3::platform::find_zero_byte(piece_ + start_, filled_ - start_)) {
            end = static_cast<std::size_t>(zero - piece_);
            ended_ = true;
        } else if (!last) {
            while (end > start_ && static_cast<unsigned char>(piece_[end - 1]) >= 0x80)
                --end;
            if (end == start_)
                return Stop(PiecesText::Outcome::readWhole);
        }
        if ((xml_ || judged_) && ended_)
            return Stop(PiecesText::Outcome::readWhole);
        if (end > start_) {
            std::size_t got = 0;
            if (xml_) {
                // The decode ends its units with a zero, which the next
                // piece's units overwrite.
                qexml3::load::LoadError invalid;
                const std::optional<std::size_t> units = qexml3::load::DecodeXmlText(
                    *xml_, reinterpret_cast<const unsigned char *>(piece_), end, start_, text_ + produced_, invalid);
                if (!units)
                    return Stop(PiecesText::Outcome::readWhole);
                got = *units - 1;
            } else {
                got = qexml3::platform::multibyte_to_wide(encoding_.codePage, piece_ + start_, end - start_,
                                                          text_ + produced_, capacity_ - produced_);
                if (got == 0)
                    return Stop(PiecesText::Outcome::failed);
                if (judged_ && !BytesReturn(end, got))
                    return Stop(PiecesText::Outcome::readWhole);
            }
            if (strict_ && illegal_ == nullptr) {
                const char16_t *to = text_ + produced_ + got;
                const char16_t *found = qexml3::markup::FindIllegalUnit(text_ + produced_, to, text_, to);
                if (found != to)
                    illegal_ = found;
            }
            produced_ += got;
        }
    }
    text_[produced_] = 0;
    ready = text_ + produced_;
    if (last) {
        complete = true;
        return true;
    }
    // The bytes of a character that the piece cut go in front of the next.
    const std::size_t kept = ended_ ? 0 : filled_ - end;
    std::memmove(piece_, piece_ + end, kept);
    const std::size_t wanted = kPiece - kept < n_ - next_ ? kPiece - kept : n_ - next_;
    if (!file_.read_at(next_, piece_ + kept, wanted))
        return Stop(PiecesText::Outcome::failed);
    next_ += wanted;
    filled_ = kept + wanted;
    start_ = 0;
    return true;
}

// Parses the decoded text, which lies in `block`. A large text keeps only
// what the tree refers to and gives back the rest. Nothing when the text
// parsed; else where the parse stopped, with the top-level nodes complete
// before that point left in the document.
std::optional<ParseStop> ParseText(qexml3::markup::Document &document, const DecodedText &decoded,
                                   qexml3::markup::NodeArena &arena, qexml3::tree::TextBlock &block,
                                   qexml3::markup::ParseOptions options) {
    options.end = decoded.end;
    options.checkedTo = decoded.checkedTo;
    options.illegal = decoded.illegal;
    try {
        if (decoded.units < kArenaText) {
            qexml3::markup::ParseDocument(document, decoded.text, options);
            return std::nullopt;
        }
        const std::size_t kept = qexml3::markup::ParseLargeDocument(document, decoded.text, arena, options);
        if (options.inPlace)
            return std::nullopt; // every string stays where it was read
        block.shrink(static_cast<std::size_t>(decoded.text - block.data()) + kept);
        return std::nullopt;
    } catch (const rapidxml::parse_error &error) {
        return ParseStop{error.what(), static_cast<std::size_t>(error.where<char16_t>() - decoded.text)};
    }
}

// What the fixed grammar's parse of a large file on the 8-bit road gave, fed
// by a PieceDecoder as it went: a tree, or where the parse stopped, or that
// the decoder stopped (its outcome says why), or that the parse could not be
// told from the parse of the whole text. That is when it read the zero unit
// at the end of the text converted so far (a node longer than the parse's
// stretch ahead, a prolog not within the first stretch) or ended before it:
// the whole file's road then decides.
struct FedParse {
    enum class Outcome { parsed, stopped, decoderStopped, undecided };
    Outcome outcome = Outcome::parsed;
    ParseStop stop;
};

// The parse of `decoder`'s text, which it writes into `block`, with the
// DOCTYPE declaration before the root copied into `doctype` first. With
// `form`, the parse of a kept form, which leaves the text whole.
FedParse ParseInPieces(PieceDecoder &decoder, qexml3::markup::Document &document, qexml3::markup::NodeArena &arena,
                       qexml3::tree::TextBlock &block, std::u16string &doctype,
                       const qexml3::markup::ParseOptions *form = nullptr) {
    using Outcome = FedParse::Outcome;
    // The prolog up to its DOCTYPE declaration is read in a first stretch.
    constexpr std::ptrdiff_t kPrologStretch = std::ptrdiff_t{64} << 10;
    char16_t *text = block.data();
    while (!decoder.complete && decoder.ready - text < kPrologStretch)
        if (!decoder.More())
            return {Outcome::decoderStopped, {}};
    const char16_t *stopped = nullptr;
    doctype.assign(qexml3::markup::FindDoctype(text, &stopped));
    constexpr std::ptrdiff_t kLookAhead = 16; // more than the longest literal the scan compares
    if (!decoder.complete && decoder.ready - stopped < kLookAhead)
        return {Outcome::undecided, {}};
    try {
        std::size_t kept = 0;
        if (form != nullptr)
            qexml3::markup::ParseLargeFedDocument(document, text, arena, decoder, *form);
        else
            kept = qexml3::markup::ParseLargeFedDocument(document, text, arena, decoder);
        if (!decoder.complete)
            return {Outcome::undecided, {}};
        // Multi-byte characters left room unused.
        block.shrink(form != nullptr ? static_cast<std::size_t>(decoder.ready - text) + 1 : kept);
        return {Outcome::parsed, {}};
    } catch (const rapidxml::parse_error &error) {
        if (decoder.outcome != PiecesText::Outcome::converted)
            return {Outcome::decoderStopped, {}};
        if (!decoder.complete)
            return {Outcome::undecided, {}};
        return {Outcome::stopped, {error.what(), static_cast<std::size_t>(error.where<char16_t>() - text)}};
    }
}

} // namespace

void CRapidTree::ClearDocument() noexcept {
    keptForm.Clear();
    document.clear();
    loadedDoctype.clear();
    loadedText.reset();
    loadedNodes.Clear();
    lastLoadError = {};
}

void CRapidTree::StartLoad() noexcept {
    keptForm.Clear();
    document.clear();
    loadedDoctype.clear();
    loadedNodes.Rewind();
    lastLoadError = {};
}

int32_t CRapidTree::FinishLoad(int32_t result) noexcept {
    // Only a failed parse leaves nodes: the top-level ones complete before
    // the error, which hosts may read. Any other failure leaves the document
    // empty.
    if (result == 0 && lastLoadError.message == nullptr)
        document.clear();
    if (result == 0)
        keptForm.Clear();
    loadedNodes.ReleaseUnused();
    // Nothing refers to the text, unless a kept form rebuilds from it what
    // was read (a document of nodes that the load drops).
    if (document.first_node() == nullptr && !keptForm.Active())
        loadedText.reset();
    return result;
}

// A load that throws (out of memory) leaves an empty document and answers 0.
int32_t QEXML3_CALL CRapidTree::LoadFromFile(const char16_t *path) {
    return runtime::Guarded(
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
    return runtime::Guarded(
        0,
        [&] {
            StartLoad();
            if (text == nullptr)
                return FinishLoad(0);
            std::size_t units = 0;
            while (text[units] != 0)
                ++units;
            LoadInput input;
            input.bytes = text;
            input.length = 2 * units + 2;
            return FinishLoad(LoadBuffer(input));
        },
        [this] { ClearDocument(); });
}

int32_t CRapidTree::LoadStream(qexml3::platform::InputFile &file) {
    uint64_t size = 0;
    if (!file.size(size) || size == 0 || size > kLargestFile)
        return 0;
    const auto n = static_cast<std::size_t>(size);
    const bool xmlEncodings = (readOptions & QEXML3_XML_ENCODINGS) != 0;
    // A kept form rebuilds the bytes read from the parsed text and may be
    // read in pieces; one by XML's rules or with strict tests is read whole.
    const bool keepForm = (readOptions & QEXML3_KEEP_FORM) != 0;
    if (n >= kPiecesFrom && (!keepForm || (readOptions & (QEXML3_XML_ENCODINGS | QEXML3_STRICT)) == 0))
        if (const std::optional<int32_t> result = xmlEncodings ? LoadXmlInPieces(file, n) : LoadInPieces(file, n))
            return *result;
    std::optional<qexml3::tree::TextBlock> image = ReadWholeFile(file, n);
    if (!image)
        return 0;
    LoadInput input;
    input.bytes = image->data();
    input.length = n + 2;
    input.image = &*image;
    input.file = &file;
    return xmlEncodings ? LoadXmlEncoded(input) : LoadBuffer(input);
}

// The file's image stays as it was read, and positions are counted in it,
// except for UTF-16LE on a little-endian machine: its image already holds
// the units, and the decode, which checks them, leaves it as it was, so the
// image becomes the text block, as on the 16-bit road. The parse then
// changes it, and a parse error's position is counted in the file read
// again.
int32_t CRapidTree::LoadXmlEncoded(const LoadInput &input) {
    const auto *bytes = static_cast<const unsigned char *>(input.bytes);
    const std::size_t n = input.length - 2;
    const qexml3::load::XmlEncodingChoice choice = qexml3::load::ChooseXmlEncoding(bytes, n);
    if (!choice.error.empty()) {
        loadMessage = choice.error;
        KeepLoadError(loadMessage.c_str(), choice.errorAt);
        return 0;
    }
    constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    const bool inPlace = kLittleEndian && choice.encoding == qexml3::load::XmlEncoding::utf16le &&
                         input.image != nullptr && input.file != nullptr && choice.start % 2 == 0;
    // A kept form holds the bytes as read: a decode in place copies them first.
    const bool keepForm = (readOptions & QEXML3_KEEP_FORM) != 0 && input.image != nullptr;
    qexml3::tree::TextBlock raw;
    if (keepForm && inPlace)
        raw = KeptForm::Copy(input.bytes, n);
    if (inPlace)
        loadedText = std::move(*input.image);
    else
        loadedText.prepare(n - choice.start + 1); // each byte makes at most one unit
    char16_t *text = loadedText.data() + (inPlace ? choice.start / 2 : 0);
    qexml3::load::LoadError invalid;
    const std::optional<std::size_t> units =
        qexml3::load::DecodeXmlText(choice.encoding, bytes, n, choice.start, text, invalid);
    if (!units) {
        KeepLoadError(invalid.message, invalid);
        return 0;
    }
    // The decode refuses a NUL character: the only zero unit ends the text.
    const DecodedText decoded{text, *units, text + *units - 1};
    KeepDoctype(decoded.text);
    const std::optional<ParseStop> stop = ParseText(document, decoded, loadedNodes, loadedText, ReadParseOptions());
    if (!stop) {
        if (decoded.units < kArenaText)
            loadedText.shrink(static_cast<std::size_t>(text - loadedText.data()) + decoded.units);
        if (keepForm)
            keptForm.KeepXml(inPlace ? std::move(raw) : std::move(*input.image), n, choice.start, choice.encoding,
                             decoded.text, decoded.units - 1);
        return 1;
    }
    if (!inPlace) {
        KeepLoadError(stop->message, qexml3::load::LocateXmlUnit(choice.encoding, bytes, n, choice.start, stop->index));
        return 0;
    }
    std::optional<qexml3::tree::TextBlock> again = ReadWholeFile(*input.file, n);
    KeepLoadError(stop->message, again ? qexml3::load::LocateXmlUnit(
                                             choice.encoding, reinterpret_cast<const unsigned char *>(again->data()), n,
                                             choice.start, stop->index)
                                       : qexml3::load::LoadError{});
    return 0;
}

// By XML's encoding rules, a large file in an 8-bit encoding (UTF-8 by no
// mark, its mark or its declaration; ISO-8859-1, US-ASCII or windows-1252 by
// its declaration) is decoded piece by piece as the 8-bit road's is. UTF-16,
// a piece that the encoding does not allow and a text that does not parse
// are left to the whole file's load, which finds the error and its position.
std::optional<int32_t> CRapidTree::LoadXmlInPieces(qexml3::platform::InputFile &file, std::size_t n) {
    // A piece, and two zero bytes behind it as the 8-bit road has them.
    std::unique_ptr<char[]> buffer(new char[kPiece + 2]);
    char *piece = buffer.get();
    piece[kPiece] = piece[kPiece + 1] = 0;
    if (!file.read_at(0, piece, kPiece))
        return std::nullopt;
    const qexml3::load::XmlEncodingChoice choice =
        qexml3::load::ChooseXmlEncoding(reinterpret_cast<const unsigned char *>(piece), kPiece);
    if (!choice.error.empty() || qexml3::load::IsUtf16(choice.encoding))
        return std::nullopt;
    Encoding encoding;
    encoding.lt = choice.start;
    const PiecesText pieces =
        PieceDecoder(file, n, piece, encoding, loadedText, choice.encoding, (readOptions & QEXML3_STRICT) != 0).All();
    if (pieces.outcome == PiecesText::Outcome::readWhole)
        return std::nullopt;
    if (pieces.outcome == PiecesText::Outcome::failed)
        return 0;
    buffer.reset();
    loadedText.shrink(pieces.decoded.units); // multi-byte characters left room unused
    KeepDoctype(pieces.decoded.text);
    if (!ParseText(document, pieces.decoded, loadedNodes, loadedText, ReadParseOptions()))
        return 1;
    ClearDocument(); // the whole file's load starts afresh
    return std::nullopt;
}

// The road and the code page are those that LoadBuffer would find, taken
// from the first piece. When the text does not parse as UTF-8, LoadBuffer
// decides on the whole file, as it does for any other.
std::optional<int32_t> CRapidTree::LoadInPieces(qexml3::platform::InputFile &file, std::size_t n) {
    // A piece, and two zero bytes behind it that end the tests of the first.
    std::unique_ptr<char[]> buffer(new char[kPiece + 2]);
    char *piece = buffer.get();
    piece[kPiece] = piece[kPiece + 1] = 0;
    if (!file.read_at(0, piece, kPiece))
        return std::nullopt;
    const std::optional<Encoding> encoding = ChoosePiecesEncoding(piece, (readOptions & QEXML3_STRICT) != 0);
    if (!encoding)
        return std::nullopt;
    // A kept form is parsed in pieces too, with notes of what the parse
    // writes over.
    const bool keepForm = (readOptions & QEXML3_KEEP_FORM) != 0;
    qexml3::markup::ParseOptions options = ReadParseOptions();
    options.afterText = TextBeforeTag(piece, encoding->lt, false);
    const bool strict = (readOptions & QEXML3_STRICT) != 0;
    std::string head;
    if (keepForm) {
        head.assign(piece, encoding->lt);
        options.overwrites = keptForm.Noting();
    }
    PieceDecoder decoder(file, n, piece, *encoding, loadedText, std::nullopt, strict, keepForm);
    std::optional<ParseStop> stop;
    if ((options.flags & qexml3::markup::kParseFlags) == 0 || keepForm) {
        // The fixed grammar, or a kept form's, parses each piece soon after
        // its conversion.
        const FedParse fed =
            ParseInPieces(decoder, document, loadedNodes, loadedText, loadedDoctype, keepForm ? &options : nullptr);
        if (fed.outcome == FedParse::Outcome::parsed) {
            if (!keepForm || keptForm.KeepParsedNarrow(std::move(head), n, encoding->codePage, loadedText.data(),
                                                       static_cast<std::size_t>(decoder.ready - loadedText.data())))
                return 1;
            ClearDocument(); // the whole file's road keeps the form
            return std::nullopt;
        }
        if (fed.outcome == FedParse::Outcome::decoderStopped && decoder.outcome == PiecesText::Outcome::failed)
            return 0;
        if (fed.outcome != FedParse::Outcome::stopped) {
            ClearDocument(); // the whole file's road starts afresh
            return std::nullopt;
        }
        stop = fed.stop;
    } else {
        const PiecesText pieces = decoder.All();
        if (pieces.outcome == PiecesText::Outcome::readWhole)
            return std::nullopt;
        if (pieces.outcome == PiecesText::Outcome::failed)
            return 0;
        buffer.reset();
        loadedText.shrink(pieces.decoded.units); // multi-byte characters left room unused
        KeepDoctype(pieces.decoded.text);
        stop = ParseText(document, pieces.decoded, loadedNodes, loadedText, options);
        if (!stop)
            return 1;
    }
    if (encoding->codePage == CodePage::utf8) {
        ClearDocument(); // the whole file's road starts afresh
        return std::nullopt;
    }
    qexml3::load::LoadSource source(file, n);
    KeepLoadError(stop->message,
                  qexml3::load::LocateInText({source, encoding->lt, false, encoding->codePage, false}, stop->index));
    return 0;
}

void CRapidTree::KeepLoadError(const char *message, const qexml3::load::LoadError &at) {
    lastLoadError = at;
    lastLoadError.message = message;
    if ((readOptions & QEXML3_QUIET) == 0)
        qexml3::platform::write_stdout(message);
}

// A parse writes into its text; the declaration is copied before.
void CRapidTree::KeepDoctype(const char16_t *text) { loadedDoctype.assign(qexml3::markup::FindDoctype(text)); }

// The text is read as it stands until the road is known; only the 16-bit
// road's decode changes it (see DecodeWide).
int32_t CRapidTree::LoadBuffer(const LoadInput &input) {
    const std::optional<Encoding> encoding = ChooseEncoding(input);
    if (!encoding)
        return 0;
    if ((readOptions & QEXML3_STRICT) != 0) {
        const std::size_t text =
            TextBeforeFirstTag(static_cast<const unsigned char *>(input.bytes), encoding->lt, encoding->wide);
        if (text != encoding->lt) {
            qexml3::load::LoadSource source(input.bytes, input.length - 2);
            KeepLoadError(qexml3::markup::kTextOutsideRoot,
                          qexml3::load::LocateInText(
                              {source, text, encoding->wide, encoding->codePage, input.file == nullptr}, 0));
            return 0;
        }
    }
    return encoding->wide ? LoadWide(input, encoding->lt) : LoadNarrow(input, encoding->lt, encoding->codePage);
}

int32_t CRapidTree::LoadWide(const LoadInput &input, std::size_t lt) {
    // Strict loads must know which "&" were references as written.
    const bool strict = (readOptions & QEXML3_STRICT) != 0;
    std::vector<std::size_t> madeAmpersands;
    // A "<" at an odd byte (a stray byte before the text) keeps no form: its
    // units are not the file's. A kept form notes where the pre-pass made
    // "&" and what the parse writes over; when an "&" stands before the "<",
    // whose units the pre-pass may move, it copies the bytes before the
    // decode instead.
    const bool keepForm = (readOptions & QEXML3_KEEP_FORM) != 0 && lt % 2 == 0;
    const bool keepBytes = keepForm && AmpersandBefore(input.bytes, lt);
    qexml3::tree::TextBlock raw;
    std::string head;
    if (keepBytes && input.image != nullptr)
        raw = KeptForm::Copy(input.bytes, input.length - 2);
    else if (keepForm)
        head.assign(static_cast<const char *>(input.bytes), lt);
    const DecodedText decoded =
        DecodeWide(input, lt, loadedText, strict || keepForm ? &madeAmpersands : nullptr, strict);
    KeepDoctype(decoded.text);
    qexml3::markup::ParseOptions options = ReadParseOptions();
    options.afterText = TextBeforeTag(input.bytes, lt, true);
    if (keepForm && !keepBytes)
        options.overwrites = keptForm.Noting();
    if (strict) {
        options.madeAmpersands = madeAmpersands.data();
        options.madeAmpersandCount = madeAmpersands.size();
        options.base = loadedText.data();
    }
    const std::optional<ParseStop> stop = ParseText(document, decoded, loadedNodes, loadedText, options);
    if (!stop) {
        const auto before = static_cast<std::size_t>(decoded.text - loadedText.data());
        if (keepBytes) {
            if (input.image == nullptr)
                raw = KeptForm::Copy(input.bytes, input.length - 2);
            keptForm.KeepWide(std::move(raw), input.length - 2, lt, decoded.text, decoded.units - 1 - before,
                              input.file != nullptr);
        } else if (keepForm) {
            for (std::size_t &at : madeAmpersands)
                at -= before;
            keptForm.KeepParsedWide(std::move(head), std::move(madeAmpersands), input.length - 2, decoded.text,
                                    decoded.units - 1 - before, input.file != nullptr);
        }
        return 1;
    }
    // The decode changed a file's image in place: the file is read again. A
    // host's string is as it was.
    if (input.image != nullptr && input.file != nullptr) {
        qexml3::load::LoadSource source(*input.file, input.length - 2);
        KeepLoadError(stop->message,
                      qexml3::load::LocateInText({source, lt, true, CodePage::ansi, false}, stop->index));
    } else {
        qexml3::load::LoadSource source(input.bytes, input.length - 2);
        KeepLoadError(stop->message, qexml3::load::LocateInText(
                                         {source, lt, true, CodePage::ansi, input.file == nullptr}, stop->index));
    }
    return 0;
}

// The text from the "<" to its zero byte, converted whole. Each byte becomes
// at most one unit in either code page.
int32_t CRapidTree::LoadNarrow(const LoadInput &input, std::size_t lt, CodePage codePage) {
    const auto *all = static_cast<const char *>(input.bytes);
    const char *narrow = all + lt;
    const std::size_t narrowLength = std::strlen(narrow) + 1;
    const bool cut = lt + narrowLength + 1 < input.length; // the input ends in two zero bytes
    loadedText.prepare(narrowLength);
    const bool keepForm = (readOptions & QEXML3_KEEP_FORM) != 0 && input.image != nullptr;
    for (;;) {
        // A kept form of UTF-8 learns whether the text is well-formed.
        bool wellFormed = false;
        const std::optional<DecodedText> decoded =
            DecodeNarrow(narrow, narrowLength, codePage, cut, loadedText,
                         keepForm && codePage == CodePage::utf8 ? &wellFormed : nullptr);
        if (!decoded)
            return 0;
        KeepDoctype(decoded->text);
        qexml3::markup::ParseOptions options = ReadParseOptions();
        options.afterText = TextBeforeTag(all, lt, false);
        if (keepForm)
            options.overwrites = keptForm.Noting();
        const std::optional<ParseStop> stop = ParseText(document, *decoded, loadedNodes, loadedText, options);
        if (!stop) {
            loadedText.shrink(decoded->units);
            if (keepForm)
                keptForm.KeepNarrow(std::move(*input.image), input.length - 2, lt, codePage, decoded->text,
                                    decoded->units - 1, narrowLength - 1, wellFormed);
            return 1;
        }
        // The first node named UTF-8 but the text does not parse: the full
        // detection decides, as it would have from the start.
        if (codePage == CodePage::ansi || qexml3::load::DetectCodePage(all, input.length) != CodePage::ansi) {
            qexml3::load::LoadSource source(input.bytes, input.length - 2);
            KeepLoadError(stop->message, qexml3::load::LocateInText(
                                             {source, lt, false, codePage, input.file == nullptr}, stop->index));
            return 0;
        }
        codePage = CodePage::ansi;
    }
}

} // namespace qexml3::tree
