// The joints of the 3d physics over Bullet's constraints.
#include "engine/physics3d/Physics3D.h"
#include "engine/base/internal/Making.h"
#include "engine/physics3d/internal/Physics3DConvert.h"

#include <algorithm>

namespace cc {

using physics3d::autoreleased;
using physics3d::fromBt;
using physics3d::toBt;

namespace {

// The native body of a rigid body that has one, else null.
btRigidBody* nativeBody(Physics3DRigidBody* body) { return body ? body->getRigidBody() : nullptr; }

// A joint made by `new` and handed a native joint by `init`; destroyed when that fails.
template <class Joint, class... Args>
Joint* createJoint(Args&&... args) {
    auto* joint = new Joint();
    // The argument types pick the init overload: a body and one pivot tie it to the world, two
    // bodies and two pivots tie them to each other. A failed init gives the caller null.
    return making::autoreleasedIf(joint, joint->init(std::forward<Args>(args)...));
}

} // namespace

// --- the base ---

Physics3DConstraint::Physics3DConstraint(ConstraintType type) : _type(type) {}
// These constructors only record the type. The native joint comes later through adopt, and until
// then the accessors below return their fallbacks.
Physics3DPointToPointConstraint::Physics3DPointToPointConstraint() : Physics3DConstraint(ConstraintType::POINT_TO_POINT) {}
Physics3DHingeConstraint::Physics3DHingeConstraint() : Physics3DConstraint(ConstraintType::HINGE) {}
Physics3DSliderConstraint::Physics3DSliderConstraint() : Physics3DConstraint(ConstraintType::SLIDER) {}
Physics3DConeTwistConstraint::Physics3DConeTwistConstraint() : Physics3DConstraint(ConstraintType::CONE_TWIST) {}
Physics3D6DofConstraint::Physics3D6DofConstraint() : Physics3DConstraint(ConstraintType::SIX_DOF) {}

// Takes the joint out of the lists of the bodies that name it, then destroys the native joint,
// then gives up the two body references taken in adopt.
Physics3DConstraint::~Physics3DConstraint() {
    // _listedBy holds the bodies whose _constraints may contain this joint. Those lists hold plain
    // pointers, so an entry left behind would dangle.
    for (auto* body : _listedBy) {
        auto& list = body->_constraints;
        // Erase-remove drops each occurrence, and does nothing if the joint is not in the list.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    _constraint.reset();  // before the bodies it refers to
    // Either side can be null: joints made from one body leave the other empty.
    if (_bodyA) _bodyA->release();
    if (_bodyB) _bodyB->release();
}

// Takes ownership of the native joint and retains the bodies, because Bullet's joint keeps
// references to their native bodies and must not outlive them. Null is allowed for a body. It is
// meant to run once per joint: the old _bodyA and _bodyB are overwritten without a release, which
// is why the init methods refuse a joint that already has a native one.
bool Physics3DConstraint::adopt(btTypedConstraint* constraint, Physics3DRigidBody* a, Physics3DRigidBody* b) {
    // Nothing has been changed yet, so a failed call leaves the joint as it was.
    if (!constraint) return false;
    _constraint.reset(constraint);
    _bodyA = a;
    _bodyB = b;
    if (a) a->retain();
    if (b) b->retain();
    return true;
}

// Declares `joint` as the native joint of the given Bullet type and leaves the method with the
// fallback when there is none. Void methods pass an empty fallback, giving a bare return. It
// expands to several statements, so it belongs at the top of a method body, never under an
// unbraced if, and whatever follows may use `joint` without a null check.
#define JOINT_OR(Type, fallback)     \
    auto* joint = native<Type>();    \
    if (!joint) return fallback;

float Physics3DConstraint::getBreakingImpulse() const {
    JOINT_OR(btTypedConstraint, 0.f) return float(joint->getBreakingImpulseThreshold());
}
// Bullet's solver disables a joint once the impulse it applies reaches this threshold, after which
// isEnabled reports false. The joint object itself stays alive and can be enabled again.
void Physics3DConstraint::setBreakingImpulse(float impulse) {
    JOINT_OR(btTypedConstraint, ) joint->setBreakingImpulseThreshold(impulse);
}
bool Physics3DConstraint::isEnabled() const { JOINT_OR(btTypedConstraint, false) return joint->isEnabled(); }
void Physics3DConstraint::setEnabled(bool enabled) {
    JOINT_OR(btTypedConstraint, ) joint->setEnabled(enabled);
    // A sleeping body would not notice the change until something woke it.
    joint->getRigidBodyA().activate();
    // The native references are used rather than _bodyA and _bodyB, since one of those may be
    // null. For a joint made from one body Bullet supplies its shared fixed body as the other
    // side, so both calls have a target.
    joint->getRigidBodyB().activate();
}
int Physics3DConstraint::getOverrideNumSolverIterations() const {
    JOINT_OR(btTypedConstraint, 0) return joint->getOverrideNumSolverIterations();
}
// A value above zero replaces the world's solver iteration count for this joint. Bullet starts it
// at -1, and zero or less means the world's count is used.
void Physics3DConstraint::setOverrideNumSolverIterations(int iterations) {
    JOINT_OR(btTypedConstraint, ) joint->setOverrideNumSolverIterations(iterations);
}

// --- point to point ---

Physics3DPointToPointConstraint* Physics3DPointToPointConstraint::create(Physics3DRigidBody* rbA,
                                                                         const Vec3& pivotPointInA) {
    return createJoint<Physics3DPointToPointConstraint>(rbA, pivotPointInA);
}
Physics3DPointToPointConstraint* Physics3DPointToPointConstraint::create(Physics3DRigidBody* rbA,
                                                                         Physics3DRigidBody* rbB,
                                                                         const Vec3& pivotPointInA,
                                                                         const Vec3& pivotPointInB) {
    return createJoint<Physics3DPointToPointConstraint>(rbA, rbB, pivotPointInA, pivotPointInB);
}

// Ties a point of the body to a fixed point in the world. Bullet works out that world point from
// the body's pose at this moment, so the body should be in place first. An unrotated body at (0,
// 5, 0) with pivot (0, 1, 0) is anchored at (0, 6, 0).
bool Physics3DPointToPointConstraint::init(Physics3DRigidBody* rbA, const Vec3& pivotPointInA) {
    // A second init is refused because adopt would overwrite the retained bodies. The native body
    // is checked here since the next line dereferences it.
    if (getbtContraint() || !nativeBody(rbA)) return false;
    return adopt(new btPoint2PointConstraint(*nativeBody(rbA), toBt(pivotPointInA)), rbA, nullptr);
}
bool Physics3DPointToPointConstraint::init(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                           const Vec3& pivotPointInA, const Vec3& pivotPointInB) {
    // Both bodies need a native body; otherwise the joint stays empty and create returns null.
    if (getbtContraint() || !nativeBody(rbA) || !nativeBody(rbB)) return false;
    return adopt(new btPoint2PointConstraint(*nativeBody(rbA), *nativeBody(rbB), toBt(pivotPointInA),
                                             toBt(pivotPointInB)),
                 rbA, rbB);
}
void Physics3DPointToPointConstraint::setPivotPointInA(const Vec3& pivotA) {
    JOINT_OR(btPoint2PointConstraint, ) joint->setPivotA(toBt(pivotA));
}
// With a joint made from one body, side B is Bullet's fixed body at the world origin, so this
// pivot is a world position and changing it drags body A along. With two bodies it is in body B's
// space.
void Physics3DPointToPointConstraint::setPivotPointInB(const Vec3& pivotB) {
    JOINT_OR(btPoint2PointConstraint, ) joint->setPivotB(toBt(pivotB));
}
Vec3 Physics3DPointToPointConstraint::getPivotPointInA() const {
    JOINT_OR(btPoint2PointConstraint, Vec3()) return fromBt(joint->getPivotInA());
}
Vec3 Physics3DPointToPointConstraint::getPivotPointInB() const {
    JOINT_OR(btPoint2PointConstraint, Vec3()) return fromBt(joint->getPivotInB());
}

// --- hinge ---

namespace {
// Bodies checked, then the native joint built by `make` and handed to the new joint.
template <class Joint, class Make>
Joint* createWith(Physics3DRigidBody* a, Physics3DRigidBody* b, bool needsB, Make&& make) {
    // The check comes before `make` runs, because the lambdas dereference the native bodies
    // without testing them. When needsB is false, b is ignored altogether.
    if (!nativeBody(a) || (needsB && !nativeBody(b))) return nullptr;
    auto* joint = new Joint();
    // The result of adopt needs no check: the lambdas return a fresh `new`, which is never null.
    joint->adopt(make(), a, needsB ? b : nullptr);
    return autoreleased(joint);
}
} // namespace

Physics3DHingeConstraint* Physics3DHingeConstraint::create(Physics3DRigidBody* rbA, const Vec3& pivotInA,
                                                           const Vec3& axisInA, bool useReferenceFrameA) {
    // The pivot and axis are in the body's space, and Bullet derives the matching world side from
    // the body's current pose. useReferenceFrameA selects the sign with which Bullet measures the
    // hinge angle, so it also affects how limits and motor direction read.
    return createWith<Physics3DHingeConstraint>(rbA, nullptr, false, [&] {
        return new btHingeConstraint(*nativeBody(rbA), toBt(pivotInA), toBt(axisInA), useReferenceFrameA);
    });
}
Physics3DHingeConstraint* Physics3DHingeConstraint::create(Physics3DRigidBody* rbA, const Mat4& rbAFrame,
                                                           bool useReferenceFrameA) {
    // The hinge turns about the Z axis of the given frame, and the frame's origin is the pivot.
    return createWith<Physics3DHingeConstraint>(rbA, nullptr, false, [&] {
        return new btHingeConstraint(*nativeBody(rbA), toBt(rbAFrame), useReferenceFrameA);
    });
}
Physics3DHingeConstraint* Physics3DHingeConstraint::create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                           const Vec3& pivotInA, const Vec3& pivotInB,
                                                           const Vec3& axisInA, const Vec3& axisInB,
                                                           bool useReferenceFrameA) {
    return createWith<Physics3DHingeConstraint>(rbA, rbB, true, [&] {
        // Each axis is in its own body's space. The two should describe the same line in the
        // world, or the solver will pull the bodies round until they do.
        btVector3 axisA = toBt(axisInA), axisB = toBt(axisInB);
        return new btHingeConstraint(*nativeBody(rbA), *nativeBody(rbB), toBt(pivotInA), toBt(pivotInB), axisA,
                                     axisB, useReferenceFrameA);
    });
}
Physics3DHingeConstraint* Physics3DHingeConstraint::create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                           const Mat4& rbAFrame, const Mat4& rbBFrame,
                                                           bool useReferenceFrameA) {
    return createWith<Physics3DHingeConstraint>(rbA, rbB, true, [&] {
        return new btHingeConstraint(*nativeBody(rbA), *nativeBody(rbB), toBt(rbAFrame), toBt(rbBFrame),
                                     useReferenceFrameA);
    });
}

