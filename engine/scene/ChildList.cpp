// The children container and its search index.
#include "engine/scene/ChildList.h"
#include "engine/scene/Node.h"
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <unordered_map>

namespace cc {

// The children of a list by one key (a tag, a name), in one flat open-addressed table
// (linear probing, no allocation per entry), each slot holding the key's hash, the key itself
// (a long name is read from the child) and the first child in the list's order with that key:
// a look-up reads one slot and never the child, and a removal frees nothing. Keys that more
// than one child has keep their other children in a side map, ordered by place, so the first
// can be put back when it goes. `Keys` says what a slot holds and how a key is hashed and
// compared (TagKeys, NameKeys below).
template <class Keys>
class FirstByKey {
public:
    using Key = typename Keys::Key;
    using Slot = typename Keys::Slot;
    using ByPlace = bool (*)(const Node*, const Node*);

    Node* first(const Key& key) const {
        if (_slots.empty()) return nullptr;
        const Probe probe = find(key);
        return probe.found ? _slots[probe.at].first : nullptr;
    }
    void enter(const Key& key, Node* child, ByPlace less) {
        if ((_count + 1) * 4 > _slots.size() * 3) grow();
        const Probe probe = find(key);
        Slot& slot = _slots[probe.at];
        if (!probe.found) {
            Keys::fill(slot, probe.hash, key);
            slot.first = child;
            ++_count;
        } else if (less(child, slot.first)) {
            more(key, less).insert(slot.first);
            slot.first = child;
        } else {
            more(key, less).insert(child);
        }
    }
    void leave(const Key& key, Node* child) {
        if (_slots.empty()) return;
        const Probe probe = find(key);
        if (!probe.found) return;
        Slot& slot = _slots[probe.at];
        const auto others = _more.empty() ? _more.end() : _more.find(key);
        if (slot.first != child) {
            if (others == _more.end()) return;
            others->second.erase(child);
            if (others->second.empty()) _more.erase(others);
        } else if (others == _more.end()) {
            erase(probe.at);
        } else {
            slot.first = *others->second.begin();
            others->second.erase(others->second.begin());
            if (others->second.empty()) _more.erase(others);
        }
    }
    void reserve(size_t count) {
        size_t capacity = 16;
        while (capacity * 3 < count * 4) capacity *= 2;
        if (capacity > _slots.size()) rehash(capacity);
    }

private:
    struct Probe {
        size_t at;
        uint32_t hash;
        bool found;
    };
    using Group = std::set<Node*, ByPlace>;

    size_t mask() const { return _slots.size() - 1; }
    size_t home(uint32_t hash) const { return hash & mask(); }
    Probe find(const Key& key) const {
        const uint32_t hash = Keys::hashOf(key);
        for (size_t at = home(hash);; at = (at + 1) & mask()) {
            const Slot& slot = _slots[at];
            if (!slot.first) return {at, hash, false};
            if (slot.hash == hash && Keys::matches(slot, key)) return {at, hash, true};
        }
    }
    // Backward-shift deletion: later slots of the same run move into the gap when their home
    // lies at or before it, so no probe ever stops early at it.
    void erase(size_t gap) {
        --_count;
        for (size_t at = (gap + 1) & mask();; at = (at + 1) & mask()) {
            Slot& slot = _slots[at];
            if (!slot.first) break;
            const size_t want = home(slot.hash);
            if (((at - want) & mask()) >= ((at - gap) & mask())) {
                _slots[gap] = slot;
                gap = at;
            }
        }
        _slots[gap].first = nullptr;
    }
    void grow() { rehash(_slots.empty() ? 16 : _slots.size() * 2); }
    void rehash(size_t capacity) {
        std::vector<Slot> old(capacity, Slot{});
        old.swap(_slots);
        for (const Slot& slot : old) {
            if (!slot.first) continue;
            size_t at = home(slot.hash);
            while (_slots[at].first) at = (at + 1) & mask();
            _slots[at] = slot;
        }
    }
    Group& more(const Key& key, ByPlace less) {
        auto found = _more.find(key);
        if (found == _more.end()) found = _more.emplace(key, Group(less)).first;
        return found->second;
    }

