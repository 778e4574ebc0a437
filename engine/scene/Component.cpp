// Components: the owner bookkeeping that keeps a component from naming a destroyed node.
#include "engine/scene/Node.h"
#include "engine/scene/Component.h"
#include "engine/scene/Device.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/base/Console.h"
#include "engine/base/Scheduler.h"
#include "engine/base/internal/Making.h"
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace cc {

namespace {
// The components that name each node as their owner.
std::unordered_map<Node*, std::vector<Component*>>& componentsByOwner() {
    static std::unordered_map<Node*, std::vector<Component*>> map;
    return map;
}

} // namespace

// The last takes the place of the one that goes (their order does not matter).
void Component::forgetOwner() {
    auto it = componentsByOwner().find(_owner);
    if (it == componentsByOwner().end()) return;
    auto& list = it->second;
    if (_ownerSlot >= list.size() || list[_ownerSlot] != this) return;
    Component* moved = list.back();
    list[_ownerSlot] = moved;
    moved->_ownerSlot = _ownerSlot;
    list.pop_back();
    if (list.empty()) componentsByOwner().erase(it);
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
    if (owner) {
        auto& list = componentsByOwner()[owner];
        _ownerSlot = list.size();
        list.push_back(this);
    }
}

void Component::setName(const std::string& name) {
    if (name == _name) return;
    const std::string oldName = _name;
    _name = name;
    if (_list) _list->renamed(this, oldName);
}

Component* ComponentList::find(const std::string& name) const {
    // Two share a name only when one was renamed after it came: the first that came wins.
    Component* first = nullptr;
    auto range = _byName.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        if (!first || it->second->_place < first->_place) first = it->second;
    return first;
}

void ComponentList::add(Component* component) {
    component->_list = this;
    component->_place = static_cast<std::size_t>(_items.size());
    _items.pushBack(component);
    _byName.emplace(component->getName(), component);
    ++_live;
}

void ComponentList::remove(Component* component) {
    if (!contains(component)) return;
    auto range = _byName.equal_range(component->getName());
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == component) {
            _byName.erase(it);
            break;
        }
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
    for (Component* c : _items) c->_list = nullptr;
    _byName.clear();
    _live = 0;
    _items.clear();
}

void ComponentList::renamed(Component* component, const std::string& oldName) {
    auto range = _byName.equal_range(oldName);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == component) {
            _byName.erase(it);
            break;
        }
    _byName.emplace(component->getName(), component);
}

void Component::ownerDestroyed(Node* owner) {
    auto it = componentsByOwner().find(owner);
    if (it == componentsByOwner().end()) return;
    for (Component* c : it->second) c->_owner = nullptr;
    componentsByOwner().erase(it);
}

} // namespace cc
