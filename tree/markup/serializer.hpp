// The serializer: a node and its subtree as indented markup text.
//
// Printing keeps its own stack of open elements instead of recursing, so the
// depth of a printable tree is bounded by memory, not by the thread's stack.
#pragma once

#include "transcode/unicode.hpp"
#include "tree/markup/rapidxml_config.hpp"

#include <qexml3/qexml3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qexml3::markup {

// Leaves out every TAB of indentation and every CR LF line break.
inline constexpr uint32_t PrintNoIndenting = 1;
// Prints an element that holds text or CDATA beside other nodes, and its
// whole subtree, without indentation or line breaks, so that the whitespace
// that its text runs hold is all there is between its children.
inline constexpr uint32_t PrintTextLayout = 2;

// Copies `count` units. Most runs are short names and values, which are
// copied here without a call; long ones go to memcpy.
inline void CopyUnits(char16_t *to, const char16_t *from, std::size_t count) noexcept {
    if (count > 15) {
        std::memcpy(to, from, count * sizeof(char16_t));
        return;
    }
    if (count & 8) {
        std::memcpy(to, from, 16);
        to += 8, from += 8;
    }
    if (count & 4) {
        std::memcpy(to, from, 8);
        to += 4, from += 4;
    }
    if (count & 2) {
        std::memcpy(to, from, 4);
        to += 2, from += 2;
    }
    if (count & 1)
        *to = *from;
}

// Where markup goes: the first `capacity` code units are stored into
// `buffer`, and every unit is counted, stored or not. With no buffer it only
// measures. The count is 64-bit in every build: the indentation of a deep
// tree alone can pass 2^32 units.
class MarkupSink {
public:
    MarkupSink() noexcept = default;
    MarkupSink(char16_t *buffer, std::size_t capacity) noexcept : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

    void Put(char16_t unit) noexcept {
        if (stored_ < capacity_)
            buffer_[stored_++] = unit;
        ++length_;
    }
    void Put(const char16_t *units, std::size_t count) noexcept {
        if (stored_ < capacity_) {
            const std::size_t n = std::min(count, capacity_ - stored_);
            CopyUnits(buffer_ + stored_, units, n);
            stored_ += n;
        }
        length_ += count;
    }
    void Repeat(char16_t unit, std::size_t count) noexcept {
        if (stored_ < capacity_) {
            const std::size_t n = std::min(count, capacity_ - stored_);
            std::fill_n(buffer_ + stored_, n, unit);
            stored_ += n;
        }
        length_ += count;
    }

    // Every unit put so far, including those beyond the capacity.
    uint64_t length() const noexcept { return length_; }

private:
    char16_t *buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t stored_ = 0; // the first units, up to the capacity
    uint64_t length_ = 0;
};

// Ends a text that `sink` has put into a host's `buffer` of `size` units
// (the sink's capacity one less) with the size protocol of GetXmlText: 0
// when the whole text and its terminator fit, otherwise the number of units
// needed, terminator included; a text that does not fit is cut after its
// last whole character and ended. `written`, when given, receives the units
// stored, terminator included (0 when nothing could be). A text whose size
// no int32_t holds answers QEXML3_TEXT_FAILED with an empty buffer: no
// buffer a host can offer takes it whole, and a positive answer would send
// the host round again for ever.
inline int32_t FinishText(const MarkupSink &sink, char16_t *buffer, int32_t size, int32_t *written) noexcept {
    const uint64_t length = sink.length();
    if (written != nullptr)
        *written = 0;
    if (length >= static_cast<uint64_t>(INT32_MAX)) {
        if (buffer != nullptr && size > 0)
            buffer[0] = 0;
        return QEXML3_TEXT_FAILED;
    }
    const auto needed = static_cast<int32_t>(length + 1);
    if (buffer == nullptr || size <= 0)
        return needed;
    if (length < static_cast<uint64_t>(size)) {
        buffer[length] = 0;
        if (written != nullptr)
            *written = needed;
        return 0;
    }
    // The last unit that fits may be the first half of a pair whose second
    // half does not.
    int32_t kept = size - 1;
    if (kept > 0 && qexml3::transcode::IsHighSurrogate(buffer[kept - 1]))
        --kept;
    buffer[kept] = 0;
    if (written != nullptr)
        *written = kept + 1;
    return needed;
}

// Markup on its way elsewhere in pieces: units gather in a buffer, and each
// time it is full, Drain takes units from its front (or grows it), so that a
// whole document never has to be held at once.
class MarkupStream {
public:
    explicit MarkupStream(std::size_t capacity) : buffer_(new char16_t[capacity]), capacity_(capacity) {}
    MarkupStream(const MarkupStream &) = delete;
    MarkupStream &operator=(const MarkupStream &) = delete;

    void Put(char16_t unit) {
        if (length_ == capacity_)
            Drain();
        buffer_[length_++] = unit;
    }
    void Put(const char16_t *units, std::size_t count) {
        while (capacity_ - length_ < count) {
            const std::size_t room = capacity_ - length_;
            CopyUnits(buffer_.get() + length_, units, room);
            units += room;
            count -= room;
            length_ = capacity_;
            Drain();
        }
        CopyUnits(buffer_.get() + length_, units, count);
        length_ += count;
    }
    void Repeat(char16_t unit, std::size_t count) {
        while (count > 0) {
            if (length_ == capacity_)
                Drain();
            const std::size_t n = std::min(count, capacity_ - length_);
            std::fill_n(buffer_.get() + length_, n, unit);
            length_ += n;
            count -= n;
        }
    }

protected:
    ~MarkupStream() = default;

    // Called with a full buffer; must leave room for at least one unit.
    virtual void Drain() = 0;

    char16_t *units() noexcept { return buffer_.get(); }
    std::size_t length() const noexcept { return length_; }
    std::size_t capacity() const noexcept { return capacity_; }
    // Drops the first `count` units and moves the rest to the front.
    void Consume(std::size_t count) noexcept {
        std::memmove(buffer_.get(), buffer_.get() + count, (length_ - count) * sizeof(char16_t));
        length_ -= count;
    }
    // Doubles the room, keeping the units.
    void Grow() {
        std::unique_ptr<char16_t[]> grown(new char16_t[capacity_ * 2]);
        std::memcpy(grown.get(), buffer_.get(), length_ * sizeof(char16_t));
        buffer_ = std::move(grown);
        capacity_ *= 2;
    }

private:
    std::unique_ptr<char16_t[]> buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

// Writes the markup of `node` and its whole subtree, with `node` at `depth`.
void PrintNode(MarkupSink &output, const Node *node, uint32_t flags, std::size_t depth);
void PrintNode(MarkupStream &output, const Node *node, uint32_t flags, std::size_t depth);

// Writes `value` as the printer writes text and attribute values: "<", ">",
// "'", '"' and an "&" that begins no reference become references, all but
// `exempt` (0 for none).
void PutEscapedText(MarkupSink &output, const char16_t *value, std::size_t size, char16_t exempt);
void PutEscapedText(MarkupStream &output, const char16_t *value, std::size_t size, char16_t exempt);

// Writes the markup of `node` and its subtree, with `node` at depth 0.
inline void PrintXml(MarkupSink &output, const Node *node, uint32_t flags) { PrintNode(output, node, flags, 0); }
inline void PrintXml(MarkupStream &output, const Node *node, uint32_t flags) { PrintNode(output, node, flags, 0); }

} // namespace qexml3::markup
