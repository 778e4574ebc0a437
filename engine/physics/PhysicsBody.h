// A 2d rigid body: the component that moves its node, with its shapes, mass, velocities,
// forces and collision filters.
#pragma once
#include "engine/physics/PhysicsShape.h"
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"
#include "engine/base/Types.h"

#include <vector>

struct cpBody;

namespace cc {

class PhysicsWorld;
class PhysicsJoint;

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
    // With chipmunk's body in the same block, just before it.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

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
    PhysicsBody* hookedBody() override { return this; }
    Node* hookedNode() const override { return _node; }
    void retainForNode() override { retain(); }
    void releaseFromNode() override { release(); }
    void syncFromNode();
    void syncToNode();
    void setWorld(PhysicsWorld* world) { _world = world; }
    // The engine's side: the body's place in its world's list.
    std::size_t worldPlace() const { return _worldPlace; }
    void setWorldPlace(std::size_t place) { _worldPlace = place; }
    // The engine's side: where the body last stood in chipmunk's array of bodies (-1: unknown).
    int spaceArrayPlace() const { return _spaceArrayPlace; }
    void setSpaceArrayPlace(int place) { _spaceArrayPlace = place; }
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
    std::size_t _worldPlace = 0;
    int _spaceArrayPlace = -1;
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

} // namespace cc
