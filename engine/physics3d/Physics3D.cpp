/*
 * Wraps Bullet for the engine: shapes, rigid bodies and trigger colliders become reference-counted
 * objects, and a world simulates them together with the constraints that join them. A component
 * ties one such object to a scene node. In a step, nodes write their transforms into Bullet,
 * Bullet moves the bodies, and the results are written back to the nodes. Trigger and collision
 * handlers run after that, from lists gathered out of Bullet's contact manifolds beforehand.
 * Removing an object while handlers run is put off until they have finished, because the gathered
 * lists hold plain pointers.
 */
#include "engine/physics3d/Physics3D.h"
#include "engine/scene/internal/SceneSpace.h"

#include "engine/scene/Node.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/Making.h"
#include "engine/physics3d/internal/Physics3DConvert.h"
#include "engine/render/DebugGeometry.h"
#include "engine/base/Log.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>

namespace cc {

using physics3d::autoreleased;
using physics3d::fromBt;
using physics3d::toBt;

namespace {

// A quaternion of all zeros (the scripts' "no rotation") counts as the identity.
btQuaternion rotationOrIdentity(const Quaternion& q) {
    // Bullet divides by the squared length when it turns a quaternion into a matrix, so four zeros
    // would give a transform full of NaN. The test is exact: a tiny but nonzero quaternion goes
    // through as it is.
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) return btQuaternion::getIdentity();
    return toBt(q);
}

// The turn that `node`'s parents give it in root space (the identity without a parent,
// or when a parent scaled to nothing leaves no turn to find).
btQuaternion parentsTurn(const Node* node) {
    const Node* parent = node->getParent();
    Quaternion q;
    // Only the rotation is asked for; the two null arguments skip the other parts of the matrix.
    if (!parent || !matrix::decompose(scene_space::toRoot(parent), nullptr, &q, nullptr))
        return btQuaternion::getIdentity();
    return rotationOrIdentity(q);
}

} // namespace

// --- shapes ---

Physics3DShape::Physics3DShape() = default;
// The native shape keeps raw pointers to the triangle mesh, the height array and the children's
// native shapes. The mesh and heights are members, destroyed after this body has run, so resetting
// here gives the right order however the members are declared.
Physics3DShape::~Physics3DShape() {
    _shape.reset();  // before the data and children it reads
    _children.clear();
}

// Takes ownership of `shape` and deletes the one held before. The result is a constant true, so
// that the init methods can return it directly.
bool Physics3DShape::adopt(ShapeType type, btCollisionShape* shape) {
    _shape.reset(shape);
    _type = type;
    return true;
}

// Bullet wants half extents, measured from the centre: a full size of (2, 4, 6) becomes (1, 2, 3).
bool Physics3DShape::initBox(const Vec3& ext) {
    return adopt(ShapeType::BOX, new btBoxShape(btVector3(ext.x * 0.5f, ext.y * 0.5f, ext.z * 0.5f)));
}
bool Physics3DShape::initSphere(float radius) { return adopt(ShapeType::SPHERE, new btSphereShape(radius)); }
// Half extents again, with the axis along y: radius 1 and height 4 give (1, 2, 1).
bool Physics3DShape::initCylinder(float radius, float height) {
    return adopt(ShapeType::CYLINDER, new btCylinderShape(btVector3(radius, height * 0.5f, radius)));
}
// Bullet's capsule height is the distance between the centres of the two end spheres, without the
// caps: radius 1 and height 2 make a capsule 4 high in all.
bool Physics3DShape::initCapsule(float radius, float height) {
    return adopt(ShapeType::CAPSULE, new btCapsuleShape(radius, height));
}

// Expands to a whole function body, the return included, so nothing can follow it in a factory.
#define CC_PHYSICS3D_SHAPE_FACTORY(init_call)     \
    auto* shape = new Physics3DShape();           \
    shape->init_call;                             \
    return autoreleased(shape);

Physics3DShape* Physics3DShape::createBox(const Vec3& extent) { CC_PHYSICS3D_SHAPE_FACTORY(initBox(extent)) }
Physics3DShape* Physics3DShape::createSphere(float radius) { CC_PHYSICS3D_SHAPE_FACTORY(initSphere(radius)) }
Physics3DShape* Physics3DShape::createCylinder(float radius, float height) {
    CC_PHYSICS3D_SHAPE_FACTORY(initCylinder(radius, height))
}
Physics3DShape* Physics3DShape::createCapsule(float radius, float height) {
    CC_PHYSICS3D_SHAPE_FACTORY(initCapsule(radius, height))
}
#undef CC_PHYSICS3D_SHAPE_FACTORY

// The points are copied into the hull, so the caller's array is free to go once this returns. No
// points give null.
Physics3DShape* Physics3DShape::createConvexHull(const Vec3* points, int numPoints) {
    if (!points || numPoints < 1) return nullptr;
    auto* hull = new btConvexHullShape();
    // The second argument tells Bullet to recompute the hull's bounds. It is true for the last
    // point alone: three points pass false, false, true, and the bounds are worked out once
    // instead of three times.
    for (int i = 0; i < numPoints; ++i) hull->addPoint(toBt(points[i]), i + 1 == numPoints);
    auto* shape = new Physics3DShape();
    shape->adopt(ShapeType::CONVEX, hull);
    return autoreleased(shape);
}

