// Node tree and lifecycle through the director's frame loop.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Node.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/base/ScriptEngine.h"
#include "tests/support/StubScriptEngine.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Component.h"
#include "engine/studio/StudioNodeData.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/actions/Actions.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

class LifecycleEngine : public testsupport::StubScriptEngine {
public:
    std::vector<std::string> events;
    int dispatchScriptEvent(const cc::ScriptEvent& event) override {
        const auto* life = std::get_if<cc::NodeLifecycleEvent>(&event);
        if (!life) return 0;
        auto* node = static_cast<cc::Node*>(life->node);
        static const char* names[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};
        events.push_back(node->getName() + ":" + names[life->action]);
        return 0;
    }
};

TEST(Node, TreeByTagAndNameWithZOrder) {
    auto* parent = cc::Node::create();
    auto* a = cc::Node::create();
    auto* b = cc::Node::create();
    auto* c = cc::Node::create();
    parent->addChild(a, 5, 1);
    parent->addChild(b, 0, "bee");
    parent->addChild(c, 5);
    ASSERT_EQ(parent->getChildrenCount(), 3);
    EXPECT_EQ(parent->getChildren().at(0), b);
    EXPECT_EQ(parent->getChildren().at(1), a);
    EXPECT_EQ(parent->getChildren().at(2), c);
    EXPECT_EQ(parent->getChildByTag(1), a);
    EXPECT_EQ(parent->getChildByName("bee"), b);
    EXPECT_EQ(b->getParent(), parent);
    parent->addChild(b); // already has a parent: ignored
    EXPECT_EQ(parent->getChildrenCount(), 3);
    parent->removeChildByName("bee");
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 2);
    cc::AutoreleasePool::getInstance()->clear();
}

// A node that notes where it is drawn in the frame.
class DrawnInOrder : public cc::Node {
public:
    explicit DrawnInOrder(std::vector<cc::Node*>* drawn) : _drawn(drawn) {}
    void draw(cc::Renderer*, const cc::Mat4&) override { _drawn->push_back(this); }

private:
    std::vector<cc::Node*>* _drawn;
};

// Children come in every z order, are given new z orders, are removed, and the order is read
// between some of the changes and not others: the children (and the drawing) stay ordered by
// z order, then by when each came or was last given a new z order, as a list kept by hand says.
TEST(Node, ChildrenStayInZOrderThenArrivalHoweverTheyCome) {
    struct Kept {
        cc::Node* node;
        int z;
        unsigned arrival;
    };
    for (int readEvery : {1, 7, 1000000}) {
        std::vector<cc::Node*> drawn;
        auto* parent = cc::Node::create();
        std::vector<Kept> kept;
        unsigned arrivals = 0, state = 17;
        auto next = [&state](unsigned range) {
            state = state * 1103515245u + 12345u;
            return (state >> 16) % range;
        };
        auto expected = [&kept] {
            std::vector<Kept> order = kept;
            std::sort(order.begin(), order.end(), [](const Kept& a, const Kept& b) {
                return a.z != b.z ? a.z < b.z : a.arrival < b.arrival;
            });
            std::vector<cc::Node*> nodes;
            for (const Kept& k : order) nodes.push_back(k.node);
            return nodes;
        };
        for (int step = 1; step <= 3000; ++step) {
            const unsigned what = next(10);
            if (what < 7 || kept.empty()) {
                auto* child = new DrawnInOrder(&drawn);
                child->autorelease();
                const int z = static_cast<int>(next(7)) - 3;
                parent->addChild(child, z);
                kept.push_back({child, z, ++arrivals});
            } else if (what < 9) {
                Kept& k = kept[next(static_cast<unsigned>(kept.size()))];
                const int z = static_cast<int>(next(7)) - 3;
                if (z != k.z) {  // the z order a child has already keeps its place
                    k.z = z;
                    k.arrival = ++arrivals;
                }
                k.node->setLocalZOrder(z);
            } else {
                const size_t at = next(static_cast<unsigned>(kept.size()));
                parent->removeChild(kept[at].node);
                kept.erase(kept.begin() + static_cast<long>(at));
            }
            ASSERT_EQ(parent->getChildrenCount(), static_cast<ssize_t>(kept.size())) << "step " << step;
            if (step % readEvery == 0) {
                const cc::Vector<cc::Node*>& children = parent->getChildren();
                ASSERT_EQ(std::vector<cc::Node*>(children.begin(), children.end()), expected()) << "step " << step;
            }
        }
        drawn.clear();
        parent->visit(nullptr, cc::Mat4::IDENTITY);
        EXPECT_EQ(drawn, expected()) << "read every " << readEvery;
        const cc::Vector<cc::Node*>& children = parent->getChildren();
        EXPECT_EQ(std::vector<cc::Node*>(children.begin(), children.end()), expected());
        cc::AutoreleasePool::getInstance()->clear();
    }
}

