// Sprites drawn on the offscreen context: their rectangles from position, anchor, scale
// and rotation, the order siblings and global Z give, and blending.
#include "offscreen_frame.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Layer.h"
#include <vector>

using cc::Color4B;
using cc::Vec2;

namespace {

class SpritePixels : public OffscreenFrame {};

TEST_F(SpritePixels, RectangleFromAnchorAndScale) {
    // 16 x 8 red, anchor (0.25, 0.5), scale 2 at (100, 60): x from 100 - 0.25*32 = 92 to 124,
    // y from 60 - 8 = 52 to 68.
    auto* sprite = cc::Sprite::createWithTexture(solidTexture(16, 8, Color4B(255, 0, 0, 255)));
    sprite->setAnchorPoint(Vec2(0.25f, 0.5f));
    sprite->setScale(2);
    sprite->setPosition(Vec2(100, 60));
    scene->addChild(sprite);
    const Frame frame = capture();
    ASSERT_EQ(frame.width(), kWidth);
    ASSERT_EQ(frame.height(), kHeight);
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
    EXPECT_EQ(box[0], 92);
    EXPECT_EQ(box[1], 52);
    EXPECT_EQ(box[2], 123);
    EXPECT_EQ(box[3], 67);
    EXPECT_PIXEL(frame, 100, 60, 255, 0, 0);
    EXPECT_PIXEL(frame, 91, 60, 0, 0, 0);
}

TEST_F(SpritePixels, QuarterTurnSwapsTheSides) {
    // 40 x 10 turned 90 degrees clockwise about its centre (120, 80): 10 wide, 40 high.
    auto* sprite = cc::Sprite::createWithTexture(solidTexture(40, 10, Color4B(0, 255, 0, 255)));
    sprite->setPosition(Vec2(120, 80));
    sprite->setRotation(90);
    scene->addChild(sprite);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 128; }, box));
    EXPECT_EQ(box[0], 115);
    EXPECT_EQ(box[1], 60);
    EXPECT_EQ(box[2], 124);
    EXPECT_EQ(box[3], 99);
}

TEST_F(SpritePixels, LocalAndGlobalZOrder) {
    // Three overlapping squares at the same place: a later sibling covers an earlier one,
    // a lower local Z goes under, and a global Z above draws over everything.
    struct Case {
        const char* name;
        int zRed, zBlue;
        float globalRed;
        int r, g, b;
    };
    const Case cases[] = {
        {"later sibling on top", 0, 0, 0, 0, 0, 255},
        {"higher local z on top", 1, 0, 0, 255, 0, 0},
        {"global z beats local z", 0, 5, 1, 255, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto* red = cc::Sprite::createWithTexture(solidTexture(20, 20, Color4B(255, 0, 0, 255)));
        auto* blue = cc::Sprite::createWithTexture(solidTexture(20, 20, Color4B(0, 0, 255, 255)));
        red->setPosition(Vec2(50, 50));
        blue->setPosition(Vec2(50, 50));
        red->setGlobalZOrder(c.globalRed);
        scene->addChild(red, c.zRed);
        scene->addChild(blue, c.zBlue);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 50, 50, c.r, c.g, c.b);
    }
}

TEST_F(SpritePixels, NormalAndAdditiveBlending) {
    // A half-transparent (128/255) green sprite over a (100, 0, 200) layer:
    // normal: dst * (1 - a) + src * a; additive (src alpha, one): dst + src * a.
    struct Case {
        const char* name;
        cc::BlendFunc blend;
        int r, g, b;
    };
    const float a = 128 / 255.0f;
    const Case cases[] = {
        {"normal", cc::BlendFunc{0x0302, 0x0303}, int(100 * (1 - a) + 0.5f), int(255 * a + 0.5f), int(200 * (1 - a) + 0.5f)},
        {"additive", cc::BlendFunc{0x0302, 1}, 100, int(255 * a + 0.5f), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        scene->addChild(cc::LayerColor::create(Color4B(100, 0, 200, 255), kWidth, kHeight));
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(20, 20, Color4B(0, 255, 0, 128)));
        sprite->setPosition(Vec2(30, 30));
        sprite->setBlendFunc(c.blend);
        scene->addChild(sprite);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 30, 30, c.r, c.g, c.b);
        EXPECT_PIXEL(frame, 60, 60, 100, 0, 200);
    }
}

} // namespace