// `triangles` must hold three vertices for each triangle, so 2 triangles read 6 entries. A Bullet
// shape of this kind is a hollow surface for objects that forces don't move.
Physics3DShape* Physics3DShape::createMesh(const Vec3* triangles, int numTriangles) {
    if (!triangles || numTriangles < 1) return nullptr;
    auto mesh = std::make_shared<btTriangleMesh>();  // copies the vertices
    for (int i = 0; i < numTriangles; ++i)
        mesh->addTriangle(toBt(triangles[i * 3]), toBt(triangles[i * 3 + 1]), toBt(triangles[i * 3 + 2]));
    auto* shape = new Physics3DShape();
    // Bullet's mesh shape stores just a pointer to this data, so the wrapper has to keep it alive
    // as long as the shape.
    shape->_meshData = mesh;
    shape->adopt(ShapeType::MESH, new btBvhTriangleMeshShape(mesh.get(), true));
    return autoreleased(shape);
}

// The heights are read as floats whatever the unnamed flag says. The array must hold width times
// length values: a 3 by 4 grid needs 12.
Physics3DShape* Physics3DShape::createHeightfield(int heightStickWidth, int heightStickLength,
                                                  const float* heightfieldData, float heightScale, float minHeight,
                                                  float maxHeight, bool /*useFloatDatam*/, bool flipQuadEdges,
                                                  bool useDiamondSubdivision) {
    // A cell needs two samples in each direction, hence the lower limit of 2.
    if (!heightfieldData || heightStickWidth < 2 || heightStickLength < 2) return nullptr;
    auto* shape = new Physics3DShape();
    // Bullet reads the heights whenever it collides: the shape keeps its own copy.
    shape->_heights.assign(heightfieldData, heightfieldData + size_t(heightStickWidth) * size_t(heightStickLength));
    // The 1 makes y the up axis. The pointer goes into the wrapper's own array, which must
    // therefore not be resized from here on.
    auto* field = new btHeightfieldTerrainShape(heightStickWidth, heightStickLength, shape->_heights.data(),
                                                heightScale, minHeight, maxHeight, 1, PHY_FLOAT, flipQuadEdges);
    field->setUseDiamondSubdivision(useDiamondSubdivision);
    shape->adopt(ShapeType::HEIGHT_FIELD, field);
    return autoreleased(shape);
}

// Each matrix places its child within the compound. The compound stores raw pointers to the
// children's native shapes, so the accepted children are recorded in `_children`, which the
// destructor clears after the compound is gone.
Physics3DShape* Physics3DShape::createCompoundShape(const std::vector<std::pair<Physics3DShape*, Mat4>>& shapes) {
    auto* compound = new btCompoundShape();
    auto* shape = new Physics3DShape();
    for (const auto& [child, m] : shapes) {
        // A null child, or one without a native shape, is left out; the others still make a
        // compound, possibly an empty one.
        if (!child || !child->getbtShape()) continue;
        compound->addChildShape(toBt(m), child->getbtShape());
        shape->_children.pushBack(child);
    }
    shape->adopt(ShapeType::COMPOUND, compound);
    return autoreleased(shape);
}

// --- rigid bodies ---

Physics3DRigidBody* Physics3DRigidBody::create(Physics3DRigidBodyDes* info) {
    auto* body = new Physics3DRigidBody();
    return making::autoreleasedIf(body, body->init(info));
}

Physics3DRigidBody::Physics3DRigidBody() = default;

Physics3DRigidBody::~Physics3DRigidBody() {
    // Constraints and bodies list each other. Taking this body out of every `_listedBy` keeps
    // those constraints from holding a pointer to a dead body.
    for (auto* c : _constraints)
        c->_listedBy.erase(std::remove(c->_listedBy.begin(), c->_listedBy.end(), this), c->_listedBy.end());
    // The Bullet body points at both the motion state and the shape, so it goes first.
    _body.reset();
    _motion.reset();
    if (_shape) _shape->release();
}

bool Physics3DRigidBody::init(Physics3DRigidBodyDes* info) {
    // A second init is refused too: replacing `_body` would leave a world that simulates it with a
    // dead pointer.
    if (!info || !info->shape || !info->shape->getbtShape() || info->mass < 0 || _body) return false;
    btVector3 inertia = toBt(info->localInertia);
    // Zero inertia on a moving body means "work it out from the shape": a sphere of mass 10 and
    // radius 1 gets 0.4 * 10 * 1 = 4 about each axis. A mass of 0 makes the body static in Bullet,
    // and its inertia stays zero.
    if (info->mass > 0 && inertia.isZero()) info->shape->getbtShape()->calculateLocalInertia(info->mass, inertia);
    // Bullet's constructor takes the starting transform from the motion state, so this has to
    // exist before the body does.
    _motion = std::make_unique<btDefaultMotionState>(toBt(info->originalTransform));
    btRigidBody::btRigidBodyConstructionInfo ci(info->mass, _motion.get(), info->shape->getbtShape(), inertia);
    _body = std::make_unique<btRigidBody>(ci);
    // The pointer comes back as a `void*` and is cast to `Physics3DObject*`, so it must be stored
    // as exactly that type; a derived pointer could have another address.
    _body->setUserPointer(static_cast<Physics3DObject*>(this));
    if (info->disableSleep) _body->setActivationState(DISABLE_DEACTIVATION);
    _shape = info->shape;
    _shape->retain();
    return true;
}

Mat4 Physics3DRigidBody::getWorldTransform() const {
    return _body ? fromBt(_body->getWorldTransform()) : Mat4();
}

// Guards the methods against a body that init never made. With an empty argument it becomes a
// plain `return;` for void methods. It is a complete statement, so the code after it on the same
// line runs when there is a body.
#define BODY_OR(fallback) \
    if (!_body) return fallback;

