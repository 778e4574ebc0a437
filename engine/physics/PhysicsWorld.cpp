// The 2d physics world: its chipmunk space, fixed-rate stepping, bodies and joints,
// queries and ray casts.
#include "engine/physics/internal/PhysicsChipmunk.h"
#include "engine/render/DebugGeometry.h"
#include "engine/base/internal/Making.h"
#include "engine/base/Log.h"
#include "engine/base/SlotList.h"
#include <algorithm>
#include <mutex>

namespace cc {

using namespace physics2d;

// ---- the world ----

namespace {
// A chipmunk built with its checks on prints a banner when it makes its first space: that
// space is made where nobody sees it.
cpSpace* newSpace() {
    static std::once_flag banner;
    std::call_once(banner, [] { runWithStandardOutputSilenced([] { cpSpaceFree(cpSpaceNew()); }); });
    return cpSpaceNew();
}
} // namespace

PhysicsWorld::PhysicsWorld(Scene* scene) : _scene(scene), _space(newSpace()) {
    cpSpaceSetUserData(_space, this);
    cpSpaceSetGravity(_space, toCp(_gravity));
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(_space);
    handler->beginFunc = physics2d::contactBegin;
    handler->preSolveFunc = physics2d::contactPreSolve;
    handler->postSolveFunc = physics2d::contactPostSolve;
    handler->separateFunc = physics2d::contactSeparate;
}

PhysicsWorld::~PhysicsWorld() {
    announceGone(this, "cc.PhysicsWorld");
    // The scene is going: the contacts that end now are not announced.
    _closing = true;
    removeAllJoints(true);
    removeAllBodies();
    cpSpaceFree(_space);
}

void PhysicsWorld::whenUnlocked(std::function<void()> op, std::initializer_list<Ref*> keep) {
    if (!cpSpaceIsLocked(_space)) {
        op();
        return;
    }
    // An object already on its way out (its destructor called this) is not kept.
    std::vector<Ref*> kept;
    for (Ref* r : keep)
        if (r && r->getReferenceCount() > 0) kept.push_back(r);
    for (Ref* r : kept) r->retain();
    _deferred.push_back([op = std::move(op), kept] {
        op();
        for (Ref* r : kept) r->release();
    });
    if (!_deferredPending) {
        _deferredPending = true;
        cpSpaceAddPostStepCallback(_space, &PhysicsWorld::runDeferred, this, nullptr);
    }
}

void PhysicsWorld::runDeferred(cpSpace* space, void*, void*) {
    PhysicsWorld* world = worldOf(space);
    // What these changes announce (a separate) may defer more: it joins this run.
    while (!world->_deferred.empty()) {
        std::vector<std::function<void()>> ops;
        ops.swap(world->_deferred);
        for (auto& op : ops) op();
    }
    world->_deferredPending = false;
}

void PhysicsWorld::reconcile(PhysicsShape* shape) {
    whenUnlocked([this, shape] { reconcileNow(shape); }, {shape});
}

void PhysicsWorld::reconcile(PhysicsBody* body) {
    whenUnlocked([this, body] { reconcileNow(body); }, {body});
}

void PhysicsWorld::reconcile(PhysicsJoint* joint) {
    PhysicsBody* a = joint->getBodyA();
    PhysicsBody* b = joint->getBodyB();
    whenUnlocked([this, joint] { reconcileNow(joint); }, {a, b});
}

void PhysicsWorld::destroyJoint(PhysicsJoint* joint) {
    joint->detachFromBodies();
    whenUnlocked([joint] { delete joint; }, {});
}

void PhysicsWorld::reconcileNow(PhysicsShape* shape) {
    for (cpShape* s : shape->chipmunkShapes()) reconcileNow(shape, s);
}

void PhysicsWorld::reconcileNow(PhysicsShape* shape, cpShape* s) {
    PhysicsBody* body = shape->getBody();
    const bool wanted = body && body->getWorld() == this;
    cpBody* owner = body ? body->getCPBody() : nullptr;
    if (cpShapeGetSpace(s) == _space && (!wanted || cpShapeGetBody(s) != owner)) {
        balanceShapeTrees();
        cpSpaceRemoveShape(_space, s);
    }
    if (cpShapeGetSpace(s)) return;
    if (cpShapeGetBody(s) != owner) cpShapeSetBody(s, owner);
    if (wanted && cpBodyGetSpace(owner) == _space) {
        cpSpaceAddShape(_space, s);
        ++_shapesAddedSinceBalance;
    }
}

void PhysicsWorld::balanceShapeTrees() {
    if (_shapesAddedSinceBalance < kShapesBeforeBalance) return;
    const auto held = static_cast<std::size_t>(cpSpatialIndexCount(_space->dynamicShapes)) +
                      static_cast<std::size_t>(cpSpatialIndexCount(_space->staticShapes));
    if (_shapesAddedSinceBalance < held) return;
    cpBBTreeOptimize(_space->dynamicShapes);
    cpBBTreeOptimize(_space->staticShapes);
    _shapesAddedSinceBalance = 0;
}

void PhysicsWorld::reconcileNow(PhysicsBody* body) {
    cpBody* cp = body->getCPBody();
    const bool wanted = body->getWorld() == this;
    const cpBodyType type = body->isDynamic() ? CP_BODY_TYPE_DYNAMIC : CP_BODY_TYPE_STATIC;
    if (cpBodyGetType(cp) != type) {
        cpBodySetType(cp, type);
        body->refreshChipmunkMass();
    }
    if (wanted && cpBodyGetSpace(cp) != _space) {
        addBodyToSpace(cp);
        cpSpaceReindexShapesForBody(_space, cp);
    }
    // Shapes chipmunk still counts on the body, though the body may have let them go, then
    // the body's own: gathered first, as bringing one in line changes chipmunk's list. This
    // runs for every body that leaves, so it reads no more than it must: a body has few
    // shapes (gathered on the stack), a shape made of one chipmunk shape is brought in line
    // through that shape (not through the shape's list of them), and when those are all of
    // the body's shapes, the body's own list is not read at all.
    struct Entry {
        PhysicsShape* shape;
        cpShape* only; // the shape's one chipmunk shape; null: it has several
    };
    constexpr std::size_t kOnStack = 8;
    Entry onStack[kOnStack];
    std::vector<Entry> onHeap;
    std::size_t count = 0, ownSingles = 0;
    const auto gather = [&](Entry entry) {
        if (count < kOnStack) {
            onStack[count] = entry;
        } else {
            if (count == kOnStack) onHeap.assign(onStack, onStack + kOnStack);
            onHeap.push_back(entry);
        }
        ++count;
    };
    for (cpShape* s = cp->shapeList; s; s = s->next) {
        PhysicsShape* shape = ownerOf(s);
        if (!shape) continue;
        const bool single = shape->chipmunkShapes().size() == 1;
        if (single && shape->getBody() == body) ++ownSingles;
        gather({shape, single ? s : nullptr});
    }
    const bool ownListSeen = ownSingles == static_cast<std::size_t>(body->getShapes().size());
    if (!ownListSeen)
        for (PhysicsShape* shape : body->getShapes()) gather({shape, nullptr});
    const std::size_t separatesBefore = _contactsDispatched;
    const Entry* entries = count > kOnStack ? onHeap.data() : onStack;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].only)
            reconcileNow(entries[i].shape, entries[i].only);
        else
            reconcileNow(entries[i].shape);
    }
    // A listener told of a contact that ended may have changed the body's shapes meanwhile.
    if (ownListSeen && _contactsDispatched != separatesBefore)
        for (PhysicsShape* shape : Vector<PhysicsShape*>(body->getShapes())) reconcileNow(shape);
    for (PhysicsJoint* joint : body->getJoints()) reconcileNow(joint);
    if (!wanted && cpBodyGetSpace(cp) == _space) removeBodyFromSpace(body);
}

