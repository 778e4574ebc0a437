// 2d rigid bodies: their chipmunk bodies, shapes, mass, velocities and forces, and the
// synchronisation with the node they move.
#include "engine/physics/internal/PhysicsChipmunk.h"
#include "engine/base/internal/Making.h"
#include "engine/base/Log.h"
#include <algorithm>

namespace cc {

using namespace physics2d;

// ---- bodies ----

void* PhysicsBody::operator new(std::size_t size) { return objectAfterRoom(kChipmunkBodyRoom, size); }

// Must give back the block with the same kChipmunkBodyRoom that operator new reserved, since the
// object sits after that room rather than at the start of the block.
void PhysicsBody::operator delete(void* object, std::size_t size) noexcept { releaseObjectAfterRoom(object, kChipmunkBodyRoom, size); }

// The chipmunk body is set up in the room just before this object, so one allocation holds both
// and _cpBody never needs freeing by itself. It starts with mass 1 and moment 1, which _mass and
// _moment repeat.
PhysicsBody::PhysicsBody()
    : _cpBody(cpBodyInit(reinterpret_cast<cpBody*>(roomBefore<unsigned char>(this, kChipmunkBodyRoom) + kChipmunkBodyLead), 1, 1)) {
    _mass = 1;
    _moment = 1;
    // Gives chipmunk's side a way back from the cpBody to this object.
    cpBodySetUserData(_cpBody, this);
    cpBodySetVelocityUpdateFunc(_cpBody, velocityFunction);
}

// Takes things down from the outside in: the world lets go first, then joints, then shapes, and
// the chipmunk body last, because joints and shapes refer to it.
PhysicsBody::~PhysicsBody() {
    removeFromWorld();
    // Joints go with the first of their bodies; one in a world leaves it first.
    while (!_joints.empty()) {
        // The loop ends only once _joints is empty, so each branch has to take the joint off this
        // body's list.
        PhysicsJoint* joint = _joints.back();
        if (PhysicsWorld* world = joint->getWorld()) {
            world->removeJoint(joint, true); // off the bodies now, deleted once chipmunk lets go
        } else {
            joint->detachFromBodies();
            delete joint;
        }
    }
    // A shape held elsewhere can outlive this body, so its back pointer is cleared before the list
    // lets it go.
    for (PhysicsShape* shape : _shapes) shape->setBody(nullptr);
    _shapes.clear();
    cpBodyDestroy(_cpBody); // its memory goes with this body's block
}

PhysicsBody* PhysicsBody::create() { return making::autoreleasedIf(new PhysicsBody(), true); }

// The mass goes through setMass, so zero, a negative number or NaN leaves the body at its unit
// mass.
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
    // Null from a shape's create passes straight through to the caller, who has to check for it.
    if (!shape) return nullptr;
    PhysicsBody* body = PhysicsBody::create();
    // Set before the shape arrives: for a fixed body the shape's mass is then only recorded in
    // _mass, and reaches chipmunk if setDynamic(true) is called later.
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

// Moves a shape to this body, taking it off its previous one first, so a shape belongs to one body
// at a time. Null gives null.
PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment) {
    if (!shape) return nullptr;
    // Adding a shape twice must not count its mass and moment twice.
    if (shape->getBody() == this) return shape;
    // The previous body may hold the last reference; this one keeps the shape alive until _shapes
    // has it.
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

// Ignores null and shapes of other bodies. The mass and moment taken off stop at zero in addMass
// and addMoment.
void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment) {
    if (!shape || shape->getBody() != this) return;
    // The world whose space holds the shape (a body on its way out of a world still has it there).
    PhysicsWorld* world = _world;
    for (cpShape* s : shape->chipmunkShapes())
        if (!world) world = worldOf(cpShapeGetSpace(s));
    if (reduceMassAndMoment) {
        addMass(-shape->getMass());
        addMoment(-shape->getMoment());
    }
    // Erasing from _shapes may drop the last reference, and the world still needs the shape below.
    shape->retain();
    // Cleared before reconcile, so that the world finds the shape without a body.
    shape->setBody(nullptr);
    _shapes.eraseObject(shape);
    if (world) world->reconcile(shape);
    shape->release();
}

void PhysicsBody::forgetJoint(PhysicsJoint* joint) {
    _joints.erase(std::remove(_joints.begin(), _joints.end(), joint), _joints.end());
}

