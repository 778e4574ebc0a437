// 2d physics: bodies, shapes and the records of contacts and ray casts.
#pragma once
#include "engine/Ref.h"
#include "engine/Types.h"

namespace cc {

struct PhysicsMaterial {
    float density = 0;
    float restitution = 0;
    float friction = 0;
};

class PhysicsShape : public Ref {
public:
    static PhysicsShape* create() {
        auto* shape = new PhysicsShape();
        shape->autorelease();
        return shape;
    }
};

class PhysicsBody : public Ref {};

// Contact points of a collision.
struct PhysicsContactData {
    static const int POINT_MAX = 4;
    Vec2 points[POINT_MAX];
    int count = 0;
    Vec2 normal;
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

} // namespace cc
