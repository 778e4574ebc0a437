// Sprite batches, frame animations, polygon areas and progress bars, as the engine keeps them.
#include "engine/actions/Actions.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/nodes/Sprites.h"
#include "tests/engine/running_scene.h"
#include "engine/scene/Scene.h"
#include "engine/files/Image.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempDir.h"
#include "engine/nodes/ProgressTimer.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

cc::Texture2D* makeTexture(int w, int h) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4), 255);
    auto* texture = cc::Texture2D::create();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, w,
                          h, cc::Size(w, h));
    return texture;
}

using Sprites = RunningScene;

TEST_F(Sprites, BatchCapacityGrowsFromTheDefault) {
    cc::Texture2D* texture = makeTexture(8, 8);
    auto* batch = cc::SpriteBatchNode::createWithTexture(texture);
    EXPECT_EQ(batch->getCapacity(), 29);
    for (int i = 0; i < 30; ++i) batch->addChild(cc::Sprite::createWithTexture(texture));
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 30);
    EXPECT_EQ(batch->getCapacity(), 40);  // (29 + 1) * 4 / 3
    batch->addChild(cc::Sprite::createWithTexture(makeTexture(8, 8)));
    EXPECT_EQ(batch->getChildrenCount(), 30);
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
}

// A sprite makes its quad's corners and texture coordinates again only when something they
// come from changed: every change between two frames still shows in the next frame's quad.
TEST_F(Sprites, TheDrawnQuadFollowsEveryChangeBetweenFrames) {
    cc::Texture2D* texture = makeTexture(32, 16);
    auto* sprite = cc::Sprite::createWithTexture(texture, cc::Rect(0, 0, 8, 8));
    scene->addChild(sprite);
    struct Case {
        const char* change;
        std::function<void()> apply;
        float x2, y2;            // the top right corner in the sprite's space
        float blU, brU, blV, tlV;
        unsigned char r, g, b;
        unsigned char a = 255;
    };
    const Case cases[] = {
        {"first frame", [] {}, 8, 8, 0.0f, 0.25f, 0.5f, 0.0f, 255, 255, 255},
        {"nothing changed", [] {}, 8, 8, 0.0f, 0.25f, 0.5f, 0.0f, 255, 255, 255},
        {"texture rect", [&] { sprite->setTextureRect(cc::Rect(8, 0, 16, 8)); }, 16, 8, 0.25f, 0.75f, 0.5f, 0.0f, 255, 255, 255},
        {"flipped x", [&] { sprite->setFlippedX(true); }, 16, 8, 0.75f, 0.25f, 0.5f, 0.0f, 255, 255, 255},
        {"flipped y", [&] { sprite->setFlippedY(true); }, 16, 8, 0.75f, 0.25f, 0.0f, 0.5f, 255, 255, 255},
        {"colour", [&] { sprite->setColor(cc::Color3B(255, 0, 0)); }, 16, 8, 0.75f, 0.25f, 0.0f, 0.5f, 255, 0, 0},
        {"the texture's size",
         [&] {
             std::vector<unsigned char> pixels(64 * 32 * 4, 255);
             texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                   cc::Texture2D::PixelFormat::RGBA8888, 64, 32, cc::Size(64, 32));
         },
         16, 8, 0.375f, 0.125f, 0.0f, 0.25f, 255, 0, 0},
        // The rect (8, 0, 16, 8) of a 16 x 16 texture, flipped both ways.
        {"another texture", [&] { sprite->setTexture(makeTexture(16, 16)); }, 16, 8, 1.5f, 0.5f, 0.0f, 0.5f, 255, 0, 0},
        // Turned in its sheet (8 texels across, 16 down), flipped both ways: u from 0.5 to 1,
        // v from 0 to 1, the bottom left corner at the right and bottom.
        {"turned", [&] { sprite->setTextureRect(cc::Rect(8, 0, 16, 8), true, cc::Size(16, 8)); }, 16, 8, 1.0f, 1.0f,
         1.0f, 1.0f, 255, 0, 0},
        // Twice the pixels a point: the same rect covers twice the texels.
        {"content scale", [&] { director->setContentScaleFactor(2); }, 16, 8, 2.0f, 2.0f, 2.0f, 2.0f, 255, 0, 0},
        {"content scale back", [&] { director->setContentScaleFactor(1); }, 16, 8, 1.0f, 1.0f, 1.0f, 1.0f, 255, 0, 0},
        // The texture rect written on its own (the offset stays): u from 0 to 0.5, v from 0 to 1.
        {"vertex rect", [&] { sprite->setVertexRect(cc::Rect(0, 0, 16, 8)); }, 16, 8, 0.5f, 0.5f, 1.0f, 1.0f, 255, 0, 0},
        // Straight alpha (the texture's): the colour as it is, the opacity in its alpha.
        {"opacity", [&] { sprite->setOpacity(128); }, 16, 8, 0.5f, 0.5f, 1.0f, 1.0f, 255, 0, 0, 128},
        // The rect (0, 0, 8, 8) of the 16 x 16 texture, trimmed from a 16 x 16 image with its
        // centre (2, 1) from the image's, flipped both ways: offset (-2 + 4, -1 + 4), u from
        // 0.5 to 0, v from 0 to 0.5.
        {"trimmed frame", [&] {
             sprite->setSpriteFrame(cc::SpriteFrame::createWithTexture(sprite->getTexture(), cc::Rect(0, 0, 8, 8), false,
                                                                       cc::Vec2(2, 1), cc::Size(16, 16)));
         }, 10, 11, 0.5f, 0.0f, 0.0f, 0.5f, 255, 0, 0, 128},
        {"flipped x back", [&] { sprite->setFlippedX(false); }, 14, 11, 0.0f, 0.5f, 0.0f, 0.5f, 255, 0, 0, 128},
        // A blend function kept in the sprite's record changes nothing in the quad.
        {"blend function", [&] { sprite->setBlendFunc(cc::BlendFunc{0x0307, 0x0302}); }, 14, 11, 0.0f, 0.5f, 0.0f,
         0.5f, 255, 0, 0, 128},
        {"flipped y back", [&] { sprite->setFlippedY(false); }, 14, 13, 0.0f, 0.5f, 0.5f, 0.0f, 255, 0, 0, 128},
        {"premultiplied texture", [&] {
             sprite->getTexture()->setPremultipliedAlpha(true);
             sprite->setOpacityModifyRGB(true);
         }, 14, 13, 0.0f, 0.5f, 0.5f, 0.0f, 128, 0, 0, 128},
    };
    for (const Case& c : cases) {
        c.apply();
        director->mainLoop(0);
        const cc::V3F_C4B_T2F_Quad& q = sprite->getQuad();
        EXPECT_FLOAT_EQ(q.tr.vertices.x, c.x2) << c.change;
        EXPECT_FLOAT_EQ(q.tr.vertices.y, c.y2) << c.change;
        EXPECT_FLOAT_EQ(q.bl.texCoords.u, c.blU) << c.change;
        EXPECT_FLOAT_EQ(q.br.texCoords.u, c.brU) << c.change;
        EXPECT_FLOAT_EQ(q.bl.texCoords.v, c.blV) << c.change;
        EXPECT_FLOAT_EQ(q.tl.texCoords.v, c.tlV) << c.change;
        EXPECT_EQ(q.tr.colors.r, c.r) << c.change;
        EXPECT_EQ(q.tr.colors.g, c.g) << c.change;
        EXPECT_EQ(q.tr.colors.b, c.b) << c.change;
        EXPECT_EQ(q.tr.colors.a, c.a) << c.change;
    }
}

