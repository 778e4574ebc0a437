// 2d physics over chipmunk: shapes, bodies, the world's stepping and its node synchronisation.
#include "engine/Physics.h"
#include "engine/Node.h"

#include <chipmunk/chipmunk.h>
#include <chipmunk/chipmunk_structs.h>

#include <algorithm>
#include <cmath>

namespace cc {

namespace {

// Wraps chipmunk shapes, bodies and a space in reference-counted objects and keeps bodies and
// nodes in step. Each simulation step copies moved nodes to their bodies, runs cpSpaceStep and
// copies the results back; during the step chipmunk calls integrateVelocity for motion and
// filterContact for touching pairs. Mass, moment and lasting forces are kept in the wrappers and
// passed on in a form chipmunk accepts. Chipmunk objects have to leave the space before they are
// freed, which sets the order of every removal here.
constexpr double kRadiansPerDegree = M_PI / 180.0;

cpVect toCp(const Vec2& v) { return cpv(v.x, v.y); }
// chipmunk aborts the process on a position or velocity that is not finite: such input is dropped.
bool finite(const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
Vec2 fromCp(cpVect v) { return Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); }

// A dynamic body that the scripts left without a positive mass (or moment) still moves,
// as if it had the unit value; chipmunk refuses anything else.
double usableMass(float mass) { return mass > 0 && std::isfinite(mass) ? mass : 1.0; }

// The array must hold count points; a count of zero or less gives an empty list.
std::vector<cpVect> toCpPoints(const Vec2* points, int count) {
    std::vector<cpVect> out;
    for (int i = 0; i < count; ++i) out.push_back(toCp(points[i]));
    return out;
}

// Node positions are in the parent's space; bodies live in the scene's (world) space.
// A scene's own space is the world's.
const Node* transformingParent(const Node* node) {
    const Node* parent = node->getParent();
    return parent && !dynamic_cast<const Scene*>(parent) ? parent : nullptr;
}

Vec2 nodeWorldPosition(const Node* node) {
    const Node* parent = transformingParent(node);
    return parent ? parent->convertToWorldSpace(node->getPosition()) : node->getPosition();
}

// Replaces chipmunk's own velocity update. The unnamed parameter is the space's damping, left
// unused because each body applies its own.
void velocityFunction(cpBody* body, cpVect gravity, cpFloat, cpFloat dt) {
    static_cast<PhysicsBody*>(cpBodyGetUserData(body))->integrateVelocity(gravity.x, gravity.y, dt);
}

// Runs before a touching pair is solved; a false result makes chipmunk ignore that contact for the
// current step.
cpBool filterContact(cpArbiter* arbiter, cpSpace*, cpDataPointer) {
    CP_ARBITER_GET_SHAPES(arbiter, a, b);
    return PhysicsShape::collides(static_cast<PhysicsShape*>(cpShapeGetUserData(a)),
                                  static_cast<PhysicsShape*>(cpShapeGetUserData(b)));
}

// Ends every factory: a failed object is deleted and becomes null, so callers get either null or a
// finished, autoreleased object.
template <class T>
T* autoreleased(T* object, bool ok) {
    if (!ok) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

} // namespace

// ---- shapes ----

PhysicsShape* PhysicsShape::create() { return autoreleased(new PhysicsShape(), true); }

PhysicsShape::~PhysicsShape() {
    for (cpShape* shape : _cpShapes) {
        // Freeing a shape that is still in a space would leave the space with a dangling pointer.
        if (cpSpace* space = cpShapeGetSpace(shape)) cpSpaceRemoveShape(space, shape);
        cpShapeFree(shape);
    }
}

void PhysicsShape::addChipmunkShape(cpShape* shape) {
    // The way back from a chipmunk shape to its wrapper, used by filterContact and by the world's
    // point query.
    cpShapeSetUserData(shape, this);
    _cpShapes.push_back(shape);
}

void PhysicsShape::applyMaterial() {
    // One wrapper can own several chipmunk shapes, as edge boxes and chains do, and they share one
    // material.
    for (cpShape* shape : _cpShapes) {
        cpShapeSetElasticity(shape, _material.restitution);
        cpShapeSetFriction(shape, _material.friction);
    }
}

void PhysicsShape::updateMassFromGeometry() {
    setMass(_material.density * _area);
}

void PhysicsShape::setMass(float mass) {
    if (mass < 0) return;
    const float oldMass = _mass, oldMoment = _moment;
    _mass = mass;
    // The moment follows from the new mass, so a value given earlier through setMoment is
    // replaced.
    _moment = calculateDefaultMoment();
    if (_body) {
        // Only the difference goes to the body, which leaves the shares of its other shapes alone:
        // going from mass 2 to 5 adds 3.
        _body->addMass(_mass - oldMass);
        _body->addMoment(_moment - oldMoment);
    }
}

void PhysicsShape::setMoment(float moment) {
    if (moment < 0) return;
    const float old = _moment;
    _moment = moment;
    if (_body) _body->addMoment(_moment - old);
}

void PhysicsShape::setDensity(float density) {
    if (density < 0) return;
    _material.density = density;
    // A new density gives a new mass, so a mass set by hand is replaced here, and setMaterial does
    // the same.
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

void PhysicsShape::setMaterial(const PhysicsMaterial& material) {
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

void PhysicsShape::setSensor(bool sensor) {
    _sensor = sensor;
    for (cpShape* shape : _cpShapes) cpShapeSetSensor(shape, sensor);
}

bool PhysicsShape::containsPoint(const Vec2& point) const {
    for (cpShape* shape : _cpShapes) {
        // A shape on no body has its own coordinates as world coordinates.
        if (cpShapeGetBody(shape))
            cpShapeCacheBB(shape);
        else
            cpShapeUpdate(shape, cpTransformIdentity);
        cpPointQueryInfo info;
        // The query returns a signed distance that is negative inside, so a point exactly on the
        // outline counts as contained.
        if (cpShapePointQuery(shape, toCp(point), &info) <= 0) return true;
    }
    return false;
}

// Decides whether two shapes may collide. A shared nonzero group settles it alone: positive
// collides, negative doesn't. Otherwise each category must meet the other's collision mask. With
// category 1 and mask 2 against category 2 and mask 2, the second test is 2 & 2, but the first is
// 1 & 2 = 0, so they pass through each other.
bool PhysicsShape::collides(const PhysicsShape* a, const PhysicsShape* b) {
    if (!a || !b) return true;
    if (a->_group != 0 && a->_group == b->_group) return a->_group > 0;
    return (a->_categoryBitmask & b->_collisionBitmask) != 0 && (b->_categoryBitmask & a->_collisionBitmask) != 0;
}

// Only links the shape to the body. Mass, the body's shape list and the space are left to addShape
// and removeShape.
void PhysicsShape::setBody(PhysicsBody* body) {
    _body = body;
    for (cpShape* shape : _cpShapes) cpShapeSetBody(shape, body ? body->getCPBody() : nullptr);
}

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset) {
    auto* shape = new PhysicsShapeCircle();
    // A NaN radius fails this test too.
    const bool ok = radius > 0;
    if (ok) {
        shape->_type = Type::CIRCLE;
        shape->_radius = radius;
        shape->_offset = offset;
        shape->addChipmunkShape(cpCircleShapeNew(nullptr, radius, toCp(offset)));
        shape->_area = calculateArea(radius);
        // Radius, offset and area must be set by now, because the material's density turns into
        // mass and moment here. Radius 2 has an area of about 12.57, so density 3 gives a mass of
        // about 37.7.
        shape->setMaterial(material);
    }
    return autoreleased(shape, ok);
}

float PhysicsShapeCircle::calculateArea(float radius) { return static_cast<float>(cpAreaForCircle(0, radius)); }

float PhysicsShapeCircle::calculateMoment(float mass, float radius, const Vec2& offset) {
    return static_cast<float>(cpMomentForCircle(mass, 0, radius, toCp(offset)));
}

// The offset counts: the further the circle sits from the body's origin, the harder it is to turn.
float PhysicsShapeCircle::calculateDefaultMoment() { return calculateMoment(_mass, _radius, _offset); }

bool PhysicsShapePolygon::initPolygon(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset, float radius) {
    if (!points || count < 3 || radius < 0) return false;
    std::vector<cpVect> in = toCpPoints(points, count);
    // The offset is built into the points, which is why calculateDefaultMoment later passes a zero
    // offset.
    for (cpVect& v : in) v = cpvadd(v, toCp(offset));
    std::vector<cpVect> hull(in.size());
    // Takes the convex hull, so the points may come in any order and dents are filled. A square's
    // corners plus its centre go in as 5 points and come out as 4.
    const int n = cpConvexHull(count, in.data(), hull.data(), nullptr, 0.0);
    hull.resize(n);
    // Points on one line enclose nothing.
    if (n < 3 || cpAreaForPoly(n, hull.data(), 0) <= 0) return false;
    for (cpVect v : hull) _points.push_back(fromCp(v));
    _center = fromCp(cpCentroidForPoly(n, hull.data()));
    _radius = radius;
    addChipmunkShape(cpPolyShapeNewRaw(nullptr, n, hull.data(), radius));
    // This area includes the rounded border, whereas the check above measures the bare hull.
    _area = static_cast<float>(cpAreaForPoly(n, hull.data(), radius));
    // Comes last because mass and moment are worked out from the area, points and radius stored
    // above.
    setMaterial(material);
    return true;
}

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset, float radius) {
    auto* shape = new PhysicsShapePolygon();
    shape->_type = Type::POLYGON;
    return autoreleased(shape, shape->initPolygon(points, count, material, offset, radius));
}

float PhysicsShapePolygon::calculateArea(const Vec2* points, int count) {
    if (!points || count < 3) return 0;
    std::vector<cpVect> in = toCpPoints(points, count);
    // chipmunk's area is signed by winding, so the sign is dropped and both directions give the
    // same result.
    return std::fabs(static_cast<float>(cpAreaForPoly(count, in.data(), 0)));
}

float PhysicsShapePolygon::calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset, float radius) {
    if (!points || count < 3) return 0;
    std::vector<cpVect> in = toCpPoints(points, count);
    std::vector<cpVect> hull(in.size());
    // Uses the hull as initPolygon does, so both measure the same outline for the same points.
    const int n = cpConvexHull(count, in.data(), hull.data(), nullptr, 0.0);
    return static_cast<float>(cpMomentForPoly(mass, n, hull.data(), toCp(offset), radius));
}

float PhysicsShapePolygon::calculateDefaultMoment() {
    if (_points.empty()) return 0;
    std::vector<cpVect> pts = toCpPoints(_points.data(), getPointsCount());
    return static_cast<float>(cpMomentForPoly(_mass, getPointsCount(), pts.data(), cpvzero, _radius));
}

// An index out of range gives a zero vector, which can't be told apart from a real point at the
// origin.
Vec2 PhysicsShapePolygon::getPoint(int i) const {
    if (i < 0 || i >= getPointsCount()) return Vec2();
    return _points[static_cast<size_t>(i)];
}

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset, float radius) {
    auto* shape = new PhysicsShapeBox();
    shape->_type = Type::BOX;
    shape->_size = size;
    // Corners lie half a side from the centre: a 10 by 4 box runs from (-5, -2) to (5, 2). A side
    // of 0 encloses nothing, so initPolygon refuses it and create returns null.
    const float w = size.width / 2, h = size.height / 2;
    const Vec2 corners[4] = {Vec2(-w, -h), Vec2(w, -h), Vec2(w, h), Vec2(-w, h)};
    return autoreleased(shape, shape->initPolygon(corners, 4, material, offset, radius));
}

