// 3D physics on Bullet: shapes, rigid bodies, a world stepped by its scene, and the
// component that keeps a node and its body in step.
#pragma once
#include "engine/Ref.h"
#include "engine/Services.h"
#include "engine/Types.h"
#include "engine/Vector.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class btCollisionShape;
class btRigidBody;
class btTypedConstraint;
class btDiscreteDynamicsWorld;
struct btDefaultMotionState;

namespace cc {

class Node;
class Renderer;
class Physics3DObject;
class Physics3DWorld;
class Physics3DShape;

struct Physics3DCollisionInfo {
    struct CollisionPoint {
        Vec3 localPositionOnA, worldPositionOnA, localPositionOnB, worldPositionOnB, worldNormalOnB;
    };
    Physics3DObject* objA = nullptr;
    Physics3DObject* objB = nullptr;
    std::vector<CollisionPoint> collisionPointList;
};

// A joint between bodies. The kinds of joint build on this; the base holds no native joint.
class Physics3DConstraint : public Ref {
public:
    btTypedConstraint* getbtContraint() const { return _constraint; }

protected:
    btTypedConstraint* _constraint = nullptr;
};

class Physics3DObject : public Ref {
public:
    enum class PhysicsObjType { UNKNOWN = 0, RIGID_BODY = 1, COLLIDER = 2 };
    using CollisionCallbackFunc = std::function<void(const Physics3DCollisionInfo&)>;

    virtual PhysicsObjType getObjType() const { return PhysicsObjType::UNKNOWN; }
    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    void setPhysicsWorld(Physics3DWorld* world) { _world = world; }
    Physics3DWorld* getPhysicsWorld() const { return _world; }
    virtual Mat4 getWorldTransform() const { return Mat4(); }
    void setCollisionCallback(const CollisionCallbackFunc& callback) { _collisionCallback = callback; }
    const CollisionCallbackFunc& getCollisionCallback() const { return _collisionCallback; }
    bool needCollisionCallback() const { return static_cast<bool>(_collisionCallback); }
    void setMask(unsigned int mask) { _mask = mask; }
    unsigned int getMask() const { return _mask; }

protected:
    void* _userData = nullptr;
    Physics3DWorld* _world = nullptr;
    CollisionCallbackFunc _collisionCallback;
    unsigned int _mask = 0xffffffffu;
};

class Physics3DShape : public Ref {
public:
    enum class ShapeType { UNKNOWN = 0, BOX, SPHERE, CYLINDER, CAPSULE, CONVEX, MESH, HEIGHT_FIELD, COMPOUND };

    static Physics3DShape* createBox(const Vec3& extent);
    static Physics3DShape* createSphere(float radius);
    static Physics3DShape* createCylinder(float radius, float height);
    static Physics3DShape* createCapsule(float radius, float height);
    // The points are copied; null points or a count below 1 give no shape.
    static Physics3DShape* createConvexHull(const Vec3* points, int numPoints);
    // numTriangles * 3 points, copied into the shape.
    static Physics3DShape* createMesh(const Vec3* triangles, int numTriangles);
    // heightStickWidth * heightStickLength heights, copied: the shape owns them for its lifetime.
    static Physics3DShape* createHeightfield(int heightStickWidth, int heightStickLength, const float* heightfieldData,
                                             float heightScale, float minHeight, float maxHeight, bool useFloatDatam,
                                             bool flipQuadEdges, bool useDiamondSubdivision = false);
    // Pairs without a shape are skipped; the children are kept alive by the compound.
    static Physics3DShape* createCompoundShape(const std::vector<std::pair<Physics3DShape*, Mat4>>& shapes);

    Physics3DShape();
    ~Physics3DShape() override;
    bool initBox(const Vec3& ext);
    bool initSphere(float radius);
    bool initCylinder(float radius, float height);
    bool initCapsule(float radius, float height);
    virtual ShapeType getShapeType() const { return _type; }
    btCollisionShape* getbtShape() const { return _shape.get(); }

private:
    bool adopt(ShapeType type, btCollisionShape* shape);
    ShapeType _type = ShapeType::UNKNOWN;
    std::unique_ptr<btCollisionShape> _shape;
    std::shared_ptr<void> _meshData;  // the triangle store of a mesh shape
    std::vector<float> _heights;      // the heights a height field reads while it lives
    Vector<Physics3DShape*> _children;
};

struct Physics3DRigidBodyDes {
    float mass = 0.f;
    Vec3 localInertia;
    Physics3DShape* shape = nullptr;
    Mat4 originalTransform;
    bool disableSleep = false;
};

class Physics3DRigidBody : public Physics3DObject {
public:
    // Null without a shape or with a negative mass.
    static Physics3DRigidBody* create(Physics3DRigidBodyDes* info);
    Physics3DRigidBody();
    ~Physics3DRigidBody() override;
    bool init(Physics3DRigidBodyDes* info);

    PhysicsObjType getObjType() const override { return PhysicsObjType::RIGID_BODY; }
    Mat4 getWorldTransform() const override;
    btRigidBody* getRigidBody() const { return _body.get(); }

