// A set of names that lie elsewhere (in the parsed text), for strict loads'
// check of repeated attribute names: open addressing in a power-of-two table
// whose slots keep each name's hash beside it, so that a lookup reads a
// name's units only when the hashes agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qexml3::markup {

template <class Ch>
class NameSet {
public:
    // Empties the set; a table grown for a large element is given back.
    void Clear() {
        if (slots_.size() > kFirstSize)
            std::vector<Slot>(kFirstSize).swap(slots_);
        else
            slots_.assign(kFirstSize, Slot{});
        used_ = 0;
    }

    bool Contains(const Ch *name, std::size_t size) const noexcept {
        if (slots_.empty())
            return false;
        const uint64_t hash = Hash(name, size);
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const Slot &slot = slots_[i];
            if (slot.name == nullptr)
                return false;
            if (slot.hash == hash && slot.size == size && std::memcmp(slot.name, name, size * sizeof(Ch)) == 0)
                return true;
        }
    }

    // Adds a name that the set does not hold; the units stay where they are.
    void Insert(const Ch *name, std::size_t size) {
        if (2 * (used_ + 1) > slots_.size())
            Grow();
        Place({name, size, Hash(name, size)});
        ++used_;
    }

private:
    struct Slot {
        const Ch *name = nullptr;
        std::size_t size = 0;
        uint64_t hash = 0;
    };
    static constexpr std::size_t kFirstSize = 64;

    std::size_t Mask() const noexcept { return slots_.size() - 1; }

    static uint64_t Hash(const Ch *name, std::size_t size) noexcept {
        uint64_t hash = 0xCBF29CE484222325u;
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<uint64_t>(name[i])) * 0x100000001B3u;
        return hash ^ (hash >> 29);
    }

    void Place(const Slot &slot) noexcept {
        std::size_t i = slot.hash & Mask();
        while (slots_[i].name != nullptr)
            i = (i + 1) & Mask();
        slots_[i] = slot;
    }

    void Grow() {
        std::vector<Slot> old(slots_.empty() ? kFirstSize : 2 * slots_.size());
        old.swap(slots_);
        for (const Slot &slot : old)
            if (slot.name != nullptr)
                Place(slot);
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

} // namespace qexml3::markup
