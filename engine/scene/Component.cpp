// Components: the owner bookkeeping that keeps a component from naming a destroyed node.
#include "engine/scene/Node.h"
#include "engine/scene/Component.h"
#include "engine/scene/Device.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/base/Console.h"
#include "engine/base/FirstInPlaceList.h"
#include "engine/base/IntegerMap.h"
#include "engine/base/Scheduler.h"
#include "engine/base/internal/Making.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace cc {

namespace {
// The components that name each node as their owner (those not in that node's own list), by the node's address (one open-addressed
// array: a node with a component costs no allocation of its own here).
IntegerMap<FirstInPlaceList<Component>>& componentsByOwner() {
    static IntegerMap<FirstInPlaceList<Component>> map;
    return map;
}

std::uint64_t keyOf(const Node* node) { return reinterpret_cast<std::uintptr_t>(node); }

} // namespace

// The last takes the place of the one that goes (their order does not matter). _ownerSlot is
// the place plus one, 0 for a component not filed there (one in its owner's own list): such
// a component's owner changes without a look-up.
void Component::forgetOwner() {
    const std::size_t slot = _ownerSlot - 1;
    _ownerSlot = 0;
    FirstInPlaceList<Component>* list = componentsByOwner().find(keyOf(_owner));
    if (!list) return;
    if (slot >= list->size() || list->at(slot) != this) return;
    if (Component* moved = list->takeOut(slot)) moved->_ownerSlot = static_cast<std::uint32_t>(slot + 1);
    if (list->empty()) {
        list->release();
        componentsByOwner().erase(keyOf(_owner));
    }
}

Component* Component::create() {
    auto* component = new Component();
    component->init();
    component->autorelease();
    return component;
}

ComExtensionData* ComExtensionData::create() { return making::created<ComExtensionData>(); }

Component::~Component() {
    if (_ownerSlot) forgetOwner();
}

void Component::setOwner(Node* owner) {
    if (owner == _owner) return;
    if (_ownerSlot) forgetOwner();
    _owner = owner;
    // A component in its owner's own list is found through that list when the owner goes
    // (the node lets go of them all first): only the others are filed here, so tens of
    // thousands of components on a node cost no second list beside the node's own.
    if (owner && !(_list && _list->holder() == owner)) {
        _ownerSlot = static_cast<std::uint32_t>(componentsByOwner()[keyOf(owner)].push(this) + 1);
    }
}

void Component::setName(const std::string& name) {
    if (name == _name) return;
    const std::string oldName = _name;
    _name = name;
    if (_list) _list->renamed(this, oldName);
}

namespace {
std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
std::uint64_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
std::uint64_t mixed(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0x9FB21C651E98DF25ull;
    return h ^ (h >> 29);
}
// The bytes of a name of up to 16 as one or two words, read whole (the two may overlap: the
// length, hashed first, tells such names apart).
std::uint64_t shortNameHash(std::uint64_t h, const char* p, std::size_t n) {
    if (n >= 8) return mixed(mixed(h, load64(p)), load64(p + n - 8));
    if (n >= 4) return mixed(h, load32(p) << 32 | load32(p + n - 4));
    if (n > 0) {
        const auto byte = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
        return mixed(h, byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1));
    }
    return h;
}
// Out of the look-up's way, so that its usual path keeps to a few registers.
__attribute__((noinline)) bool sameBytes(const char* p, const char* q, std::size_t n) {
    return std::memcmp(p, q, n) == 0;
}
// Names compared a word at a time: a look-up compares the name it finds, usually short.
inline bool sameName(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8 && n <= 16) return load64(p) == load64(q) && load64(p + n - 8) == load64(q + n - 8);
    if (n >= 4 && n < 8) return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
    return sameBytes(p, q, n);
}

// The names' hash, short and inline: a removal by name hashes once, and what it costs is much
// of what a removal does besides reading the slot and the component.
inline std::uint32_t nameTag(const std::string& name) {
    const char* p = name.data();
    std::size_t n = name.size();
    std::uint64_t h = mixed(0x9E3779B97F4A7C15ull, n);
    for (; n > 16; p += 16, n -= 16) h = mixed(mixed(h, load64(p)), load64(p + 8));
    h = shortNameHash(h, p, n);
    h = (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ull;
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    return tag > 1 ? tag : tag + 2; // 0 and 1 mark empty and left slots
}
} // namespace

std::uint32_t ComponentList::tagOf(const std::string& name) { return nameTag(name); }

