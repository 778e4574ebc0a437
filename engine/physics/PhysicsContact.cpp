// Contacts of a 2d world: the contact event and its listeners, and chipmunk's contact
// callbacks inside the world's step.
#include "engine/physics/internal/PhysicsChipmunk.h"
#include "engine/base/internal/Making.h"
#include "engine/base/Log.h"
#include "engine/scene/EventDispatcher.h"
#include <algorithm>

namespace cc {

using namespace physics2d;

// ---- contacts ----

const char* const PhysicsContact::EVENT_NAME = "physics_contact";

// Null `data` or `preData` leaves its flag false, so the matching getter returns null rather than
// an empty record. Data that is given gets copied in, so the caller's record may go away
// afterwards.
PhysicsContact::PhysicsContact(PhysicsShape* a, PhysicsShape* b, EventCode code, const PhysicsContactData* data,
                               const PhysicsContactData* preData)
    : EventCustom(EVENT_NAME), _shapeA(a), _shapeB(b), _eventCode(code), _hasData(data != nullptr),
      _hasPreData(preData != nullptr) {
    if (data) _data = *data;
    if (preData) _preData = *preData;
    // A script may keep the contact after the pair separates: its shapes stay readable.
    if (_shapeA) _shapeA->retain();
    if (_shapeB) _shapeB->retain();
}

PhysicsContact::~PhysicsContact() {
    if (_shapeA) _shapeA->release();
    if (_shapeB) _shapeB->release();
}

// Each event starts out accepted, so a pre-solve refused in one step does not carry over to the
// next. The arbiter is replaced every time too, because the handlers' solve objects are built from
// it.
void PhysicsContact::nextEvent(EventCode code, cpArbiter* arbiter) {
    _eventCode = code;
    _arbiter = arbiter;
    _accepted = true;
    // This must run before `_data` is overwritten below. The first pre-solve gets the points read
    // at begin as its previous data, and later ones get those of the preceding post-solve, or of
    // the preceding pre-solve if no post-solve came between.
    if (code == EventCode::PRESOLVE) {
        _preData = _data;
        _hasPreData = _hasData;
    }
    // Separate is left out, so its handlers still see the points and normal last read while the
    // shapes touched.
    if (code == EventCode::BEGIN || code == EventCode::PRESOLVE || code == EventCode::POSTSOLVE) {
        _data = dataOf(arbiter);
        _hasData = true;
    }
}

PhysicsContactData PhysicsContact::dataOf(cpArbiter* arbiter) {
    PhysicsContactData data;
    const cpContactPointSet set = cpArbiterGetContactPointSet(arbiter);
    // The count is capped at the size of `points`; the loop's second bound keeps the index inside
    // chipmunk's own array as well. Only `pointA`, the point on the first shape's surface, is
    // kept.
    data.count = std::min<int>(set.count, int{PhysicsContactData::POINT_MAX});
    for (int i = 0; i < data.count && i < CP_MAX_CONTACTS_PER_ARBITER; ++i) data.points[i] = fromCp(set.points[i].pointA);
    data.normal = fromCp(set.normal);
    return data;
}

float PhysicsContactPreSolve::getRestitution() const { return static_cast<float>(cpArbiterGetRestitution(_arbiter)); }
float PhysicsContactPreSolve::getFriction() const { return static_cast<float>(cpArbiterGetFriction(_arbiter)); }
Vec2 PhysicsContactPreSolve::getSurfaceVelocity() const { return fromCp(cpArbiterGetSurfaceVelocity(_arbiter)); }
// The setters write to the arbiter and not to the shapes. Chipmunk works these values out again
// from the shapes at each step's collision, so a handler has to set them in every pre-solve where
// they should hold.
void PhysicsContactPreSolve::setRestitution(float restitution) { cpArbiterSetRestitution(_arbiter, restitution); }
void PhysicsContactPreSolve::setFriction(float friction) { cpArbiterSetFriction(_arbiter, friction); }
void PhysicsContactPreSolve::setSurfaceVelocity(const Vec2& velocity) { cpArbiterSetSurfaceVelocity(_arbiter, toCp(velocity)); }
// Unlike answering false to a pre-solve, which drops the pair for one step, this lasts until the
// shapes separate.
void PhysicsContactPreSolve::ignore() { cpArbiterIgnore(_arbiter); }

float PhysicsContactPostSolve::getRestitution() const { return static_cast<float>(cpArbiterGetRestitution(_arbiter)); }
float PhysicsContactPostSolve::getFriction() const { return static_cast<float>(cpArbiterGetFriction(_arbiter)); }
Vec2 PhysicsContactPostSolve::getSurfaceVelocity() const { return fromCp(cpArbiterGetSurfaceVelocity(_arbiter)); }

EventListenerPhysicsContact::EventListenerPhysicsContact() {
    init(PhysicsContact::EVENT_NAME, [this](EventCustom* event) { onContact(event); });
}

// Events of the same name but another class are dropped by the cast. The virtual `hitTest` then
// filters by shapes, so the subclasses only override that and share this dispatch.
void EventListenerPhysicsContact::onContact(EventCustom* event) {
    auto* contact = dynamic_cast<PhysicsContact*>(event);
    if (!contact || !hitTest(contact->getShapeA(), contact->getShapeB())) return;
    // A handler may replace the listener's handlers while it runs: each call runs on a copy.
    switch (contact->getEventCode()) {
    case PhysicsContact::EventCode::BEGIN:
        // Without a handler nothing is answered and the contact stays accepted. Answers are
        // combined with "and": true, false, true from three listeners ends as false.
        if (auto call = onContactBegin) contact->answer(call(*contact));
        break;
    case PhysicsContact::EventCode::PRESOLVE:
        if (auto call = onContactPreSolve) {
            PhysicsContactPreSolve solve(contact->arbiter());
            contact->answer(call(*contact, solve));
        }
        break;
    case PhysicsContact::EventCode::POSTSOLVE:
        if (auto call = onContactPostSolve) call(*contact, PhysicsContactPostSolve(contact->arbiter()));
        break;
    case PhysicsContact::EventCode::SEPARATE:
        if (auto call = onContactSeparate) call(*contact);
        break;
    case PhysicsContact::EventCode::NONE: break;
    }
}

EventListenerPhysicsContact* EventListenerPhysicsContact::create() { return making::autoreleasedIf(new EventListenerPhysicsContact(), true); }

bool EventListenerPhysicsContact::hitTest(PhysicsShape*, PhysicsShape*) { return true; }

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::create(PhysicsBody* bodyA, PhysicsBody* bodyB) {
    auto* listener = new EventListenerPhysicsContactWithBodies();
    listener->_a = bodyA;
    listener->_b = bodyB;
    return making::autoreleasedIf(listener, true);
}

// The pair may arrive in either order: a listener made for (P, Q) matches (Q, P) through the
// second half of the test. Bodies are looked up at each event, so a shape moved to another body
// counts for its new one.
bool EventListenerPhysicsContactWithBodies::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    if (!shapeA || !shapeB) return false;
    const PhysicsBody* a = shapeA->getBody();
    const PhysicsBody* b = shapeB->getBody();
    return (a == _a && b == _b) || (a == _b && b == _a);
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::create(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    auto* listener = new EventListenerPhysicsContactWithShapes();
    listener->_a = shapeA;
    listener->_b = shapeB;
    return making::autoreleasedIf(listener, true);
}

bool EventListenerPhysicsContactWithShapes::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    return (shapeA == _a && shapeB == _b) || (shapeA == _b && shapeB == _a);
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::create(int group) {
    auto* listener = new EventListenerPhysicsContactWithGroup();
    listener->_group = group;
    return making::autoreleasedIf(listener, true);
}

// One member is enough: with `_group` 3, shapes of groups 0 and 3 match.
bool EventListenerPhysicsContactWithGroup::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) {
    return (shapeA && shapeA->getGroup() == _group) || (shapeB && shapeB->getGroup() == _group);
}


