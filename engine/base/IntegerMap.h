// A map from integer keys (addresses, ids) to small values in one open-addressed array, for
// the bookkeeping that a frame does per object: a lookup is one probe of one array, not a
// walk to a node of its own, and inserting and erasing allocate nothing (only growing does).
// Erasing shifts the entries behind it back, so no markers build up. A value moves when the
// map changes: references to values last until the next insert or erase.
#pragma once
#include "engine/base/HugePages.h"
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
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
        return true;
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

    // How many slots a look-up of the key reads (to its slot, or to the empty slot that says
    // it is absent): what a find and an erase pay; for tests.
    std::size_t probes(std::uint64_t key) const {
        if (_size == 0) return 0;
        const std::uint64_t k = stored(key);
        std::size_t n = 1;
        for (std::size_t i = home(k); _slots[i].key != k && _slots[i].key != kEmpty; i = (i + 1) & mask()) ++n;
        return n;
    }

private:
    struct Slot {
        std::uint64_t key = kEmpty;
        V value{};
    };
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

// A map from the addresses of objects cut from slabs (engine/base/SlabPool.h) to small values,
// for tables that are walked in the order the objects were made (a game stops the actions of
// nodes made together in the order it made them). A slab that holds KeysForABlock keys or more
// gets a block of its own, one slot per 2^GranuleBits bytes of the slab, found through a small
// directory by the slab's number; a key's slot is its granule's in its slab's block. So the keys
// of one slab sit in neighbouring slots (such a walk reaches a new part of the table once per
// slab), and a look-up reads the directory entry (a few KiB for a big scene, kept in the cache
// by use) and one slot: no probing, whatever addresses the slabs have. (Homes hashed from the
// slab number in one array made runs of full slots wherever two slabs' windows overlapped,
// which depends on where the slabs lie: erasing in order then walked each run to its end.)
//
// The other keys go to an overflow map with scattered homes: those of a slab with fewer keys
// (so that a few keys in many slabs do not hold a block each: a block costs at most
// 1/KeysForABlock of itself per key), those that came before their slab had its block, and
// those whose granule's slot holds another key (objects smaller than 2^GranuleBits bytes, or
// any integer): any key works. A block goes back to the map's spares when its last key leaves;
// blocks come from chunks that the map keeps until it is destroyed (as an IntegerMap keeps its
// array), in huge pages once the map holds 2 MiB of them.
template <class V, unsigned SlabBits, unsigned GranuleBits, unsigned KeysForABlock = 16>
class SlabBlockMap {
    static_assert(GranuleBits < SlabBits, "a slab holds several granules");
    static_assert(KeysForABlock >= 1, "a block holds keys");
    static_assert(std::is_trivially_destructible<V>::value, "values are copied and dropped without a destructor");

public:
    SlabBlockMap() = default;
    SlabBlockMap(const SlabBlockMap&) = delete;
    SlabBlockMap& operator=(const SlabBlockMap&) = delete;
    ~SlabBlockMap() { dropChunks(); }

    // The key's value, or null.
    V* find(std::uint64_t key) {
        if (_size == 0) return nullptr;
        if (_lastValue && _lastKey == key) return _lastValue;
        Directory* d = entry(key >> SlabBits);
        if (!d) return nullptr;
        V* found = nullptr;
        if (d->block && d->block[granule(key)].key == stored(key))
            found = &d->block[granule(key)].value;
        else if (mayOverflow(*d, key))
            found = _overflow.find(key);
        if (found) {
            _lastKey = key;
            _lastValue = found;
        }
        return found;
    }
    const V* find(std::uint64_t key) const { return const_cast<SlabBlockMap*>(this)->find(key); }
    bool contains(std::uint64_t key) const { return find(key) != nullptr; }

    // The key's value, made (value-initialised) when the key is new.
    V& operator[](std::uint64_t key) {
        const std::uint64_t slab = key >> SlabBits;
        Directory* d = entry(slab);
        if (d) {
            if (d->block) {
                Slot& s = d->block[granule(key)];
                if (s.key == stored(key)) return s.value;
            }
            if (mayOverflow(*d, key))
                if (V* v = _overflow.find(key)) return *v;
        } else {
            _last = nullptr; // the directory changes
            d = &_directory[slab];
        }
        _lastValue = nullptr; // values in the overflow map may move
        try {
            if (!d->block && d->used + d->overflowed + 1 >= KeysForABlock) d->block = takeBlock();
            if (d->block && d->block[granule(key)].key == kEmpty) {
                Slot& s = d->block[granule(key)];
                s.key = stored(key);
                s.value = V();
                ++d->used;
                ++_size;
                return s.value;
            }
            V& v = _overflow[key];
            ++d->overflowed;
            d->overflowMask |= maskBit(key);
            ++_size;
            return v;
        } catch (...) {
            dropIfEmpty(slab, *d);
            throw;
        }
    }

    // True when the key was there.
    bool erase(std::uint64_t key) {
        if (_size == 0) return false;
        const std::uint64_t slab = key >> SlabBits;
        Directory* d = entry(slab);
        if (!d) return false;
        _lastValue = nullptr; // values in the overflow map may move
        Slot* s = d->block ? &d->block[granule(key)] : nullptr;
        if (s && s->key == stored(key)) {
            s->key = kEmpty;
            s->value = V();
            --d->used;
        } else if (mayOverflow(*d, key) && _overflow.erase(key)) {
            if (--d->overflowed == 0) d->overflowMask = 0;
        } else {
            return false;
        }
        --_size;
        dropIfEmpty(slab, *d);
        return true;
    }