Mat4 Physics3DHingeConstraint::getFrameOffsetA() const {
    JOINT_OR(btHingeConstraint, Mat4()) return fromBt(joint->getFrameOffsetA());
}
Mat4 Physics3DHingeConstraint::getFrameOffsetB() const {
    JOINT_OR(btHingeConstraint, Mat4()) return fromBt(joint->getFrameOffsetB());
}
// Both frames are replaced together. For a hinge made from one body, frame B is relative to the
// fixed body and so is in world space.
void Physics3DHingeConstraint::setFrames(const Mat4& frameA, const Mat4& frameB) {
    JOINT_OR(btHingeConstraint, ) joint->setFrames(toBt(frameA), toBt(frameB));
}
// When set, Bullet stops holding the two pivots together and constrains only the rotation.
void Physics3DHingeConstraint::setAngularOnly(bool angularOnly) {
    JOINT_OR(btHingeConstraint, ) joint->setAngularOnly(angularOnly);
}
bool Physics3DHingeConstraint::getAngularOnly() const {
    JOINT_OR(btHingeConstraint, false) return joint->getAngularOnly();
}
// Sets the switch, the target velocity in radians per second and the impulse cap in one go. The
// bodies are then woken, since Bullet does not solve joints between sleeping bodies and the motor
// would not start.
void Physics3DHingeConstraint::enableAngularMotor(bool enableMotor, float targetVelocity, float maxMotorImpulse) {
    JOINT_OR(btHingeConstraint, ) joint->enableAngularMotor(enableMotor, targetVelocity, maxMotorImpulse);
    joint->getRigidBodyA().activate();
    joint->getRigidBodyB().activate();
}
// Switches the motor without touching the velocity and impulse cap set earlier, then wakes the
// bodies as enableAngularMotor does.
void Physics3DHingeConstraint::enableMotor(bool enableMotor) {
    JOINT_OR(btHingeConstraint, ) joint->enableMotor(enableMotor);
    joint->getRigidBodyA().activate();
    joint->getRigidBodyB().activate();
}
bool Physics3DHingeConstraint::getEnableAngularMotor() const {
    // Bullet declares this getter non-const although it only reads, hence the const_cast. The same
    // holds for the other casts in the getters below.
    JOINT_OR(btHingeConstraint, false) return const_cast<btHingeConstraint*>(joint)->getEnableAngularMotor();
}
float Physics3DHingeConstraint::getMotorTargetVelosity() const {
    JOINT_OR(btHingeConstraint, 0.f) return float(const_cast<btHingeConstraint*>(joint)->getMotorTargetVelocity());
}
void Physics3DHingeConstraint::setMaxMotorImpulse(float maxMotorImpulse) {
    JOINT_OR(btHingeConstraint, ) joint->setMaxMotorImpulse(maxMotorImpulse);
}
float Physics3DHingeConstraint::getMaxMotorImpulse() const {
    JOINT_OR(btHingeConstraint, 0.f) return float(const_cast<btHingeConstraint*>(joint)->getMaxMotorImpulse());
}
// Limits are in radians. A low above the high leaves the hinge free, and equal values hold it at
// one angle: -0.5 and 0.5 allow half a radian each way, while 1 and -1 remove the limit.
void Physics3DHingeConstraint::setLimit(float low, float high, float softness, float biasFactor,
                                        float relaxationFactor) {
    JOINT_OR(btHingeConstraint, ) joint->setLimit(low, high, softness, biasFactor, relaxationFactor);
}
float Physics3DHingeConstraint::getLowerLimit() const {
    JOINT_OR(btHingeConstraint, 0.f) return float(joint->getLowerLimit());
}
float Physics3DHingeConstraint::getUpperLimit() const {
    JOINT_OR(btHingeConstraint, 0.f) return float(joint->getUpperLimit());
}
void Physics3DHingeConstraint::setAxis(const Vec3& axisInA) {
    JOINT_OR(btHingeConstraint, ) btVector3 axis = toBt(axisInA);
    // fuzzyZero also catches vectors too short to give a reliable direction. The old axis is kept
    // in that case.
    if (axis.fuzzyZero()) return;  // no direction to turn about
    // The axis is in body A's space, and Bullet rebuilds side B from the bodies' current poses, so
    // the result depends on where they are when this is called.
    joint->setAxis(axis);
}
// Measured from the current poses of the two bodies.
float Physics3DHingeConstraint::getHingeAngle() { JOINT_OR(btHingeConstraint, 0.f) return float(joint->getHingeAngle()); }
// Measures the angle the hinge would have with the bodies at these two poses, without moving them.
float Physics3DHingeConstraint::getHingeAngle(const Mat4& transA, const Mat4& transB) {
    JOINT_OR(btHingeConstraint, 0.f) return float(joint->getHingeAngle(toBt(transA), toBt(transB)));
}
bool Physics3DHingeConstraint::getUseFrameOffset() const {
    JOINT_OR(btHingeConstraint, false) return const_cast<btHingeConstraint*>(joint)->getUseFrameOffset();
}
void Physics3DHingeConstraint::setUseFrameOffset(bool frameOffsetOnOff) {
    JOINT_OR(btHingeConstraint, ) joint->setUseFrameOffset(frameOffsetOnOff);
}

