// 2d physics over chipmunk: the world a scene owns, bodies that move their nodes, shapes
// with mass and collision filters, and the records of contacts and ray casts.
#pragma once
#include "engine/scene/Event.h"
#include "engine/base/Ref.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"

#include <functional>
#include <memory>
#include <vector>

struct cpBody;
struct cpShape;
struct cpSpace;
struct cpArbiter;
struct cpConstraint;

namespace cc {

class DebugGeometry;

class Node;
class Scene;
class PhysicsBody;
class PhysicsWorld;
class PhysicsJoint;

struct PhysicsMaterial {
    float density = 0;
    float restitution = 0;
    float friction = 0;
};

// Defaults when a script leaves the material out: shapes made alone, and shapes a body factory makes.
const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT{0.0f, 0.0f, 0.0f};
const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT{0.1f, 0.5f, 0.5f};
// Mass and moment of a body that cannot move or turn, and "no limit" for the velocity limits.
constexpr float PHYSICS_INFINITY = 3.402823466e+38f;

class PhysicsShape : public Ref {
public:
    enum class Type { UNKNOWN, CIRCLE, BOX, POLYGON, EDGESEGMENT, EDGEBOX, EDGEPOLYGON, EDGECHAIN };

    // A shape without geometry (no area, collides with nothing).
    static PhysicsShape* create();
    ~PhysicsShape() override;

