// The 2d physics world: gravity, mass and moment, resting contact, impulses and collision filters.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/physics/Physics.h"
#include "engine/physics3d/ScenePhysics.h"
#include "engine/base/Ref.h"
#include "engine/scene/EventDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace cc;

namespace {

// A physics scene run by the director; every test steps it frame by frame.
struct PhysicsScene : ::testing::Test {
    Scene* scene = nullptr;
    PhysicsWorld* world = nullptr;

    void SetUp() override {
        scene = createSceneWithPhysics();
        scene->retain();
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->mainLoop(0);
        world = scene->getPhysicsWorld();
        world->setGravity(Vec2(0, -100));
    }
    void TearDown() override {
        Director::getInstance()->popToSceneStackLevel(0);
        Director::getInstance()->mainLoop(0);
        scene->release();
        AutoreleasePool::getInstance()->clear();
    }
    Node* nodeWith(PhysicsBody* body, const Vec2& at) {
        Node* node = Node::create();
        node->setPosition(at);
        node->setPhysicsBody(body);
        scene->addChild(node);
        return node;
    }
    void frames(int count, float dt = 1.0f / 60) {
        for (int i = 0; i < count; ++i) Director::getInstance()->mainLoop(dt);
    }
};

TEST_F(PhysicsScene, BodyFallsUnderGravityInFixedSteps) {
    world->setFixedUpdateRate(60);
    Node* node = nodeWith(PhysicsBody::createBox(Size(10, 10)), Vec2(0, 0));
    EXPECT_EQ(node->getPhysicsBody()->getWorld(), world);
    frames(60);
    // y = -g t^2 / 2, within the integrator's one-step error (g dt t / 2)
    EXPECT_NEAR(node->getPositionY(), -50.0f, 1.0f);
    EXPECT_NEAR(node->getPhysicsBody()->getVelocity().y, -100.0f, 0.01f);
}

TEST_F(PhysicsScene, WorldStepsFollowSpeedRateAndAutoStep) {
    struct Case { const char* name; float speed; bool autoStep; float expectedY; };
    const Case cases[] = {
        {"normal", 1, true, -50},
        {"half speed", 0.5f, true, -12.5f},
        {"stopped", 0, true, 0},
        {"no auto-step", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->setFixedUpdateRate(120);
        world->setSpeed(c.speed);
        world->setAutoStep(c.autoStep);
        Node* node = nodeWith(PhysicsBody::createCircle(5), Vec2(0, 0));
        frames(60);
        EXPECT_NEAR(node->getPositionY(), c.expectedY, 0.6f);
        node->removeFromParent();
    }
    world->setSpeed(-1);
    EXPECT_EQ(world->getSpeed(), 1);
    world->setFixedUpdateRate(-5);
    EXPECT_EQ(world->getFixedUpdateRate(), 120);
}

// The director's clock in the hitch test: a time the test moves on itself.
std::chrono::steady_clock::time_point g_testNow;
std::chrono::steady_clock::time_point testNow() { return g_testNow; }

TEST_F(PhysicsScene, ALongHitchRunsAFewStepsAndTheWorldGoesOnFromThere) {
    // Without gravity a body moving at 60 points a second moves one point a fixed step.
    world->setGravity(Vec2(0, 0));
    world->setFixedUpdateRate(60);
    Node* node = nodeWith(PhysicsBody::createCircle(5), Vec2(0, 0));
    node->getPhysicsBody()->setVelocity(Vec2(60, 0));
    Director* director = Director::getInstance();
    struct Frame {
        const char* name;
        double seconds;      // since the frame before, by the clock; < 0: handed to mainLoop(dt)
        float handedOn;      // the delta the director hands on
        float x;             // where the body is then
    };
    const Frame frames[] = {
        {"a frame of one step", 1.0 / 60, 1.0f / 60, 1},
        // Two seconds stalled: the director hands on a quarter of a second, of which the
        // world runs its cap of steps; the rest is let go.
        {"a hitch of two seconds", 2.0, Director::kMaxFrameTime, 1 + PhysicsWorld::kMaxStepsPerFrame},
        {"then one step again", 1.0 / 60, 1.0f / 60, 2 + PhysicsWorld::kMaxStepsPerFrame},
        // A script that hands a long frame over itself gets it as given; the world still steps
        // no more than its cap.
        {"two seconds handed over", -2.0, 2.0f, 2 + 2 * PhysicsWorld::kMaxStepsPerFrame},
        {"one step after it", 1.0 / 60, 1.0f / 60, 3 + 2 * PhysicsWorld::kMaxStepsPerFrame},
    };
    g_testNow = std::chrono::steady_clock::now();
    director->setClock(&testNow);
    director->mainLoop(0);  // the clock's frame starts now
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        if (f.seconds < 0) {
            director->mainLoop(static_cast<float>(-f.seconds));
        } else {
            g_testNow += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(f.seconds));
            director->mainLoop();
        }
        EXPECT_NEAR(director->getDeltaTime(), f.handedOn, 1e-5f);
        EXPECT_NEAR(node->getPositionX(), f.x, 0.01f);
    }
    director->setClock(nullptr);
}

