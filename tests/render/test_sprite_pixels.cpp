// Sprites drawn on the offscreen context: their rectangles from position, anchor, scale
// and rotation, the order siblings and global Z give, and blending.
#include "offscreen_frame.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Layer.h"
#include <functional>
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
        // A pair few sprites set (kept in the sprite's record): one minus the destination's
        // colour for the source, source alpha for the destination: src * (1 - dst) + dst * a.
        {"one minus destination colour, source alpha", cc::BlendFunc{0x0307, 0x0302}, int(100 * a + 0.5f), 255,
         int(200 * a + 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        scene->addChild(cc::LayerColor::create(Color4B(100, 0, 200, 255), kWidth, kHeight));
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(20, 20, Color4B(0, 255, 0, 128)));
        sprite->setPosition(Vec2(30, 30));
        sprite->setBlendFunc(c.blend);
        EXPECT_EQ(sprite->getBlendFunc(), c.blend);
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

TEST_F(SpritePixels, OpacityModifyRGBDecidesWhetherTheColourIsPremultiplied) {
    // Opaque white at opacity 128 over black. A straight-alpha texture blends (source alpha,
    // one minus source alpha): 255 x 128/255 = 128 with its colour as it is, and
    // 128 x 128/255 = 64 when the colour is premultiplied as well. A premultiplied texture
    // blends (one, one minus source alpha): 128 premultiplied (its default), 255 without.
    struct Case {
        const char* name;
        bool premultipliedTexture;
        int flag;  // -1: the default the texture gives
        bool expectedFlag;
        int expected;
    };
    const Case cases[] = {
        {"straight, default", false, -1, false, 128},
        {"straight, premultiplied by the script", false, 1, true, 64},
        {"premultiplied, default", true, -1, true, 128},
        {"premultiplied, turned off by the script", true, 0, false, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        cc::Texture2D* texture = solidTexture(20, 20, Color4B(255, 255, 255, 255));
        texture->setPremultipliedAlpha(c.premultipliedTexture);
        auto* sprite = cc::Sprite::createWithTexture(texture);
        sprite->setPosition(Vec2(50, 50));
        sprite->setOpacity(128);
        if (c.flag >= 0) sprite->setOpacityModifyRGB(c.flag == 1);
        EXPECT_EQ(sprite->isOpacityModifyRGB(), c.expectedFlag);
        scene->addChild(sprite);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 50, 50, c.expected, c.expected, c.expected);
    }
}

TEST_F(SpritePixels, ACascadingParentDimsItsChildrenAsTheyDisplay) {
    // A parent at opacity 102 cascading over a white straight-alpha sprite: the child shows
    // 102/255 of its white over black, 102; the parent's updateDisplayedOpacity(128) makes it
    // 102 x 128/255 = 51 of 255, so 51.
    auto* parent = cc::Node::create();
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(102);
    auto* sprite = cc::Sprite::createWithTexture(solidTexture(20, 20, Color4B(255, 255, 255, 255)));
    sprite->setPosition(Vec2(50, 50));
    parent->addChild(sprite);
    scene->addChild(parent);
    Frame frame = capture();
    EXPECT_PIXEL(frame, 50, 50, 102, 102, 102);
    parent->updateDisplayedOpacity(128);
    EXPECT_EQ(sprite->getDisplayedOpacity(), 51);
    frame = capture();
    EXPECT_PIXEL(frame, 50, 50, 51, 51, 51);
}

// 16 x 16: a red frame (6 rows at the top, 4 at the bottom, 4 columns at each side) around a
// green middle.
cc::Texture2D* framedTexture() {
    std::vector<unsigned char> pixels(16 * 16 * 4);
    for (int row = 0; row < 16; ++row)  // rows from the image's top
        for (int column = 0; column < 16; ++column) {
            const bool frame = row < 6 || row >= 12 || column < 4 || column >= 12;
            unsigned char* p = &pixels[static_cast<size_t>(row * 16 + column) * 4];
            p[0] = frame ? 255 : 0;
            p[1] = frame ? 0 : 255;
            p[2] = 0;
            p[3] = 255;
        }
    auto* texture = cc::Texture2D::create();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, 16,
                          16, cc::Size(16, 16));
    return texture;
}