bool PhysicsShapeEdgePolygon::initEdges(const Vec2* points, int count, const PhysicsMaterial& material, float border, bool closed) {
    // A closed outline needs three points, an open chain two.
    if (!points || count < (closed ? 3 : 2) || border < 0) return false;
    Vec2 sum;
    for (int i = 0; i < count; ++i) {
        _points.push_back(points[i]);
        sum = sum + points[i];
    }
    // This is the plain average of the points, not weighted by edge length.
    _center = sum * (1.0f / count);
    // Four points give 4 segments when closed, the last running from point 3 to point (3 + 1) % 4
    // = 0, and 3 segments when open.
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i)
        addChipmunkShape(cpSegmentShapeNew(nullptr, toCp(points[i]), toCp(points[(i + 1) % count]), border));
    setMaterial(material);
    return true;
}

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgePolygon();
    shape->_type = Type::EDGEPOLYGON;
    return autoreleased(shape, shape->initEdges(points, count, material, border, true));
}

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset) {
    auto* shape = new PhysicsShapeEdgeBox();
    shape->_type = Type::EDGEBOX;
    const float w = size.width / 2, h = size.height / 2;
    // initEdges takes no offset, so it is added to the corners here.
    const Vec2 corners[4] = {offset + Vec2(-w, -h), offset + Vec2(w, -h), offset + Vec2(w, h), offset + Vec2(-w, h)};
    return autoreleased(shape, shape->initEdges(corners, 4, material, border, true));
}

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgeChain();
    shape->_type = Type::EDGECHAIN;
    return autoreleased(shape, shape->initEdges(points, count, material, border, false));
}

PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgeSegment();
    // A border of 0 is fine and gives a thin line.
    const bool ok = border >= 0;
    if (ok) {
        shape->_type = Type::EDGESEGMENT;
        shape->_a = a;
        shape->_b = b;
        shape->addChipmunkShape(cpSegmentShapeNew(nullptr, toCp(a), toCp(b), border));
        shape->setMaterial(material);
    }
    return autoreleased(shape, ok);
}

// ---- bodies ----

PhysicsBody::PhysicsBody() : _cpBody(cpBodyNew(1, 1)) {
    // These match the unit values given to cpBodyNew and count as placeholders until a mass or
    // moment is set or added.
    _mass = 1;
    _moment = 1;
    // velocityFunction casts this pointer without a check, so it must be set before the body can
    // be stepped.
    cpBodySetUserData(_cpBody, this);
    cpBodySetVelocityUpdateFunc(_cpBody, velocityFunction);
}

PhysicsBody::~PhysicsBody() {
    removeFromWorld();
    // A shape may outlive the body through another reference, and must not keep pointing at a
    // chipmunk body that is about to be freed.
    for (PhysicsShape* shape : _shapes) shape->setBody(nullptr);
    _shapes.clear();
    cpBodyFree(_cpBody);
}

PhysicsBody* PhysicsBody::create() { return autoreleased(new PhysicsBody(), true); }