// `rel` is the offset from the centre of mass, along the world's axes. With default factors, a
// force (0, 10, 0) at (1, 0, 0) adds a torque of (0, 0, 10). Bullet skips sleeping bodies, so this
// and the other pushes wake the body first. Forces add up until Bullet clears them at the end of a
// step.
void Physics3DRigidBody::applyForce(const Vec3& f, const Vec3& rel) {
    BODY_OR() _body->activate();
    _body->applyForce(toBt(f), toBt(rel));
}
void Physics3DRigidBody::setLinearVelocity(const Vec3& v) {
    BODY_OR() _body->activate();
    _body->setLinearVelocity(toBt(v));
}
void Physics3DRigidBody::applyCentralForce(const Vec3& f) {
    BODY_OR() _body->activate();
    _body->applyCentralForce(toBt(f));
}
// An impulse changes the velocity at once, by impulse times inverse mass: (4, 0, 0) on a mass of 2
// adds 2 along x.
void Physics3DRigidBody::applyCentralImpulse(const Vec3& i) {
    BODY_OR() _body->activate();
    _body->applyCentralImpulse(toBt(i));
}
void Physics3DRigidBody::applyTorque(const Vec3& t) {
    BODY_OR() _body->activate();
    _body->applyTorque(toBt(t));
}
void Physics3DRigidBody::applyTorqueImpulse(const Vec3& t) {
    BODY_OR() _body->activate();
    _body->applyTorqueImpulse(toBt(t));
}
void Physics3DRigidBody::applyImpulse(const Vec3& i, const Vec3& rel) {
    BODY_OR() _body->activate();
    _body->applyImpulse(toBt(i), toBt(rel));
}
// Scales the velocities by (1 - damping) to the power of `timeStep`: a damping of 0.5 over 1
// second halves them.
void Physics3DRigidBody::applyDamping(float timeStep) { BODY_OR() _body->applyDamping(timeStep); }
// Bullet gives a moving body the world's gravity when it is added, which replaces this value, so a
// gravity of its own has to be set after the body has joined the world.
void Physics3DRigidBody::setGravity(const Vec3& g) { BODY_OR() _body->setGravity(toBt(g)); }
Vec3 Physics3DRigidBody::getGravity() const { BODY_OR(Vec3()) return fromBt(_body->getGravity()); }
// Unlike init, a zero inertia isn't worked out from the shape here: Bullet takes a zero component
// as an infinite resistance to turning about that axis.
void Physics3DRigidBody::setMassProps(float mass, const Vec3& inertia) {
    BODY_OR() _body->setMassProps(mass, toBt(inertia));
    // The world-space inverse inertia is cached from the local one and the body's rotation, and
    // would stay at the old value without this.
    _body->updateInertiaTensor();
}
// A static body has an inverse mass of 0, and a mass of 4 gives 0.25.
float Physics3DRigidBody::getInvMass() const { BODY_OR(0.f) return float(_body->getInvMass()); }
Vec3 Physics3DRigidBody::getTotalForce() const { BODY_OR(Vec3()) return fromBt(_body->getTotalForce()); }
Vec3 Physics3DRigidBody::getTotalTorque() const { BODY_OR(Vec3()) return fromBt(_body->getTotalTorque()); }
void Physics3DRigidBody::setDamping(float lin, float ang) { BODY_OR() _body->setDamping(lin, ang); }
float Physics3DRigidBody::getLinearDamping() const { BODY_OR(0.f) return float(_body->getLinearDamping()); }
float Physics3DRigidBody::getAngularDamping() const { BODY_OR(0.f) return float(_body->getAngularDamping()); }
void Physics3DRigidBody::setFriction(float f) { BODY_OR() _body->setFriction(f); }
float Physics3DRigidBody::getFriction() const { BODY_OR(0.f) return float(_body->getFriction()); }
void Physics3DRigidBody::setRollingFriction(float f) { BODY_OR() _body->setRollingFriction(f); }
float Physics3DRigidBody::getRollingFriction() const { BODY_OR(0.f) return float(_body->getRollingFriction()); }
void Physics3DRigidBody::setRestitution(float r) { BODY_OR() _body->setRestitution(r); }
float Physics3DRigidBody::getRestitution() const { BODY_OR(0.f) return float(_body->getRestitution()); }
void Physics3DRigidBody::setHitFraction(float f) { BODY_OR() _body->setHitFraction(f); }
float Physics3DRigidBody::getHitFraction() const { BODY_OR(0.f) return float(_body->getHitFraction()); }
// Once a body moves farther than this in one step, Bullet sweeps a sphere of the CCD radius along
// its path to stop it passing through thin things. A threshold of 0 turns that off.
void Physics3DRigidBody::setCcdMotionThreshold(float t) { BODY_OR() _body->setCcdMotionThreshold(t); }
float Physics3DRigidBody::getCcdMotionThreshold() const { BODY_OR(0.f) return float(_body->getCcdMotionThreshold()); }
void Physics3DRigidBody::setCcdSweptSphereRadius(float r) { BODY_OR() _body->setCcdSweptSphereRadius(r); }
float Physics3DRigidBody::getCcdSweptSphereRadius() const {
    BODY_OR(0.f) return float(_body->getCcdSweptSphereRadius());
}
Vec3 Physics3DRigidBody::getLinearVelocity() const { BODY_OR(Vec3()) return fromBt(_body->getLinearVelocity()); }
void Physics3DRigidBody::setAngularVelocity(const Vec3& v) {
    BODY_OR() _body->activate();
    _body->setAngularVelocity(toBt(v));
}
Vec3 Physics3DRigidBody::getAngularVelocity() const { BODY_OR(Vec3()) return fromBt(_body->getAngularVelocity()); }
// Scales turning about each axis: (0, 1, 0) lets the body turn about y alone. The linear factor
// does the same for movement.
void Physics3DRigidBody::setAngularFactor(const Vec3& f) { BODY_OR() _body->setAngularFactor(toBt(f)); }
void Physics3DRigidBody::setAngularFactor(float f) { BODY_OR() _body->setAngularFactor(f); }
Vec3 Physics3DRigidBody::getAngularFactor() const { BODY_OR(Vec3()) return fromBt(_body->getAngularFactor()); }
void Physics3DRigidBody::setLinearFactor(const Vec3& f) { BODY_OR() _body->setLinearFactor(toBt(f)); }
Vec3 Physics3DRigidBody::getLinearFactor() const { BODY_OR(Vec3()) return fromBt(_body->getLinearFactor()); }
void Physics3DRigidBody::setInvInertiaDiagLocal(const Vec3& v) { BODY_OR() _body->setInvInertiaDiagLocal(toBt(v)); }
Vec3 Physics3DRigidBody::getInvInertiaDiagLocal() const {
    BODY_OR(Vec3()) return fromBt(_body->getInvInertiaDiagLocal());
}
void Physics3DRigidBody::setCenterOfMassTransform(const Mat4& m) {
    BODY_OR() _body->setCenterOfMassTransform(toBt(m));
    // Bullet reads a kinematic body's place from its motion state at every step, so an old
    // transform left there would put the body back. `_motion` exists whenever `_body` does, as
    // init makes both.
    _motion->setWorldTransform(_body->getWorldTransform());
}
Mat4 Physics3DRigidBody::getCenterOfMassTransform() const {
    BODY_OR(Mat4()) return fromBt(_body->getCenterOfMassTransform());
}
// A kinematic body is moved by its owner and pushes others without being pushed. It is kept from
// sleeping so that Bullet goes on following its movement.
void Physics3DRigidBody::setKinematic(bool kinematic) {
    BODY_OR() int flags = _body->getCollisionFlags();
    if (kinematic) {
        _body->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        _body->setActivationState(DISABLE_DEACTIVATION);
    } else {
        _body->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        // Has to be forced: `setActivationState` doesn't change a body whose state is
        // DISABLE_DEACTIVATION, which is what the kinematic branch sets.
        _body->forceActivationState(ACTIVE_TAG);
    }
}
bool Physics3DRigidBody::isKinematic() const { BODY_OR(false) return _body->isKinematicObject(); }
void Physics3DRigidBody::setActive(bool active) {
    // The true wakes static and kinematic bodies as well, which a plain `activate()` leaves alone.
    // In the other branch, a body that must not sleep keeps its state, because Bullet ignores the
    // request.
    BODY_OR() if (active) _body->activate(true);
    else _body->setActivationState(WANTS_DEACTIVATION);
}
#undef BODY_OR

