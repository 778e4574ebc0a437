// 2d physics over chipmunk: shapes, bodies, the world's stepping and its node synchronisation.
#include "engine/physics/Physics.h"
#include "engine/base/internal/Making.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"
#include "engine/render/DebugGeometry.h"

#include <chipmunk/chipmunk.h>
#include <chipmunk/chipmunk_structs.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace cc {

namespace {

// Node angles are degrees and chipmunk's are radians. Multiplying by this goes into chipmunk and
// dividing comes out, and both directions also flip the sign: a node rotation of 90 becomes a
// chipmunk angle of -π/2.
constexpr double kRadiansPerDegree = M_PI / 180.0;

cpVect toCp(const Vec2& v) { return cpv(v.x, v.y); }
// chipmunk aborts the process on a position or velocity that is not finite: such input is dropped.
bool finite(const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
Vec2 fromCp(cpVect v) { return Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); }

// A dynamic body that the scripts left without a positive mass (or moment) still moves,
// as if it had the unit value; chipmunk refuses anything else.
double usableMass(float mass) { return mass > 0 && std::isfinite(mass) ? mass : 1.0; }

// Reads count entries with no check of its own, so callers test points and count first where
// either may be bad.
std::vector<cpVect> toCpPoints(const Vec2* points, int count) {
    std::vector<cpVect> out;
    for (int i = 0; i < count; ++i) out.push_back(toCp(points[i]));
    return out;
}

// Node positions are in the parent's space; bodies live in the scene's (world) space.
// A scene's own space is the world's.
const Node* transformingParent(const Node* node) {
    // Gives null both for a node with no parent and for a direct child of a Scene. In those two
    // cases the node's own position already is the world position and callers skip the conversion.
    const Node* parent = node->getParent();
    return parent && !dynamic_cast<const Scene*>(parent) ? parent : nullptr;
}

Vec2 nodeWorldPosition(const Node* node) {
    const Node* parent = transformingParent(node);
    return parent ? parent->convertToWorldSpace(node->getPosition()) : node->getPosition();
}

// Installed on each body by the PhysicsBody constructor in place of chipmunk's own velocity
// update. Chipmunk's space-wide damping argument is left unnamed and unused, because
// integrateVelocity applies the body's own damping values.
void velocityFunction(cpBody* body, cpVect gravity, cpFloat, cpFloat dt) {
    static_cast<PhysicsBody*>(cpBodyGetUserData(body))->integrateVelocity(gravity.x, gravity.y, dt);
}

// The user data is set in the PhysicsWorld constructor. A null space gives a null world, so the
// result of cpShapeGetSpace can be passed straight in for a shape that is in no space.
PhysicsWorld* worldOf(cpSpace* space) { return space ? static_cast<PhysicsWorld*>(cpSpaceGetUserData(space)) : nullptr; }

// These four forward chipmunk's callbacks to the world that owns the space. A false from begin
// makes chipmunk ignore the pair until it separates, while a false from pre-solve drops the
// response for the current step alone.
cpBool contactBegin(cpArbiter* arbiter, cpSpace* space, cpDataPointer) { return worldOf(space)->contactBegin(arbiter); }
cpBool contactPreSolve(cpArbiter* arbiter, cpSpace* space, cpDataPointer) { return worldOf(space)->contactPreSolve(arbiter); }
void contactPostSolve(cpArbiter* arbiter, cpSpace* space, cpDataPointer) { worldOf(space)->contactPostSolve(arbiter); }
void contactSeparate(cpArbiter* arbiter, cpSpace* space, cpDataPointer) { worldOf(space)->contactSeparate(arbiter); }

PhysicsShape* ownerOf(cpShape* shape) { return static_cast<PhysicsShape*>(cpShapeGetUserData(shape)); }

} // namespace

// ---- shapes ----

PhysicsShape* PhysicsShape::create() { return making::autoreleasedIf(new PhysicsShape(), true); }

// A chipmunk shape must leave its space before it is freed, or the space would keep a dangling
// pointer in its index.
PhysicsShape::~PhysicsShape() {
    for (cpShape* shape : _cpShapes) {
        if (cpSpace* space = cpShapeGetSpace(shape)) cpSpaceRemoveShape(space, shape);
        cpShapeFree(shape);
    }
}

// One PhysicsShape may own several chipmunk shapes: an edge box has four segments. The user data
// leads from any of them back to this object, which is how ownerOf names the shape in contacts and
// queries.
void PhysicsShape::addChipmunkShape(cpShape* shape) {
    cpShapeSetUserData(shape, this);
    _cpShapes.push_back(shape);
}

void PhysicsShape::applyMaterial() {
    for (cpShape* shape : _cpShapes) {
        cpShapeSetElasticity(shape, _material.restitution);
        cpShapeSetFriction(shape, _material.friction);
    }
}

// With density 2, a box of 10 by 20 without a corner radius has area 200 and so mass 400. The area
// has to be known before this runs.
void PhysicsShape::updateMassFromGeometry() {
    setMass(_material.density * _area);
}

// The new mass also recomputes the moment, replacing one given earlier through setMoment. The body
// receives the differences rather than the totals, since other shapes may contribute too: going
// from 2 to 5 adds 3 to the body.
void PhysicsShape::setMass(float mass) {
    if (mass < 0) return;
    const float oldMass = _mass, oldMoment = _moment;
    _mass = mass;
    // Must follow the assignment of _mass, which the shapes' moment formulas read.
    _moment = calculateDefaultMoment();
    if (_body) {
        _body->addMass(_mass - oldMass);
        _body->addMoment(_moment - oldMoment);
    }
}

// Holds until the next setMass, setDensity or setMaterial with a valid value, as those derive the
// moment afresh.
void PhysicsShape::setMoment(float moment) {
    if (moment < 0) return;
    const float old = _moment;
    _moment = moment;
    if (_body) _body->addMoment(_moment - old);
}

void PhysicsShape::setDensity(float density) {
    if (density < 0) return;
    _material.density = density;
    updateMassFromGeometry();
}

void PhysicsShape::setRestitution(float restitution) {
    _material.restitution = restitution;
    applyMaterial();
}

void PhysicsShape::setFriction(float friction) {
    _material.friction = friction;
    applyMaterial();
}

// Goes through the three setters so that mass, moment and the chipmunk shapes follow. A negative
// density is refused by setDensity and leaves the old density and mass in place, while restitution
// and friction are still taken.
void PhysicsShape::setMaterial(const PhysicsMaterial& material) {
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

// Chipmunk reports contacts of a sensor through the callbacks but gives them no physical response.
void PhysicsShape::setSensor(bool sensor) {
    _sensor = sensor;
    for (cpShape* shape : _cpShapes) cpShapeSetSensor(shape, sensor);
}

// Chipmunk's point query works on coordinates cached in the shape, so these are refreshed from the
// body's present transform before the query. The distance is negative inside and 0 on the border,
// so the border counts as contained.
bool PhysicsShape::containsPoint(const Vec2& point) const {
    for (cpShape* shape : _cpShapes) {
        // A shape on no body has its own coordinates as world coordinates.
        if (cpShapeGetBody(shape))
            cpShapeCacheBB(shape);
        else
            cpShapeUpdate(shape, cpTransformIdentity);
        cpPointQueryInfo info;
        if (cpShapePointQuery(shape, toCp(point), &info) <= 0) return true;
    }
    return false;
}

// A shared non-zero group decides first: positive collides, negative does not, whatever the masks
// say. Otherwise both directions must agree. Category 1 with mask 2 against category 2 with mask 1
// collides; change the second mask to 4 and 1 & 4 is 0, so the pair passes through. A null shape
// counts as colliding.
bool PhysicsShape::collides(const PhysicsShape* a, const PhysicsShape* b) {
    if (!a || !b) return true;
    if (a->_group != 0 && a->_group == b->_group) return a->_group > 0;
    return (a->_categoryBitmask & b->_collisionBitmask) != 0 && (b->_categoryBitmask & a->_collisionBitmask) != 0;
}

// Chipmunk refuses to change the body of a shape that is in a space, so such shapes keep their old
// body here. The caller has to follow with the world's reconcile, which takes them out, rebinds
// them and puts them back.
void PhysicsShape::setBody(PhysicsBody* body) {
    _body = body;
    for (cpShape* shape : _cpShapes)
        if (!cpShapeGetSpace(shape)) cpShapeSetBody(shape, body ? body->getCPBody() : nullptr);
}

// The test radius > 0 turns away zero, negative and NaN radii before any chipmunk shape is made.
// The offset is the centre of the circle in the body's coordinates.
PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset) {
    auto* shape = new PhysicsShapeCircle();
    const bool ok = radius > 0;
    if (ok) {
        shape->_type = Type::CIRCLE;
        shape->_radius = radius;
        shape->_offset = offset;
        shape->addChipmunkShape(cpCircleShapeNew(nullptr, radius, toCp(offset)));
        // Set before setMaterial, because the mass is density times this area.
        shape->_area = calculateArea(radius);
        shape->setMaterial(material);
    }
    return making::autoreleasedIf(shape, ok);
}

float PhysicsShapeCircle::calculateArea(float radius) { return static_cast<float>(cpAreaForCircle(0, radius)); }

// The inner radius of 0 means a full disc, and the offset adds its squared length. Mass 2, radius
// 3 and offset (4, 0) give 2 * (9 / 2 + 16) = 41.
float PhysicsShapeCircle::calculateMoment(float mass, float radius, const Vec2& offset) {
    return static_cast<float>(cpMomentForCircle(mass, 0, radius, toCp(offset)));
}

float PhysicsShapeCircle::calculateDefaultMoment() { return calculateMoment(_mass, _radius, _offset); }

// Builds the shape from the convex hull of the points, so a concave outline is filled in and the
// stored point count may be smaller than the count passed. Returns false before any member is
// filled when the input is unusable, which leaves getPointsCount at 0.
bool PhysicsShapePolygon::initPolygon(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset, float radius) {
    if (!points || count < 3 || radius < 0) return false;
    std::vector<cpVect> in = toCpPoints(points, count);
    // The offset is worked into the points themselves, so _points, _center and later moment
    // calculations are already in the body's coordinates.
    for (cpVect& v : in) v = cpvadd(v, toCp(offset));
    std::vector<cpVect> hull(in.size());
    // The hull comes out counter-clockwise whatever the winding of the input. cpPolyShapeNewRaw
    // below depends on that, since it takes convex, counter-clockwise points as given and does no
    // hull of its own.
    const int n = cpConvexHull(count, in.data(), hull.data(), nullptr, 0.0);
    hull.resize(n);
    // Points on one line enclose nothing.
    if (n < 3 || cpAreaForPoly(n, hull.data(), 0) <= 0) return false;
    for (cpVect v : hull) _points.push_back(fromCp(v));
    _center = fromCp(cpCentroidForPoly(n, hull.data()));
    _radius = radius;
    addChipmunkShape(cpPolyShapeNewRaw(nullptr, n, hull.data(), radius));
    // Unlike the degeneracy test above, this area includes the rounded rim. A 10 by 10 square with
    // radius 1 gives 100 + 40 * 1 + π, about 143.14, and its mass follows that figure.
    _area = static_cast<float>(cpAreaForPoly(n, hull.data(), radius));
    setMaterial(material);
    return true;
}

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset, float radius) {
    auto* shape = new PhysicsShapePolygon();
    shape->_type = Type::POLYGON;
    return making::autoreleasedIf(shape, shape->initPolygon(points, count, material, offset, radius));
}

