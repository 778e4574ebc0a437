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

// The last takes the place of the one that goes (their order does not matter).
void Component::forgetOwner() {
    FirstInPlaceList<Component>* list = componentsByOwner().find(keyOf(_owner));
    if (!list) return;
    if (_ownerSlot >= list->size() || list->at(_ownerSlot) != this) return;
    if (Component* moved = list->takeOut(_ownerSlot)) moved->_ownerSlot = _ownerSlot;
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
    if (_owner) forgetOwner();
}

void Component::setOwner(Node* owner) {
    if (owner == _owner) return;
    if (_owner) forgetOwner();
    _owner = owner;
    // A component in its owner's own list is found through that list when the owner goes
    // (the node lets go of them all first): only the others are filed here, so tens of
    // thousands of components on a node cost no second list beside the node's own.
    if (owner && !(_list && _list->holder() == owner)) {
        _ownerSlot = componentsByOwner()[keyOf(owner)].push(this);
    }
}

void Component::setName(const std::string& name) {
    if (name == _name) return;
    const std::string oldName = _name;
    _name = name;
    if (_list) _list->renamed(this, oldName);
}

namespace {
// The key of a name: its hash, less the top bit (the map keeps every key below the largest).
std::uint64_t nameKey(const std::string& name) { return std::hash<std::string>()(name) >> 1; }
} // namespace

Component* ComponentList::find(const std::string& name) const {
    // Two share a name only when one was renamed after it came: the first that came wins.
    Component* first = nullptr;
    if (const FirstInPlaceList<Component>* same = _byName.find(nameKey(name)))
        same->forEach([&](Component* c) {
            if (c->_name == name && (!first || c->_place < first->_place)) first = c;
        });
    return first;
}

void ComponentList::fileByName(Component* component) {
    component->_nameSlot = _byName[nameKey(component->_name)].push(component);
}

void ComponentList::unfileByName(Component* component, const std::string& name) {
    const std::uint64_t key = nameKey(name);
    FirstInPlaceList<Component>* same = _byName.find(key);
    if (!same || component->_nameSlot >= same->size() || same->at(component->_nameSlot) != component) return;
    if (Component* moved = same->takeOut(component->_nameSlot)) moved->_nameSlot = component->_nameSlot;
    if (same->empty()) {
        same->release();
        _byName.erase(key);
    }
}

void ComponentList::add(Component* component) {
    component->_list = this;
    component->_place = static_cast<std::size_t>(_items.size());
    _items.pushBack(component);
    fileByName(component);
    ++_live;
}

void ComponentList::remove(Component* component) {
    if (!contains(component)) return;
    unfileByName(component, component->_name);
    component->_list = nullptr;
    --_live;
    _items.clearAt(static_cast<ssize_t>(component->_place)); // releases it: last
    ++_holes;
    _holes -= _items.dropClearedBack();
    if (_holes > 16 && _holes * 2 > static_cast<std::size_t>(_items.size())) closeHoles();
}

void ComponentList::closeHoles() const {
    if (!_holes) return;
    _items.removeCleared();
    for (ssize_t i = 0; i < _items.size(); ++i) _items.at(i)->_place = static_cast<std::size_t>(i);
    _holes = 0;
}

const Vector<Component*>& ComponentList::items() const {
    closeHoles();
    return _items;
}

void ComponentList::clear() {
    closeHoles();
    for (Component* c : _items) {
        c->_list = nullptr;
        if (FirstInPlaceList<Component>* same = _byName.find(nameKey(c->_name))) same->release();
    }
    _byName.clear();
    _live = 0;
    _items.clear();
}

void ComponentList::renamed(Component* component, const std::string& oldName) {
    unfileByName(component, oldName);
    fileByName(component);
}

void Component::ownerDestroyed(Node* owner) {
    FirstInPlaceList<Component>* found = componentsByOwner().find(keyOf(owner));
    if (!found) return;
    FirstInPlaceList<Component> list = *found;
    componentsByOwner().erase(keyOf(owner));
    list.forEach([](Component* c) { c->_owner = nullptr; });
    list.release();
}

} // namespace cc
