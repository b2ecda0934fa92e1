// Markup printed through a stream and collected whole, for tests. A small
// capacity makes the stream drain after every few units.
#pragma once

#include "tree/markup/serializer.hpp"

#include <string>

namespace qexml3::test {

class CollectedMarkup final : public markup::MarkupStream {
public:
    explicit CollectedMarkup(std::size_t capacity = 4096) : MarkupStream(capacity) {}

    // Everything printed so far.
    const std::u16string &text() {
        Drain();
        return text_;
    }

private:
    void Drain() override {
        text_.append(units(), length());
        Consume(length());
    }

    std::u16string text_;
};

} // namespace qexml3::test