// A sprite keeps the usual blend functions as an index and any other pair in its record: each
// reads back as it was set, in either direction, and with the record made for other reasons.
TEST_F(Sprites, BlendFunctionsReadBackAsSet) {
    cc::Texture2D* texture = makeTexture(8, 8);
    const cc::BlendFunc sequence[] = {
        {0x0302, 1},          {0x0307, 0x0302}, {1, 1},      {0x8001, 0x8004}, {0x12345678, 0xFFFFFFFF},
        {0x0302, 0x0303},     {0, 0x0300},      {0x0306, 0}, {1, 0},           {1, 0x0303},
    };
    for (bool record : {false, true}) {
        SCOPED_TRACE(record ? "with a record" : "without one");
        auto* sprite = cc::Sprite::createWithTexture(texture);
        scene->addChild(sprite);
        EXPECT_EQ(sprite->getBlendFunc(), (cc::BlendFunc{0x0302, 0x0303}));  // straight alpha
        if (record) sprite->setCenterRectNormalized(cc::Rect(0.25f, 0.25f, 0.5f, 0.5f));
        for (const cc::BlendFunc& blend : sequence) {
            sprite->setBlendFunc(blend);
            if (blend.src <= 0xFFFF) director->mainLoop(0);  // drawn with it (GL's factors only)
            EXPECT_EQ(sprite->getBlendFunc().src, blend.src);
            EXPECT_EQ(sprite->getBlendFunc().dst, blend.dst);
        }
        // A new texture sets the blend function its pixels need, as before.
        texture->setPremultipliedAlpha(true);
        sprite->setTexture(texture);
        EXPECT_EQ(sprite->getBlendFunc(), (cc::BlendFunc{1, 0x0303}));
        texture->setPremultipliedAlpha(false);
    }
}

