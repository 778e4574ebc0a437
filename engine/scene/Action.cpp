// Actions: weak targets, the interval clock, instant steps and call-function delivery.
#include "engine/scene/Action.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Node.h"
#include "engine/base/FirstInPlaceList.h"
#include "engine/base/IntegerMap.h"
#include "engine/base/ScriptEngine.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace cc {

namespace {
// Every action that points at a node (as target or original target), by the node's address
// in one open-addressed array; each action knows its place in the lists it is in
// (Action::_linkPosition).
IntegerMap<FirstInPlaceList<Action>, NodeSlots>& actionsByTarget() {
    static auto* map = new IntegerMap<FirstInPlaceList<Action>, NodeSlots>();
    return *map;
}

std::uint64_t keyOf(const Node* node) { return reinterpret_cast<std::uintptr_t>(node); }
} // namespace

uint64_t Action::s_tagChangesWhileRunning = 0;

void Action::unlinkFrom(const Node* node, size_t position) {
    auto& map = actionsByTarget();
    FirstInPlaceList<Action>* list = map.find(keyOf(node));
    if (!list) return;
    if (position >= list->size() || list->at(position) != this) return;
    if (Action* moved = list->takeOut(position)) moved->_linkPosition[moved->_target == node ? 0 : 1] = static_cast<uint32_t>(position);
    if (list->empty()) {
        list->release();
        map.erase(keyOf(node));
    }
}

Action::~Action() {
    if (_target) unlinkFrom(_target, _linkPosition[0]);
    if (_originalTarget && _originalTarget != _target) unlinkFrom(_originalTarget, _linkPosition[1]);
}

void Action::link(Node*& slot, Node* value) {
    Node* old = slot;
    if (old == value) return;
    const bool isTarget = &slot == &_target;
    const int mine = isTarget ? 0 : 1;
    Node* other = isTarget ? _originalTarget : _target;
    if (old && old != other) {
        unlinkFrom(old, _linkPosition[mine]);
    } else if (old && isTarget) {
        // The one link to a node that is both targets moves to the original target's place.
        _linkPosition[1] = _linkPosition[0];
    }
    slot = value;
    if (value && value != other) {
        FirstInPlaceList<Action>& list = actionsByTarget()[keyOf(value)];
        _linkPosition[mine] = static_cast<uint32_t>(list.push(this));
    } else if (value && isTarget) {
        _linkPosition[0] = _linkPosition[1];
    }
}

void Action::forgetTarget(Node* node) {
    auto& map = actionsByTarget();
    FirstInPlaceList<Action>* found = map.find(keyOf(node));
    if (!found) return;
    FirstInPlaceList<Action> list = *found;
    map.erase(keyOf(node));
    list.forEach([node](Action* a) {
        if (a->_target == node) a->_target = nullptr;
        if (a->_originalTarget == node) a->_originalTarget = nullptr;
    });
    list.release();
}

std::string Action::description() const { return "<Action | Tag = " + std::to_string(_tag) + ">"; }

void Action::startWithTarget(Node* target) {
    setOriginalTarget(target);
    setTarget(target);
}

void Action::stop() { setTarget(nullptr); }

bool ActionInterval::initWithDuration(float d) {
    // A zero duration would divide by zero: it becomes the smallest positive one.
    _duration = (std::abs(d) <= FLT_EPSILON) ? FLT_EPSILON : d;
    _elapsed = 0;
    _firstTick = true;
    _done = false;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0;
    _firstTick = true;
    _done = false;
}

void ActionInterval::step(float dt) {
    // The update may run a script that lets go of the last hold on this action (a call action
    // inside a sequence a script steps by hand): it lives until the step has recorded its time.
    retain();
    if (_firstTick) {
        _firstTick = false;
        _elapsed = FLT_EPSILON;
    } else {
        _elapsed += dt;
    }
    float progress = _duration > 0 ? _elapsed / _duration : 1.0f;
    update(std::max(0.0f, std::min(1.0f, progress)));
    _done = _elapsed >= _duration;
    release();
}

void ActionInstant::step(float dt) { update(1.0f); }

CallFunc* CallFunc::create(const std::function<void()>& func) {
    auto* ret = new CallFunc();
    ret->initWithFunction(func);
    ret->autorelease();
    return ret;
}

CallFunc::~CallFunc() {
    if (_selectorTarget) _selectorTarget->release();
}

bool CallFunc::initWithFunction(const std::function<void()>& func) {
    _function = func;
    return true;
}

void CallFunc::execute() {
    if (_function) {
        // The function may let go of the last hold on this action, and so of itself: both
        // live until it returns.
        retain();
        _function();
        release();
        return;
    }
    ScriptEngineManager::sendScriptEvent(CallFuncEvent{static_cast<Ref*>(this), _target});
}

CallFunc* CallFunc::clone() const {
    auto* a = new CallFunc();
    a->initWithFunction(_function);
    a->setTargetCallback(_selectorTarget);
    a->autorelease();
    return a;
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func) {
    auto* ret = new CallFuncN();
    ret->initWithFunction(func);
    ret->autorelease();
    return ret;
}

bool CallFuncN::initWithFunction(const std::function<void(Node*)>& func) {
    _functionN = func;
    return true;
}

void CallFuncN::execute() {
    if (_functionN) {
        retain(); // as in CallFunc::execute
        _functionN(_target);
        release();
    } else
        CallFunc::execute();
}

CallFuncN* CallFuncN::clone() const {
    auto* a = new CallFuncN();
    a->initWithFunction(_functionN);
    a->autorelease();
    return a;
}

} // namespace cc
