// The 2d physics world a scene owns: gravity, speed and fixed steps, bodies and joints,
// queries and ray casts, contacts and debug drawing.
#pragma once
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsJoint.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/scene/Scene.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"

#include <functional>
#include <memory>
#include <vector>

struct cpSpace;
struct cpBody;
struct cpArray;
struct cpArbiter;

namespace cc {

class DebugGeometry;
class Scene;

struct PhysicsRayCastInfo {
    PhysicsShape* shape = nullptr;
    Vec2 start;
    Vec2 end;
    Vec2 contact;
    Vec2 normal;
    float fraction = 0;
    void* data = nullptr;
};

// The physics world of a scene; the scene owns it and the director steps it every frame.
// Contacts reach the listeners of the scene's event dispatcher during the step; what their
// handlers change in the world (bodies, shapes, joints) reaches chipmunk right after it.
class PhysicsWorld : public ScenePart {
public:
    // A query's function: false stops the query.
    using QueryPointFunc = std::function<bool(PhysicsWorld&, PhysicsShape&, void*)>;
    using QueryRectFunc = QueryPointFunc;
    using RayCastFunc = std::function<bool(PhysicsWorld&, const PhysicsRayCastInfo&, void*)>;
    // Bits of the debug-draw mask (setDebugDrawMask).
    enum DebugDrawBits : int {
        DEBUGDRAW_NONE = 0x00,
        DEBUGDRAW_SHAPE = 0x01,
        DEBUGDRAW_JOINT = 0x02,
        DEBUGDRAW_CONTACT = 0x08,
        DEBUGDRAW_ALL = DEBUGDRAW_SHAPE | DEBUGDRAW_JOINT | DEBUGDRAW_CONTACT,
    };

    explicit PhysicsWorld(Scene* scene = nullptr);
    ~PhysicsWorld() override;
    // The scene's: stepped every frame, deleted with the scene.
    void stepWithScene(float deltaTime) override { update(deltaTime); }
    PhysicsWorld* asPhysicsWorld() override { return this; }
    void leaveScene() override { delete this; }

    void addBody(PhysicsBody* body);
    void removeBody(PhysicsBody* body);
    void removeBody(int tag);
    void removeAllBodies();
    const Vector<PhysicsBody*>& getAllBodies() const {
        closeBodyHoles();
        return _bodies;
    }
    PhysicsBody* getBody(int tag) const;

    void addJoint(PhysicsJoint* joint);
    void removeJoint(PhysicsJoint* joint, bool destroy = true);
    void removeAllJoints(bool destroy = true);

    // Shapes under a point in world coordinates.
    Vector<PhysicsShape*> getShapes(const Vec2& point) const;
    PhysicsShape* getShape(const Vec2& point) const;
    // Each shape under the point, whose bounding box meets the rectangle, or that the segment
    // crosses (nearest first); the function is called outside chipmunk's own query.
    void queryPoint(const QueryPointFunc& func, const Vec2& point, void* data);
    void queryRect(const QueryRectFunc& func, const Rect& rect, void* data);
    void rayCast(const RayCastFunc& func, const Vec2& start, const Vec2& end, void* data);
    Scene& getScene() const { return *_scene; }
    Scene* scene() const { return _scene; }

    void setGravity(const Vec2& gravity);
    Vec2 getGravity() const { return _gravity; }
    // A negative speed keeps the old one.
    void setSpeed(float speed);
    float getSpeed() const { return _speed; }
    // The world steps once every `rate` frames; 0 or less keeps the old rate.
    void setUpdateRate(int rate);
    int getUpdateRate() const { return _updateRate; }
    // Steps per second of fixed length; 0 or less keeps the old rate. A frame runs at most
    // kMaxStepsPerFrame of them: the time of a longer frame past those is let go, so a frame
    // whose steps cost more than their own time cannot make the next frame longer still
    // (the world then runs slower than the clock until the frames are short again).
    void setFixedUpdateRate(int rate);
    static constexpr int kMaxStepsPerFrame = 8;
    int getFixedUpdateRate() const { return _fixedUpdateRate; }
    void setSubsteps(int steps);
    int getSubsteps() const { return _substeps; }
    void setAutoStep(bool autoStep) { _autoStep = autoStep; }
    bool isAutoStep() const { return _autoStep; }
    // What the world draws over the scene each frame, in world space: its shapes' outlines
    // (DEBUGDRAW_SHAPE), lines between the bodies its joints link (DEBUGDRAW_JOINT) and a
    // ring at each point where two shapes touch, with its normal (DEBUGDRAW_CONTACT).
    void setDebugDrawMask(int mask) { _debugDrawMask = mask; }
    int getDebugDrawMask() const { return _debugDrawMask; }
    void drawDebugWithScene(Renderer* renderer) override { debugDraw(renderer); }
    void debugDraw(Renderer* renderer);