TEST_F(SpritePixels, AContentSizeOfItsOwnStretchesCentresOrSlicesTheImage) {
    // A 16 x 16 sprite at (120, 80), anchor in the middle, given a content size of 64 x 32:
    // its box runs from (88, 64) to (151, 95).
    struct Fit {
        const char* name;
        bool stretch;
        int box[4];
    };
    const Fit fits[] = {{"stretched over the box", true, {88, 64, 151, 95}},
                        {"kept at its size in the middle", false, {112, 72, 127, 87}}};
    for (const Fit& c : fits) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(16, 16, Color4B(255, 0, 0, 255)));
        EXPECT_TRUE(sprite->isStretchEnabled());
        sprite->setContentSize(cc::Size(64, 32));
        sprite->setStretchEnabled(c.stretch);
        sprite->setPosition(Vec2(120, 80));
        scene->addChild(sprite);
        int box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(capture().inkedBox([](const Pixel& p) { return p.r > 128; }, box));
        EXPECT_EQ(box[0], c.box[0]);
        EXPECT_EQ(box[1], c.box[1]);
        EXPECT_EQ(box[2], c.box[2]);
        EXPECT_EQ(box[3], c.box[3]);
    }
    // Sliced along the centre rect (4, 6, 8, 6), from the image's top left: the caps keep their
    // size (4 columns each side, 6 rows at the top, 4 at the bottom) and the green middle fills
    // (92, 68) to (147, 89). Only stretched, the left band would be 16 columns wide and the top
    // one 12 rows; a centre rect read from the bottom left would put red at row 86.
    struct Slice {
        const char* name;
        bool normalized;
        cc::Rect centre;
    };
    const Slice slices[] = {{"centre rect in points", false, cc::Rect(4, 6, 8, 6)},
                            {"centre rect normalized", true, cc::Rect(0.25f, 0.375f, 0.5f, 0.375f)}};
    for (const Slice& c : slices) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto* sprite = cc::Sprite::createWithTexture(framedTexture());
        if (c.normalized)
            sprite->setCenterRectNormalized(c.centre);
        else
            sprite->setCenterRect(c.centre);
        sprite->setContentSize(cc::Size(64, 32));
        sprite->setPosition(Vec2(120, 80));
        scene->addChild(sprite);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 89, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 95, 80, 0, 255, 0);
        EXPECT_PIXEL(frame, 150, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 144, 80, 0, 255, 0);
        EXPECT_PIXEL(frame, 120, 65, 255, 0, 0);
        EXPECT_PIXEL(frame, 120, 71, 0, 255, 0);
        EXPECT_PIXEL(frame, 120, 86, 0, 255, 0);
        EXPECT_PIXEL(frame, 120, 93, 255, 0, 0);
        EXPECT_PIXEL(frame, 87, 80, 0, 0, 0);
        EXPECT_PIXEL(frame, 152, 80, 0, 0, 0);
    }
}

// 8 x 8 in four colours, rows from the image's top: red top left, green top right, blue
// bottom left, white bottom right.
cc::Texture2D* quartersTexture() {
    const Color4B quarters[2][2] = {{Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255)},
                                    {Color4B(0, 0, 255, 255), Color4B(255, 255, 255, 255)}};
    std::vector<unsigned char> pixels(8 * 8 * 4);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const Color4B& c = quarters[row / 4][column / 4];
            unsigned char* p = &pixels[static_cast<size_t>(row * 8 + column) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    auto* texture = cc::Texture2D::create();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, 8, 8,
                          cc::Size(8, 8));
    return texture;
}