// The quad read back is the one drawn last, every corner worked out by hand: zero before the
// first draw; a frame turned in its sheet (rect (4, 2, 8, 6) of a 32 x 16 texture runs 6
// texels across and 8 down the sheet: u from 4/32 to 10/32, v from 2/16 to 10/16, the
// bottom left corner at the sheet's top left); flips; a trimmed frame's offset; a
// change made after the draw shows only after the next one.
TEST_F(Sprites, TheQuadReadsBackAsDrawnCornerByCorner) {
    cc::Texture2D* texture = makeTexture(32, 16);
    auto* sprite = cc::Sprite::createWithTexture(texture, cc::Rect(4, 2, 8, 6), true);
    scene->addChild(sprite);
    struct Corner {
        float x, y, u, v;
    };
    struct Case {
        const char* change;
        std::function<void()> apply;
        Corner bl, br, tl, tr;
        unsigned char r, g, b, a;
    };
    const float l = 4.0f / 32, r = 10.0f / 32, t = 2.0f / 16, b = 10.0f / 16;
    const Case cases[] = {
        {"before the first draw", nullptr, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0, 0},
        {"turned frame", [] {}, {0, 0, l, t}, {8, 0, l, b}, {0, 6, r, t}, {8, 6, r, b}, 255, 255, 255, 255},
        {"flipped x", [&] { sprite->setFlippedX(true); }, {0, 0, l, b}, {8, 0, l, t}, {0, 6, r, b}, {8, 6, r, t},
         255, 255, 255, 255},
        {"flipped y too, tinted", [&] {
             sprite->setFlippedY(true);
             sprite->setColor(cc::Color3B(10, 20, 30));
         }, {0, 0, r, b}, {8, 0, r, t}, {0, 6, l, b}, {8, 6, l, t}, 10, 20, 30, 255},
        // Untrimmed 12 x 10 with the 8 x 6 rect 1 right of and 1 below the centre (flipped
        // both ways: -1 and +1): the rect's corner at (-1 + 2, 1 + 2).
        {"trimmed, not turned", [&] {
             sprite->setColor(cc::Color3B(255, 255, 255));
             sprite->setSpriteFrame(cc::SpriteFrame::createWithTexture(texture, cc::Rect(4, 2, 8, 6), false,
                                                                       cc::Vec2(1, -1), cc::Size(12, 10)));
         }, {1, 3, 12.0f / 32, 2.0f / 16}, {9, 3, 4.0f / 32, 2.0f / 16}, {1, 9, 12.0f / 32, 8.0f / 16},
         {9, 9, 4.0f / 32, 8.0f / 16}, 255, 255, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        if (c.apply) {
            c.apply();
            director->mainLoop(0);
        }
        const cc::V3F_C4B_T2F_Quad& q = sprite->getQuad();
        const std::pair<const cc::V3F_C4B_T2F*, const Corner*> corners[] = {
            {&q.bl, &c.bl}, {&q.br, &c.br}, {&q.tl, &c.tl}, {&q.tr, &c.tr}};
        for (const auto& [got, want] : corners) {
            EXPECT_FLOAT_EQ(got->vertices.x, want->x);
            EXPECT_FLOAT_EQ(got->vertices.y, want->y);
            EXPECT_EQ(got->vertices.z, 0.0f);
            EXPECT_FLOAT_EQ(got->texCoords.u, want->u);
            EXPECT_FLOAT_EQ(got->texCoords.v, want->v);
            EXPECT_EQ(got->colors, cc::Color4B(c.r, c.g, c.b, c.a));
        }
    }
    // Changed but not drawn yet: still the quad of the last draw. Then a 2 x 2 rect, its own
    // untrimmed size, keeps the frame's offset flipped: its corner at (-1, 1).
    sprite->setTextureRect(cc::Rect(0, 0, 2, 2));
    EXPECT_FLOAT_EQ(sprite->getQuad().tr.vertices.x, 9);
    director->mainLoop(0);
    EXPECT_FLOAT_EQ(sprite->getQuad().bl.vertices.x, -1);
    EXPECT_FLOAT_EQ(sprite->getQuad().tr.vertices.x, 1);
    EXPECT_FLOAT_EQ(sprite->getQuad().tr.vertices.y, 3);
}

// A sprite keeps the rect of its quad in its texture rect until it makes its record (asked
// for its polygon, say): the record's quad is the rect setTextureRect gave last, also when
// the texture rect was set on its own (setVertexRect) after it.
TEST_F(Sprites, ThePolygonMadeLaterIsTheQuadOfTheLastTextureRect) {
    cc::Texture2D* texture = makeTexture(32, 16);
    struct Case {
        const char* change;
        std::function<void(cc::Sprite*)> apply;
        cc::Rect quad, textureRect;
    };
    const Case cases[] = {
        {"made with its rect", [](cc::Sprite*) {}, cc::Rect(0, 0, 4, 2), cc::Rect(0, 0, 4, 2)},
        {"texture rect", [](cc::Sprite* s) { s->setTextureRect(cc::Rect(2, 1, 6, 3)); }, cc::Rect(2, 1, 6, 3),
         cc::Rect(2, 1, 6, 3)},
        {"vertex rect after it", [](cc::Sprite* s) { s->setVertexRect(cc::Rect(1, 1, 8, 8)); }, cc::Rect(0, 0, 4, 2),
         cc::Rect(1, 1, 8, 8)},
        {"both, then the texture rect again",
         [](cc::Sprite* s) {
             s->setVertexRect(cc::Rect(1, 1, 8, 8));
             s->setTextureRect(cc::Rect(3, 0, 5, 5));
         },
         cc::Rect(3, 0, 5, 5), cc::Rect(3, 0, 5, 5)},
        {"a turned frame", [&](cc::Sprite* s) {
             s->setSpriteFrame(cc::SpriteFrame::createWithTexture(texture, cc::Rect(4, 2, 8, 6), true, cc::Vec2(1, 1),
                                                                  cc::Size(10, 8)));
         }, cc::Rect(4, 2, 8, 6), cc::Rect(4, 2, 8, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        auto* sprite = cc::Sprite::createWithTexture(texture, cc::Rect(0, 0, 4, 2));
        scene->addChild(sprite);
        c.apply(sprite);
        director->mainLoop(0);
        EXPECT_EQ(sprite->getTextureRect(), c.textureRect);
        const cc::PolygonInfo& info = sprite->getPolygonInfo();
        EXPECT_TRUE(info.isQuad());
        EXPECT_EQ(info.getRect(), c.quad);
        ASSERT_EQ(info.getVertCount(), 4u);
        EXPECT_EQ(info.getVerts()[2], cc::Vec2(c.quad.size.width, c.quad.size.height));
        // Drawn from here on as the record's quad, the texture rect still the sprite's.
        director->mainLoop(0);
        EXPECT_FLOAT_EQ(sprite->getQuad().tr.vertices.x - sprite->getQuad().bl.vertices.x, c.textureRect.size.width);
    }
}

TEST_F(Sprites, AnimateFollowsDelayUnitsAndRestores) {
    cc::Texture2D* texture = makeTexture(8, 8);
    std::vector<cc::SpriteFrame*> frames;
    cc::Vector<cc::AnimationFrame*> list;
    const float units[] = {1, 2, 1};  // starts at 0, 1/4 and 3/4 of the loop
    for (int i = 0; i < 3; ++i) {
        frames.push_back(cc::SpriteFrame::createWithTexture(texture, cc::Rect(i * 2, 0, 2, 2)));
        list.pushBack(cc::AnimationFrame::create(frames.back(), units[i], cc::ValueMap()));
    }
    auto* animation = cc::Animation::create(list, 0.25f);
    animation->setRestoreOriginalFrame(true);
    auto* original = cc::SpriteFrame::createWithTexture(texture, cc::Rect(6, 6, 2, 2));
    auto* sprite = cc::Sprite::createWithSpriteFrame(original);
    scene->addChild(sprite);
    sprite->runAction(cc::Animate::create(animation));
    const struct { float dt; int frame; } steps[] = {{0, 0}, {0.2f, 0}, {0.2f, 1}, {0.4f, 2}};
    for (const auto& step : steps) {
        director->mainLoop(step.dt);
        EXPECT_TRUE(sprite->isFrameDisplayed(frames[step.frame])) << "frame " << step.frame;
    }
    director->mainLoop(0.3f);
    EXPECT_TRUE(sprite->isFrameDisplayed(original));
}

TEST_F(Sprites, PolygonAreaAndBarRect) {
    cc::PolygonInfo info;
    info.setQuadRect(cc::Rect(0, 0, 4, 3));
    EXPECT_EQ(info.getVertCount(), 4u);
    EXPECT_EQ(info.getTrianglesCount(), 2u);
    EXPECT_FLOAT_EQ(info.getArea(), 12);

    auto* timer = cc::ProgressTimer::create(cc::Sprite::createWithTexture(makeTexture(10, 4)));
    timer->setType(cc::ProgressTimer::Type::BAR);
    timer->setMidpoint(cc::Vec2(0, 0.5f));
    timer->setBarChangeRate(cc::Vec2(1, 0));
    timer->setPercentage(30);
    const cc::Rect r = timer->getBarRect();
    EXPECT_FLOAT_EQ(r.origin.x, 0);
    EXPECT_FLOAT_EQ(r.size.width, 3);
    EXPECT_FLOAT_EQ(r.size.height, 4);
}

// ---- Sheets ----

// A format-0 sheet of one frame "a.png" whose fields are given as plist values.
std::string sheetOf(const std::string& x, const std::string& originalWidth, const std::string& texture) {
    return "<plist><dict><key>frames</key><dict><key>a.png</key><dict>"
           "<key>x</key>" + x + "<key>y</key><real>0</real><key>width</key><real>4</real><key>height</key><real>4</real>"
           "<key>offsetX</key><real>0</real><key>offsetY</key><real>0</real>"
           "<key>originalWidth</key>" + originalWidth + "<key>originalHeight</key><integer>4</integer>"
           "</dict></dict><key>metadata</key><dict><key>format</key><integer>0</integer>"
           "<key>textureFileName</key><string>" + texture + "</string></dict></dict></plist>";
}

TEST_F(Sprites, ResourceNamesAreSharedAndEachSpriteKeepsItsOwn) {
    testsupport::TempDir tmp;
    std::vector<unsigned char> pixels(4 * 4 * 4, 255);
    auto* image = new cc::Image();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8));
    const std::string first = tmp / "a picture with a long enough name.png";
    const std::string second = tmp / "another picture with a long name.png";
    ASSERT_TRUE(image->saveToFile(first, false));
    ASSERT_TRUE(image->saveToFile(second, false));
    image->release();
    std::vector<cc::Sprite*> sprites;
    for (int i = 0; i < 3; ++i) {
        sprites.push_back(cc::Sprite::create(first));
        ASSERT_NE(sprites.back(), nullptr);
        sprites.back()->retain();
    }
    // One copy of the name for the three.
    EXPECT_EQ(sprites[0]->getResourceName(), first);
    EXPECT_EQ(&sprites[0]->getResourceName(), &sprites[2]->getResourceName());
    // A sprite that loads another file takes that name; the others keep theirs, also once
    // the first holder is gone.
    ASSERT_TRUE(sprites[1]->initWithFile(second));
    EXPECT_EQ(sprites[1]->getResourceName(), second);
    sprites[0]->release();
    cc::AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(sprites[2]->getResourceName(), first);
    // Made again after every holder let it go, the name reads the same.
    sprites[2]->release();
    sprites[1]->release();
    auto* again = cc::Sprite::create(first);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getResourceName(), first);
    EXPECT_EQ(cc::Sprite::create()->getResourceName(), "");
}

