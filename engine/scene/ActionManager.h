// The action manager: keeps the running actions of every target and steps them
// once per frame.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace cc {

class Action;
class Node;

// Targets are not retained: a node that is destroyed leaves every manager
// (targetDestroyed) with its actions. Actions are retained while they run.
class ActionManager : public Ref {
public:
    ActionManager();
    ~ActionManager() override;

    virtual void addAction(Action* action, Node* target, bool paused);
    virtual void removeAllActions();
    virtual void removeAllActionsFromTarget(Node* target);
    virtual void removeAction(Action* action);
    virtual void removeActionByTag(int tag, Node* target);
    virtual void removeAllActionsByTag(int tag, Node* target);
    // Removes the target's actions that share a bit with `flags`.
    virtual void removeActionsByFlags(unsigned int flags, Node* target);
    virtual Action* getActionByTag(int tag, const Node* target) const;
    virtual ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;
    virtual ssize_t getNumberOfRunningActions() const;
    virtual unsigned int getNumberOfRunningActionsInTargetByTag(const Node* target, int tag);
    virtual void pauseTarget(Node* target);
    virtual void resumeTarget(Node* target);
    // Pauses every target that has actions and returns those targets.
    virtual Vector<Node*> pauseAllRunningActions();
    virtual void resumeTargets(const Vector<Node*>& targets);
    // One frame: steps every action of every target that is not paused; actions
    // that are done are stopped and removed.
    virtual void update(float dt);

    // The node is being destroyed: every live manager drops its actions.
    static void targetDestroyed(Node* node);

private:
    struct Element {
        Node* target;
        std::vector<Action*> actions;
        long index;             // the action being stepped
        Action* current;
        bool currentSalvaged;   // removed while it steps; released after its step
        bool paused;
        size_t slot;            // place in _order
    };
    Element* find(const Node* target) const;
    void removeActionAt(long index, Element* element);
    void deleteElement(Element* element);
    void compact();

    std::unordered_map<const Node*, Element*> _elements;
    std::vector<Element*> _order; // targets in the order they got actions; null: deleted
    Element* _current = nullptr;
    bool _currentSalvaged = false;
    bool _updating = false;
};

} // namespace cc
