// Clipping nodes: the stencil or scissor clip queued around the node and its children.
#include "engine/nodes/ClippingNode.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"
#include <vector>

namespace cc {

// Draws a node and its children clipped, either to the shape of a stencil node or to a rectangle.
// Both kinds hook into visitAround, which hands the clipper callbacks that queue the drawing; the
// GL state changes run later, when the renderer executes the queue. The stencil is held apart from
// the children, so camera mask, enter and exit calls are passed on to it separately. With no
// stencil, or with the rectangle disabled, the content is drawn unclipped.
ClippingNode* ClippingNode::create() { return create(nullptr); }

ClippingNode* ClippingNode::create(Node* stencil) {
    auto* node = new ClippingNode();
    return making::autoreleasedIf(node, node->init(stencil));
}

// The array holds references retained in visitStencil; an entry is null when no alpha test was
// needed or its state could not be made.
ClippingNode::~ClippingNode() {
    for (GLProgramState* state : _alphaStates)
        if (state) state->release();
}

bool ClippingNode::init(Node* stencil) {
    setStencil(stencil);
    _alphaThreshold = 1;
    _inverted = false;
    return true;
}

// Swaps the stencil while keeping enter and exit calls paired: in a running node the old stencil
// exits before it is let go, and the new one enters once it has the camera mask. Null removes the
// stencil, and setting the same one again does nothing, so it is not restarted.
void ClippingNode::setStencil(Node* stencil) {
    if (stencil == _stencil.get() || (stencil && !NodeLink::allowed(this, stencil, "stencil"))) return;
    if (_running) alongStencil(NodeLink::kExit, [](Node* s) { s->onExit(); });
    _stencil.hold(stencil);
    const unsigned short mask = getCameraMask();
    alongStencil(NodeLink::kCameraMask, [mask](Node* s) { s->setCameraMask(mask, true); });
    if (_running) alongStencil(NodeLink::kEnter, [](Node* s) { s->onEnter(); });
}

template <typename Go>
void ClippingNode::alongStencil(NodeLink::Walk kind, const Go& go) {
    if (!_stencil.get()) return;
    const WalkLevel level; // a stencil may hold clipping nodes in turn
    const NodeLink::Step step(_stencil, kind);
    if (!level.tooDeep() && step.follow()) go(_stencil.get());
}

// The stencil takes the mask even when applyChildren is false, as it must be drawn by the same
// cameras as this node.
void ClippingNode::setCameraMask(unsigned short mask, bool applyChildren) {
    Node::setCameraMask(mask, applyChildren);
    alongStencil(NodeLink::kCameraMask, [mask](Node* s) { s->setCameraMask(mask, true); });
}

void ClippingNode::onEnter() {
    Node::onEnter();
    alongStencil(NodeLink::kEnter, [](Node* s) { s->onEnter(); });
}

void ClippingNode::onEnterTransitionDidFinish() {
    Node::onEnterTransitionDidFinish();
    alongStencil(NodeLink::kEnterDone, [](Node* s) { s->onEnterTransitionDidFinish(); });
}

// Leaving mirrors entering: the stencil goes first here, last in onEnter.
void ClippingNode::onExitTransitionDidStart() {
    alongStencil(NodeLink::kExitStart, [](Node* s) { s->onExitTransitionDidStart(); });
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit() {
    alongStencil(NodeLink::kExit, [](Node* s) { s->onExit(); });
    Node::onExit();
}

void ClippingNode::visitAround(const NodeVisit& visiting, const Mat4&, const Mat4& transform) {
    if (!_stencil.get()) {
        visitContent(visiting, transform);
        return;
    }
    // The clip's queueing takes about twice the stack of a child's visit, for the stencil
    // (a clipping node in turn, maybe) and the content alike.
    const WalkLevel level(2);
    // Nothing is queued past the depth limit, neither stencil nor content.
    if (level.tooDeep()) return;
    // The clipper calls both lambdas before queue returns, so they may capture the arguments by
    // reference.
    _clipper.queue(
        visiting.renderer, getGlobalZOrder(), this, _inverted, [&] { visitStencil(visiting, transform); },
        [&] { visitContent(visiting, transform); });
}

namespace {

// Every node of the tree under (and including) `node`, parents first.
void collectTree(Node* node, std::vector<Node*>* out) {
    out->push_back(node);
    for (Node* child : node->getChildren()) collectTree(child, out);
}

} // namespace

void ClippingNode::visitStencil(const NodeVisit& visiting, const Mat4& transform) {
    // A stencil let go since the visit began, or one a loop leads back to, draws nothing.
    const NodeLink::Step step(_stencil, NodeLink::kVisit);
    if (!step.follow()) return;
    Node* const stencil = _stencil.get();
    // The alpha test keeps only alpha above the threshold, so at 1 it would discard everything; 1
    // or more therefore means the stencil's whole shapes count. At 0.5, a fragment of alpha 0.4 is
    // discarded and leaves the stencil bit as cleared, while one of 0.6 writes it.
    if (_alphaThreshold >= 1 || !GL::hasContext()) {
        stencil->visit(visiting, transform);
        return;
    }
    // The states are kept between visits and rebuilt when the threshold changes or one is missing,
    // so a failed creation is tried again on the next visit.
    if (_alphaStatesThreshold != _alphaThreshold || !_alphaStates[0] || !_alphaStates[1]) {
        for (int i = 0; i < 2; ++i) {
            GLProgramState* state = createAlphaTestState(i == 1, _alphaThreshold);
            if (state) state->retain();
            if (_alphaStates[i]) _alphaStates[i]->release();
            _alphaStates[i] = state;
        }
        _alphaStatesThreshold = _alphaThreshold;
    }
    // The sprites and shapes of the stencil draw through the alpha test for this visit
    // only; their own program states come back after it.
    std::vector<Node*> nodes;
    collectTree(stencil, &nodes);
    std::vector<std::pair<Node*, GLProgramState*>> saved;
    for (Node* node : nodes) {
        GLProgramState* state = nullptr;
        if (dynamic_cast<Sprite*>(node)) state = _alphaStates[1];
        else if (dynamic_cast<DrawNode*>(node)) state = _alphaStates[0];
        if (!state) continue;
        GLProgramState* own = node->getGLProgramState();
        // This reference keeps the node's own state alive while the alpha test state replaces it;
        // it is dropped after the restore.
        if (own) own->retain();
        saved.emplace_back(node, own);
        node->setGLProgramState(state);
    }
    stencil->visit(visiting, transform);
    for (auto& entry : saved) {
        entry.first->setGLProgramState(entry.second);
        if (entry.second) entry.second->release();
    }
}

ClippingRectangleNode* ClippingRectangleNode::create() {
    auto* node = new ClippingRectangleNode();
    return making::autoreleasedIf(node, node->init());
}

ClippingRectangleNode* ClippingRectangleNode::create(const Rect& region) {
    ClippingRectangleNode* node = create();
    node->setClippingRegion(region);
    return node;
}

void ClippingRectangleNode::visitAround(const NodeVisit& visiting, const Mat4&, const Mat4& transform) {
    if (!_enabled) {
        visitContent(visiting, transform);
        return;
    }
    _clipper.queue(visiting.renderer, getGlobalZOrder(), this, _region, transform,
                   [&] { visitContent(visiting, transform); });
}

// The region is in this node's space, so the point is converted first. For an unscaled, unrotated
// node with its origin at world (100, 50), world (110, 60) becomes (10, 10), inside a region from
// (0, 0) to (20, 20). When disabled, every point passes, matching the unclipped drawing.
bool ClippingRectangleNode::clipAreaContains(const Vec2& worldPoint) const {
    return !_enabled || _region.containsPoint(convertToNodeSpace(worldPoint));
}

} // namespace cc