TEST(PhysicsShapes, MassAndMomentFollowGeometryAndDensity) {
    PhysicsBody* box = PhysicsBody::createBox(Size(20, 10), PhysicsMaterial{2, 0, 0});
    EXPECT_FLOAT_EQ(box->getMass(), 2.0f * 20 * 10);
    EXPECT_FLOAT_EQ(box->getMoment(), 400.0f * (20 * 20 + 10 * 10) / 12);
    auto* shape = static_cast<PhysicsShapeBox*>(box->getFirstShape());
    EXPECT_FLOAT_EQ(shape->getArea(), 200);
    EXPECT_EQ(shape->getPointsCount(), 4);

    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(3, PhysicsMaterial{1, 0, 0}, Vec2(4, 0));
    EXPECT_NEAR(circle->getArea(), M_PI * 9, 1e-4);
    EXPECT_NEAR(circle->getMoment(), circle->getMass() * (9 / 2.0 + 16), 1e-3);
    EXPECT_EQ(circle->getOffset(), Vec2(4, 0));

    // Adding and removing a shape adds and takes away its mass.
    box->addShape(circle);
    EXPECT_NEAR(box->getMass(), 400 + M_PI * 9, 1e-3);
    box->removeShape(circle);
    EXPECT_NEAR(box->getMass(), 400, 1e-3);
    EXPECT_EQ(circle->getBody(), nullptr);
    // Mass and moment that cannot be are refused.
    box->setMass(-3);
    EXPECT_NEAR(box->getMass(), 400, 1e-3);
    AutoreleasePool::getInstance()->clear();
}

TEST(PhysicsShapes, PolygonsAndChainsNeedEnoughPoints) {
    const Vec2 two[] = {Vec2(0, 0), Vec2(1, 0)};
    const Vec2 line[] = {Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)};
    const Vec2 triangle[] = {Vec2(0, 0), Vec2(4, 0), Vec2(0, 3)};
    EXPECT_EQ(PhysicsShapePolygon::create(two, 2), nullptr);
    EXPECT_EQ(PhysicsShapePolygon::create(line, 3), nullptr);
    EXPECT_EQ(PhysicsShapeEdgeChain::create(two, 1), nullptr);
    EXPECT_EQ(PhysicsShapeEdgePolygon::create(two, 2), nullptr);
    EXPECT_EQ(PhysicsBody::createPolygon(nullptr, 3), nullptr);
    PhysicsShapePolygon* polygon = PhysicsShapePolygon::create(triangle, 3, PhysicsMaterial{1, 0, 0});
    ASSERT_NE(polygon, nullptr);
    EXPECT_FLOAT_EQ(polygon->getArea(), 6);
    EXPECT_NE(PhysicsShapeEdgeChain::create(two, 2), nullptr);
    AutoreleasePool::getInstance()->clear();
}

TEST_F(PhysicsScene, BodyRestsOnStaticEdge) {
    world->setFixedUpdateRate(60);
    nodeWith(PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0), PHYSICSBODY_MATERIAL_DEFAULT, 0), Vec2(0, 0));
    Node* box = nodeWith(PhysicsBody::createBox(Size(10, 10), PhysicsMaterial{1, 0, 1}), Vec2(0, 5));
    frames(120);
    EXPECT_NEAR(box->getPositionY(), 5, 0.3f);
    EXPECT_NEAR(box->getPositionX(), 0, 0.01f);
    EXPECT_NEAR(box->getPhysicsBody()->getVelocity().y, 0, 1.0f);
}