    PhysicsBody* getBody() const { return _body; }
    Type getType() const { return _type; }
    float getArea() const { return _area; }
    float getMoment() const { return _moment; }
    void setMoment(float moment);
    float getMass() const { return _mass; }
    void setMass(float mass);
    float getDensity() const { return _material.density; }
    void setDensity(float density);
    float getRestitution() const { return _material.restitution; }
    void setRestitution(float restitution);
    float getFriction() const { return _material.friction; }
    void setFriction(float friction);
    const PhysicsMaterial& getMaterial() const { return _material; }
    void setMaterial(const PhysicsMaterial& material);
    bool isSensor() const { return _sensor; }
    void setSensor(bool sensor);
    // The moment of the shape's mass about the body's centre, from its geometry.
    virtual float calculateDefaultMoment() { return 0; }
    virtual Vec2 getOffset() { return Vec2(); }
    virtual Vec2 getCenter() { return getOffset(); }
    // point in world coordinates
    bool containsPoint(const Vec2& point) const;

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    int getCategoryBitmask() const { return _categoryBitmask; }
    void setCategoryBitmask(int bitmask) { _categoryBitmask = bitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    void setContactTestBitmask(int bitmask) { _contactTestBitmask = bitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setCollisionBitmask(int bitmask) { _collisionBitmask = bitmask; }
    // Shapes of one positive group always collide, of one negative group never.
    int getGroup() const { return _group; }
    void setGroup(int group) { _group = group; }

    // Whether two shapes collide under their groups and bitmasks.
    static bool collides(const PhysicsShape* a, const PhysicsShape* b);
    // Moves the points so that their centroid lands on `center`.
    static void recenterPoints(Vec2* points, int count, const Vec2& center = Vec2());
    // The centroid of a polygon's points.
    static Vec2 getPolygonCenter(const Vec2* points, int count);

    // The engine's side: the body adds and removes its shapes. A chipmunk shape still in a
    // space keeps its chipmunk body until the world takes it out.
    void setBody(PhysicsBody* body);
    const std::vector<cpShape*>& chipmunkShapes() const { return _cpShapes; }

protected:
    PhysicsShape() = default;
    void addChipmunkShape(cpShape* shape);
    // Area, mass and moment from the geometry and the density.
    void updateMassFromGeometry();
    void applyMaterial();

    PhysicsBody* _body = nullptr;
    Type _type = Type::UNKNOWN;
    std::vector<cpShape*> _cpShapes;
    PhysicsMaterial _material;
    float _area = 0, _mass = 0, _moment = 0;
    bool _sensor = false;
    int _tag = 0;
    int _categoryBitmask = -1, _contactTestBitmask = 0, _collisionBitmask = -1, _group = 0;
};

class PhysicsShapeCircle : public PhysicsShape {
public:
    static PhysicsShapeCircle* create(float radius, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2());
    static float calculateArea(float radius);
    static float calculateMoment(float mass, float radius, const Vec2& offset = Vec2());
    float calculateDefaultMoment() override;
    float getRadius() const { return _radius; }
    Vec2 getOffset() override { return _offset; }

private:
    float _radius = 0;
    Vec2 _offset;
};

class PhysicsShapePolygon : public PhysicsShape {
public:
    static PhysicsShapePolygon* create(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       const Vec2& offset = Vec2(), float radius = 0);
    static float calculateArea(const Vec2* points, int count);
    static float calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset = Vec2(), float radius = 0);
    float calculateDefaultMoment() override;
    Vec2 getPoint(int i) const;
    // Writes getPointsCount() points.
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const { return static_cast<int>(_points.size()); }
    Vec2 getCenter() override { return _center; }

protected:
    bool initPolygon(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset, float radius);
    std::vector<Vec2> _points; // with the offset applied
    Vec2 _center;
    float _radius = 0;
};

class PhysicsShapeBox : public PhysicsShapePolygon {
public:
    static PhysicsShapeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                   const Vec2& offset = Vec2(), float radius = 0);
    Size getSize() const { return _size; }
    Vec2 getOffset() override { return _center; }

private:
    Size _size;
};

// Edges have no area and no mass; they suit bodies that do not move.
class PhysicsShapeEdgeSegment : public PhysicsShape {
public:
    static PhysicsShapeEdgeSegment* create(const Vec2& a, const Vec2& b, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    Vec2 getPointA() const { return _a; }
    Vec2 getPointB() const { return _b; }
    Vec2 getCenter() override { return (_a + _b) * 0.5f; }

private:
    Vec2 _a, _b;
};

class PhysicsShapeEdgePolygon : public PhysicsShape {
public:
    static PhysicsShapeEdgePolygon* create(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    int getPointsCount() const { return static_cast<int>(_points.size()); }
    // Writes getPointsCount() points.
    void getPoints(Vec2* outPoints) const;
    Vec2 getCenter() override { return _center; }

protected:
    // closed: the last point joins the first
    bool initEdges(const Vec2* points, int count, const PhysicsMaterial& material, float border, bool closed);
    std::vector<Vec2> _points;
    Vec2 _center;
};

class PhysicsShapeEdgeBox : public PhysicsShapeEdgePolygon {
public:
    static PhysicsShapeEdgeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       float border = 0, const Vec2& offset = Vec2());
    Vec2 getOffset() override { return _center; }
};

class PhysicsShapeEdgeChain : public PhysicsShapeEdgePolygon {
public:
    static PhysicsShapeEdgeChain* create(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                         float border = 1);
};

// A rigid body: a component of the node it moves.
class PhysicsBody : public Component, public NodeBodyHook {
public:
    static PhysicsBody* create();
    static PhysicsBody* create(float mass);
    static PhysicsBody* create(float mass, float moment);
    static PhysicsBody* createCircle(float radius, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                     const Vec2& offset = Vec2());
    static PhysicsBody* createBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                  const Vec2& offset = Vec2());
    static PhysicsBody* createPolygon(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2());
    static PhysicsBody* createEdgeSegment(const Vec2& a, const Vec2& b, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1);
    static PhysicsBody* createEdgeBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      float border = 1, const Vec2& offset = Vec2());
    static PhysicsBody* createEdgePolygon(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1);
    static PhysicsBody* createEdgeChain(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                        float border = 1);
    ~PhysicsBody() override;

    // Adds the shape (taken from another body if it had one); null when it cannot be added.
    PhysicsShape* addShape(PhysicsShape* shape, bool addMassAndMoment = true);
    void removeShape(PhysicsShape* shape, bool reduceMassAndMoment = true);
    void removeShape(int tag, bool reduceMassAndMoment = true);
    void removeAllShapes(bool reduceMassAndMoment = true);
    const Vector<PhysicsShape*>& getShapes() const { return _shapes; }
    PhysicsShape* getFirstShape() const { return _shapes.empty() ? nullptr : _shapes.at(0); }
    PhysicsShape* getShape(int tag) const;

    // Forces last until resetForces; an offset is from the body's centre, in its own axes.
    void applyForce(const Vec2& force, const Vec2& offset = Vec2());
    void resetForces();
    void applyImpulse(const Vec2& impulse, const Vec2& offset = Vec2());
    void applyTorque(float torque);