// --- slider ---

Physics3DSliderConstraint* Physics3DSliderConstraint::create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                             const Mat4& frameInA, const Mat4& frameInB,
                                                             bool useLinearReferenceFrameA) {
    // The bodies slide along, and turn about, the X axis of the frames. useLinearReferenceFrameA
    // chooses whose frame the linear motion is measured in, A's when true and B's when false.
    return createWith<Physics3DSliderConstraint>(rbA, rbB, true, [&] {
        return new btSliderConstraint(*nativeBody(rbA), *nativeBody(rbB), toBt(frameInA), toBt(frameInB),
                                      useLinearReferenceFrameA);
    });
}

Mat4 Physics3DSliderConstraint::getFrameOffsetA() const {
    JOINT_OR(btSliderConstraint, Mat4()) return fromBt(joint->getFrameOffsetA());
}
Mat4 Physics3DSliderConstraint::getFrameOffsetB() const {
    JOINT_OR(btSliderConstraint, Mat4()) return fromBt(joint->getFrameOffsetB());
}
void Physics3DSliderConstraint::setFrames(const Mat4& frameA, const Mat4& frameB) {
    JOINT_OR(btSliderConstraint, ) joint->setFrames(toBt(frameA), toBt(frameB));
}
// Returns the position Bullet stored when it last evaluated the joint's limits, so a body moved by
// hand does not show here until the next evaluation. getAngularPos works the same way.
float Physics3DSliderConstraint::getLinearPos() const {
    JOINT_OR(btSliderConstraint, 0.f) return float(joint->getLinearPos());
}
float Physics3DSliderConstraint::getAngularPos() const {
    JOINT_OR(btSliderConstraint, 0.f) return float(joint->getAngularPos());
}
bool Physics3DSliderConstraint::getUseLinearReferenceFrameA() const {
    JOINT_OR(btSliderConstraint, false) return joint->getUseLinearReferenceFrameA();
}
bool Physics3DSliderConstraint::getUseFrameOffset() const {
    JOINT_OR(btSliderConstraint, false) return const_cast<btSliderConstraint*>(joint)->getUseFrameOffset();
}
void Physics3DSliderConstraint::setUseFrameOffset(bool frameOffsetOnOff) {
    JOINT_OR(btSliderConstraint, ) joint->setUseFrameOffset(frameOffsetOnOff);
}
bool Physics3DSliderConstraint::getPoweredLinMotor() const {
    JOINT_OR(btSliderConstraint, false) return const_cast<btSliderConstraint*>(joint)->getPoweredLinMotor();
}
// Only the switch changes here; the motor's speed and force are separate values. The bodies are
// woken because a sleeping pair would not be driven.
void Physics3DSliderConstraint::setPoweredLinMotor(bool onOff) {
    JOINT_OR(btSliderConstraint, ) joint->setPoweredLinMotor(onOff);
    joint->getRigidBodyA().activate();
    joint->getRigidBodyB().activate();
}
bool Physics3DSliderConstraint::getPoweredAngMotor() const {
    JOINT_OR(btSliderConstraint, false) return const_cast<btSliderConstraint*>(joint)->getPoweredAngMotor();
}
void Physics3DSliderConstraint::setPoweredAngMotor(bool onOff) {
    JOINT_OR(btSliderConstraint, ) joint->setPoweredAngMotor(onOff);
    joint->getRigidBodyA().activate();
    joint->getRigidBodyB().activate();
}