// A sized scene (a physics scene has the window's size) ignores its anchor for position, so a
// body on a node under a plain node sits at that node's world position.
TEST_F(PhysicsScene, NestedNodesBodySitsAtItsWorldPosition) {
    EXPECT_TRUE(scene->isIgnoreAnchorPointForPosition());
    Node* holder = Node::create();
    holder->setPosition(Vec2(10, 20));
    scene->addChild(holder);
    PhysicsBody* body = PhysicsBody::createCircle(5);
    body->setDynamic(false);
    Node* node = Node::create();
    node->setPosition(Vec2(200, 100));
    node->setPhysicsBody(body);
    holder->addChild(node);
    frames(1);
    EXPECT_NEAR(body->getPosition().x, 210.0f, 1e-3f);
    EXPECT_NEAR(body->getPosition().y, 120.0f, 1e-3f);
    EXPECT_EQ(world->getShapes(Vec2(210, 120)).size(), 1u);
}

TEST_F(PhysicsScene, ImpulseChangesVelocityByImpulseOverMass) {
    PhysicsBody* body = PhysicsBody::createBox(Size(4, 5), PhysicsMaterial{2, 0, 0});
    nodeWith(body, Vec2(0, 0));
    body->applyImpulse(Vec2(80, -40));
    EXPECT_NEAR(body->getVelocity().x, 80 / 40.0f, 1e-4);
    EXPECT_NEAR(body->getVelocity().y, -40 / 40.0f, 1e-4);
    // A lasting force acts every step until it is reset.
    world->setGravity(Vec2());
    body->setVelocity(Vec2());
    body->applyForce(Vec2(40, 0));
    world->step(0.5f);
    EXPECT_NEAR(body->getVelocity().x, 0.5f, 1e-4);
    body->resetForces();
    world->step(0.5f);
    EXPECT_NEAR(body->getVelocity().x, 0.5f, 1e-4);
}

TEST_F(PhysicsScene, BitmasksAndGroupsDecideWhoCollides) {
    struct Case { const char* name; int categoryA, collisionB, groupA, groupB; bool collide; };
    const Case cases[] = {
        {"default masks", -1, -1, 0, 0, true},
        {"category outside the collision mask", 1, 2, 0, 0, false},
        {"same negative group", -1, -1, -3, -3, false},
        {"same positive group beats the masks", 1, 2, 4, 4, true},
    };
    world->setGravity(Vec2());
    world->setFixedUpdateRate(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsBody* a = PhysicsBody::createCircle(5);
        PhysicsBody* b = PhysicsBody::createCircle(5);
        a->setCategoryBitmask(c.categoryA);
        b->setCollisionBitmask(c.collisionB);
        a->setGroup(c.groupA);
        b->setGroup(c.groupB);
        Node* na = nodeWith(a, Vec2(-20, 0));
        Node* nb = nodeWith(b, Vec2(20, 0));
        a->setVelocity(Vec2(40, 0));
        b->setVelocity(Vec2(-40, 0));
        frames(60);
        // Through each other, each ends 40 points on; colliding, they never cross.
        EXPECT_EQ(na->getPositionX() > nb->getPositionX(), !c.collide) << na->getPositionX() << " " << nb->getPositionX();
        na->removeFromParent();
        nb->removeFromParent();
    }
}

TEST_F(PhysicsScene, WorldFindsShapesAndBodies) {
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    body->setTag(7);
    nodeWith(body, Vec2(100, 100));
    EXPECT_EQ(world->getBody(7), body);
    EXPECT_EQ(world->getShape(Vec2(102, 98)), body->getFirstShape());
    EXPECT_TRUE(body->getFirstShape()->containsPoint(Vec2(104, 104)));
    EXPECT_EQ(world->getShapes(Vec2(0, 0)).size(), 0);
    EXPECT_EQ(body->getNode()->getPhysicsBody(), body);
    world->removeBody(7);
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_EQ(world->getAllBodies().size(), 0);
}