// A child told of a new arrival comes last among its siblings of its z order; one removed
// from between others leaves them in their order.
TEST(Node, UpdateOrderOfArrivalPutsTheChildLastAmongItsEquals) {
    auto* parent = cc::Node::create();
    cc::Node* kids[4];
    for (cc::Node*& kid : kids) {
        kid = cc::Node::create();
        parent->addChild(kid, 1);
    }
    auto* below = cc::Node::create();
    parent->addChild(below, 0);
    kids[1]->updateOrderOfArrival();
    auto order = [parent] {
        const cc::Vector<cc::Node*>& children = parent->getChildren();
        return std::vector<cc::Node*>(children.begin(), children.end());
    };
    EXPECT_EQ(order(), (std::vector<cc::Node*>{below, kids[0], kids[2], kids[3], kids[1]}));
    kids[2]->removeFromParent();
    EXPECT_EQ(order(), (std::vector<cc::Node*>{below, kids[0], kids[3], kids[1]}));
    EXPECT_EQ(parent->getChildrenCount(), 4);
    cc::AutoreleasePool::getInstance()->clear();
}

TEST(Node, LifecycleReachesTheScriptEngineInOrder) {
    auto* engine = new LifecycleEngine();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    cc::Director* director = cc::Director::getInstance();
    auto* scene = cc::Scene::create();
    auto* child = cc::Node::create();
    child->setName("child");
    child->_luaID = 1; // has a script side
    scene->addChild(child);
    director->runWithScene(scene);
    director->mainLoop();
    EXPECT_TRUE(child->isRunning());
    child->removeFromParent();
    ASSERT_EQ(engine->events.size(), 5u);
    EXPECT_EQ(engine->events[0], "child:enter");
    EXPECT_EQ(engine->events[1], "child:enterTransitionFinish");
    EXPECT_EQ(engine->events[2], "child:exitTransitionStart");
    EXPECT_EQ(engine->events[3], "child:exit");
    EXPECT_EQ(engine->events[4], "child:cleanup");
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

TEST(Node, ReplacedSceneIsCleanedUpAndChildKeptByTreeSurvivesFrames) {
    cc::Director* director = cc::Director::getInstance();
    auto* first = cc::Scene::create();
    director->replaceScene(first);
    director->mainLoop();
    auto* kept = cc::Node::create();
    director->getRunningScene()->addChild(kept);
    director->mainLoop();
    director->mainLoop();
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    EXPECT_TRUE(kept->isRunning());
    auto* second = cc::Scene::create();
    director->replaceScene(second);
    director->mainLoop();
    EXPECT_EQ(director->getRunningScene(), second);
}

// A node placed by normalized position follows its parent's size on the next frame, whether
// it is a plain node or one with parts of its own (a widget).
TEST(Node, NormalizedPositionFollowsTheParentsSizeForEveryKindOfNode) {
    cc::Director* director = cc::Director::getInstance();
    auto* scene = cc::Scene::create();
    director->replaceScene(scene);
    director->mainLoop();
    auto* parent = cc::Node::create();
    parent->setContentSize(cc::Size(100, 40));
    scene->addChild(parent);
    cc::Node* kinds[] = {cc::Node::create(), cc::ProtectedNode::create()};
    for (cc::Node* node : kinds) {
        node->setNormalizedPosition(cc::Vec2(0.5f, 0.25f));
        parent->addChild(node);
        EXPECT_EQ(node->getPosition(), cc::Vec2(50, 10));
    }
    parent->setContentSize(cc::Size(200, 80));
    director->mainLoop();
    for (cc::Node* node : kinds) {
        SCOPED_TRACE(node == kinds[0] ? "Node" : "ProtectedNode");
        EXPECT_EQ(node->getPosition(), cc::Vec2(100, 20));
        EXPECT_EQ(node->convertToWorldSpace(cc::Vec2()), cc::Vec2(100, 20));
    }
}

} // namespace

// Rotation (degrees, clockwise) turns a node's space about its anchor point, after its
// scale; a child's world point follows its parent's rotation.
TEST(Node, TransformsApplyScaleAndRotationAboutTheAnchor) {
    struct Case {
        const char* name;
        float rotation, scale, anchor;
        cc::Vec2 point, world;
    };
    const Case cases[] = {
        {"plain", 0, 1, 0, {0, 0}, {100, 100}},
        {"quarter turn", 90, 1, 0, {10, 0}, {100, 90}},
        {"about the anchor", 90, 1, 0.5f, {0, 0}, {95, 110}},
        {"scaled and turned back", -90, 2, 0, {10, 5}, {90, 120}},
        {"half turn", 180, 1, 0, {10, 5}, {90, 95}},
    };
    for (const Case& c : cases) {
        cc::Node* node = cc::Node::create();
        node->setContentSize(cc::Size(20, 10));
        node->setAnchorPoint(cc::Vec2(c.anchor, c.anchor));
        node->setPosition(100, 100);
        node->setRotation(c.rotation);
        node->setScale(c.scale);
        const cc::Vec2 world = node->convertToWorldSpace(c.point);
        EXPECT_NEAR(world.x, c.world.x, 1e-4) << c.name;
        EXPECT_NEAR(world.y, c.world.y, 1e-4) << c.name;
        const cc::Vec2 back = node->convertToNodeSpace(world);
        EXPECT_NEAR(back.x, c.point.x, 1e-4) << c.name;
        EXPECT_NEAR(back.y, c.point.y, 1e-4) << c.name;
    }
    cc::Node* parent = cc::Node::create();
    cc::Node* child = cc::Node::create();
    parent->addChild(child);
    parent->setRotation(90);
    child->setPosition(10, 0);
    const cc::Vec2 world = child->convertToWorldSpace(cc::Vec2(0, 0));
    EXPECT_NEAR(world.x, 0, 1e-4);
    EXPECT_NEAR(world.y, -10, 1e-4);
    cc::AutoreleasePool::getInstance()->clear();
}