// ---- contacts: chipmunk's callbacks inside the step ----

namespace {
// One direction suffices. Category 2 against contact test 6 gives 2, so events are sent. With a
// body's defaults, category -1 and contact test 0, both sides give 0 and none are.
bool wantsContactEvents(const PhysicsShape* a, const PhysicsShape* b) {
    return (a->getCategoryBitmask() & b->getContactTestBitmask()) != 0 ||
           (b->getCategoryBitmask() & a->getContactTestBitmask()) != 0;
}

// Null for a pair whose begin wanted no events; the later callbacks rely on this to skip it.
PhysicsContact* contactOf(cpArbiter* arbiter) { return static_cast<PhysicsContact*>(cpArbiterGetUserData(arbiter)); }
} // namespace

void PhysicsWorld::dispatchContact(PhysicsContact* contact) {
    ++_contactsDispatched;
    // With no dispatch the contact keeps its accepted state, so the pair collides as its masks
    // say.
    if (_closing || !_scene) return;
    if (EventDispatcher* dispatcher = _scene->getEventDispatcher()) dispatcher->dispatchEvent(contact);
}

bool PhysicsWorld::contactBegin(cpArbiter* arbiter) {
    CP_ARBITER_GET_SHAPES(arbiter, a, b);
    PhysicsShape* shapeA = ownerOf(a);
    PhysicsShape* shapeB = ownerOf(b);
    if (!shapeA || !shapeB) return cpTrue;
    // The reports depend on the contact-test masks alone: a pair that the collision masks or
    // groups keep apart (a coin the player runs through) still begins and separates, and
    // passes through whatever its listeners answer. Chipmunk skips the solver for a pair
    // whose begin says no and still calls its separate.
    const bool collide = PhysicsShape::collides(shapeA, shapeB);
    if (!wantsContactEvents(shapeA, shapeB)) return collide;
    // The contact lives until the pair separates; chipmunk calls separate for every begin.
    auto* contact = new PhysicsContact(shapeA, shapeB, PhysicsContact::EventCode::BEGIN, nullptr, nullptr);
    // The arbiter now holds the reference that `new` gave; `contactSeparate` releases it.
    cpArbiterSetUserData(arbiter, contact);
    contact->nextEvent(PhysicsContact::EventCode::BEGIN, arbiter);
    dispatchContact(contact);
    // Listeners can only refuse: an accepted contact still passes through if the masks or groups
    // said no.
    return collide && contact->accepted();
}