// Writes both sides of the link, the body's list and the constraint's `_listedBy`; the two must
// change together. A null or already listed constraint changes nothing. This records the link
// only: the world's own method is what hands the constraint to Bullet.
void Physics3DRigidBody::addConstraint(Physics3DConstraint* c) {
    if (!c || std::find(_constraints.begin(), _constraints.end(), c) != _constraints.end()) return;
    _constraints.push_back(c);
    c->_listedBy.push_back(this);
}
void Physics3DRigidBody::removeConstraint(Physics3DConstraint* c) {
    auto it = std::find(_constraints.begin(), _constraints.end(), c);
    if (it == _constraints.end()) return;
    _constraints.erase(it);
    c->_listedBy.erase(std::remove(c->_listedBy.begin(), c->_listedBy.end(), this), c->_listedBy.end());
}
// An index past the end is ignored.
void Physics3DRigidBody::removeConstraint(unsigned int idx) {
    if (idx < getConstraintCount()) removeConstraint(_constraints[idx]);
}
Physics3DConstraint* Physics3DRigidBody::getConstraint(unsigned int idx) const {
    return idx < getConstraintCount() ? _constraints[idx] : nullptr;
}

// --- colliders ---

Physics3DCollider* Physics3DCollider::create(Physics3DColliderDes* info) {
    auto* collider = new Physics3DCollider();
    return making::autoreleasedIf(collider, collider->init(info));
}

Physics3DCollider::Physics3DCollider() = default;

// The ghost object points at the shape, so it goes before the shape's reference is given up.
Physics3DCollider::~Physics3DCollider() {
    _ghost.reset();
    if (_shape) _shape->release();
}