// Chipmunk's polygon area is signed, negative for clockwise points, hence the fabs. The points are
// taken as they stand, without a hull or corner radius: a 2 by 2 square gives 4 in either winding.
float PhysicsShapePolygon::calculateArea(const Vec2* points, int count) {
    if (!points || count < 3) return 0;
    std::vector<cpVect> in = toCpPoints(points, count);
    return std::fabs(static_cast<float>(cpAreaForPoly(count, in.data(), 0)));
}

// Takes the hull first, as initPolygon does, so that the moment matches the shape that would be
// built from the same points. Here the offset is passed to chipmunk rather than added to the
// points.
float PhysicsShapePolygon::calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset, float radius) {
    if (!points || count < 3) return 0;
    std::vector<cpVect> in = toCpPoints(points, count);
    std::vector<cpVect> hull(in.size());
    const int n = cpConvexHull(count, in.data(), hull.data(), nullptr, 0.0);
    return static_cast<float>(cpMomentForPoly(mass, n, hull.data(), toCp(offset), radius));
}

float PhysicsShapePolygon::calculateDefaultMoment() {
    if (_points.empty()) return 0;
    std::vector<cpVect> pts = toCpPoints(_points.data(), getPointsCount());
    // The offset is zero because _points already contain it from initPolygon. Passing it again
    // would shift the mass twice.
    return static_cast<float>(cpMomentForPoly(_mass, getPointsCount(), pts.data(), cpvzero, _radius));
}

// The caller's array needs room for getPointsCount entries, which is the size of the hull and not
// necessarily the number of points given at creation.
void PhysicsShapePolygon::getPoints(Vec2* outPoints) const { std::copy(_points.begin(), _points.end(), outPoints); }

void PhysicsShapeEdgePolygon::getPoints(Vec2* outPoints) const { std::copy(_points.begin(), _points.end(), outPoints); }

// Shifts the points in place so that their centre lands on the given one. The square (0,0), (2,0),
// (2,2), (0,2) has its centre at (1,1); recentred on (0,0) every point moves by (-1,-1).
void PhysicsShape::recenterPoints(Vec2* points, int count, const Vec2& center) {
    if (!points || count <= 0) return;
    const Vec2 shift = center - getPolygonCenter(points, count);
    for (int i = 0; i < count; ++i) points[i] = points[i] + shift;
}

// The centroid of the area; points on one line (no area) give their mean.
Vec2 PhysicsShape::getPolygonCenter(const Vec2* points, int count) {
    if (!points || count <= 0) return Vec2();
    std::vector<cpVect> in = toCpPoints(points, count);
    // cpCentroidForPoly divides by the signed area, so an outline that encloses nothing must not
    // reach it. The sign itself does not matter here, as it cancels in that division.
    if (count >= 3 && std::fabs(cpAreaForPoly(count, in.data(), 0)) > 0) return fromCp(cpCentroidForPoly(count, in.data()));
    Vec2 sum;
    for (int i = 0; i < count; ++i) sum = sum + points[i];
    return sum * (1.0f / count);
}

// An index outside the hull gives the zero vector instead of reading past the array.
Vec2 PhysicsShapePolygon::getPoint(int i) const {
    if (i < 0 || i >= getPointsCount()) return Vec2();
    return _points[static_cast<size_t>(i)];
}

// The body's origin is the middle of the box before the offset is applied. A zero width or height
// puts the corners on one line, which initPolygon rejects.
PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset, float radius) {
    auto* shape = new PhysicsShapeBox();
    shape->_type = Type::BOX;
    shape->_size = size;
    const float w = size.width / 2, h = size.height / 2;
    const Vec2 corners[4] = {Vec2(-w, -h), Vec2(w, -h), Vec2(w, h), Vec2(-w, h)};
    return making::autoreleasedIf(shape, shape->initPolygon(corners, 4, material, offset, radius));
}

// Makes a hollow outline of separate segments, so a concave or self-crossing path keeps its form,
// unlike a polygon. A closed outline needs three points and an open chain two. The border is the
// segment radius, so the line is twice that thick.
bool PhysicsShapeEdgePolygon::initEdges(const Vec2* points, int count, const PhysicsMaterial& material, float border, bool closed) {
    if (!points || count < (closed ? 3 : 2) || border < 0) return false;
    Vec2 sum;
    for (int i = 0; i < count; ++i) {
        _points.push_back(points[i]);
        sum = sum + points[i];
    }
    // This is the mean of the points, not the centroid of the enclosed area that filled polygons
    // store.
    _center = sum * (1.0f / count);
    // Four points give four segments when closed, the last running from point 3 to (3 + 1) % 4 =
    // 0. An open chain stops after three, so the index never wraps.
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i)
        addChipmunkShape(cpSegmentShapeNew(nullptr, toCp(points[i]), toCp(points[(i + 1) % count]), border));
    setMaterial(material);
    return true;
}

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgePolygon();
    shape->_type = Type::EDGEPOLYGON;
    return making::autoreleasedIf(shape, shape->initEdges(points, count, material, border, true));
}

// initEdges has no offset parameter, so the corners are moved before they are handed over.
PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset) {
    auto* shape = new PhysicsShapeEdgeBox();
    shape->_type = Type::EDGEBOX;
    const float w = size.width / 2, h = size.height / 2;
    const Vec2 corners[4] = {offset + Vec2(-w, -h), offset + Vec2(w, -h), offset + Vec2(w, h), offset + Vec2(-w, h)};
    return making::autoreleasedIf(shape, shape->initEdges(corners, 4, material, border, true));
}

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgeChain();
    shape->_type = Type::EDGECHAIN;
    return making::autoreleasedIf(shape, shape->initEdges(points, count, material, border, false));
}

// A single segment bypasses initEdges and keeps its two ends in _a and _b. Its mass still comes
// through setMaterial like that of the other shapes.
PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgeSegment();
    const bool ok = border >= 0;
    if (ok) {
        shape->_type = Type::EDGESEGMENT;
        shape->_a = a;
        shape->_b = b;
        shape->addChipmunkShape(cpSegmentShapeNew(nullptr, toCp(a), toCp(b), border));
        shape->setMaterial(material);
    }
    return making::autoreleasedIf(shape, ok);
}

// ---- bodies ----

PhysicsBody::PhysicsBody() : _cpBody(cpBodyNew(1, 1)) {
    // Chipmunk wants a positive mass and moment from the start, so the unit values stand in until
    // a mass or a shape supplies real ones. The members match what cpBodyNew was given.
    _mass = 1;
    _moment = 1;
    // velocityFunction finds this object through the user data, so it has to be set before the
    // body can take part in a step.
    cpBodySetUserData(_cpBody, this);
    cpBodySetVelocityUpdateFunc(_cpBody, velocityFunction);
}

// The order matters: the body leaves its world, then gives up its joints, then its shapes, and the
// chipmunk body is freed last because constraints and shapes still refer to it until then.
PhysicsBody::~PhysicsBody() {
    removeFromWorld();
    // Joints go with the first of their bodies; one in a world leaves it first.
    while (!_joints.empty()) {
        // Both branches end in detachFromBodies, which takes the joint off this list and off the
        // other body's. That is what makes the loop finish.
        PhysicsJoint* joint = _joints.back();
        if (PhysicsWorld* world = joint->getWorld()) {
            world->removeJoint(joint, true); // off the bodies now, deleted once chipmunk lets go
        } else {
            joint->detachFromBodies();
            delete joint;
        }
    }
    // A shape retained elsewhere outlives the body, so its back pointer has to be cleared before
    // the body goes.
    for (PhysicsShape* shape : _shapes) shape->setBody(nullptr);
    _shapes.clear();
    cpBodyFree(_cpBody);
}

PhysicsBody* PhysicsBody::create() { return making::autoreleasedIf(new PhysicsBody(), true); }

// A mass that is not positive is refused by setMass, and the body then keeps its unit mass.
PhysicsBody* PhysicsBody::create(float mass) {
    auto* body = create();
    body->setMass(mass);
    return body;
}

PhysicsBody* PhysicsBody::create(float mass, float moment) {
    auto* body = create(mass);
    body->setMoment(moment);
    return body;
}

namespace {
// A body made around one shape; a shape that could not be made gives no body.
PhysicsBody* bodyWith(PhysicsShape* shape, bool dynamic) {
    // The dynamic flag is settled before the shape brings its mass. A static body records that
    // mass in _mass without handing it to chipmunk, and setDynamic(true) passes it on later.
    if (!shape) return nullptr;
    PhysicsBody* body = PhysicsBody::create();
    body->setDynamic(dynamic);
    body->addShape(shape);
    return body;
}
} // namespace

PhysicsBody* PhysicsBody::createCircle(float radius, const PhysicsMaterial& material, const Vec2& offset) {
    return bodyWith(PhysicsShapeCircle::create(radius, material, offset), true);
}

PhysicsBody* PhysicsBody::createBox(const Size& size, const PhysicsMaterial& material, const Vec2& offset) {
    return bodyWith(PhysicsShapeBox::create(size, material, offset), true);
}

PhysicsBody* PhysicsBody::createPolygon(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset) {
    return bodyWith(PhysicsShapePolygon::create(points, count, material, offset), true);
}

// This and the other three edge factories give static bodies, whereas circle, box and polygon
// bodies start dynamic. setDynamic can change either afterwards.
PhysicsBody* PhysicsBody::createEdgeSegment(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border) {
    return bodyWith(PhysicsShapeEdgeSegment::create(a, b, material, border), false);
}

PhysicsBody* PhysicsBody::createEdgeBox(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset) {
    return bodyWith(PhysicsShapeEdgeBox::create(size, material, border, offset), false);
}

PhysicsBody* PhysicsBody::createEdgePolygon(const Vec2* points, int count, const PhysicsMaterial& material, float border) {
    return bodyWith(PhysicsShapeEdgePolygon::create(points, count, material, border), false);
}