std::size_t ComponentList::slotNamed(const std::string& name) const {
    const std::size_t none = _byName.size();
    if (!none) return none;
    const std::uint32_t tag = nameTag(name);
    // Two share a name only when one was renamed after it came: the first that came wins.
    std::size_t first = none;
    for (std::size_t i = home(tag); _byName[i].tag != kEmpty; i = next(i)) {
        const NameSlot& s = _byName[i];
        if (s.tag != tag || !sameName(s.component->_name, name)) continue;
        if (first == none || s.place < _byName[first].place) {
            first = i;
            if (!_twins) break;
        }
    }
    if (first != none) _lastFound = first;
    return first;
}

Component* ComponentList::find(const std::string& name) const {
    const std::size_t slot = slotNamed(name);
    return slot < _byName.size() ? _byName[slot].component : nullptr;
}

std::size_t ComponentList::slotOf(const Component* component, const std::string& name) const {
    if (_lastFound < _byName.size() && _byName[_lastFound].component == component) return _lastFound;
    std::size_t i = home(tagOf(name));
    while (_byName[i].component != component) i = next(i);
    return i;
}

void ComponentList::resize(std::size_t slots) const {
    std::vector<NameSlot> old(slots);
    old.swap(_byName);
    // From an empty slot on, so that the entries of one run (one name's among them) come
    // in their order, also when the run wraps past the end; the left ones stay behind.
    std::size_t start = 0;
    while (start < old.size() && old[start].tag != kEmpty) ++start;
    for (std::size_t k = 0; k < old.size(); ++k) {
        const NameSlot& s = old[(start + k) & (old.size() - 1)];
        if (s.tag == kEmpty || s.tag == kLeft) continue;
        std::size_t i = home(s.tag);
        while (_byName[i].tag != kEmpty) i = next(i);
        _byName[i] = s;
    }
    _usedSlots = _live;
}

void ComponentList::makeRoom() {
    if ((_usedSlots + 1) * 2 <= _byName.size()) return;
    // At most a quarter used after, counting the one coming, so that the next rebuild comes
    // after as many new slots again. Growing, the array grows four times: N components added
    // one by one have moved fewer than N / 3 entries in all (doubling moves N), at 2 to 8
    // slots a component (16 bytes each).
    std::size_t slots = 16;
    while (slots < (_live + 1) * 4) slots *= 2;
    resize(slots);
}

void ComponentList::file(Component* component, std::uint32_t tag, std::uint32_t place) {
    makeRoom();
    std::size_t i = home(tag);
    while (_byName[i].tag != kEmpty && _byName[i].tag != kLeft) i = next(i);
    if (_byName[i].tag == kEmpty) ++_usedSlots;
    _byName[i] = NameSlot{tag, place, component};
}

bool ComponentList::add(Component* component, bool unique) {
    // A place is 32 bits: past that many slots (more than memory holds) the list is compacted
    // first, and a list of that many live components takes no more.
    constexpr ssize_t kMostPlaces = 0xFFFFFFFF;
    if (_items.size() >= kMostPlaces) closeHoles();
    if (_items.size() >= kMostPlaces) return false;
    if (_holes > 16 && _holes * 2 > static_cast<std::size_t>(_items.size())) closeHoles();
    makeRoom();
    const std::uint32_t tag = nameTag(component->_name);
    std::size_t i = home(tag);
    std::size_t left = _byName.size(); // the first left slot on the way, taken if there is one
    bool taken = false;
    for (; _byName[i].tag != kEmpty; i = next(i)) {
        if (_byName[i].tag == tag && sameName(_byName[i].component->_name, component->_name))
            taken = true;
        else if (_byName[i].tag == kLeft && left == _byName.size())
            left = i;
    }
    if (taken) {
        if (unique) return false;
        _twins = true;
    }
    if (left < _byName.size())
        i = left;
    else
        ++_usedSlots;
    _byName[i] = NameSlot{tag, static_cast<std::uint32_t>(_items.size()), component};
    component->_list = this;
    _items.pushBack(component);
    ++_live;
    return true;
}

inline void ComponentList::takeOutAt(std::size_t slot) {
    NameSlot& s = _byName[slot];
    Component* component = s.component;
    const std::uint32_t place = s.place;
    s = NameSlot{kLeft, 0, nullptr};
    component->_list = nullptr;
    if (--_live == 0) _twins = false;
    // The hole stays until the list is read or grows (the vector keeps its room either way):
    // a run of removals compacts nothing. The list's reference passes to the caller: the
    // slot is neither read nor written, only marked empty (_emptied).
    const auto slots = static_cast<std::size_t>(_items.size());
    if (place + 1 < slots) {
        // The marks cover the slots there were at the last removal: an add writes none.
        if ((place >> 6) >= _emptied.size()) _emptied.resize((slots + 63) >> 6);
        _emptied[place >> 6] |= std::uint64_t{1} << (place & 63);
        ++_holes;
        return;
    }
    dropBack(place);
}

