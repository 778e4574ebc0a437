// 3D physics on Bullet: shapes, rigid bodies, a world stepped by its scene, and the
// component that keeps a node and its body in step.
#pragma once
#include "engine/base/Ref.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class btCollisionShape;
class btRigidBody;
class btCollisionObject;
class btTypedConstraint;
class btDiscreteDynamicsWorld;
struct btDefaultMotionState;

namespace cc {

class Node;
class Renderer;
class Physics3DObject;
class Physics3DWorld;
class Physics3DShape;
class Physics3DRigidBody;
class Physics3DConstraint;

struct Physics3DCollisionInfo {
    struct CollisionPoint {
        Vec3 localPositionOnA, worldPositionOnA, localPositionOnB, worldPositionOnB, worldNormalOnB;
    };
    Physics3DObject* objA = nullptr;
    Physics3DObject* objB = nullptr;
    std::vector<CollisionPoint> collisionPointList;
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
    std::vector<Physics3DConstraint*> _constraints;  // not retained: a joint that goes leaves the list
    friend class Physics3DConstraint;
};

struct Physics3DColliderDes {
    Physics3DShape* shape = nullptr;
    Mat4 originalTransform;
    bool isTrigger = false;
};

// A collision object that physics does not move: its node (through a component) or the
// program places it. Bodies bounce off a solid collider; a trigger lets them pass and
// reports each object that starts or stops touching it after the step.
class Physics3DCollider : public Physics3DObject {
public:
    using TriggerFunc = std::function<void(Physics3DObject*)>;
    // Null without a shape.
    static Physics3DCollider* create(Physics3DColliderDes* info);
    Physics3DCollider();
    ~Physics3DCollider() override;
    bool init(Physics3DColliderDes* info);

    PhysicsObjType getObjType() const override { return PhysicsObjType::COLLIDER; }
    Mat4 getWorldTransform() const override;
    void setWorldTransform(const Mat4& transform);
    btCollisionObject* getCollisionObject() const;
    void setTrigger(bool isTrigger);
    bool isTrigger() const { return _trigger; }
    TriggerFunc onTriggerEnter;
    TriggerFunc onTriggerExit;
    // The objects touching the trigger as of the last step.
    const std::vector<Physics3DObject*>& getObjectsInside() const { return _inside; }

private:
    std::unique_ptr<btCollisionObject> _ghost;
    Physics3DShape* _shape = nullptr;  // retained
    bool _trigger = false;
    std::vector<Physics3DObject*> _inside;  // objects of the same world, forgotten when they leave it
    friend class Physics3DWorld;
};

// A joint between one or two rigid bodies over Bullet's. The joint keeps its bodies alive
// while it refers to them; a body lists the joints added to it without keeping them alive
// (each side forgets the other when it goes). A joint made by `new` has no native joint
// until a create or init gives it one: its setters then do nothing and its getters answer 0.
class Physics3DConstraint : public Ref {
public:
    enum class ConstraintType { UNKNOWN = 0, POINT_TO_POINT, HINGE, SLIDER, CONE_TWIST, SIX_DOF };

    ~Physics3DConstraint() override;
    // Above this impulse in one step the joint breaks: Bullet disables it.
    float getBreakingImpulse() const;
    void setBreakingImpulse(float impulse);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    Physics3DRigidBody* getBodyA() const { return _bodyA; }
    Physics3DRigidBody* getBodyB() const { return _bodyB; }
    ConstraintType getConstraintType() const { return _type; }
    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    int getOverrideNumSolverIterations() const;
    void setOverrideNumSolverIterations(int iterations);
    btTypedConstraint* getbtContraint() const { return _constraint.get(); }
    // Takes the native joint (null: refused) and retains the bodies it refers to.
    bool adopt(btTypedConstraint* constraint, Physics3DRigidBody* a, Physics3DRigidBody* b);

protected:
    explicit Physics3DConstraint(ConstraintType type);
    template <class T>
    T* native() const {
        return static_cast<T*>(_constraint.get());
    }

private:
    std::unique_ptr<btTypedConstraint> _constraint;
    Physics3DRigidBody* _bodyA = nullptr;  // retained
    Physics3DRigidBody* _bodyB = nullptr;  // retained
    ConstraintType _type;
    void* _userData = nullptr;
    std::vector<Physics3DRigidBody*> _listedBy;  // bodies whose joint list names this joint
    friend class Physics3DRigidBody;
};

class Physics3DPointToPointConstraint : public Physics3DConstraint {
public:
    // Null when a body is missing or has no native body.
    static Physics3DPointToPointConstraint* create(Physics3DRigidBody* rbA, const Vec3& pivotPointInA);
    static Physics3DPointToPointConstraint* create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                   const Vec3& pivotPointInA, const Vec3& pivotPointInB);
    Physics3DPointToPointConstraint();
    // False when the joint already has a native joint or a body is unfit.
    bool init(Physics3DRigidBody* rbA, const Vec3& pivotPointInA);
    bool init(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB, const Vec3& pivotPointInA, const Vec3& pivotPointInB);
    void setPivotPointInA(const Vec3& pivotA);
    void setPivotPointInB(const Vec3& pivotB);
    Vec3 getPivotPointInA() const;
    Vec3 getPivotPointInB() const;
};