// Bodies of every kind of shape (circles, boxes, polygons past the points chipmunk keeps inline,
// edges of one and of many segments; moving and fixed) made, added, taken out, put back, stepped,
// given and stripped of shapes and destroyed at random: the shapes a box query finds in each
// cell are always those a plain list says are there (chipmunk's bodies and shapes live in the
// engine's records, each kind in a block of its own size).
TEST_F(PhysicsScene, ShapesOfEveryKindAgreeWithAPlainListThroughAMixOfChanges) {
    world->setGravity(Vec2()); // every body stays in its cell
    constexpr int kCells = 24;
    constexpr float kCell = 100;
    struct Cell {
        Node* node = nullptr;
        PhysicsBody* body = nullptr; // retained by the test
        bool inWorld = false;
    };
    std::vector<Cell> cells(kCells);
    const auto cellCentre = [&](int i) { return Vec2(static_cast<float>(i % 6) * kCell + 50, static_cast<float>(i / 6) * kCell + 50); };
    // A shape of the given kind around the body's origin, within 30 of it.
    const auto makeShape = [](int kind) -> PhysicsShape* {
        const Vec2 octagon[] = {Vec2(20, 0), Vec2(14, 14), Vec2(0, 20), Vec2(-14, 14), Vec2(-20, 0), Vec2(-14, -14), Vec2(0, -20), Vec2(14, -14)};
        const Vec2 chain[] = {Vec2(-20, -10), Vec2(-5, 10), Vec2(5, -10), Vec2(20, 10)};
        switch (kind) {
        case 0: return PhysicsShapeCircle::create(10, PHYSICSBODY_MATERIAL_DEFAULT, Vec2(3, 0));
        case 1: return PhysicsShapeBox::create(Size(20, 12));
        case 2: return PhysicsShapePolygon::create(octagon, 8, PHYSICSBODY_MATERIAL_DEFAULT);
        case 3: return PhysicsShapeEdgeSegment::create(Vec2(-20, 0), Vec2(20, 5));
        case 4: return PhysicsShapeEdgeBox::create(Size(30, 30));
        case 5: return PhysicsShapeEdgeChain::create(chain, 4);
        default: return PhysicsShapeEdgePolygon::create(octagon, 8);
        }
    };
    std::mt19937 random(2024);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto check = [&](int round) {
        for (int i = 0; i < kCells; ++i) {
            std::set<PhysicsShape*> expected, found;
            const Cell& cell = cells[static_cast<size_t>(i)];
            if (cell.body && cell.inWorld)
                for (PhysicsShape* shape : cell.body->getShapes()) expected.insert(shape);
            const Vec2 c = cellCentre(i);
            world->queryRect(
                [&](PhysicsWorld&, PhysicsShape& shape, void*) {
                    found.insert(&shape);
                    return true;
                },
                Rect(c.x - 40, c.y - 40, 80, 80), nullptr);
            ASSERT_EQ(found, expected) << "cell " << i << ", round " << round;
        }
    };
    for (int round = 0; round < 400; ++round) {
        Cell& cell = cells[static_cast<size_t>(pick(kCells))];
        switch (pick(cell.body ? 7 : 1)) {
        case 0: // a new body (the old one, if any, destroyed)
            if (cell.node) cell.node->removeFromParent();
            if (cell.body) cell.body->release();
            cell.body = PhysicsBody::create();
            cell.body->retain();
            for (int n = 1 + pick(3); n > 0; --n) cell.body->addShape(makeShape(pick(7)));
            cell.body->setDynamic(pick(2) == 0);
            cell.node = nodeWith(cell.body, cellCentre(static_cast<int>(&cell - cells.data())));
            cell.inWorld = true;
            break;
        case 1:
            world->removeBody(cell.body);
            cell.inWorld = false;
            break;
        case 2:
            world->addBody(cell.body);
            cell.inWorld = true;
            break;
        case 3:
            cell.body->addShape(makeShape(pick(7)));
            break;
        case 4:
            if (!cell.body->getShapes().empty())
                cell.body->removeShape(cell.body->getShapes().at(pick(static_cast<int>(cell.body->getShapes().size()))));
            break;
        case 5:
            frames(1);
            break;
        default:
            AutoreleasePool::getInstance()->clear();
            break;
        }
        check(round);
        if (HasFatalFailure()) break;
    }
    for (Cell& cell : cells)
        if (cell.body) cell.body->release();
}

} // namespace

namespace {

// A box dropped onto a static ground whose contacts a listener hears; `onBegin` runs inside the step.
struct ContactScene : PhysicsScene {
    Node* ground = nullptr;
    Node* box = nullptr;
    int begins = 0, separates = 0;
    std::function<void()> onBegin;