    std::vector<Slot> _slots; // a power of two of them, at most three quarters full
    size_t _count = 0;
    std::unordered_map<Key, Group> _more; // keys of more than one child
};

// Tags: a slot of 16 bytes, four to a cache line.
struct TagKeys {
    using Key = int;
    struct Slot {
        uint32_t hash;
        int tag;
        Node* first; // null in an empty slot
    };
    // Tags are often small numbers in a row: the multiply spreads them over the table.
    static uint32_t hashOf(int tag) {
        return static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(tag)) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    static bool matches(const Slot& slot, int tag) { return slot.tag == tag; }
    static void fill(Slot& slot, uint32_t hash, int tag) {
        slot.hash = hash;
        slot.tag = tag;
    }
};

// Names: a slot of 32 bytes, the name in place when it is short.
struct NameKeys {
    using Key = std::string;
    // A name this long or shorter is kept in its slot; a longer one is read from the child.
    static constexpr size_t kInline = 19;
    static constexpr uint8_t kLong = 0xff;
    struct Slot {
        uint32_t hash;
        uint8_t length; // the name's length, or kLong for a name not kept here
        char text[kInline];
        Node* first; // null in an empty slot
    };
    // A short hash of our own, in line: a look-up's own work stays small beside the one slot
    // it reads, so that look-ups in a row overlap their waits for memory.
    static uint32_t hashOf(const std::string& name) {
        const char* p = name.data();
        size_t n = name.size();
        uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            h = (h ^ word) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        uint64_t tail = 0;
        for (size_t i = 0; i < n; ++i) tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return static_cast<uint32_t>(h);
    }
    static bool matches(const Slot& slot, const std::string& name) {
        if (slot.length != kLong)
            return slot.length == name.size() && std::memcmp(slot.text, name.data(), name.size()) == 0;
        return name.size() > kInline && slot.first->getName() == name;
    }
    static void fill(Slot& slot, uint32_t hash, const std::string& name) {
        slot.hash = hash;
        std::memset(slot.text, 0, sizeof slot.text);
        if (name.size() <= kInline) {
            slot.length = static_cast<uint8_t>(name.size());
            std::memcpy(slot.text, name.data(), name.size());
        } else {
            slot.length = kLong;
        }
    }
};

// The children of a list by tag (by name): for each, those that have it, ordered by their
// place in the list, so that the first of a tag in the list's order is the first the tree
// holds for it. The places of the children change only by closing empty slots (which keeps
// their order) and by sorting (which drops the index; the next search builds it again).
struct ChildIndex {
    static bool before(const Node* a, const Node* b) { return a->_indexInParent < b->_indexInParent; }
    FirstByKey<TagKeys> byTag;
    FirstByKey<NameKeys> byName;
    bool tags = false, names = false; // which of the two is built

