// Grid effects on node grids through the frame loop (the drawing requests the grid
// counts, seeded tile orders, tiles outside the grid), and the easing pairs.
#include "engine/scene/Director.h"
#include "engine/actions/EaseActions.h"
#include "engine/grids/GridActions.h"
#include "tests/engine/running_scene.h"
#include <algorithm>
#include <typeinfo>
#include <vector>
#include <gtest/gtest.h>

namespace {

using cc::Size;
using cc::Vec2;

using GridActions = RunningScene;

TEST_F(GridActions, ANodeGridDrawsThroughItsGridOnlyWhileTheEffectRuns) {
    cc::NodeGrid* node = add<cc::NodeGrid>();
    node->runAction(cc::Waves3D::create(0.5f, Size(4, 4), 2, 5));
    director->mainLoop(0);
    director->mainLoop(0.25f);
    cc::GridBase* grid = node->getGrid();
    ASSERT_NE(grid, nullptr);
    grid->retain();
    const cc::GridRequests during = grid->getRequests();
    EXPECT_GE(during.beforeDraws, 1u);
    EXPECT_EQ(during.afterDraws, during.beforeDraws);
    EXPECT_EQ(during.blits, during.afterDraws);
    EXPECT_GE(during.meshUpdates, 2u);
    director->mainLoop(0.5f);
    EXPECT_FALSE(grid->isActive());
    const unsigned int drawnUntilTheEnd = grid->getRequests().beforeDraws;
    director->mainLoop(0.25f);
    EXPECT_EQ(grid->getRequests().beforeDraws, drawnUntilTheEnd);
    grid->release();
}

TEST_F(GridActions, TurnedOffTilesFollowTheSeed) {
    auto tilesOff = [&](unsigned int seed) {
        cc::NodeGrid* node = add<cc::NodeGrid>();
        auto* action = cc::TurnOffTiles::create(1, Size(4, 3), seed);
        action->retain();
        action->startWithTarget(node);
        action->update(0.5f);
        std::vector<unsigned int> off = action->getTilesOff();
        action->stop();
        action->release();
        return off;
    };
    const std::vector<unsigned int> off = tilesOff(9);
    ASSERT_EQ(off.size(), 6u);
    EXPECT_EQ(tilesOff(9), off);
    std::vector<unsigned int> sorted = off;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    EXPECT_LT(sorted.back(), 12u);
    EXPECT_NE(tilesOff(10), off);
}

TEST_F(GridActions, TilesOutsideTheGridAreNeverWritten) {
    cc::NodeGrid* node = add<cc::NodeGrid>();
    auto* fade = cc::FadeOutTRTiles::create(1, Size(4, 3));
    node->runAction(fade);
    director->mainLoop(0);
    const Vec2 places[] = {Vec2(1, 1), Vec2(4, 0), Vec2(0, 3), Vec2(-1, 0), Vec2(3, 2)};
    for (const Vec2& place : places) fade->turnOffTile(place);
    EXPECT_EQ(node->getGrid()->getRequests().tileWrites, 2u);
}

TEST(Easing, EveryReverseRetracesItsCurve) {
    // The reverse of an ease, run forwards, is the ease run backwards: r(t) = 1 - e(1 - t).
    auto* inner = cc::MoveBy::create(1, Vec2(10, 0));
    const cc::ActionEase* eases[] = {
        cc::EaseSineIn::create(inner),          cc::EaseSineInOut::create(inner),
        cc::EaseExponentialOut::create(inner),  cc::EaseQuadraticActionIn::create(inner),
        cc::EaseCubicActionOut::create(inner),  cc::EaseQuarticActionInOut::create(inner),
        cc::EaseQuinticActionIn::create(inner), cc::EaseCircleActionOut::create(inner),
        cc::EaseBackIn::create(inner),          cc::EaseBounceOut::create(inner),
        cc::EaseBounceInOut::create(inner),
    };
    for (const cc::ActionEase* ease : eases) {
        const cc::ActionEase* back = ease->reverse();
        ASSERT_NE(back, nullptr);
        for (float t : {0.1f, 0.25f, 0.5f, 0.8f})
            EXPECT_NEAR(back->ease(t), 1 - ease->ease(1 - t), 1e-4) << typeid(*ease).name() << " at " << t;
    }
    auto* bezier = cc::EaseBezierAction::create(inner);
    bezier->setBezierParamer(0, 0.7f, 0.2f, 1);
    EXPECT_NEAR(bezier->reverse()->ease(0.3f), 1 - bezier->ease(0.7f), 1e-5);
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
