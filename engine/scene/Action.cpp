// Actions: weak targets, the interval clock, instant steps and call-function delivery.
#include "engine/scene/Action.h"
#include "engine/scene/Node.h"
#include "engine/base/ScriptEngine.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace cc {

namespace {
// Every action that points at a node (as target or original target), by node.
std::unordered_map<const Node*, std::vector<Action*>>& actionsByTarget() {
    static auto* map = new std::unordered_map<const Node*, std::vector<Action*>>();
    return *map;
}

void unlinkFrom(const Node* node, Action* action) {
    auto& map = actionsByTarget();
    auto it = map.find(node);
    if (it == map.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), action), list.end());
    if (list.empty()) map.erase(it);
}
} // namespace

Action::~Action() {
    if (_target) unlinkFrom(_target, this);
    if (_originalTarget && _originalTarget != _target) unlinkFrom(_originalTarget, this);
}

void Action::link(Node*& slot, Node* value) {
    Node* old = slot;
    if (old == value) return;
    Node* other = (&slot == &_target) ? _originalTarget : _target;
    slot = value;
    if (old && old != other) unlinkFrom(old, this);
    if (value && value != other) actionsByTarget()[value].push_back(this);
}

void Action::forgetTarget(Node* node) {
    auto& map = actionsByTarget();
    auto it = map.find(node);
    if (it == map.end()) return;
    std::vector<Action*> list = std::move(it->second);
    map.erase(it);
    for (Action* a : list) {
        if (a->_target == node) a->_target = nullptr;
        if (a->_originalTarget == node) a->_originalTarget = nullptr;
    }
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
    if (_firstTick) {
        _firstTick = false;
        _elapsed = FLT_EPSILON;
    } else {
        _elapsed += dt;
    }
    float progress = _duration > 0 ? _elapsed / _duration : 1.0f;
    update(std::max(0.0f, std::min(1.0f, progress)));
    _done = _elapsed >= _duration;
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
        _function();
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
    if (_functionN)
        _functionN(_target);
    else
        CallFunc::execute();
}

CallFuncN* CallFuncN::clone() const {
    auto* a = new CallFuncN();
    a->initWithFunction(_functionN);
    a->autorelease();
    return a;
}

} // namespace cc