// Refuses a missing shape and a second call, as the rigid body's init does.
bool Physics3DCollider::init(Physics3DColliderDes* info) {
    if (!info || !info->shape || !info->shape->getbtShape() || _ghost) return false;
    _ghost = std::make_unique<btPairCachingGhostObject>();
    _ghost->setCollisionShape(info->shape->getbtShape());
    _ghost->setWorldTransform(toBt(info->originalTransform));
    _ghost->setUserPointer(static_cast<Physics3DObject*>(this));
    // Moved by its node, not by forces: kinematic, so that it never falls asleep.
    _ghost->setCollisionFlags(_ghost->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    _ghost->setActivationState(DISABLE_DEACTIVATION);
    _shape = info->shape;
    _shape->retain();
    // Comes after the ghost exists, since the flag is applied to it only if it is there.
    setTrigger(info->isTrigger);
    return true;
}

Mat4 Physics3DCollider::getWorldTransform() const { return _ghost ? fromBt(_ghost->getWorldTransform()) : Mat4(); }

void Physics3DCollider::setWorldTransform(const Mat4& transform) {
    if (_ghost) _ghost->setWorldTransform(toBt(transform));
}

btCollisionObject* Physics3DCollider::getCollisionObject() const { return _ghost.get(); }

// A trigger still gets contact manifolds, which `reportTriggers` reads, but Bullet's solver
// doesn't push anything away from it. The other collision flags, such as the kinematic one, are
// kept.
void Physics3DCollider::setTrigger(bool isTrigger) {
    _trigger = isTrigger;
    if (!_ghost) return;
    int flags = _ghost->getCollisionFlags();
    _ghost->setCollisionFlags(isTrigger ? flags | btCollisionObject::CF_NO_CONTACT_RESPONSE
                                        : flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

// --- world ---

namespace {

// Bullet's debug lines, gathered as world-space strips for the renderer.
class DebugLines : public btIDebugDraw {
public:
    DebugGeometry geometry;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
        geometry.addLine3D(fromBt(from), fromBt(to), kWidth,
                           Color4F(float(color.x()), float(color.y()), float(color.z()), 1));
    }
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    // Logs the first warning alone, as drawing every frame could otherwise fill the log with it.
    void reportErrorWarning(const char* warning) override {
        if (!_warned) log("Physics3DWorld: debug drawing: %s", warning);
        _warned = true;
    }
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { _mode = mode; }
    int getDebugMode() const override { return _mode; }

private:
    static constexpr float kWidth = 1.0f;
    int _mode = DBG_DrawWireframe;
    bool _warned = false;
};

} // namespace

// The order of the members matters: the world takes the addresses of the configuration,
// dispatcher, broadphase and solver. Being declared last, it is built after them and destroyed
// before them.
struct Physics3DWorld::Native {
    DebugLines debugLines;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btGhostPairCallback ghostPairs;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
};

Physics3DWorld* Physics3DWorld::create() { return autoreleased(new Physics3DWorld()); }

Physics3DWorld::Physics3DWorld() : _native(std::make_unique<Native>()) {
    _native->world.setGravity(btVector3(0, -9.8f, 0));
}

Physics3DWorld::~Physics3DWorld() {
    // A component that outlives the world would otherwise call `removeComponent` on it from its
    // own destructor.
    for (auto* c : _components) c->_world = nullptr;
    removeAllPhysics3DConstraints();
    removeAllPhysics3DObjects();
}

void Physics3DWorld::setGravity(const Vec3& gravity) { _native->world.setGravity(toBt(gravity)); }
Vec3 Physics3DWorld::getGravity() const { return fromBt(_native->world.getGravity()); }

namespace {
// Gives the Bullet object behind a wrapper. It is null when init hasn't made one, or for another
// type of object; `obj` itself must not be null.
btCollisionObject* nativeObject(Physics3DObject* obj) {
    switch (obj->getObjType()) {
        case Physics3DObject::PhysicsObjType::RIGID_BODY: return static_cast<Physics3DRigidBody*>(obj)->getRigidBody();
        case Physics3DObject::PhysicsObjType::COLLIDER: return static_cast<Physics3DCollider*>(obj)->getCollisionObject();
        default: return nullptr;
    }
}
void eraseFrom(std::vector<Physics3DObject*>& list, Physics3DObject* obj) {
    list.erase(std::remove(list.begin(), list.end(), obj), list.end());
}
} // namespace

// Without this callback Bullet doesn't fill the ghost objects' own lists of overlapping objects.
// Trigger reports don't depend on it, since they read the dispatcher's manifolds.
void Physics3DWorld::setGhostPairCallback() {
    _native->broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&_native->ghostPairs);
}

void Physics3DWorld::addPhysics3DObject(Physics3DObject* obj) {
    if (!obj || _objects.contains(obj)) return;
    btCollisionObject* native = nativeObject(obj);
    if (!native) return;  // nothing to simulate
    // Leaving the other world may drop the last reference, so the object is held until this
    // world's list has it.
    obj->retain();
    if (auto* other = obj->getPhysicsWorld(); other && other != this) other->removePhysics3DObject(obj);
    _objects.pushBack(obj);
    obj->release();
    obj->setPhysicsWorld(this);
    // The mask says which groups the object collides with; it is in every group.
    const int group = int(0xffff), mask = int(obj->getMask() & 0xffff);
    // Rigid bodies need their own call: it also gives them the world's gravity and puts them among
    // the bodies that are moved. A collider is only tested for contact.
    if (auto* body = btRigidBody::upcast(native))
        _native->world.addRigidBody(body, group, mask);
    else
        _native->world.addCollisionObject(native, group, mask);
    eraseFrom(_pendingRemovals, obj);
}

// Takes an object out at once, undoing every link to it: joints, Bullet's world, trigger lists and
// lastly the world's own list. Callers must make sure that `obj` is in `_objects` and that no
// handlers are running.
void Physics3DWorld::detach(Physics3DObject* obj) {
    // Its joints go with it: Bullet must not solve a joint for a body it no longer moves.
    for (ssize_t i = _constraints.size() - 1; i >= 0; --i) {
        // Going backwards keeps the index right while the removal below shortens the list.
        auto* c = _constraints.at(i);
        if (c->getBodyA() == obj || c->getBodyB() == obj) removePhysics3DConstraint(c);
    }
    btCollisionObject* native = nativeObject(obj);
    if (auto* body = btRigidBody::upcast(native))
        _native->world.removeRigidBody(body);
    else if (native)
        _native->world.removeCollisionObject(native);
    // The `_inside` lists hold plain pointers, so the object must leave them before it can die. As
    // a result, a trigger reports no exit for an object removed from the world while inside it.
    for (auto* other : _objects)
        if (other->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER)
            eraseFrom(static_cast<Physics3DCollider*>(other)->_inside, obj);
    if (obj->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER)
        static_cast<Physics3DCollider*>(obj)->_inside.clear();
    // The pointer is cleared only if it still names this world.
    if (obj->getPhysicsWorld() == this) obj->setPhysicsWorld(nullptr);
    // Comes last because it may drop the last reference, after which `obj` can't be touched.
    _objects.eraseObject(obj);
}

// While handlers run, the object is only queued, once however often it is asked for. It stays in
// `_objects` and in the simulation until `flushRemovals`, which keeps the pointers in the
// remaining reports valid.
void Physics3DWorld::removePhysics3DObject(Physics3DObject* obj) {
    if (!obj || !_objects.contains(obj)) return;
    if (_inCallbacks) {
        if (std::find(_pendingRemovals.begin(), _pendingRemovals.end(), obj) == _pendingRemovals.end())
            _pendingRemovals.push_back(obj);
        return;
    }
    detach(obj);
}

void Physics3DWorld::removeAllPhysics3DObjects() {
    if (_inCallbacks) {
        // Each call just queues its object here, so the list being walked doesn't change.
        for (auto* obj : _objects) removePhysics3DObject(obj);
        return;
    }
    while (!_objects.empty()) detach(_objects.at(_objects.size() - 1));
}

// `disableCollisions` stops the two joined bodies from colliding with each other. The constraint
// ends up in three places, the world's list, Bullet and the bodies' lists, and
// `removePhysics3DConstraint` undoes all three.
void Physics3DWorld::addPhysics3DConstraint(Physics3DConstraint* c, bool disableCollisions) {
    if (!c || !c->getbtContraint() || _constraints.contains(c)) return;
    _constraints.pushBack(c);
    _native->world.addConstraint(c->getbtContraint(), disableCollisions);
    // Either body may be null and is then skipped.
    for (auto* body : {c->getBodyA(), c->getBodyB()})
        if (body) body->addConstraint(c);
}

void Physics3DWorld::removePhysics3DConstraint(Physics3DConstraint* c) {
    if (!c || !_constraints.contains(c)) return;
    c->retain();  // the world may hold the last reference
    _native->world.removeConstraint(c->getbtContraint());
    for (auto* body : {c->getBodyA(), c->getBodyB()})
        if (body) body->removeConstraint(c);
    _constraints.eraseObject(c);
    c->release();
}

void Physics3DWorld::removeAllPhysics3DConstraints() {
    while (!_constraints.empty()) removePhysics3DConstraint(_constraints.at(_constraints.size() - 1));
}

// Components are listed as plain pointers and must take themselves out before they die, which
// their destructor does.
void Physics3DWorld::addComponent(Physics3DComponent* component) {
    if (std::find(_components.begin(), _components.end(), component) == _components.end())
        _components.push_back(component);
}

void Physics3DWorld::removeComponent(Physics3DComponent* component) {
    _components.erase(std::remove(_components.begin(), _components.end(), component), _components.end());
}

// Runs one frame in a fixed order: nodes into Bullet, the simulation, Bullet back into nodes, then
// the handlers. Handlers thus see nodes already at their new places. A component without an owner
// is left out of both syncs.
void Physics3DWorld::stepSimulate(float dt) {
    using Flag = Physics3DComponent::PhysicsSyncFlag;
    auto syncs = [](Physics3DComponent* c, Flag f) { return (int(c->getSyncFlag()) & int(f)) != 0; };
    auto components = _components;  // a sync may not add or remove, but stay safe if it does
    for (auto* c : components)
        if (c->getOwner() && syncs(c, Flag::NODE_TO_PHYSICS)) c->syncNodeToPhysics();
    // Bullet moves in fixed steps of 1/60 s, at most 16 in a call, and carries the remainder over.
    // A `dt` of 0.04 runs 2 steps and keeps about 0.0067 s for later; time beyond 16 steps, about
    // 0.27 s, is dropped.
    _native->world.stepSimulation(dt, 16, btScalar(1.0 / 60.0));
    // Copied again, to take in any change of the list since the first copy.
    components = _components;
    for (auto* c : components)
        if (c->getOwner() && syncs(c, Flag::PHYSICS_TO_NODE)) c->syncPhysicsToNode();
    reportTriggers();
    // Gathering the contact points is skipped when no object asks for them.
    if (needCollisionChecking()) collisionChecking();
}

// Compares what touches each trigger now with `_inside`, the result of the previous pass. The
// differences become enter and exit reports, which are delivered once every trigger has been
// compared.
void Physics3DWorld::reportTriggers() {
    // A handler that steps the world again gets no nested reports.
    if (_inCallbacks) return;
    std::vector<Physics3DCollider*> triggers;
    for (auto* obj : _objects)
        if (obj->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER && static_cast<Physics3DCollider*>(obj)->isTrigger())
            triggers.push_back(static_cast<Physics3DCollider*>(obj));
    if (triggers.empty()) return;
    // What touches each trigger now: a manifold with a point at or inside the surface.
    std::vector<std::vector<Physics3DObject*>> touching(triggers.size());
    auto& dispatcher = _native->dispatcher;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold* mf = dispatcher.getManifoldByIndexInternal(i);
        bool contact = false;
        // Bullet also keeps points of shapes that are near but still apart, with a positive
        // distance: 0.01 doesn't count as touching, while 0 and -0.01 do.
        for (int k = 0; k < mf->getNumContacts() && !contact; ++k) contact = mf->getContactPoint(k).getDistance() <= 0;
        if (!contact) continue;
        auto* a = static_cast<Physics3DObject*>(mf->getBody0()->getUserPointer());
        auto* b = static_cast<Physics3DObject*>(mf->getBody1()->getUserPointer());
        // When both objects are triggers, each one is told of the other.
        for (size_t t = 0; t < triggers.size(); ++t) {
            if (a == triggers[t] && b) touching[t].push_back(b);
            if (b == triggers[t] && a) touching[t].push_back(a);
        }
    }
    struct Report {
        Physics3DCollider* trigger;
        Physics3DObject* other;
        bool enters;
    };
    std::vector<Report> reports;
    for (size_t t = 0; t < triggers.size(); ++t) {
        auto& inside = triggers[t]->_inside;
        // If `inside` was {A, B} and B and C touch now, C is reported as entering and A as
        // leaving, and `inside` becomes {B, C}.
        for (auto* obj : touching[t])
            if (std::find(inside.begin(), inside.end(), obj) == inside.end()) reports.push_back({triggers[t], obj, true});
        for (auto* obj : inside)
            if (std::find(touching[t].begin(), touching[t].end(), obj) == touching[t].end())
                reports.push_back({triggers[t], obj, false});
        inside = std::move(touching[t]);
    }
    // From here removals are queued, so objects named in later reports stay in the world's list.
    _inCallbacks = true;
    for (const auto& r : reports) {
        // The handler may drop other references to either object, so both are held during the
        // call.
        r.trigger->retain();
        r.other->retain();
        // A copy, so that a handler can replace or clear the trigger's callback while it is
        // running.
        auto callback = r.enters ? r.trigger->onTriggerEnter : r.trigger->onTriggerExit;
        if (callback) callback(r.other);
        r.other->release();
        r.trigger->release();
    }
    _inCallbacks = false;
    flushRemovals();
}