// An unknown tag gives null from getShape, which the other removeShape ignores.
void PhysicsBody::removeShape(int tag, bool reduceMassAndMoment) { removeShape(getShape(tag), reduceMassAndMoment); }

void PhysicsBody::removeAllShapes(bool reduceMassAndMoment) {
    // Walks a copy, because removeShape erases from _shapes during the loop.
    for (PhysicsShape* shape : Vector<PhysicsShape*>(_shapes)) removeShape(shape, reduceMassAndMoment);
}

// With several shapes under one tag, the one earliest in the list is found.
PhysicsShape* PhysicsBody::getShape(int tag) const {
    for (PhysicsShape* shape : _shapes)
        if (shape->getTag() == tag) return shape;
    return nullptr;
}

// Forces add up and last until resetForces; integrateVelocity applies the sum at every step. The
// force is in world axes, the offset in the body's own.
void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset) {
    if (!finite(force) || !finite(offset)) return;
    _force = _force + force;
    // The offset turns with the body; the torque is its cross product with the force.
    const cpVect arm = cpvrotate(toCp(offset), cpBodyGetRotation(_cpBody));
    // With the body turned a quarter counterclockwise, offset (2, 0) becomes (0, 2); a force of
    // (3, 0) then adds 0*0 - 2*3 = -6.
    _torque += static_cast<float>(cpvcross(arm, toCp(force)));
    cpBodyActivate(_cpBody);
}

void PhysicsBody::resetForces() {
    _force = Vec2();
    _torque = 0;
}

// Unlike a force, an impulse changes the velocity at once and is not kept. The offset is a local
// point, turned into a world point for chipmunk; the impulse stays in world axes.
void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset) {
    if (!_dynamic || !finite(impulse) || !finite(offset)) return;
    cpBodyApplyImpulseAtWorldPoint(_cpBody, toCp(impulse), cpBodyLocalToWorld(_cpBody, toCp(offset)));
}

void PhysicsBody::applyTorque(float torque) {
    if (!std::isfinite(torque)) return;
    _torque += torque;
    cpBodyActivate(_cpBody);
}

// Ignored on a body that is not dynamic, which keeps the zero velocity set by setDynamic(false).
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

void PhysicsBody::integrateVelocity(double gx, double gy, double dt) {
    cpBody* b = _cpBody;
    // Damping 0.5 over a step of 0.1 keeps 0.95 of the velocity. The floor at zero makes strong
    // damping stop the body instead of reversing it: 20 over 0.1 would give -1.
    const double linear = std::max(0.0, 1.0 - _linearDamping * dt);
    const double angular = std::max(0.0, 1.0 - _angularDamping * dt);
    const cpVect g = _gravityEnabled ? cpv(gx, gy) : cpvzero;
    // From rest, with gravity (0, -10), force (4, 0), mass 2 and a step of 0.5, the velocity
    // becomes ((0, -10) + (2, 0)) * 0.5 = (1, -5). Damping touches only the old velocity, not this
    // step's gain.
    cpVect v = cpvadd(cpvmult(b->v, linear), cpvmult(cpvadd(g, cpvmult(toCp(_force), b->m_inv)), dt));
    double w = b->w * angular + _torque * b->i_inv * dt;
    // Shortens the velocity but keeps its direction: (6, 8) has length 10, so a limit of 5 gives
    // (3, 4).
    if (cpvlength(v) > _velocityLimit) v = cpvmult(cpvnormalize(v), _velocityLimit);
    // The limit must not be negative, since std::clamp needs its low bound no higher than its high
    // one.
    w = std::clamp(w, -static_cast<double>(_angularVelocityLimit), static_cast<double>(_angularVelocityLimit));
    // Written in place, as chipmunk's own integration does: the setters would wake the body.
    b->v = v;
    b->w = w;
}

void PhysicsBody::refreshChipmunkMass() {
    // Chipmunk accepts mass only for dynamic bodies. Both tests are needed, because during a step
    // _dynamic can already be true while chipmunk's type has yet to change.
    if (!_dynamic || cpBodyGetType(_cpBody) != CP_BODY_TYPE_DYNAMIC) return;
    cpBodySetMass(_cpBody, usableMass(_mass));
    // An infinite moment keeps torques and contacts from turning the body. _moment itself is
    // untouched, so enabling rotation again restores it.
    cpBodySetMoment(_cpBody, _rotationEnabled ? (_moment >= PHYSICS_INFINITY ? INFINITY : usableMass(_moment)) : INFINITY);
}