    // One manual step of `delta` seconds (split into the substeps).
    void step(float delta);
    // The frame's share: called by the scene with the frame's delta when auto-stepping.
    void update(float delta);

    cpSpace* getSpace() const { return _space; }
    bool isStepping() const { return _stepping; }

    // The engine's side: brings chipmunk's space in line with the records of a body, a
    // shape or a joint, at once or, while chipmunk is busy (a step, a query), right after.
    void reconcile(PhysicsBody* body);
    void reconcile(PhysicsShape* shape);
    void reconcile(PhysicsJoint* joint);
    // Deletes a joint once chipmunk no longer uses it.
    void destroyJoint(PhysicsJoint* joint);
    // Chipmunk's contact callbacks.
    bool contactBegin(cpArbiter* arbiter);
    bool contactPreSolve(cpArbiter* arbiter);
    void contactPostSolve(cpArbiter* arbiter);
    void contactSeparate(cpArbiter* arbiter);

private:
    void simulate(float delta);
    // Runs `op` now, or after chipmunk's current step or query, keeping `keep` alive until then.
    void whenUnlocked(std::function<void()> op, std::initializer_list<Ref*> keep);
    static void runDeferred(cpSpace* space, void* key, void* data);
    void reconcileNow(PhysicsShape* shape);
    // One of the shape's chipmunk shapes.
    void reconcileNow(PhysicsShape* shape, cpShape* s);
    void reconcileNow(PhysicsBody* body);
    void reconcileNow(PhysicsJoint* joint);
    // Chipmunk finds a body it takes out of its space by scanning the space's body array
    // from the start. Each body remembers where it stood in that array (in the body itself,
    // which the removal reads anyway, so no look-up elsewhere) and is first moved to the
    // start, so the scan ends at once; a place that no longer holds (chipmunk moved the
    // body: a type change, sleep) is simply not used.
    void addBodyToSpace(struct cpBody* body);
    void removeBodyFromSpace(PhysicsBody* body);
    static void noteArrayPlace(cpArray* array, int place);
    void dispatchContact(PhysicsContact* contact);
    // Chipmunk files each shape in a tree of boxes as it comes and never rebalances it, and
    // taking a shape out costs in proportion to the depth of its leaf. Shapes added in the
    // order they lie (a row, a grid, a level read in order) make the tree deep: removing
    // 64,000 of them cost 3,600 instructions each against 1,200 at 8,000. So before a shape
    // goes, the trees are built anew (chipmunk's own top-down build, n log^2 n) when at
    // least as many shapes came in since the last build as the trees hold now: a build is
    // paid for by the additions before it, and a game that adds few shapes never pays it.
    void balanceShapeTrees();
    static constexpr std::size_t kShapesBeforeBalance = 1024;
    std::size_t _shapesAddedSinceBalance = 0;

    Scene* _scene;
    cpSpace* _space;
    // A removed body leaves an empty slot (its place is kept in the body), so removal costs
    // the same at any place; the slots go when they outnumber the bodies or the list is read.
    void closeBodyHoles() const;
    mutable Vector<PhysicsBody*> _bodies;
    mutable std::size_t _bodyHoles = 0;
    // In the order they were added; a removed joint leaves an empty slot until they are many.
    std::vector<PhysicsJoint*> _joints;
    std::size_t _jointHoles = 0;
    Vec2 _gravity{0, -98};
    float _speed = 1;
    int _updateRate = 1, _fixedUpdateRate = 0, _substeps = 1;
    int _framesSinceStep = 0;
    float _pendingTime = 0;
    bool _autoStep = true;
    bool _stepping = false;
    bool _closing = false;
    int _debugDrawMask = 0;
    std::unique_ptr<DebugGeometry> _debugGeometry;
    std::vector<std::function<void()>> _deferred;
    // Contacts handed to the listeners so far: a body's reconciliation checks whether they ran.
    std::size_t _contactsDispatched = 0;
    bool _deferredPending = false;
};

} // namespace cc