    void SetUp() override {
        PhysicsScene::SetUp();
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactBegin = [this](PhysicsContact& contact) {
            EXPECT_EQ(contact.getEventCode(), PhysicsContact::EventCode::BEGIN);
            ++begins;
            if (onBegin) onBegin();
            return true;
        };
        listener->onContactSeparate = [this](PhysicsContact&) { ++separates; };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
        drop();
    }
    // A new ground and box in place of the old ones.
    void drop() {
        scene->removeAllChildren();
        begins = separates = 0;
        ground = nodeWith(PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0)), Vec2());
        box = nodeWith(PhysicsBody::createBox(Size(10, 10), PhysicsMaterial{1, 0, 1}), Vec2(0, 20));
        for (Node* n : {ground, box}) n->getPhysicsBody()->setContactTestBitmask(1);
    }
};

TEST_F(ContactScene, ChangesInsideACallbackReachChipmunkAfterTheStep) {
    // Where the box ends: through the ground, resting on it, or left where the change found it.
    enum class End { Through, Resting, Frozen, Gone };
    struct Case {
        const char* name;
        std::function<void(ContactScene&)> change;
        End end;
    };
    const Case cases[] = {
        {"the box's shape leaves its body", [](ContactScene& t) { t.box->getPhysicsBody()->removeAllShapes(); }, End::Through},
        {"the box's node is removed (and destroyed)",
         [](ContactScene& t) {
             t.box->removeFromParent();
             t.box = nullptr;
         },
         End::Gone},
        {"the box stops moving", [](ContactScene& t) { t.box->getPhysicsBody()->setDynamic(false); }, End::Frozen},
        {"every body leaves the world", [](ContactScene& t) { t.world->removeAllBodies(); }, End::Frozen},
        {"a joint is made and destroyed",
         [](ContactScene& t) {
             auto* anchor = PhysicsBody::create();
             anchor->setDynamic(false);
             t.nodeWith(anchor, Vec2(50, 50));
             auto* joint = PhysicsJointDistance::construct(t.box->getPhysicsBody(), anchor, Vec2(), Vec2());
             t.world->addJoint(joint);
             t.world->removeJoint(joint, true);
         },
         End::Resting},
        {"a joined body outside the world is destroyed",
         [](ContactScene& t) {
             auto* outside = PhysicsBody::create();
             outside->retain();
             AutoreleasePool::getInstance()->clear();
             t.world->addJoint(PhysicsJointDistance::construct(t.box->getPhysicsBody(), outside, Vec2(), Vec2()));
             // The world keeps it until the step is over; then it goes, and its joint with it.
             outside->release();
         },
         End::Resting},
    };
    for (const Case& c : cases) {
        drop();
        float atBegin = 0;
        onBegin = [this, &c, &atBegin] {
            atBegin = box->getPositionY();
            c.change(*this);
        };
        frames(90);
        EXPECT_EQ(begins, 1) << c.name;
        switch (c.end) {
        case End::Through: EXPECT_LT(box->getPositionY(), 0) << c.name; break;
        case End::Resting: EXPECT_NEAR(box->getPositionY(), 5.9f, 0.3f) << c.name; break;
        case End::Frozen: EXPECT_FLOAT_EQ(box->getPositionY(), atBegin) << c.name; break;
        case End::Gone: EXPECT_EQ(box, nullptr) << c.name; break;
        }
        if (box) {
            EXPECT_TRUE(box->getPhysicsBody()->getJoints().empty()) << c.name;
        }
        onBegin = nullptr;
    }
}