class Physics3DHingeConstraint : public Physics3DConstraint {
public:
    static Physics3DHingeConstraint* create(Physics3DRigidBody* rbA, const Vec3& pivotInA, const Vec3& axisInA,
                                            bool useReferenceFrameA = false);
    static Physics3DHingeConstraint* create(Physics3DRigidBody* rbA, const Mat4& rbAFrame,
                                            bool useReferenceFrameA = false);
    static Physics3DHingeConstraint* create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB, const Vec3& pivotInA,
                                            const Vec3& pivotInB, const Vec3& axisInA, const Vec3& axisInB,
                                            bool useReferenceFrameA = false);
    static Physics3DHingeConstraint* create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB, const Mat4& rbAFrame,
                                            const Mat4& rbBFrame, bool useReferenceFrameA = false);
    Physics3DHingeConstraint();

    Mat4 getFrameOffsetA() const;
    Mat4 getFrameOffsetB() const;
    Mat4 getAFrame() const { return getFrameOffsetA(); }
    Mat4 getBFrame() const { return getFrameOffsetB(); }
    void setFrames(const Mat4& frameA, const Mat4& frameB);
    void setAngularOnly(bool angularOnly);
    bool getAngularOnly() const;
    void enableAngularMotor(bool enableMotor, float targetVelocity, float maxMotorImpulse);
    void enableMotor(bool enableMotor);
    bool getEnableAngularMotor() const;
    float getMotorTargetVelosity() const;
    void setMaxMotorImpulse(float maxMotorImpulse);
    float getMaxMotorImpulse() const;
    void setLimit(float low, float high, float softness = 0.9f, float biasFactor = 0.3f,
                  float relaxationFactor = 1.0f);
    float getLowerLimit() const;
    float getUpperLimit() const;
    void setAxis(const Vec3& axisInA);
    // The angle of B about the hinge axis relative to A: now, or for the given placements.
    float getHingeAngle();
    float getHingeAngle(const Mat4& transA, const Mat4& transB);
    bool getUseFrameOffset() const;
    void setUseFrameOffset(bool frameOffsetOnOff);
};

class Physics3DSliderConstraint : public Physics3DConstraint {
public:
    static Physics3DSliderConstraint* create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB, const Mat4& frameInA,
                                             const Mat4& frameInB, bool useLinearReferenceFrameA);
    Physics3DSliderConstraint();

    Mat4 getFrameOffsetA() const;
    Mat4 getFrameOffsetB() const;
    void setFrames(const Mat4& frameA, const Mat4& frameB);
    // The offset along the slide axis and the turn about it, as of the last step.
    float getLinearPos() const;
    float getAngularPos() const;
    bool getUseLinearReferenceFrameA() const;
    bool getUseFrameOffset() const;
    void setUseFrameOffset(bool frameOffsetOnOff);
    bool getPoweredLinMotor() const;
    void setPoweredLinMotor(bool onOff);
    bool getPoweredAngMotor() const;
    void setPoweredAngMotor(bool onOff);
// The number settings, each a getter and a setter: limits, motors, and the softness,
// restitution and damping of the slide (Dir), the limits (Lim) and the off-axis (Ortho) parts.
#define CC_PHYSICS3D_SLIDER_NUMBERS(X)                                                                    \
    X(LowerLinLimit) X(UpperLinLimit) X(LowerAngLimit) X(UpperAngLimit)                                   \
    X(TargetLinMotorVelocity) X(MaxLinMotorForce) X(TargetAngMotorVelocity) X(MaxAngMotorForce)           \
    X(SoftnessDirLin) X(RestitutionDirLin) X(DampingDirLin) X(SoftnessDirAng) X(RestitutionDirAng)        \
    X(DampingDirAng) X(SoftnessLimLin) X(RestitutionLimLin) X(DampingLimLin) X(SoftnessLimAng)            \
    X(RestitutionLimAng) X(DampingLimAng) X(SoftnessOrthoLin) X(RestitutionOrthoLin) X(DampingOrthoLin)   \
    X(SoftnessOrthoAng) X(RestitutionOrthoAng) X(DampingOrthoAng)
#define CC_PHYSICS3D_SLIDER_DECLARE(name) \
    float get##name() const;              \
    void set##name(float value);
    CC_PHYSICS3D_SLIDER_NUMBERS(CC_PHYSICS3D_SLIDER_DECLARE)
#undef CC_PHYSICS3D_SLIDER_DECLARE
};