TEST(Node, SeldomUsedStateReadsDefaultsUntilWrittenAndStaysWithItsNode) {
    cc::Node* a = cc::Node::create();
    cc::Node* b = cc::Node::create();
    cc::Node* held = cc::Node::create();
    // Writing the defaults changes nothing.
    a->setName("");
    a->setUserData(nullptr);
    a->setUserObject(nullptr);
    a->setAdditionalTransform(nullptr);
    EXPECT_EQ(a->getAdditionalTransform(), nullptr);

    int data = 0;
    cc::Color4B start(1, 2, 3, 4), end(5, 6, 7, 8);
    cc::Mat4 shift;
    shift.m[12] = 5;
    a->setName("a");
    a->setUserData(&data);
    a->setUserObject(held);
    cc::StudioNodeData::setCreatorExtraData(a, "extra");
    a->setColorType(2);
    a->setGradientVector(3);
    a->setGradientColor(start, end);
    a->setOnEnterCallback([] {});
    a->setAdditionalTransform(&shift);
    a->setNormalizedPosition(cc::Vec2(0.5f, 0.25f));
    EXPECT_EQ(held->getReferenceCount(), 2u);
    EXPECT_EQ(a->getName(), "a");
    EXPECT_EQ(a->getUserData(), &data);
    EXPECT_EQ(a->getUserObject(), held);
    EXPECT_EQ(cc::StudioNodeData::getCreatorExtraData(a), "extra");
    EXPECT_EQ(a->getColorType(), 2);
    EXPECT_EQ(a->getGradientVector(), 3);
    EXPECT_EQ(a->getGradientStartColor(), start);
    EXPECT_EQ(a->getGradientEndColor(), end);
    EXPECT_TRUE(a->hasOnEnterCallback());
    ASSERT_NE(a->getAdditionalTransform(), nullptr);
    EXPECT_EQ(a->getAdditionalTransform()->tx, 5);
    EXPECT_EQ(a->getNormalizedPosition(), cc::Vec2(0.5f, 0.25f));
    // None of it reaches another node.
    EXPECT_EQ(b->getName(), "");
    EXPECT_EQ(b->getUserData(), nullptr);
    EXPECT_EQ(b->getUserObject(), nullptr);
    EXPECT_EQ(cc::StudioNodeData::getCreatorExtraData(b), "");
    EXPECT_EQ(b->getColorType(), 0);
    EXPECT_EQ(b->getGradientStartColor(), cc::Color4B(255, 255, 255, 255));
    EXPECT_FALSE(b->hasOnEnterCallback());
    EXPECT_EQ(b->getAdditionalTransform(), nullptr);
    EXPECT_EQ(b->getNormalizedPosition(), cc::Vec2());
    // The layout record is made once per node.
    cc::CreatorLayoutParam* layout = cc::StudioNodeData::getCreatorLayoutParam(a);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(cc::StudioNodeData::getCreatorLayoutParam(a), layout);
    EXPECT_NE(cc::StudioNodeData::getCreatorLayoutParam(b), layout);

    // Added to a 200 x 100 parent the node keeps its name, sits at its normalized place
    // (100, 25), and its additional transform moves it 5 further along x until cleared.
    cc::Node* parent = cc::Node::create();
    parent->setContentSize(cc::Size(200, 100));
    parent->addChild(a, 1);
    EXPECT_EQ(parent->getChildByName("a"), a);
    EXPECT_EQ(a->getPosition(), cc::Vec2(100, 25));
    EXPECT_FLOAT_EQ(a->getNodeToParentTransform().m[12], 105);
    a->setAdditionalTransform(nullptr);
    EXPECT_EQ(a->getAdditionalTransform(), nullptr);
    EXPECT_FLOAT_EQ(a->getNodeToParentTransform().m[12], 100);
    a->setUserObject(nullptr);
    EXPECT_EQ(held->getReferenceCount(), 1u);
    cc::AutoreleasePool::getInstance()->clear();
}

