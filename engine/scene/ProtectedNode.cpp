// Protected children: entered, exited, cleaned up and visited with the node like its children.
#include "engine/scene/ProtectedNode.h"
#include "engine/scene/Cameras.h"
#include <algorithm>

namespace cc {

ProtectedNode* ProtectedNode::create() {
    auto* node = new ProtectedNode();
    node->init();
    node->autorelease();
    return node;
}

ProtectedNode::~ProtectedNode() {
    for (Node* child : _protectedChildren) child->setParent(nullptr);
}

void ProtectedNode::addProtectedChild(Node* child) { addProtectedChild(child, child ? child->getLocalZOrder() : 0); }

void ProtectedNode::addProtectedChild(Node* child, int localZOrder) {
    addProtectedChild(child, localZOrder, child ? child->getTag() : INVALID_TAG);
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag) {
    if (!child || child->getParent()) return;
    for (Node* n = this; n; n = n->getParent())
        if (n == child) return; // an ancestor as a child would close a loop
    child->setTag(tag);
    child->_setLocalZOrder(localZOrder);
    ssize_t index = 0; // after every sibling with a z order <= its own
    while (index < _protectedChildren.size() && _protectedChildren.at(index)->getLocalZOrder() <= localZOrder) ++index;
    _protectedChildren.insert(index, child);
    child->setParent(this);
    child->setCameraMask(getCameraMask(), true);
    if (_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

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
    _protectedChildren.eraseObject(child);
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
    std::vector<Node*> sorted(_protectedChildren.begin(), _protectedChildren.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](Node* a, Node* b) { return a->getLocalZOrder() < b->getLocalZOrder(); });
    Vector<Node*> next;
    for (Node* child : sorted) next.pushBack(child);
    _protectedChildren = next;
}

void ProtectedNode::disableCascadeColor() {
    for (Node* c : _children) c->updateDisplayedColor(Color3B::WHITE);
    for (Node* c : _protectedChildren) c->updateDisplayedColor(Color3B::WHITE);
}

void ProtectedNode::disableCascadeOpacity() {
    for (Node* c : _children) c->updateDisplayedOpacity(255);
    for (Node* c : _protectedChildren) c->updateDisplayedOpacity(255);
}

void ProtectedNode::passDisplayedOpacity() {
    Node::passDisplayedOpacity();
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
    for (Node* part : _protectedChildren) part->setCameraMask(mask, true);
}

void ProtectedNode::visit() {
    if (!_visible) return;
    Node::visit();
    for (Node* c : Vector<Node*>(_protectedChildren)) c->visit();
}

void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform) {
    // The protected children are the node's own parts (backgrounds, images, titles): each tier
    // of them is drawn under the plain children of the same tier, so what a script adds shows
    // on top of them. Order: protected < 0, plain < 0, the node, protected >= 0, plain >= 0.
    if (!_visible) return;
    ++_visits;
    applyNormalizedPosition();  // a node placed by normalized position follows its parent's size
    const Mat4 transform = parentTransform * getNodeToParentTransform();
    sortChildren();  // children added since the last visit take their places
    ssize_t part = 0, child = 0;
    for (; part < _protectedChildren.size() && _protectedChildren.at(part)->getLocalZOrder() < 0; ++part)
        _protectedChildren.at(part)->visit(renderer, transform);
    for (; child < _children.size() && _children.at(child)->getLocalZOrder() < 0; ++child)
        _children.at(child)->visit(renderer, transform);
    if (Camera::isShownToVisitingCamera(getCameraMask())) draw(renderer, transform);
    for (; part < _protectedChildren.size(); ++part) _protectedChildren.at(part)->visit(renderer, transform);
    for (; child < _children.size(); ++child) _children.at(child)->visit(renderer, transform);
}

} // namespace cc