PhysicsBody* PhysicsBody::create(float mass) {
    auto* body = create();
    // A mass that isn't positive is ignored, which leaves the unit placeholder in place.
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
    if (!shape) return nullptr;
    PhysicsBody* body = PhysicsBody::create();
    // Set before the shape is added, so that for an edge body refreshChipmunkMass returns early
    // and no mass is set on a static chipmunk body.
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

PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment) {
    if (!shape) return nullptr;
    if (shape->getBody() == this) return shape;
    // The previous body may hold the only reference, so the shape is kept alive while it changes
    // owner.
    shape->retain();
    if (PhysicsBody* previous = shape->getBody()) previous->removeShape(shape);
    shape->setBody(this);
    shape->setCategoryBitmask(shape->getCategoryBitmask());
    _shapes.pushBack(shape);
    shape->release();
    if (addMassAndMoment) {
        // The first addition replaces the placeholder: a fresh body given a shape of mass 5 weighs
        // 5, not 6.
        addMass(shape->getMass());
        addMoment(shape->getMoment());
    }
    // On a body outside any world the chipmunk shapes wait; PhysicsWorld::addBody enters them
    // later.
    if (_world)
        for (cpShape* s : shape->chipmunkShapes()) cpSpaceAddShape(_world->getSpace(), s);
    return shape;
}

void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment) {
    if (!shape || shape->getBody() != this) return;
    // chipmunk refuses to change the body of a shape that is in a space, so the shapes leave it
    // before setBody.
    for (cpShape* s : shape->chipmunkShapes())
        if (cpSpace* space = cpShapeGetSpace(s)) cpSpaceRemoveShape(space, s);
    if (reduceMassAndMoment) {
        addMass(-shape->getMass());
        addMoment(-shape->getMoment());
    }
    shape->setBody(nullptr);
    // Done last, since it may drop the final reference to the shape.
    _shapes.eraseObject(shape);
}

// An unknown tag gives a null shape, which the other overload ignores.
void PhysicsBody::removeShape(int tag, bool reduceMassAndMoment) { removeShape(getShape(tag), reduceMassAndMoment); }

void PhysicsBody::removeAllShapes(bool reduceMassAndMoment) {
    // removeShape edits _shapes, so the loop runs over a copy.
    for (PhysicsShape* shape : Vector<PhysicsShape*>(_shapes)) removeShape(shape, reduceMassAndMoment);
}

PhysicsShape* PhysicsBody::getShape(int tag) const {
    for (PhysicsShape* shape : _shapes)
        if (shape->getTag() == tag) return shape;
    return nullptr;
}

void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset) {
    if (!finite(force) || !finite(offset)) return;
    // The force lasts: it acts in every step and adds up over calls until resetForces.
    _force = _force + force;
    // The offset turns with the body; the torque is its cross product with the force.
    const cpVect arm = cpvrotate(toCp(offset), cpBodyGetRotation(_cpBody));
    // An arm of (2, 0) and a force of (0, 3) add a torque of 2 * 3 - 0 * 0 = 6.
    _torque += static_cast<float>(cpvcross(arm, toCp(force)));
    cpBodyActivate(_cpBody);
}

void PhysicsBody::resetForces() {
    _force = Vec2();
    _torque = 0;
}

void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset) {
    if (!_dynamic || !finite(impulse) || !finite(offset)) return;
    // Changes the velocity at once and isn't stored. The offset is in the body's space and is
    // converted, while the impulse itself is in world directions.
    cpBodyApplyImpulseAtWorldPoint(_cpBody, toCp(impulse), cpBodyLocalToWorld(_cpBody, toCp(offset)));
}

void PhysicsBody::applyTorque(float torque) {
    if (!std::isfinite(torque)) return;
    _torque += torque;
    cpBodyActivate(_cpBody);
}