void Physics3DWorld::flushRemovals() {
    // Taken out of the member first, so that the list being walked can't change under the loop.
    auto pending = std::move(_pendingRemovals);
    _pendingRemovals.clear();
    for (auto* obj : pending)
        if (_objects.contains(obj)) detach(obj);
}

bool Physics3DWorld::needCollisionChecking() const {
    for (auto* obj : _objects)
        if (obj->needCollisionCallback()) return true;
    return false;
}

// Reports each touching pair again on every step while the contact lasts, not just when it begins;
// a handler that wants the first moment has to remember the pair itself.
void Physics3DWorld::collisionChecking() {
    if (_inCallbacks) return;
    // Gather first: a callback may change the world, which Bullet's manifolds must not see.
    std::vector<Physics3DCollisionInfo> infos;
    auto& dispatcher = _native->dispatcher;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold* mf = dispatcher.getManifoldByIndexInternal(i);
        auto* a = static_cast<Physics3DObject*>(mf->getBody0()->getUserPointer());
        auto* b = static_cast<Physics3DObject*>(mf->getBody1()->getUserPointer());
        if (!a || !b || mf->getNumContacts() == 0) continue;
        // One interested object is enough for the pair to be gathered.
        if (!a->needCollisionCallback() && !b->needCollisionCallback()) continue;
        Physics3DCollisionInfo info;
        info.objA = a;
        info.objB = b;
        for (int k = 0; k < mf->getNumContacts(); ++k) {
            const btManifoldPoint& p = mf->getContactPoint(k);
            // The same rule as for triggers: points still apart don't count, and a pair with no
            // other points isn't reported.
            if (p.getDistance() > 0) continue;
            // In order: the point on A in A's space and in the world, the same for B, and the
            // world normal on B, which points towards A.
            info.collisionPointList.push_back({fromBt(p.m_localPointA), fromBt(p.getPositionWorldOnA()),
                                               fromBt(p.m_localPointB), fromBt(p.getPositionWorldOnB()),
                                               fromBt(p.m_normalWorldOnB)});
        }
        if (!info.collisionPointList.empty()) infos.push_back(std::move(info));
    }
    _inCallbacks = true;
    for (auto& info : infos) {
        // Both objects stay alive while the handlers run, whatever the handlers drop.
        Physics3DObject* a = info.objA;
        Physics3DObject* b = info.objB;
        a->retain();
        b->retain();
        // Asked again just before the call, since an earlier handler may have changed it. Both
        // objects get the same info, with A and B in Bullet's order, so a handler has to check
        // which of the two it belongs to.
        if (a->needCollisionCallback()) {
            auto callback = a->getCollisionCallback();
            callback(info);
        }
        if (b->needCollisionCallback()) {
            auto callback = b->getCollisionCallback();
            callback(info);
        }
        a->release();
        b->release();
    }
    _inCallbacks = false;
    flushRemovals();
}