TEST(SpriteSheets, ExtremeNumbersAndTexturesOutsideTheFolderAreRefusedBeforeUse) {
    testsupport::TempDir tmp;
    std::vector<unsigned char> pixels(8 * 8 * 4, 255);
    auto* image = new cc::Image();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8));
    tmp.write("sheets/.keep", "");
    ASSERT_TRUE(image->saveToFile(tmp / "sheets/sheet.png", false));
    ASSERT_TRUE(image->saveToFile(tmp / "away.png", false));
    image->release();
    struct Row {
        const char* what;
        std::string x, originalWidth, texture;
        bool loads;
        float width;  // the frame's original width when it loads
    };
    const Row rows[] = {
        {"plain", "<real>0</real>", "<integer>4</integer>", "sheet.png", true, 4},
        {"the lowest int as a width", "<real>0</real>", "<integer>-2147483648</integer>", "sheet.png", true, 2147483648.0f},
        {"a rect at NaN", "<real>nan</real>", "<integer>4</integer>", "sheet.png", false, 0},
        {"a rect at infinity", "<real>-inf</real>", "<integer>4</integer>", "sheet.png", false, 0},
        {"a texture above the sheet's folder", "<real>0</real>", "<integer>4</integer>", "../away.png", false, 0},
        {"a texture by absolute name", "<real>0</real>", "<integer>4</integer>", tmp / "away.png", false, 0},
    };
    cc::SpriteFrameCache* cache = cc::SpriteFrameCache::getInstance();
    int n = 0;
    for (const Row& row : rows) {
        cache->removeSpriteFrames();
        const std::string plist =
            tmp.write("sheets/s" + std::to_string(n++) + ".plist", sheetOf(row.x, row.originalWidth, row.texture));
        cache->addSpriteFramesWithFile(plist);
        cc::SpriteFrame* frame = cache->findSpriteFrame("a.png");
        EXPECT_EQ(frame != nullptr, row.loads) << row.what;
        if (frame && row.loads) {
            EXPECT_FLOAT_EQ(frame->getOriginalSize().width, row.width) << row.what;
        }
        cache->removeSpriteFramesFromFile(plist);
    }
    cache->removeSpriteFrames();
}

