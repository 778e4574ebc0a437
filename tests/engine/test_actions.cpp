// The action manager and the action tree through the director's frame loop:
// removal inside a step, destroyed targets, the scheduler's delta and time scale.
#include "engine/actions/Actions.h"
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/nodes/Sprites.h"
#include "tests/engine/running_scene.h"
#include "engine/scene/Scene.h"
#include "engine/nodes/ProgressTimer.h"
#include <cmath>
#include <string>
#include <gtest/gtest.h>

namespace {

using cc::Director;
using cc::Node;
using cc::Vec2;

using Actions = RunningScene;

TEST_F(Actions, StepsWithTheSchedulersScaledDelta) {
    Node* node = add();
    node->runAction(cc::MoveBy::create(1, Vec2(100, 0)));
    director->mainLoop(0); // the first step starts the clock
    director->getScheduler()->setTimeScale(0.5f);
    director->mainLoop(0.5f);
    EXPECT_NEAR(node->getPositionX(), 25, 1e-3);
    director->getScheduler()->setTimeScale(1);
    director->mainLoop(1);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(Actions, PausedDirectorAndPausedTarget) {
    Node* node = add();
    node->runAction(cc::MoveBy::create(1, Vec2(0, 10)));
    director->mainLoop(0);
    director->pause();
    director->mainLoop(1);
    EXPECT_NEAR(node->getPositionY(), 0, 1e-3); // the first step moved by its clock's start only
    director->resume();
    node->pause();
    director->mainLoop(1);
    EXPECT_NEAR(node->getPositionY(), 0, 1e-3);
    node->resume();
    director->mainLoop(1);
    EXPECT_FLOAT_EQ(node->getPositionY(), 10);
}

TEST_F(Actions, NodeDestroyedInsideItsOwnStep) {
    // The callback removes the node (its last owner) while its action steps;
    // the manager keeps the running action alive and drops the node's others.
    Node* node = Node::create();
    scene->addChild(node);
    int calls = 0;
    node->runAction(cc::CallFuncN::create([&](Node* n) {
        ++calls;
        n->removeFromParent();
    }));
    node->runAction(cc::MoveBy::create(1, Vec2(1, 1)));
    director->mainLoop(0.1f);
    director->mainLoop(0.1f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(director->getActionManager()->getNumberOfRunningActions(), 0);
}

TEST_F(Actions, ActionsAddedAndRemovedInsideAStep) {
    Node* node = add();
    auto* later = cc::MoveBy::create(1, Vec2(5, 0));
    later->retain(); // past the frame's pool drain
    later->setTag(3);
    node->runAction(cc::Sequence::createWithTwoActions(cc::DelayTime::create(0.1f), cc::CallFunc::create([&] {
                                                           node->runAction(later);
                                                           node->stopActionByTag(99);
                                                       })));
    director->mainLoop(0);
    director->mainLoop(0.2f);
    EXPECT_EQ(node->getActionByTag(3), later);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    later->release();
}

TEST_F(Actions, TargetNotKeptIsForgottenWhenDestroyed) {
    auto* move = cc::MoveBy::create(1, Vec2(1, 0));
    move->retain();
    Node* node = new Node();
    move->startWithTarget(node);
    node->release();
    EXPECT_EQ(move->getTarget(), nullptr);
    EXPECT_EQ(move->getOriginalTarget(), nullptr);
    move->step(0.5f); // reaches nothing
    move->release();
}

TEST_F(Actions, ManagerOutsideTheDirector) {
    auto* manager = new cc::ActionManager();
    Node* node = add();
    manager->addAction(cc::MoveBy::create(1, Vec2(10, 0)), node, false);
    manager->update(0);
    manager->update(0.5f);
    EXPECT_NEAR(node->getPositionX(), 5, 1e-3);
    manager->pauseTarget(node);
    manager->update(0.5f);
    EXPECT_NEAR(node->getPositionX(), 5, 1e-3);
    cc::Vector<Node*> paused = manager->pauseAllRunningActions();
    EXPECT_EQ(paused.size(), 0); // already paused
    manager->resumeTarget(node);
    paused = manager->pauseAllRunningActions();
    EXPECT_EQ(paused.size(), 1);
    manager->resumeTargets(paused);
    manager->update(0.5f);
    EXPECT_NEAR(node->getPositionX(), 10, 1e-3);
    manager->release();
}

TEST_F(Actions, ReverseAndClone) {
    struct Case {
        const char* name;
        cc::FiniteTimeAction* action;
        bool reversible;
    };
    Case cases[] = {
        {"MoveBy", cc::MoveBy::create(1, Vec2(1, 1)), true},   {"MoveTo", cc::MoveTo::create(1, Vec2(1, 1)), false},
        {"JumpBy", cc::JumpBy::create(1, Vec2(1, 1), 2, 1), true}, {"ScaleTo", cc::ScaleTo::create(1, 2), false},
        {"RotateBy", cc::RotateBy::create(1, 30), true},       {"FadeIn", cc::FadeIn::create(1), true},
        {"TintTo", cc::TintTo::create(1, 1, 2, 3), false},     {"DelayTime", cc::DelayTime::create(1), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action->reverse() != nullptr, c.reversible) << c.name;
        cc::FiniteTimeAction* copy = c.action->clone();
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_NE(copy, c.action) << c.name;
        EXPECT_EQ(typeid(*copy), typeid(*c.action)) << c.name;
        EXPECT_FLOAT_EQ(copy->getDuration(), c.action->getDuration()) << c.name;
    }
}

TEST_F(Actions, SplineReverseWalksBack) {
    cc::PointArray* points = cc::PointArray::create(3);
    points->addControlPoint(Vec2(0, 0));
    points->addControlPoint(Vec2(10, 0));
    points->addControlPoint(Vec2(10, 20));
    Node* node = add();
    auto* path = cc::CatmullRomBy::create(1, points);
    node->runAction(cc::Sequence::createWithTwoActions(path, path->reverse()));
    director->mainLoop(0);
    director->mainLoop(1);
    EXPECT_NEAR(node->getPositionY(), 20, 1e-3);
    director->mainLoop(1.01f);
    EXPECT_NEAR(node->getPositionX(), 0, 1e-3);
    EXPECT_NEAR(node->getPositionY(), 0, 1e-3);
}

// Targets of other classes than Node: sprites flip, progress timers fill, tween
// delegates hear their key.
struct TweenTarget : cc::Node, cc::ActionTweenDelegate {
    std::string key;
    float value = 0;
    void updateTweenAction(float v, const std::string& k) override {
        value = v;
        key = k;
    }
};

TEST_F(Actions, TargetsOfTheirOwnKind) {
    auto* sprite = cc::Sprite::create();
    scene->addChild(sprite);
    sprite->runAction(cc::Sequence::createWithTwoActions(cc::FlipX::create(true), cc::FlipY::create(true)));
    auto* timer = new cc::ProgressTimer();
    timer->autorelease();
    scene->addChild(timer);
    timer->runAction(cc::ProgressTo::create(1, 80));
    auto* tweened = new TweenTarget();
    tweened->autorelease();
    scene->addChild(tweened);
    tweened->runAction(cc::ActionTween::create(1, "width", 10, 20));
    director->mainLoop(0);
    director->mainLoop(0.5f);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());
    EXPECT_NEAR(timer->getPercentage(), 40, 1e-3);
    EXPECT_EQ(tweened->key, "width");
    EXPECT_NEAR(tweened->value, 15, 1e-3);
}

TEST_F(Actions, ReverseTimeOrbitAndBoundary) {
    Node* node = add();
    node->runAction(cc::ReverseTime::create(cc::MoveBy::create(1, Vec2(10, 0))));
    auto* orbit = cc::OrbitCamera::create(1, 1, 0, 90, 0, 0, 90);
    orbit->retain();
    Node* viewed = add();
    viewed->runAction(orbit);
    // A followed node far outside its world holds the layer at the world's edge.
    Node* layer = add();
    Node* hero = Node::create();
    layer->addChild(hero);
    hero->setPosition(-5000, -5000);
    cc::Size win = director->getWinSize();
    layer->runAction(cc::Follow::create(hero, cc::Rect(0, 0, win.width + 100, win.height + 100)));
    director->mainLoop(0);
    director->mainLoop(1);
    EXPECT_NEAR(node->getPositionX(), 0, 1e-3); // ran from its end back to its start
    float eyeDistance = director->getZEye() > 0 ? director->getZEye() : 1.0f;
    EXPECT_NEAR(orbit->getEye().y, eyeDistance, 1e-2); // a quarter turn round the centre
    EXPECT_NEAR(orbit->getEye().x, 0, 1e-2);
    EXPECT_NEAR(layer->getPositionX(), 0, 1e-3); // the world's right edge
    orbit->release();
}

TEST_F(Actions, OrbitCameraTurnsItsTargetAboutTheAnchorAsSeenFromTheEye) {
    Node* node = add();
    node->setContentSize(cc::Size(100, 100));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setPosition(50, 50);  // the anchor at (50, 50): untransformed, node space is parent space
    // The eye goes from straight above (zenith 0) to the +x side (zenith 90) in a second.
    node->runAction(cc::OrbitCamera::create(1, 1, 0, 0, 90, 0, 0));
    const auto placed = [node](float x, float y) {
        const cc::Mat4 m = node->getNodeToParentTransform();
        return cc::Vec3(m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13],
                        m.m[2] * x + m.m[6] * y + m.m[14]);
    };
    director->mainLoop(0);
    director->mainLoop(0);
    director->mainLoop(0.5f);
    // Half-way the eye is 45 degrees off: the right edge's middle, 50 points right of the
    // anchor, comes 50 cos 45 right of it and 50 sin 45 towards the viewer.
    const float c = 50 * std::cos(0.78539816f);
    cc::Vec3 p = placed(100, 50);
    EXPECT_NEAR(p.x, 50 + c, 1e-2);
    EXPECT_NEAR(p.y, 50, 1e-2);
    EXPECT_NEAR(p.z, c, 1e-2);
    p = placed(50, 100);  // on the turning axis: unmoved
    EXPECT_NEAR(p.x, 50, 1e-2);
    EXPECT_NEAR(p.y, 100, 1e-2);
    EXPECT_NEAR(p.z, 0, 1e-2);
    director->mainLoop(0.5f);
    // At the end the node is seen edge-on: its right edge lies over the anchor, 50 points out.
    p = placed(100, 50);
    EXPECT_NEAR(p.x, 50, 1e-2);
    EXPECT_NEAR(p.z, 50, 1e-2);
}

} // namespace
