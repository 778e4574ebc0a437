// A set of pointers in one open-addressed array: inserting and erasing allocate nothing
// (only growing does), so a scene of many nodes that each enter and leave the set costs no
// allocation per node. Erasing leaves a marker that later inserts reuse; the table is
// rebuilt when markers and entries together fill it past half.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cc {

class PointerSet {
public:
    // True when the pointer was not in the set.
    bool insert(const void* p) {
        if (!p) return false;
        if ((_used + 1) * 2 > _slots.size()) grow();
        std::size_t i = home(p), marker = kNone;
        for (;; i = (i + 1) & mask()) {
            const void* s = _slots[i];
            if (s == p) return false;
            if (s == erased() && marker == kNone) marker = i;
            if (s == nullptr) break;
        }
        if (marker != kNone) {
            _slots[marker] = p;
        } else {
            _slots[i] = p;
            ++_used;
        }
        ++_size;
        return true;
    }

    // True when the pointer was in the set.
    bool erase(const void* p) {
        if (!p || _size == 0) return false;
        for (std::size_t i = home(p);; i = (i + 1) & mask()) {
            const void* s = _slots[i];
            if (s == nullptr) return false;
            if (s == p) {
                _slots[i] = erased();
                --_size;
                return true;
            }
        }
    }

    bool contains(const void* p) const {
        if (!p || _size == 0) return false;
        for (std::size_t i = home(p);; i = (i + 1) & mask()) {
            const void* s = _slots[i];
            if (s == nullptr) return false;
            if (s == p) return true;
        }
    }

    void clear() {
        _slots.clear();
        _size = _used = 0;
    }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }

private:
    static constexpr std::size_t kNone = ~std::size_t(0);
    // The marker of an erased slot: an address no object has.
    static const void* erased() { return reinterpret_cast<const void*>(std::uintptr_t(1)); }
    std::size_t mask() const { return _slots.size() - 1; }
    std::size_t home(const void* p) const {
        // Fibonacci hashing: the product's top bits (its low bits repeat for addresses a
        // fixed size apart, as objects from one slab are).
        std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> (64 - __builtin_ctzll(_slots.size())));
    }
    void grow() {
        // Room for twice the live entries; markers are dropped on the way.
        std::size_t capacity = 16;
        while (capacity < (_size + 1) * 4) capacity *= 2;
        std::vector<const void*> old(capacity, nullptr);
        old.swap(_slots);
        _used = _size = 0;
        for (const void* s : old)
            if (s != nullptr && s != erased()) insert(s);
    }

    std::vector<const void*> _slots; // nullptr: never used; erased(): erased
    std::size_t _size = 0;           // entries
    std::size_t _used = 0;           // entries and markers
};

} // namespace cc
