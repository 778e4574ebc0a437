// The action chain down to instant and call-function actions; enough for script
// callbacks that fire when an action runs on a node.
#pragma once
#include "engine/Ref.h"
#include <functional>
#include <string>

namespace cc {

class Node;

class Action : public Ref, public Clonable {
public:
    static const int INVALID_TAG = -1;

    virtual std::string description() const;
    Action* clone() const override = 0;
    virtual Action* reverse() const = 0;
    virtual bool isDone() const { return true; }
    virtual void startWithTarget(Node* target);
    virtual void stop();
    // Called once per frame with the elapsed seconds.
    virtual void step(float dt) {}
    // Progress from 0 to 1.
    virtual void update(float time) {}

    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    Node* getOriginalTarget() const { return _originalTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

protected:
    Action() = default;

    Node* _originalTarget = nullptr;
    Node* _target = nullptr;
    int _tag = INVALID_TAG;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    FiniteTimeAction* clone() const override = 0;
    FiniteTimeAction* reverse() const override = 0;

protected:
    float _duration = 0;
};

// Completes in the frame it starts: its one step is its whole run.
class ActionInstant : public FiniteTimeAction {
public:
    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override = 0;
    bool isDone() const override { return true; }
    void step(float dt) override;
    void update(float time) override {}
};

// Runs a native function; without one, the installed script engine hears the
// action (CallFuncScriptEvent) and runs the action's script handler.
class CallFunc : public ActionInstant {
public:
    static CallFunc* create(const std::function<void()>& func);
    bool initWithFunction(const std::function<void()>& func);

    virtual void execute();
    void update(float time) override { execute(); }
    CallFunc* clone() const override;
    CallFunc* reverse() const override { return clone(); }

protected:
    CallFunc() = default;
    std::function<void()> _function;
};

// A call-function action whose native function receives the target node.
class CallFuncN : public CallFunc {
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);
    bool initWithFunction(const std::function<void(Node*)>& func);

    void execute() override;
    CallFuncN* clone() const override;

protected:
    CallFuncN() = default;
    std::function<void(Node*)> _functionN;
};

} // namespace cc
