// A map from integer keys (addresses, ids) to small values in one open-addressed array, for
// the bookkeeping that a frame does per object: a lookup is one probe of one array, not a
// walk to a node of its own, and inserting and erasing allocate nothing (only growing does).
// Erasing shifts the entries behind it back, so no markers build up. A value moves when the
// map changes: references to values last until the next insert or erase.
#pragma once
#include "engine/base/HugePages.h"
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cc {

// Where a key's search starts. Scattered: anywhere in the array (Fibonacci hashing: the
// product's top bits, since the low bits of ids and addresses repeat).
struct ScatteredSlots {
    static std::size_t home(std::uint64_t key, unsigned bits) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
};

// For addresses of objects that are made together and are often looked up in the order they
// were made (nodes from one slab): the objects of one 4 KiB page start their search in
// neighbouring slots (one slot per 64 bytes of the page), and the pages are scattered. A
// walk over such objects then walks the array too, where scattered slots would cost a cache
// and a TLB miss per object once the array outgrows the caches. A table small enough to stay
// in the processor's cache scatters its keys as above (a few objects made together would
// otherwise sit in one run that every look-up of an absent key landing in it walks).
struct NearbySlots {
    static std::size_t home(std::uint64_t key, unsigned bits) {
        if (bits < 12) return ScatteredSlots::home(key, bits);
        const std::uint64_t page = ScatteredSlots::home(key >> 12, bits);
        return static_cast<std::size_t>((page + ((key >> 6) & 63)) & ((std::uint64_t{1} << bits) - 1));
    }
};

template <class V, class Home = ScatteredSlots>
class IntegerMap {
public:
    // The key's value, or null.
    V* find(std::uint64_t key) {
        if (_size == 0) return nullptr;
        const std::uint64_t k = stored(key);
        for (std::size_t i = home(k);; i = (i + 1) & mask()) {
            if (_slots[i].key == k) return &_slots[i].value;
            if (_slots[i].key == kEmpty) return nullptr;
        }
    }
    const V* find(std::uint64_t key) const { return const_cast<IntegerMap*>(this)->find(key); }
    bool contains(std::uint64_t key) const { return find(key) != nullptr; }

    // The key's value, made (value-initialised) when the key is new.
    V& operator[](std::uint64_t key) {
        if ((_size + 1) * 2 > _slots.size()) grow();
        const std::uint64_t k = stored(key);
        std::size_t i = home(k);
        for (; _slots[i].key != kEmpty; i = (i + 1) & mask())
            if (_slots[i].key == k) return _slots[i].value;
        _slots[i].key = k;
        _slots[i].value = V();
        ++_size;
        return _slots[i].value;
    }

    // True when the key was there.
    bool erase(std::uint64_t key) {
        if (_size == 0) return false;
        const std::uint64_t k = stored(key);
        std::size_t i = home(k);
        for (; _slots[i].key != k; i = (i + 1) & mask())
            if (_slots[i].key == kEmpty) return false;
        eraseSlot(i);
        return true;
    }

    // Erases the entry whose value find() or operator[] gave, without searching for it again.
    void eraseFound(V* value) {
        const auto* slot = reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(value) - offsetof(Slot, value));
        eraseSlot(static_cast<std::size_t>(slot - _slots.data()));
    }

    // Calls f(key, value) for every entry, in no particular order (the map must not change meanwhile).
    template <class F>
    void forEach(F&& f) const {
        for (const Slot& s : _slots)
            if (s.key != kEmpty) f(s.key - 1, s.value);
    }

    // Calls f(value) for every entry, which may change the value (not the map).
    template <class F>
    void forEachValue(F&& f) {
        for (Slot& s : _slots)
            if (s.key != kEmpty) f(s.value);
    }

    void clear() {
        _slots.clear();
        _size = 0;
    }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }

private:
    struct Slot {
        std::uint64_t key = kEmpty;
        V value{};
    };
    void eraseSlot(std::size_t i) {
        // Each entry after the hole that may sit in it (its home is not between the hole and
        // itself) moves back into it.
        for (std::size_t j = (i + 1) & mask(); _slots[j].key != kEmpty; j = (j + 1) & mask()) {
            const std::size_t h = home(_slots[j].key);
            if (((j - h) & mask()) >= ((j - i) & mask())) {
                _slots[i] = _slots[j];
                i = j;
            }
        }
        _slots[i].key = kEmpty;
        --_size;
    }
    // Keys are stored plus one, so that every key (0 too) differs from the empty slot's.
    static constexpr std::uint64_t kEmpty = 0;
    static std::uint64_t stored(std::uint64_t key) { return key + 1; }
    std::size_t mask() const { return _slots.size() - 1; }
    std::size_t home(std::uint64_t k) const {
        return Home::home(k, static_cast<unsigned>(__builtin_ctzll(_slots.size())));
    }
    void grow() {
        // Twice the room: at most half full, a quarter after growing.
        std::size_t capacity = 16;
        while (capacity < (_size + 1) * 3) capacity *= 2;
        std::vector<Slot, TableAllocator<Slot>> old(capacity);
        old.swap(_slots);
        _size = 0;
        for (const Slot& s : old) {
            if (s.key == kEmpty) continue;
            const std::uint64_t k = s.key;
            std::size_t i = home(k);
            while (_slots[i].key != kEmpty) i = (i + 1) & mask();
            _slots[i] = s;
            ++_size;
        }
    }

    // A table of a big scene (2 MiB and more) lies in huge pages (engine/base/HugePages.h).
    std::vector<Slot, TableAllocator<Slot>> _slots;
    std::size_t _size = 0;
};

} // namespace cc
