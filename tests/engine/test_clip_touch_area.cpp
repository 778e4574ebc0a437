// Where a clipping node lets touches through to its children: what its stencil covers, worked
// out by hand from the stencil's shapes, sprites, boxes and transforms, with the alpha
// threshold and inverted mode.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/nodes/ClippingNode.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <vector>

using cc::ClippingNode;
using cc::Vec2;

namespace {

class ClipTouchArea : public testing::Test {
protected:
    void TearDown() override { cc::AutoreleasePool::getInstance()->clear(); }
};

// A triangle (0, 0), (20, 0), (0, 20) drawn by a shape placed at (10, 10) of a clipping node
// at (100, 50) scaled 2: the shape's point (2, 2) is world (124, 74); its point (15, 15),
// past the hypotenuse, is world (150, 100).
TEST_F(ClipTouchArea, ShapesCoverTheirTrianglesWhereTheirAlphaPassesTheThreshold) {
    struct Case {
        float alpha;
        uint8_t opacity;
        float threshold;
        bool inverted;
        bool inside, beside;
    };
    const Case cases[] = {
        {1, 255, 1, false, true, false},     {0.3f, 255, 1, false, true, false},
        {0.3f, 255, 0.5f, false, false, false}, {0.8f, 255, 0.5f, false, true, false},
        {1, 100, 0.5f, false, false, false},  {1, 255, 1, true, false, true},
        {0.3f, 255, 0.5f, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " opacity " << int(c.opacity) << " threshold "
                                        << c.threshold << " inverted " << c.inverted);
        auto* shape = cc::DrawNode::create();
        shape->drawTriangle(Vec2(0, 0), Vec2(20, 0), Vec2(0, 20), cc::Color4F(1, 1, 1, c.alpha));
        shape->setPosition(Vec2(10, 10));
        shape->setOpacity(c.opacity);
        auto* clip = ClippingNode::create(shape);
        clip->setPosition(Vec2(100, 50));
        clip->setScale(2);
        clip->setAlphaThreshold(c.threshold);
        clip->setInverted(c.inverted);
        EXPECT_EQ(clip->clipAreaContains(Vec2(124, 74)), c.inside);
        EXPECT_EQ(clip->clipAreaContains(Vec2(150, 100)), c.beside);
    }
}

// A plain stencil node covers its content box and what its children cover; an unseen one
// covers nothing; without a stencil everything shows.
TEST_F(ClipTouchArea, OtherNodesCoverTheirBoxesAndTheirChildren) {
    auto* stencil = cc::Node::create();  // no size of its own
    auto* bar = cc::Node::create();
    bar->setContentSize(cc::Size(30, 10));
    bar->setPosition(Vec2(5, 5));  // stencil space 5..35 x 5..15
    stencil->addChild(bar);
    auto* clip = ClippingNode::create(stencil);
    EXPECT_TRUE(clip->clipAreaContains(Vec2(6, 6)));
    EXPECT_TRUE(clip->clipAreaContains(Vec2(35, 15)));
    EXPECT_FALSE(clip->clipAreaContains(Vec2(2, 2)));
    EXPECT_FALSE(clip->clipAreaContains(Vec2(20, 16)));
    stencil->setContentSize(cc::Size(4, 4));
    EXPECT_TRUE(clip->clipAreaContains(Vec2(2, 2)));
    bar->setVisible(false);
    EXPECT_FALSE(clip->clipAreaContains(Vec2(6, 6)));
    bar->setVisible(true);
    stencil->setVisible(false);
    EXPECT_FALSE(clip->clipAreaContains(Vec2(6, 6)));
    clip->setInverted(true);
    EXPECT_TRUE(clip->clipAreaContains(Vec2(6, 6)));
    clip->setStencil(nullptr);
    EXPECT_TRUE(clip->clipAreaContains(Vec2(6, 6)));
    EXPECT_TRUE(clip->clipAreaContains(Vec2(-500, 900)));
}

// A 4 x 2 texture, its top row opaque, its bottom row opaque on the left half and clear on
// the right, shown by a sprite centred on a clipping node at (50, 50) scaled 10: the quad
// covers world 30..70 x 40..60, the bottom right quarter (50..70 x 40..50) is clear.
TEST_F(ClipTouchArea, SpritesCoverTheirTexelsAboveTheThresholdInEachPixelFormat) {
    using PF = cc::Texture2D::PixelFormat;
    const bool opaque[8] = {true, true, true, true, true, true, false, false};
    struct Case {
        PF format;
        bool hasAlpha;
    };
    const Case cases[] = {{PF::RGBA8888, true}, {PF::BGRA8888, true}, {PF::A8, true},     {PF::AI88, true},
                          {PF::RGBA4444, true}, {PF::RGB5A1, true},   {PF::RGB888, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(c.format));
        std::vector<unsigned char> data;
        for (bool on : opaque) {
            const uint8_t a = on ? 255 : 0;
            uint16_t packed = 0;
            switch (c.format) {
            case PF::RGBA8888:
            case PF::BGRA8888: data.insert(data.end(), {255, 255, 255, a}); break;
            case PF::A8: data.push_back(a); break;
            case PF::AI88: data.insert(data.end(), {255, a}); break;
            case PF::RGB888: data.insert(data.end(), {255, 255, 255}); break;
            default:
                packed = c.format == PF::RGBA4444 ? (0xFFF0 | (a >> 4)) : (0xFFFE | (on ? 1 : 0));
                data.resize(data.size() + 2);
                std::memcpy(&data[data.size() - 2], &packed, 2);
            }
        }
        auto* texture = new cc::Texture2D();
        ASSERT_TRUE(texture->initWithData(data.data(), static_cast<ssize_t>(data.size()), c.format, 4, 2, cc::Size(4, 2)));
        auto* sprite = cc::Sprite::createWithTexture(texture);
        texture->release();
        ASSERT_NE(sprite, nullptr);
        auto* clip = ClippingNode::create(sprite);
        clip->setPosition(Vec2(50, 50));
        clip->setScale(10);
        // The whole quad counts at the default threshold.
        EXPECT_TRUE(clip->clipAreaContains(Vec2(60, 45)));
        EXPECT_FALSE(clip->clipAreaContains(Vec2(75, 45)));
        EXPECT_FALSE(clip->clipAreaContains(Vec2(40, 62)));
        clip->setAlphaThreshold(0.5f);
        EXPECT_TRUE(clip->clipAreaContains(Vec2(60, 55)));
        EXPECT_TRUE(clip->clipAreaContains(Vec2(40, 45)));
        EXPECT_EQ(clip->clipAreaContains(Vec2(60, 45)), !c.hasAlpha);
        // Flipped, the clear quarter is the bottom left one.
        sprite->setFlippedX(true);
        EXPECT_EQ(clip->clipAreaContains(Vec2(40, 45)), !c.hasAlpha);
        EXPECT_TRUE(clip->clipAreaContains(Vec2(60, 45)));
        // A sprite at half opacity falls below a threshold of 0.6 everywhere.
        sprite->setOpacity(128);
        clip->setAlphaThreshold(0.6f);
        EXPECT_FALSE(clip->clipAreaContains(Vec2(60, 55)));
        clip->setInverted(true);
        EXPECT_TRUE(clip->clipAreaContains(Vec2(60, 55)));
    }
}

} // namespace
