// The serializer: a node and its subtree as indented markup text.
//
// Printing keeps its own stack of open elements instead of recursing, so the
// depth of a printable tree is bounded by memory, not by the thread's stack.
#pragma once

#include "tree/rapidxml_config.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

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
    void Put(const char16_t *units, std::size_t count) noexcept;
    void Repeat(char16_t unit, std::size_t count) noexcept;

    // Every unit put so far, including those beyond the capacity.
    std::size_t length() const noexcept { return length_; }

  private:
    char16_t *buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

// Writes the markup of `node` and its whole subtree, with `node` at `depth`.
void PrintNode(MarkupSink &output, const Node *node, uint32_t flags, std::size_t depth);

// Writes the markup of `node` and its subtree, with `node` at depth 0.
inline void PrintXml(MarkupSink &output, const Node *node, uint32_t flags) { PrintNode(output, node, flags, 0); }

// The number of code units that PrintXml writes for `node`.
std::size_t MeasureXml(const Node *node, uint32_t flags);

// Appends the markup of `node` and its subtree to `output`. The string grows
// once, by exactly the text's length.
void PrintXml(std::u16string &output, const Node *node, uint32_t flags);

} // namespace qexml3::markup
