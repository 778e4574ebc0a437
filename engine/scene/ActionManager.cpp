// The action manager: elements per target, removal that is safe while an action steps.
#include "engine/scene/ActionManager.h"
#include "engine/scene/Action.h"
#include "engine/scene/Node.h"
#include <algorithm>

namespace cc {

namespace {
std::vector<ActionManager*>& liveManagers() {
    static auto* managers = new std::vector<ActionManager*>();
    return *managers;
}
} // namespace

ActionManager::ActionManager() { liveManagers().push_back(this); }

ActionManager::~ActionManager() {
    auto& live = liveManagers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    _current = nullptr;
    removeAllActions();
    compact();
}

void ActionManager::targetDestroyed(Node* node) {
    // Most nodes have no actions: only the managers that hold some for the node are copied
    // (removing may destroy a manager), so a node's destruction allocates nothing.
    std::vector<ActionManager*> holding;
    for (ActionManager* manager : liveManagers())
        if (manager->find(node)) holding.push_back(manager);
    for (ActionManager* manager : holding) {
        auto& live = liveManagers();
        if (std::find(live.begin(), live.end(), manager) != live.end()) manager->removeAllActionsFromTarget(node);
    }
}

ActionManager::Element* ActionManager::find(const Node* target) const {
    auto it = _elements.find(target);
    return it == _elements.end() ? nullptr : it->second;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    Element* e = find(target);
    if (!e) {
        e = new Element{target, {}, 0, nullptr, false, paused, _order.size()};
        _elements[target] = e;
        _order.push_back(e);
    }
    if (std::find(e->actions.begin(), e->actions.end(), action) != e->actions.end()) return;
    action->retain();
    e->actions.push_back(action);
    action->startWithTarget(target);
}

void ActionManager::deleteElement(Element* e) {
    // Unhooked before its actions go: releasing one may destroy a node and reach here again.
    _elements.erase(e->target);
    _order[e->slot] = nullptr;
    std::vector<Action*> actions;
    actions.swap(e->actions);
    delete e;
    if (!_updating) compact();
    for (Action* a : actions) a->release();
}

void ActionManager::compact() {
    size_t n = 0;
    for (Element* e : _order) {
        if (!e) continue;
        e->slot = n;
        _order[n++] = e;
    }
    _order.resize(n);
}

void ActionManager::removeActionAt(long index, Element* e) {
    Action* action = e->actions[static_cast<size_t>(index)];
    // The action stepping now stays alive until its step returns.
    if (action == e->current && !e->currentSalvaged) {
        action->retain();
        e->currentSalvaged = true;
    }
    e->actions.erase(e->actions.begin() + index);
    if (e->index >= index) --e->index;
    if (e->actions.empty()) {
        if (_current == e)
            _currentSalvaged = true;
        else
            deleteElement(e);
    }
    action->release();
}

void ActionManager::removeAllActions() {
    std::vector<Node*> targets;
    for (Element* e : _order)
        if (e) targets.push_back(e->target);
    for (Node* target : targets) removeAllActionsFromTarget(target);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* e = find(target);
    if (!e) return;
    if (e->current && !e->currentSalvaged &&
        std::find(e->actions.begin(), e->actions.end(), e->current) != e->actions.end()) {
        e->current->retain();
        e->currentSalvaged = true;
    }
    if (_current != e) {
        deleteElement(e);
        return;
    }
    std::vector<Action*> actions;
    actions.swap(e->actions);
    e->index = -1;
    _currentSalvaged = true;
    for (Action* a : actions) a->release();
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    Element* e = find(action->getOriginalTarget());
    if (!e) return;
    auto it = std::find(e->actions.begin(), e->actions.end(), action);
    if (it != e->actions.end()) removeActionAt(it - e->actions.begin(), e);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    Element* e = find(target);
    if (!e || tag == Action::INVALID_TAG) return;
    for (size_t i = 0; i < e->actions.size(); ++i) {
        Action* a = e->actions[i];
        if (a->getTag() == tag && a->getOriginalTarget() == target) {
            removeActionAt(static_cast<long>(i), e);
            return;
        }
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    Element* e = find(target);
    if (!e || tag == Action::INVALID_TAG) return;
    for (size_t i = 0; find(target) == e && i < e->actions.size();) {
        Action* a = e->actions[i];
        if (a->getTag() == tag && a->getOriginalTarget() == target)
            removeActionAt(static_cast<long>(i), e);
        else
            ++i;
    }
}

void ActionManager::removeActionsByFlags(unsigned int flags, Node* target) {
    Element* e = find(target);
    if (!e || flags == 0) return;
    for (size_t i = 0; find(target) == e && i < e->actions.size();) {
        Action* a = e->actions[i];
        if ((a->getFlags() & flags) != 0 && a->getOriginalTarget() == target)
            removeActionAt(static_cast<long>(i), e);
        else
            ++i;
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    Element* e = find(target);
    if (!e || tag == Action::INVALID_TAG) return nullptr;
    for (Action* a : e->actions)
        if (a->getTag() == tag) return a;
    return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    Element* e = find(target);
    return e ? static_cast<ssize_t>(e->actions.size()) : 0;
}

ssize_t ActionManager::getNumberOfRunningActions() const {
    ssize_t count = 0;
    for (const auto& entry : _elements) count += static_cast<ssize_t>(entry.second->actions.size());
    return count;
}

unsigned int ActionManager::getNumberOfRunningActionsInTargetByTag(const Node* target, int tag) {
    Element* e = find(target);
    if (!e || tag == Action::INVALID_TAG) return 0;
    unsigned int count = 0;
    for (Action* a : e->actions)
        if (a->getTag() == tag) ++count;
    return count;
}

void ActionManager::pauseTarget(Node* target) {
    if (Element* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (Element* e = find(target)) e->paused = false;
}

Vector<Node*> ActionManager::pauseAllRunningActions() {
    Vector<Node*> paused;
    for (Element* e : _order) {
        if (!e || e->paused) continue;
        e->paused = true;
        paused.pushBack(e->target);
    }
    return paused;
}

void ActionManager::resumeTargets(const Vector<Node*>& targets) {
    for (Node* node : targets) resumeTarget(node);
}

void ActionManager::update(float dt) {
    // A step that runs the manager again (a script calling update) changes nothing.
    if (_updating) return;
    // A manager released by a script inside a step lives until the frame's walk ends.
    retain();
    _updating = true;
    for (size_t i = 0; i < _order.size(); ++i) {
        Element* e = _order[i];
        if (!e) continue;
        _current = e;
        _currentSalvaged = false;
        if (!e->paused) {
            for (e->index = 0; e->index < static_cast<long>(e->actions.size()); ++e->index) {
                Action* action = e->actions[static_cast<size_t>(e->index)];
                e->current = action;
                e->currentSalvaged = false;
                action->step(dt);
                e->current = nullptr;
                if (e->currentSalvaged) {
                    action->release(); // removed during its own step
                } else if (action->isDone()) {
                    action->stop();
                    auto it = std::find(e->actions.begin(), e->actions.end(), action);
                    if (it != e->actions.end()) removeActionAt(it - e->actions.begin(), e);
                }
            }
        }
        _current = nullptr;
        if (_currentSalvaged && e->actions.empty()) deleteElement(e);
        _currentSalvaged = false;
    }
    _updating = false;
    compact();
    release();
}

} // namespace cc