// Out of the usual removal's way: the last slot goes, with the empty ones before it.
void ComponentList::dropBack(std::size_t last) {
    // The empty slots just before it, a word of marks at a time.
    std::size_t from = last;
    while (from > 0) {
        const std::size_t k = from - 1;
        if ((k >> 6) >= _emptied.size()) break; // no word of marks: none of its slots was emptied
        const std::uint64_t kept = ~_emptied[k >> 6] << (63 - (k & 63)); // slot k at the top
        const std::size_t run = kept ? static_cast<std::size_t>(__builtin_clzll(kept)) : (k & 63) + 1;
        from -= run;
        if (kept) break;
    }
    for (std::size_t w = from >> 6; w <= (last - 1) >> 6 && from < last; ++w)
        _emptied[w] &= w == from >> 6 ? (std::uint64_t{1} << (from & 63)) - 1 : 0;
    _holes -= last - from;
    std::fill(_items.begin() + static_cast<std::ptrdiff_t>(from), _items.begin() + static_cast<std::ptrdiff_t>(last) + 1, nullptr);
    _items.dropClearedBack();
}

void ComponentList::clearEmptied() const {
    for (std::size_t w = 0; w < _emptied.size(); ++w) {
        for (std::uint64_t bits = _emptied[w]; bits; bits &= bits - 1)
            _items.begin()[(w << 6) + static_cast<std::size_t>(__builtin_ctzll(bits))] = nullptr;
        _emptied[w] = 0;
    }
}

Component* ComponentList::takeOut(const std::string& name) {
    // slotNamed's walk, for the usual list where no two share a name: what one removal by
    // name costs besides the slot and the component it reads.
    if (_byName.empty()) return nullptr;
    const std::uint32_t tag = nameTag(name);
    const NameSlot* slots = _byName.data();
    const std::size_t mask = _byName.size() - 1;
    std::size_t i = home(tag);
    while (slots[i].tag != tag || !sameName(slots[i].component->_name, name)) {
        if (slots[i].tag == kEmpty) return nullptr;
        i = (i + 1) & mask;
    }
    if (_twins) i = slotNamed(name);
    Component* component = slots[i].component;
    takeOutAt(i);
    return component;
}

bool ComponentList::takeOut(Component* component) {
    if (!contains(component)) return false;
    takeOutAt(slotOf(component, component->_name));
    return true;
}

void ComponentList::closeHoles() const {
    if (!_holes) return;
    clearEmptied();
    // The components keep their order; each slot's place moves down by the holes before it.
    std::vector<std::uint32_t> moved(static_cast<std::size_t>(_items.size()));
    std::uint32_t live = 0;
    for (ssize_t i = 0; i < _items.size(); ++i) {
        moved[static_cast<std::size_t>(i)] = live;
        if (_items.at(i)) ++live;
    }
    _items.removeCleared();
    _emptied.resize((static_cast<std::size_t>(_items.size()) + 63) >> 6);
    _holes = 0;
    for (NameSlot& s : _byName)
        if (s.component) s.place = moved[s.place];
    // The array shrinks with the list (to at most a quarter full), so that the next
    // compaction walks no more slots than the list has components; it sheds its left slots
    // when they are most of its used ones.
    std::size_t slots = _byName.size();
    while (slots > 16 && _live * 8 < slots) slots /= 2;
    if (slots != _byName.size() || _usedSlots > _live * 2 + 16) resize(slots);
}

const Vector<Component*>& ComponentList::items() const {
    closeHoles();
    return _items;
}

void ComponentList::clear() {
    clearEmptied();
    std::vector<std::uint64_t>().swap(_emptied);
    _items.removeCleared();
    for (Component* c : _items) c->_list = nullptr;
    std::vector<NameSlot>().swap(_byName);
    _live = 0;
    _usedSlots = 0;
    _holes = 0;
    _twins = false;
    _items.clear();
}

void ComponentList::renamed(Component* component, const std::string& oldName) {
    NameSlot& s = _byName[slotOf(component, oldName)];
    const std::uint32_t place = s.place;
    s = NameSlot{kLeft, 0, nullptr};
    if (find(component->_name)) _twins = true;
    file(component, tagOf(component->_name), place);
}

void Component::ownerDestroyed(Node* owner) {
    FirstInPlaceList<Component>* found = componentsByOwner().find(keyOf(owner));
    if (!found) return;
    FirstInPlaceList<Component> list = *found;
    componentsByOwner().erase(keyOf(owner));
    list.forEach([](Component* c) {
        c->_owner = nullptr;
        c->_ownerSlot = 0;
    });
    list.release();
}

} // namespace cc