namespace {
// The array chipmunk keeps a body of this type in (kinematic bodies go with the dynamic ones).
cpArray* bodyArrayOf(cpSpace* space, cpBody* body) {
    return cpBodyGetType(body) == CP_BODY_TYPE_STATIC ? space->staticBodies : space->dynamicBodies;
}
} // namespace

void PhysicsWorld::noteArrayPlace(cpArray* array, int place) {
    if (place < 0 || place >= array->num) return;
    if (PhysicsBody* owner = static_cast<PhysicsBody*>(cpBodyGetUserData(static_cast<cpBody*>(array->arr[place]))))
        owner->setSpaceArrayPlace(place);
}

void PhysicsWorld::addBodyToSpace(cpBody* body) {
    cpSpaceAddBody(_space, body);
    cpArray* array = bodyArrayOf(_space, body);
    if (array->num > 0 && array->arr[array->num - 1] == body) noteArrayPlace(array, array->num - 1);
}

void PhysicsWorld::removeBodyFromSpace(PhysicsBody* owner) {
    cpBody* body = owner->getCPBody();
    cpArray* array = bodyArrayOf(_space, body);
    const int place = owner->spaceArrayPlace();
    owner->setSpaceArrayPlace(-1);
    if (place > 0 && place < array->num && array->arr[place] == body) {
        std::swap(array->arr[0], array->arr[place]);
        noteArrayPlace(array, place);
    }
    cpSpaceRemoveBody(_space, body);
    // Chipmunk filled the emptied place with its last body.
    noteArrayPlace(array, 0);
}

