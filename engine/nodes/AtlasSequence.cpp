// The order of a sprite batch's quads (see AtlasSequence.h).
#include "engine/nodes/AtlasSequence.h"

namespace cc {

// The first `count` sprites of `tree` go to *first, the others to *rest. The recursion is as
// deep as the tree, about 2 log n.
void AtlasSequence::split(Slot tree, size_t count, Slot* first, Slot* rest) {
    if (tree == kNoSlot) {
        *first = *rest = kNoSlot;
        return;
    }
    const size_t before = _items[_items[tree].left].size;
    if (count <= before) {
        Slot left = kNoSlot;
        split(_items[tree].left, count, first, &left);
        _items[tree].left = left;
        *rest = tree;
    } else {
        Slot right = kNoSlot;
        split(_items[tree].right, count - before - 1, &right, rest);
        _items[tree].right = right;
        *first = tree;
    }
    recount(tree);
}

AtlasSequence::Slot AtlasSequence::merge(Slot first, Slot rest) {
    if (first == kNoSlot) return rest;
    if (rest == kNoSlot) return first;
    if (priorityOf(first) > priorityOf(rest)) {
        const Slot right = merge(_items[first].right, rest);
        _items[first].right = right;
        recount(first);
        return first;
    }
    const Slot left = merge(first, _items[rest].left);
    _items[rest].left = left;
    recount(rest);
    return rest;
}

AtlasSequence::Slot AtlasSequence::insertAt(size_t place, Sprite* sprite) {
    Slot slot;
    if (!_free.empty()) {
        slot = _free.back();
        _free.pop_back();
    } else {
        slot = static_cast<Slot>(_items.size());
        _items.emplace_back();
        _sprites.push_back(nullptr);
    }
    _sprites[slot] = sprite;
    Item& item = _items[slot];
    item.left = item.right = item.parent = kNoSlot;
    item.size = 1;
    if (place >= size()) {
        _root = merge(_root, slot);
    } else {
        if (!_dead.empty()) takeOutEmptySlots();  // the counts are of places again
        Slot first = kNoSlot, rest = kNoSlot;
        split(_root, place, &first, &rest);
        _root = merge(merge(first, slot), rest);
    }
    _items[_root].parent = kNoSlot;
    return slot;
}

void AtlasSequence::erase(Slot slot) {
    // Emptied now, taken out of the tree with the others later: a walk up to the root for
    // each removal would fetch about 2 log n nodes.
    _sprites[slot] = nullptr;
    _dead.push_back(slot);
    if (_dead.size() > size()) takeOutEmptySlots();
}

void AtlasSequence::takeOutEmptySlots() {
    std::vector<Slot> live;
    live.reserve(size());
    forEach([&](Slot slot, Sprite*) { live.push_back(slot); });
    reorder(live);
}

void AtlasSequence::clear() {
    _items.assign(1, Item());
    _sprites.assign(1, nullptr);
    _free.clear();
    _dead.clear();
    _root = kNoSlot;
}

size_t AtlasSequence::placeOf(Slot slot) {
    if (!_dead.empty()) takeOutEmptySlots();
    size_t place = _items[_items[slot].left].size;
    for (Slot at = slot, up = _items[slot].parent; up != kNoSlot; at = up, up = _items[up].parent)
        if (_items[up].right == at) place += _items[_items[up].left].size + 1;
    return place;
}

void AtlasSequence::reorder(const std::vector<Slot>& order) {
    // The tree of the slots in their new order under their own priorities (a tree is made
    // whole by its order and priorities), built along its right edge in one pass.
    std::vector<Slot>& edge = _walk;
    edge.clear();
    for (Slot slot : order) {
        Item& item = _items[slot];
        item.left = item.right = item.parent = kNoSlot;
        Slot below = kNoSlot;
        while (!edge.empty() && priorityOf(edge.back()) < priorityOf(slot)) {
            below = edge.back();
            edge.pop_back();
        }
        item.left = below;
        if (!edge.empty()) _items[edge.back()].right = slot;
        edge.push_back(slot);
    }
    _root = edge.empty() ? kNoSlot : edge.front();
    // The counts and parents, children before parents: a walk from the root, read backwards.
    std::vector<Slot> visit;
    visit.reserve(order.size());
    if (_root != kNoSlot) visit.push_back(_root);
    for (size_t i = 0; i < visit.size(); ++i) {
        const Item& item = _items[visit[i]];
        if (item.left != kNoSlot) visit.push_back(item.left);
        if (item.right != kNoSlot) visit.push_back(item.right);
    }
    for (size_t i = visit.size(); i-- > 0;) recount(visit[i]);
    if (_root != kNoSlot) _items[_root].parent = kNoSlot;
    // The emptied slots are in the tree no longer: free for new sprites.
    for (Slot slot : _dead) {
        _items[slot] = Item();
        _free.push_back(slot);
    }
    _dead.clear();
}

} // namespace cc
