// Timelines stepped by hand: the last-frame and frame-end callbacks, loops, frame
// indices outside the span, and callbacks that drop the timeline or its node.
#include "engine/base/AutoreleasePool.h"
#include "engine/studio/Timeline.h"
#include "engine/files/Image.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include "engine/particles/Particles.h"
#include "engine/scene/Director.h"
#include "engine/text/Label.h"
#include "engine/ui/UIImageView.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

using namespace cc;
using namespace cc::studio;

namespace {

// Plays small animations by hand and checks what they do to nodes. The fixture builds a root, one
// child and a six-frame action, and its tests advance the action with step() calls, so no running
// game loop is involved. Later tests build their own scenes, or call apply() on a single frame
// object to check texture and blend changes without a timeline. Objects from create() belong to
// the shared autorelease pool, so tests retain what must outlive a clear and empty the pool when
// they finish.
constexpr float kFrame = 1.0f / 60;

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // create() hands back an autoreleased object. The retain here, like the one on the action,
        // keeps it alive when a test clears the pool midway; the child needs none because root
        // holds it.
        root = Node::create();
        root->retain();
        node = Node::create();
        root->addChild(node);
        action = ActionTimeline::create();
        action->retain();
        action->setDuration(6);
        auto* line = Timeline::create();
        line->setNode(node);
        // Two keys, x = 0 at frame 0 and x = 60 at frame 6, so a node that has reached the last
        // frame sits at x = 60.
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
        // Null when a test's callback has already given up the fixture's reference; releasing
        // again would drop one that is no longer owned.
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
    // Reads the frame inside the callback, so "last@6" also proves that it fires before the loop
    // wraps to 0.
    action->setLastFrameCallFunc([&] { heard.push_back("last@" + std::to_string(action->getCurrentFrame())); });
    action->addFrameEndCallFunc(2, "a", [&] { heard.push_back("end2"); });
    // Removes "a" while the callbacks of frame 2 are being run. "a" was added first and has been
    // heard by then, so round one gives end2, end2b and round two only end2b.
    action->addFrameEndCallFunc(2, "b", [&] { action->removeFrameEndCallFunc(2, "a"); heard.push_back("end2b"); });
    action->gotoFrameAndPlay(0, true);
    // Playback starts on 0, so six steps reach frame 6.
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
    // Far more steps than the six needed, so a callback that repeated after the stop would push
    // the count past 1.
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
    // Start and end are held within 0 to 6, an end before the start is raised to it, and current
    // is then held between the two. {5, 1, 9} therefore becomes 5, 5, 5, and {2, 100, 2} ends at
    // 6.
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
    // At 60 frames a second this is 6e10 frames, more than a 32-bit int can hold.
    action->step(1e9f);
    EXPECT_GE(action->getCurrentFrame(), 0);
    EXPECT_LE(action->getCurrentFrame(), 6);
}

TEST_F(TimelineTest, ACallbackMayDropTheTimelineAndItsNode) {
    AutoreleasePool::getInstance()->clear();  // the fixture's reference is the action's last
    // The callback nulls the member, so the step needs its own copy of the pointer. That copy must
    // not be used once step() returns, since the action may be gone.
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

Texture2D* blankTexture(int w, int h) {
    // Four bytes per pixel, all 255: opaque white. An 8x8 texture takes 256 bytes.
    std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4), 255);
    auto* texture = Texture2D::create();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888, w, h,
                          Size(static_cast<float>(w), static_cast<float>(h)));
    return texture;
}

// A 16x4 image file made by the test.
std::string writeStrip(const testsupport::TempDir& tmp) {
    std::vector<unsigned char> pixels(16 * 4 * 4, 200);
    auto* image = new Image();
    const std::string path = tmp / "strip.png";
    EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 4, 8));
    EXPECT_TRUE(image->saveToFile(path, false));
    // Made with new, not create(), so no pool will release it.
    image->release();
    return path;
}

