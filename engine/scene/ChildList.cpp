// The children container and its search index.
#include "engine/scene/ChildList.h"
#include "engine/scene/Node.h"
#include <algorithm>
#include <cstdlib>
#include <new>
#include <set>
#include <unordered_map>

namespace cc {

// The children of a list by tag (by name): for each, those that have it, ordered by their
// place in the list, so that the first of a tag in the list's order is the first the tree
// holds for it. The places of the children change only by closing empty slots (which keeps
// their order) and by sorting (which drops the index; the next search builds it again).
struct ChildIndex {
    static unsigned place(const Node* child) { return child->_indexInParent; }
    struct ByPlace {
        bool operator()(const Node* a, const Node* b) const { return place(a) < place(b); }
    };
    // The first child of a key kept apart: most keys belong to one child, which then costs
    // no node of the ordered set.
    struct Group {
        Node* first = nullptr;
        std::set<Node*, ByPlace> more;
    };
    std::unordered_map<int, Group> byTag;
    std::unordered_map<std::string, Group> byName;
    bool tags = false, names = false; // which of the two is built

    template <class Map, class Key>
    static void enter(Map& map, const Key& key, Node* child) {
        Group& group = map[key];
        if (!group.first) {
            group.first = child;
        } else if (place(child) < place(group.first)) {
            group.more.insert(group.first);
            group.first = child;
        } else {
            group.more.insert(child);
        }
    }
    template <class Map, class Key>
    static void leave(Map& map, const Key& key, Node* child) {
        const auto found = map.find(key);
        if (found == map.end()) return;
        Group& group = found->second;
        if (group.first != child) {
            group.more.erase(child);
        } else if (group.more.empty()) {
            map.erase(found);
        } else {
            group.first = *group.more.begin();
            group.more.erase(group.more.begin());
        }
    }
    template <class Map, class Key>
    static Node* first(const Map& map, const Key& key) {
        const auto found = map.find(key);
        return found == map.end() ? nullptr : found->second.first;
    }
    void add(Node* child) {
        if (tags) enter(byTag, child->_tag, child);
        if (names) enter(byName, child->getName(), child);
    }
    void remove(Node* child) {
        if (tags) leave(byTag, child->_tag, child);
        if (names) leave(byName, child->getName(), child);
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

Node* ChildList::at(ssize_t index) const {
    if (index < 0 || index >= size()) return nullptr;
    if (!_block->holes) return _block->slots[index];
    for (uint32_t i = 0; i < _block->used; ++i)
        if (Node* child = _block->slots[i]) {
            if (index == 0) return child;
            --index;
        }
    return nullptr;
}

ssize_t ChildList::getIndex(const Node* child) const {
    if (!child) return -1;
    ssize_t live = 0;
    for (uint32_t i = 0, used = static_cast<uint32_t>(slotCount()); i < used; ++i) {
        if (_block->slots[i] == child) return live;
        if (_block->slots[i]) ++live;
    }
    return -1;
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

void ChildList::clearSlot(size_t place) {
    Node* child = _block->slots[place];
    if (_block->index) _block->index->remove(child);
    _block->slots[place] = nullptr;
    if (place + 1 == _block->used) {
        // The last slot goes at once, with any empty ones before it: removing children from
        // the back (as removing all of them does) never closes slots.
        while (_block->used && !_block->slots[_block->used - 1]) {
            --_block->used;
            if (_block->used != place) --_block->holes;
        }
    } else {
        ++_block->holes;
    }
    child->release();
}

void ChildList::eraseAt(size_t place) {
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
        if (Node* child = slots[i]) {
            child->_indexInParent = out; // the order is kept: the index stays true
            slots[out++] = child;
        }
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
        for (Node* child : *this) ChildIndex::enter(index->byTag, child->_tag, child);
    }
    return ChildIndex::first(index->byTag, tag);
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
        for (Node* child : *this) ChildIndex::enter(index->byName, child->getName(), child);
    }
    return ChildIndex::first(index->byName, name);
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
        if (Node* child = _block->slots[i]) all.push_back(child);
    Block* block = _block;
    _block = nullptr;
    delete block->index;
    std::free(block);
    return all;
}

} // namespace cc