void Physics3DWorld::debugDraw(Renderer* renderer) {
    if (!_debugDraw) return;
    // Counts calls made with debug drawing on, even those without a renderer.
    ++_debugDraws;
    if (!renderer) return;
    DebugLines& lines = _native->debugLines;
    // The lines are gathered anew each time; without this, those of earlier frames would pile up.
    lines.geometry.clear();
    // The drawer is attached just for this call and detached again below.
    _native->world.setDebugDrawer(&lines);
    _native->world.debugDrawWorld();
    _native->world.setDebugDrawer(nullptr);
    lines.geometry.queue(renderer, 0, this);
}

// Finds the hit nearest to `startPos` on the segment. On a miss `result` is left untouched, so the
// return value has to be checked first; `result` may be null when just the yes or no matters.
bool Physics3DWorld::rayCast(const Vec3& startPos, const Vec3& endPos, HitResult* result) {
    btVector3 from = toBt(startPos), to = toBt(endPos);
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    _native->world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    if (result) {
        result->hitPosition = fromBt(cb.m_hitPointWorld);
        result->hitNormal = fromBt(cb.m_hitNormalWorld);
        result->hitObj = static_cast<Physics3DObject*>(cb.m_collisionObject->getUserPointer());
    }
    return true;
}

// --- component ---

