// Parallax layers placed from their ratios and offsets when the node is visited.
#include "engine/nodes/ParallaxNode.h"
#include <algorithm>

namespace cc {

ParallaxNode* ParallaxNode::create() {
    auto* node = new ParallaxNode();
    node->init();
    node->autorelease();
    return node;
}

void ParallaxNode::addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset) {
    if (!child) return;
    // A refused child (one with a parent, this node's own, ...) is logged and kept for a script.
    const bool hadParent = child->getParent() != nullptr;
    Node::addChild(child, localZOrder, child->getTag());
    if (hadParent || child->getParent() != this) return; // refused
    _layers.push_back(Layer{child, ratio, offset});
    child->setPosition(_position.x * ratio.x + offset.x, _position.y * ratio.y + offset.y);
}

void ParallaxNode::removeChild(Node* child, bool cleanup) {
    _layers.erase(std::remove_if(_layers.begin(), _layers.end(), [&](const Layer& l) { return l.child == child; }),
                  _layers.end());
    Node::removeChild(child, cleanup);
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup) {
    _layers.clear();
    Node::removeAllChildrenWithCleanup(cleanup);
}

void ParallaxNode::placeLayers() {
    // Where this node is in the scene: each layer sits at ratio x that plus its offset,
    // so it moves by its ratio of any move of this node.
    Vec2 absolute = _position;
    for (Node* p = _parent; p; p = p->getParent()) absolute = absolute + p->getPosition();
    for (const Layer& l : _layers)
        l.child->setPosition(-absolute.x + absolute.x * l.ratio.x + l.offset.x,
                             -absolute.y + absolute.y * l.ratio.y + l.offset.y);
}

} // namespace cc
