// Joints between 2d bodies: their chipmunk constraints, their life with their bodies and
// world, and the hook that tells the scripts one went away.
#include "engine/physics/internal/PhysicsChipmunk.h"
#include "engine/base/internal/Making.h"
#include "engine/base/Log.h"
#include <algorithm>

namespace cc {

using namespace physics2d;

// ---- joints ----

namespace {
// One hook for the whole process. It stays null until the setter below is called, and announceGone
// then does nothing.
PhysicsObjectGoneHook s_objectGone = nullptr;
} // namespace

// The type name is handed on unchanged. The joint destructor passes the same root name for every
// kind of joint, so the hook cannot tell the kinds apart by it.
void physics2d::announceGone(void* object, const char* luaRootType) {
    if (s_objectGone) s_objectGone(object, luaRootType);
}

// Replaces the previous hook, as only one is kept; null switches the announcements off.
void setPhysicsObjectGoneHook(PhysicsObjectGoneHook hook) { s_objectGone = hook; }

// The hook is told first, while the address still belongs to this joint. The bodies then drop
// their pointers to it, and the constraints go last. The derived part is already destroyed at this
// point, so no virtual of a joint kind can be used here.
PhysicsJoint::~PhysicsJoint() {
    announceGone(this, "cc.PhysicsJoint");
    detachFromBodies();
    for (cpConstraint* c : _constraints) {
        // A constraint still in a space has to leave it before it is freed, or the next step would
        // read freed memory. One in no space has a null space and is only freed.
        if (cpSpace* space = cpConstraintGetSpace(c)) cpSpaceRemoveConstraint(space, c);
        cpConstraintFree(c);
    }
}

// The bodies are stored before createConstraints because buildConstraints reads them through bodyA
// and bodyB. A refused pair leaves both pointers null, so the destructor has no body to detach
// from. False also comes back when no constraint was built.
bool PhysicsJoint::init(PhysicsBody* a, PhysicsBody* b) {
    if (!a || !b || a == b) return false;
    _bodyA = a;
    _bodyB = b;
    a->addJoint(this);
    b->addJoint(this);
    return createConstraints();
}

// The template is defined here and not in the header, so only the construct methods of this source
// can use it.
template <class J, class Setup>
J* PhysicsJoint::make(PhysicsBody* a, PhysicsBody* b, Setup setup) {
    auto* joint = new J();
    // Has to run before init, which builds the constraints from the fields filled here. It is
    // called at once, so the lambdas may capture their arguments by reference.
    setup(joint);
    if (joint->init(a, b)) return joint;
    // The destructor undoes what init did, taking the joint off any body it was added to. It also
    // calls the gone hook, for a joint no caller ever received.
    delete joint;
    return nullptr;
}

// Clearing the pointers makes a second call harmless, as when the destructor runs after an earlier
// detach. From then on bodyA and bodyB must not be called, because they dereference these
// pointers.
void PhysicsJoint::detachFromBodies() {
    if (_bodyA) _bodyA->forgetJoint(this);
    if (_bodyB) _bodyB->forgetJoint(this);
    _bodyA = _bodyB = nullptr;
}

// Both need joined bodies; createConstraints checks that before it calls buildConstraints.
cpBody* PhysicsJoint::bodyA() const { return _bodyA->getCPBody(); }
cpBody* PhysicsJoint::bodyB() const { return _bodyB->getCPBody(); }

// Can be called again: existing constraints are kept and the answer is true, so a joint never gets
// a second set.
bool PhysicsJoint::createConstraints() {
    if (_constraints.empty() && _bodyA && _bodyB) buildConstraints();
    return !_constraints.empty();
}

// Each constraint takes on the joint's stored settings here, so it starts with the current
// collision flag and force limit. The user data leads from the chipmunk constraint back to its
// joint.
void PhysicsJoint::addConstraint(cpConstraint* constraint) {
    cpConstraintSetUserData(constraint, this);
    cpConstraintSetCollideBodies(constraint, _collisionEnabled);
    // PHYSICS_INFINITY and above become a true infinity, which chipmunk takes as no limit;
    // setMaxForce maps it the same way.
    cpConstraintSetMaxForce(constraint, _maxForce >= PHYSICS_INFINITY ? INFINITY : _maxForce);
    _constraints.push_back(constraint);
}

// The flag is stored before the world is called, so reconcile sees the new value. With no world
// only the flag changes.
void PhysicsJoint::setEnable(bool enable) {
    if (enable == _enabled) return;
    _enabled = enable;
    if (_world) _world->reconcile(this);
}

void PhysicsJoint::setCollisionEnable(bool enable) {
    _collisionEnabled = enable;
    // Every constraint needs the flag, since chipmunk stops the two bodies colliding as soon as
    // one constraint between them forbids it. A fixed joint has two.
    for (cpConstraint* c : _constraints) cpConstraintSetCollideBodies(c, enable);
}

void PhysicsJoint::setMaxForce(float force) {
    // Written as a negated test so that NaN is refused along with negative values. Zero is
    // accepted and leaves the constraint no force to act with.
    if (!(force >= 0)) return;
    _maxForce = force;
    for (cpConstraint* c : _constraints) cpConstraintSetMaxForce(c, force >= PHYSICS_INFINITY ? INFINITY : force);
}

void PhysicsJoint::removeFormWorld() {
    if (_world) _world->removeJoint(this, false);
}

namespace {
// The anchors are in body coordinates, so both are taken to world coordinates before measuring.
// With unrotated bodies at (0, 0) and (100, 0) and anchors (10, 0) and (-10, 0), the points are
// (10, 0) and (90, 0) and the result is 80.
float distanceOf(cpBody* a, const Vec2& anchrA, cpBody* b, const Vec2& anchrB) {
    return static_cast<float>(cpvdist(cpBodyLocalToWorld(a, toCp(anchrA)), cpBodyLocalToWorld(b, toCp(anchrB))));
}
float toFloat(cpFloat value) { return static_cast<float>(value); }
} // namespace

PhysicsJointFixed* PhysicsJointFixed::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr) {
    return make<PhysicsJointFixed>(a, b, [&](PhysicsJointFixed* j) { j->_anchr = anchr; });
}

