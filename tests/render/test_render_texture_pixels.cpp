// Render textures: what is visited between begin and end lands in their framebuffer,
// shows through their sprite, and comes back through newImage.
#include "offscreen_frame.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/DrawNode.h"
#include "engine/render/GLState.h"
#include <GL/glew.h>
#include <cmath>
#include <utility>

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

// The pixel (x, y from the bottom) of an image read from a buffer (rows from the top).
Pixel imagePixel(cc::Image* image, int x, int y) {
    Pixel p;
    const int w = image->getWidth(), h = image->getHeight();
    if (x < 0 || y < 0 || x >= w || y >= h) return p;
    const unsigned char* c = image->getData() + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
    p.r = c[0], p.g = c[1], p.b = c[2], p.a = c[3];
    return p;
}

// The lowest and highest inked rows of column x (-1, -1 for none).
template <class PixelAt>
std::pair<int, int> inkedRows(PixelAt at, int x, int height) {
    int low = -1, high = -1;
    for (int y = 0; y < height; ++y)
        if (at(x, y).r > 128) {
            if (low < 0) low = y;
            high = y;
        }
    return {low, high};
}

TEST_F(RenderTexturePixels, ACardTurnedAboutYKeepsItsPerspectiveInTheBufferAsOnTheScreen) {
    // An 80 x 80 white card at (120, 80) turned 60 degrees about y: its left edge comes 40 sin 60
    // towards the eye (z = +34.6), its right edge goes as far back, each 40 cos 60 = 20 from the
    // middle. The default projection looks from zEye above the middle, where the plane z = 0
    // maps one point to one pixel: a point at depth z is scaled by zEye / (zEye - z) about the
    // middle of the window. The card is a trapezoid, tall on the left, short on the right.
    const float zEye = director->getZEye();
    const float nearScale = zEye / (zEye - 40 * std::sin(M_PI / 3)), farScale = zEye / (zEye + 40 * std::sin(M_PI / 3));
    const float leftX = 120 - 20 * nearScale, rightX = 120 + 20 * farScale;
    auto card = [&] {
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(80, 80, Color4B(255, 255, 255, 255)));
        sprite->setPosition(Vec2(120, 80));
        sprite->setRotation3D(cc::Vec3(0, 60, 0));
        return sprite;
    };
    // A column just inside each edge: its inked rows reach as far as that edge's height,
    // less the slope of the top and bottom edges over the few pixels in.
    auto checkTrapezoid = [&](auto at, int width, int height) {
        int box[4] = {width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y).r > 128) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                }
        EXPECT_NEAR(box[0], leftX, 1.5);
        EXPECT_NEAR(box[2] + 1, rightX, 1.5);
        const auto left = inkedRows(at, static_cast<int>(std::ceil(leftX)) + 1, height);
        const auto right = inkedRows(at, static_cast<int>(std::floor(rightX)) - 2, height);
        EXPECT_NEAR(left.second - left.first + 1, 80 * nearScale, 3.5) << "the near edge's height";
        EXPECT_NEAR(right.second - right.first + 1, 80 * farScale, 3.5) << "the far edge's height";
        EXPECT_NEAR((left.first + left.second + 1) / 2.0, 80, 1.5);
        EXPECT_NEAR((right.first + right.second + 1) / 2.0, 80, 1.5);
    };
    {
        SCOPED_TRACE("on the screen");
        scene->addChild(card());
        const Frame frame = capture();
        checkTrapezoid([&](int x, int y) { return frame.at(x, y); }, kWidth, kHeight);
    }
    {
        SCOPED_TRACE("in a window-sized buffer");
        auto* target = cc::RenderTexture::create(kWidth, kHeight);
        ASSERT_NE(target, nullptr);
        auto* sprite = card();
        target->beginWithClear(0, 0, 0, 1);
        sprite->visit();
        target->end();
        cc::Image* image = target->newImage(true);
        ASSERT_NE(image, nullptr);
        checkTrapezoid([&](int x, int y) { return imagePixel(image, x, y); }, kWidth, kHeight);
        image->release();
    }
}