bool PhysicsWorld::contactPreSolve(cpArbiter* arbiter) {
    CP_ARBITER_GET_SHAPES(arbiter, a, b);
    // Masks changed during the contact still count.
    if (!PhysicsShape::collides(ownerOf(a), ownerOf(b))) return cpFalse;
    PhysicsContact* contact = contactOf(arbiter);
    // No listener is asked about this pair, so the masks checked above decide alone.
    if (!contact) return cpTrue;
    contact->nextEvent(PhysicsContact::EventCode::PRESOLVE, arbiter);
    dispatchContact(contact);
    // The answer holds for this step only; chipmunk asks again in the next one while the shapes
    // touch.
    return contact->accepted();
}

void PhysicsWorld::contactPostSolve(cpArbiter* arbiter) {
    PhysicsContact* contact = contactOf(arbiter);
    if (!contact) return;
    contact->nextEvent(PhysicsContact::EventCode::POSTSOLVE, arbiter);
    dispatchContact(contact);
}

void PhysicsWorld::contactSeparate(cpArbiter* arbiter) {
    PhysicsContact* contact = contactOf(arbiter);
    if (!contact) return;
    // Chipmunk may reuse the arbiter if the pair soon touches again, and a begin that wants no
    // events leaves the user data alone. A pointer left here would then lead the later callbacks
    // to a released contact.
    cpArbiterSetUserData(arbiter, nullptr);
    contact->nextEvent(PhysicsContact::EventCode::SEPARATE, arbiter);
    dispatchContact(contact);
    // Released after the dispatch, since listeners still use the contact; one that a script
    // retained lives on with its shapes.
    contact->release();
}

// Nodes are read before the step, so moves made by scripts reach the bodies, and written after it
// with the results.
void PhysicsWorld::simulate(float delta) {
    closeBodyHoles();
    _stepping = true;
    // By place: a body taken out meanwhile leaves its slot empty.
    for (ssize_t i = 0; i < _bodies.size(); ++i)
        if (PhysicsBody* body = _bodies.at(i)) body->syncFromNode();
    // The contact callbacks above run inside this call, so listeners run while `_stepping` is
    // true.
    cpSpaceStep(_space, delta);
    for (ssize_t i = 0; i < _bodies.size(); ++i)
        if (PhysicsBody* body = _bodies.at(i)) body->syncToNode();
    _stepping = false;
}

} // namespace cc