void PhysicsJointFixed::buildConstraints() {
    // Chipmunk turns the world point into an anchor on each body from where the bodies are now, so
    // they must be in place before the joint is made.
    addConstraint(cpPivotJointNew(bodyA(), bodyB(), toCp(_anchr)));
    // The gear holds the angle the bodies have now.
    addConstraint(cpGearJointNew(bodyA(), bodyB(), cpBodyGetAngle(bodyB()) - cpBodyGetAngle(bodyA()), 1));
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot) {
    // _twoAnchors stays false, which makes buildConstraints read _a1 as a world point.
    return make<PhysicsJointPin>(a, b, [&](PhysicsJointPin* j) { j->_a1 = pivot; });
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2) {
    return make<PhysicsJointPin>(a, b, [&](PhysicsJointPin* j) {
        j->_a1 = anchr1;
        j->_a2 = anchr2;
        j->_twoAnchors = true;
    });
}

void PhysicsJointPin::buildConstraints() {
    // With two anchors each point is already in its own body's coordinates. If they do not
    // coincide in the world, the solver pulls them together; a single world point coincides from
    // the start.
    addConstraint(_twoAnchors ? cpPivotJointNew2(bodyA(), bodyB(), toCp(_a1), toCp(_a2))
                              : cpPivotJointNew(bodyA(), bodyB(), toCp(_a1)));
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2) {
    return make<PhysicsJointLimit>(a, b, [&](PhysicsJointLimit* j) {
        j->_a1 = anchr1;
        j->_a2 = anchr2;
        // The distance cannot be measured here, because the setup runs before the joint has its
        // bodies. The flag leaves that to buildConstraints.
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
    // _min stays 0 in this case, so the joint acts like a rope: the anchors may come closer but
    // not move further apart than they are now.
    if (_fromDistance) _max = distanceOf(bodyA(), _a1, bodyB(), _a2);
    addConstraint(cpSlideJointNew(bodyA(), bodyB(), toCp(_a1), toCp(_a2), _min, _max));
}

// These accessors work on the live constraint. The fields only seed it, so a setter does not
// change them and they may no longer match. They need first() to be non-null, which holds for a
// joint from construct, since make deletes one without constraints.
Vec2 PhysicsJointLimit::getAnchr1() const { return fromCp(cpSlideJointGetAnchorA(first())); }
void PhysicsJointLimit::setAnchr1(const Vec2& anchr) { cpSlideJointSetAnchorA(first(), toCp(anchr)); }
Vec2 PhysicsJointLimit::getAnchr2() const { return fromCp(cpSlideJointGetAnchorB(first())); }
void PhysicsJointLimit::setAnchr2(const Vec2& anchr) { cpSlideJointSetAnchorB(first(), toCp(anchr)); }
float PhysicsJointLimit::getMin() const { return toFloat(cpSlideJointGetMin(first())); }
void PhysicsJointLimit::setMin(float min) { cpSlideJointSetMin(first(), min); }
// For a joint made without limits this gives the distance measured when it was built.
float PhysicsJointLimit::getMax() const { return toFloat(cpSlideJointGetMax(first())); }
void PhysicsJointLimit::setMax(float max) { cpSlideJointSetMax(first(), max); }

PhysicsJointDistance* PhysicsJointDistance::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2) {
    return make<PhysicsJointDistance>(a, b, [&](PhysicsJointDistance* j) {
        j->_a1 = anchr1;
        j->_a2 = anchr2;
    });
}

// Chipmunk measures the distance itself from the bodies' present positions, so they must be placed
// first. The anchors should be apart, as a pin of zero length is unstable and a pivot suits that
// case.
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

void PhysicsJointSpring::buildConstraints() {
    // The rest length is today's anchor distance, so the spring starts relaxed and pulls or pushes
    // only after the bodies move or setRestLength changes it.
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
        // Both groove ends belong to body A and the anchor to body B, so swapping the bodies
        // changes which one carries the groove.
        j->_g1 = grooveA;
        j->_g2 = grooveB;
        j->_a2 = anchr2;
    });
}