// A node works with the scheduler, event dispatcher and action manager the director had when
// the node was made (kept when the director takes others; nodes made after take those), or
// with those it was given; what it schedules, runs and listens for goes there, and it
// retains each while it holds it.
TEST(Node, SchedulerDispatcherAndActionManagerAreTheDirectorsAtMakingOrItsOwn) {
    cc::Director* director = cc::Director::getInstance();
    auto* scene = cc::Scene::create();
    director->replaceScene(scene);
    director->mainLoop(0);
    cc::Scheduler* const mainScheduler = director->getScheduler();
    cc::EventDispatcher* const mainDispatcher = director->getEventDispatcher();
    cc::ActionManager* const mainManager = director->getActionManager();
    auto* scheduler = new cc::Scheduler();
    auto* dispatcher = new cc::EventDispatcher();
    auto* manager = new cc::ActionManager();
    const unsigned int mainCounts[] = {mainScheduler->getReferenceCount(), mainDispatcher->getReferenceCount(),
                                       mainManager->getReferenceCount()};

    struct Row {
        const char* what;
        cc::Node* node;
        cc::Scheduler* scheduler;
        cc::EventDispatcher* dispatcher;
        cc::ActionManager* manager;
    };
    auto make = [] {
        cc::Node* node = cc::Node::create();
        node->retain();
        return node;
    };
    cc::Node* before = make();
    cc::Node* own = make();
    own->setScheduler(scheduler);
    own->setEventDispatcher(dispatcher);
    own->setActionManager(manager);
    cc::Node* ownScheduler = make();
    ownScheduler->setScheduler(scheduler);
    ownScheduler->setScheduler(nullptr);  // keeps the one it has
    director->setActionManager(manager);
    director->setScheduler(scheduler);
    director->setEventDispatcher(dispatcher);
    cc::Node* after = make();
    cc::Node* afterOwnManager = make();
    afterOwnManager->setActionManager(mainManager);
    director->setScheduler(mainScheduler);
    director->setActionManager(mainManager);
    director->setEventDispatcher(mainDispatcher);
    cc::Node* afterBack = make();
    const Row rows[] = {
        {"made first", before, mainScheduler, mainDispatcher, mainManager},
        {"given its own three", own, scheduler, dispatcher, manager},
        {"given its own scheduler", ownScheduler, scheduler, mainDispatcher, mainManager},
        {"made while the director had others", after, scheduler, dispatcher, manager},
        {"made then, given the first manager", afterOwnManager, scheduler, dispatcher, mainManager},
        {"made after the director took the first back", afterBack, mainScheduler, mainDispatcher, mainManager},
    };
    // Each holder retains what it holds: the test's reference and one per node.
    auto holders = [&](const void* service) {
        unsigned int count = 0;
        for (const Row& row : rows)
            count += row.scheduler == service || row.dispatcher == service || row.manager == service;
        return count;
    };
    EXPECT_EQ(scheduler->getReferenceCount(), 1 + holders(scheduler));
    EXPECT_EQ(dispatcher->getReferenceCount(), 1 + holders(dispatcher));
    EXPECT_EQ(manager->getReferenceCount(), 1 + holders(manager));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        cc::Node* node = row.node;
        EXPECT_EQ(node->getScheduler(), row.scheduler);
        EXPECT_EQ(node->getEventDispatcher(), row.dispatcher);
        EXPECT_EQ(node->getActionManager(), row.manager);
        scene->addChild(node);  // entering resumes it where it is held
        int ticks = 0, pings = 0;
        node->schedule([&ticks](float) { ++ticks; }, 0, "tick");
        node->runAction(cc::MoveBy::create(1, cc::Vec2(10, 0)));
        node->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
            cc::EventListenerCustom::create("ping", [&pings](cc::EventCustom*) { ++pings; }), node);
        for (cc::Scheduler* s : {mainScheduler, scheduler}) {
            EXPECT_EQ(s->isScheduled("tick", node), s == row.scheduler);
            EXPECT_FALSE(s->isTargetPaused(node));
        }
        for (cc::ActionManager* m : {mainManager, manager})
            EXPECT_EQ(m->getNumberOfRunningActionsInTarget(node), m == row.manager ? 1 : 0);
        scheduler->update(0.5f);
        manager->update(0.5f);
        director->mainLoop(0.5f);  // steps the first scheduler and, through it, the first manager
        EXPECT_EQ(ticks, 1);
        EXPECT_GT(node->getPosition().x, 0);
        mainDispatcher->dispatchCustomEvent("ping");
        EXPECT_EQ(pings, row.dispatcher == mainDispatcher ? 1 : 0);
        dispatcher->dispatchCustomEvent("ping");
        EXPECT_EQ(pings, 1);
        node->removeFromParentAndCleanup(true);
        node->release();
        cc::AutoreleasePool::getInstance()->clear();
    }
    // Every node gone: each service is held by its first holder alone again.
    EXPECT_EQ(scheduler->getReferenceCount(), 1u);
    EXPECT_EQ(dispatcher->getReferenceCount(), 1u);
    EXPECT_EQ(manager->getReferenceCount(), 1u);
    EXPECT_EQ(mainScheduler->getReferenceCount(), mainCounts[0]);
    EXPECT_EQ(mainDispatcher->getReferenceCount(), mainCounts[1]);
    EXPECT_EQ(mainManager->getReferenceCount(), mainCounts[2]);
    scheduler->release();
    dispatcher->release();
    manager->release();
}