TEST_F(ContactScene, AKeptContactKeepsItsShapes) {
    frames(60);
    ASSERT_EQ(begins, 1);
    PhysicsContact* kept = nullptr;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactSeparate = [&kept](PhysicsContact& contact) {
        kept = &contact;
        contact.retain();
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
    PhysicsShape* shape = box->getPhysicsBody()->getFirstShape();
    box->removeFromParent();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(separates, 1);
    // The shape outlives its body while the contact is kept.
    EXPECT_TRUE(kept->getShapeA() == shape || kept->getShapeB() == shape);
    EXPECT_NEAR(shape->getArea(), 100, 1e-3);
    kept->release();
}

// Bodies removed in a scrambled order, by body and by tag, leave the others in the order they
// came, found by tag, and stepping.
TEST_F(PhysicsScene, BodiesRemovedInAnyOrderLeaveTheRestInOrder) {
    std::vector<PhysicsBody*> bodies;
    for (int i = 0; i < 60; ++i) {
        PhysicsBody* body = PhysicsBody::createCircle(2);
        body->setTag(100 + i);
        nodeWith(body, Vec2(static_cast<float>(i) * 10, 0));
        bodies.push_back(body);
    }
    std::vector<int> keptTags;
    for (int k = 0; k < 60; ++k) {
        const int i = (k * 23) % 60;
        if (i % 3 == 0) continue;
        if (i % 2)
            world->removeBody(bodies[static_cast<size_t>(i)]);
        else
            world->removeBody(100 + i);
    }
    for (int i = 0; i < 60; i += 3) keptTags.push_back(100 + i);
    std::vector<int> tags;
    for (PhysicsBody* body : world->getAllBodies()) tags.push_back(body->getTag());
    EXPECT_EQ(tags, keptTags);
    EXPECT_EQ(world->getBody(101), nullptr);
    EXPECT_EQ(world->getBody(103), bodies[3]);
    EXPECT_EQ(bodies[1]->getWorld(), nullptr);
    frames(3);
    // Every kept body is still stepped by chipmunk (the world moves bodies inside chipmunk's
    // array to take one out), and no removed one is.
    for (int i = 0; i < 60; ++i) {
        const float y = bodies[static_cast<size_t>(i)]->getNode()->getPositionY();
        if (i % 3 == 0)
            EXPECT_LT(y, 0) << "kept body " << i << " still falls";
        else
            EXPECT_EQ(y, 0) << "removed body " << i << " does not";
    }
    world->addBody(bodies[1]);
    keptTags.push_back(101);
    tags.clear();
    for (PhysicsBody* body : world->getAllBodies()) tags.push_back(body->getTag());
    EXPECT_EQ(tags, keptTags);
    world->removeAllBodies();
    EXPECT_TRUE(world->getAllBodies().empty());
}

// Joints leave the world in any order, the right ones each time: a body held up by a joint to
// a fixed anchor falls once, and only once, its joint has gone (the world finds a joint by the
// place it keeps, and closes the emptied places now and then).
TEST_F(PhysicsScene, JointsRemovedInAnyOrderLetGoOfTheirBodiesOnly) {
    constexpr int kCount = 80;
    std::vector<PhysicsBody*> bodies;
    std::vector<PhysicsJoint*> joints;
    for (int i = 0; i < kCount; ++i) {
        const Vec2 at(static_cast<float>(i) * 10, 0);
        PhysicsBody* anchor = PhysicsBody::create();
        anchor->setDynamic(false);
        nodeWith(anchor, at + Vec2(0, 5));
        PhysicsBody* body = PhysicsBody::createCircle(2);
        nodeWith(body, at);
        PhysicsJoint* joint = PhysicsJointPin::construct(body, anchor, at + Vec2(0, 5));
        world->addJoint(joint);
        bodies.push_back(body);
        joints.push_back(joint);
    }
    // Three in four go, scattered, so that the emptied places are closed at least once.
    std::vector<bool> gone(kCount, false);
    for (int k = 0; k < kCount; ++k) {
        const int i = (k * 37) % kCount;
        if (i % 4 == 0) continue;
        world->removeJoint(joints[static_cast<size_t>(i)], false);
        world->removeJoint(joints[static_cast<size_t>(i)], false); // a second time does nothing
        gone[static_cast<size_t>(i)] = true;
        EXPECT_EQ(joints[static_cast<size_t>(i)]->getWorld(), nullptr) << i;
    }
    frames(10);
    for (int i = 0; i < kCount; ++i) {
        const float y = bodies[static_cast<size_t>(i)]->getNode()->getPositionY();
        if (gone[static_cast<size_t>(i)])
            EXPECT_LT(y, -1) << "body " << i << " let go falls";
        else
            EXPECT_GT(y, -1) << "body " << i << " still held";
    }
    // One removed comes back, and the rest go all at once.
    world->addJoint(joints[1]);
    EXPECT_EQ(joints[1]->getWorld(), world);
    world->removeAllJoints(false);
    for (PhysicsJoint* joint : joints) EXPECT_EQ(joint->getWorld(), nullptr);
    const float held = bodies[0]->getNode()->getPositionY();
    frames(10);
    EXPECT_LT(bodies[0]->getNode()->getPositionY(), held - 1);
}

// A body of many shapes leaves the world whole and comes back whole, whatever their number
// (the world gathers a leaving body's shapes in a short list, then in a longer one).
TEST_F(PhysicsScene, ABodyOfManyShapesLeavesAndComesBackWhole) {
    world->setGravity(Vec2()); // a dynamic body stays where it is put
    for (bool dynamic : {true, false})
    for (int count : {1, 7, 8, 9, 12, 17}) {
        SCOPED_TRACE(dynamic ? "dynamic" : "static");
        PhysicsBody* body = PhysicsBody::create();
        for (int i = 0; i < count; ++i)
            body->addShape(PhysicsShapeBox::create(Size(4, 4), PHYSICSBODY_MATERIAL_DEFAULT, Vec2(static_cast<float>(i) * 10, 0)));
        body->setDynamic(dynamic);
        Node* node = nodeWith(body, Vec2(500, 500));
        std::vector<PhysicsShape*> shapes(body->getShapes().begin(), body->getShapes().end());
        // Each shape found at its place (and only there); the count.
        const auto shapesFound = [&] {
            int found = 0;
            for (int i = 0; i < count; ++i) {
                PhysicsShape* at = world->getShape(Vec2(500 + static_cast<float>(i) * 10 + 1, 501));
                if (at == shapes[static_cast<size_t>(i)])
                    ++found;
                else
                    EXPECT_EQ(at, nullptr) << "place " << i;
            }
            return found;
        };
        EXPECT_EQ(shapesFound(), count) << count << " shapes";
        world->removeBody(body);
        EXPECT_EQ(shapesFound(), 0) << count << " shapes, removed";
        EXPECT_EQ(world->getShapes(Vec2(501, 501)).size(), 0) << count << " shapes, removed";
        world->addBody(body);
        EXPECT_EQ(shapesFound(), count) << count << " shapes, back";
        frames(1);
        EXPECT_EQ(shapesFound(), count) << count << " shapes, back, after a step";
        node->removeFromParent();
        EXPECT_EQ(shapesFound(), 0) << count << " shapes, node gone";
    }
}

// Shapes added in the order they lie (one long row over a ground) are many enough that the
// world rebuilds chipmunk's trees of boxes before the first removal: the kept ones are still
// found where they are, the removed ones nowhere, and the kept ones still land on the ground.
TEST_F(PhysicsScene, ARowOfBodiesStaysFoundAndCollidingAfterRemovals) {
    constexpr int count = 1500; // past the world's rebuild threshold
    nodeWith(PhysicsBody::createEdgeSegment(Vec2(-20, 0), Vec2(count * 12 + 20, 0)), Vec2());
    std::vector<PhysicsBody*> bodies;
    for (int i = 0; i < count; ++i) bodies.push_back(PhysicsBody::createCircle(5));
    for (int i = 0; i < count; ++i) nodeWith(bodies[static_cast<size_t>(i)], Vec2(static_cast<float>(i) * 12, 20));
    for (int k = 0; k < count; ++k) {
        const int i = (k * 7) % count; // 7 and 1500 share no factor: every body once, scrambled
        if (i % 2) world->removeBody(bodies[static_cast<size_t>(i)]);
    }
    int found = 0;
    world->queryRect(
        [&](PhysicsWorld&, PhysicsShape&, void*) {
            ++found;
            return true;
        },
                     Rect(-10, 10, count * 12 + 20, 20), nullptr);
    EXPECT_EQ(found, count / 2);
    for (int i = 0; i < count; ++i) {
        PhysicsShape* at = world->getShape(Vec2(static_cast<float>(i) * 12 + 1, 21));
        EXPECT_EQ(at, i % 2 ? nullptr : bodies[static_cast<size_t>(i)]->getFirstShape()) << "body " << i;
    }
    frames(90);
    // Resting: the radius plus the ground's border above it.
    for (int i = 0; i < count; i += 2)
        EXPECT_NEAR(bodies[static_cast<size_t>(i)]->getNode()->getPositionY(), 6.0f, 0.5f) << "kept body " << i;
}

} // namespace