    void setVelocity(const Vec2& velocity);
    Vec2 getVelocity() const;
    void setAngularVelocity(float velocity);
    float getAngularVelocity() const;
    void setVelocityLimit(float limit) { _velocityLimit = limit; }
    float getVelocityLimit() const { return _velocityLimit; }
    void setAngularVelocityLimit(float limit) { _angularVelocityLimit = limit; }
    float getAngularVelocityLimit() const { return _angularVelocityLimit; }
    Vec2 getVelocityAtLocalPoint(const Vec2& point) const;
    Vec2 getVelocityAtWorldPoint(const Vec2& point) const;

    void setMass(float mass);
    float getMass() const { return _mass; }
    void addMass(float mass);
    void setMoment(float moment);
    float getMoment() const { return _moment; }
    void addMoment(float moment);
    void setLinearDamping(float damping) { _linearDamping = damping; }
    float getLinearDamping() const { return _linearDamping; }
    void setAngularDamping(float damping) { _angularDamping = damping; }
    float getAngularDamping() const { return _angularDamping; }

    void setDynamic(bool dynamic);
    bool isDynamic() const { return _dynamic; }
    void setGravityEnable(bool enable);
    bool isGravityEnabled() const { return _gravityEnabled; }
    void setRotationEnable(bool enable);
    bool isRotationEnabled() const { return _rotationEnabled; }
    void setResting(bool rest);
    bool isResting() const { return _resting; }

    // World position of the body's origin and its rotation (degrees, clockwise as a node's).
    Vec2 getPosition() const;
    float getRotation() const;
    void setPositionOffset(const Vec2& offset);
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setRotationOffset(float degrees);
    float getRotationOffset() const { return _rotationOffset; }
    Vec2 local2World(const Vec2& point) const;
    Vec2 world2Local(const Vec2& point) const;

    // Every shape of the body takes these.
    void setCategoryBitmask(int bitmask);
    int getCategoryBitmask() const { return _categoryBitmask; }
    void setContactTestBitmask(int bitmask);
    int getContactTestBitmask() const { return _contactTestBitmask; }
    void setCollisionBitmask(int bitmask);
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setGroup(int group);
    int getGroup() const { return _group; }

    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }
    Node* getNode() const { return _node; }
    PhysicsWorld* getWorld() const { return _world; }
    void removeFromWorld() override;
    cpBody* getCPBody() const { return _cpBody; }
    // The joints made on this body, in the order they were made.
    const std::vector<PhysicsJoint*>& getJoints() const { return _joints; }

    // The engine's side: joints record themselves on both bodies.
    void addJoint(PhysicsJoint* joint) { _joints.push_back(joint); }
    void forgetJoint(PhysicsJoint* joint);
    // The engine's side: the node that carries the body and the world it joins.
    void attachToNode(Node* node) override;
    void nodeEntered() override;
    void releaseFromNode() override { release(); }
    void syncFromNode();
    void syncToNode();
    void setWorld(PhysicsWorld* world) { _world = world; }
    void refreshChipmunkMass();
    // The step's velocity integration: gravity, the lasting forces, damping and the limits.
    void integrateVelocity(double gx, double gy, double dt);

private:
    PhysicsBody();

    cpBody* _cpBody;
    Vector<PhysicsShape*> _shapes;
    std::vector<PhysicsJoint*> _joints;
    Node* _node = nullptr;
    PhysicsWorld* _world = nullptr;
    float _mass = 0, _moment = 0;
    bool _massDefault = true, _momentDefault = true;
    bool _dynamic = true, _gravityEnabled = true, _rotationEnabled = true, _resting = false;
    float _linearDamping = 0, _angularDamping = 0;
    float _velocityLimit = PHYSICS_INFINITY, _angularVelocityLimit = PHYSICS_INFINITY;
    Vec2 _force;
    float _torque = 0;
    Vec2 _positionOffset;
    float _rotationOffset = 0;
    Vec2 _lastNodeWorld; // where the last step left the node; a script's move teleports the body
    float _lastNodeRotation = 0;
    bool _synced = false;
    int _categoryBitmask = -1, _contactTestBitmask = 0, _collisionBitmask = -1, _group = 0;
    int _tag = 0;
};

