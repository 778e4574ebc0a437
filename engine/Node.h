// The node tree: children, parent, tag and name, transform state, and the
// enter/exit/cleanup lifecycle.
#pragma once
#include "engine/Ref.h"
#include "engine/Types.h"
#include "engine/Vector.h"
#include <functional>
#include <string>

namespace cc {

// Declares the node that the scene tree is built from, and the scene at its root. A node retains
// its children and points back to its parent without a reference. Running state spreads from
// parent to child through the lifecycle methods, and most transform setters are virtual so that
// subclasses can react to a change. Subclasses that override a lifecycle method need to call the
// base version, or the children, the timers and the script miss that stage.
class Scheduler;
class EventDispatcher;
class Director;

class Node : public Ref {
public:
    // This is also the tag of a node that was never given one, so getChildByTag(-1) finds the
    // first untagged child.
    static const int INVALID_TAG = -1;

    static Node* create();
    Node();
    ~Node() override;
    // The create functions here ignore the result.
    virtual bool init() { return true; }

    // Tree
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    // With cleanup false the child keeps its timers, paused if it was running, which suits a node
    // that will be added again.
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    Node* getChildByTag(int tag) const;
    Node* getChildByName(const std::string& name) const;
    // This is the live list. Changing it directly bypasses the z order, the parent pointer and the
    // lifecycle calls.
    Vector<Node*>& getChildren() { return _children; }
    const Vector<Node*>& getChildren() const { return _children; }
    ssize_t getChildrenCount() const { return _children.size(); }
    Node* getParent() const { return _parent; }
    // Stores the back pointer only; the parent's child list is changed by addChild and
    // detachChild.
    virtual void setParent(Node* parent) { _parent = parent; }

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getLocalZOrder() const { return _localZOrder; }
    virtual void setLocalZOrder(int z);

    // Lifecycle; the script engine hears each when the node has a script side.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    virtual void cleanup();
    bool isRunning() const { return _running; }

    // Transform and look (stored state).
    virtual void setPosition(const Vec2& position) { _position = position; }
    virtual void setPosition(float x, float y) { _position = Vec2(x, y); }
    const Vec2& getPosition() const { return _position; }
    // Both pointers are written without a check and must not be null.
    void getPosition(float* x, float* y) const { *x = _position.x; *y = _position.y; }
    void setPositionX(float x) { _position.x = x; }
    float getPositionX() const { return _position.x; }
    void setPositionY(float y) { _position.y = y; }
    float getPositionY() const { return _position.y; }
    virtual void setScale(float s) { _scaleX = _scaleY = s; }
    virtual void setScale(float sx, float sy) { _scaleX = sx; _scaleY = sy; }
    // Reports the x scale alone: after setScale(2, 3) it returns 2.
    float getScale() const { return _scaleX; }
    void setScaleX(float s) { _scaleX = s; }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float s) { _scaleY = s; }
    float getScaleY() const { return _scaleY; }
    virtual void setRotation(float r) { _rotation = r; }
    float getRotation() const { return _rotation; }
    virtual void setVisible(bool v) { _visible = v; }
    bool isVisible() const { return _visible; }
    virtual void setContentSize(const Size& s) { _contentSize = s; }
    const Size& getContentSize() const { return _contentSize; }
    virtual void setAnchorPoint(const Vec2& p) { _anchorPoint = p; }
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    virtual void setOpacity(uint8_t o) { _opacity = o; }
    uint8_t getOpacity() const { return _opacity; }
    virtual void setColor(const Color3B& c) { _color = c; }
    const Color3B& getColor() const { return _color; }

    // Scheduling through the director's scheduler, with this node as target.
    void schedule(const std::function<void(float)>& callback, float interval, const std::string& key);
    void scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    void scheduleUpdate();
    void unscheduleUpdate();
    void unscheduleAllCallbacks();
    // Called by the scheduler once scheduleUpdate has been called; the base version does nothing.
    virtual void update(float delta) {}
    void resume();
    void pause();

    Scheduler* getScheduler() const { return _scheduler; }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }

    // Hook of the action manager: stops this node's actions on cleanup.
    static void setCleanupHook(void (*hook)(Node*));

protected:
    // Sets the z order and the place in the list, but neither the parent nor the running state.
    void insertChild(Node* child, int z);
    // The index must be the child's current place in _children, since the erase goes by index.
    void detachChild(Node* child, ssize_t index, bool cleanup);

    // Sorted by _localZOrder, with equal values in the order they were inserted. Changing a
    // child's z order must therefore go through setLocalZOrder.
    Vector<Node*> _children;
    // Not retained: a reference back to the parent would form a cycle and neither node would be
    // freed.
    Node* _parent = nullptr;
    int _tag = INVALID_TAG;
    std::string _name;
    int _localZOrder = 0;
    // True from the start of onEnter until onExit. It decides whether added children enter and
    // whether new timers start paused.
    bool _running = false;
    Vec2 _position;
    float _scaleX = 1, _scaleY = 1, _rotation = 0;
    bool _visible = true;
    Size _contentSize;
    Vec2 _anchorPoint;
    uint8_t _opacity = 255;
    Color3B _color = Color3B::WHITE;
    // Retained in the constructor and released in the destructor, like the dispatcher below.
    Scheduler* _scheduler;
    EventDispatcher* _eventDispatcher;
};

class Scene : public Node {
public:
    static Scene* create();
    Scene();
};

} // namespace cc