PhysicsBody* PhysicsBody::createEdgeChain(const Vec2* points, int count, const PhysicsMaterial& material, float border) {
    return bodyWith(PhysicsShapeEdgeChain::create(points, count, material, border), false);
}

// Moves the shape here from any other body. A shape already on this body is returned untouched, so
// its mass is not counted twice. The change is made on the engine's side first and carried into
// chipmunk by the world's reconcile, at once or after the running step.
PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment) {
    if (!shape) return nullptr;
    if (shape->getBody() == this) return shape;
    // The previous body may hold the last reference. This one keeps the shape alive between
    // leaving that body and entering _shapes.
    shape->retain();
    if (PhysicsBody* previous = shape->getBody()) previous->removeShape(shape);
    shape->setBody(this);
    shape->setCategoryBitmask(shape->getCategoryBitmask());
    _shapes.pushBack(shape);
    shape->release();
    if (addMassAndMoment) {
        addMass(shape->getMass());
        addMoment(shape->getMoment());
    }
    if (_world) _world->reconcile(shape);
    return shape;
}

// Does nothing for a shape of another body. The mass is taken off while the shape still belongs
// here, and the result is cut at 0: a body of 5 losing a shape of 5 ends at 0, which chipmunk then
// sees as the unit mass.
void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment) {
    if (!shape || shape->getBody() != this) return;
    // The world whose space holds the shape (a body on its way out of a world still has it there).
    PhysicsWorld* world = _world;
    // During a step _world may already be null while the chipmunk shapes still sit in the space.
    // The world is then found through the shapes, so the removal is still carried out there.
    for (cpShape* s : shape->chipmunkShapes())
        if (!world) world = worldOf(cpShapeGetSpace(s));
    if (reduceMassAndMoment) {
        addMass(-shape->getMass());
        addMoment(-shape->getMoment());
    }
    // Erasing from _shapes can drop the last reference, and reconcile still needs the shape after
    // that.
    shape->retain();
    shape->setBody(nullptr);
    _shapes.eraseObject(shape);
    if (world) world->reconcile(shape);
    shape->release();
}

void PhysicsBody::forgetJoint(PhysicsJoint* joint) {
    _joints.erase(std::remove(_joints.begin(), _joints.end(), joint), _joints.end());
}

void PhysicsBody::removeShape(int tag, bool reduceMassAndMoment) { removeShape(getShape(tag), reduceMassAndMoment); }

void PhysicsBody::removeAllShapes(bool reduceMassAndMoment) {
    // Walks a copy, since removeShape erases from _shapes during the loop.
    for (PhysicsShape* shape : Vector<PhysicsShape*>(_shapes)) removeShape(shape, reduceMassAndMoment);
}

// With duplicate tags the earliest entry in _shapes wins. No match gives null, which removeShape
// ignores.
PhysicsShape* PhysicsBody::getShape(int tag) const {
    for (PhysicsShape* shape : _shapes)
        if (shape->getTag() == tag) return shape;
    return nullptr;
}

// The force lasts: it is added to a running sum that integrateVelocity applies in each step until
// resetForces clears it. The force is in world directions, the offset in the body's.
void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset) {
    if (!finite(force) || !finite(offset)) return;
    _force = _force + force;
    // The offset turns with the body; the torque is its cross product with the force.
    const cpVect arm = cpvrotate(toCp(offset), cpBodyGetRotation(_cpBody));
    _torque += static_cast<float>(cpvcross(arm, toCp(force)));
    cpBodyActivate(_cpBody);
}

void PhysicsBody::resetForces() {
    _force = Vec2();
    _torque = 0;
}

// Unlike a force this changes the velocity immediately and leaves nothing behind for later steps.
// The impulse is in world directions and the offset is a point in the body's own space.
void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset) {
    if (!_dynamic || !finite(impulse) || !finite(offset)) return;
    cpBodyApplyImpulseAtWorldPoint(_cpBody, toCp(impulse), cpBodyLocalToWorld(_cpBody, toCp(offset)));
}

void PhysicsBody::applyTorque(float torque) {
    if (!std::isfinite(torque)) return;
    _torque += torque;
    cpBodyActivate(_cpBody);
}

// Ignored for a body that is not dynamic, which keeps the zero velocity that setDynamic(false)
// gave it.
void PhysicsBody::setVelocity(const Vec2& velocity) {
    if (_dynamic && finite(velocity)) cpBodySetVelocity(_cpBody, toCp(velocity));
}

Vec2 PhysicsBody::getVelocity() const { return fromCp(cpBodyGetVelocity(_cpBody)); }

void PhysicsBody::setAngularVelocity(float velocity) {
    if (_dynamic && std::isfinite(velocity)) cpBodySetAngularVelocity(_cpBody, velocity);
}

float PhysicsBody::getAngularVelocity() const { return static_cast<float>(cpBodyGetAngularVelocity(_cpBody)); }

Vec2 PhysicsBody::getVelocityAtLocalPoint(const Vec2& point) const {
    return fromCp(cpBodyGetVelocityAtLocalPoint(_cpBody, toCp(point)));
}

Vec2 PhysicsBody::getVelocityAtWorldPoint(const Vec2& point) const {
    return fromCp(cpBodyGetVelocityAtWorldPoint(_cpBody, toCp(point)));
}

// Computes the next velocities from damping, gravity, the lasting force and torque, and the
// limits. Chipmunk's own force accumulators are not read, so a force set directly on the cpBody
// would have no effect here.
void PhysicsBody::integrateVelocity(double gx, double gy, double dt) {
    cpBody* b = _cpBody;
    // The factor stops at 0, because a negative one would reverse the motion. Damping 0.5 with dt
    // 0.1 leaves 0.95 of the velocity; damping 20 would give 1 - 2 = -1 and is held at 0.
    const double linear = std::max(0.0, 1.0 - _linearDamping * dt);
    const double angular = std::max(0.0, 1.0 - _angularDamping * dt);
    const cpVect g = _gravityEnabled ? cpv(gx, gy) : cpvzero;
    // Damping acts on the old velocity alone, not on what this step adds. Velocity (10, 0) with
    // factor 0.95, gravity (0, -98), no force and dt 0.1 gives (9.5, -9.8).
    cpVect v = cpvadd(cpvmult(b->v, linear), cpvmult(cpvadd(g, cpvmult(toCp(_force), b->m_inv)), dt));
    // With rotation disabled the moment is infinite and i_inv is 0, so the torque adds nothing.
    double w = b->w * angular + _torque * b->i_inv * dt;
    // Cuts the length and keeps the direction: (120, 160) has length 200, and under a limit of 100
    // it becomes (60, 80).
    if (cpvlength(v) > _velocityLimit) v = cpvmult(cpvnormalize(v), _velocityLimit);
    // std::clamp needs its lower bound not above the upper, so the angular limit must not be
    // negative.
    w = std::clamp(w, -static_cast<double>(_angularVelocityLimit), static_cast<double>(_angularVelocityLimit));
    // Written in place, as chipmunk's own integration does: the setters would wake the body.
    b->v = v;
    b->w = w;
}

void PhysicsBody::refreshChipmunkMass() {
    // Chipmunk accepts a mass on a dynamic body alone. Both tests are needed because _dynamic can
    // run ahead of chipmunk's type during a step; reconcileNow changes the type afterwards and
    // calls this again.
    if (!_dynamic || cpBodyGetType(_cpBody) != CP_BODY_TYPE_DYNAMIC) return;
    cpBodySetMass(_cpBody, usableMass(_mass));
    // An infinite moment is how rotation is switched off: no torque or contact can then turn the
    // body. _moment keeps its own value, so enabling rotation again restores it.
    cpBodySetMoment(_cpBody, _rotationEnabled ? (_moment >= PHYSICS_INFINITY ? INFINITY : usableMass(_moment)) : INFINITY);
}

// The first mass given replaces the unit mass of a body made without one.
void PhysicsBody::setMass(float mass) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // values.
    if (!(mass > 0)) return;
    _mass = mass;
    _massDefault = false;
    refreshChipmunkMass();
}

// Takes a difference, which may be negative. The unit mass of a fresh body is dropped before the
// first addition, so adding a shape of mass 4 gives 4 and not 5.
void PhysicsBody::addMass(float mass) {
    if (_massDefault) {
        _mass = 0;
        _massDefault = false;
    }
    _mass = std::max(0.0f, _mass + mass);
    refreshChipmunkMass();
}

void PhysicsBody::setMoment(float moment) {
    if (!(moment > 0)) return;
    _moment = moment;
    _momentDefault = false;
    refreshChipmunkMass();
}

// The moment has a default flag of its own: a body created with a mass alone still replaces its
// unit moment when the first shape arrives.
void PhysicsBody::addMoment(float moment) {
    if (_momentDefault) {
        _moment = 0;
        _momentDefault = false;
    }
    _moment = std::max(0.0f, _moment + moment);
    refreshChipmunkMass();
}

// Records the wanted state in _dynamic first, then brings chipmunk into line now or, within a
// step, through the world.
void PhysicsBody::setDynamic(bool dynamic) {
    if (dynamic == _dynamic) return;
    _dynamic = dynamic;
    if (!dynamic) {
        cpBodySetVelocity(_cpBody, cpvzero);
        cpBodySetAngularVelocity(_cpBody, 0);
    }
    // A body that does not move is static to chipmunk; moving its node still moves it.
    // Chipmunk refuses a type change inside its step: the world makes it right after.
    if (cpSpace* space = cpBodyGetSpace(_cpBody); space && cpSpaceIsLocked(space)) {
        worldOf(space)->reconcile(this);
        return;
    }
    cpBodySetType(_cpBody, dynamic ? CP_BODY_TYPE_DYNAMIC : CP_BODY_TYPE_STATIC);
    // Switching a chipmunk body to dynamic discards the infinite mass it had as static and starts
    // it from its shapes' chipmunk masses, so the mass and moment held here must be written again.
    if (dynamic) refreshChipmunkMass();
}

void PhysicsBody::setGravityEnable(bool enable) {
    _gravityEnabled = enable;
    cpBodyActivate(_cpBody);
}

void PhysicsBody::setRotationEnable(bool enable) {
    _rotationEnabled = enable;
    refreshChipmunkMass();
}

// The world keeps every body awake (a sleeping chipmunk body would miss the lasting
// forces, which chipmunk does not see); resting is the script's mark.
void PhysicsBody::setResting(bool rest) { _resting = rest; }

Vec2 PhysicsBody::getPosition() const { return fromCp(cpBodyGetPosition(_cpBody)); }