void PhysicsBody::setVelocity(const Vec2& velocity) {
    // Ignored on a body that isn't dynamic, as its velocity is meant to stay zero.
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

// Works out the new velocity of one body for one step: damping first, then gravity and the lasting
// force, then the limits. It runs inside cpSpaceStep through velocityFunction.
void PhysicsBody::integrateVelocity(double gx, double gy, double dt) {
    cpBody* b = _cpBody;
    // Damping 2 with a step of 0.1 keeps 0.8 of the speed. Damping 20 would give -1 and reverse
    // the motion, so the factor stops at 0.
    const double linear = std::max(0.0, 1.0 - _linearDamping * dt);
    const double angular = std::max(0.0, 1.0 - _angularDamping * dt);
    const cpVect g = _gravityEnabled ? cpv(gx, gy) : cpvzero;
    // Gravity is an acceleration and acts without regard to mass, while the force is divided by it
    // through m_inv. A vertical speed of 10 under gravity -10 becomes 9 after 0.1.
    cpVect v = cpvadd(cpvmult(b->v, linear), cpvmult(cpvadd(g, cpvmult(toCp(_force), b->m_inv)), dt));
    double w = b->w * angular + _torque * b->i_inv * dt;
    // Shortens the vector but keeps its direction: (3, 4) under a limit of 2.5 becomes (1.5, 2).
    if (cpvlength(v) > _velocityLimit) v = cpvmult(cpvnormalize(v), _velocityLimit);
    w = std::clamp(w, -static_cast<double>(_angularVelocityLimit), static_cast<double>(_angularVelocityLimit));
    // Written in place, as chipmunk's own integration does: the setters would wake the body.
    b->v = v;
    b->w = w;
}

void PhysicsBody::refreshChipmunkMass() {
    // Static bodies are skipped; setDynamic calls this again when the body becomes dynamic.
    if (!_dynamic) return;
    cpBodySetMass(_cpBody, usableMass(_mass));
    // An infinite moment has an inverse of zero, so no torque can turn the body. That is how
    // rotation is switched off without losing _moment.
    cpBodySetMoment(_cpBody, _rotationEnabled ? (_moment >= PHYSICS_INFINITY ? INFINITY : usableMass(_moment)) : INFINITY);
}

// The first mass given replaces the unit mass of a body made without one.
void PhysicsBody::setMass(float mass) {
    // Written this way round so that NaN is rejected along with zero and negative values.
    if (!(mass > 0)) return;
    _mass = mass;
    _massDefault = false;
    refreshChipmunkMass();
}

void PhysicsBody::addMass(float mass) {
    if (_massDefault) {
        _mass = 0;
        _massDefault = false;
    }
    // Taking away the last shape can bring this to 0; chipmunk then gets 1 from usableMass while
    // getters of this wrapper's state are unaffected.
    _mass = std::max(0.0f, _mass + mass);
    refreshChipmunkMass();
}

void PhysicsBody::setMoment(float moment) {
    if (!(moment > 0)) return;
    _moment = moment;
    _momentDefault = false;
    refreshChipmunkMass();
}

void PhysicsBody::addMoment(float moment) {
    // Mass and moment have separate placeholder flags, so setting one leaves the other's unit
    // value to be replaced later.
    if (_momentDefault) {
        _moment = 0;
        _momentDefault = false;
    }
    _moment = std::max(0.0f, _moment + moment);
    refreshChipmunkMass();
}

void PhysicsBody::setDynamic(bool dynamic) {
    if (dynamic == _dynamic) return;
    _dynamic = dynamic;
    if (!dynamic) {
        // Motion is cleared while the body is still dynamic, so no old speed remains when it is
        // made dynamic again.
        cpBodySetVelocity(_cpBody, cpvzero);
        cpBodySetAngularVelocity(_cpBody, 0);
    }
    // A body that does not move is static to chipmunk; moving its node still moves it.
    cpBodySetType(_cpBody, dynamic ? CP_BODY_TYPE_DYNAMIC : CP_BODY_TYPE_STATIC);
    // chipmunk drops mass and moment on a change of type, so the values kept here are put back.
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

// Nodes count degrees clockwise and chipmunk radians counterclockwise, hence the minus: an angle
// of pi / 2 reads as -90.
float PhysicsBody::getRotation() const { return static_cast<float>(-cpBodyGetAngle(_cpBody) / kRadiansPerDegree); }

void PhysicsBody::setPositionOffset(const Vec2& offset) {
    if (!finite(offset)) return;
    _positionOffset = offset;
    // Without this, syncFromNode would find the node unmoved and skip applying the new offset.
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

void PhysicsBody::setCategoryBitmask(int bitmask) {
    // Overwrites the masks of the shapes now on the body, including any set on a single shape. The
    // three setters below work alike.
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

void PhysicsBody::attachToNode(Node* node) {
    _node = node;
    // Forces the first sync, since the remembered position may belong to another node. With a null
    // node both syncs simply return.
    _synced = false;
    syncFromNode();
}

// Climbs from the node to the nearest scene and joins its world. The search ends at that scene
// even if it has no world.
void PhysicsBody::nodeEntered() {
    for (Node* n = _node; n; n = n->getParent()) {
        if (auto* scene = dynamic_cast<Scene*>(n)) {
            if (PhysicsWorld* world = scene->getPhysicsWorld()) world->addBody(this);
            return;
        }
    }
}

void PhysicsBody::syncFromNode() {
    if (!_node) return;
    const Vec2 where = nodeWorldPosition(_node);
    const float rotation = _node->getRotation();
    // An unmoved node leaves the body alone. Writing the position back each time would replace
    // chipmunk's double precision with the node's rounded floats.
    if (_synced && where == _lastNodeWorld && rotation == _lastNodeRotation) return;
    if (!finite(where) || !std::isfinite(rotation)) return;
    cpBodySetPosition(_cpBody, toCp(where + _positionOffset));
    cpBodySetAngle(_cpBody, -(rotation + _rotationOffset) * kRadiansPerDegree);
    // Shapes moved by hand keep their old place in chipmunk's spatial index until they are
    // reindexed, and collisions would be looked for there.
    if (cpSpace* space = cpBodyGetSpace(_cpBody)) cpSpaceReindexShapesForBody(space, _cpBody);
    _lastNodeWorld = where;
    _lastNodeRotation = rotation;
    _synced = true;
}

void PhysicsBody::syncToNode() {
    if (!_node || !_dynamic) return;
    // Takes off the offset that syncFromNode added, so the two directions cancel out.
    const Vec2 where = getPosition() - _positionOffset;
    const Node* parent = transformingParent(_node);
    _node->setPosition(parent ? parent->convertToNodeSpace(where) : where);
    if (_rotationEnabled) _node->setRotation(getRotation() - _rotationOffset);
    // Read back from the node instead of reusing the value above, because the trip through the
    // parent's space can round it. The next syncFromNode then sees no change unless the node was
    // moved by someone else.
    _lastNodeWorld = nodeWorldPosition(_node);
    _lastNodeRotation = _node->getRotation();
    _synced = true;
}

// ---- contacts ----

const char* const PhysicsContact::EVENT_NAME = "physics_contact";

PhysicsContact::PhysicsContact(PhysicsShape* a, PhysicsShape* b, EventCode code, const PhysicsContactData* data,
                               const PhysicsContactData* preData)
    : EventCustom(EVENT_NAME), _shapeA(a), _shapeB(b), _eventCode(code), _hasData(data != nullptr),
      _hasPreData(preData != nullptr) {
    // The data is copied, so the event doesn't depend on the caller's structs; null leaves the
    // default data and a false flag.
    if (data) _data = *data;
    if (preData) _preData = *preData;
}

PhysicsContactData PhysicsContact::dataOf(cpArbiter* arbiter) {
    PhysicsContactData data;
    const cpContactPointSet set = cpArbiterGetContactPointSet(arbiter);
    // Limited to the number of points that PhysicsContactData can hold.
    data.count = std::min<int>(set.count, int{PhysicsContactData::POINT_MAX});
    for (int i = 0; i < data.count && i < CP_MAX_CONTACTS_PER_ARBITER; ++i) data.points[i] = fromCp(set.points[i].pointA);
    data.normal = fromCp(set.normal);
    return data;
}

// Read straight from the chipmunk arbiter, which is valid only during the collision callback.
float PhysicsContactPreSolve::getRestitution() const { return static_cast<float>(cpArbiterGetRestitution(_arbiter)); }
float PhysicsContactPreSolve::getFriction() const { return static_cast<float>(cpArbiterGetFriction(_arbiter)); }
Vec2 PhysicsContactPreSolve::getSurfaceVelocity() const { return fromCp(cpArbiterGetSurfaceVelocity(_arbiter)); }
void PhysicsContactPreSolve::setRestitution(float restitution) { cpArbiterSetRestitution(_arbiter, restitution); }
void PhysicsContactPreSolve::setFriction(float friction) { cpArbiterSetFriction(_arbiter, friction); }
void PhysicsContactPreSolve::setSurfaceVelocity(const Vec2& velocity) { cpArbiterSetSurfaceVelocity(_arbiter, toCp(velocity)); }
// Lasts until the two shapes separate, not just for this step.
void PhysicsContactPreSolve::ignore() { cpArbiterIgnore(_arbiter); }

float PhysicsContactPostSolve::getRestitution() const { return static_cast<float>(cpArbiterGetRestitution(_arbiter)); }
float PhysicsContactPostSolve::getFriction() const { return static_cast<float>(cpArbiterGetFriction(_arbiter)); }
Vec2 PhysicsContactPostSolve::getSurfaceVelocity() const { return fromCp(cpArbiterGetSurfaceVelocity(_arbiter)); }

EventListenerPhysicsContact::EventListenerPhysicsContact() {
    // Listens under the name that PhysicsContact events carry; the callback given here does
    // nothing.
    init(PhysicsContact::EVENT_NAME, [](EventCustom*) {});
}

EventListenerPhysicsContact* EventListenerPhysicsContact::create() { return autoreleased(new EventListenerPhysicsContact(), true); }

// The base listener accepts every pair, and the subclasses narrow this down.
bool EventListenerPhysicsContact::hitTest(PhysicsShape*, PhysicsShape*) { return true; }

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::create(PhysicsBody* bodyA, PhysicsBody* bodyB) {
    auto* listener = new EventListenerPhysicsContactWithBodies();
    listener->_a = bodyA;
    listener->_b = bodyB;
    return autoreleased(listener, true);
}

bool EventListenerPhysicsContactWithBodies::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    if (!shapeA || !shapeB) return false;
    const PhysicsBody* a = shapeA->getBody();
    const PhysicsBody* b = shapeB->getBody();
    // Either order matches, since which shape comes first in a contact isn't fixed.
    return (a == _a && b == _b) || (a == _b && b == _a);
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::create(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    auto* listener = new EventListenerPhysicsContactWithShapes();
    listener->_a = shapeA;
    listener->_b = shapeB;
    return autoreleased(listener, true);
}

bool EventListenerPhysicsContactWithShapes::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    return (shapeA == _a && shapeB == _b) || (shapeA == _b && shapeB == _a);
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::create(int group) {
    auto* listener = new EventListenerPhysicsContactWithGroup();
    listener->_group = group;
    return autoreleased(listener, true);
}

bool EventListenerPhysicsContactWithGroup::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    // One shape in the group is enough, and a null shape counts as not being in it.
    return (shapeA && shapeA->getGroup() == _group) || (shapeB && shapeB->getGroup() == _group);
}

// ---- the world ----

PhysicsWorld::PhysicsWorld(Scene* scene) : _scene(scene), _space(cpSpaceNew()) {
    cpSpaceSetGravity(_space, toCp(_gravity));
    // The default handler covers every pair of collision types without a handler of its own, so
    // all contacts pass through filterContact.
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(_space);
    handler->preSolveFunc = filterContact;
    handler->userData = this;
}

PhysicsWorld::~PhysicsWorld() {
    // Joints go before the bodies they tie together, and the space is freed only when it has been
    // emptied.
    removeAllJoints(true);
    removeAllBodies();
    cpSpaceFree(_space);
}

void PhysicsWorld::addBody(PhysicsBody* body) {
    if (!body || body->getWorld() == this) return;
    // A chipmunk body can be in only one space, so it leaves its old world first.
    body->removeFromWorld();
    _bodies.pushBack(body);
    body->setWorld(this);
    // Placing the body before it enters the space lets its shapes be indexed at the node's
    // position from the start.
    body->syncFromNode();
    cpSpaceAddBody(_space, body->getCPBody());
    for (PhysicsShape* shape : body->getShapes())
        for (cpShape* s : shape->chipmunkShapes()) cpSpaceAddShape(_space, s);
}

void PhysicsWorld::removeBody(PhysicsBody* body) {
    if (!body || body->getWorld() != this) return;
    for (PhysicsShape* shape : body->getShapes())
        for (cpShape* s : shape->chipmunkShapes())
            if (cpShapeGetSpace(s) == _space) cpSpaceRemoveShape(_space, s);
    if (cpBodyGetSpace(body->getCPBody()) == _space) cpSpaceRemoveBody(_space, body->getCPBody());
    body->setWorld(nullptr);
    // Last, because the list's reference may be the final one and the body is used up to here.
    _bodies.eraseObject(body);
}

void PhysicsWorld::removeBody(int tag) { removeBody(getBody(tag)); }

void PhysicsWorld::removeAllBodies() {
    // removeBody edits _bodies, so a copy is walked.
    for (PhysicsBody* body : Vector<PhysicsBody*>(_bodies)) removeBody(body);
}

PhysicsBody* PhysicsWorld::getBody(int tag) const {
    for (PhysicsBody* body : _bodies)
        if (body->getTag() == tag) return body;
    return nullptr;
}

void PhysicsWorld::addJoint(PhysicsJoint* joint) {
    // A joint that already belongs to a world is refused, not moved over.
    if (!joint || joint->getWorld()) return;
    joint->setWorld(this);
    _joints.push_back(joint);
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy) {
    auto it = std::find(_joints.begin(), _joints.end(), joint);
    if (!joint || it == _joints.end()) return;
    _joints.erase(it);
    joint->setWorld(nullptr);
    // With destroy false the joint stays alive and the caller has to delete it.
    if (destroy) delete joint;
}

void PhysicsWorld::removeAllJoints(bool destroy) {
    while (!_joints.empty()) removeJoint(_joints.back(), destroy);
}

Vector<PhysicsShape*> PhysicsWorld::getShapes(const Vec2& point) const {
    Vector<PhysicsShape*> found;
    cpSpacePointQuery(
        _space, toCp(point), 0, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, cpVect, cpFloat, cpVect, void* data) {
            auto* out = static_cast<Vector<PhysicsShape*>*>(data);
            auto* owner = static_cast<PhysicsShape*>(cpShapeGetUserData(shape));
            // A wrapper with several chipmunk shapes can be hit more than once, for instance where
            // two edges meet, but is listed once.
            if (owner && !out->contains(owner)) out->pushBack(owner);
        },
        &found);
    return found;
}

PhysicsShape* PhysicsWorld::getShape(const Vec2& point) const {
    Vector<PhysicsShape*> found = getShapes(point);
    // Where shapes overlap this is whichever chipmunk reports first, so don't rely on it being the
    // topmost.
    return found.empty() ? nullptr : found.at(0);
}

void PhysicsWorld::setGravity(const Vec2& gravity) {
    if (!finite(gravity)) return;
    _gravity = gravity;
    cpSpaceSetGravity(_space, toCp(gravity));
}

void PhysicsWorld::setSpeed(float speed) {
    // A speed of 0 is accepted and freezes update, as no time builds up; direct calls to step
    // still work.
    if (speed >= 0 && std::isfinite(speed)) _speed = speed;
}

void PhysicsWorld::setUpdateRate(int rate) {
    if (rate > 0) _updateRate = rate;
}

void PhysicsWorld::setFixedUpdateRate(int rate) {
    // Zero is ignored, so once a fixed rate has been set, update stays in fixed steps.
    if (rate > 0) _fixedUpdateRate = rate;
}

void PhysicsWorld::setSubsteps(int steps) {
    if (steps > 0) _substeps = steps;
}

void PhysicsWorld::step(float delta) {
    // A call made from inside a running step, such as from a callback, is dropped, because
    // chipmunk's space can't be stepped again meanwhile. The first test also rejects NaN.
    if (!(delta > 0) || !std::isfinite(delta) || _stepping) return;
    // The time is divided, not multiplied: 0.03 with 3 substeps runs three simulations of 0.01,
    // which costs more but is more precise.
    const float each = delta / static_cast<float>(_substeps);
    for (int i = 0; i < _substeps; ++i) simulate(each);
}

void PhysicsWorld::update(float delta) {
    if (!_autoStep || !(delta > 0) || !std::isfinite(delta)) return;
    // Speed stretches the time itself, so a frame of 0.02 at speed 2 counts as 0.04.
    _pendingTime += delta * _speed;
    if (_fixedUpdateRate > 0) {
        // Steps of one length, however the frames fall; a frame's remainder waits for the next.
        const float each = 1.0f / static_cast<float>(_fixedUpdateRate);
        // The small tolerance lets a step run when rounding leaves the sum a hair short. At a rate
        // of 50 a step is 0.02, so 0.05 pending gives two steps and leaves 0.01.
        while (_pendingTime >= each * (1 - 1e-4f)) {
            step(each);
            _pendingTime -= each;
        }
        // A step taken within the tolerance can leave a tiny negative remainder, which is cleared.
        if (_pendingTime < 0) _pendingTime = 0;
        return;
    }
    // With an update rate of 3, two frames only gather time and the third simulates all of it in
    // one call.
    if (++_framesSinceStep < _updateRate) return;
    step(_pendingTime);
    _pendingTime = 0;
    _framesSinceStep = 0;
}

void PhysicsWorld::simulate(float delta) {
    _stepping = true;
    // Nodes moved by scripts since the last step are taken over first; otherwise syncToNode would
    // overwrite those moves with the old simulated positions.
    for (PhysicsBody* body : _bodies) body->syncFromNode();
    cpSpaceStep(_space, delta);
    for (PhysicsBody* body : _bodies) body->syncToNode();
    _stepping = false;
}

} // namespace cc
