// The serializer: a node and its subtree as indented markup text.
//
// Printing keeps its own stack of open elements instead of recursing, so the
// depth of a printable tree is bounded by memory, not by the thread's stack.
#pragma once

#include "tree/rapidxml_config.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qexml3::markup {

// Leaves out every TAB of indentation and every CR LF line break.
inline constexpr uint32_t PrintNoIndenting = 1;

// Where markup goes: the first `capacity` code units are stored into
// `buffer`, and every unit is counted, stored or not. With no buffer it only
// measures.
class MarkupSink {
public:
    MarkupSink() noexcept = default;
    MarkupSink(char16_t *buffer, std::size_t capacity) noexcept : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

    void Put(char16_t unit) noexcept {
        if (length_ < capacity_)
            buffer_[length_] = unit;
        ++length_;
    }
    void Put(const char16_t *units, std::size_t count) noexcept {
        if (length_ < capacity_ && count > 0)
            std::memcpy(buffer_ + length_, units, std::min(count, capacity_ - length_) * sizeof(char16_t));
        length_ += count;
    }
    void Repeat(char16_t unit, std::size_t count) noexcept {
        if (length_ < capacity_)
            std::fill_n(buffer_ + length_, std::min(count, capacity_ - length_), unit);
        length_ += count;
    }

    // Every unit put so far, including those beyond the capacity.
    std::size_t length() const noexcept { return length_; }

private:
    char16_t *buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

// A growing text that owns its memory: the markup of a whole document on
// its way to a file. Running out of memory throws std::bad_alloc.
class MarkupBuffer {
public:
    MarkupBuffer() noexcept = default;
    MarkupBuffer(const MarkupBuffer &) = delete;
    MarkupBuffer &operator=(const MarkupBuffer &) = delete;
    ~MarkupBuffer();

    void Put(char16_t unit) {
        if (length_ == capacity_)
            Grow(1);
        buffer_[length_++] = unit;
    }
    void Put(const char16_t *units, std::size_t count) {
        if (capacity_ - length_ < count)
            Grow(count);
        if (count > 0)
            std::memcpy(buffer_ + length_, units, count * sizeof(char16_t));
        length_ += count;
    }
    void Repeat(char16_t unit, std::size_t count) {
        if (capacity_ - length_ < count)
            Grow(count);
        std::fill_n(buffer_ + length_, count, unit);
        length_ += count;
    }

    char16_t *data() noexcept { return buffer_; }
    std::size_t length() const noexcept { return length_; }
    // Drops everything after the first `length` units.
    void Truncate(std::size_t length) noexcept {
        if (length < length_)
            length_ = length;
    }
    // Gives back the memory at once.
    void Release() noexcept;

private:
    void Grow(std::size_t extra);

    char16_t *buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

// Writes the markup of `node` and its whole subtree, with `node` at `depth`.
void PrintNode(MarkupSink &output, const Node *node, uint32_t flags, std::size_t depth);
void PrintNode(MarkupBuffer &output, const Node *node, uint32_t flags, std::size_t depth);

// Writes the markup of `node` and its subtree, with `node` at depth 0.
inline void PrintXml(MarkupSink &output, const Node *node, uint32_t flags) { PrintNode(output, node, flags, 0); }
inline void PrintXml(MarkupBuffer &output, const Node *node, uint32_t flags) { PrintNode(output, node, flags, 0); }

} // namespace qexml3::markup