// The 3d and skew parts of the transform, the quaternion, the program and its state, and
// a cached transform that is not a 2d one live outside the node until written: each reads
// back as written, stays with its node, and the transform is the same either way.
TEST(Node, TransformStateKeptOutsideTheNodeReadsBackAsWritten) {
    // Outside the pool: the pool is cleared below while they are still in use.
    auto* plain = new cc::Node();
    auto* turned = new cc::Node();
    const float root = std::sqrt(0.5f);
    // A z rotation alone: the quaternion of a clockwise quarter turn, with nothing written
    // outside the node (and the defaults of everything else).
    plain->setRotation(90);
    plain->setSkewX(0);
    plain->setPositionZ(0);
    plain->setRotation3D(cc::Vec3(0, 0, 90));
    cc::Quaternion q = plain->getRotationQuat();
    EXPECT_NEAR(q.x, 0, 1e-6);
    EXPECT_NEAR(q.y, 0, 1e-6);
    EXPECT_NEAR(q.z, -root, 1e-6);
    EXPECT_NEAR(q.w, root, 1e-6);
    EXPECT_EQ(plain->getSkewX(), 0);
    EXPECT_EQ(plain->getPosition3D(), cc::Vec3(0, 0, 0));
    EXPECT_EQ(plain->getGLProgramState(), nullptr);
    // The record made later (a name) starts from the turn the node has.
    plain->setName("plain");
    q = plain->getRotationQuat();
    EXPECT_NEAR(q.z, -root, 1e-6);
    EXPECT_NEAR(q.w, root, 1e-6);

    // A quarter turn about x: the y axis goes to +z, and the quaternion is (sin 45, 0, 0, cos 45).
    turned->setRotation3D(cc::Vec3(90, 0, 0));
    turned->setSkewY(30);
    turned->setPositionZ(-0.0f);
    q = turned->getRotationQuat();
    EXPECT_NEAR(q.x, root, 1e-6);
    EXPECT_NEAR(q.w, root, 1e-6);
    EXPECT_EQ(turned->getRotation3D(), cc::Vec3(90, 0, 0));
    EXPECT_EQ(turned->getSkewY(), 30);
    EXPECT_TRUE(std::signbit(turned->getPositionZ())) << "-0 is kept as written";
    EXPECT_EQ(plain->getSkewY(), 0) << "nothing reaches another node";
    turned->setSkewY(0);
    cc::Mat4 t = turned->getNodeToParentTransform();
    EXPECT_NEAR(t.m[6], 1, 1e-6) << "the y axis turned to +z";
    EXPECT_NEAR(t.m[5], 0, 1e-6);
    // Back to no turn, placed at depth 5: a 2d transform with its depth.
    turned->setRotation3D(cc::Vec3(0, 0, 0));
    turned->setPosition3D(cc::Vec3(3, 4, 5));
    t = turned->getNodeToParentTransform();
    EXPECT_EQ(t.m[6], 0);
    EXPECT_EQ(t.m[12], 3);
    EXPECT_EQ(t.m[13], 4);
    EXPECT_EQ(t.m[14], 5);

    // A transform set from outside reads back bit for bit, a 2d one and one with a
    // perspective entry alike, and the next change of a property computes it again.
    cc::Mat4 flat, perspective;
    flat.m[0] = 2, flat.m[1] = -0.0f, flat.m[12] = 7;
    perspective.m[3] = 0.25f, perspective.m[14] = -1;
    plain->setNodeToParentTransform(flat);
    EXPECT_EQ(plain->getNodeToParentTransform(), flat);
    plain->setNodeToParentTransform(perspective);
    EXPECT_EQ(plain->getNodeToParentTransform(), perspective);
    plain->setRotation(0);
    plain->setPosition(1, 2);
    t = plain->getNodeToParentTransform();
    EXPECT_EQ(t.m[3], 0);
    EXPECT_EQ(t.m[12], 1);
    EXPECT_EQ(t.m[13], 2);

    // The program and its state are held while set and let go on a new value, on null
    // and when the node goes.
    auto* program = new cc::GLProgram();
    cc::GLProgramState* state = cc::GLProgramState::create(program);
    state->retain();
    cc::AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(program->getReferenceCount(), 2u) << "the test's and the state's";
    auto* holder = new cc::Node(); // not in the pool: the release below is its last
    holder->setGLProgram(program);
    holder->setGLProgramState(state);
    plain->setGLProgramState(state);
    EXPECT_EQ(holder->getGLProgram(), program);
    EXPECT_EQ(holder->getGLProgramState(), state);
    EXPECT_EQ(turned->getGLProgramState(), nullptr);
    EXPECT_EQ(program->getReferenceCount(), 3u);
    EXPECT_EQ(state->getReferenceCount(), 3u);
    plain->setGLProgramState(nullptr);
    EXPECT_EQ(plain->getGLProgramState(), nullptr);
    EXPECT_EQ(state->getReferenceCount(), 2u);
    holder->release();
    EXPECT_EQ(program->getReferenceCount(), 2u);
    EXPECT_EQ(state->getReferenceCount(), 1u);
    state->release();
    program->release();
    plain->release();
    turned->release();
}

TEST(Node, SettingTheZOrderANodeHasKeepsItsPlaceAmongItsEquals) {
    cc::Node* parent = cc::Node::create();
    cc::Node* a = cc::Node::create();
    cc::Node* b = cc::Node::create();
    cc::Node* c = cc::Node::create();
    for (cc::Node* n : {a, b, c}) parent->addChild(n, 0);
    auto order = [&] {
        std::string names;
        for (cc::Node* n : parent->getChildren()) names += n == a ? "a" : n == b ? "b" : "c";
        return names;
    };
    a->setLocalZOrder(0);
    EXPECT_EQ(order(), "abc") << "the same z";
    c->setLocalZOrder(-1);
    EXPECT_EQ(order(), "cab") << "a lower z goes first";
    c->setLocalZOrder(-1);
    b->setLocalZOrder(0);
    EXPECT_EQ(order(), "cab") << "the same z again";
    parent->reorderChild(a, 0);
    EXPECT_EQ(order(), "cba") << "reorderChild with the same z still brings the child to the top of its equals";
    b->setLocalZOrder(1);
    a->setLocalZOrder(1);
    EXPECT_EQ(order(), "cba") << "a new z puts the node after its new equals";
    cc::AutoreleasePool::getInstance()->clear();
}

