// The order of a sprite batch's quads: a sequence of sprites where inserting at a place,
// taking one out and asking one's place each cost about log n, whatever the batch holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cc {

class Sprite;

// A balanced tree of the sprites in order (each tree node counts the sprites under it, so a
// place is found by its counts; the tree stays balanced through priorities that look random). Each sprite sits in a slot that stays the same while it is
// in the sequence, whatever moves around it: the sprite keeps its slot number to be found.
class AtlasSequence {
public:
    using Slot = uint32_t;
    static constexpr Slot kNoSlot = 0;

    size_t size() const { return _items[_root].size - _dead.size(); }
    bool empty() const { return size() == 0; }
    // Puts `sprite` at `place` (at most size()), the sprites from there on one further.
    Slot insertAt(size_t place, Sprite* sprite);
    // Takes the sprite out at once; its slot stays in the tree, empty, until the next read of
    // a place (or an insert before the end) takes the empty slots out in one pass, or they
    // outnumber the sprites.
    void erase(Slot slot);
    void clear();
    // Whether `slot` holds `sprite` now.
    bool holds(Slot slot, const Sprite* sprite) const {
        return slot != kNoSlot && slot < _sprites.size() && _sprites[slot] == sprite;
    }
    // The place of the sprite in `slot` (which must hold one).
    size_t placeOf(Slot slot);
    // Calls f(slot, sprite) for each sprite in order.
    template <class F>
    void forEach(F&& f) const {
        std::vector<Slot>& stack = _walk;
        stack.clear();
        Slot at = _root;
        while (at != kNoSlot || !stack.empty()) {
            while (at != kNoSlot) {
                stack.push_back(at);
                at = _items[at].left;
            }
            at = stack.back();
            stack.pop_back();
            if (_sprites[at]) f(at, _sprites[at]);
            at = _items[at].right;
        }
    }
    // One more than the highest slot number in use: a table indexed by slot fits in it.
    size_t slotLimit() const { return _items.size(); }
    // Puts the sprites in the order of `order`, which names every slot holding a sprite once
    // (linear).
    void reorder(const std::vector<Slot>& order);

private:
    // Sixteen bytes: four to a cache line (the sprites and the priorities are kept apart).
    struct Item {
        Slot left = kNoSlot, right = kNoSlot, parent = kNoSlot;
        uint32_t size = 0;
    };
    void split(Slot tree, size_t count, Slot* first, Slot* rest);
    Slot merge(Slot first, Slot rest);
    void recount(Slot slot) {
        Item& item = _items[slot];
        item.size = 1 + _items[item.left].size + _items[item.right].size;
        if (item.left != kNoSlot) _items[item.left].parent = slot;
        if (item.right != kNoSlot) _items[item.right].parent = slot;
    }
    // A slot's priority: its number scrambled (fixed, so that runs repeat, and unrelated to
    // where its sprite stands). Every bit is mixed into every other: slots are numbered in a
    // row, and a scramble that leaves the row's pattern in the high bits makes priorities that
    // go together, so trees as much as a sixth deeper than random ones at some sizes (8,000
    // sprites) and shallower at others, and a cost per sprite that jumps with the size.
    static uint32_t priorityOf(Slot slot) {
        uint32_t x = slot * 0x9e3779b9u;
        x ^= x >> 16;
        x *= 0x85ebca6bu;
        x ^= x >> 13;
        x *= 0xc2b2ae35u;
        x ^= x >> 16;
        return x;
    }
    void takeOutEmptySlots();

    std::vector<Item> _items{1};  // slot 0 is the empty tree (size 0)
    std::vector<Sprite*> _sprites{nullptr};  // each slot's sprite, null when empty
    std::vector<Slot> _free;
    std::vector<Slot> _dead;  // emptied slots still in the tree
    Slot _root = kNoSlot;
    mutable std::vector<Slot> _walk;
};

} // namespace cc
