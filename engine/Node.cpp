// Node tree and lifecycle.
#include "engine/Node.h"
#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/Scheduler.h"
#include "engine/ScriptEngine.h"
#include <algorithm>

namespace cc {

// Keeps each node's children sorted by z order and carries enter, exit and cleanup down the tree,
// telling the script engine about each stage. Adding ends in insertChild and enters the child only
// if the parent is running; removing ends in detachChild, which exits it, optionally cleans it up
// and then lets it go. Timers and listeners belong to the director's scheduler and event
// dispatcher, with the node as target, so they are paused, resumed and dropped along with it.
static void (*s_cleanupHook)(Node*) = nullptr;
// One hook serves all nodes: a second call replaces the first, and null turns it off.
void Node::setCleanupHook(void (*hook)(Node*)) { s_cleanupHook = hook; }

Node* Node::create() {
    auto* node = new Node();
    node->init();
    node->autorelease();
    return node;
}

Node::Node() {
    Director* director = Director::getInstance();
    _scheduler = director->getScheduler();
    // Held until the destructor, which still needs the scheduler and the dispatcher to remove this
    // node's entries.
    _scheduler->retain();
    _eventDispatcher = director->getEventDispatcher();
    _eventDispatcher->retain();
}

Node::~Node() {
    // A child may live on through another reference, so its pointer to this node must be cleared.
    for (Node* child : _children) child->_parent = nullptr;
    _children.clear();
    _scheduler->unscheduleAllForTarget(this);
    _eventDispatcher->removeEventListenersForTarget(this);
    _scheduler->release();
    _eventDispatcher->release();
}

void Node::insertChild(Node* child, int z) {
    child->_localZOrder = z;
    // Stable by z order: a child goes after every sibling with a z order <= its own.
    ssize_t index = 0;
    for (; index < _children.size(); ++index)
        if (_children.at(index)->_localZOrder > z) break;
    // With siblings at 0, 1, 1, 3 and a new z of 1, the loop stops at index 3 and the child lands
    // just before the 3.
    _children.insert(index, child);
}

void Node::addChild(Node* child) { addChild(child, child ? child->_localZOrder : 0); }
void Node::addChild(Node* child, int localZOrder) { addChild(child, localZOrder, child ? child->_name : std::string()); }

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child) return;
    child->_tag = tag;
    addChild(child, localZOrder, child->_name);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    // A child that already has a parent is refused, not moved; remove it from the old parent
    // first.
    if (!child || child->_parent || child == this) return;
    insertChild(child, localZOrder);
    child->_name = name;
    child->setParent(this);
    if (_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void Node::setLocalZOrder(int z) {
    if (_parent) {
        Node* parent = _parent;
        // Erasing drops the parent's reference, which may be the last one, so the node holds
        // itself until it is back in the list.
        retain();
        ssize_t idx = parent->_children.getIndex(this);
        parent->_children.erase(idx);
        // The node goes behind siblings of equal z, even when its z order has not changed.
        parent->insertChild(this, z);
        release();
    } else {
        _localZOrder = z;
    }
}

Node* Node::getChildByTag(int tag) const {
    for (Node* c : _children)
        if (c->_tag == tag) return c;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    for (Node* c : _children)
        if (c->_name == name) return c;
    return nullptr;
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::detachChild(Node* child, ssize_t index, bool doCleanup) {
    // A child of a node that isn't running never entered through it, so it gets no exit calls.
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup) child->cleanup();
    child->setParent(nullptr);
    // The erase comes last because it gives up the parent's reference and may destroy the child.
    _children.erase(index);
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    ssize_t index = _children.getIndex(child);
    if (index != -1) detachChild(child, index, cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
    if (Node* c = getChildByName(name)) removeChild(c, cleanup);
}

void Node::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    while (!_children.empty()) detachChild(_children.back(), _children.size() - 1, cleanup);
}

void Node::onEnter() {
    _running = true;
    // The loop runs over a copy, so a handler that adds or removes children doesn't disturb it.
    // The other lifecycle methods do the same.
    for (Node* c : Vector<Node*>(_children)) c->onEnter();
    resume();
    // The script hears this after the children have entered and this node's timers have resumed.
    ScriptEngineManager::sendNodeEvent(this, kNodeOnEnter);
}

void Node::onEnterTransitionDidFinish() {
    for (Node* c : Vector<Node*>(_children)) c->onEnterTransitionDidFinish();
    ScriptEngineManager::sendNodeEvent(this, kNodeOnEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart() {
    for (Node* c : Vector<Node*>(_children)) c->onExitTransitionDidStart();
    ScriptEngineManager::sendNodeEvent(this, kNodeOnExitTransitionDidStart);
}

void Node::onExit() {
    pause();
    // Cleared before the children exit, so a child added by one of their handlers isn't entered.
    _running = false;
    for (Node* c : Vector<Node*>(_children)) c->onExit();
    ScriptEngineManager::sendNodeEvent(this, kNodeOnExit);
}

void Node::cleanup() {
    if (s_cleanupHook) s_cleanupHook(this);
    unscheduleAllCallbacks();
    for (Node* c : Vector<Node*>(_children)) c->cleanup();
    ScriptEngineManager::sendNodeEvent(this, kNodeOnCleanup);
}

void Node::schedule(const std::function<void(float)>& callback, float interval, const std::string& key) {
    // While the node isn't running the timer starts paused; onEnter resumes it.
    _scheduler->schedule(callback, this, interval, !_running, key);
}

void Node::scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key) {
    // Interval 0 with 0 repeats fires a single time, once the delay has passed.
    _scheduler->schedule(callback, this, 0.0f, 0, delay, !_running, key);
}

void Node::unschedule(const std::string& key) { _scheduler->unschedule(key, this); }
bool Node::isScheduled(const std::string& key) const { return _scheduler->isScheduled(key, this); }
void Node::scheduleUpdate() { _scheduler->scheduleUpdate(this, 0, !_running); }
void Node::unscheduleUpdate() { _scheduler->unscheduleUpdate(this); }
void Node::unscheduleAllCallbacks() { _scheduler->unscheduleAllForTarget(this); }

void Node::resume() {
    _scheduler->resumeTarget(this);
    _eventDispatcher->resumeEventListenersForTarget(this);
}

void Node::pause() {
    _scheduler->pauseTarget(this);
    _eventDispatcher->pauseEventListenersForTarget(this);
}

Scene* Scene::create() {
    auto* scene = new Scene();
    scene->init();
    scene->autorelease();
    return scene;
}

Scene::Scene() {
    _anchorPoint = Vec2(0.5f, 0.5f);
}

} // namespace cc