// Defines one getter and one setter for a float property. The name is pasted into both the
// engine's method and Bullet's, so it must be spelt exactly as in btSliderConstraint after its get
// and set.
#define CC_PHYSICS3D_SLIDER_DEFINE(name)                                                           \
    float Physics3DSliderConstraint::get##name() const {                                           \
        JOINT_OR(btSliderConstraint, 0.f) return float(const_cast<btSliderConstraint*>(joint)->get##name()); \
    }                                                                                              \
    void Physics3DSliderConstraint::set##name(float value) { JOINT_OR(btSliderConstraint, ) joint->set##name(value); }
// Expands the definer over the list of names, so a name added to that list gets its accessors here
// without further code.
CC_PHYSICS3D_SLIDER_NUMBERS(CC_PHYSICS3D_SLIDER_DEFINE)
#undef CC_PHYSICS3D_SLIDER_DEFINE

// --- cone twist ---

Physics3DConeTwistConstraint* Physics3DConeTwistConstraint::create(Physics3DRigidBody* rbA, const Mat4& frameA) {
    // The body is passed as side A and side B stays null, so only one reference is retained.
    return createWith<Physics3DConeTwistConstraint>(
        rbA, nullptr, false, [&] { return new btConeTwistConstraint(*nativeBody(rbA), toBt(frameA)); });
}
Physics3DConeTwistConstraint* Physics3DConeTwistConstraint::create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                                   const Mat4& frameA, const Mat4& frameB) {
    return createWith<Physics3DConeTwistConstraint>(rbA, rbB, true, [&] {
        return new btConeTwistConstraint(*nativeBody(rbA), *nativeBody(rbB), toBt(frameA), toBt(frameB));
    });
}