// Reverses the sign as well as the unit, and still contains _rotationOffset, which syncToNode
// subtracts.
float PhysicsBody::getRotation() const { return static_cast<float>(-cpBodyGetAngle(_cpBody) / kRadiansPerDegree); }

// The node itself has not moved, so syncFromNode would see nothing to do. Clearing _synced makes
// it write the body's position with the new offset.
void PhysicsBody::setPositionOffset(const Vec2& offset) {
    if (!finite(offset)) return;
    _positionOffset = offset;
    _synced = false;
    syncFromNode();
}

void PhysicsBody::setRotationOffset(float degrees) {
    if (!std::isfinite(degrees)) return;
    _rotationOffset = degrees;
    _synced = false;
    syncFromNode();
}

Vec2 PhysicsBody::local2World(const Vec2& point) const { return fromCp(cpBodyLocalToWorld(_cpBody, toCp(point))); }

Vec2 PhysicsBody::world2Local(const Vec2& point) const { return fromCp(cpBodyWorldToLocal(_cpBody, toCp(point))); }

// Copies the value to the shapes present now. addShape does not pass it to shapes added later,
// which keep their own masks; the same holds for the three setters that follow.
void PhysicsBody::setCategoryBitmask(int bitmask) {
    _categoryBitmask = bitmask;
    for (PhysicsShape* shape : _shapes) shape->setCategoryBitmask(bitmask);
}

void PhysicsBody::setContactTestBitmask(int bitmask) {
    _contactTestBitmask = bitmask;
    for (PhysicsShape* shape : _shapes) shape->setContactTestBitmask(bitmask);
}

void PhysicsBody::setCollisionBitmask(int bitmask) {
    _collisionBitmask = bitmask;
    for (PhysicsShape* shape : _shapes) shape->setCollisionBitmask(bitmask);
}

void PhysicsBody::setGroup(int group) {
    _group = group;
    for (PhysicsShape* shape : _shapes) shape->setGroup(group);
}

void PhysicsBody::removeFromWorld() {
    if (_world) _world->removeBody(this);
}

// Clearing _synced forces the first placement even when the new node stands where the last one
// did.
void PhysicsBody::attachToNode(Node* node) {
    _node = node;
    _synced = false;
    syncFromNode();
}

// Looks upward from the node for the nearest Scene and joins its world if there is one. The search
// ends at that scene either way, and a node outside a scene leaves the body without a world.
void PhysicsBody::nodeEntered() {
    for (Node* n = _node; n; n = n->getParent()) {
        if (auto* scene = dynamic_cast<Scene*>(n)) {
            if (PhysicsWorld* world = scene->getPhysicsWorld()) world->addBody(this);
            return;
        }
    }
}

// Runs before each simulation step and places the body where its node is. It is the path by which
// a script moves a body.
void PhysicsBody::syncFromNode() {
    if (!_node) return;
    const Vec2 where = nodeWorldPosition(_node);
    const float rotation = _node->getRotation();
    // An unmoved node leaves the body alone. Otherwise each step would overwrite chipmunk's
    // double-precision position with the node's rounded one. Comparing world positions means that
    // moving a parent counts as a move too.
    if (_synced && where == _lastNodeWorld && rotation == _lastNodeRotation) return;
    if (!finite(where) || !std::isfinite(rotation)) return;
    // With a node at (100, 50) and an offset of (5, 0) the body stands at (105, 50). syncToNode
    // takes the same offset off again.
    cpBodySetPosition(_cpBody, toCp(where + _positionOffset));
    cpBodySetAngle(_cpBody, -(rotation + _rotationOffset) * kRadiansPerDegree);
    // Chipmunk does not refresh static shapes in its step, so a moved static body would still
    // collide at its old place without this. Reindexing is refused while the space is locked.
    if (cpSpace* space = cpBodyGetSpace(_cpBody); space && !cpSpaceIsLocked(space))
        cpSpaceReindexShapesForBody(space, _cpBody);
    _lastNodeWorld = where;
    _lastNodeRotation = rotation;
    _synced = true;
}

// The reverse of syncFromNode, run after the step. Bodies that are not dynamic are skipped, since
// their nodes lead and the bodies follow.
void PhysicsBody::syncToNode() {
    if (!_node || !_dynamic) return;
    const Vec2 where = getPosition() - _positionOffset;
    const Node* parent = transformingParent(_node);
    _node->setPosition(parent ? parent->convertToNodeSpace(where) : where);
    if (_rotationEnabled) _node->setRotation(getRotation() - _rotationOffset);
    // Read back from the node instead of reusing the computed values. The conversion through the
    // parent can round, and the next syncFromNode would take the difference for a move by the
    // script.
    _lastNodeWorld = nodeWorldPosition(_node);
    _lastNodeRotation = _node->getRotation();
    _synced = true;
}

// ---- joints ----

namespace {
// One hook serves the whole process. While it is null, destroyed joints and worlds go unannounced.
PhysicsObjectGoneHook s_objectGone = nullptr;
void announceGone(void* object, const char* luaRootType) {
    if (s_objectGone) s_objectGone(object, luaRootType);
}
} // namespace

void setPhysicsObjectGoneHook(PhysicsObjectGoneHook hook) { s_objectGone = hook; }

// The announcement comes first, while the object is still whole. Each constraint leaves its space
// before it is freed, which needs an unlocked space; destroyJoint waits for that.
PhysicsJoint::~PhysicsJoint() {
    announceGone(this, "cc.PhysicsJoint");
    detachFromBodies();
    for (cpConstraint* c : _constraints) {
        if (cpSpace* space = cpConstraintGetSpace(c)) cpSpaceRemoveConstraint(space, c);
        cpConstraintFree(c);
    }
}

// Enters the joint on both bodies before the constraints are built. If building fails, the
// destructor takes it off them again. Bodies must be two different ones.
bool PhysicsJoint::init(PhysicsBody* a, PhysicsBody* b) {
    if (!a || !b || a == b) return false;
    _bodyA = a;
    _bodyB = b;
    a->addJoint(this);
    b->addJoint(this);
    return createConstraints();
}

// The setup function fills in the anchors and limits before init, because buildConstraints reads
// them there. A joint that fails is deleted and the caller gets null.
template <class J, class Setup>
J* PhysicsJoint::make(PhysicsBody* a, PhysicsBody* b, Setup setup) {
    auto* joint = new J();
    setup(joint);
    if (joint->init(a, b)) return joint;
    delete joint;
    return nullptr;
}

// Both pointers are null afterwards, so bodyA() and bodyB(), which dereference them unchecked,
// must not be used on a detached joint.
void PhysicsJoint::detachFromBodies() {
    if (_bodyA) _bodyA->forgetJoint(this);
    if (_bodyB) _bodyB->forgetJoint(this);
    _bodyA = _bodyB = nullptr;
}

cpBody* PhysicsJoint::bodyA() const { return _bodyA->getCPBody(); }
cpBody* PhysicsJoint::bodyB() const { return _bodyB->getCPBody(); }

// Builds once. A later call finds the constraints in place and just reports success.
bool PhysicsJoint::createConstraints() {
    if (_constraints.empty() && _bodyA && _bodyB) buildConstraints();
    return !_constraints.empty();
}

// Gives a new constraint the collision and force settings already held by the joint, so they reach
// every constraint of a joint made of several, such as the fixed joint's pivot and gear.
void PhysicsJoint::addConstraint(cpConstraint* constraint) {
    cpConstraintSetUserData(constraint, this);
    cpConstraintSetCollideBodies(constraint, _collisionEnabled);
    cpConstraintSetMaxForce(constraint, _maxForce >= PHYSICS_INFINITY ? INFINITY : _maxForce);
    _constraints.push_back(constraint);
}

// A disabled joint stays in its world and on its bodies. reconcile takes its constraints out of
// the space and puts them back when it is enabled again.
void PhysicsJoint::setEnable(bool enable) {
    if (enable == _enabled) return;
    _enabled = enable;
    if (_world) _world->reconcile(this);
}

void PhysicsJoint::setCollisionEnable(bool enable) {
    _collisionEnabled = enable;
    for (cpConstraint* c : _constraints) cpConstraintSetCollideBodies(c, enable);
}

void PhysicsJoint::setMaxForce(float force) {
    // The negated test refuses NaN as well as negative forces. Zero is allowed and leaves the
    // joint without any pull.
    if (!(force >= 0)) return;
    _maxForce = force;
    for (cpConstraint* c : _constraints) cpConstraintSetMaxForce(c, force >= PHYSICS_INFINITY ? INFINITY : force);
}

// The joint is not destroyed and stays on its bodies, so it can be added to a world again.
void PhysicsJoint::removeFormWorld() {
    if (_world) _world->removeJoint(this, false);
}

namespace {
// The anchors are in each body's own space, and the distance is measured in world space at the
// bodies' present places.
float distanceOf(cpBody* a, const Vec2& anchrA, cpBody* b, const Vec2& anchrB) {
    return static_cast<float>(cpvdist(cpBodyLocalToWorld(a, toCp(anchrA)), cpBodyLocalToWorld(b, toCp(anchrB))));
}
float toFloat(cpFloat value) { return static_cast<float>(value); }
} // namespace

PhysicsJointFixed* PhysicsJointFixed::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr) {
    return make<PhysicsJointFixed>(a, b, [&](PhysicsJointFixed* j) { j->_anchr = anchr; });
}

// Two constraints together hold the bodies rigid. The pivot pins them at one world point and
// leaves them free to turn; the gear with ratio 1 locks the angle between them. With A at 10
// degrees and B at 40, B stays 30 ahead.
void PhysicsJointFixed::buildConstraints() {
    addConstraint(cpPivotJointNew(bodyA(), bodyB(), toCp(_anchr)));
    // The gear holds the angle the bodies have now.
    addConstraint(cpGearJointNew(bodyA(), bodyB(), cpBodyGetAngle(bodyB()) - cpBodyGetAngle(bodyA()), 1));
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot) {
    return make<PhysicsJointPin>(a, b, [&](PhysicsJointPin* j) { j->_a1 = pivot; });
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2) {
    return make<PhysicsJointPin>(a, b, [&](PhysicsJointPin* j) {
        j->_a1 = anchr1;
        j->_a2 = anchr2;
        j->_twoAnchors = true;
    });
}

