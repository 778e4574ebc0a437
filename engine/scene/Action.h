// The action chain: the action root, finite-time, interval and instant actions, and
// the call-function actions that scripts hand callbacks to.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/RecordPool.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cc {

class Node;

class Action : public Ref, public Clonable {
public:
    static const int INVALID_TAG = -1;

    Action() = default;
    ~Action() override;
    // Games run an action per bullet or sprite, tens of thousands: from slabs, stopping one
    // frees it without the general heap merging the blocks around it (engine/base/RecordPool.h).
    static void* operator new(std::size_t size) { return RecordPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { RecordPool::release(block, size); }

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

    // The target is not retained: a node that is destroyed is forgotten by every
    // action that still points at it (forgetTarget), so none reaches it later.
    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { link(_target, target); }
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* target) { link(_originalTarget, target); }
    int getTag() const { return _tag; }
    void setTag(int tag) {
        if (_runCount != 0 && tag != _tag) ++s_tagChangesWhileRunning;
        _tag = tag;
    }
    unsigned int getFlags() const { return _flags; }
    void setFlags(unsigned int flags) { _flags = flags; }

    // The node is being destroyed: every action pointing at it lets it go.
    static void forgetTarget(Node* node);

protected:
    // The fields a stop reads (the counts of Ref, the targets, the places below) lie in the
    // first 64 bytes of an action, so that stopping one reads as few of its lines as it can.
    Node* _originalTarget = nullptr;
    Node* _target = nullptr;

private:
    friend class ActionManager;
    void link(Node*& slot, Node* value);
    void unlinkFrom(const Node* node, size_t position);

    // For the action manager: in how many running lists the action is (nearly always 0 or 1)
    // and its place in the last one it joined; a lookup trusts the place only when it checks out.
    uint32_t _runSlot = 0;
    uint32_t _runCount = 0;
    // Where this action sits in the list of actions pointing at its target ([0]) and at its
    // original target ([1]; when both are one node, [0] holds the one place), so that leaving
    // a node that has many actions is one swap, not a search.
    uint32_t _linkPosition[2] = {0, 0};

protected:
    int _tag = INVALID_TAG;
    unsigned int _flags = 0;

private:
    // Counts tag changes of running actions, which make the managers' tag indexes stale.
    static uint64_t s_tagChangesWhileRunning;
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

// Runs over its duration: each step advances the elapsed time and updates the
// target with the progress (0 to 1). The first step only starts the clock.
class ActionInterval : public FiniteTimeAction {
public:
    bool initWithDuration(float d);
    float getElapsed() const { return _elapsed; }
    bool isDone() const override { return _done; }
    void step(float dt) override;
    void startWithTarget(Node* target) override;
    virtual void setAmplitudeRate(float amp) {}
    virtual float getAmplitudeRate() { return 0; }
    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override = 0;

protected:
    float _elapsed = 0;
    bool _firstTick = true;
    bool _done = false;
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
    CallFunc() = default;
    ~CallFunc() override;
    bool initWithFunction(const std::function<void()>& func);

    virtual void execute();
    void update(float time) override { execute(); }
    CallFunc* clone() const override;
    CallFunc* reverse() const override { return clone(); }
    // An object the callback belongs to; kept alive while the action holds it.
    Ref* getTargetCallback() const { return _selectorTarget; }
    void setTargetCallback(Ref* target) { replaceRetained(_selectorTarget, target); }

protected:
    std::function<void()> _function;
    Ref* _selectorTarget = nullptr;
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
