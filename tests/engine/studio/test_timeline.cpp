// Timelines stepped by hand: the last-frame and frame-end callbacks, loops, frame
// indices outside the span, and callbacks that drop the timeline or its node.
#include "engine/studio/Timeline.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace cc;
using namespace cc::studio;

namespace {

constexpr float kFrame = 1.0f / 60;

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = Node::create();
        root->retain();
        node = Node::create();
        root->addChild(node);
        action = ActionTimeline::create();
        action->retain();
        action->setDuration(6);
        auto* line = Timeline::create();
        line->setNode(node);
        for (int i : {0, 6}) {
            auto* key = PositionFrame::create();
            key->setFrameIndex(static_cast<unsigned>(i));
            key->setPosition(Vec2(static_cast<float>(i * 10), 0));
            line->addFrame(key);
        }
        action->addTimeline(line);
        action->startWithTarget(root);
    }
    void TearDown() override {
        if (action) action->release();
        root->release();
        AutoreleasePool::getInstance()->clear();
    }
    void steps(int n) { steps_on(action, n); }
    static void steps_on(ActionTimeline* timeline, int n) {
        for (int i = 0; i < n; ++i) timeline->step(kFrame);
    }

    Node* root = nullptr;
    Node* node = nullptr;
    ActionTimeline* action = nullptr;
};

TEST_F(TimelineTest, LastFrameAndFrameEndCallbacksFireWhereTheyBelong) {
    std::vector<std::string> heard;
    action->setLastFrameCallFunc([&] { heard.push_back("last@" + std::to_string(action->getCurrentFrame())); });
    action->addFrameEndCallFunc(2, "a", [&] { heard.push_back("end2"); });
    action->addFrameEndCallFunc(2, "b", [&] { action->removeFrameEndCallFunc(2, "a"); heard.push_back("end2b"); });
    action->gotoFrameAndPlay(0, true);
    steps(6);
    EXPECT_FLOAT_EQ(node->getPosition().x, 60);
    steps(3);  // 0, 1, 2 of the second round; "a" was removed in the first
    const std::vector<std::string> want = {"end2", "end2b", "last@6", "end2b"};
    EXPECT_EQ(heard, want);
    EXPECT_TRUE(action->isPlaying());
}

TEST_F(TimelineTest, WithoutLoopItStopsOnTheLastFrame) {
    int last = 0;
    action->setLastFrameCallFunc([&] { ++last; });
    action->gotoFrameAndPlay(0, false);
    steps(20);
    EXPECT_EQ(last, 1);
    EXPECT_FALSE(action->isPlaying());
    EXPECT_EQ(action->getCurrentFrame(), 6);
}

TEST_F(TimelineTest, IndicesOutsideTheSpanAreClamped) {
    struct Case {
        int start, end, current;
        int wantStart, wantEnd, wantCurrent;
    };
    const Case cases[] = {
        {-4, 3, 1, 0, 3, 1}, {2, 100, 2, 2, 6, 2}, {5, 1, 9, 5, 5, 5}, {0, 6, -7, 0, 6, 0},
    };
    for (const Case& c : cases) {
        action->gotoFrameAndPlay(c.start, c.end, c.current, false);
        EXPECT_EQ(action->getStartFrame(), c.wantStart);
        EXPECT_EQ(action->getEndFrame(), c.wantEnd);
        EXPECT_EQ(action->getCurrentFrame(), c.wantCurrent);
    }
    action->gotoFrameAndPlay(0, false);
    action->setCurrentFrame(1000);
    EXPECT_EQ(action->getCurrentFrame(), 6);
    // A huge step plays at most two rounds and never leaves the span.
    action->gotoFrameAndPlay(0, 6, true);
    action->step(1e9f);
    EXPECT_GE(action->getCurrentFrame(), 0);
    EXPECT_LE(action->getCurrentFrame(), 6);
}

TEST_F(TimelineTest, ACallbackMayDropTheTimelineAndItsNode) {
    AutoreleasePool::getInstance()->clear();  // the fixture's reference is the action's last
    ActionTimeline* running = action;
    running->addFrameEndCallFunc(1, "drop", [this] {
        node->removeFromParent();
        action->release();
        action = nullptr;
    });
    running->gotoFrameAndPlay(0, true);
    // Frames 1 to 3 in one step: the step keeps the action alive past the callback at 1.
    running->step(3 * kFrame);
    EXPECT_EQ(action, nullptr);
}

} // namespace