// Two anchors are points in each body's own space, which the joint pulls together. A single pivot
// is a world point that chipmunk converts for both bodies, so they should stand in their intended
// places when the joint is made.
void PhysicsJointPin::buildConstraints() {
    addConstraint(_twoAnchors ? cpPivotJointNew2(bodyA(), bodyB(), toCp(_a1), toCp(_a2))
                              : cpPivotJointNew(bodyA(), bodyB(), toCp(_a1)));
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2) {
    return make<PhysicsJointLimit>(a, b, [&](PhysicsJointLimit* j) {
        j->_a1 = anchr1;
        j->_a2 = anchr2;
        j->_fromDistance = true;
    });
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                                float min, float max) {
    return make<PhysicsJointLimit>(a, b, [&](PhysicsJointLimit* j) {
        j->_a1 = anchr1;
        j->_a2 = anchr2;
        j->_min = min;
        j->_max = max;
    });
}

void PhysicsJointLimit::buildConstraints() {
    // Without a given range the longest distance is the one between the anchors at this moment, so
    // the bodies can come closer but not move further apart than they are now.
    if (_fromDistance) _max = distanceOf(bodyA(), _a1, bodyB(), _a2);
    addConstraint(cpSlideJointNew(bodyA(), bodyB(), toCp(_a1), toCp(_a2), _min, _max));
}

// From here on the chipmunk constraint holds the live values. _a1, _a2, _min and _max serve for
// building and do not follow these setters; the other joint classes with such accessors work the
// same way.
Vec2 PhysicsJointLimit::getAnchr1() const { return fromCp(cpSlideJointGetAnchorA(first())); }
void PhysicsJointLimit::setAnchr1(const Vec2& anchr) { cpSlideJointSetAnchorA(first(), toCp(anchr)); }
Vec2 PhysicsJointLimit::getAnchr2() const { return fromCp(cpSlideJointGetAnchorB(first())); }
void PhysicsJointLimit::setAnchr2(const Vec2& anchr) { cpSlideJointSetAnchorB(first(), toCp(anchr)); }
float PhysicsJointLimit::getMin() const { return toFloat(cpSlideJointGetMin(first())); }
void PhysicsJointLimit::setMin(float min) { cpSlideJointSetMin(first(), min); }
float PhysicsJointLimit::getMax() const { return toFloat(cpSlideJointGetMax(first())); }
void PhysicsJointLimit::setMax(float max) { cpSlideJointSetMax(first(), max); }

PhysicsJointDistance* PhysicsJointDistance::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2) {
    return make<PhysicsJointDistance>(a, b, [&](PhysicsJointDistance* j) {
        j->_a1 = anchr1;
        j->_a2 = anchr2;
    });
}

// Chipmunk measures the distance to hold from the anchors' world positions at this call, so where
// the bodies stand now decides it. setDistance changes it later.
void PhysicsJointDistance::buildConstraints() { addConstraint(cpPinJointNew(bodyA(), bodyB(), toCp(_a1), toCp(_a2))); }

float PhysicsJointDistance::getDistance() const { return toFloat(cpPinJointGetDist(first())); }
void PhysicsJointDistance::setDistance(float distance) { cpPinJointSetDist(first(), distance); }

PhysicsJointSpring* PhysicsJointSpring::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                                  float stiffness, float damping) {
    return make<PhysicsJointSpring>(a, b, [&](PhysicsJointSpring* j) {
        j->_a1 = anchr1;
        j->_a2 = anchr2;
        j->_stiffness = stiffness;
        j->_damping = damping;
    });
}

// The rest length is the present distance between the anchors, so the spring pushes and pulls
// nothing until the bodies move.
void PhysicsJointSpring::buildConstraints() {
    addConstraint(cpDampedSpringNew(bodyA(), bodyB(), toCp(_a1), toCp(_a2), distanceOf(bodyA(), _a1, bodyB(), _a2),
                                    _stiffness, _damping));
}

Vec2 PhysicsJointSpring::getAnchr1() const { return fromCp(cpDampedSpringGetAnchorA(first())); }
void PhysicsJointSpring::setAnchr1(const Vec2& anchr) { cpDampedSpringSetAnchorA(first(), toCp(anchr)); }
Vec2 PhysicsJointSpring::getAnchr2() const { return fromCp(cpDampedSpringGetAnchorB(first())); }
void PhysicsJointSpring::setAnchr2(const Vec2& anchr) { cpDampedSpringSetAnchorB(first(), toCp(anchr)); }
float PhysicsJointSpring::getRestLength() const { return toFloat(cpDampedSpringGetRestLength(first())); }
void PhysicsJointSpring::setRestLength(float restLength) { cpDampedSpringSetRestLength(first(), restLength); }
float PhysicsJointSpring::getStiffness() const { return toFloat(cpDampedSpringGetStiffness(first())); }
void PhysicsJointSpring::setStiffness(float stiffness) { cpDampedSpringSetStiffness(first(), stiffness); }
float PhysicsJointSpring::getDamping() const { return toFloat(cpDampedSpringGetDamping(first())); }
void PhysicsJointSpring::setDamping(float damping) { cpDampedSpringSetDamping(first(), damping); }

PhysicsJointGroove* PhysicsJointGroove::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB,
                                                  const Vec2& anchr2) {
    return make<PhysicsJointGroove>(a, b, [&](PhysicsJointGroove* j) {
        j->_g1 = grooveA;
        j->_g2 = grooveB;
        j->_a2 = anchr2;
    });
}

// The groove's ends are in body A's space and the anchor in body B's: B slides along a line that
// moves with A.
void PhysicsJointGroove::buildConstraints() {
    addConstraint(cpGrooveJointNew(bodyA(), bodyB(), toCp(_g1), toCp(_g2), toCp(_a2)));
}

Vec2 PhysicsJointGroove::getGrooveA() const { return fromCp(cpGrooveJointGetGrooveA(first())); }
void PhysicsJointGroove::setGrooveA(const Vec2& groove) { cpGrooveJointSetGrooveA(first(), toCp(groove)); }
Vec2 PhysicsJointGroove::getGrooveB() const { return fromCp(cpGrooveJointGetGrooveB(first())); }
void PhysicsJointGroove::setGrooveB(const Vec2& groove) { cpGrooveJointSetGrooveB(first(), toCp(groove)); }
Vec2 PhysicsJointGroove::getAnchr2() const { return fromCp(cpGrooveJointGetAnchorB(first())); }
void PhysicsJointGroove::setAnchr2(const Vec2& anchr) { cpGrooveJointSetAnchorB(first(), toCp(anchr)); }

PhysicsJointRotarySpring* PhysicsJointRotarySpring::construct(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping) {
    return make<PhysicsJointRotarySpring>(a, b, [&](PhysicsJointRotarySpring* j) {
        j->_stiffness = stiffness;
        j->_damping = damping;
    });
}

void PhysicsJointRotarySpring::buildConstraints() {
    addConstraint(cpDampedRotarySpringNew(bodyA(), bodyB(), cpBodyGetAngle(bodyB()) - cpBodyGetAngle(bodyA()), _stiffness,
                                          _damping));
}

float PhysicsJointRotarySpring::getRestAngle() const { return toFloat(cpDampedRotarySpringGetRestAngle(first())); }
void PhysicsJointRotarySpring::setRestAngle(float restAngle) { cpDampedRotarySpringSetRestAngle(first(), restAngle); }
float PhysicsJointRotarySpring::getStiffness() const { return toFloat(cpDampedRotarySpringGetStiffness(first())); }
void PhysicsJointRotarySpring::setStiffness(float stiffness) { cpDampedRotarySpringSetStiffness(first(), stiffness); }
float PhysicsJointRotarySpring::getDamping() const { return toFloat(cpDampedRotarySpringGetDamping(first())); }
void PhysicsJointRotarySpring::setDamping(float damping) { cpDampedRotarySpringSetDamping(first(), damping); }

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b) {
    return make<PhysicsJointRotaryLimit>(a, b, [](PhysicsJointRotaryLimit*) {});
}

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b, float min, float max) {
    return make<PhysicsJointRotaryLimit>(a, b, [&](PhysicsJointRotaryLimit* j) {
        j->_min = min;
        j->_max = max;
    });
}

// The limits apply to B's angle minus A's, in radians.
void PhysicsJointRotaryLimit::buildConstraints() { addConstraint(cpRotaryLimitJointNew(bodyA(), bodyB(), _min, _max)); }

float PhysicsJointRotaryLimit::getMin() const { return toFloat(cpRotaryLimitJointGetMin(first())); }
void PhysicsJointRotaryLimit::setMin(float min) { cpRotaryLimitJointSetMin(first(), min); }
float PhysicsJointRotaryLimit::getMax() const { return toFloat(cpRotaryLimitJointGetMax(first())); }
void PhysicsJointRotaryLimit::setMax(float max) { cpRotaryLimitJointSetMax(first(), max); }

PhysicsJointRatchet* PhysicsJointRatchet::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet) {
    return make<PhysicsJointRatchet>(a, b, [&](PhysicsJointRatchet* j) {
        j->_phase = phase;
        j->_ratchet = ratchet;
    });
}

void PhysicsJointRatchet::buildConstraints() { addConstraint(cpRatchetJointNew(bodyA(), bodyB(), _phase, _ratchet)); }

float PhysicsJointRatchet::getAngle() const { return toFloat(cpRatchetJointGetAngle(first())); }
void PhysicsJointRatchet::setAngle(float angle) { cpRatchetJointSetAngle(first(), angle); }
float PhysicsJointRatchet::getPhase() const { return toFloat(cpRatchetJointGetPhase(first())); }
void PhysicsJointRatchet::setPhase(float phase) { cpRatchetJointSetPhase(first(), phase); }
float PhysicsJointRatchet::getRatchet() const { return toFloat(cpRatchetJointGetRatchet(first())); }
void PhysicsJointRatchet::setRatchet(float ratchet) { cpRatchetJointSetRatchet(first(), ratchet); }

PhysicsJointGear* PhysicsJointGear::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio) {
    return make<PhysicsJointGear>(a, b, [&](PhysicsJointGear* j) {
        j->_phase = phase;
        j->_ratio = ratio;
    });
}

// Chipmunk keeps B's angle times the ratio, minus A's angle, equal to the phase. With phase 0 and
// ratio 2, A at 90 degrees puts B at 45.
void PhysicsJointGear::buildConstraints() { addConstraint(cpGearJointNew(bodyA(), bodyB(), _phase, _ratio)); }

float PhysicsJointGear::getPhase() const { return toFloat(cpGearJointGetPhase(first())); }
void PhysicsJointGear::setPhase(float phase) { cpGearJointSetPhase(first(), phase); }
float PhysicsJointGear::getRatio() const { return toFloat(cpGearJointGetRatio(first())); }
void PhysicsJointGear::setRatio(float ratio) { cpGearJointSetRatio(first(), ratio); }

PhysicsJointMotor* PhysicsJointMotor::construct(PhysicsBody* a, PhysicsBody* b, float rate) {
    return make<PhysicsJointMotor>(a, b, [&](PhysicsJointMotor* j) { j->_rate = rate; });
}

