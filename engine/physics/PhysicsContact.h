// The contact events of a 2d physics world: the contact of two shapes, what a handler may
// change before and after the solver, and the listeners that filter contacts by body, shape
// or group.
#pragma once
#include "engine/scene/Event.h"
#include "engine/base/Types.h"

#include <functional>

struct cpArbiter;

namespace cc {

class PhysicsBody;
class PhysicsShape;
class PhysicsWorld;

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

} // namespace cc
