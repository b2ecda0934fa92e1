#include "tree/load/load_error.hpp"

#include "transcode/unicode.hpp"

#include <limits>

namespace qexml3::load {

namespace {

int32_t Clamped(uint64_t value) noexcept {
    return value < static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(value)
                                                                              : std::numeric_limits<int32_t>::max();
}

// Lines and columns as a reader counts them: LF, CR LF and a lone CR each
// end a line; every other character takes one column.
class LineCounter {
public:
    void Character() noexcept { ++column_; }
    void LineBreak() noexcept {
        ++line_;
        column_ = 1;
    }
    void Put(LoadError &error) const noexcept {
        error.line = Clamped(line_);
        error.column = Clamped(column_);
    }

private:
    uint64_t line_ = 1;
    uint64_t column_ = 1;
};

// The 16-bit unit at byte `at`; the bytes past the end read as zero, as the
// load's terminating zero unit does.
uint32_t UnitAt(LoadSource &source, uint64_t at) {
    const int low = source.At(at), high = source.At(at + 1);
    return static_cast<uint32_t>(low < 0 ? 0 : low) | static_cast<uint32_t>(high < 0 ? 0 : high) << 8;
}

using transcode::IsHighSurrogate;
using transcode::IsLowSurrogate;

// One character of 8-bit text: its bytes and the UTF-16 units that the
// conversion makes of it. Ill-formed UTF-8 becomes one unit per maximal
// ill-formed subpart, as the conversion makes it.
struct NarrowCharacter {
    std::size_t bytes;
    std::size_t units;
};

NarrowCharacter Utf8CharacterAt(LoadSource &source, uint64_t at) {
    const int first = source.At(at);
    if (first < 0x80)
        return {1, 1};
    const transcode::Utf8Lead rule = transcode::Utf8LeadOf(static_cast<unsigned char>(first));
    const int needed = rule.continuations;
    if (needed == 0)
        return {1, 1};
    int low = rule.low, high = rule.high;
    std::size_t length = 1;
    for (int i = 0; i < needed; ++i) {
        const int next = source.At(at + length);
        if (next < low || next > high)
            return {length, 1}; // the maximal subpart read so far
        ++length;
        low = 0x80, high = 0xBF;
    }
    return {length, needed == 3 ? std::size_t{2} : std::size_t{1}};
}

} // namespace

int LoadSource::At(uint64_t offset) {
    if (offset >= size_)
        return -1;
    if (memory_ != nullptr)
        return memory_[offset];
    if (offset < pieceStart_ || offset >= pieceStart_ + pieceSize_) {
        const uint64_t rest = size_ - offset;
        const std::size_t wanted = rest < kPiece ? static_cast<std::size_t>(rest) : kPiece;
        if (!file_->read_at(offset, piece_, wanted)) {
            pieceSize_ = 0;
            return -1;
        }
        pieceStart_ = offset;
        pieceSize_ = wanted;
    }
    return piece_[offset - pieceStart_];
}

LoadError LocateInWideText(LoadSource &source, std::size_t start, std::size_t index) {
    // The pre-pass read the whole source as units from byte 0 and made one
    // "&" of each "&amp;"; nothing before the first "<" holds one. A "<" at
    // an odd byte was moved down by one byte after it, so the parsed units
    // lie at that odd alignment.
    const uint64_t units = (source.size() + 2) / 2;
    const uint64_t target = start / 2 + index;
    uint64_t in = start / 2;
    for (uint64_t out = start / 2; out < target; ++out) {
        const bool entity = in + 4 < units && UnitAt(source, 2 * in) == u'&' && UnitAt(source, 2 * in + 2) == u'a' &&
                            UnitAt(source, 2 * in + 4) == u'm' && UnitAt(source, 2 * in + 6) == u'p' &&
                            UnitAt(source, 2 * in + 8) == u';';
        in += entity ? 5 : 1;
    }
    LoadError error;
    const uint64_t offset = 2 * in + start % 2;
    error.offset = static_cast<int64_t>(offset < source.size() ? offset : source.size());

    LineCounter lines;
    const uint64_t first = start % 2;
    for (uint64_t at = first; at < static_cast<uint64_t>(error.offset); at += 2) {
        const uint32_t u = UnitAt(source, at);
        if (at == first && u == 0xFEFF)
            continue; // a byte-order mark is no character
        if (u == u'\n') {
            lines.LineBreak();
        } else if (u == u'\r') {
            if (UnitAt(source, at + 2) != u'\n')
                lines.LineBreak();
        } else {
            if (IsHighSurrogate(u) && at + 2 < static_cast<uint64_t>(error.offset) &&
                IsLowSurrogate(UnitAt(source, at + 2)))
                at += 2;
            lines.Character();
        }
    }
    lines.Put(error);
    return error;
}

LoadError LocateInNarrowText(LoadSource &source, std::size_t start, platform::CodePage codePage, std::size_t index) {
    uint64_t at = 0;
    if (start >= 3 && source.At(0) == 0xEF && source.At(1) == 0xBB && source.At(2) == 0xBF)
        at = 3; // a byte-order mark is no character
    LineCounter lines;
    std::size_t converted = 0; // units of the parsed text before `at`
    for (;;) {
        if (at >= start && converted >= index)
            break;
        const int byte = source.At(at);
        if (byte <= 0)
            break; // the text ends at its first zero byte
        // Single-byte code pages make one unit of each byte.
        const NarrowCharacter character =
            codePage == platform::CodePage::utf8 ? Utf8CharacterAt(source, at) : NarrowCharacter{1, 1};
        if (at >= start) {
            if (converted + character.units > index)
                break; // the position lies inside this character
            converted += character.units;
        }
        if (byte == '\n')
            lines.LineBreak();
        else if (byte == '\r') {
            if (source.At(at + 1) != '\n')
                lines.LineBreak();
        } else
            lines.Character();
        at += character.bytes;
    }
    LoadError error;
    error.offset = static_cast<int64_t>(at);
    lines.Put(error);
    return error;
}

LoadError LocateInText(const TextOrigin &origin, std::size_t index) {
    LoadError error = origin.wide ? LocateInWideText(origin.source, origin.start, index)
                                  : LocateInNarrowText(origin.source, origin.start, origin.codePage, index);
    if (origin.fromString)
        error.offset /= 2;
    return error;
}

} // namespace qexml3::load
