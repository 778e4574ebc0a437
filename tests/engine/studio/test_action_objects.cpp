// Action objects played over the director's frame loop: key frames of several kinds
// on one node, completion with its call-func, loops, pauses, and the manager by name.
#include "../running_scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/studio/ActionObjects.h"
#include <gtest/gtest.h>

using namespace cc;
using namespace cc::studio;

namespace {

class ActionObjectTest : public RunningScene {
protected:
    void SetUp() override {
        RunningScene::SetUp();
        target = add();
        target->setPosition(-5, -5);
        object = ActionObject::create();
        // Keeps the object alive across the frames that the tests run; TearDown gives this
        // reference back.
        object->retain();
        object->setUnitTime(0.125f); // steps and times exact in binary
        auto* node = ActionNode::create();
        node->setNode(target);
        node->addFrame(move(10, 100, 0)); // added out of order on purpose
        node->addFrame(move(0, 0, 0));
        auto* turn = ActionRotationFrame::create();
        turn->setFrameIndex(5);
        turn->setRotation(90);
        node->addFrame(turn);
        auto* fade = ActionFadeFrame::create();
        fade->setFrameIndex(10);
        fade->setOpacity(55);
        node->addFrame(fade);
        object->addActionNode(node);
        // The fixture takes no reference to it, so the tests that use it hand it to play before
        // they step any frame.
        finished = CallFunc::create([this] { ++finishedCount; });
    }
    void TearDown() override {
        // Tests that give the reference away themselves set object to null first or right after,
        // so that it is not released twice here.
        if (object) object->release();
        RunningScene::TearDown();
    }
    static ActionMoveFrame* move(int index, float x, float y) {
        auto* frame = ActionMoveFrame::create();
        frame->setFrameIndex(index);
        frame->setPosition(Vec2(x, y));
        return frame;
    }
    // A step is as long as the unit time, so n steps move a playing object by n frame indices.
    void steps(int n) {
        for (int i = 0; i < n; ++i) director->mainLoop(0.125f);
    }

    Node* target = nullptr;
    ActionObject* object = nullptr;
    CallFunc* finished = nullptr;
    int finishedCount = 0;
};

TEST_F(ActionObjectTest, PlaysEveryKindToCompletionThenRunsTheCallFuncOnce) {
    // The last frame has index 10, and 10 * 0.125 s = 1.25 s.
    EXPECT_FLOAT_EQ(object->getTotalTime(), 1.25f);
    object->play(finished);
    struct Case {
        int steps;
        float x, rotation;
        int opacity;
        bool playing;
    };
    // Before the rotation's and the fade's first frames the node keeps its own values.
    const Case cases[] = {{3, 30, 0, 255, true}, {4, 70, 90, 255, true}, {3, 100, 90, 55, false}, {5, 100, 90, 55, false}};
    for (const Case& c : cases) {
        steps(c.steps);
        EXPECT_NEAR(target->getPositionX(), c.x, 1e-3) << "after " << object->getCurrentTime();
        EXPECT_NEAR(target->getRotation(), c.rotation, 1e-3);
        EXPECT_EQ(target->getOpacity(), c.opacity);
        EXPECT_EQ(object->isPlaying(), c.playing);
    }
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(ActionObjectTest, RotationMovesBetweenItsFramesOnceTheFirstIsPassed) {
    auto* node = object->getActionNodes().at(0);
    auto* start = ActionRotationFrame::create();
    start->setRotation(30);
    start->setFrameIndex(1);
    node->addFrame(start);
    // The node is posed directly, without play. 0.375 s is frame 3, and (3 - 1) / (5 - 1) is one
    // half, so the rotation is 30 + 60 / 2 = 60.
    object->updateToFrameByTime(0.375f); // halfway from frame 1 (30) to frame 5 (90)
    EXPECT_NEAR(target->getRotation(), 60, 1e-3);
    EXPECT_NEAR(target->getPositionX(), 30, 1e-3);
}

TEST_F(ActionObjectTest, LoopsStartOverWithoutFinishing) {
    object->setLoop(true);
    object->play(finished);
    // Ten steps fill one loop and two more lead into the next, which puts x at 20.
    steps(12);
    EXPECT_TRUE(object->isPlaying());
    EXPECT_NEAR(target->getPositionX(), 20, 1e-3);
    EXPECT_EQ(finishedCount, 0);
    object->stop();
    steps(3);
    // Stopping leaves the node where it was instead of putting it back.
    EXPECT_NEAR(target->getPositionX(), 20, 1e-3);
}

TEST_F(ActionObjectTest, PauseHoldsAndPlayResumes) {
    object->play();
    steps(3);
    object->pause();
    steps(5);
    EXPECT_NEAR(target->getPositionX(), 30, 1e-3);
    object->play();
    steps(1);
    // The five paused steps do not count: play goes on from frame 3 to frame 4 and does not begin
    // again at 0.
    EXPECT_NEAR(target->getPositionX(), 40, 1e-3);
}

TEST_F(ActionObjectTest, ACallFuncMayLetTheObjectGo) {
    ActionObject* played = object;
    object = nullptr; // the call-func holds the last reference
    // The pointer is captured by value because object is already null when the call-func runs.
    played->play(CallFunc::create([played] { played->release(); }));
    // The tenth step finishes the action and frees the object; the eleventh shows that the frame
    // loop no longer reaches for it.
    steps(11);
    SUCCEED();
}

TEST_F(ActionObjectTest, AnObjectLetGoWhilePlayingStopsBeingStepped) {
    object->play(finished);
    steps(2);
    object->release();
    object = nullptr;
    // Twice as many steps as the action needs, so a call-func that could still run would have been
    // counted.
    steps(20);
    EXPECT_EQ(finishedCount, 0);
}

TEST_F(ActionObjectTest, TheManagerFindsPlaysAndStopsObjectsByFileAndName) {
    object->setName("walk");
    ActionManagerEx* manager = ActionManagerEx::getInstance();
    manager->addActionObject("ui.json", object);
    EXPECT_EQ(manager->getActionByName("ui.json", "walk"), object);
    EXPECT_EQ(manager->getActionByName("ui.json", "run"), nullptr);
    EXPECT_EQ(manager->getActionByName("other.json", "walk"), nullptr);
    EXPECT_EQ(manager->getActionByName(nullptr, "walk"), nullptr);
    EXPECT_EQ(manager->playActionByName("ui.json", "walk", finished), object);
    // Four of ten steps, so the action is stopped before its end and the call-func must not run.
    steps(4);
    EXPECT_EQ(manager->stopActionByName("ui.json", "walk"), object);
    EXPECT_FALSE(object->isPlaying());
    manager->playActionByName("ui.json", "walk");
    // Letting the actions go also stops those still playing. The object can be read afterwards
    // because the fixture holds its own reference.
    manager->releaseActions();
    EXPECT_FALSE(object->isPlaying());
    EXPECT_EQ(manager->getActionByName("ui.json", "walk"), nullptr);
    ActionManagerEx::destroyInstance();
    EXPECT_EQ(finishedCount, 0);
}

TEST(ActionFrames, FramesOfUnknownTypesAreRefused) {
    auto* node = ActionNode::create();
    auto* plain = ActionFrame::create();
    plain->setFrameIndex(7);
    node->addFrame(plain);
    plain->setFrameType(-1);
    node->addFrame(plain);
    // -1 means that the node has no frames. Had either call kept the frame, the answer would be 7.
    EXPECT_EQ(node->getLastFrameIndex(), -1);
    node->addFrame(nullptr);
    AutoreleasePool::getInstance()->clear();
}

} // namespace
