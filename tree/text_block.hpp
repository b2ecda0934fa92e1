// A heap block of 16-bit code units that starts on a 64-byte boundary, as
// whole-file reads and wide scans like it. Large blocks come from the
// platform's allocation for large loads.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace qexml3::tree {

class TextBlock {
public:
    TextBlock() noexcept = default;
    // Room for `units` code units; their values are not set.
    explicit TextBlock(std::size_t units) {
        bytes_ = units * sizeof(char16_t) + kAlignment - 1;
        large_ = bytes_ >= kLargeBlock;
        raw_ = large_ ? platform::allocate_large_block(bytes_) : new unsigned char[bytes_];
        data_ = Aligned(raw_);
    }
    TextBlock(TextBlock &&other) noexcept
        : raw_(std::exchange(other.raw_, nullptr)), data_(std::exchange(other.data_, nullptr)), bytes_(other.bytes_),
          large_(other.large_) {}
    TextBlock &operator=(TextBlock &&other) noexcept {
        if (this != &other) {
            reset();
            raw_ = std::exchange(other.raw_, nullptr);
            data_ = std::exchange(other.data_, nullptr);
            bytes_ = other.bytes_;
            large_ = other.large_;
        }
        return *this;
    }
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;
    ~TextBlock() { reset(); }

    char16_t *data() const noexcept { return data_; }

    // Room for `units` code units, whose values are not set. A large block
    // that is already there is used again, grown where the system can do so
    // without copying, so that its pages need not be mapped afresh; anything
    // else is a new block.
    void prepare(std::size_t units) {
        const std::size_t bytes = units * sizeof(char16_t) + kAlignment - 1;
        if (large_ && bytes >= kLargeBlock) {
            if (bytes <= bytes_)
                return;
            std::size_t grown = bytes;
            if (void *moved = platform::grow_large_block(raw_, bytes_, grown)) {
                raw_ = moved;
                bytes_ = grown;
                data_ = Aligned(raw_);
                return;
            }
        }
        reset(); // before the new block, so that the two are never held at once
        *this = TextBlock(units);
    }
    explicit operator bool() const noexcept { return data_ != nullptr; }
    void reset() noexcept {
        if (large_)
            platform::free_large_block(raw_, bytes_);
        else
            delete[] static_cast<unsigned char *>(raw_);
        raw_ = nullptr;
        data_ = nullptr;
        bytes_ = 0;
        large_ = false;
    }
    // Keeps the first `units` code units and gives back what the system can
    // of the rest.
    void shrink(std::size_t units) noexcept {
        if (large_) {
            const std::size_t keep = static_cast<std::size_t>(reinterpret_cast<unsigned char *>(data_ + units) -
                                                              static_cast<unsigned char *>(raw_));
            bytes_ = platform::shrink_large_block(raw_, bytes_, keep);
        }
    }

private:
    static constexpr std::size_t kAlignment = 64;
    static char16_t *Aligned(void *raw) noexcept {
        return reinterpret_cast<char16_t *>((reinterpret_cast<std::uintptr_t>(raw) + kAlignment - 1) &
                                            ~std::uintptr_t{kAlignment - 1});
    }
    static constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
    void *raw_ = nullptr;
    char16_t *data_ = nullptr;
    std::size_t bytes_ = 0;
    bool large_ = false;
};

} // namespace qexml3::tree