// Spans are in radians and measured from the centre: a twistSpan of 0.5 allows half a radian
// either way about the frame's X axis. The two swing spans may differ, which makes the cone
// elliptical.
void Physics3DConeTwistConstraint::setLimit(float swingSpan1, float swingSpan2, float twistSpan, float softness,
                                            float biasFactor, float relaxationFactor) {
    JOINT_OR(btConeTwistConstraint, )
    joint->setLimit(swingSpan1, swingSpan2, twistSpan, softness, biasFactor, relaxationFactor);
}
float Physics3DConeTwistConstraint::getSwingSpan1() const {
    JOINT_OR(btConeTwistConstraint, 0.f) return float(joint->getSwingSpan1());
}
float Physics3DConeTwistConstraint::getSwingSpan2() const {
    JOINT_OR(btConeTwistConstraint, 0.f) return float(joint->getSwingSpan2());
}
float Physics3DConeTwistConstraint::getTwistSpan() const {
    JOINT_OR(btConeTwistConstraint, 0.f) return float(joint->getTwistSpan());
}
float Physics3DConeTwistConstraint::getTwistAngle() const {
    JOINT_OR(btConeTwistConstraint, 0.f) return float(joint->getTwistAngle());
}
void Physics3DConeTwistConstraint::setDamping(float damping) {
    JOINT_OR(btConeTwistConstraint, ) joint->setDamping(damping);
}
// Turns the motor on or off, and wakes the bodies so that a resting pair responds.
void Physics3DConeTwistConstraint::enableMotor(bool b) {
    JOINT_OR(btConeTwistConstraint, ) joint->enableMotor(b);
    joint->getRigidBodyA().activate();
    joint->getRigidBodyB().activate();
}
// Sets an absolute cap. Bullet keeps one value for this and for setMaxMotorImpulseNormalized,
// along with a flag saying which kind it is, so the last of the two calls wins.
void Physics3DConeTwistConstraint::setMaxMotorImpulse(float maxMotorImpulse) {
    JOINT_OR(btConeTwistConstraint, ) joint->setMaxMotorImpulse(maxMotorImpulse);
}
void Physics3DConeTwistConstraint::setMaxMotorImpulseNormalized(float maxMotorImpulse) {
    JOINT_OR(btConeTwistConstraint, ) joint->setMaxMotorImpulseNormalized(maxMotorImpulse);
}
float Physics3DConeTwistConstraint::getFixThresh() const {
    JOINT_OR(btConeTwistConstraint, 0.f) return float(const_cast<btConeTwistConstraint*>(joint)->getFixThresh());
}
// Swing spans below this threshold are treated by Bullet as locked rather than as part of a cone.
void Physics3DConeTwistConstraint::setFixThresh(float fixThresh) {
    JOINT_OR(btConeTwistConstraint, ) joint->setFixThresh(fixThresh);
}
// Gives a point on the rim of the swing cone, in the joint's own frame, at the given length from
// its tip. The angle runs round the cone, so stepping it from 0 to 2 pi traces the outline for
// drawing.
Vec3 Physics3DConeTwistConstraint::GetPointForAngle(float fAngleInRadians, float fLength) const {
    JOINT_OR(btConeTwistConstraint, Vec3()) return fromBt(joint->GetPointForAngle(fAngleInRadians, fLength));
}
void Physics3DConeTwistConstraint::setFrames(const Mat4& frameA, const Mat4& frameB) {
    JOINT_OR(btConeTwistConstraint, ) joint->setFrames(toBt(frameA), toBt(frameB));
}
Mat4 Physics3DConeTwistConstraint::getFrameOffsetA() const {
    JOINT_OR(btConeTwistConstraint, Mat4()) return fromBt(joint->getFrameOffsetA());
}
Mat4 Physics3DConeTwistConstraint::getFrameOffsetB() const {
    JOINT_OR(btConeTwistConstraint, Mat4()) return fromBt(joint->getFrameOffsetB());
}