// Told when a joint or a world goes away, so that a script's value of it can be emptied
// instead of pointing at freed memory (the script side sets it; null calls nothing).
using PhysicsObjectGoneHook = void (*)(void* object, const char* luaRootType);
void setPhysicsObjectGoneHook(PhysicsObjectGoneHook hook);

// A constraint between two bodies over chipmunk constraints. A joint made by `construct`
// belongs to its bodies (it goes with the first of them that is destroyed) until a world
// takes it: the world then owns it, and removing it with `destroy` deletes it.
class PhysicsJoint {
public:
    virtual ~PhysicsJoint();
    PhysicsBody* getBodyA() const { return _bodyA; }
    PhysicsBody* getBodyB() const { return _bodyB; }
    PhysicsWorld* getWorld() const { return _world; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    bool isEnabled() const { return _enabled; }
    // A disabled joint stays in its world but does not act.
    void setEnable(bool enable);
    bool isCollisionEnabled() const { return _collisionEnabled; }
    // Whether the two joined bodies still collide with each other.
    void setCollisionEnable(bool enable);
    float getMaxForce() const { return _maxForce; }
    void setMaxForce(float force);
    // Leaves the world (the joint is kept, still on its bodies).
    void removeFormWorld();
    // Makes the chipmunk constraints; true when the joint has them.
    bool createConstraints();

    // The engine's side.
    const std::vector<cpConstraint*>& constraints() const { return _constraints; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    // Takes the joint off both bodies' lists.
    void detachFromBodies();

protected:
    PhysicsJoint() = default;
    // Joins two different bodies; false (and the joint is dropped) otherwise.
    bool init(PhysicsBody* a, PhysicsBody* b);
    virtual void buildConstraints() = 0;
    void addConstraint(cpConstraint* constraint);
    // The first constraint, which holds the joint's own parameters.
    cpConstraint* first() const { return _constraints.empty() ? nullptr : _constraints.front(); }
    cpBody* bodyA() const;
    cpBody* bodyB() const;
    // A joint of kind J whose parameters `setup` fills, joined to a and b; null when it cannot be.
    template <class J, class Setup>
    static J* make(PhysicsBody* a, PhysicsBody* b, Setup setup);

    PhysicsBody* _bodyA = nullptr;
    PhysicsBody* _bodyB = nullptr;
    PhysicsWorld* _world = nullptr;
    std::vector<cpConstraint*> _constraints;
    int _tag = 0;
    bool _enabled = true, _collisionEnabled = true;
    float _maxForce = PHYSICS_INFINITY;
};

// Both bodies pinned together at one point (world coordinates), their rotations locked.
class PhysicsJointFixed : public PhysicsJoint {
public:
    static PhysicsJointFixed* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);

private:
    void buildConstraints() override;
    Vec2 _anchr;
};

// A pivot: one point in world coordinates, or an anchor on each body (body coordinates).
class PhysicsJointPin : public PhysicsJoint {
public:
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot);
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);

private:
    void buildConstraints() override;
    Vec2 _a1, _a2;
    bool _twoAnchors = false;
};

// Keeps the anchors' distance between min and max (without them: at most the current distance).
class PhysicsJointLimit : public PhysicsJoint {
public:
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                        float min, float max);
    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

private:
    void buildConstraints() override;
    Vec2 _a1, _a2;
    float _min = 0, _max = 0;
    bool _fromDistance = false;
};

// Keeps the anchors at the distance they have when the joint is made.
class PhysicsJointDistance : public PhysicsJoint {
public:
    static PhysicsJointDistance* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    float getDistance() const;
    void setDistance(float distance);

private:
    void buildConstraints() override;
    Vec2 _a1, _a2;
};

// A damped spring between two anchors; its rest length is their distance when made.
class PhysicsJointSpring : public PhysicsJoint {
public:
    static PhysicsJointSpring* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                         float stiffness, float damping);
    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr);
    float getRestLength() const;
    void setRestLength(float restLength);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

private:
    void buildConstraints() override;
    Vec2 _a1, _a2;
    float _stiffness = 0, _damping = 0;
};

