// The container of a node's children: the one way anything reads them.
#pragma once
#include "engine/base/Vector.h"
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cc {

class Node;
struct ChildIndex;

// A node's children (or a protected node's parts), each retained, in slots. A child that
// leaves may leave its slot empty for a while (closing it at once would shift every later
// child at each removal); the list closes the slots before it hands out places, and its
// iteration passes over empty ones. Nothing outside the list reaches the slots themselves,
// so no walk can read an empty slot as a child.
//
// An emptied slot is marked in a bitmap of its own (one bit a slot), not in the slot: the
// slot keeps the pointer of the child that left, which may be gone, and every read of the
// slots asks the bitmap first. Removing a child from a large list then writes a bit in a
// small array that stays in the cache, where clearing the slot would reach a line of a large
// array at random, and one only known once the child's place has been read from the child.
//
// Iteration reads the list as it is at each step: a walk whose work removes or adds
// children goes on without reading freed memory (it sees the children added at the end,
// not those removed).
//
// The list keeps everything in one block on the heap (a node without children pays one
// pointer), with the search index of its children by tag and by name, which a node builds
// when a search meets many children (see Node::getChildByTag).
class ChildList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node*;
        using difference_type = std::ptrdiff_t;
        using pointer = Node* const*;
        using reference = Node*;

        const_iterator() = default;
        Node* operator*() const { return _list->_block->slots[_at]; }
        const_iterator& operator++() {
            ++_at;
            skipEmpty();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            const bool done = finished(), otherDone = other.finished();
            return done || otherDone ? done == otherDone : _at == other._at;
        }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        friend class ChildList;
        const_iterator(const ChildList* list, uint32_t at) : _list(list), _at(at) { skipEmpty(); }
        bool finished() const { return !_list || !_list->_block || _at >= _list->_block->used; }
        void skipEmpty() {
            while (!finished() && _list->emptyAt(_at)) ++_at;
        }
        const ChildList* _list = nullptr;
        uint32_t _at = 0;
    };
    using iterator = const_iterator;

    ChildList() = default;
    ~ChildList();
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(); }
    // The children (empty slots are not counted).
    ssize_t size() const { return _block ? static_cast<ssize_t>(_block->used - _block->holes) : 0; }
    bool empty() const { return size() == 0; }
    // The child at `index` in the list's order (null out of range).
    Node* at(ssize_t index) const;
    Node* front() const { return at(0); }
    Node* back() const { return at(size() - 1); }
    // The place of `child` in the list's order (-1 when it is not there).
    ssize_t getIndex(const Node* child) const;
    bool contains(const Node* child) const { return getIndex(child) != -1; }
    // A copy, each child retained by it: for a walk that must see the list as it was.
    Vector<Node*> copy() const;
    operator Vector<Node*>() const { return copy(); }

private:
    // Only the nodes that own lists change them.
    friend class Node;
    friend class ProtectedNode;

    struct Block {
        uint32_t used;      // slots in use, empty ones included
        uint32_t capacity;
        uint32_t holes;     // empty slots among the used ones (never the last one)
        bool unsorted;      // children came out of z order since the last sort (Node's)
        ChildIndex* index;  // owned; null until a node builds it
        // A bit for each slot, set while it is empty (its pointer stale); `capacity` bits,
        // owned, null until the first slot is emptied. No bit is set at or past `used`.
        uint64_t* emptied;
        Node* slots[1];     // `capacity` of them
    };
    // Whether slot `place` (one of the used ones) is empty.
    bool emptyAt(size_t place) const {
        return _block->holes && ((_block->emptied[place >> 6] >> (place & 63)) & 1);
    }

    // The slots, for the owner's own walks and sort, which begin once the empty ones are
    // closed (an empty slot's pointer is stale: see emptyAt).
    Node* const* slots() const { return _block ? _block->slots : nullptr; }
    Node** slots() { return _block ? _block->slots : nullptr; }
    size_t slotCount() const { return _block ? _block->used : 0; }
    bool hasHoles() const { return _block && _block->holes; }
    bool unsorted() const { return _block && _block->unsorted; }
    void setUnsorted(bool unsorted) const {
        if (_block) _block->unsorted = unsorted;
    }
    // Whether slot `place` holds `child`.
    bool holdsAt(size_t place, const Node* child) const {
        return place < slotCount() && !emptyAt(place) && _block->slots[place] == child;
    }
    // The slots as they are, null for an empty one.
    std::vector<Node*> slotsWithGaps() const;
    ChildIndex* index() const { return _block ? _block->index : nullptr; }
    void setIndex(ChildIndex* index) const; // the list must have a block
    void dropIndex() const;

    // The first child in the list's order with `tag` (`name`), or null: the caller puts the
    // list in order first. A list of many children answers from its index (made by the first
    // search, kept up to date from then on), a short one by reading the children.
    Node* findByTag(int tag) const;
    Node* findByName(const std::string& name) const;
    // The index, made (empty) now if the list is long enough to want one; null for a short list.
    ChildIndex* searchIndex() const;
    // Whether `child` is in this list and in its index: its tag or name is about to change
    // (forget), or has changed (remember).
    bool indexes(const Node* child) const;
    void forget(Node* child) const;
    void remember(Node* child) const;

    // Appends `child` (retained); it learns its place.
    void append(Node* child);
    // Puts `child` (retained) at `place` (a place among the slots once empty ones are
    // closed), moving the later ones up; each learns its place.
    void insertAt(size_t place, Node* child);
    // Empties slot `place`, which holds `child` (released), reading only the list's header
    // and bitmap; a slot at the end goes at once, with any empty ones before it.
    void clearSlot(size_t place, Node* child);
    // Takes the child at `place` (a place among the slots once empty ones are closed, as
    // getIndex gives it) out, releasing it, moving the later ones down.
    void eraseAt(size_t place);
    // Sorts the children by local z order, the order they have kept among equals (the list
    // must have no empty slots); each child learns its new place.
    void sortStableByZ();
    // Takes the empty slots out, the order kept; each child learns its new place.
    void closeHoles() const;
    // Empties the list, handing its children over with the references it held.
    std::vector<Node*> takeAll();
    void reserveSlots(size_t count);

    mutable Block* _block = nullptr;
};

} // namespace cc