TEST(SpriteSheets, ListsWithoutTheirFormatsKeysAreNamedAndRefused) {
    // Property lists with a frames dictionary whose frames lack what places them in their
    // format: another tool's x/y/w/h layout (read as format 0, no "width"), frames of the
    // newest layout under format 2 (no "frame"). Each is refused with one line naming the
    // file and the key; a sheet of format 3 with the same picture loads.
    testsupport::TempDir tmp;
    std::vector<unsigned char> pixels(8 * 8 * 4, 255);
    auto* image = new cc::Image();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8));
    ASSERT_TRUE(image->saveToFile(tmp / "pack.png", false));
    image->release();
    const auto sheet = [](const std::string& frame, const std::string& format) {
        return "<plist><dict><key>frames</key><dict><key>a.png</key><dict>" + frame + "</dict></dict>" +
               "<key>metadata</key><dict>" + format + "<key>textureFileName</key><string>pack.png</string></dict></dict></plist>";
    };
    const std::string xywh = "<key>x</key><integer>2</integer><key>y</key><integer>2</integer>"
                             "<key>w</key><integer>4</integer><key>h</key><integer>4</integer>";
    const std::string newest = "<key>textureRect</key><string>{{2,2},{4,4}}</string><key>spriteSize</key><string>{4,4}</string>"
                               "<key>spriteOffset</key><string>{0,0}</string><key>spriteSourceSize</key><string>{4,4}</string>"
                               "<key>textureRotated</key><false/>";
    struct Row {
        const char* what;
        std::string plist;
        const char* logged;  // "" when it loads
    } rows[] = {
        {"another tool's x/y/w/h", sheet(xywh, ""), "is not a sprite sheet of format 0: frame 'a.png' has no \"width\""},
        {"format 3 frames under format 2", sheet(newest, "<key>format</key><integer>2</integer>"),
         "is not a sprite sheet of format 2: frame 'a.png' has no \"frame\""},
        {"format 3", sheet(newest, "<key>format</key><integer>3</integer>"), ""},
    };
    cc::SpriteFrameCache* cache = cc::SpriteFrameCache::getInstance();
    int n = 0;
    for (const Row& row : rows) {
        cache->removeSpriteFrames();
        const std::string name = "layout" + std::to_string(n++) + ".plist";
        const std::string plist = tmp.write(name, row.plist);
        testsupport::LogLines log;
        cache->addSpriteFramesWithFile(plist);
        cc::SpriteFrame* frame = cache->findSpriteFrame("a.png");
        if (*row.logged) {
            EXPECT_EQ(frame, nullptr) << row.what;
            EXPECT_EQ(log.lines().size(), 1u) << row.what;
            EXPECT_EQ(log.count(plist + " " + row.logged), 1) << log.first();
        } else {
            ASSERT_NE(frame, nullptr) << row.what;
            EXPECT_EQ(frame->getRectInPixels().size.width, 4) << row.what;
            EXPECT_TRUE(log.lines().empty()) << row.what;
        }
    }
    cache->removeSpriteFrames();
}