void PhysicsWorld::reconcileNow(PhysicsJoint* joint) {
    const bool wanted = joint->getWorld() == this && joint->isEnabled() && joint->getBodyA() &&
                        joint->getBodyB() && joint->getBodyA()->getWorld() == this &&
                        joint->getBodyB()->getWorld() == this;
    for (cpConstraint* c : joint->constraints()) {
        if (!wanted && cpConstraintGetSpace(c) == _space) cpSpaceRemoveConstraint(_space, c);
        if (wanted && !cpConstraintGetSpace(c)) cpSpaceAddConstraint(_space, c);
    }
}

void PhysicsWorld::addBody(PhysicsBody* body) {
    if (!body || body->getWorld() == this) return;
    body->removeFromWorld();
    body->setWorldPlace(static_cast<std::size_t>(_bodies.size()));
    _bodies.pushBack(body);
    body->setWorld(this);
    body->syncFromNode();
    reconcile(body);
}

// A body's joints leave the world with it (they stay on their bodies).
void PhysicsWorld::removeBody(PhysicsBody* body) {
    if (!body || body->getWorld() != this) return;
    body->retain();
    for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(body->getJoints()))
        if (joint->getWorld() == this) removeJoint(joint, false);
    body->setWorld(nullptr);
    const auto place = static_cast<ssize_t>(body->worldPlace());
    if (place < _bodies.size() && _bodies.at(place) == body) {
        _bodies.clearAt(place);
        ++_bodyHoles;
        _bodyHoles -= _bodies.dropClearedBack();
        // Not inside the step's walk of the list.
        if (!_stepping && _bodyHoles > 16 && _bodyHoles * 2 > static_cast<std::size_t>(_bodies.size()))
            closeBodyHoles();
    }
    reconcile(body);
    body->release();
}

void PhysicsWorld::closeBodyHoles() const {
    if (!_bodyHoles) return;
    _bodies.removeCleared();
    for (ssize_t i = 0; i < _bodies.size(); ++i) _bodies.at(i)->setWorldPlace(static_cast<std::size_t>(i));
    _bodyHoles = 0;
}

void PhysicsWorld::removeBody(int tag) { removeBody(getBody(tag)); }

void PhysicsWorld::removeAllBodies() {
    for (PhysicsBody* body : Vector<PhysicsBody*>(getAllBodies())) removeBody(body);
}

PhysicsBody* PhysicsWorld::getBody(int tag) const {
    for (PhysicsBody* body : _bodies)
        if (body && body->getTag() == tag) return body;
    return nullptr;
}

// A joint acts while it is enabled and both its bodies are in this world.
void PhysicsWorld::addJoint(PhysicsJoint* joint) {
    if (!joint || joint->getWorld() == this) return;
    if (joint->getWorld()) joint->getWorld()->removeJoint(joint, false);
    joint->setWorld(this);
    joint->setWorldPlace(_joints.size());
    _joints.push_back(joint);
    reconcile(joint);
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy) {
    if (!joint || joint->getWorld() != this) return;
    const std::size_t place = joint->worldPlace();
    if (place >= _joints.size() || _joints[place] != joint) return;
    _joints[place] = nullptr;
    ++_jointHoles;
    while (!_joints.empty() && !_joints.back()) {
        _joints.pop_back();
        --_jointHoles;
    }
    if (_jointHoles > 16 && _jointHoles * 2 > _joints.size()) {
        closeEmptySlots(_joints, [](PhysicsJoint* joint, std::size_t place) { joint->setWorldPlace(place); });
        _jointHoles = 0;
    }
    joint->setWorld(nullptr);
    reconcile(joint);
    if (destroy) destroyJoint(joint);
}

void PhysicsWorld::removeAllJoints(bool destroy) {
    while (!_joints.empty()) removeJoint(_joints.back(), destroy);
}

Vector<PhysicsShape*> PhysicsWorld::getShapes(const Vec2& point) const {
    Vector<PhysicsShape*> found;
    cpSpacePointQuery(
        _space, toCp(point), 0, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, cpVect, cpFloat, cpVect, void* data) {
            auto* out = static_cast<Vector<PhysicsShape*>*>(data);
            auto* owner = static_cast<PhysicsShape*>(cpShapeGetUserData(shape));
            if (owner && !out->contains(owner)) out->pushBack(owner);
        },
        &found);
    return found;
}