void PhysicsJointGroove::buildConstraints() {
    addConstraint(cpGrooveJointNew(bodyA(), bodyB(), toCp(_g1), toCp(_g2), toCp(_a2)));
}

Vec2 PhysicsJointGroove::getGrooveA() const { return fromCp(cpGrooveJointGetGrooveA(first())); }
// Chipmunk also recomputes the groove's direction from the new end, and setGrooveB does the same.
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

// The limited value is B's angle minus A's, in radians. With a range of -0.5 to 0.5, A at 0.2 and
// B at 1.0 differ by 0.8, so the bodies are turned back by 0.3.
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

// The notches lie at phase plus whole multiples of ratchet, and the sign of ratchet sets the free
// direction. With phase 0 and ratchet 0.5, a relative angle of 1.2 has passed the notch at 1.0 and
// cannot fall back below it.
void PhysicsJointRatchet::buildConstraints() { addConstraint(cpRatchetJointNew(bodyA(), bodyB(), _phase, _ratchet)); }

// This is the notch now held, which chipmunk moves on as the bodies turn, and not a parameter
// given to construct.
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

// Chipmunk holds B's angle times ratio, minus A's angle, at phase. With ratio 2 and phase 0, A
// turning by 1 radian turns B by 0.5.
void PhysicsJointGear::buildConstraints() { addConstraint(cpGearJointNew(bodyA(), bodyB(), _phase, _ratio)); }

float PhysicsJointGear::getPhase() const { return toFloat(cpGearJointGetPhase(first())); }
void PhysicsJointGear::setPhase(float phase) { cpGearJointSetPhase(first(), phase); }
float PhysicsJointGear::getRatio() const { return toFloat(cpGearJointGetRatio(first())); }
void PhysicsJointGear::setRatio(float ratio) { cpGearJointSetRatio(first(), ratio); }

PhysicsJointMotor* PhysicsJointMotor::construct(PhysicsBody* a, PhysicsBody* b, float rate) {
    return make<PhysicsJointMotor>(a, b, [&](PhysicsJointMotor* j) { j->_rate = rate; });
}

// Chipmunk drives A's angular velocity minus B's towards the rate: with rate 2 and B static, A
// turns at 2 radians per second. setMaxForce limits the torque used for it.
void PhysicsJointMotor::buildConstraints() { addConstraint(cpSimpleMotorNew(bodyA(), bodyB(), _rate)); }

float PhysicsJointMotor::getRate() const { return toFloat(cpSimpleMotorGetRate(first())); }
void PhysicsJointMotor::setRate(float rate) { cpSimpleMotorSetRate(first(), rate); }

} // namespace cc