TEST(SpriteSheets, PolygonFramesWithTooManyTrianglesShowTheirRectangles) {
    // Polygon-packed frames over the same three vertices: a triangle list at the cap draws
    // as a polygon; one triangle past it (or a great many more) is refused with one line and
    // the frame shows its rectangle.
    testsupport::TempDir tmp;
    std::vector<unsigned char> pixels(8 * 8 * 4, 255);
    auto* image = new cc::Image();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8));
    ASSERT_TRUE(image->saveToFile(tmp / "poly.png", false));
    image->release();
    const auto sheet = [](size_t triangles) {
        std::string list;
        list.reserve(triangles * 6);
        for (size_t i = 0; i < triangles; ++i) list += "0 1 2 ";
        return "<plist><dict><key>frames</key><dict><key>a.png</key><dict>"
               "<key>textureRect</key><string>{{0,0},{8,8}}</string><key>spriteSize</key><string>{8,8}</string>"
               "<key>spriteOffset</key><string>{0,0}</string><key>spriteSourceSize</key><string>{8,8}</string>"
               "<key>textureRotated</key><false/>"
               "<key>vertices</key><string>0 0 8 8 0 8</string><key>verticesUV</key><string>0 0 8 8 0 8</string>"
               "<key>triangles</key><string>" + list + "</string></dict></dict>"
               "<key>metadata</key><dict><key>format</key><integer>3</integer>"
               "<key>textureFileName</key><string>poly.png</string></dict></dict></plist>";
    };
    struct Row {
        size_t triangles;
        bool polygon;
    } rows[] = {{1, true}, {65535, true}, {65536, false}, {300000, false}};
    cc::SpriteFrameCache* cache = cc::SpriteFrameCache::getInstance();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.triangles);
        cache->removeSpriteFrames();
        const std::string plist = tmp.write("poly" + std::to_string(n++) + ".plist", sheet(row.triangles));
        testsupport::LogLines log;
        cache->addSpriteFramesWithFile(plist);
        cc::SpriteFrame* frame = cache->findSpriteFrame("a.png");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getRectInPixels().size.width, 8);
        EXPECT_EQ(frame->hasPolygonInfo(), row.polygon);
        if (row.polygon) {
            EXPECT_EQ(frame->getPolygonInfo().getTrianglesCount(), row.triangles);
            EXPECT_TRUE(log.lines().empty()) << log.first();
        } else {
            EXPECT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.count("the polygon of frame 'a.png' of " + plist +
                                " has more than 65535 vertices or 65535 triangles; it shows its rectangle"),
                      1)
                << log.first();
        }
    }
    cache->removeSpriteFrames();
}

TEST(SpriteSheets, PolygonFramesOfTheSheetsHeldStayWithinTheirTotal) {
    // Sheets of 11 frames of 65,535 triangles each (every frame within its own cap, 4.3 MB of
    // text each): each would pass the total for the sheets held by itself and is refused with
    // one line, before the frames past the total are read. Sheets of 4 such frames: two fit
    // beside each other, a third only once frames are removed, which gives their triangles back.
    testsupport::TempDir tmp;
    std::vector<unsigned char> pixels(8 * 8 * 4, 255);
    auto* image = new cc::Image();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8));
    ASSERT_TRUE(image->saveToFile(tmp / "many.png", false));
    image->release();
    std::string list;
    for (size_t i = 0; i < 65535; ++i) list += "0 1 2 ";
    // A sheet of `count` such frames named <prefix>0, <prefix>1...
    const auto sheet = [&list](const std::string& prefix, int count) {
        std::string frames;
        for (int f = 0; f < count; ++f)
            frames += "<key>" + prefix + std::to_string(f) + "</key><dict>"
                      "<key>textureRect</key><string>{{0,0},{8,8}}</string><key>spriteSize</key><string>{8,8}</string>"
                      "<key>spriteOffset</key><string>{0,0}</string><key>spriteSourceSize</key><string>{8,8}</string>"
                      "<key>textureRotated</key><false/>"
                      "<key>vertices</key><string>0 0 8 8 0 8</string><key>verticesUV</key><string>0 0 8 8 0 8</string>"
                      "<key>triangles</key><string>" + list + "</string></dict>";
        return "<plist><dict><key>frames</key><dict>" + frames +
               "</dict><key>metadata</key><dict><key>format</key><integer>3</integer>"
               "<key>textureFileName</key><string>many.png</string></dict></dict></plist>";
    };
    const std::string text = sheet("f", 11);
    cc::SpriteFrameCache* cache = cc::SpriteFrameCache::getInstance();
    cache->removeSpriteFrames();
    std::vector<std::string> loaded;
    for (int i = 0; i < 4; ++i) {
        const std::string plist = tmp.write("many" + std::to_string(i) + ".plist", text);
        testsupport::LogLines log;
        cache->addSpriteFramesWithFile(plist);
        if (cache->isSpriteFramesWithFileLoaded(plist)) {
            loaded.push_back(plist);
            EXPECT_TRUE(log.lines().empty()) << log.first();
        } else {
            EXPECT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.count(plist + " is not loaded: its polygon frames would pass the 524288 triangles"), 1)
                << log.first();
        }
        EXPECT_LE(cache->getPolygonTrianglesHeld(), cc::SpriteFrameCache::MAX_POLYGON_TRIANGLES);
    }
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(cache->getSpriteFrameCount(), 0u);
    EXPECT_EQ(cache->getPolygonTrianglesHeld(), 0u);

    const auto sheetOfFour = [&](int i) {
        return tmp.write("four" + std::to_string(i) + ".plist", sheet("s" + std::to_string(i) + "g", 4));
    };
    const std::string four[] = {sheetOfFour(0), sheetOfFour(1), sheetOfFour(2)};
    cache->addSpriteFramesWithFile(four[0]);
    cache->addSpriteFramesWithFile(four[1]);
    EXPECT_EQ(cache->getPolygonTrianglesHeld(), 8u * 65535);
    EXPECT_EQ(cache->getPolygonVerticesHeld(), 8u * 3);
    {
        testsupport::LogLines log;
        cache->addSpriteFramesWithFile(four[2]);
        EXPECT_FALSE(cache->isSpriteFramesWithFileLoaded(four[2]));
        EXPECT_EQ(log.lines().size(), 1u);
    }
    cache->removeSpriteFrameByName("s0g0");
    EXPECT_EQ(cache->getPolygonTrianglesHeld(), 7u * 65535);
    cache->removeSpriteFramesFromFile(four[0]);
    EXPECT_EQ(cache->getPolygonTrianglesHeld(), 4u * 65535);
    cache->addSpriteFramesWithFile(four[2]);
    EXPECT_TRUE(cache->isSpriteFramesWithFileLoaded(four[2]));
    EXPECT_EQ(cache->getPolygonTrianglesHeld(), 8u * 65535);
    cache->removeSpriteFrames();
    EXPECT_EQ(cache->getPolygonTrianglesHeld(), 0u);
}