PhysicsShape* PhysicsWorld::getShape(const Vec2& point) const {
    Vector<PhysicsShape*> found = getShapes(point);
    return found.empty() ? nullptr : found.at(0);
}

void PhysicsWorld::queryPoint(const QueryPointFunc& func, const Vec2& point, void* data) {
    if (!func || !finite(point)) return;
    // The shapes are gathered first, so the function may change the world as it likes.
    const Vector<PhysicsShape*> found = getShapes(point);
    for (PhysicsShape* shape : found)
        if (!func(*this, *shape, data)) break;
}

void PhysicsWorld::queryRect(const QueryRectFunc& func, const Rect& rect, void* data) {
    if (!func || !finite(rect.origin) || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height)) return;
    Vector<PhysicsShape*> found;
    const cpBB box = cpBBNew(rect.getMinX(), rect.getMinY(), rect.getMaxX(), rect.getMaxY());
    cpSpaceBBQuery(
        _space, box, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, void* out) {
            auto* shapes = static_cast<Vector<PhysicsShape*>*>(out);
            PhysicsShape* owner = ownerOf(shape);
            if (owner && !shapes->contains(owner)) shapes->pushBack(owner);
        },
        &found);
    for (PhysicsShape* shape : found)
        if (!func(*this, *shape, data)) break;
}

void PhysicsWorld::rayCast(const RayCastFunc& func, const Vec2& start, const Vec2& end, void* data) {
    if (!func || !finite(start) || !finite(end)) return;
    struct Hits {
        Vector<PhysicsShape*> shapes; // kept alive while the function runs
        std::vector<PhysicsRayCastInfo> infos;
        Vec2 start, end;
        void* data;
    } hits{{}, {}, start, end, data};
    cpSpaceSegmentQuery(
        _space, toCp(start), toCp(end), 0, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, cpVect point, cpVect normal, cpFloat alpha, void* out) {
            auto* h = static_cast<Hits*>(out);
            PhysicsShape* owner = ownerOf(shape);
            if (!owner) return;
            h->shapes.pushBack(owner);
            PhysicsRayCastInfo info;
            info.shape = owner;
            info.start = h->start;
            info.end = h->end;
            info.contact = fromCp(point);
            info.normal = fromCp(normal);
            info.fraction = static_cast<float>(alpha);
            info.data = h->data;
            h->infos.push_back(info);
        },
        &hits);
    std::stable_sort(hits.infos.begin(), hits.infos.end(),
                     [](const PhysicsRayCastInfo& a, const PhysicsRayCastInfo& b) { return a.fraction < b.fraction; });
    for (const PhysicsRayCastInfo& info : hits.infos)
        if (!func(*this, info, data)) break;
}

void PhysicsWorld::setGravity(const Vec2& gravity) {
    if (!finite(gravity)) return;
    _gravity = gravity;
    cpSpaceSetGravity(_space, toCp(gravity));
}

void PhysicsWorld::setSpeed(float speed) {
    if (speed >= 0 && std::isfinite(speed)) _speed = speed;
}

void PhysicsWorld::setUpdateRate(int rate) {
    if (rate > 0) _updateRate = rate;
}

void PhysicsWorld::setFixedUpdateRate(int rate) {
    if (rate > 0) _fixedUpdateRate = rate;
}

void PhysicsWorld::setSubsteps(int steps) {
    if (steps > 0) _substeps = steps;
}

void PhysicsWorld::step(float delta) {
    if (!(delta > 0) || !std::isfinite(delta) || _stepping) return;
    const float each = delta / static_cast<float>(_substeps);
    for (int i = 0; i < _substeps; ++i) simulate(each);
}

void PhysicsWorld::update(float delta) {
    if (!_autoStep || !(delta > 0) || !std::isfinite(delta)) return;
    _pendingTime += delta * _speed;
    if (_fixedUpdateRate > 0) {
        // Steps of one length, however the frames fall; a frame's remainder waits for the next.
        const float each = 1.0f / static_cast<float>(_fixedUpdateRate);
        int steps = 0;
        while (_pendingTime >= each * (1 - 1e-4f)) {
            if (steps == kMaxStepsPerFrame) {
                _pendingTime = 0;
                break;
            }
            step(each);
            _pendingTime -= each;
            ++steps;
        }
        if (_pendingTime < 0) _pendingTime = 0;
        return;
    }
    if (++_framesSinceStep < _updateRate) return;
    step(_pendingTime);
    _pendingTime = 0;
    _framesSinceStep = 0;
}

} // namespace cc