namespace {

TEST_F(SpritePixels, OneDrawCallPerRunOfOneMaterial) {
    // Sprites in drawing order by texture; the built-in program's sprites share one call over
    // up to eight textures, a ninth starts the next call.
    struct Case {
        const char* name;
        std::vector<int> textures;
        size_t calls;
    };
    const Case cases[] = {
        {"one texture", {0, 0, 0, 0}, 1},
        {"two runs", {0, 0, 1, 1}, 1},
        {"alternating", {0, 1, 0, 1}, 1},
        {"nine textures", {0, 1, 2, 3, 4, 5, 6, 7, 8, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<cc::Texture2D*> textures;
        for (int i = 0; i < 9; ++i)
            textures.push_back(solidTexture(4, 4, Color4B(static_cast<unsigned char>(20 * i), 255, 0, 255)));
        for (size_t i = 0; i < c.textures.size(); ++i) {
            auto* sprite = cc::Sprite::createWithTexture(textures[c.textures[i]]);
            sprite->setPosition(Vec2(10.0f + 10 * i, 10));
            scene->addChild(sprite);
        }
        director->mainLoop(0);
        EXPECT_EQ(director->getDrawCalls(), c.calls);
        EXPECT_EQ(director->getDrawnVertices(), 4 * c.textures.size());
    }
}

TEST_F(SpritePixels, DisplayStatsInkTheBottomLeftCorner) {
    // With the switch on, the figures are drawn in white dots from (4, 4) upward.
    auto countWhite = [](const Frame& f) {
        int white = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) white += near(f.at(x, y), 255, 255, 255);
        return white;
    };
    const Frame off = capture();
    director->setDisplayStats(true);
    director->mainLoop(0);  // the figures of a drawn frame
    const Frame on = capture();
    EXPECT_EQ(countWhite(off), 0);
    EXPECT_GT(countWhite(on), 20);
}

TEST_F(SpritePixels, PolygonTrianglesUntilTheTextureRectIsSetAgain) {
    // A 40 x 40 red sprite centred at (100, 100) covers (80, 80) to (119, 119). Given one
    // triangle over its lower-left half it inks only that half; a new texture rect makes
    // it a quad again. The frame's vertex counts follow (3, then 4).
    auto* sprite = cc::Sprite::createWithTexture(solidTexture(40, 40, Color4B(255, 0, 0, 255)));
    sprite->setPosition(Vec2(100, 100));
    scene->addChild(sprite);
    cc::PolygonInfo triangle;
    triangle.setRect(cc::Rect(0, 0, 40, 40));
    triangle.setTriangles({Vec2(0, 0), Vec2(40, 0), Vec2(0, 40)}, {0, 1, 2});
    sprite->setPolygonInfo(triangle);
    EXPECT_EQ(sprite->getPolygonInfo().getTrianglesCount(), 1u);
    director->mainLoop(0);
    EXPECT_EQ(director->getDrawnVertices(), 3u);
    Frame frame = capture();
    EXPECT_PIXEL(frame, 85, 85, 255, 0, 0);
    EXPECT_PIXEL(frame, 115, 115, 0, 0, 0);

    sprite->setTextureRect(cc::Rect(0, 0, 40, 40));
    EXPECT_TRUE(sprite->getPolygonInfo().isQuad());
    EXPECT_EQ(sprite->getPolygonInfo().getTrianglesCount(), 2u);
    director->mainLoop(0);
    EXPECT_EQ(director->getDrawnVertices(), 4u);
    frame = capture();
    EXPECT_PIXEL(frame, 85, 85, 255, 0, 0);
    EXPECT_PIXEL(frame, 115, 115, 255, 0, 0);
}

} // namespace
