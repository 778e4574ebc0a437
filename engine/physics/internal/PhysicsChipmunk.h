// What the 2d physics sources share over chipmunk: conversions, the node's place in the
// world, the body's velocity step, the space's contact callbacks, and the hook that tells
// the scripts a joint or a world went away.
#pragma once
#include "engine/physics/Physics.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/base/RecordPool.h"

#include <chipmunk/chipmunk.h>
#include <chipmunk/chipmunk_structs.h>

#include <cmath>
#include <cstring>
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

// Chipmunk's bodies and shapes live in blocks of the engine's records (slabs on huge pages, made
// and let go without a search of the general heap), not in chipmunk's own allocations. A body,
// and a shape made of one chipmunk shape (circle, polygon, box, edge segment), keeps chipmunk's
// in the same block, in a room just before itself: what taking a body out of a world reads of
// both lies in one run of lines, on a huge page. A chipmunk shape starts on a line, so that its
// space, body and mass, and its user data, list links and hash fall on two lines; a chipmunk
// body starts 48 bytes into a line, so that its mass, and its space, lists and sleep state fall
// on two lines too (on three to four as chipmunk places them). The room is zeroed, as chipmunk's
// own allocation is. The segments of an edge box, polygon or chain have blocks of their own.
inline constexpr std::size_t inWholeLines(std::size_t bytes) { return (bytes + 63) / 64 * 64; }
inline constexpr std::size_t kChipmunkBodyLead = 48;
inline constexpr std::size_t kChipmunkBodyRoom = inWholeLines(kChipmunkBodyLead + sizeof(cpBody));
template <class ChipmunkShape>
inline constexpr std::size_t kChipmunkShapeRoom = inWholeLines(sizeof(ChipmunkShape));

// An object of `size` bytes after a zeroed room of `room` bytes (a multiple of a line): the
// object's address.
inline void* objectAfterRoom(std::size_t room, std::size_t size) {
    auto* block = static_cast<unsigned char*>(RecordPool::allocate(room + inWholeLines(size)));
    std::memset(block, 0, room);
    return block + room;
}

inline void releaseObjectAfterRoom(void* object, std::size_t room, std::size_t size) noexcept {
    RecordPool::release(static_cast<unsigned char*>(object) - room, room + inWholeLines(size));
}

// The room before an object made with objectAfterRoom.
template <class T>
T* roomBefore(void* object, std::size_t room) {
    return reinterpret_cast<T*>(static_cast<unsigned char*>(object) - room);
}

inline cpSegmentShape* newSegmentMemory() {
    constexpr std::size_t bytes = kChipmunkShapeRoom<cpSegmentShape>;
    void* block = RecordPool::allocate(bytes);
    std::memset(block, 0, bytes);
    return static_cast<cpSegmentShape*>(block);
}

// A segment of an edge box, polygon or chain (a block of its own).
inline void freeChipmunkSegment(cpShape* shape) {
    cpShapeDestroy(shape);
    RecordPool::release(shape, kChipmunkShapeRoom<cpSegmentShape>);
}

// Calls the hook set with setPhysicsObjectGoneHook, if any.
void announceGone(void* object, const char* luaRootType);

} // namespace physics2d
} // namespace cc
