// Actions: targets, instant steps and call-function delivery.
#include "engine/Action.h"
#include "engine/Node.h"
#include "engine/ScriptEngine.h"

namespace cc {

std::string Action::description() const { return "<Action | Tag = " + std::to_string(_tag) + ">"; }

// Keeps both pointers without retaining the node, so the node must outlive the running action.
// stop() clears just _target, which leaves getOriginalTarget() answering after the action has
// ended.
void Action::startWithTarget(Node* target) {
    _originalTarget = target;
    _target = target;
}

void Action::stop() { _target = nullptr; }

// Ignores dt and reports full progress. For a CallFunc, update() goes straight to execute(), so
// every step() fires the callback once; stepping twice fires it twice.
void ActionInstant::step(float dt) { update(1.0f); }

CallFunc* CallFunc::create(const std::function<void()>& func) {
    auto* ret = new CallFunc();
    ret->initWithFunction(func);
    ret->autorelease();
    return ret;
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
    // Both pointers are borrowed and args lives on the stack, so they hold for the duration of the
    // send. _target is null if execute() runs before startWithTarget() or after stop().
    ObjectEventArgs args{static_cast<Ref*>(this), _target};
    ScriptEngineManager::sendScriptEvent(CallFuncScriptEvent, &args);
}

CallFunc* CallFunc::clone() const {
    auto* a = new CallFunc();
    a->initWithFunction(_function);
    a->autorelease();
    return a;
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func) {
    auto* ret = new CallFuncN();
    ret->initWithFunction(func);
    ret->autorelease();
    return ret;
}

// Hides the base overload instead of overriding it and fills _functionN, leaving _function alone.
// With no function in either, execute() ends in the script event.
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
