// The 2d physics world's debug drawing: shapes and joints as lines, contact points as rings.
#include "engine/physics/internal/PhysicsChipmunk.h"
#include "engine/render/DebugGeometry.h"
#include <algorithm>

namespace cc {

using namespace physics2d;

// ---- debug drawing ----

void PhysicsWorld::debugDraw(Renderer* renderer) {
    // A null renderer or a mask with no DEBUGDRAW_ALL bit returns before the geometry is touched,
    // so nothing is queued for that call.
    if (!renderer || !(_debugDrawMask & DEBUGDRAW_ALL)) return;
    // Made on the first draw that needs it and kept, so later calls clear and refill the same
    // object.
    if (!_debugGeometry) _debugGeometry = std::make_unique<DebugGeometry>();
    DebugGeometry& g = *_debugGeometry;
    // Without this the lines of earlier calls would pile up under the new ones.
    g.clear();
    const float width = 1.5f;
    const Color4F shapeInk(0.3f, 1, 0.3f, 1), jointInk(0.3f, 0.6f, 1, 1), contactInk(1, 0.3f, 0.3f, 1);
    auto toVec = [](cpVect v) { return Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); };
    if (_debugDrawMask & DEBUGDRAW_SHAPE) {
        for (PhysicsBody* body : getAllBodies()) {
            cpBody* cb = body->getCPBody();
            if (!cb) continue;
            for (PhysicsShape* shape : body->getShapes()) {
                // One PhysicsShape can hold several chipmunk shapes: an edge box has four segments
                // and comes through the switch four times, one line each.
                for (cpShape* cs : shape->chipmunkShapes()) {
                    switch (shape->getType()) {
                        case PhysicsShape::Type::CIRCLE: {
                            // The offset is in body coordinates; cpBodyLocalToWorld applies the
                            // body's rotation and position.
                            const Vec2 c = toVec(cpBodyLocalToWorld(cb, cpCircleShapeGetOffset(cs)));
                            const float r = static_cast<float>(cpCircleShapeGetRadius(cs));
                            // One side for every 2 units of radius, held within 12 to 96: radius
                            // 10 gives 5 and so 12, radius 100 gives 50, radius 300 gives 150 and
                            // so 96.
                            const int sides = std::clamp(static_cast<int>(r / 2), 12, 96);
                            g.addCircleOutline(c, r, sides, width, shapeInk);
                            // A radius along the body's angle shows how it turns.
                            const Vec2 rim = toVec(cpBodyLocalToWorld(cb, cpvadd(cpCircleShapeGetOffset(cs), cpv(r, 0))));
                            g.addLine(c, rim, width, shapeInk);
                            break;
                        }
                        case PhysicsShape::Type::BOX:
                        case PhysicsShape::Type::POLYGON: {
                            std::vector<Vec2> points;
                            const int n = cpPolyShapeGetCount(cs);
                            // The vertices are those of the convex hull, in body coordinates. A
                            // rounding radius on the polygon is not drawn.
                            for (int i = 0; i < n; ++i) points.push_back(toVec(cpBodyLocalToWorld(cb, cpPolyShapeGetVert(cs, i))));
                            g.addPolygonOutline(points, width, shapeInk);
                            break;
                        }
                        case PhysicsShape::Type::EDGESEGMENT:
                        case PhysicsShape::Type::EDGEBOX:
                        case PhysicsShape::Type::EDGEPOLYGON:
                        case PhysicsShape::Type::EDGECHAIN:
                            // Only the segment's centre line is drawn, at the fixed line width,
                            // whatever its border.
                            g.addLine(toVec(cpBodyLocalToWorld(cb, cpSegmentShapeGetA(cs))),
                                      toVec(cpBodyLocalToWorld(cb, cpSegmentShapeGetB(cs))), width, shapeInk);
                            break;
                        case PhysicsShape::Type::UNKNOWN: break;
                    }
                }
            }
        }
    }
    if (_debugDrawMask & DEBUGDRAW_JOINT) {
        for (PhysicsJoint* joint : _joints) {
            if (!joint) continue; // a removed joint's slot
            // A joint detached from its bodies returns null here, and a and b then stay null so
            // that it is skipped below.
            cpBody* a = joint->getBodyA() ? joint->getBodyA()->getCPBody() : nullptr;
            cpBody* b = joint->getBodyB() ? joint->getBodyB()->getCPBody() : nullptr;
            // The line joins the bodies' positions and not the joint's anchors, so it can miss the
            // real pivot.
            if (joint->isEnabled() && a && b) g.addLine(toVec(cpBodyGetPosition(a)), toVec(cpBodyGetPosition(b)), width, jointInk);
        }
    }
    if (_debugDrawMask & DEBUGDRAW_CONTACT) {
        // Each touching pair once (from its first body): a ring at every contact point and a
        // short line along the normal, which points from the first shape to the second.
        struct Pass {
            DebugGeometry* g;
            float width;
            Color4F ink;
            // Changed for each body in the loop below. The callback is a plain function pointer
            // and cannot capture, so all it needs travels in this struct through the void pointer.
            cpBody* body;
        } pass{&g, width, contactInk, nullptr};
        for (PhysicsBody* body : getAllBodies()) {
            pass.body = body->getCPBody();
            if (!pass.body) continue;
            cpBodyEachArbiter(pass.body, [](cpBody*, cpArbiter* arbiter, void* data) {
                Pass& p = *static_cast<Pass*>(data);
                cpBody *a = nullptr, *b = nullptr;
                cpArbiterGetBodies(arbiter, &a, &b);
                if (a != p.body) return;
                const cpContactPointSet set = cpArbiterGetContactPointSet(arbiter);
                const Vec2 normal(static_cast<float>(set.normal.x), static_cast<float>(set.normal.y));
                for (int i = 0; i < set.count; ++i) {
                    const Vec2 at(static_cast<float>(set.points[i].pointA.x), static_cast<float>(set.points[i].pointA.y));
                    // A ring of radius 3 with 12 sides; the normal has length 1, so the line below
                    // is 8 units long.
                    p.g->addCircleOutline(at, 3, 12, p.width, p.ink);
                    p.g->addLine(at, at + normal * 8, p.width, p.ink);
                }
            }, &pass);
        }
    }
    // Shapes, joints and contacts share one geometry and are queued together once.
    g.queue(renderer, 0);
}

} // namespace cc