// Children added between two reads of the order are put in place in one pass: runs that
// fall, fall with ties, rise, and come below, among or above the children already in order.
// Equal z orders always stay in the order they came.
TEST(Node, ChildrenAddedBetweenReadsComeInStableZOrder) {
    struct Case {
        const char* what;
        std::vector<int> before; // added and read first
        std::vector<int> added;  // then added, and read once
    };
    const Case cases[] = {
        {"falling", {}, {5, 4, 3, 2, 1, 0, -1}},
        {"falling with ties", {}, {3, 2, 2, 1, 1, 0}},
        {"falling, then a tie with the first", {}, {3, 2, 1, 3}},
        {"falling below what is in order", {0, 1, 2}, {1, 0, -1}},
        {"falling among equals in order", {0, 0, 1, 1}, {1, 0}},
        {"rising after a fall", {2}, {1, 5, 6, 0}},
        {"all alike", {0, 0}, {0, 0, 0}},
        {"rising", {0}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        cc::Node* parent = cc::Node::create();
        std::vector<std::pair<int, cc::Node*>> expected;
        auto add = [&](int z) {
            cc::Node* child = cc::Node::create();
            parent->addChild(child, z);
            expected.emplace_back(z, child);
        };
        for (int z : c.before) add(z);
        parent->getChildren();
        for (int z : c.added) add(z);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const std::pair<int, cc::Node*>& a, const std::pair<int, cc::Node*>& b) { return a.first < b.first; });
        std::vector<cc::Node*> want;
        for (const auto& e : expected) want.push_back(e.second);
        const cc::Vector<cc::Node*>& children = parent->getChildren();
        EXPECT_EQ(std::vector<cc::Node*>(children.begin(), children.end()), want) << c.what;
        // z orders written without moving the children are sorted in the same way.
        for (cc::Node* child : parent->getChildren()) child->_setLocalZOrder(-child->getLocalZOrder());
        parent->sortAllChildren();
        std::stable_sort(expected.begin(), expected.end(),
                         [](const std::pair<int, cc::Node*>& a, const std::pair<int, cc::Node*>& b) { return a.first > b.first; });
        want.clear();
        for (const auto& e : expected) want.push_back(e.second);
        const cc::Vector<cc::Node*>& resorted = parent->getChildren();
        EXPECT_EQ(std::vector<cc::Node*>(resorted.begin(), resorted.end()), want) << c.what << ", resorted";
        cc::AutoreleasePool::getInstance()->clear();
    }
}

// A child that records its lifecycle events and may change the tree once, in one of them.
class LifeRecorder : public cc::Node {
public:
    std::vector<std::string>* events = nullptr;
    std::function<void(const std::string&)> during;
    void onEnter() override {
        note("enter");
        cc::Node::onEnter();
    }
    void onExit() override {
        note("exit");
        cc::Node::onExit();
    }
    void cleanup() override {
        note("cleanup");
        cc::Node::cleanup();
    }

private:
    void note(const std::string& what) {
        events->push_back(getName() + ":" + what);
        if (during) during(what);
    }
};