class Physics3DConeTwistConstraint : public Physics3DConstraint {
public:
    static Physics3DConeTwistConstraint* create(Physics3DRigidBody* rbA, const Mat4& frameA);
    static Physics3DConeTwistConstraint* create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB, const Mat4& frameA,
                                                const Mat4& frameB);
    Physics3DConeTwistConstraint();

    // Swing spans about the frame's z and y axes and the twist span about its x axis, in radians.
    void setLimit(float swingSpan1, float swingSpan2, float twistSpan, float softness = 1.f, float biasFactor = 0.3f,
                  float relaxationFactor = 1.f);
    float getSwingSpan1() const;
    float getSwingSpan2() const;
    float getTwistSpan() const;
    float getTwistAngle() const;
    void setDamping(float damping);
    void enableMotor(bool b);
    void setMaxMotorImpulse(float maxMotorImpulse);
    void setMaxMotorImpulseNormalized(float maxMotorImpulse);
    float getFixThresh() const;
    void setFixThresh(float fixThresh);
    // The point on the cone's edge at that angle and distance, in A's frame.
    Vec3 GetPointForAngle(float fAngleInRadians, float fLength) const;
    virtual void setFrames(const Mat4& frameA, const Mat4& frameB);
    Mat4 getFrameOffsetA() const;
    Mat4 getFrameOffsetB() const;
    Mat4 getAFrame() const { return getFrameOffsetA(); }
    Mat4 getBFrame() const { return getFrameOffsetB(); }
};

// Six degrees of freedom, each free, locked or limited: linear limits along the frame's axes,
// angular limits about them (a lower limit above the upper one leaves the axis free).
class Physics3D6DofConstraint : public Physics3DConstraint {
public:
    // One body: it is joined to the world as body B.
    static Physics3D6DofConstraint* create(Physics3DRigidBody* rbB, const Mat4& frameInB,
                                           bool useLinearReferenceFrameB);
    static Physics3D6DofConstraint* create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB, const Mat4& frameInA,
                                           const Mat4& frameInB, bool useLinearReferenceFrameA);
    Physics3D6DofConstraint();

    void setLinearLowerLimit(const Vec3& linearLower);
    Vec3 getLinearLowerLimit() const;
    void setLinearUpperLimit(const Vec3& linearUpper);
    Vec3 getLinearUpperLimit() const;
    void setAngularLowerLimit(const Vec3& angularLower);
    Vec3 getAngularLowerLimit() const;
    void setAngularUpperLimit(const Vec3& angularUpper);
    Vec3 getAngularUpperLimit() const;
    // Axes 0-2 linear, 3-5 angular; false for another number.
    bool isLimited(int limitIndex) const;
    bool getUseFrameOffset() const;
    void setUseFrameOffset(bool frameOffsetOnOff);
};

class Physics3DComponent;

class Physics3DWorld : public Ref, public ScenePart {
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
    // The scene's: stepped every frame, retained by the scene and released with it.
    void stepWithScene(float deltaTime) override { stepSimulate(deltaTime); }
    Physics3DWorld* asPhysics3DWorld() override { return this; }
    void joinScene() override { retain(); }
    void leaveScene() override { release(); }
    bool needCollisionChecking() const;
    void collisionChecking();
    // Lets ghost objects keep their lists of overlapping pairs (the triggers do not need it).
    void setGhostPairCallback();
    void setDebugDrawEnable(bool enable) { _debugDraw = enable; }
    bool isDebugDrawEnabled() const { return _debugDraw; }
    // When enabled, counts the request and draws every object's wireframe (Bullet's debug
    // lines) in world space; the scene asks once per drawing, after its cameras, with the
    // projection of its debug camera (Scene::setPhysics3DDebugCamera) or its default camera.
    void debugDraw(Renderer* renderer);
    void drawDebugWithScene(Renderer* renderer) override { debugDraw(renderer); }
    bool isDebugDrawingWithScene() const override { return _debugDraw; }
    unsigned int getDebugDrawCount() const { return _debugDraws; }
    // The first object on the segment from start to end; false and `result` untouched when none.
    bool rayCast(const Vec3& startPos, const Vec3& endPos, HitResult* result);

    const Vector<Physics3DObject*>& getObjects() const { return _objects; }
    void addComponent(Physics3DComponent* component);
    void removeComponent(Physics3DComponent* component);

private:
    void detach(Physics3DObject* obj);
    // Enter and exit reports of the triggers, from the contacts of the last step.
    void reportTriggers();
    // Takes out the objects whose removal waited for the callbacks to end.
    void flushRemovals();
    struct Native;
    std::unique_ptr<Native> _native;
    Vector<Physics3DObject*> _objects;
    Vector<Physics3DConstraint*> _constraints;
    std::vector<Physics3DComponent*> _components;  // not retained: a component leaves when it goes
    std::vector<Physics3DObject*> _pendingRemovals;
    bool _inCallbacks = false;
    bool _debugDraw = false;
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
    void onEnter() override;
    // Takes the object out of the world that onEnter brought it into.
    void onExit() override;

private:
    Physics3DObject* _object = nullptr;  // retained
    bool _enteredWorld = false;
    Physics3DWorld* _world = nullptr;    // not retained: the world forgets the component when it goes
    PhysicsSyncFlag _syncFlag = PhysicsSyncFlag::NODE_AND_NODE;
    Vec3 _translateInPhysics;
    Quaternion _rotationInPhysics;
    friend class Physics3DWorld;
};

} // namespace cc