TEST_F(RenderTexturePixels, ASmallerBufferShowsTheWindowsLowerLeftAreaUnlessItKeepsTheMatrix) {
    // A 120 x 80 buffer and a 20 x 20 red sprite at the window's middle (120, 80), covering
    // 110..129 x 70..89. Fitted, the buffer holds the window's area 0..119 x 0..79: the
    // sprite's lower-left quarter at its top right. Keeping the window's matrix, the whole
    // window is squeezed into the buffer: the sprite at its middle (60, 40), half as big.
    struct Case {
        const char* name;
        bool keep;
        int redX, redY, blackX, blackY;
    };
    const Case cases[] = {{"fitted", false, 115, 75, 60, 40}, {"keeps the matrix", true, 60, 40, 115, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* target = cc::RenderTexture::create(120, 80);
        ASSERT_NE(target, nullptr);
        target->setKeepMatrix(c.keep);
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(20, 20, Color4B(255, 0, 0, 255)));
        sprite->setPosition(Vec2(120, 80));
        target->beginWithClear(0, 0, 0, 1);
        sprite->visit();
        target->end();
        cc::Image* image = target->newImage(true);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(near(imagePixel(image, c.redX, c.redY), 255, 0, 0)) << imagePixel(image, c.redX, c.redY);
        EXPECT_TRUE(near(imagePixel(image, c.blackX, c.blackY), 0, 0, 0)) << imagePixel(image, c.blackX, c.blackY);
        if (c.keep) {
            EXPECT_TRUE(near(imagePixel(image, 65, 40), 0, 0, 0)) << "half as wide: 55..64";
            EXPECT_TRUE(near(imagePixel(image, 55, 40), 255, 0, 0));
        }
        image->release();
    }
}

TEST_F(RenderTexturePixels, DrawingAtOnceBetweenBeginAndEndLandsInTheBufferInItsTurn) {
    // A 64 x 64 buffer cleared blue: a green 32 x 32 sprite visited over 0..31, then a red
    // 16 x 16 texture drawn at (8, 8) over it, then a white rect of a draw node's at once over
    // 40..55, then a green sprite visited over 44..51 on top of the white.
    auto* target = cc::RenderTexture::create(64, 64);
    ASSERT_NE(target, nullptr);
    auto* under = cc::Sprite::createWithTexture(solidTexture(32, 32, Color4B(0, 255, 0, 255)));
    under->setPosition(Vec2(16, 16));
    auto* over = cc::Sprite::createWithTexture(solidTexture(8, 8, Color4B(0, 255, 0, 255)));
    over->setPosition(Vec2(48, 48));
    auto* shapes = cc::DrawNode::create();
    shapes->drawSolidRect(Vec2(40, 40), Vec2(56, 56), cc::Color4F(1, 1, 1, 1));
    target->beginWithClear(0, 0, 1, 1);
    under->visit();
    solidTexture(16, 16, Color4B(255, 0, 0, 255))->drawAtPoint(Vec2(8, 8));
    shapes->onDraw(cc::Mat4());
    over->visit();
    target->end();
    cc::Image* image = target->newImage(true);
    ASSERT_NE(image, nullptr);
    struct Probe {
        const char* what;
        int x, y, r, g, b;
    };
    const Probe probes[] = {
        {"the texture over the first sprite", 12, 12, 255, 0, 0}, {"the first sprite", 28, 28, 0, 255, 0},
        {"the draw node's rect", 42, 42, 255, 255, 255},         {"the last sprite over it", 48, 48, 0, 255, 0},
        {"the clear colour", 60, 4, 0, 0, 255},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(near(imagePixel(image, p.x, p.y), p.r, p.g, p.b)) << imagePixel(image, p.x, p.y);
    }
    image->release();
    // Outside begin and end, drawing at once goes where it always did: not into the buffer.
    solidTexture(16, 16, Color4B(255, 255, 0, 255))->drawAtPoint(Vec2(40, 8));
    image = target->newImage(true);
    EXPECT_TRUE(near(imagePixel(image, 44, 12), 0, 0, 255)) << imagePixel(image, 44, 12);
    image->release();
}

} // namespace

namespace {

TEST_F(RenderTexturePixels, ItsClearValuesDoNotReachTheNextFramesClear) {
    // A buffer cleared to depth 0 and stencil 7, drawn in a frame; the next frame's clear
    // still starts the frame's target from depth 1 and stencil 0 (a depth of 0 there would
    // hide every depth-tested drawing of the frame).
    auto* target = cc::RenderTexture::create(8, 8, cc::Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8);
    ASSERT_NE(target, nullptr);
    target->beginWithClear(0, 0, 1, 1, 0.0f, 7);
    target->end();
    scene->addChild(target);
    capture();
    bindDepthFrame();
    cc::GL::setColorMask(0);
    cc::GL::clearFrame(0, 0, 0, 1);
    // Depth and stencil are cleared when first used; a raw read settles them first.
    cc::GL::settleClears();
    float depth = -1;
    GLubyte stencil = 255;
    glReadPixels(2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    glReadPixels(2, 2, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    EXPECT_EQ(stencil, 0);
    // The colour reached the frame whatever mask was left set.
    GLubyte rgba[4] = {9, 9, 9, 9};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(cc::GL::clearDepth(), 1.0f);
    EXPECT_EQ(cc::GL::clearStencil(), 0);
}

} // namespace
