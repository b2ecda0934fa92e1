// A heap block of 16-bit code units that starts on a 64-byte boundary, as
// whole-file reads and wide scans like it.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qexml3 {

class TextBlock {
public:
    TextBlock() noexcept = default;
    // Room for `units` code units; their values are not set.
    explicit TextBlock(std::size_t units)
        : raw_(new unsigned char[units * sizeof(char16_t) + kAlignment - 1]),
          data_(reinterpret_cast<char16_t *>((reinterpret_cast<std::uintptr_t>(raw_.get()) + kAlignment - 1) &
                                             ~std::uintptr_t{kAlignment - 1})) {
        // A large text is written once, whole, right after this: large pages
        // spare the load most of its page faults.
        if (units * sizeof(char16_t) >= kLargeBlock)
            platform::prefer_large_pages(data_, units * sizeof(char16_t));
    }

    char16_t *data() const noexcept { return data_; }
    explicit operator bool() const noexcept { return data_ != nullptr; }
    void reset() noexcept {
        raw_.reset();
        data_ = nullptr;
    }

private:
    static constexpr std::size_t kAlignment = 64;
    static constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
    std::unique_ptr<unsigned char[]> raw_;
    char16_t *data_ = nullptr;
};

} // namespace qexml3