// Body B's anchor slides along a groove fixed on body A (both in body coordinates).
class PhysicsJointGroove : public PhysicsJoint {
public:
    static PhysicsJointGroove* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB,
                                         const Vec2& anchr2);
    Vec2 getGrooveA() const;
    void setGrooveA(const Vec2& groove);
    Vec2 getGrooveB() const;
    void setGrooveB(const Vec2& groove);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr);

private:
    void buildConstraints() override;
    Vec2 _g1, _g2, _a2;
};

// A damped spring on the angle between the bodies; rest angle is the one they have when made.
class PhysicsJointRotarySpring : public PhysicsJoint {
public:
    static PhysicsJointRotarySpring* construct(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping);
    float getRestAngle() const;
    void setRestAngle(float restAngle);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

private:
    void buildConstraints() override;
    float _stiffness = 0, _damping = 0;
};

// Keeps the angle between the bodies within [min, max] radians (without them: as it is).
class PhysicsJointRotaryLimit : public PhysicsJoint {
public:
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b);
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b, float min, float max);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

private:
    void buildConstraints() override;
    float _min = 0, _max = 0;
};

// Lets the angle between the bodies move one way only, in steps of `ratchet`.
class PhysicsJointRatchet : public PhysicsJoint {
public:
    static PhysicsJointRatchet* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet);
    float getAngle() const;
    void setAngle(float angle);
    float getPhase() const;
    void setPhase(float phase);
    float getRatchet() const;
    void setRatchet(float ratchet);

private:
    void buildConstraints() override;
    float _phase = 0, _ratchet = 0;
};

// Keeps the bodies' angular velocities in a ratio.
class PhysicsJointGear : public PhysicsJoint {
public:
    static PhysicsJointGear* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio);
    float getPhase() const;
    void setPhase(float phase);
    float getRatio() const;
    void setRatio(float ratio);

private:
    void buildConstraints() override;
    float _phase = 0, _ratio = 1;
};

// Drives the bodies' relative angular velocity at `rate` (radians per second).
class PhysicsJointMotor : public PhysicsJoint {
public:
    static PhysicsJointMotor* construct(PhysicsBody* a, PhysicsBody* b, float rate);
    float getRate() const;
    void setRate(float rate);

private:
    void buildConstraints() override;
    float _rate = 0;
};

// Contact points of a collision.
struct PhysicsContactData {
    static const int POINT_MAX = 4;
    Vec2 points[POINT_MAX];
    int count = 0;
    Vec2 normal;
};

// The event a world sends for a contact of two shapes whose contact-test masks meet. One
// contact lives from the pair's begin to its separate; each event updates its code and data.
class PhysicsContact : public EventCustom {
public:
    enum class EventCode { NONE, BEGIN, PRESOLVE, POSTSOLVE, SEPARATE };
    static const char* const EVENT_NAME;

    PhysicsContact(PhysicsShape* a, PhysicsShape* b, EventCode code, const PhysicsContactData* data,
                   const PhysicsContactData* preData);
    ~PhysicsContact() override;
    PhysicsShape* getShapeA() const { return _shapeA; }
    PhysicsShape* getShapeB() const { return _shapeB; }
    EventCode getEventCode() const { return _eventCode; }
    const PhysicsContactData* getContactData() const { return _hasData ? &_data : nullptr; }
    const PhysicsContactData* getPreContactData() const { return _hasPreData ? &_preData : nullptr; }

    // The points and normal of an arbiter of the world's step.
    static PhysicsContactData dataOf(cpArbiter* arbiter);

    // The engine's side: the world moves the contact to its next event; listeners answer
    // begin and pre-solve, and any one false rejects the contact.
    void nextEvent(EventCode code, cpArbiter* arbiter);
    cpArbiter* arbiter() const { return _arbiter; }
    void answer(bool accept) { _accepted = _accepted && accept; }
    bool accepted() const { return _accepted; }

private:
    PhysicsShape* _shapeA;
    PhysicsShape* _shapeB;
    EventCode _eventCode;
    PhysicsContactData _data, _preData;
    bool _hasData, _hasPreData;
    cpArbiter* _arbiter = nullptr;
    bool _accepted = true;
};

