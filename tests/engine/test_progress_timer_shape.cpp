// The part of its sprite that a progress timer shows, radial and bar.
#include "engine/nodes/Sprites.h"
#include "engine/nodes/ProgressTimer.h"
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the polygon that a progress timer shows, given as fractions of its sprite (0 to 1, y
// upwards) and not in pixels. timerOver supplies a timer over a blank sprite; the tests then set
// type, midpoint, direction or rate and percentage before reading getShownPolygon. Radial cases
// compare the end of the sweep and the area, which fanArea sums as signed triangles around the
// first point, dropping the winding sign at the end. Bar cases compare opposite corners of a
// rectangle.
float fanArea(const std::vector<cc::Vec2>& p) {
    float area = 0;
    for (size_t i = 1; i + 1 < p.size(); ++i)
        area += ((p[i].x - p[0].x) * (p[i + 1].y - p[0].y) - (p[i + 1].x - p[0].x) * (p[i].y - p[0].y)) * 0.5f;
    return std::fabs(area);
}

cc::ProgressTimer* timerOver(float w, float h) {
    cc::Sprite* sprite = cc::Sprite::create();
    sprite->setTextureRect(cc::Rect(0, 0, w, h));
    return cc::ProgressTimer::create(sprite);
}

TEST(ProgressTimerShape, RadialSweepsClockwiseFromAboveTheMidpoint) {
    struct Case {
        float percent;
        bool reverse;
        cc::Vec2 mid;
        float area;
        cc::Vec2 last;  // where the sweep ends on the outline
    };
    // At 12.5% the sweep turns 45 degrees from straight up, so it ends in the corner (1, 1). The
    // triangle (0.5, 0.5), (0.5, 1), (1, 1) has area 0.5 * 0.5 / 2 = 0.125.
    const Case cases[] = {
        {25, false, {0.5f, 0.5f}, 0.25f, {1, 0.5f}},
        {50, false, {0.5f, 0.5f}, 0.5f, {0.5f, 0}},
        {25, true, {0.5f, 0.5f}, 0.25f, {0, 0.5f}},
        {100, false, {0.5f, 0.5f}, 1.0f, {0.5f, 1}},
        {12.5f, false, {0.5f, 0.5f}, 0.125f, {1, 1}},
        {25, false, {0, 0}, 1.0f, {1, 0}},  // a quarter turn from a corner covers it all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "% reverse " << c.reverse);
        cc::ProgressTimer* timer = timerOver(100, 100);
        timer->setType(cc::ProgressTimer::Type::RADIAL);
        timer->setReverseDirection(c.reverse);
        timer->setMidpoint(c.mid);
        timer->setPercentage(c.percent);
        const std::vector<cc::Vec2> shown = timer->getShownPolygon();
        // Has to be an ASSERT: back() on an empty vector below would be undefined.
        ASSERT_GE(shown.size(), 3u);
        EXPECT_NEAR(fanArea(shown), c.area, 1e-3f);
        EXPECT_NEAR(shown.back().x, c.last.x, 1e-3f);
        EXPECT_NEAR(shown.back().y, c.last.y, 1e-3f);
    }
    cc::ProgressTimer* empty = timerOver(100, 100);
    empty->setPercentage(0);
    EXPECT_TRUE(empty->getShownPolygon().empty());
}

TEST(ProgressTimerShape, BarGrowsOutOfTheMidpointAlongItsRate) {
    cc::ProgressTimer* timer = timerOver(200, 100);
    timer->setType(cc::ProgressTimer::Type::BAR);
    timer->setMidpoint(cc::Vec2(0, 0));
    // A rate of (1, 0) lets only the width follow the percentage: 25% from x = 0 reaches 0.25,
    // while the height stays full at 1.
    timer->setBarChangeRate(cc::Vec2(1, 0));
    timer->setPercentage(25);
    std::vector<cc::Vec2> shown = timer->getShownPolygon();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NEAR(shown[0].x, 0, 1e-4f);
    EXPECT_NEAR(shown[2].x, 0.25f, 1e-4f);
    EXPECT_NEAR(shown[2].y, 1, 1e-4f);

    // From the centre the bar grows both ways: 50% of the height is 0.25 below and 0.25 above 0.5,
    // hence 0.25 to 0.75, with the full width kept.
    timer->setMidpoint(cc::Vec2(0.5f, 0.5f));
    timer->setBarChangeRate(cc::Vec2(0, 1));
    timer->setPercentage(50);
    shown = timer->getShownPolygon();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NEAR(shown[0].y, 0.25f, 1e-4f);
    EXPECT_NEAR(shown[2].y, 0.75f, 1e-4f);
    EXPECT_NEAR(shown[2].x, 1, 1e-4f);
}

} // namespace