// --- six degrees of freedom ---

Physics3D6DofConstraint* Physics3D6DofConstraint::create(Physics3DRigidBody* rbB, const Mat4& frameInB,
                                                         bool useLinearReferenceFrameB) {
    // This does not go through createWith, which always puts a lone body on side A. Bullet's
    // one-body form of this joint has the fixed body as A and the given one as B.
    if (!nativeBody(rbB)) return nullptr;
    auto* joint = new Physics3D6DofConstraint();
    // The null for A matches Bullet's layout. The world-side frame is taken from the body's
    // current pose: an unrotated body at (2, 0, 0) with a frame offset of (1, 0, 0) is tied at (3,
    // 0, 0).
    joint->adopt(new btGeneric6DofConstraint(*nativeBody(rbB), toBt(frameInB), useLinearReferenceFrameB),
                       nullptr, rbB);
    return autoreleased(joint);
}
Physics3D6DofConstraint* Physics3D6DofConstraint::create(Physics3DRigidBody* rbA, Physics3DRigidBody* rbB,
                                                         const Mat4& frameInA, const Mat4& frameInB,
                                                         bool useLinearReferenceFrameA) {
    return createWith<Physics3D6DofConstraint>(rbA, rbB, true, [&] {
        return new btGeneric6DofConstraint(*nativeBody(rbA), *nativeBody(rbB), toBt(frameInA), toBt(frameInB),
                                           useLinearReferenceFrameA);
    });
}