void PhysicsJointMotor::buildConstraints() { addConstraint(cpSimpleMotorNew(bodyA(), bodyB(), _rate)); }

float PhysicsJointMotor::getRate() const { return toFloat(cpSimpleMotorGetRate(first())); }
void PhysicsJointMotor::setRate(float rate) { cpSimpleMotorSetRate(first(), rate); }

// ---- contacts ----

const char* const PhysicsContact::EVENT_NAME = "physics_contact";

// Both data pointers may be null, and the flags record which were given. contactBegin passes
// neither and lets nextEvent fill in the contact points.
PhysicsContact::PhysicsContact(PhysicsShape* a, PhysicsShape* b, EventCode code, const PhysicsContactData* data,
                               const PhysicsContactData* preData)
    : EventCustom(EVENT_NAME), _shapeA(a), _shapeB(b), _eventCode(code), _hasData(data != nullptr),
      _hasPreData(preData != nullptr) {
    if (data) _data = *data;
    if (preData) _preData = *preData;
    // A script may keep the contact after the pair separates: its shapes stay readable.
    if (_shapeA) _shapeA->retain();
    if (_shapeB) _shapeB->retain();
}

PhysicsContact::~PhysicsContact() {
    if (_shapeA) _shapeA->release();
    if (_shapeB) _shapeB->release();
}

// Moves one contact object through the phases of a touch. The answer is reset to accepted every
// time, so a refusal in one phase does not carry into the next. The arbiter pointer is valid just
// for the callback under way.
void PhysicsContact::nextEvent(EventCode code, cpArbiter* arbiter) {
    _eventCode = code;
    _arbiter = arbiter;
    _accepted = true;
    // Saved before _data is overwritten below, so a pre-solve handler can compare the new contact
    // points with those of the phase before.
    if (code == EventCode::PRESOLVE) {
        _preData = _data;
        _hasPreData = _hasData;
    }
    // A separate takes no new data, and the contact keeps the points of its last touch.
    if (code == EventCode::BEGIN || code == EventCode::PRESOLVE || code == EventCode::POSTSOLVE) {
        _data = dataOf(arbiter);
        _hasData = true;
    }
}

PhysicsContactData PhysicsContact::dataOf(cpArbiter* arbiter) {
    PhysicsContactData data;
    const cpContactPointSet set = cpArbiterGetContactPointSet(arbiter);
    // The braces make a temporary, since std::min takes references and would otherwise bind to the
    // constant itself. Points beyond count stay at their initial values.
    data.count = std::min<int>(set.count, int{PhysicsContactData::POINT_MAX});
    for (int i = 0; i < data.count && i < CP_MAX_CONTACTS_PER_ARBITER; ++i) data.points[i] = fromCp(set.points[i].pointA);
    data.normal = fromCp(set.normal);
    return data;
}

float PhysicsContactPreSolve::getRestitution() const { return static_cast<float>(cpArbiterGetRestitution(_arbiter)); }
float PhysicsContactPreSolve::getFriction() const { return static_cast<float>(cpArbiterGetFriction(_arbiter)); }
Vec2 PhysicsContactPreSolve::getSurfaceVelocity() const { return fromCp(cpArbiterGetSurfaceVelocity(_arbiter)); }
// Chipmunk works these values out anew from the two shapes before each pre-solve, so a change here
// lasts for the current step and has to be repeated in the next.
void PhysicsContactPreSolve::setRestitution(float restitution) { cpArbiterSetRestitution(_arbiter, restitution); }
void PhysicsContactPreSolve::setFriction(float friction) { cpArbiterSetFriction(_arbiter, friction); }
void PhysicsContactPreSolve::setSurfaceVelocity(const Vec2& velocity) { cpArbiterSetSurfaceVelocity(_arbiter, toCp(velocity)); }
// Drops the pair until it separates, which goes further than returning false from the handler, as
// that drops it for one step.
void PhysicsContactPreSolve::ignore() { cpArbiterIgnore(_arbiter); }

float PhysicsContactPostSolve::getRestitution() const { return static_cast<float>(cpArbiterGetRestitution(_arbiter)); }
float PhysicsContactPostSolve::getFriction() const { return static_cast<float>(cpArbiterGetFriction(_arbiter)); }
Vec2 PhysicsContactPostSolve::getSurfaceVelocity() const { return fromCp(cpArbiterGetSurfaceVelocity(_arbiter)); }

EventListenerPhysicsContact::EventListenerPhysicsContact() {
    init(PhysicsContact::EVENT_NAME, [this](EventCustom* event) { onContact(event); });
}

// Filters the pair through the virtual hitTest, then calls the handler for the phase. The answers
// of begin and pre-solve go back to the contact and decide the collision; post-solve and separate
// come too late for an answer.
void EventListenerPhysicsContact::onContact(EventCustom* event) {
    auto* contact = dynamic_cast<PhysicsContact*>(event);
    if (!contact || !hitTest(contact->getShapeA(), contact->getShapeB())) return;
    // A handler may replace the listener's handlers while it runs: each call runs on a copy.
    switch (contact->getEventCode()) {
    case PhysicsContact::EventCode::BEGIN:
        if (auto call = onContactBegin) contact->answer(call(*contact));
        break;
    case PhysicsContact::EventCode::PRESOLVE:
        if (auto call = onContactPreSolve) {
            // Wraps chipmunk's arbiter for the length of this call. A handler must not keep it.
            PhysicsContactPreSolve solve(contact->arbiter());
            contact->answer(call(*contact, solve));
        }
        break;
    case PhysicsContact::EventCode::POSTSOLVE:
        if (auto call = onContactPostSolve) call(*contact, PhysicsContactPostSolve(contact->arbiter()));
        break;
    case PhysicsContact::EventCode::SEPARATE:
        if (auto call = onContactSeparate) call(*contact);
        break;
    case PhysicsContact::EventCode::NONE: break;
    }
}

EventListenerPhysicsContact* EventListenerPhysicsContact::create() { return making::autoreleasedIf(new EventListenerPhysicsContact(), true); }

bool EventListenerPhysicsContact::hitTest(PhysicsShape*, PhysicsShape*) { return true; }

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::create(PhysicsBody* bodyA, PhysicsBody* bodyB) {
    auto* listener = new EventListenerPhysicsContactWithBodies();
    listener->_a = bodyA;
    listener->_b = bodyB;
    return making::autoreleasedIf(listener, true);
}

// Compares in both orders, because chipmunk may report either body's shape first. The shapes'
// present bodies count, not those they had when the touch began.
bool EventListenerPhysicsContactWithBodies::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    if (!shapeA || !shapeB) return false;
    const PhysicsBody* a = shapeA->getBody();
    const PhysicsBody* b = shapeB->getBody();
    return (a == _a && b == _b) || (a == _b && b == _a);
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::create(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    auto* listener = new EventListenerPhysicsContactWithShapes();
    listener->_a = shapeA;
    listener->_b = shapeB;
    return making::autoreleasedIf(listener, true);
}

bool EventListenerPhysicsContactWithShapes::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    return (shapeA == _a && shapeB == _b) || (shapeA == _b && shapeB == _a);
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::create(int group) {
    auto* listener = new EventListenerPhysicsContactWithGroup();
    listener->_group = group;
    return making::autoreleasedIf(listener, true);
}

// One shape in the group is enough, whichever side it is on.
bool EventListenerPhysicsContactWithGroup::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    return (shapeA && shapeA->getGroup() == _group) || (shapeB && shapeB->getGroup() == _group);
}

// ---- the world ----

namespace {
// A chipmunk built with its checks on prints a banner when it makes its first space: that
// space is made where nobody sees it.
cpSpace* newSpace() {
    static std::once_flag banner;
    std::call_once(banner, [] { runWithStandardOutputSilenced([] { cpSpaceFree(cpSpaceNew()); }); });
    return cpSpaceNew();
}
} // namespace

// The user data comes first, since the callbacks installed below find this world through it. The
// default handler covers the pairs because the shapes here are given no collision type of their
// own.
PhysicsWorld::PhysicsWorld(Scene* scene) : _scene(scene), _space(newSpace()) {
    cpSpaceSetUserData(_space, this);
    cpSpaceSetGravity(_space, toCp(_gravity));
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(_space);
    handler->beginFunc = cc::contactBegin;
    handler->preSolveFunc = cc::contactPreSolve;
    handler->postSolveFunc = cc::contactPostSolve;
    handler->separateFunc = cc::contactSeparate;
}

PhysicsWorld::~PhysicsWorld() {
    announceGone(this, "cc.PhysicsWorld");
    // The scene is going: the contacts that end now are not announced.
    _closing = true;
    // Joints go before bodies, and the space last. Taking a shape out of a space can end a touch
    // and so call contactSeparate, which still needs this object and the space.
    removeAllJoints(true);
    removeAllBodies();
    cpSpaceFree(_space);
}

// Chipmunk forbids adding or removing while it steps or runs a query callback. With the space
// unlocked the operation runs immediately; otherwise it is queued in order until the space lets
// go. It should therefore read the state when it runs, not rely on the state when it was queued.
void PhysicsWorld::whenUnlocked(std::function<void()> op, std::initializer_list<Ref*> keep) {
    if (!cpSpaceIsLocked(_space)) {
        op();
        return;
    }
    // An object already on its way out (its destructor called this) is not kept.
    std::vector<Ref*> kept;
    for (Ref* r : keep)
        if (r && r->getReferenceCount() > 0) kept.push_back(r);
    // These references are released after the operation, so the objects survive until then even if
    // a contact handler drops them.
    for (Ref* r : kept) r->retain();
    _deferred.push_back([op = std::move(op), kept] {
        op();
        for (Ref* r : kept) r->release();
    });
    // One callback empties the whole queue, so it is registered once and not for each operation.
    if (!_deferredPending) {
        _deferredPending = true;
        cpSpaceAddPostStepCallback(_space, &PhysicsWorld::runDeferred, this, nullptr);
    }
}

void PhysicsWorld::runDeferred(cpSpace* space, void*, void*) {
    PhysicsWorld* world = worldOf(space);
    // What these changes announce (a separate) may defer more: it joins this run.
    while (!world->_deferred.empty()) {
        // The batch is swapped out first, because an operation may append to _deferred and that
        // would invalidate a loop over it.
        std::vector<std::function<void()>> ops;
        ops.swap(world->_deferred);
        for (auto& op : ops) op();
    }
    // Cleared after the queue is empty, so operations added during the run join the loop above and
    // do not register a second callback.
    world->_deferredPending = false;
}