    void applyForce(const Vec3& force, const Vec3& relPos);
    void setLinearVelocity(const Vec3& v);
    void applyCentralForce(const Vec3& force);
    void applyCentralImpulse(const Vec3& impulse);
    void applyTorque(const Vec3& torque);
    void applyTorqueImpulse(const Vec3& torque);
    void applyImpulse(const Vec3& impulse, const Vec3& relPos);
    void applyDamping(float timeStep);
    void setGravity(const Vec3& g);
    Vec3 getGravity() const;
    void setMassProps(float mass, const Vec3& inertia);
    float getInvMass() const;
    Vec3 getTotalForce() const;
    Vec3 getTotalTorque() const;
    void setDamping(float linDamping, float angDamping);
    float getLinearDamping() const;
    float getAngularDamping() const;
    void setFriction(float f);
    float getFriction() const;
    void setRollingFriction(float f);
    float getRollingFriction() const;
    void setRestitution(float r);
    float getRestitution() const;
    void setHitFraction(float f);
    float getHitFraction() const;
    void setCcdMotionThreshold(float t);
    float getCcdMotionThreshold() const;
    void setCcdSweptSphereRadius(float r);
    float getCcdSweptSphereRadius() const;
    Vec3 getLinearVelocity() const;
    void setAngularVelocity(const Vec3& v);
    Vec3 getAngularVelocity() const;
    void setAngularFactor(const Vec3& f);
    void setAngularFactor(float f);
    Vec3 getAngularFactor() const;
    void setLinearFactor(const Vec3& f);
    Vec3 getLinearFactor() const;
    void setInvInertiaDiagLocal(const Vec3& v);
    Vec3 getInvInertiaDiagLocal() const;
    void setCenterOfMassTransform(const Mat4& m);
    Mat4 getCenterOfMassTransform() const;
    void setKinematic(bool kinematic);
    bool isKinematic() const;
    void setActive(bool active);
    void addConstraint(Physics3DConstraint* c);
    void removeConstraint(Physics3DConstraint* c);
    void removeConstraint(unsigned int idx);
    Physics3DConstraint* getConstraint(unsigned int idx) const;
    unsigned int getConstraintCount() const { return static_cast<unsigned int>(_constraints.size()); }

private:
    std::unique_ptr<btDefaultMotionState> _motion;
    std::unique_ptr<btRigidBody> _body;
    Physics3DShape* _shape = nullptr;  // retained
    Vector<Physics3DConstraint*> _constraints;
};

class Physics3DComponent;

class Physics3DWorld : public Ref {
public:
    struct HitResult {
        Vec3 hitPosition;
        Vec3 hitNormal;
        Physics3DObject* hitObj = nullptr;
    };

    static Physics3DWorld* create();
    Physics3DWorld();
    ~Physics3DWorld() override;

    void setGravity(const Vec3& gravity);
    Vec3 getGravity() const;
    // Retains the object; an object of another world is moved here.
    void addPhysics3DObject(Physics3DObject* obj);
    // During collision callbacks the removal waits until the step ends.
    void removePhysics3DObject(Physics3DObject* obj);
    void removeAllPhysics3DObjects();
    void addPhysics3DConstraint(Physics3DConstraint* c, bool disableCollisionsBetweenLinkedObjs = true);
    void removePhysics3DConstraint(Physics3DConstraint* c);
    void removeAllPhysics3DConstraints();
    // Advances by dt in fixed steps of 1/60 s, syncing components before and after and
    // then reporting collisions to the objects that asked for them.
    void stepSimulate(float dt);
    bool needCollisionChecking() const;
    void collisionChecking();
    void setGhostPairCallback() { _ghostPairs = true; }
    void setDebugDrawEnable(bool enable) { _debugDraw = enable; }
    bool isDebugDrawEnabled() const { return _debugDraw; }
    // Headless: counts the request.
    void debugDraw(Renderer* renderer);
    unsigned int getDebugDrawCount() const { return _debugDraws; }
    // The first object on the segment from start to end; false and `result` untouched when none.
    bool rayCast(const Vec3& startPos, const Vec3& endPos, HitResult* result);

    const Vector<Physics3DObject*>& getObjects() const { return _objects; }
    void addComponent(Physics3DComponent* component);
    void removeComponent(Physics3DComponent* component);

private:
    void detach(Physics3DObject* obj);
    struct Native;
    std::unique_ptr<Native> _native;
    Vector<Physics3DObject*> _objects;
    Vector<Physics3DConstraint*> _constraints;
    std::vector<Physics3DComponent*> _components;  // not retained: a component leaves when it goes
    std::vector<Physics3DObject*> _pendingRemovals;
    bool _inCallbacks = false;
    bool _debugDraw = false;
    bool _ghostPairs = false;
    unsigned int _debugDraws = 0;
};

class Physics3DComponent : public Component {
public:
    enum class PhysicsSyncFlag { NONE = 0, NODE_TO_PHYSICS = 1, PHYSICS_TO_NODE = 2, NODE_AND_NODE = 3 };

    static Physics3DComponent* create();
    static Physics3DComponent* create(Physics3DObject* obj, const Vec3& translateInPhysics = Vec3(),
                                      const Quaternion& rotInPhysics = Quaternion());
    static std::string& getPhysics3DComponentName();

    Physics3DComponent();
    ~Physics3DComponent() override;
    void setPhysics3DObject(Physics3DObject* obj);
    Physics3DObject* getPhysics3DObject() const { return _object; }
    void setSyncFlag(PhysicsSyncFlag flag) { _syncFlag = flag; }
    PhysicsSyncFlag getSyncFlag() const { return _syncFlag; }
    void setTransformInPhysics(const Vec3& translate, const Quaternion& rot);
    void addToPhysicsWorld(Physics3DWorld* world);
    // The body takes the node's world position and rotation (plus the offset in physics).
    void syncNodeToPhysics();
    // The node takes the body's position (less the offset), in its parent's space, and rotation.
    void syncPhysicsToNode();
    void onRemove() override;

private:
    Physics3DObject* _object = nullptr;  // retained
    Physics3DWorld* _world = nullptr;    // not retained: the world forgets the component when it goes
    PhysicsSyncFlag _syncFlag = PhysicsSyncFlag::NODE_AND_NODE;
    Vec3 _translateInPhysics;
    Quaternion _rotationInPhysics;
    friend class Physics3DWorld;
};

} // namespace cc
