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

void forget(Node* owner, Component* component) {
    auto it = componentsByOwner().find(owner);
    if (it == componentsByOwner().end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
    if (list.empty()) componentsByOwner().erase(it);
}
} // namespace

Component* Component::create() {
    auto* component = new Component();
    component->init();
    component->autorelease();
    return component;
}

ComExtensionData* ComExtensionData::create() { return making::created<ComExtensionData>(); }

Component::~Component() {
    if (_owner) forget(_owner, this);
}

void Component::setOwner(Node* owner) {
    if (owner == _owner) return;
    if (_owner) forget(_owner, this);
    _owner = owner;
    if (owner) componentsByOwner()[owner].push_back(this);
}

void Component::ownerDestroyed(Node* owner) {
    auto it = componentsByOwner().find(owner);
    if (it == componentsByOwner().end()) return;
    for (Component* c : it->second) c->_owner = nullptr;
    componentsByOwner().erase(it);
}

} // namespace cc