// The lifecycle walks go over the children as they were when each began: a child that a
// handler removes still hears the event (and lives until the walk ends), one that a handler
// adds hears it once, from its own addition.
TEST(Node, LifecycleWalksGoOverTheChildrenAsTheyWere) {
    struct Case {
        const char* what;
        const char* actor;  // the child whose handler changes the tree
        const char* when;   // in which of its events
        const char* change; // "remove X", or "add X"
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"exit removes a later sibling", "b", "exit", "remove c",
         {"a:enter", "b:enter", "c:enter", "d:enter", "a:exit", "b:exit", "c:cleanup", "c:exit", "d:exit",
          "a:cleanup", "b:cleanup", "d:cleanup"}},
        {"exit removes itself", "b", "exit", "remove b",
         {"a:enter", "b:enter", "c:enter", "d:enter", "a:exit", "b:exit", "b:cleanup", "c:exit", "d:exit",
          "a:cleanup", "c:cleanup", "d:cleanup"}},
        {"enter adds a child", "b", "enter", "add e",
         {"a:enter", "b:enter", "e:enter", "c:enter", "d:enter", "a:exit", "b:exit", "c:exit", "d:exit", "e:exit",
          "a:cleanup", "b:cleanup", "c:cleanup", "d:cleanup", "e:cleanup"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> events;
        auto* parent = new cc::Node();
        auto make = [&events](const std::string& name) {
            auto* child = new LifeRecorder();
            child->setName(name);
            child->events = &events;
            return child;
        };
        for (const char* name : {"a", "b", "c", "d"}) {
            LifeRecorder* child = make(name);
            parent->addChild(child);
            if (child->getName() == c.actor) {
                child->during = [&, parent, child, done = false](const std::string& when) mutable {
                    if (done || when != c.when) return;
                    done = true;
                    const std::string change = c.change, target = change.substr(change.find(' ') + 1);
                    if (change.compare(0, 3, "add") == 0) {
                        LifeRecorder* added = make(target);
                        parent->addChild(added);
                        added->release();
                    } else {
                        parent->removeChild(target == child->getName() ? child : parent->getChildByName(target));
                    }
                };
            }
            child->release(); // the parent's alone: a removed child lives on only if the walk keeps it
        }
        parent->onEnter();
        parent->onEnterTransitionDidFinish();
        parent->onExitTransitionDidStart();
        parent->onExit();
        parent->cleanup();
        EXPECT_EQ(events, c.events) << c.what;
        parent->release();
    }
}

// A node that counts what its scheduler runs for it, whichever way it was scheduled.
class ScheduledCounter : public cc::Node {
public:
    static ScheduledCounter* create() {
        auto* node = new ScheduledCounter();
        node->autorelease();
        return node;
    }
    void update(float) override { ++runs; }
    int runs = 0;
};

class CountingComponent : public cc::Component {
public:
    explicit CountingComponent(int* runs) : _runs(runs) {}
    void update(float) override { ++*_runs; }

private:
    int* _runs;
};

// A node with nothing scheduled keeps its pause to itself (a scene of many nodes leaving
// tells the scheduler nothing); whatever it schedules later is held by that pause exactly as
// if the scheduler had been told at once, and a resume ends it.
TEST(Node, APauseWithNothingScheduledHoldsWhatIsScheduledLater) {
    using Schedule = std::function<void(ScheduledCounter*)>;
    const std::pair<const char*, Schedule> ways[] = {
        {"schedule", [](ScheduledCounter* n) { n->schedule([n](float) { ++n->runs; }, 0, "tick"); }},
        {"scheduleOnce", [](ScheduledCounter* n) { n->scheduleOnce([n](float) { ++n->runs; }, 0, "once"); }},
        {"scheduleUpdate", [](ScheduledCounter* n) { n->scheduleUpdate(); }},
        {"component", [](ScheduledCounter* n) {
             auto* component = new CountingComponent(&n->runs);
             n->addComponent(component);
             component->release();
         }},
    };
    struct Order {
        const char* what;
        std::vector<std::string> steps; // before the frames; "schedule" uses the way under test
        bool pausedAfter;               // what the scheduler says of the node then
        bool runsAfter;                 // whether what was scheduled runs in the next frames
    };
    const Order orders[] = {
        {"leaves its scene, then schedules", {"leave", "schedule"}, true, false},
        {"leaves, schedules, comes back", {"leave", "schedule", "enter"}, false, true},
        {"leaves, comes back, then schedules", {"leave", "enter", "schedule"}, false, true},
        {"paused while running, then schedules", {"pause", "schedule"}, true, false},
        {"paused, schedules, resumed", {"pause", "schedule", "resume"}, false, true},
        {"paused, resumed, then schedules", {"pause", "resume", "schedule"}, false, true},
        {"schedules, then paused", {"schedule", "pause"}, true, false},
        {"paused twice, then schedules", {"pause", "pause", "schedule"}, true, false},
        // As before: unscheduling everything ends the scheduler's pause of the node.
        {"paused, callbacks unscheduled, then schedules", {"pause", "unscheduleAll", "schedule"}, false, true},
    };
    cc::Director* director = cc::Director::getInstance();
    cc::Scheduler* scheduler = director->getScheduler();
    for (const auto& way : ways) {
        for (const Order& order : orders) {
            auto* scene = cc::Scene::create();
            director->replaceScene(scene);
            director->mainLoop(0);
            ScheduledCounter* node = ScheduledCounter::create();
            node->retain();
            scene->addChild(node);
            for (const std::string& step : order.steps) {
                if (step == "leave") node->removeFromParentAndCleanup(false);
                if (step == "enter") scene->addChild(node);
                if (step == "pause") node->pause();
                if (step == "resume") node->resume();
                if (step == "unscheduleAll") node->unscheduleAllCallbacks();
                if (step == "schedule") way.second(node);
            }
            const std::string what = std::string(way.first) + ": " + order.what;
            EXPECT_EQ(scheduler->isTargetPaused(node), order.pausedAfter) << what;
            director->mainLoop(0.1f);
            director->mainLoop(0.1f);
            EXPECT_EQ(node->runs > 0, order.runsAfter) << what;
            node->removeFromParentAndCleanup(true);
            node->release();
        }
    }
}

TEST(Node, DisplayedColourAndOpacityFollowTheCascadeAtOnce) {
    cc::Node* root = cc::Node::create();
    cc::Node* parent = cc::Node::create();
    cc::Node* child = cc::Node::create();
    cc::Node* grandchild = cc::Node::create();
    root->addChild(parent);
    parent->addChild(child);
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    parent->setOpacity(100);
    parent->setColor(cc::Color3B(10, 255, 255));
    EXPECT_EQ(parent->getDisplayedOpacity(), 100);
    EXPECT_EQ(parent->getDisplayedColor().r, 10);
    EXPECT_EQ(child->getDisplayedOpacity(), 100);
    EXPECT_EQ(child->getDisplayedColor().r, 10);

    // The child's own value multiplies; a grandchild under a child that does not cascade gets
    // full values; one added under a cascading child gets the product at once.
    child->setOpacity(51);
    EXPECT_EQ(child->getDisplayedOpacity(), 51 * 100 / 255);
    child->addChild(grandchild);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 255);
    child->setCascadeOpacityEnabled(true);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 51 * 100 / 255);
    child->setCascadeOpacityEnabled(false);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 255);

    // A cascading root passes its values down the whole chain; turning the cascade off gives them back.
    root->setCascadeOpacityEnabled(true);
    root->setOpacity(0);
    EXPECT_EQ(parent->getDisplayedOpacity(), 0);
    EXPECT_EQ(child->getDisplayedOpacity(), 0);
    root->setCascadeOpacityEnabled(false);
    EXPECT_EQ(parent->getDisplayedOpacity(), 100);

    // updateDisplayed* sets what the node shows from the given parent values and passes it on.
    parent->updateDisplayedOpacity(51);
    EXPECT_EQ(parent->getDisplayedOpacity(), 100 * 51 / 255);
    EXPECT_EQ(child->getDisplayedOpacity(), 51 * (100 * 51 / 255) / 255);
    parent->updateDisplayedColor(cc::Color3B(255, 0, 255));
    EXPECT_EQ(child->getDisplayedColor(), cc::Color3B(10, 0, 255));

    // A child that leaves shows its own values again.
    child->removeFromParent();
    EXPECT_EQ(child->getDisplayedOpacity(), 51);
    EXPECT_EQ(child->getDisplayedColor(), cc::Color3B::WHITE);
    cc::AutoreleasePool::getInstance()->clear();
}