    void add(Node* child) {
        if (tags) byTag.enter(child->_tag, child, &before);
        if (names) byName.enter(child->getName(), child, &before);
    }
    void remove(Node* child) {
        if (tags) byTag.leave(child->_tag, child);
        if (names) byName.leave(child->getName(), child);
    }
};

namespace {

// A search of fewer children than this reads them in order; one of more builds the index.
constexpr ssize_t kIndexedFrom = 32;

} // namespace

ChildList::~ChildList() {
    for (Node* child : takeAll())
        if (child) child->release();
}

namespace {

constexpr size_t wordsFor(size_t slots) { return (slots + 63) / 64; }

} // namespace

Node* ChildList::at(ssize_t index) const {
    if (index < 0 || index >= size()) return nullptr;
    if (!_block->holes) return _block->slots[index];
    for (uint32_t i = 0; i < _block->used; ++i)
        if (!emptyAt(i)) {
            if (index == 0) return _block->slots[i];
            --index;
        }
    return nullptr;
}

ssize_t ChildList::getIndex(const Node* child) const {
    if (!child) return -1;
    ssize_t live = 0;
    for (uint32_t i = 0, used = static_cast<uint32_t>(slotCount()); i < used; ++i) {
        if (emptyAt(i)) continue;
        if (_block->slots[i] == child) return live;
        ++live;
    }
    return -1;
}

std::vector<Node*> ChildList::slotsWithGaps() const {
    std::vector<Node*> all(slots(), slots() + slotCount());
    if (hasHoles())
        for (size_t i = 0; i < all.size(); ++i)
            if (emptyAt(i)) all[i] = nullptr;
    return all;
}

Vector<Node*> ChildList::copy() const {
    Vector<Node*> out(size());
    for (Node* child : *this) out.pushBack(child);
    return out;
}

void ChildList::reserveSlots(size_t count) {
    if (_block && _block->capacity >= count) return;
    size_t capacity = _block ? _block->capacity : 0;
    capacity = std::max<size_t>(std::max<size_t>(capacity * 2, 4), count);
    auto* grown = static_cast<Block*>(std::realloc(_block, offsetof(Block, slots) + capacity * sizeof(Node*)));
    if (!grown) throw std::bad_alloc();
    if (!_block) {
        grown->used = 0;
        grown->holes = 0;
        grown->unsorted = false;
        grown->index = nullptr;
        grown->emptied = nullptr;
    }
    if (uint64_t* const bits = grown->emptied) {
        const size_t had = wordsFor(grown->capacity), words = wordsFor(capacity);
        auto* more = static_cast<uint64_t*>(std::realloc(bits, words * sizeof(uint64_t)));
        if (!more) {
            _block = grown; // larger, but counted at the capacity its bits cover
            throw std::bad_alloc();
        }
        std::memset(more + had, 0, (words - had) * sizeof(uint64_t));
        grown->emptied = more;
    }
    grown->capacity = static_cast<uint32_t>(capacity);
    _block = grown;
}

void ChildList::setIndex(ChildIndex* index) const {
    delete _block->index;
    _block->index = index;
}

void ChildList::dropIndex() const {
    if (_block && _block->index) setIndex(nullptr);
}

void ChildList::append(Node* child) {
    reserveSlots(slotCount() + 1);
    child->retain();
    child->_indexInParent = _block->used;
    _block->slots[_block->used++] = child;
    if (_block->index) _block->index->add(child);
}

void ChildList::insertAt(size_t place, Node* child) {
    dropIndex();
    closeHoles();
    reserveSlots(slotCount() + 1);
    place = std::min(place, slotCount());
    child->retain();
    Node** slots = _block->slots;
    std::move_backward(slots + place, slots + _block->used, slots + _block->used + 1);
    slots[place] = child;
    ++_block->used;
    for (size_t i = place; i < _block->used; ++i)
        if (slots[i]) slots[i]->_indexInParent = static_cast<unsigned>(i);
}

void ChildList::clearSlot(size_t place, Node* child) {
    assert(holdsAt(place, child));
    const bool last = place + 1 == _block->used;
    if (!last && !_block->emptied) {
        _block->emptied = static_cast<uint64_t*>(std::calloc(wordsFor(_block->capacity), sizeof(uint64_t)));
        if (!_block->emptied) throw std::bad_alloc();
    }
    if (_block->index) _block->index->remove(child);
    if (last) {
        // The last slot goes at once, with any empty ones before it: removing children from
        // the back (as removing all of them does) never closes slots.
        --_block->used;
        while (_block->used && emptyAt(_block->used - 1)) {
            const size_t last = --_block->used;
            _block->emptied[last >> 6] &= ~(uint64_t{1} << (last & 63));
            --_block->holes;
        }
    } else {
        _block->emptied[place >> 6] |= uint64_t{1} << (place & 63);
        ++_block->holes;
    }
    child->release();
}

void ChildList::eraseAt(size_t place) {
    closeHoles();
    Node* child = _block->slots[place];
    if (_block->index) _block->index->remove(child);
    Node** slots = _block->slots;
    std::move(slots + place + 1, slots + _block->used, slots + place);
    --_block->used;
    for (size_t i = place; i < _block->used; ++i)
        if (slots[i]) slots[i]->_indexInParent = static_cast<unsigned>(i);
    if (child) child->release();
}

void ChildList::closeHoles() const {
    if (!hasHoles()) return;
    Node** slots = _block->slots;
    uint32_t out = 0;
    for (uint32_t i = 0; i < _block->used; ++i)
        if (!emptyAt(i)) {
            Node* child = slots[i];
            child->_indexInParent = out; // the order is kept: the index stays true
            slots[out++] = child;
        }
    std::memset(_block->emptied, 0, wordsFor(_block->used) * sizeof(uint64_t));
    _block->used = out;
    _block->holes = 0;
}

ChildIndex* ChildList::searchIndex() const {
    if (size() < kIndexedFrom) return nullptr;
    if (!_block->index) _block->index = new ChildIndex();
    return _block->index;
}

Node* ChildList::findByTag(int tag) const {
    ChildIndex* index = searchIndex();
    if (!index) {
        for (Node* child : *this)
            if (child->_tag == tag) return child;
        return nullptr;
    }
    if (!index->tags) {
        index->tags = true;
        index->byTag.reserve(static_cast<size_t>(size()));
        for (Node* child : *this) index->byTag.enter(child->_tag, child, &ChildIndex::before);
    }
    return index->byTag.first(tag);
}

Node* ChildList::findByName(const std::string& name) const {
    ChildIndex* index = searchIndex();
    if (!index) {
        for (Node* child : *this)
            if (child->getName() == name) return child;
        return nullptr;
    }
    if (!index->names) {
        index->names = true;
        index->byName.reserve(static_cast<size_t>(size()));
        for (Node* child : *this) index->byName.enter(child->getName(), child, &ChildIndex::before);
    }
    return index->byName.first(name);
}

bool ChildList::indexes(const Node* child) const {
    return _block && _block->index && holdsAt(child->_indexInParent, child);
}

void ChildList::forget(Node* child) const { _block->index->remove(child); }
void ChildList::remember(Node* child) const { _block->index->add(child); }

void ChildList::sortStableByZ() {
    closeHoles();
    if (!_block) return;
    dropIndex();
    Node** slots = _block->slots;
    std::stable_sort(slots, slots + _block->used,
                     [](const Node* a, const Node* b) { return a->_localZOrder < b->_localZOrder; });
    for (uint32_t i = 0; i < _block->used; ++i) slots[i]->_indexInParent = i;
}

std::vector<Node*> ChildList::takeAll() {
    std::vector<Node*> all;
    if (!_block) return all;
    all.reserve(size());
    for (uint32_t i = 0; i < _block->used; ++i)
        if (!emptyAt(i)) all.push_back(_block->slots[i]);
    Block* block = _block;
    _block = nullptr;
    delete block->index;
    std::free(block->emptied);
    std::free(block);
    return all;
}

} // namespace cc
