// Clipping a node's drawing: by the stencil buffer (a stencil's shape, or its outside) or by
// the scissor test (a rectangle). Both queue their GL state changes as custom commands around
// groups of their own, so the renderer stays as it is and the clipped commands keep their
// order whatever their global Z inside the group.
#pragma once
#include "engine/base/Types.h"
#include "engine/render/GLState.h"
#include "engine/render/Renderer.h"
#include <functional>

namespace cc {

class GLProgramState;
class Node;

// A node that keeps touches away from its children outside the area it shows them in
// (widgets ask each ancestor that is one before they take a touch).
class ChildClipArea {
public:
    virtual ~ChildClipArea() = default;
    // Whether the point (world space) falls where the children are shown.
    virtual bool clipAreaContains(const Vec2& worldPoint) const = 0;
};

// Whether every ancestor of `node` that clips shows the world point.
bool clippingAncestorsContain(const Node* node, const Vec2& worldPoint);

// Clipping by the stencil buffer. Each clipper in use takes one bit of the stencil: the bit
// is set where the stencil drew (or, inverted, where it did not), and the content draws
// only where its bit and the bits of every clipper around it are set. A clipper with no bit
// left hides its stencil and leaves its content clipped by the ones around it only, with
// one log line.
class StencilClipper {
public:
    StencilClipper();
    // Queues, at `globalZ`: the start, what `drawStencil` queues (drawn into the stencil
    // only), the switch, what `drawContent` queues (drawn where the stencil lets it), and
    // the end. `owner` is kept alive until the queue has run. Each visit of a frame (one per
    // camera) queues commands of its own.
    void queue(Renderer* renderer, float globalZ, Ref* owner, bool inverted, const std::function<void()>& drawStencil,
               const std::function<void()>& drawContent);

    // The stencil bits clippers use at the moment the queue runs (for tests: 0 between frames).
    static int layersInUse();

private:
    struct Visit {
        GroupCommand group, stencilGroup, contentGroup;
        CustomCommand beginCommand, switchCommand, endCommand;
        bool inverted = false;
        int layer = -1;  // the bit taken at the start; -1 when none was
        bool refused = false;  // no bit was left: the stencil is hidden, the content unclipped by it
    };
    static void begin(Visit& visit);
    static void beginContent(Visit& visit);
    static void end(Visit& visit);
    PerVisitCommands<Visit> _visits;
};

// Clipping by the scissor test to a rectangle of a node's space: in frame pixels, the box
// around the rectangle's corners as the projection and viewport of the moment place them;
// inside another scissor clipper the two boxes intersect.
class ScissorClipper {
public:
    // Queues, at `globalZ`: the start, what `drawContent` queues, and the end (commands of
    // its own for each visit of a frame).
    void queue(Renderer* renderer, float globalZ, Ref* owner, const Rect& rect, const Mat4& transform,
               const std::function<void()>& drawContent);

private:
    struct Visit {
        GroupCommand group, contentGroup;
        CustomCommand beginCommand, endCommand;
        Rect rect;
        Mat4 transform;
        GL::Scissor previous;  // the scissor in force before, put back at the end
    };
    static void begin(Visit& visit, Renderer* renderer);
    static void end(Visit& visit);
    PerVisitCommands<Visit> _visits;
};

// A program state for drawing a stencil that keeps only fragments whose alpha is above the
// threshold (textured for sprites, untextured for shapes); null without a GL context.
GLProgramState* createAlphaTestState(bool textured, float threshold);

} // namespace cc
