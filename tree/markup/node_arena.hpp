// Nodes and attributes of a large load, in a few large blocks instead of the
// pool's 8192-byte ones: fewer allocations and, with large pages, far fewer
// page faults. Like the pool, it gives nothing back one by one; its owner
// clears it with the document.
#pragma once

#include "platform/platform.hpp"
#include "tree/rapidxml_config.hpp"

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

    void Clear() noexcept {
        for (void *block : blocks_)
            platform::free_large_block(block, blockBytes_);
        blocks_.clear();
        next_ = end_ = nullptr;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;
    // As the pool aligns: pointers are the strictest members of nodes.
    static constexpr std::size_t kAlign = alignof(rapidxml::xml_node<char16_t>);

    void *Take(std::size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (static_cast<std::size_t>(end_ - next_) < size) {
            blocks_.reserve(blocks_.size() + 1);
            std::size_t bytes = kBlock;
            next_ = static_cast<unsigned char *>(platform::allocate_large_block(bytes));
            blockBytes_ = bytes;
            blocks_.push_back(next_);
            end_ = next_ + kBlock;
        }
        void *taken = next_;
        next_ += size;
        return taken;
    }

    std::vector<void *> blocks_;
    unsigned char *next_ = nullptr;
    unsigned char *end_ = nullptr;
    std::size_t blockBytes_ = 0; // the size of every block, as allocated
};

} // namespace qexml3::markup