// ---- Image outlines ----

using AlphaAt = std::function<unsigned char(int x, int y)>;  // rows from the top

struct Picture {
    int w, h;
    AlphaAt alpha;
};

std::string writePicture(const testsupport::TempDir& tmp, const std::string& name, const Picture& picture) {
    std::vector<unsigned char> pixels(static_cast<size_t>(picture.w * picture.h * 4));
    for (int y = 0; y < picture.h; ++y)
        for (int x = 0; x < picture.w; ++x) {
            unsigned char* p = &pixels[static_cast<size_t>((y * picture.w + x) * 4)];
            p[0] = 200, p[1] = 100, p[2] = 50, p[3] = picture.alpha(x, y);
        }
    auto* image = new cc::Image();
    const std::string path = tmp / name;
    EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), picture.w, picture.h, 8));
    EXPECT_TRUE(image->saveToFile(path, false));
    image->release();
    return path;
}

bool insideTriangle(float px, float py, const cc::Vec2& a, const cc::Vec2& b, const cc::Vec2& c) {
    auto side = [&](const cc::Vec2& p, const cc::Vec2& q) { return (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x); };
    const float d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// Pixels of the picture's rect (x0, y0, w, h; rows from the top) whose centres the
// triangles cover or miss, counted by visibility (alpha above 12).
struct Coverage {
    int transparentCovered = 0, visibleMissed = 0, transparent = 0, visible = 0;
};

Coverage coverageOf(const cc::PolygonInfo& info, const Picture& picture, int x0, int y0, int w, int h) {
    Coverage c;
    const auto& verts = info.getVerts();
    const auto& idx = info.getIndices();
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            // Vertices are in points from the rect's bottom left.
            const float px = static_cast<float>(x - x0) + 0.5f, py = static_cast<float>(y0 + h - y) - 0.5f;
            bool covered = false;
            for (size_t i = 0; i + 2 < idx.size() && !covered; i += 3)
                covered = insideTriangle(px, py, verts[idx[i]], verts[idx[i + 1]], verts[idx[i + 2]]);
            const bool visible = picture.alpha(x, y) > 12;
            (visible ? c.visible : c.transparent)++;
            if (covered && !visible) c.transparentCovered++;
            if (!covered && visible) c.visibleMissed++;
        }
    return c;
}

const Picture kDisc{64, 64, [](int x, int y) -> unsigned char {
                        const double dx = x + 0.5 - 32, dy = y + 0.5 - 32;
                        return dx * dx + dy * dy <= 26.0 * 26.0 ? 255 : 0;
                    }};

TEST(AutoPolygonOutline, ADiscsTrianglesCoverLessTransparencyThanItsRectangle) {
    testsupport::TempDir tmp;
    const std::string path = writePicture(tmp, "disc.png", kDisc);
    const cc::PolygonInfo polygon = cc::AutoPolygon::generatePolygon(path);  // epsilon 2, threshold 0.05
    EXPECT_EQ(polygon.getFilename(), path);
    EXPECT_EQ(polygon.rect, cc::Rect(0, 0, 64, 64));
    ASSERT_GT(polygon.getTrianglesCount(), 2u);
    cc::PolygonInfo rectangle;
    rectangle.setQuadRect(cc::Rect(0, 0, 64, 64));
    const Coverage byPolygon = coverageOf(polygon, kDisc, 0, 0, 64, 64);
    const Coverage byRect = coverageOf(rectangle, kDisc, 0, 0, 64, 64);
    EXPECT_EQ(byRect.transparentCovered, byRect.transparent);
    EXPECT_EQ(byPolygon.visibleMissed, 0);  // pushed out by epsilon: no visible pixel is cut off
    EXPECT_LT(byPolygon.transparentCovered, byRect.transparentCovered / 3);
    EXPECT_LT(polygon.getArea(), 64 * 64 * 0.75f);
    EXPECT_GT(polygon.getArea(), static_cast<float>(byPolygon.visible));
    // Simplified: far fewer corners than the disc's pixel staircase has.
    EXPECT_LT(polygon.getVertCount(), 60u);
    // Epsilon 0 keeps the staircase: exactly the visible pixels.
    const cc::PolygonInfo exact = cc::AutoPolygon::generatePolygon(path, cc::Rect::ZERO, 0);
    const Coverage byExact = coverageOf(exact, kDisc, 0, 0, 64, 64);
    EXPECT_EQ(byExact.transparentCovered, 0);
    EXPECT_EQ(byExact.visibleMissed, 0);
    EXPECT_FLOAT_EQ(exact.getArea(), static_cast<float>(byExact.visible));
    // A sprite takes the polygon with the image's texture.
    cc::Sprite* sprite = cc::Sprite::create(polygon);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getPolygonInfo().getTrianglesCount(), polygon.getTrianglesCount());
}

