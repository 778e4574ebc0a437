// Clipping nodes: children drawn only where a stencil node draws, or inside a rectangle.
#pragma once
#include "engine/nodes/ClipDrawing.h"
#include "engine/scene/Node.h"
#include "engine/scene/NodeLink.h"

namespace cc {

class GLProgramState;

// Clips its children to the shape of a stencil node (inverted: outside it), counting
// stencil pixels only above the alpha threshold (1, the default, counts every pixel the
// stencil draws). The stencil is drawn into the stencil buffer only. Without a stencil the
// children draw unclipped. Touches where the children are hidden do not reach widgets below it.
class ClippingNode : public Node, public ChildClipArea {
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);
    ClippingNode() { useVisitHooks(kAroundHook); }
    ~ClippingNode() override;
    bool init() override { return init(nullptr); }
    bool init(Node* stencil);
    Node* getStencil() const { return _stencil.get(); }
    // The stencil takes the clipping node's camera mask (now and whenever it changes). The node
    // itself or one of its ancestors is refused (see NodeLink): the stencil stays as it was.
    void setStencil(Node* stencil);
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    bool hasContent() const { return getChildrenCount() > 0; }
    float getAlphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float threshold) { _alphaThreshold = threshold; }
    bool isInverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    // The stencil enters, exits and is cleaned up with the node.
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;

    // Whether the stencil covers the point (inverted: leaves it uncovered), counting what it
    // draws as the stencil buffer does: the triangles of its shapes, the quads of its sprites
    // (below a threshold of 1, only where their texels' alpha is above it), and the content
    // box of its other nodes; its children too.
    bool clipAreaContains(const Vec2& worldPoint) const override;

protected:
    // The node and its children go between the stencil's drawing and the end of the clip.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;

private:
    void visitStencil(const NodeVisit& visiting, const Mat4& transform);
    // Runs `go` on the stencil, if there is one and the walk may go along it.
    template <typename Go>
    void alongStencil(NodeLink::Walk kind, const Go& go);
    NodeLink _stencil{"stencil"};
    float _alphaThreshold = 1;
    bool _inverted = false;
    StencilClipper _clipper;
    // The programs the stencil's sprites and shapes draw with below a threshold of 1.
    GLProgramState* _alphaStates[2] = {nullptr, nullptr};  // retained; untextured, textured
    float _alphaStatesThreshold = -1;
};

// Clips its children to a rectangle in its own space (through the scissor test, so on
// screen it is the box around the rectangle as the node's transform places it). Touches
// outside the rectangle do not reach widgets below it.
class ClippingRectangleNode : public Node, public ChildClipArea {
public:
    static ClippingRectangleNode* create();
    static ClippingRectangleNode* create(const Rect& region);
    ClippingRectangleNode() { useVisitHooks(kAroundHook); }
    const Rect& getClippingRegion() const { return _region; }
    void setClippingRegion(const Rect& region) { _region = region; }
    bool isClippingEnabled() const { return _enabled; }
    void setClippingEnabled(bool enabled) { _enabled = enabled; }

    bool clipAreaContains(const Vec2& worldPoint) const override;

protected:
    // The node and its children go inside the scissor clip.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;

private:
    Rect _region;
    bool _enabled = true;
    ScissorClipper _clipper;
};

} // namespace cc
