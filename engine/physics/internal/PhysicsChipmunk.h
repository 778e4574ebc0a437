// What the 2d physics sources share over chipmunk: conversions, the node's place in the
// world, the body's velocity step, the space's contact callbacks, and the hook that tells
// the scripts a joint or a world went away.
#pragma once
#include "engine/physics/Physics.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

#include <chipmunk/chipmunk.h>
#include <chipmunk/chipmunk_structs.h>

#include <cmath>
#include <vector>

namespace cc {
namespace physics2d {

inline constexpr double kRadiansPerDegree = M_PI / 180.0;

inline cpVect toCp(const Vec2& v) { return cpv(v.x, v.y); }
// chipmunk aborts the process on a position or velocity that is not finite: such input is dropped.
inline bool finite(const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
inline Vec2 fromCp(cpVect v) { return Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); }

// A dynamic body that the scripts left without a positive mass (or moment) still moves,
// as if it had the unit value; chipmunk refuses anything else.
inline double usableMass(float mass) { return mass > 0 && std::isfinite(mass) ? mass : 1.0; }

inline std::vector<cpVect> toCpPoints(const Vec2* points, int count) {
    std::vector<cpVect> out;
    for (int i = 0; i < count; ++i) out.push_back(toCp(points[i]));
    return out;
}

// Node positions are in the parent's space; bodies live in the scene's (world) space.
// A scene's own space is the world's.
inline const Node* transformingParent(const Node* node) {
    const Node* parent = node->getParent();
    return parent && !dynamic_cast<const Scene*>(parent) ? parent : nullptr;
}

inline Vec2 nodeWorldPosition(const Node* node) {
    const Node* parent = transformingParent(node);
    return parent ? parent->convertToWorldSpace(node->getPosition()) : node->getPosition();
}

inline void velocityFunction(cpBody* body, cpVect gravity, cpFloat, cpFloat dt) {
    static_cast<PhysicsBody*>(cpBodyGetUserData(body))->integrateVelocity(gravity.x, gravity.y, dt);
}

inline PhysicsWorld* worldOf(cpSpace* space) { return space ? static_cast<PhysicsWorld*>(cpSpaceGetUserData(space)) : nullptr; }

inline cpBool contactBegin(cpArbiter* arbiter, cpSpace* space, cpDataPointer) { return worldOf(space)->contactBegin(arbiter); }
inline cpBool contactPreSolve(cpArbiter* arbiter, cpSpace* space, cpDataPointer) { return worldOf(space)->contactPreSolve(arbiter); }
inline void contactPostSolve(cpArbiter* arbiter, cpSpace* space, cpDataPointer) { worldOf(space)->contactPostSolve(arbiter); }
inline void contactSeparate(cpArbiter* arbiter, cpSpace* space, cpDataPointer) { worldOf(space)->contactSeparate(arbiter); }

inline PhysicsShape* ownerOf(cpShape* shape) { return static_cast<PhysicsShape*>(cpShapeGetUserData(shape)); }

// Calls the hook set with setPhysicsObjectGoneHook, if any.
void announceGone(void* object, const char* luaRootType);

} // namespace physics2d
} // namespace cc