    // Calls f(key, value) for every entry, in no particular order (the map must not change meanwhile).
    template <class F>
    void forEach(F&& f) const {
        _directory.forEach([&f](std::uint64_t, const Directory& d) {
            if (!d.block) return;
            for (std::size_t i = 0; i < kBlockSlots; ++i)
                if (d.block[i].key != kEmpty) f(d.block[i].key - 1, d.block[i].value);
        });
        _overflow.forEach(f);
    }

    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }

    // How many slots a look-up of the key reads: the directory's, the block's and the
    // overflow's; for tests.
    std::size_t probes(std::uint64_t key) const {
        if (_size == 0) return 0;
        std::size_t n = _directory.probes(key >> SlabBits);
        const Directory* d = _directory.find(key >> SlabBits);
        if (!d) return n;
        if (d->block) {
            ++n;
            if (d->block[granule(key)].key == stored(key)) return n;
        }
        return mayOverflow(*d, key) ? n + _overflow.probes(key) : n;
    }
    // Bytes of blocks made (in use and spare); for tests and the notes.
    std::size_t blockBytes() const { return _blocksMade * kBlockBytes; }

private:
    static constexpr std::size_t kBlockSlots = std::size_t{1} << (SlabBits - GranuleBits);
    struct Slot {
        std::uint64_t key = kEmpty;
        V value{};
    };
    static constexpr std::size_t kBlockBytes = kBlockSlots * sizeof(Slot);
    struct Directory {
        Slot* block = nullptr;
        std::uint32_t used = 0;         // keys in the block
        std::uint32_t overflowed = 0;   // keys of this slab in the overflow map
        std::uint64_t overflowMask = 0; // maskBit of each of them (cleared with the last)
    };
    struct Chunk {
        void* memory;
        std::size_t bytes;
        bool huge;
    };
    // Keys are stored plus one, so that every key (0 too) differs from the empty slot's.
    static constexpr std::uint64_t kEmpty = 0;
    static std::uint64_t stored(std::uint64_t key) { return key + 1; }
    static std::size_t granule(std::uint64_t key) {
        return static_cast<std::size_t>((key >> GranuleBits) & (kBlockSlots - 1));
    }
    // Whether the key may be in the overflow map: a look-up of a key that is not in the map
    // (a node without actions that is destroyed) mostly stops at the slab's entry and block.
    static std::uint64_t maskBit(std::uint64_t key) { return std::uint64_t{1} << ((key >> GranuleBits) & 63); }
    static bool mayOverflow(const Directory& d, std::uint64_t key) { return (d.overflowMask & maskBit(key)) != 0; }

    // A block whose last key left goes back to the spares (every slot of it empty again); the
    // slab's entry goes when it has no key left.
    void dropIfEmpty(std::uint64_t slab, Directory& d) noexcept {
        if (d.block && d.used == 0) {
            _spares.push_back(d.block); // within the room reserved for every block made
            d.block = nullptr;
        }
        if (d.used == 0 && d.overflowed == 0) {
            _last = nullptr;
            _directory.erase(slab);
        }
    }
    Slot* takeBlock() {
        if (_spares.empty()) addChunk();
        Slot* block = _spares.back();
        _spares.pop_back();
        return block;
    }
    // Blocks from the general heap, each chunk as big as all before it, until they make 2 MiB;
    // then 2 MiB at a time in huge pages (a look-up in no particular order then costs no walk of
    // the page tables). So the chunks hold at most twice the most blocks ever in use.
    void addChunk() {
        constexpr std::size_t kPerHugePage = hugepages::kPageBytes / kBlockBytes;
        std::size_t blocks = _blocksMade < 4 ? 4 : _blocksMade;
        void* memory = nullptr;
        bool huge = false;
        if (kPerHugePage > 0 && _blocksMade >= kPerHugePage) {
            blocks = kPerHugePage;
            memory = hugepages::map(hugepages::kPageBytes);
            huge = memory != nullptr;
        }
        if (!memory) memory = ::operator new(blocks * kBlockBytes);
        const Chunk chunk{memory, huge ? hugepages::kPageBytes : blocks * kBlockBytes, huge};
        try {
            _spares.reserve(_blocksMade + blocks);
            _chunks.push_back(chunk);
        } catch (...) {
            release(chunk);
            throw;
        }
        Slot* first = static_cast<Slot*>(memory);
        for (std::size_t i = 0; i < blocks * kBlockSlots; ++i) new (first + i) Slot();
        // Handed out lowest first.
        for (std::size_t i = blocks; i-- > 0;) _spares.push_back(first + i * kBlockSlots);
        _blocksMade += blocks;
    }
    static void release(const Chunk& chunk) noexcept {
        if (chunk.huge)
            hugepages::unmap(chunk.memory, chunk.bytes);
        else
            ::operator delete(chunk.memory);
    }
    void dropChunks() noexcept {
        for (const Chunk& c : _chunks) release(c);
        _chunks.clear();
    }

    // The slab's entry. Look-ups come in runs on one slab (the nodes made together), so the
    // last entry found is kept, until the directory next changes; and the last value found, for
    // runs on one key (the actions of one node stopped one by one), until the map next changes.
    Directory* entry(std::uint64_t slab) {
        if (_last && _lastSlab == slab) return _last;
        Directory* d = _directory.find(slab);
        _last = d;
        _lastSlab = slab;
        return d;
    }

    IntegerMap<Directory> _directory; // by slab number
    mutable Directory* _last = nullptr; // the entry of _lastSlab, or null
    mutable std::uint64_t _lastSlab = 0;
    V* _lastValue = nullptr; // the value of _lastKey, or null
    std::uint64_t _lastKey = 0;
    IntegerMap<V> _overflow;          // the keys not in a block
    std::vector<Slot*> _spares;       // empty blocks, the lowest last
    std::vector<Chunk> _chunks;
    std::size_t _blocksMade = 0;
    std::size_t _size = 0;
};

} // namespace cc