// Defines the setter and getter of one limit vector. Bullet's getters write into a reference
// instead of returning a value, hence the local `v`.
#define CC_PHYSICS3D_6DOF_LIMIT(name)                                                                       \
    void Physics3D6DofConstraint::set##name(const Vec3& value) {                                           \
        JOINT_OR(btGeneric6DofConstraint, ) joint->set##name(toBt(value));                                 \
    }                                                                                                      \
    Vec3 Physics3D6DofConstraint::get##name() const {                                                      \
        JOINT_OR(btGeneric6DofConstraint, Vec3()) btVector3 v;                                             \
        joint->get##name(v);                                                                               \
        return fromBt(v);                                                                                  \
    }
// Each axis is judged by itself: lower below upper is a range, equal values lock it, and lower
// above upper frees it. Angular limits are in radians and Bullet wraps them into -pi to pi, so 3
// pi / 2 reads back as -pi / 2.
CC_PHYSICS3D_6DOF_LIMIT(LinearLowerLimit)
CC_PHYSICS3D_6DOF_LIMIT(LinearUpperLimit)
CC_PHYSICS3D_6DOF_LIMIT(AngularLowerLimit)
CC_PHYSICS3D_6DOF_LIMIT(AngularUpperLimit)
#undef CC_PHYSICS3D_6DOF_LIMIT

bool Physics3D6DofConstraint::isLimited(int limitIndex) const {
    // Indices 0 to 2 are the linear axes and 3 to 5 the angular ones, so 4 is rotation about Y.
    // Bullet uses the index on its arrays unchecked, so others are turned away here.
    JOINT_OR(btGeneric6DofConstraint, false)
    if (limitIndex < 0 || limitIndex > 5) return false;
    // A locked axis counts as limited too; only one with its lower limit above the upper reports
    // false.
    return const_cast<btGeneric6DofConstraint*>(joint)->isLimited(limitIndex);
}
bool Physics3D6DofConstraint::getUseFrameOffset() const {
    JOINT_OR(btGeneric6DofConstraint, false) return joint->getUseFrameOffset();
}
void Physics3D6DofConstraint::setUseFrameOffset(bool frameOffsetOnOff) {
    JOINT_OR(btGeneric6DofConstraint, ) joint->setUseFrameOffset(frameOffsetOnOff);
}

#undef JOINT_OR

} // namespace cc