// The engine-side pointers are changed before this call, and reconcileNow makes chipmunk match
// them. Several changes during one step thus settle on the last state.
void PhysicsWorld::reconcile(PhysicsShape* shape) {
    whenUnlocked([this, shape] { reconcileNow(shape); }, {shape});
}

void PhysicsWorld::reconcile(PhysicsBody* body) {
    whenUnlocked([this, body] { reconcileNow(body); }, {body});
}

// The bodies are kept alive, not the joint, which the lambda holds as a plain pointer. That works
// because a deletion by destroyJoint is queued behind this and runs later.
void PhysicsWorld::reconcile(PhysicsJoint* joint) {
    PhysicsBody* a = joint->getBodyA();
    PhysicsBody* b = joint->getBodyB();
    whenUnlocked([this, joint] { reconcileNow(joint); }, {a, b});
}

// Leaves its bodies right away, so they no longer list it, while the deletion waits for an
// unlocked space.
void PhysicsWorld::destroyJoint(PhysicsJoint* joint) {
    joint->detachFromBodies();
    whenUnlocked([joint] { delete joint; }, {});
}

void PhysicsWorld::reconcileNow(PhysicsShape* shape) {
    PhysicsBody* body = shape->getBody();
    const bool wanted = body && body->getWorld() == this;
    cpBody* owner = body ? body->getCPBody() : nullptr;
    for (cpShape* s : shape->chipmunkShapes()) {
        // Out first: chipmunk does not allow a new body for a shape that is in a space. A shape
        // passed from one body to another in the same world is removed here, rebound and added
        // again in this single pass.
        if (cpShapeGetSpace(s) == _space && (!wanted || cpShapeGetBody(s) != owner)) cpSpaceRemoveShape(_space, s);
        // Still in a space means that it is already placed as wanted here, or belongs to another
        // world's space, which this one leaves alone.
        if (cpShapeGetSpace(s)) continue;
        if (cpShapeGetBody(s) != owner) cpShapeSetBody(s, owner);
        // If the body is not in the space yet, its shapes wait; reconcileNow for the body adds the
        // body first and then comes back to them.
        if (wanted && cpBodyGetSpace(owner) == _space) cpSpaceAddShape(_space, s);
    }
}

// Brings type, membership, shapes and joints into line. An entering body is added before its
// shapes and constraints, and a leaving one is removed after them, so neither is in the space
// without its body.
void PhysicsWorld::reconcileNow(PhysicsBody* body) {
    cpBody* cp = body->getCPBody();
    const bool wanted = body->getWorld() == this;
    const cpBodyType type = body->isDynamic() ? CP_BODY_TYPE_DYNAMIC : CP_BODY_TYPE_STATIC;
    if (cpBodyGetType(cp) != type) {
        cpBodySetType(cp, type);
        body->refreshChipmunkMass();
    }
    if (wanted && cpBodyGetSpace(cp) != _space) {
        cpSpaceAddBody(_space, cp);
        cpSpaceReindexShapesForBody(_space, cp);
    }
    // Shapes chipmunk still counts on the body, though the body may have let them go.
    std::vector<PhysicsShape*> shapes;
    // Collected before any change, since reconcileNow alters chipmunk's list of the body's shapes.
    // An owner of several chipmunk shapes appears more than once, which does no harm because a
    // second pass finds nothing to change.
    cpBodyEachShape(
        cp, [](cpBody*, cpShape* s, void* out) { static_cast<std::vector<PhysicsShape*>*>(out)->push_back(ownerOf(s)); },
        &shapes);
    for (PhysicsShape* shape : body->getShapes()) shapes.push_back(shape);
    for (PhysicsShape* shape : shapes)
        if (shape) reconcileNow(shape);
    for (PhysicsJoint* joint : body->getJoints()) reconcileNow(joint);
    if (!wanted && cpBodyGetSpace(cp) == _space) cpSpaceRemoveBody(_space, cp);
}

void PhysicsWorld::reconcileNow(PhysicsJoint* joint) {
    // Run also for each joint of a body that enters, so a joint added early starts to act when its
    // second body arrives.
    const bool wanted = joint->getWorld() == this && joint->isEnabled() && joint->getBodyA() &&
                        joint->getBodyB() && joint->getBodyA()->getWorld() == this &&
                        joint->getBodyB()->getWorld() == this;
    for (cpConstraint* c : joint->constraints()) {
        // The space is checked both ways because chipmunk aborts on adding a constraint twice or
        // removing one it does not hold.
        if (!wanted && cpConstraintGetSpace(c) == _space) cpSpaceRemoveConstraint(_space, c);
        if (wanted && !cpConstraintGetSpace(c)) cpSpaceAddConstraint(_space, c);
    }
}

void PhysicsWorld::addBody(PhysicsBody* body) {
    if (!body || body->getWorld() == this) return;
    body->removeFromWorld();
    _bodies.pushBack(body);
    body->setWorld(this);
    // Placed before it enters the space, so the shapes go in where the node is and do not touch
    // things at an old position.
    body->syncFromNode();
    reconcile(body);
}

// A body's joints leave the world with it (they stay on their bodies).
void PhysicsWorld::removeBody(PhysicsBody* body) {
    if (!body || body->getWorld() != this) return;
    // Dropping the body from _bodies may release the last reference, and reconcile needs it
    // afterwards.
    body->retain();
    // The joints are not destroyed, but adding the body again does not bring them back into the
    // world: they need addJoint once more.
    for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(body->getJoints()))
        if (joint->getWorld() == this) removeJoint(joint, false);
    // Cleared before reconcile, which decides from getWorld whether the body belongs in the space.
    body->setWorld(nullptr);
    _bodies.eraseObject(body);
    reconcile(body);
    body->release();
}

void PhysicsWorld::removeBody(int tag) { removeBody(getBody(tag)); }

void PhysicsWorld::removeAllBodies() {
    // Walks a copy, because removeBody erases from _bodies.
    for (PhysicsBody* body : Vector<PhysicsBody*>(_bodies)) removeBody(body);
}

PhysicsBody* PhysicsWorld::getBody(int tag) const {
    for (PhysicsBody* body : _bodies)
        if (body->getTag() == tag) return body;
    return nullptr;
}

// A joint acts while it is enabled and both its bodies are in this world.
void PhysicsWorld::addJoint(PhysicsJoint* joint) {
    // A joint in another world is moved here undestroyed. The list holds plain pointers, so a
    // joint taken off without destroy must be kept by someone else.
    if (!joint || joint->getWorld() == this) return;
    if (joint->getWorld()) joint->getWorld()->removeJoint(joint, false);
    joint->setWorld(this);
    _joints.push_back(joint);
    reconcile(joint);
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy) {
    // Looked up by address before it is touched, so a pointer this world does not hold is ignored.
    auto it = std::find(_joints.begin(), _joints.end(), joint);
    if (!joint || it == _joints.end()) return;
    _joints.erase(it);
    joint->setWorld(nullptr);
    // Before destroyJoint, so that within a step the constraints leave the space first and the
    // deletion follows in the queue.
    reconcile(joint);
    if (destroy) destroyJoint(joint);
}

void PhysicsWorld::removeAllJoints(bool destroy) {
    while (!_joints.empty()) removeJoint(_joints.back(), destroy);
}

// The maximum distance of 0 limits the search to shapes with the point inside, and the filter lets
// every category through. An outline can be met through several of its segments, so each owner is
// entered once.
Vector<PhysicsShape*> PhysicsWorld::getShapes(const Vec2& point) const {
    Vector<PhysicsShape*> found;
    cpSpacePointQuery(
        _space, toCp(point), 0, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, cpVect, cpFloat, cpVect, void* data) {
            auto* out = static_cast<Vector<PhysicsShape*>*>(data);
            auto* owner = static_cast<PhysicsShape*>(cpShapeGetUserData(shape));
            if (owner && !out->contains(owner)) out->pushBack(owner);
        },
        &found);
    return found;
}

// Overlapping shapes come in chipmunk's search order, so the one returned is not necessarily the
// topmost on screen.
PhysicsShape* PhysicsWorld::getShape(const Vec2& point) const {
    Vector<PhysicsShape*> found = getShapes(point);
    return found.empty() ? nullptr : found.at(0);
}

void PhysicsWorld::queryPoint(const QueryPointFunc& func, const Vec2& point, void* data) {
    if (!func || !finite(point)) return;
    // The shapes are gathered first, so the function may change the world as it likes.
    const Vector<PhysicsShape*> found = getShapes(point);
    for (PhysicsShape* shape : found)
        if (!func(*this, *shape, data)) break;
}

// Chipmunk compares bounding boxes here, so a shape can be reported when its box meets the
// rectangle though its outline does not, as with a circle near a corner. The matches are gathered
// before func runs, and a false from func ends the walk.
void PhysicsWorld::queryRect(const QueryRectFunc& func, const Rect& rect, void* data) {
    if (!func || !finite(rect.origin) || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height)) return;
    Vector<PhysicsShape*> found;
    const cpBB box = cpBBNew(rect.getMinX(), rect.getMinY(), rect.getMaxX(), rect.getMaxY());
    cpSpaceBBQuery(
        _space, box, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, void* out) {
            auto* shapes = static_cast<Vector<PhysicsShape*>*>(out);
            PhysicsShape* owner = ownerOf(shape);
            if (owner && !shapes->contains(owner)) shapes->pushBack(owner);
        },
        &found);
    for (PhysicsShape* shape : found)
        if (!func(*this, *shape, data)) break;
}

// Reports hits from the start outwards until func returns false. An outline crossed twice is
// reported twice, since its segments are hit separately.
void PhysicsWorld::rayCast(const RayCastFunc& func, const Vec2& start, const Vec2& end, void* data) {
    if (!func || !finite(start) || !finite(end)) return;
    struct Hits {
        Vector<PhysicsShape*> shapes; // kept alive while the function runs
        std::vector<PhysicsRayCastInfo> infos;
        Vec2 start, end;
        void* data;
    } hits{{}, {}, start, end, data};
    cpSpaceSegmentQuery(
        _space, toCp(start), toCp(end), 0, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, cpVect point, cpVect normal, cpFloat alpha, void* out) {
            auto* h = static_cast<Hits*>(out);
            PhysicsShape* owner = ownerOf(shape);
            if (!owner) return;
            h->shapes.pushBack(owner);
            PhysicsRayCastInfo info;
            info.shape = owner;
            info.start = h->start;
            info.end = h->end;
            info.contact = fromCp(point);
            info.normal = fromCp(normal);
            // The fraction is the place along the ray: on a ray from 0 to 100, a hit at 25 has
            // 0.25.
            info.fraction = static_cast<float>(alpha);
            info.data = h->data;
            h->infos.push_back(info);
        },
        &hits);
    // Chipmunk reports hits in the order of its index, not by distance. Hits at equal fractions
    // keep the order in which they came.
    std::stable_sort(hits.infos.begin(), hits.infos.end(),
                     [](const PhysicsRayCastInfo& a, const PhysicsRayCastInfo& b) { return a.fraction < b.fraction; });
    for (const PhysicsRayCastInfo& info : hits.infos)
        if (!func(*this, info, data)) break;
}