TEST(TimelineFrames, ATextureFrameInATimelineChangesTheSpritesTexture) {
    testsupport::TempDir tmp;
    const std::string strip = writeStrip(tmp);
    Texture2D* old = blankTexture(8, 8);
    auto* root = Node::create();
    // The sprite starts on an 8x8 texture, so the 16x4 rect checked below can only come from the
    // strip.
    auto* sprite = Sprite::createWithTexture(old);
    root->addChild(sprite);
    auto* action = ActionTimeline::create();
    action->setDuration(2);
    auto* line = Timeline::create();
    line->setNode(sprite);
    auto* texture = TextureFrame::create();
    texture->setTextureName(strip);
    line->addFrame(texture);
    auto* blend = BlendFuncFrame::create();
    blend->setBlendFunc(BlendFunc{770, 1});
    auto* blendLine = Timeline::create();
    blendLine->setNode(sprite);
    blendLine->addFrame(blend);
    action->addTimeline(line);
    action->addTimeline(blendLine);
    action->startWithTarget(root);
    action->gotoFrameAndPlay(0, false);
    action->step(kFrame);
    // An ASSERT, because the checks after it mean nothing if the texture never changed.
    ASSERT_NE(sprite->getTexture(), old);
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 16);
    EXPECT_EQ(sprite->getTextureRect().size.width, 16);
    EXPECT_EQ(sprite->getTextureRect().size.height, 4);
    EXPECT_EQ(sprite->getBlendFunc(), (BlendFunc{770, 1}));
    // Playback ends before the pool is cleared, since nothing here retains the root or the action.
    action->stop();
    AutoreleasePool::getInstance()->clear();
}

TEST(TimelineFrames, TextureFramesPreferTheFrameCacheAndKeepTheOldTextureForUnknownNames) {
    Texture2D* sheet = blankTexture(8, 8);
    auto* cached = SpriteFrame::createWithTexture(sheet, Rect(2, 0, 4, 4));
    SpriteFrameCache::getInstance()->addSpriteFrame(cached, "hero_walk.png");
    Texture2D* old = blankTexture(8, 8);
    auto* sprite = Sprite::createWithTexture(old);
    auto* frame = TextureFrame::create();
    frame->setNode(sprite);
    frame->setTextureName("hero_walk.png");
    // Applied directly, with the node set by hand, so neither a timeline nor a step is needed.
    frame->apply(0);
    EXPECT_TRUE(sprite->isFrameDisplayed(cached));
    frame->setTextureName("no/such/image.png");
    frame->apply(0);  // one log line; the sprite keeps what it shows
    EXPECT_TRUE(sprite->isFrameDisplayed(cached));
    frame->setNode(nullptr);
    // The cache is a singleton shared with other tests, so the entry has to be taken out by name.
    SpriteFrameCache::getInstance()->removeSpriteFrameByName("hero_walk.png");
    AutoreleasePool::getInstance()->clear();
}

TEST(TimelineFrames, BlendFramesReachEveryNodeThatBlends) {
    const BlendFunc want{770, 1};
    struct Row {
        const char* kind;
        Node* node;
        // Each row brings its own reader because the blend getter is called on the concrete type,
        // while the frame is only given a Node pointer.
        std::function<BlendFunc()> read;
    };
    auto* sprite = Sprite::createWithTexture(blankTexture(4, 4));
    auto* layer = LayerColor::create(Color4B(1, 2, 3, 4));
    auto* particles = ParticleSystemQuad::createWithTotalParticles(4);
    auto* label = Label::create();
    auto* image = ui::ImageView::create();
    const Row rows[] = {
        {"sprite", sprite, [&] { return sprite->getBlendFunc(); }},
        {"colour layer", layer, [&] { return layer->getBlendFunc(); }},
        {"particles", particles, [&] { return particles->getBlendFunc(); }},
        {"label", label, [&] { return label->getBlendFunc(); }},
        {"image view", image, [&] { return image->getBlendFunc(); }},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.node, nullptr) << row.kind;
        auto* frame = BlendFuncFrame::create();
        frame->setBlendFunc(want);
        frame->setNode(row.node);
        frame->apply(0);
        EXPECT_EQ(row.read(), want) << row.kind;
        // Detaches the node before the pool is cleared, so the frame doesn't hold on to it during
        // the cleanup.
        frame->setNode(nullptr);
    }
    // A node without blending is left alone.
    auto* frame = BlendFuncFrame::create();
    // There is no blend value to read back here; the test passes if apply() returns normally.
    frame->setNode(Node::create());
    frame->apply(0);
    frame->setNode(nullptr);
    AutoreleasePool::getInstance()->clear();
}

} // namespace
