// Sprite batches, frame animations, polygon areas and progress bars, as the engine keeps them.
#include "engine/actions/Actions.h"
#include "engine/scene/Director.h"
#include "engine/nodes/Sprites.h"
#include "tests/engine/running_scene.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>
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

} // namespace