TEST(Node, ProtectedChildrenTakeTheCascadeToo) {
    cc::ProtectedNode* node = cc::ProtectedNode::create();
    cc::Node* part = cc::Node::create();
    cc::Node* child = cc::Node::create();
    node->addProtectedChild(part);
    node->addChild(child);
    node->setCascadeOpacityEnabled(true);
    node->setOpacity(128);
    EXPECT_EQ(part->getDisplayedOpacity(), 128);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    node->setCascadeOpacityEnabled(false);
    EXPECT_EQ(part->getDisplayedOpacity(), 255);
    cc::AutoreleasePool::getInstance()->clear();
}

namespace {

// The colour a gradient gives white at a point of a 40 x 20 box, rounded as the shade rounds.
TEST(NodeGradient, ShadeRunsAlongTheVectorAcrossTheBox) {
    const cc::Color4B red(255, 0, 0, 255), blue(0, 0, 255, 255), white(255, 255, 255, 255);
    struct Case {
        int vector;
        float x, y;
        float endShare; // worked out by hand: the point's place along the vector, 0..1
    } cases[] = {
        {0, 0, 10, 0},     {0, 40, 10, 1},     {0, 10, 0, 0.25f},   {0, 20, 20, 0.5f}, // left to right
        {180, 0, 10, 1},   {180, 30, 5, 0.25f},                                         // right to left
        {90, 7, 0, 0},     {90, 7, 20, 1},     {90, 39, 5, 0.25f},                      // bottom to top
        {270, 0, 20, 0},   {-90, 0, 15, 0.25f}, {630, 0, 0, 1},                         // top to bottom
        {45, 0, 0, 0},     {45, 40, 20, 1},    {45, 20, 10, 0.5f},                      // corner to corner
        {0, -5, 10, 0},    {0, 45, 10, 1},                                              // outside: the ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vector " << c.vector << " at " << c.x << "," << c.y);
        cc::NodeGradient g;
        g.colorType = cc::NodeGradient::kLinear;
        g.vector = c.vector;
        g.start = red;
        g.end = blue;
        const cc::Color4B got = cc::GradientShade(g, cc::Size(40, 20), false)(white, c.x, c.y);
        EXPECT_NEAR(got.r, 255 * (1 - c.endShare), 1);
        EXPECT_EQ(got.g, 0);
        EXPECT_NEAR(got.b, 255 * c.endShare, 1);
        EXPECT_EQ(got.a, 255);
    }
}

TEST(NodeGradient, ShadeMultipliesTheVertexColourAndPremultipliesWhenAsked) {
    cc::NodeGradient g;
    g.colorType = cc::NodeGradient::kLinear;
    g.start = cc::Color4B(255, 128, 0, 255);
    g.end = cc::Color4B(255, 128, 0, 0);
    const cc::Color4B vertex(200, 100, 50, 255);
    // Halfway: the gradient is (255, 128, 0) at alpha 127.5.
    const cc::Color4B straight = cc::GradientShade(g, cc::Size(10, 10), false)(vertex, 5, 5);
    EXPECT_EQ(straight, cc::Color4B(200, 50, 0, 128));
    const cc::Color4B premultiplied = cc::GradientShade(g, cc::Size(10, 10), true)(vertex, 5, 5);
    EXPECT_EQ(premultiplied, cc::Color4B(100, 25, 0, 128));
    // A box of no size gives every point the start colour.
    EXPECT_EQ(cc::GradientShade(g, cc::Size(0, 0), false)(vertex, 3, 3), cc::Color4B(200, 50, 0, 255));
}

TEST(NodeGradient, OnlyTheLinearKindDrawsAndDefaultsMakeNoRecord) {
    cc::Node* node = cc::Node::create();
    node->setColorType(0);
    node->setGradientVector(0);
    node->setGradientColor(cc::Color4B(255, 255, 255, 255), cc::Color4B(255, 255, 255, 255));
    EXPECT_FALSE(node->drawsGradient());
    node->setGradientColor(cc::Color4B(1, 2, 3, 4), cc::Color4B(5, 6, 7, 8));
    EXPECT_FALSE(node->drawsGradient());
    node->setColorType(1);
    EXPECT_TRUE(node->drawsGradient());
    node->setColorType(2);
    EXPECT_FALSE(node->drawsGradient());
    EXPECT_EQ(node->getGradientStartColor(), cc::Color4B(1, 2, 3, 4));
}

} // namespace