void PhysicsWorld::setGravity(const Vec2& gravity) {
    if (!finite(gravity)) return;
    _gravity = gravity;
    cpSpaceSetGravity(_space, toCp(gravity));
}

// Scales the time that update collects. At 0 no time builds up and automatic stepping stands
// still; step called directly does not use it.
void PhysicsWorld::setSpeed(float speed) {
    if (speed >= 0 && std::isfinite(speed)) _speed = speed;
}

void PhysicsWorld::setUpdateRate(int rate) {
    if (rate > 0) _updateRate = rate;
}

void PhysicsWorld::setFixedUpdateRate(int rate) {
    if (rate > 0) _fixedUpdateRate = rate;
}

void PhysicsWorld::setSubsteps(int steps) {
    if (steps > 0) _substeps = steps;
}

// Steps by hand and ignores _speed and the rates. The time is shared among the substeps: 0.02 over
// 4 gives four steps of 0.005. _stepping turns away a call made from a contact handler, since the
// space cannot be stepped inside its own step.
void PhysicsWorld::step(float delta) {
    if (!(delta > 0) || !std::isfinite(delta) || _stepping) return;
    const float each = delta / static_cast<float>(_substeps);
    for (int i = 0; i < _substeps; ++i) simulate(each);
}

void PhysicsWorld::update(float delta) {
    if (!_autoStep || !(delta > 0) || !std::isfinite(delta)) return;
    // Collected in scaled time, so at speed 2 a frame of 0.016 counts as 0.032.
    _pendingTime += delta * _speed;
    if (_fixedUpdateRate > 0) {
        // Steps of one length, however the frames fall; a frame's remainder waits for the next.
        const float each = 1.0f / static_cast<float>(_fixedUpdateRate);
        int steps = 0;
        // The small tolerance lets rounding through: at 60 steps a second, a frame of 0.05 should
        // give three steps even if the subtractions leave a hair less than one step for the last.
        while (_pendingTime >= each * (1 - 1e-4f)) {
            // After a long stall the remaining time is dropped. Catching up with it would make
            // this frame slow too and the backlog could keep growing.
            if (steps == kMaxStepsPerFrame) {
                _pendingTime = 0;
                break;
            }
            step(each);
            _pendingTime -= each;
            ++steps;
        }
        // The tolerance can take slightly more than was there, and the shortfall is not carried
        // over.
        if (_pendingTime < 0) _pendingTime = 0;
        return;
    }
    // Frames are counted and their time adds up: with a rate of 3 and frames of 0.016, the third
    // one makes a single step of 0.048.
    if (++_framesSinceStep < _updateRate) return;
    step(_pendingTime);
    _pendingTime = 0;
    _framesSinceStep = 0;
}

// ---- contacts: chipmunk's callbacks inside the step ----

namespace {
// One direction is enough, unlike in collides, where both must agree. With categories 1 and 2 and
// test masks 0 and 1, the first shape's category meets the second's mask and events are sent.
bool wantsContactEvents(const PhysicsShape* a, const PhysicsShape* b) {
    return (a->getCategoryBitmask() & b->getContactTestBitmask()) != 0 ||
           (b->getCategoryBitmask() & a->getContactTestBitmask()) != 0;
}

// Null when contactBegin stored no contact for the pair, because no test mask asked for events.
// The later callbacks then stay silent.
PhysicsContact* contactOf(cpArbiter* arbiter) { return static_cast<PhysicsContact*>(cpArbiterGetUserData(arbiter)); }
} // namespace

// Handlers run here, inside the step, with the space locked. Changes they make to shapes, bodies
// and joints go through whenUnlocked.
void PhysicsWorld::dispatchContact(PhysicsContact* contact) {
    if (_closing || !_scene) return;
    if (EventDispatcher* dispatcher = _scene->getEventDispatcher()) dispatcher->dispatchEvent(contact);
}

bool PhysicsWorld::contactBegin(cpArbiter* arbiter) {
    CP_ARBITER_GET_SHAPES(arbiter, a, b);
    PhysicsShape* shapeA = ownerOf(a);
    PhysicsShape* shapeB = ownerOf(b);
    if (!shapeA || !shapeB) return cpTrue;
    // Refused at begin, the pair stays ignored for the whole touch, so masks widened meanwhile
    // take effect at the next one.
    if (!PhysicsShape::collides(shapeA, shapeB)) return cpFalse;
    if (!wantsContactEvents(shapeA, shapeB)) return cpTrue;
    // The contact lives until the pair separates; chipmunk calls separate for every begin.
    auto* contact = new PhysicsContact(shapeA, shapeB, PhysicsContact::EventCode::BEGIN, nullptr, nullptr);
    cpArbiterSetUserData(arbiter, contact);
    // Called although the contact was made with BEGIN, because this is what reads the contact
    // points and sets the arbiter.
    contact->nextEvent(PhysicsContact::EventCode::BEGIN, arbiter);
    dispatchContact(contact);
    return contact->accepted();
}

// Runs in each step while the pair touches. A refusal here lets the shapes pass for this step, and
// the question is put again in the next.
bool PhysicsWorld::contactPreSolve(cpArbiter* arbiter) {
    CP_ARBITER_GET_SHAPES(arbiter, a, b);
    // Masks changed during the contact still count.
    if (!PhysicsShape::collides(ownerOf(a), ownerOf(b))) return cpFalse;
    PhysicsContact* contact = contactOf(arbiter);
    if (!contact) return cpTrue;
    contact->nextEvent(PhysicsContact::EventCode::PRESOLVE, arbiter);
    dispatchContact(contact);
    return contact->accepted();
}

// The solver has already run, so the handlers' view is final and nothing is returned.
void PhysicsWorld::contactPostSolve(cpArbiter* arbiter) {
    PhysicsContact* contact = contactOf(arbiter);
    if (!contact) return;
    contact->nextEvent(PhysicsContact::EventCode::POSTSOLVE, arbiter);
    dispatchContact(contact);
}

void PhysicsWorld::contactSeparate(cpArbiter* arbiter) {
    PhysicsContact* contact = contactOf(arbiter);
    if (!contact) return;
    // Cleared before the contact is given up, so the arbiter does not hold a pointer to a released
    // object.
    cpArbiterSetUserData(arbiter, nullptr);
    contact->nextEvent(PhysicsContact::EventCode::SEPARATE, arbiter);
    dispatchContact(contact);
    // Gives back the reference from the new in contactBegin. A script that retained the contact
    // keeps it, along with its shapes.
    contact->release();
}

// Node positions go into the bodies, chipmunk steps, and the results go back to the nodes. Contact
// handlers run inside cpSpaceStep, between the two loops, so bodies they remove do not disturb a
// walk over _bodies.
void PhysicsWorld::simulate(float delta) {
    _stepping = true;
    for (PhysicsBody* body : _bodies) body->syncFromNode();
    cpSpaceStep(_space, delta);
    for (PhysicsBody* body : _bodies) body->syncToNode();
    _stepping = false;
}

// The node keeps the body retained and reaches it through its hook from then on.
void Node::setPhysicsBody(PhysicsBody* body) {
    if (body == getPhysicsBody()) return;
    if (body) {
        // Taken before the previous node lets go, as that node may hold the last reference. It
        // then stays as this node's own.
        body->retain();
        if (Node* previous = body->getNode()) previous->setPhysicsBody(nullptr);
    }
    detachPhysicsBody();
    if (body) {
        extras().physicsBody = body;
        extras().bodyHook = body;
        // Comes before nodeEntered, which starts its search for the scene from the node set here.
        // A node that is not running does not enter the body into a world at this point.
        body->attachToNode(this);
        if (_running) body->nodeEntered();
    }
}

// ---- debug drawing ----

void PhysicsWorld::debugDraw(Renderer* renderer) {
    // Without the shape or joint bit nothing is built and the geometry object is not even created.
    if (!renderer || !(_debugDrawMask & (DEBUGDRAW_SHAPE | DEBUGDRAW_JOINT))) return;
    if (!_debugGeometry) _debugGeometry = std::make_unique<DebugGeometry>();
    DebugGeometry& g = *_debugGeometry;
    g.clear();
    const float width = 1.5f;
    const Color4F shapeInk(0.3f, 1, 0.3f, 1), jointInk(0.3f, 0.6f, 1, 1);
    auto toVec = [](cpVect v) { return Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); };
    if (_debugDrawMask & DEBUGDRAW_SHAPE) {
        for (PhysicsBody* body : _bodies) {
            cpBody* cb = body->getCPBody();
            if (!cb) continue;
            for (PhysicsShape* shape : body->getShapes()) {
                for (cpShape* cs : shape->chipmunkShapes()) {
                    switch (shape->getType()) {
                        case PhysicsShape::Type::CIRCLE: {
                            const Vec2 c = toVec(cpBodyLocalToWorld(cb, cpCircleShapeGetOffset(cs)));
                            const float r = static_cast<float>(cpCircleShapeGetRadius(cs));
                            // Larger circles get more sides, within bounds: radius 10 gives 5 and
                            // is raised to 12, radius 100 gives 50, and radius 300 gives 150 and
                            // is cut to 96.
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
                            for (int i = 0; i < n; ++i) points.push_back(toVec(cpBodyLocalToWorld(cb, cpPolyShapeGetVert(cs, i))));
                            g.addPolygonOutline(points, width, shapeInk);
                            break;
                        }
                        case PhysicsShape::Type::EDGESEGMENT:
                        case PhysicsShape::Type::EDGEBOX:
                        case PhysicsShape::Type::EDGEPOLYGON:
                        case PhysicsShape::Type::EDGECHAIN:
                            // Each segment is drawn along its centre line at the fixed ink width,
                            // so the border radius does not show.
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
            cpBody* a = joint->getBodyA() ? joint->getBodyA()->getCPBody() : nullptr;
            cpBody* b = joint->getBodyB() ? joint->getBodyB()->getCPBody() : nullptr;
            // Joins the positions of the two bodies, not the joint's anchors. Disabled joints are
            // left out.
            if (joint->isEnabled() && a && b) g.addLine(toVec(cpBodyGetPosition(a)), toVec(cpBodyGetPosition(b)), width, jointInk);
        }
    }
    g.queue(renderer, 0);
}

} // namespace cc