Physics3DComponent* Physics3DComponent::create() { return autoreleased(new Physics3DComponent()); }

Physics3DComponent* Physics3DComponent::create(Physics3DObject* obj, const Vec3& translateInPhysics,
                                               const Quaternion& rotInPhysics) {
    auto* c = new Physics3DComponent();
    c->setPhysics3DObject(obj);
    c->setTransformInPhysics(translateInPhysics, rotInPhysics);
    return autoreleased(c);
}

// One string shared by all components: the constructor names each new component with it, so
// changing it through this reference changes the name of those made later.
std::string& Physics3DComponent::getPhysics3DComponentName() {
    static std::string name = "physics3d.component";
    return name;
}

Physics3DComponent::Physics3DComponent() { setName(getPhysics3DComponentName()); }

Physics3DComponent::~Physics3DComponent() {
    // The world lists the component by plain pointer. Only that listing ends here; the object
    // isn't taken out of the world.
    if (_world) _world->removeComponent(this);
    if (_object) _object->release();
}

void Physics3DComponent::setPhysics3DObject(Physics3DObject* obj) {
    if (obj == _object) return;
    // The new object is retained before the old one is released, in case the old one held the last
    // reference to it.
    if (obj) obj->retain();
    if (_object) _object->release();
    _object = obj;
}

void Physics3DComponent::setTransformInPhysics(const Vec3& translate, const Quaternion& rot) {
    _translateInPhysics = translate;
    _rotationInPhysics = rot;
}

// Moves the component's listing from its former world to this one. The object follows through
// `addPhysics3DObject`, which takes it out of any other world first.
void Physics3DComponent::addToPhysicsWorld(Physics3DWorld* world) {
    if (!world) return;
    if (_world && _world != world) _world->removeComponent(this);
    _world = world;
    world->addComponent(this);
    if (_object) world->addPhysics3DObject(_object);
}

// Ends the node syncs, while the object itself stays in the physics world.
void Physics3DComponent::onRemove() {
    if (_world) {
        _world->removeComponent(this);
        _world = nullptr;
    }
}

void Physics3DComponent::syncNodeToPhysics() {
    Node* owner = getOwner();
    btCollisionObject* native = owner && _object ? nativeObject(_object) : nullptr;
    if (!native) return;
    const Vec3 pos = scene_space::positionOf(owner);
    btTransform t;
    // The offset is added along the world's axes and doesn't turn with the node: a node at (1, 0,
    // 0) with an offset of (0, 2, 0) puts the body at (1, 2, 0) whatever its rotation.
    t.setOrigin(toBt(pos) + toBt(_translateInPhysics));
    // Root space: the parents' turn, then the node's own, then the body's offset.
    t.setRotation(parentsTurn(owner) * rotationOrIdentity(owner->getRotationQuat()) *
                  rotationOrIdentity(_rotationInPhysics));
    native->setWorldTransform(t);
    // For a kinematic body Bullet takes the transform from the motion state at the next step, so
    // both must agree.
    if (auto* body = btRigidBody::upcast(native); body && body->getMotionState())
        body->getMotionState()->setWorldTransform(t);
}

// The exact reverse of `syncNodeToPhysics`; a change to one needs the matching change in the
// other.
void Physics3DComponent::syncPhysicsToNode() {
    Node* owner = getOwner();
    btCollisionObject* native = owner && _object ? nativeObject(_object) : nullptr;
    if (!native) return;
    const btTransform& t = native->getWorldTransform();
    scene_space::place(owner, fromBt(t.getOrigin() - toBt(_translateInPhysics)));
    // The body's turn is parents * node * offset, so the node's is recovered by undoing the
    // parents on the left and the offset on the right. About one axis, with parents at 30 degrees,
    // node at 20 and offset at 10, the body is at 60, and -30 + 60 - 10 gives 20 back.
    owner->setRotationQuat(
        fromBt(parentsTurn(owner).inverse() * t.getRotation() * rotationOrIdentity(_rotationInPhysics).inverse()));
}

void Physics3DComponent::onEnter() {
    // A node that enters a scene with a 3d world brings its object into that world.
    Node* owner = getOwner();
    Scene* scene = owner ? owner->getScene() : nullptr;
    // An object that is already in a world, for example through an explicit `addToPhysicsWorld`,
    // is left where it is.
    if (!_object || _object->getPhysicsWorld() || !scene || !scene->getPhysics3DWorld()) return;
    addToPhysicsWorld(scene->getPhysics3DWorld());
    // Remembers that entering the scene did this, so that `onExit` undoes it and leaves explicitly
    // added objects alone.
    _enteredWorld = true;
}

void Physics3DComponent::onExit() {
    if (!_enteredWorld) return;
    _enteredWorld = false;
    // The world may be gone by now: its destructor clears this pointer, and so does `onRemove`.
    if (!_world) return;
    if (_object) _world->removePhysics3DObject(_object);
    _world->removeComponent(this);
    _world = nullptr;
}

} // namespace cc