// What a contact's pre-solve handler may change, over the colliding pair of the step.
class PhysicsContactPreSolve {
public:
    explicit PhysicsContactPreSolve(cpArbiter* arbiter) : _arbiter(arbiter) {}
    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setSurfaceVelocity(const Vec2& velocity);
    void ignore();

private:
    cpArbiter* _arbiter;
};

class PhysicsContactPostSolve {
public:
    explicit PhysicsContactPostSolve(cpArbiter* arbiter) : _arbiter(arbiter) {}
    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;

private:
    cpArbiter* _arbiter;
};

// Hears the contacts of the world of the scene whose dispatcher it is added to. Begin and
// pre-solve answer whether the contact goes on (false: the bodies pass through each other).
class EventListenerPhysicsContact : public EventListenerCustom {
public:
    static EventListenerPhysicsContact* create();
    // Whether a contact of these two shapes concerns the listener.
    virtual bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB);

    std::function<bool(PhysicsContact&)> onContactBegin;
    std::function<bool(PhysicsContact&, PhysicsContactPreSolve&)> onContactPreSolve;
    std::function<void(PhysicsContact&, const PhysicsContactPostSolve&)> onContactPostSolve;
    std::function<void(PhysicsContact&)> onContactSeparate;

protected:
    EventListenerPhysicsContact();
    void onContact(EventCustom* event);
};

class EventListenerPhysicsContactWithBodies : public EventListenerPhysicsContact {
public:
    static EventListenerPhysicsContactWithBodies* create(PhysicsBody* bodyA, PhysicsBody* bodyB);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;

private:
    PhysicsBody* _a = nullptr;
    PhysicsBody* _b = nullptr;
};

class EventListenerPhysicsContactWithShapes : public EventListenerPhysicsContact {
public:
    static EventListenerPhysicsContactWithShapes* create(PhysicsShape* shapeA, PhysicsShape* shapeB);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;

private:
    PhysicsShape* _a = nullptr;
    PhysicsShape* _b = nullptr;
};

class EventListenerPhysicsContactWithGroup : public EventListenerPhysicsContact {
public:
    static EventListenerPhysicsContactWithGroup* create(int group);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;

private:
    int _group = 0;
};

struct PhysicsRayCastInfo {
    PhysicsShape* shape = nullptr;
    Vec2 start;
    Vec2 end;
    Vec2 contact;
    Vec2 normal;
    float fraction = 0;
    void* data = nullptr;
};

// The physics world of a scene; the scene owns it and the director steps it every frame.
// Contacts reach the listeners of the scene's event dispatcher during the step; what their
// handlers change in the world (bodies, shapes, joints) reaches chipmunk right after it.
class PhysicsWorld : public ScenePart {
public:
    // A query's function: false stops the query.
    using QueryPointFunc = std::function<bool(PhysicsWorld&, PhysicsShape&, void*)>;
    using QueryRectFunc = QueryPointFunc;
    using RayCastFunc = std::function<bool(PhysicsWorld&, const PhysicsRayCastInfo&, void*)>;
    // Bits of the debug-draw mask.
    static constexpr int DEBUGDRAW_NONE = 0x00;
    static constexpr int DEBUGDRAW_SHAPE = 0x01;
    static constexpr int DEBUGDRAW_JOINT = 0x02;
    static constexpr int DEBUGDRAW_CONTACT = 0x08;
    static constexpr int DEBUGDRAW_ALL = DEBUGDRAW_SHAPE | DEBUGDRAW_JOINT | DEBUGDRAW_CONTACT;

    explicit PhysicsWorld(Scene* scene = nullptr);
    ~PhysicsWorld() override;
    // The scene's: stepped every frame, deleted with the scene.
    void stepWithScene(float deltaTime) override { update(deltaTime); }
    void leaveScene() override { delete this; }

    void addBody(PhysicsBody* body);
    void removeBody(PhysicsBody* body);
    void removeBody(int tag);
    void removeAllBodies();
    const Vector<PhysicsBody*>& getAllBodies() const { return _bodies; }
    PhysicsBody* getBody(int tag) const;

    void addJoint(PhysicsJoint* joint);
    void removeJoint(PhysicsJoint* joint, bool destroy = true);
    void removeAllJoints(bool destroy = true);

