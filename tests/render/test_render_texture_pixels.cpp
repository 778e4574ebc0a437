// Render textures: what is visited between begin and end lands in their framebuffer,
// shows through their sprite, and comes back through newImage.
#include "offscreen_frame.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprite.h"

using cc::Color4B;
using cc::Vec2;

namespace {

class RenderTexturePixels : public OffscreenFrame {};

TEST_F(RenderTexturePixels, HoldsAVisitedSprite) {
    // A 64 x 64 buffer cleared blue holding a 16 x 16 red sprite at (32, 32); the buffer is
    // shown centred on (120, 80): the red square covers 112..127 x 72..87 of the frame.
    auto* target = cc::RenderTexture::create(64, 64);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isOnContext());
    auto* sprite = cc::Sprite::createWithTexture(solidTexture(16, 16, Color4B(255, 0, 0, 255)));
    sprite->setPosition(Vec2(32, 32));
    target->beginWithClear(0, 0, 1, 1);
    sprite->visit();
    target->end();
    target->setPosition(Vec2(120, 80));
    scene->addChild(target);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
    EXPECT_EQ(box[0], 112);
    EXPECT_EQ(box[1], 72);
    EXPECT_EQ(box[2], 127);
    EXPECT_EQ(box[3], 87);
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.b > 128; }, box));
    EXPECT_EQ(box[0], 88);
    EXPECT_EQ(box[1], 48);
    EXPECT_EQ(box[2], 151);
    EXPECT_EQ(box[3], 111);

    // The image holds the same pixels, rows from the top: the red square's top-left
    // corner is at (24, 64 - 40) = (24, 24).
    cc::Image* image = target->newImage(true);
    ASSERT_NE(image, nullptr);
    const unsigned char* data = image->getData();
    auto px = [&](int x, int y) { return data + (static_cast<size_t>(y) * 64 + x) * 4; };
    EXPECT_EQ(px(24, 24)[0], 255);
    EXPECT_EQ(px(24, 24)[2], 0);
    EXPECT_EQ(px(23, 24)[0], 0);
    EXPECT_EQ(px(23, 24)[2], 255);
    EXPECT_EQ(px(24, 23)[0], 0);
    image->release();
}

TEST_F(RenderTexturePixels, ImageBeforeTheFrameIsDrawnHoldsTheDrawing) {
    // newImage right after end(), before any frame: the queued drawing is drawn first.
    auto* target = cc::RenderTexture::create(8, 8);
    ASSERT_NE(target, nullptr);
    target->beginWithClear(0, 1, 0, 1);
    target->end();
    cc::Image* image = target->newImage(true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getData()[1], 255);
    EXPECT_EQ(image->getData()[0], 0);
    image->release();
}

} // namespace