TEST(AutoPolygonOutline, PicturesRegionsAndRects) {
    testsupport::TempDir tmp;
    struct Row {
        const char* name;
        Picture picture;
        cc::Rect rect;          // asked for, in points (zero: the whole image)
        int x0, y0, w, h;       // the pixels it holds
        float epsilon;
        size_t triangles;       // 0: none; else at least this many
        bool noTransparency;    // no transparent pixel may be covered
    };
    const Row rows[] = {
        {"opaque", {20, 10, [](int, int) -> unsigned char { return 255; }}, {}, 0, 0, 20, 10, 2, 2, true},
        {"clear", {20, 10, [](int, int) -> unsigned char { return 0; }}, {}, 0, 0, 20, 10, 2, 0, true},
        {"below the threshold", {20, 10, [](int, int) -> unsigned char { return 10; }}, {}, 0, 0, 20, 10, 2, 0, true},
        {"two squares apart",
         {40, 12, [](int x, int y) -> unsigned char { return (y >= 2 && y < 10 && ((x >= 2 && x < 12) || (x >= 28 && x < 38))) ? 255 : 0; }},
         {}, 0, 0, 40, 12, 0, 4, true},
        {"a ring with an island in its hole",
         {40, 40, [](int x, int y) -> unsigned char {
              const int d = std::max(std::abs(x - 20), std::abs(y - 20));
              return (d >= 12 && d < 18) || d < 3 ? 255 : 0;
          }},
         {}, 0, 0, 40, 40, 0, 2, false},
        {"a corner of the disc", kDisc, cc::Rect(0, 0, 32, 32), 0, 0, 32, 32, 1, 2, false},
        {"a rect partly outside", kDisc, cc::Rect(48, 48, 100, 100), 48, 48, 16, 16, 1, 1, false},
        {"an L shape", {30, 30, [](int x, int y) -> unsigned char { return (x < 8 || y >= 22) ? 255 : 0; }},
         {}, 0, 0, 30, 30, 0, 4, true},
    };
    for (const Row& row : rows) {
        const std::string path = writePicture(tmp, std::string(row.name) + ".png", row.picture);
        const cc::PolygonInfo info = cc::AutoPolygon::generatePolygon(path, row.rect, row.epsilon);
        EXPECT_EQ(info.rect, cc::Rect(row.x0, row.y0, row.w, row.h)) << row.name;
        if (row.triangles == 0) {
            EXPECT_EQ(info.getTrianglesCount(), 0u) << row.name;
            continue;
        }
        EXPECT_GE(info.getTrianglesCount(), row.triangles) << row.name;
        for (const cc::Vec2& v : info.getVerts()) {
            EXPECT_TRUE(v.x >= 0 && v.x <= row.w && v.y >= 0 && v.y <= row.h) << row.name << " " << v.x << "," << v.y;
        }
        const Coverage c = coverageOf(info, row.picture, row.x0, row.y0, row.w, row.h);
        EXPECT_EQ(c.visibleMissed, 0) << row.name;
        if (row.noTransparency) {
            EXPECT_EQ(c.transparentCovered, 0) << row.name;
        }
        if (c.transparent > 0) {
            EXPECT_LT(c.transparentCovered, c.transparent) << row.name;
        }
    }
}

TEST(AutoPolygonOutline, UnreadableOrUnboundedPicturesAreRefusedOrBounded) {
    testsupport::TempDir tmp;
    // A missing file gives an empty polygon under its name.
    const cc::PolygonInfo missing = cc::AutoPolygon::generatePolygon(tmp / "none.png");
    EXPECT_EQ(missing.getTrianglesCount(), 0u);
    EXPECT_EQ(missing.getFilename(), tmp / "none.png");
    // A checkerboard has a region per visible pixel: too many to outline, so the rect is used.
    const std::string board = writePicture(tmp, "board.png", {192, 192, [](int x, int y) -> unsigned char {
                                                                  return (x + y) % 2 ? 255 : 0;
                                                              }});
    const cc::PolygonInfo boardInfo = cc::AutoPolygon::generatePolygon(board);
    EXPECT_EQ(boardInfo.getTrianglesCount(), 2u);
    EXPECT_FLOAT_EQ(boardInfo.getArea(), 192 * 192);
    // Rects without pixels and non-finite values.
    const std::string disc = writePicture(tmp, "disc.png", kDisc);
    for (const cc::Rect& rect : {cc::Rect(100, 100, 10, 10), cc::Rect(NAN, 0, 10, 10), cc::Rect(0, 0, INFINITY, 10)})
        EXPECT_EQ(cc::AutoPolygon::generatePolygon(disc, rect).getTrianglesCount(), 0u);
    EXPECT_GT(cc::AutoPolygon::generatePolygon(disc, cc::Rect::ZERO, NAN, NAN).getTrianglesCount(), 2u);
    // Ear clipping refuses a polygon that crosses itself.
    std::vector<cc::Vec2> verts;
    std::vector<unsigned short> indices;
    EXPECT_FALSE(cc::AutoPolygon::triangulate({{0, 0}, {10, 10}, {10, 0}, {0, 10}}, &verts, &indices));
    EXPECT_TRUE(verts.empty());
    EXPECT_TRUE(cc::AutoPolygon::triangulate({{0, 0}, {10, 0}, {10, 10}, {5, 2}, {0, 10}}, &verts, &indices));
    EXPECT_EQ(indices.size(), 9u);
}

} // namespace
