// The ui widgets' engine behaviour: the nine-slice sprite's parts at a preferred size.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/nodes/Sprites.h"
#include "engine/ui/UIScale9Sprite.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

cc::Sprite* spriteOf(int w, int h) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4), 255);
    auto* texture = cc::Texture2D::create();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, w,
                          h, cc::Size(w, h));
    return cc::Sprite::createWithTexture(texture);
}

std::vector<std::vector<float>> flat(const std::vector<cc::Rect>& rects) {
    std::vector<std::vector<float>> out;
    for (const cc::Rect& r : rects) out.push_back({r.origin.x, r.origin.y, r.size.width, r.size.height});
    return out;
}

struct PartsCase {
    const char* name;
    cc::Rect capInsets;
    cc::Size preferred;
    cc::Rect expectedInsets;                       // left, top, centre width, centre height after clamping
    std::vector<std::vector<float>> placed;        // top-left first, row by row (node space)
};

// A 30 x 20 image sliced by insets; worked out by hand.
TEST(UiScale9Sprite, PartsFillThePreferredSize) {
    const std::vector<PartsCase> cases = {
        {"stretched", cc::Rect(10, 5, 10, 10), cc::Size(50, 40), cc::Rect(10, 5, 10, 10),
         {{0, 35, 10, 5}, {10, 35, 30, 5}, {40, 35, 10, 5},
          {0, 5, 10, 30}, {10, 5, 30, 30}, {40, 5, 10, 30},
          {0, 0, 10, 5}, {10, 0, 30, 5}, {40, 0, 10, 5}}},
        {"zero insets take the middle third", cc::Rect(), cc::Size(30, 20), cc::Rect(10, 20.f / 3, 10, 20.f / 3),
         {{0, 40.f / 3, 10, 20.f / 3}, {10, 40.f / 3, 10, 20.f / 3}, {20, 40.f / 3, 10, 20.f / 3},
          {0, 20.f / 3, 10, 20.f / 3}, {10, 20.f / 3, 10, 20.f / 3}, {20, 20.f / 3, 10, 20.f / 3},
          {0, 0, 10, 20.f / 3}, {10, 0, 10, 20.f / 3}, {20, 0, 10, 20.f / 3}}},
        // Insets reaching past the image are clamped to it: no part has a negative size.
        {"insets past the image", cc::Rect(25, 15, 40, 40), cc::Size(60, 30), cc::Rect(25, 15, 5, 5),
         {{0, 15, 25, 15}, {25, 15, 35, 15}, {60, 15, 0, 15},
          {0, 0, 25, 15}, {25, 0, 35, 15}, {60, 0, 0, 15},
          {0, 0, 25, 0}, {25, 0, 35, 0}, {60, 0, 0, 0}}},
        // Smaller than both caps: the caps shrink in proportion and the centre vanishes.
        {"smaller than the caps", cc::Rect(10, 5, 10, 10), cc::Size(10, 5), cc::Rect(10, 5, 10, 10),
         {{0, 2.5f, 5, 2.5f}, {5, 2.5f, 0, 2.5f}, {5, 2.5f, 5, 2.5f},
          {0, 2.5f, 5, 0}, {5, 2.5f, 0, 0}, {5, 2.5f, 5, 0},
          {0, 0, 5, 2.5f}, {5, 0, 0, 2.5f}, {5, 0, 5, 2.5f}}},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* nine = cc::ui::Scale9Sprite::create();
        ASSERT_TRUE(nine->init(spriteOf(30, 20), cc::Rect(), c.capInsets));
        EXPECT_EQ(nine->getContentSize(), cc::Size(30, 20));
        nine->setPreferredSize(c.preferred);
        EXPECT_EQ(nine->getContentSize(), c.preferred);
        EXPECT_EQ(nine->getCapInsets(), c.expectedInsets);
        const auto placed = flat(nine->getPartRects());
        ASSERT_EQ(placed.size(), c.placed.size());
        for (size_t i = 0; i < placed.size(); ++i)
            for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(placed[i][k], c.placed[i][k], 1e-4) << "part " << i;
    }
    cc::AutoreleasePool::getInstance()->clear();
}

// The source slices lie inside the sprite's rect of the texture; inset setters keep each
// inset within what the opposite one leaves.
TEST(UiScale9Sprite, SlicesFollowTheRectAndInsetsStayInside) {
    auto* nine = cc::ui::Scale9Sprite::create();
    nine->init(spriteOf(64, 64), cc::Rect(8, 4, 30, 20), cc::Rect(10, 5, 10, 10));
    const auto slices = flat(nine->getSliceRects());
    ASSERT_EQ(slices.size(), 9u);
    EXPECT_EQ(slices[0], (std::vector<float>{8, 4, 10, 5}));
    EXPECT_EQ(slices[4], (std::vector<float>{18, 9, 10, 10}));
    EXPECT_EQ(slices[8], (std::vector<float>{28, 19, 10, 5}));
    nine->setInsetLeft(100);
    EXPECT_EQ(nine->getInsetLeft(), 20);
    EXPECT_EQ(nine->getInsetRight(), 10);
    EXPECT_EQ(nine->getCapInsets().size.width, 0);
    nine->setInsetBottom(-3);
    EXPECT_EQ(nine->getInsetBottom(), 0);
    EXPECT_EQ(nine->getCapInsets().size.height, 15);
    nine->setScale9Enabled(false);
    EXPECT_EQ(flat(nine->getPartRects()), (std::vector<std::vector<float>>{{0, 0, 30, 20}}));
    nine->resetRender();
    EXPECT_TRUE(nine->getPartRects().empty());
    EXPECT_EQ(nine->getSprite(), nullptr);
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