// The first mass given replaces the unit mass of a body made without one.
void PhysicsBody::setMass(float mass) {
    // Written as a negation so that NaN is refused along with zero and negatives.
    if (!(mass > 0)) return;
    _mass = mass;
    _massDefault = false;
    refreshChipmunkMass();
}

// On a body with its default mass, adding 3 gives 3, not 4; adding 2 more gives 5, and adding -9
// then stops at 0.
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

// Follows the same rule as addMass: the first moment added replaces the default one.
void PhysicsBody::addMoment(float moment) {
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
        // Goes to chipmunk directly, because setVelocity and setAngularVelocity already refuse now
        // that _dynamic is false.
        cpBodySetVelocity(_cpBody, cpvzero);
        cpBodySetAngularVelocity(_cpBody, 0);
    }
    // A body that does not move is static to chipmunk; moving its node still moves it.
    // Chipmunk refuses a type change inside its step: the world makes it right after.
    if (cpSpace* space = cpBodyGetSpace(_cpBody); space && cpSpaceIsLocked(space)) {
        // _dynamic already holds the new value, which the world needs when it makes the change.
        worldOf(space)->reconcile(this);
        return;
    }
    cpBodySetType(_cpBody, dynamic ? CP_BODY_TYPE_DYNAMIC : CP_BODY_TYPE_STATIC);
    // Chipmunk resets mass and moment when a body turns dynamic, so the recorded values are handed
    // over again, after the type change.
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

// Chipmunk's angle is in radians and counterclockwise, a node's rotation in degrees and clockwise,
// hence the minus sign.
float PhysicsBody::getRotation() const { return static_cast<float>(-cpBodyGetAngle(_cpBody) / kRadiansPerDegree); }

void PhysicsBody::setPositionOffset(const Vec2& offset) {
    if (!finite(offset)) return;
    _positionOffset = offset;
    // The node has not moved, so without this syncFromNode would see nothing new and skip the
    // offset.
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

// Overwrites whatever category each current shape had of its own.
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

void PhysicsBody::attachToNode(Node* node) {
    _node = node;
    _synced = false;
    syncFromNode();
}

// Climbs from the node to the nearest scene and joins its world. The search ends at that scene
// even if it has no physics world.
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
    // An unmoved node leaves the body alone, sparing the position write and the reindexing.
    if (_synced && where == _lastNodeWorld && rotation == _lastNodeRotation) return;
    // Nothing is recorded here, so the body keeps its last good place and the node is looked at
    // again on the next call.
    if (!finite(where) || !std::isfinite(rotation)) return;
    cpBodySetPosition(_cpBody, toCp(where + _positionOffset));
    // With node rotation 30 and offset 15 the body stands at -45 degrees; syncToNode reads 45 back
    // and takes off 15, giving 30 again.
    cpBodySetAngle(_cpBody, -(rotation + _rotationOffset) * kRadiansPerDegree);
    // Chipmunk's spatial index does not follow a position set by hand, so collisions and queries
    // would use the old place. Reindexing is not allowed while the space is locked.
    if (cpSpace* space = cpBodyGetSpace(_cpBody); space && !cpSpaceIsLocked(space))
        cpSpaceReindexShapesForBody(space, _cpBody);
    _lastNodeWorld = where;
    _lastNodeRotation = rotation;
    _synced = true;
}

// The reverse of syncFromNode, for dynamic bodies only; the others follow their node.
void PhysicsBody::syncToNode() {
    if (!_node || !_dynamic) return;
    const Vec2 where = getPosition() - _positionOffset;
    const Node* parent = transformingParent(_node);
    // The body's place is in world coordinates, while a node's position is relative to its parent.
    _node->setPosition(parent ? parent->convertToNodeSpace(where) : where);
    if (_rotationEnabled) _node->setRotation(getRotation() - _rotationOffset);
    // Read back from the node rather than taken from the body, so that rounding in the conversions
    // does not look like a node move to the next syncFromNode.
    _lastNodeWorld = nodeWorldPosition(_node);
    _lastNodeRotation = _node->getRotation();
    _synced = true;
}

} // namespace cc
