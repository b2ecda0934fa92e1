// Nodes and attributes of a large load, in a few large blocks instead of the
// pool's 8192-byte ones: fewer allocations and, with large pages, far fewer
// page faults. Like the pool, it gives nothing back one by one. A tree that
// loads again rewinds it, so that the new nodes go into the blocks that are
// already mapped, and then gives back the blocks that the new nodes did not
// reach.
//
// A compacting parse also lends it the text it has read: the parse moves the
// strings that the tree keeps to the front of its text, and what lies
// between that front and the end of the last string moved is read and no
// longer needed. When a block is full and such a stretch is long enough, the
// next nodes go there, and the front of the text goes on behind them: the
// text's pages, already in memory, hold nodes that would otherwise fault in
// pages of a new block.
#pragma once

#include "platform/platform.hpp"
#include "tree/markup/rapidxml_config.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace qexml3::markup {

class NodeArena {
public:
    rapidxml::xml_node<char16_t> *Node(rapidxml::node_type type) {
        return new (Take(sizeof(rapidxml::xml_node<char16_t>))) rapidxml::xml_node<char16_t>(type);
    }
    rapidxml::xml_attribute<char16_t> *Attribute() {
        return new (Take(sizeof(rapidxml::xml_attribute<char16_t>))) rapidxml::xml_attribute<char16_t>();
    }
    NodeArena() noexcept = default;
    NodeArena(const NodeArena &) = delete;
    NodeArena &operator=(const NodeArena &) = delete;
    ~NodeArena() { Clear(); }

    // Gives back every block.
    void Clear() noexcept {
        for (const Block &block : blocks_)
            platform::free_large_block(block.at, block.bytes);
        blocks_.clear();
        Rewind();
    }

    // Forgets every node but keeps the blocks, for the next load to fill,
    // and forgets the text lent by the load before.
    void Rewind() noexcept {
        used_ = 0;
        next_ = end_ = nullptr;
        StopLending();
    }

    // Gives back the blocks past the last one that holds a node, and what
    // the system can of that one past its last node.
    void ReleaseUnused() noexcept {
        for (std::size_t k = used_; k < blocks_.size(); ++k)
            platform::free_large_block(blocks_[k].at, blocks_[k].bytes);
        blocks_.resize(used_);
        if (used_ > 0) {
            Block &last = blocks_.back();
            auto *at = static_cast<unsigned char *>(last.at);
            if (next_ > at && next_ <= at + last.room) {
                last.bytes = platform::shrink_large_block(last.at, last.bytes, static_cast<std::size_t>(next_ - at));
                if (last.bytes < last.room)
                    last.room = last.bytes;
                end_ = at + last.room;
            }
        }
        StopLending();
    }

    std::size_t BlockCount() const noexcept { return blocks_.size(); }
    // The bytes of every block, as the system holds them.
    std::size_t BlockBytes() const noexcept {
        std::size_t bytes = 0;
        for (const Block &block : blocks_)
            bytes += block.bytes;
        return bytes;
    }

    // The text of a compacting parse, from `text` on. `Front()` is where the
    // parse puts the next string it keeps: always after every stretch lent.
    // The parse calls Passed with the end of each string it has moved. The
    // next node goes to a block: a stretch lent before may lie in this text.
    void LendText(char16_t *text) noexcept {
        next_ = end_ = nullptr;
        front_ = text;
        passed_ = text;
        lending_ = true;
    }
    char16_t *&Front() noexcept { return front_; }
    void Passed(const char16_t *to) noexcept { passed_ = to; }
    // Lends nothing more; the nodes already placed in the text stay there.
    void StopLending() noexcept {
        lending_ = false;
        front_ = nullptr;
        passed_ = nullptr;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;
    // The shortest stretch of read text worth lending.
    static constexpr std::size_t kLentStretch = std::size_t{64} << 10;
    // As the pool aligns: pointers are the strictest members of nodes.
    static constexpr std::size_t kAlign = alignof(rapidxml::xml_node<char16_t>);

    void *Take(std::size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (static_cast<std::size_t>(end_ - next_) < size)
            Refill();
        void *taken = next_;
        next_ += size;
        return taken;
    }

    // A stretch of read text, or else the next block: one kept from a load
    // before, or a new one.
    void Refill() {
        if (lending_) {
            const auto from = (reinterpret_cast<std::uintptr_t>(front_) + kAlign - 1) & ~std::uintptr_t{kAlign - 1};
            const auto to = reinterpret_cast<std::uintptr_t>(passed_) & ~std::uintptr_t{kAlign - 1};
            if (to > from && to - from >= kLentStretch) {
                next_ = reinterpret_cast<unsigned char *>(from);
                end_ = reinterpret_cast<unsigned char *>(to);
                front_ = reinterpret_cast<char16_t *>(to);
                return;
            }
        }
        if (used_ == blocks_.size()) {
            blocks_.reserve(blocks_.size() + 1);
            std::size_t bytes = kBlock;
            void *block = platform::allocate_large_block(bytes);
            blocks_.push_back({block, bytes, kBlock});
        }
        const Block &block = blocks_[used_++];
        next_ = static_cast<unsigned char *>(block.at);
        end_ = next_ + block.room;
    }

    // A block as allocated (`bytes`, which its release takes) and the room
    // that nodes may fill in it: less once the last load gave back its end.
    struct Block {
        void *at;
        std::size_t bytes;
        std::size_t room;
    };
    std::vector<Block> blocks_;
    std::size_t used_ = 0; // the blocks that this load has taken, from the first
    unsigned char *next_ = nullptr;
    unsigned char *end_ = nullptr;
    bool lending_ = false;
    char16_t *front_ = nullptr;        // where the parse keeps its next string
    const char16_t *passed_ = nullptr; // the end of the last string it moved
};

} // namespace qexml3::markup