TEST_F(SpritePixels, FlipsTurnedFramesTextureRectsAndTintsLandOnTheirCorners) {
    // The sprite at (60, 60), scale 4, anchor in the middle: 32 x 32 from (44, 44) to (75, 75);
    // each quarter's middle read at x 52 or 68, y 52 or 68. A frame turned in its sheet shows
    // the sheet's top left texel at its bottom left corner and the sheet's top right at its top
    // left (the frame's width runs down the sheet).
    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255), white(255, 255, 255, 255),
        black(0, 0, 0, 255);
    struct Sample {
        int x, y;
        Color4B c;
    };
    struct Case {
        const char* name;
        std::function<void(cc::Sprite*)> apply;
        std::vector<Sample> samples;
    };
    auto quarters = [](Color4B topLeft, Color4B topRight, Color4B bottomLeft, Color4B bottomRight) {
        return std::vector<Sample>{{52, 68, topLeft}, {68, 68, topRight}, {52, 52, bottomLeft}, {68, 52, bottomRight}};
    };
    const Case cases[] = {
        {"as it is", [](cc::Sprite*) {}, quarters(red, green, blue, white)},
        {"flipped x", [](cc::Sprite* s) { s->setFlippedX(true); }, quarters(green, red, white, blue)},
        {"flipped y", [](cc::Sprite* s) { s->setFlippedY(true); }, quarters(blue, white, red, green)},
        {"turned frame", [](cc::Sprite* s) { s->setTextureRect(cc::Rect(0, 0, 8, 8), true, cc::Size(8, 8)); },
         quarters(green, white, red, blue)},
        {"turned frame flipped x",
         [](cc::Sprite* s) {
             s->setTextureRect(cc::Rect(0, 0, 8, 8), true, cc::Size(8, 8));
             s->setFlippedX(true);
         },
         quarters(white, green, blue, red)},
        // The top right quarter alone: 4 x 4, scaled 16 x 16 from (52, 52) to (67, 67).
        {"texture rect changed after a frame", [](cc::Sprite* s) { s->setTextureRect(cc::Rect(4, 0, 4, 4)); },
         {{60, 60, green}, {53, 66, green}, {66, 53, green}, {50, 60, black}, {69, 60, black}, {60, 69, black}}},
        // Each texel times the colour (255, 128, 0).
        {"tinted", [](cc::Sprite* s) { s->setColor(cc::Color3B(255, 128, 0)); },
         quarters(red, Color4B(0, 128, 0, 255), black, Color4B(255, 128, 0, 255))},
        // The top right quarter as a trimmed frame of the 8 x 8 image, its centre (2, 2) from
        // the image's: it lands on the sprite's top right quarter; flipped, on the top left.
        {"trimmed frame",
         [](cc::Sprite* s) {
             s->setSpriteFrame(cc::SpriteFrame::createWithTexture(s->getTexture(), cc::Rect(4, 0, 4, 4), false,
                                                                  Vec2(2, 2), cc::Size(8, 8)));
         },
         quarters(black, green, black, black)},
        {"trimmed frame flipped x",
         [](cc::Sprite* s) {
             s->setSpriteFrame(cc::SpriteFrame::createWithTexture(s->getTexture(), cc::Rect(4, 0, 4, 4), false,
                                                                  Vec2(2, 2), cc::Size(8, 8)));
             s->setFlippedX(true);
         },
         quarters(green, black, black, black)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        cc::Texture2D* texture = quartersTexture();
        texture->setAliasTexParameters();
        auto* sprite = cc::Sprite::createWithTexture(texture);
        sprite->setScale(4);
        sprite->setPosition(Vec2(60, 60));
        scene->addChild(sprite);
        capture();  // one frame as it was made: the change comes between two frames
        c.apply(sprite);
        const Frame frame = capture();
        for (const Sample& p : c.samples) EXPECT_PIXEL(frame, p.x, p.y, p.c.r, p.c.g, p.c.b) << p.x << ", " << p.y;
    }
}

} // namespace
