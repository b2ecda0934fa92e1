// Nodes and attributes of a large load, in a few large blocks instead of the
// pool's 8192-byte ones: fewer allocations and, with large pages, far fewer
// page faults. Like the pool, it gives nothing back one by one. A tree that
// loads again rewinds it, so that the new nodes go into the blocks that are
// already mapped, and then gives back the blocks that the new nodes did not
// reach.
#pragma once

#include "platform/platform.hpp"
#include "tree/markup/rapidxml_config.hpp"

#include <cstddef>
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
        for (void *block : blocks_)
            platform::free_large_block(block, blockBytes_);
        blocks_.clear();
        current_ = 0;
        next_ = end_ = nullptr;
    }

    // Forgets every node but keeps the blocks, for the next load to fill.
    void Rewind() noexcept {
        current_ = 0;
        next_ = blocks_.empty() ? nullptr : static_cast<unsigned char *>(blocks_[0]);
        end_ = blocks_.empty() ? nullptr : next_ + kBlock;
    }

    // Gives back the blocks past the last one that holds a node.
    void ReleaseUnused() noexcept {
        const bool none = blocks_.empty() || (current_ == 0 && next_ == blocks_[0]);
        const std::size_t keep = none ? 0 : current_ + 1;
        for (std::size_t k = keep; k < blocks_.size(); ++k)
            platform::free_large_block(blocks_[k], blockBytes_);
        blocks_.resize(keep);
        if (none)
            Rewind();
    }

    std::size_t BlockCount() const noexcept { return blocks_.size(); }

private:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;
    // As the pool aligns: pointers are the strictest members of nodes.
    static constexpr std::size_t kAlign = alignof(rapidxml::xml_node<char16_t>);

    void *Take(std::size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (static_cast<std::size_t>(end_ - next_) < size) {
            if (next_ != nullptr && current_ + 1 < blocks_.size()) {
                next_ = static_cast<unsigned char *>(blocks_[++current_]); // a block kept from a load before
            } else {
                blocks_.reserve(blocks_.size() + 1);
                std::size_t bytes = kBlock;
                next_ = static_cast<unsigned char *>(platform::allocate_large_block(bytes));
                blockBytes_ = bytes;
                blocks_.push_back(next_);
                current_ = blocks_.size() - 1;
            }
            end_ = next_ + kBlock;
        }
        void *taken = next_;
        next_ += size;
        return taken;
    }

    std::vector<void *> blocks_;
    std::size_t current_ = 0; // the block that next_ points into
    unsigned char *next_ = nullptr;
    unsigned char *end_ = nullptr;
    std::size_t blockBytes_ = 0; // the size of every block, as allocated
};

} // namespace qexml3::markup