    // Shapes under a point in world coordinates.
    Vector<PhysicsShape*> getShapes(const Vec2& point) const;
    PhysicsShape* getShape(const Vec2& point) const;
    // Each shape under the point, whose bounding box meets the rectangle, or that the segment
    // crosses (nearest first); the function is called outside chipmunk's own query.
    void queryPoint(const QueryPointFunc& func, const Vec2& point, void* data);
    void queryRect(const QueryRectFunc& func, const Rect& rect, void* data);
    void rayCast(const RayCastFunc& func, const Vec2& start, const Vec2& end, void* data);
    Scene& getScene() const { return *_scene; }
    Scene* scene() const { return _scene; }

    void setGravity(const Vec2& gravity);
    Vec2 getGravity() const { return _gravity; }
    // A negative speed keeps the old one.
    void setSpeed(float speed);
    float getSpeed() const { return _speed; }
    // The world steps once every `rate` frames; 0 or less keeps the old rate.
    void setUpdateRate(int rate);
    int getUpdateRate() const { return _updateRate; }
    // Steps per second of fixed length; 0 or less keeps the old rate. A frame runs at most
    // kMaxStepsPerFrame of them: the time of a longer frame past those is let go, so a frame
    // whose steps cost more than their own time cannot make the next frame longer still
    // (the world then runs slower than the clock until the frames are short again).
    void setFixedUpdateRate(int rate);
    static constexpr int kMaxStepsPerFrame = 8;
    int getFixedUpdateRate() const { return _fixedUpdateRate; }
    void setSubsteps(int steps);
    int getSubsteps() const { return _substeps; }
    void setAutoStep(bool autoStep) { _autoStep = autoStep; }
    bool isAutoStep() const { return _autoStep; }
    // What the world draws over the scene each frame: its shapes' outlines (DEBUGDRAW_SHAPE)
    // and lines between the bodies its joints link (DEBUGDRAW_JOINT), in world space.
    void setDebugDrawMask(int mask) { _debugDrawMask = mask; }
    int getDebugDrawMask() const { return _debugDrawMask; }
    void drawDebugWithScene(Renderer* renderer) override { debugDraw(renderer); }
    void debugDraw(Renderer* renderer);

    // One manual step of `delta` seconds (split into the substeps).
    void step(float delta);
    // The frame's share: called by the scene with the frame's delta when auto-stepping.
    void update(float delta);

    cpSpace* getSpace() const { return _space; }
    bool isStepping() const { return _stepping; }

    // The engine's side: brings chipmunk's space in line with the records of a body, a
    // shape or a joint, at once or, while chipmunk is busy (a step, a query), right after.
    void reconcile(PhysicsBody* body);
    void reconcile(PhysicsShape* shape);
    void reconcile(PhysicsJoint* joint);
    // Deletes a joint once chipmunk no longer uses it.
    void destroyJoint(PhysicsJoint* joint);
    // Chipmunk's contact callbacks.
    bool contactBegin(cpArbiter* arbiter);
    bool contactPreSolve(cpArbiter* arbiter);
    void contactPostSolve(cpArbiter* arbiter);
    void contactSeparate(cpArbiter* arbiter);

private:
    void simulate(float delta);
    // Runs `op` now, or after chipmunk's current step or query, keeping `keep` alive until then.
    void whenUnlocked(std::function<void()> op, std::initializer_list<Ref*> keep);
    static void runDeferred(cpSpace* space, void* key, void* data);
    void reconcileNow(PhysicsShape* shape);
    void reconcileNow(PhysicsBody* body);
    void reconcileNow(PhysicsJoint* joint);
    void dispatchContact(PhysicsContact* contact);

    Scene* _scene;
    cpSpace* _space;
    Vector<PhysicsBody*> _bodies;
    std::vector<PhysicsJoint*> _joints;
    Vec2 _gravity{0, -98};
    float _speed = 1;
    int _updateRate = 1, _fixedUpdateRate = 0, _substeps = 1;
    int _framesSinceStep = 0;
    float _pendingTime = 0;
    bool _autoStep = true;
    bool _stepping = false;
    bool _closing = false;
    int _debugDrawMask = 0;
    std::unique_ptr<DebugGeometry> _debugGeometry;
    std::vector<std::function<void()>> _deferred;
    bool _deferredPending = false;
};

} // namespace cc
