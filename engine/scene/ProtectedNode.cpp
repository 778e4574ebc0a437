// Protected children: entered, exited, cleaned up and visited with the node like its children.
#include "engine/scene/ProtectedNode.h"
#include <algorithm>

namespace cc {

// Keeps a second list of children beside the plain ones and carries each change of the node's
// state on to it. Adding sets tag, z order, parent, depth and camera mask before the child enters;
// removal runs exit and cleanup before the parent goes. The overrides of enter, exit, cleanup,
// colour, opacity and mask call Node's version first, then pass the same on to this list. Adding,
// removing and sorting call childListChanging before they touch the list.
ProtectedNode* ProtectedNode::create() {
    auto* node = new ProtectedNode();
    node->init();
    node->autorelease();
    return node;
}

ProtectedNode::~ProtectedNode() {
    for (Node* child : _protectedChildren.takeAll()) {
        // A child held elsewhere outlives this node, so its parent pointer is cleared before the
        // list's reference goes.
        child->setParent(nullptr);
        // A count of 1 is the list's own reference: that child is about to go, and its subtree
        // needs no new depth.
        if (child->getReferenceCount() > 1) setSubtreeDepth(child, 0); // it stays, a root now
        releaseAfterDestruction(child);
    }
}

void ProtectedNode::addProtectedChild(Node* child) { addProtectedChild(child, child ? child->getLocalZOrder() : 0); }

void ProtectedNode::addProtectedChild(Node* child, int localZOrder) {
    addProtectedChild(child, localZOrder, child ? child->getTag() : INVALID_TAG);
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag) {
    if (!mayAdopt(child)) return; // a parent, a loop or a tree too deep
    child->setTag(tag);
    child->_setLocalZOrder(localZOrder);
    // The scan stops at the first larger z order, so it counts on a sorted list: with 0, 0, 5 in
    // place, a new 0 goes to index 2.
    ssize_t index = 0; // after every sibling with a z order <= its own
    while (index < _protectedChildren.size() && _protectedChildren.at(index)->getLocalZOrder() <= localZOrder) ++index;
    childListChanging(_protectedChildren);
    _protectedChildren.insertAt(static_cast<size_t>(index), child);
    child->setParent(this);
    setSubtreeDepth(child, getDepth() + 1);
    child->setCameraMask(getCameraMask(), true);
    // Entering comes last, so that handlers find the child in the list with its parent, depth and
    // mask set. If the node is not running, the child enters later through onEnter.
    if (_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

// When several children share a tag, the first in list order is returned.
Node* ProtectedNode::getProtectedChildByTag(int tag) const {
    for (Node* c : _protectedChildren)
        if (c->getTag() == tag) return c;
    return nullptr;
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup) {
    if (!child || _protectedChildren.getIndex(child) == -1) return;
    // The exit and cleanup events run script handlers, which may change the list.
    child->retain();
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) child->cleanup();
    child->setParent(nullptr);
    setSubtreeDepth(child, 0);
    childListChanging(_protectedChildren);
    // The list of parts is closed at every change (it has no empty slots).
    const ssize_t place = _protectedChildren.getIndex(child);
    // The index is looked up only now, since a handler may have moved or already removed the
    // child; -1 means there is nothing left to erase.
    if (place != -1) _protectedChildren.eraseAt(static_cast<size_t>(place));
    child->release();
}

void ProtectedNode::removeChild(Node* child, bool cleanup) {
    if (_protectedChildren.getIndex(child) != -1)
        removeProtectedChild(child, cleanup);
    else
        Node::removeChild(child, cleanup);
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup) {
    if (Node* c = getProtectedChildByTag(tag)) removeProtectedChild(c, cleanup);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup) {
    while (!_protectedChildren.empty()) removeProtectedChild(_protectedChildren.back(), cleanup);
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder) {
    if (!child || _protectedChildren.getIndex(child) == -1) return;
    child->_setLocalZOrder(localZOrder);
    sortAllProtectedChildren();
}

void ProtectedNode::sortAllProtectedChildren() {
    childListChanging(_protectedChildren);
    // Equal z orders keep their sequence: a child moved from 0 to 5 stays before a sibling already
    // at 5, while adding it anew would put it after.
    _protectedChildren.sortStableByZ();
}

void ProtectedNode::disableCascadeColor() {
    for (Node* c : getChildren()) c->updateDisplayedColor(Color3B::WHITE);
    for (Node* c : _protectedChildren) c->updateDisplayedColor(Color3B::WHITE);
}

void ProtectedNode::disableCascadeOpacity() {
    for (Node* c : getChildren()) c->updateDisplayedOpacity(255);
    for (Node* c : _protectedChildren) c->updateDisplayedOpacity(255);
}

void ProtectedNode::passDisplayedOpacity() {
    Node::passDisplayedOpacity();
    // With cascading on, a displayed opacity of 128 is passed as 128; with it off, the children
    // get 255.
    const uint8_t passed = isCascadeOpacityEnabled() ? getDisplayedOpacity() : 255;
    for (Node* c : _protectedChildren) c->updateDisplayedOpacity(passed);
}

void ProtectedNode::passDisplayedColor() {
    Node::passDisplayedColor();
    const Color3B passed = isCascadeColorEnabled() ? getDisplayedColor() : Color3B::WHITE;
    for (Node* c : _protectedChildren) c->updateDisplayedColor(passed);
}

void ProtectedNode::onEnter() {
    Node::onEnter();
    // The loop runs over a copy because handlers may change the list. A child added meanwhile is
    // not in the copy; addProtectedChild enters it itself if the node is running.
    for (Node* c : Vector<Node*>(_protectedChildren)) c->onEnter();
}

void ProtectedNode::onEnterTransitionDidFinish() {
    Node::onEnterTransitionDidFinish();
    for (Node* c : Vector<Node*>(_protectedChildren)) c->onEnterTransitionDidFinish();
}

void ProtectedNode::onExitTransitionDidStart() {
    Node::onExitTransitionDidStart();
    for (Node* c : Vector<Node*>(_protectedChildren)) c->onExitTransitionDidStart();
}

void ProtectedNode::onExit() {
    Node::onExit();
    for (Node* c : Vector<Node*>(_protectedChildren)) c->onExit();
}

void ProtectedNode::cleanup() {
    Node::cleanup();
    for (Node* c : Vector<Node*>(_protectedChildren)) c->cleanup();
}

void ProtectedNode::setCameraMask(unsigned short mask, bool applyChildren) {
    Node::setCameraMask(mask, applyChildren);
    // A false applyChildren does not hold the mask back from this list.
    for (Node* part : _protectedChildren) part->setCameraMask(mask, true);
}

ChildTiers ProtectedNode::childTiers() const {
    // The tiers point at the member lists without copying them, so they are valid only while the
    // node lives.
    ChildTiers tiers;
    tiers.lists[0] = &_protectedChildren;
    tiers.lists[1] = &_children;
    tiers.count = 2;
    return tiers;
}

} // namespace cc
