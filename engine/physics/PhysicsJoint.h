// Constraints between two 2d bodies: fixed, pin, limit, distance, spring, groove, rotary
// spring and limit, ratchet, gear and motor joints.
#pragma once
#include "engine/base/Types.h"
#include "engine/physics/PhysicsShape.h"

#include <vector>

struct cpBody;
struct cpConstraint;

namespace cc {

class PhysicsBody;
class PhysicsWorld;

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
    // Where the world keeps the joint in its list (so that a removal finds it without a search).
    std::size_t worldPlace() const { return _worldPlace; }
    void setWorldPlace(std::size_t place) { _worldPlace = place; }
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
    std::size_t _worldPlace = 0;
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

} // namespace cc
