// Node tree and lifecycle through the director's frame loop.
#include "engine/Director.h"
#include "engine/Node.h"
#include "engine/ScriptEngine.h"
#include "tests/support/StubScriptEngine.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class LifecycleEngine : public testsupport::StubScriptEngine {
public:
    std::vector<std::string> events;
    int dispatchScriptEvent(cc::ScriptEventRecord* r) override {
        if (r->kind != cc::NodeLifecycleScriptEvent) return 0;
        auto* args = static_cast<cc::ObjectEventArgs*>(r->payload);
        auto* node = static_cast<cc::Node*>(args->object);
        static const char* names[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};
        events.push_back(node->getName() + ":" + names[*static_cast<int*>(args->value)]);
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

} // namespace
