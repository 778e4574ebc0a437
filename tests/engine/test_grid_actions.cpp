// Grid effects on node grids through the frame loop (the drawing requests the grid
// counts, seeded tile orders, tiles outside the grid), and the easing pairs.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/actions/EaseActions.h"
#include "engine/grids/GridActions.h"
#include "tests/engine/running_scene.h"
#include <algorithm>
#include <cmath>
#include <functional>
#include <typeinfo>
#include <vector>
#include <gtest/gtest.h>

namespace {

using cc::Size;
using cc::Vec2;
using cc::Vec3;

using GridActions = RunningScene;

// Runs grid effects on node grids and reads back vertices, tiles and the grid's own counters of
// drawing requests rather than pixels. Some tests go through the frame loop, where runAction hands
// over the effect and mainLoop advances it. Others call startWithTarget and then update with a
// chosen time from 0 to 1, which gives one exact state to compare; these keep a reference to the
// action and stop it before releasing it. The easing test needs no scene and compares curves
// alone.
TEST_F(GridActions, ANodeGridDrawsThroughItsGridUntilAStopGrid) {
    cc::NodeGrid* node = add<cc::NodeGrid>();
    node->runAction(cc::Waves3D::create(0.5f, Size(4, 4), 2, 5));
    // A frame of zero time lets the effect start and set up its grid, so the next 0.25 seconds
    // bring it half way through its 0.5.
    director->mainLoop(0);
    director->mainLoop(0.25f);
    cc::GridBase* grid = node->getGrid();
    ASSERT_NE(grid, nullptr);
    // The grid is read again after the effect has ended and after StopGrid, so the test holds its
    // own reference.
    grid->retain();
    // A copy, since the grid's own counters go on growing with later frames.
    const cc::GridRequests during = grid->getRequests();
    EXPECT_GE(during.beforeDraws, 1u);
    // Each start of drawing into the grid is matched by one end and one blit.
    EXPECT_EQ(during.afterDraws, during.beforeDraws);
    EXPECT_EQ(during.blits, during.afterDraws);
    EXPECT_GE(during.meshUpdates, 2u);
    // Goes past the 0.25 seconds that remain, so the effect is finished and removed.
    director->mainLoop(0.5f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    EXPECT_TRUE(grid->isActive()) << "the effect's last picture stays";
    const unsigned int drawnAtTheEnd = grid->getRequests().beforeDraws;
    director->mainLoop(0.25f);
    EXPECT_GT(grid->getRequests().beforeDraws, drawnAtTheEnd);
    node->runAction(cc::StopGrid::create());
    director->mainLoop(0);
    EXPECT_FALSE(grid->isActive());
    // Read after the frame that ran StopGrid, so whatever that frame still drew is not mistaken
    // for drawing after the stop.
    const unsigned int drawnUntilTheStop = grid->getRequests().beforeDraws;
    director->mainLoop(0.25f);
    EXPECT_EQ(grid->getRequests().beforeDraws, drawnUntilTheStop);
    grid->release();
}

TEST_F(GridActions, TurnedOffTilesFollowTheSeed) {
    // Each call uses a fresh node and a fresh action, so the seed is the only thing that differs
    // between runs.
    auto tilesOff = [&](unsigned int seed) {
        cc::NodeGrid* node = add<cc::NodeGrid>();
        auto* action = cc::TurnOffTiles::create(1, Size(4, 3), seed);
        action->retain();
        action->startWithTarget(node);
        // Half way, half of the 4 * 3 = 12 tiles are off, which gives the six expected below.
        action->update(0.5f);
        // Copied out before the action is stopped and released.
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
    // In a sorted list equal numbers stand side by side, so finding no equal neighbours means no
    // tile was turned off twice.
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
    // Tiles run from 0 to 3 across and 0 to 2 up. (1, 1) and (3, 2) lie inside; the other three
    // are one step past the right, top and left edges. Two writes are therefore counted.
    for (const Vec2& place : places) fade->turnOffTile(place);
    EXPECT_EQ(node->getGrid()->getRequests().tileWrites, 2u);
}

// Each effect at a known time puts a known vertex or tile where its formula says.
// The node grid's rectangle is 100 x 50 at the origin, so a 4 x 2 grid has steps of
// 25 x 25; "wave" is 2 pi * count * t.
TEST_F(GridActions, EffectsMoveTheMeshByTheirFormulas) {
    constexpr float pi = 3.14159265f;
    using Check = std::function<void(cc::GridAction*)>;
    // Builds a check for one vertex. The inner function copies its values, because it runs long
    // after this call has returned. The cast is not checked at run time, so use it just for
    // Grid3DAction effects.
    auto vertexAt = [](float x, float y, Vec3 want) -> Check {
        return [=](cc::GridAction* a) {
            const Vec3 got = static_cast<cc::Grid3DAction*>(a)->getVertex(Vec2(x, y));
            EXPECT_NEAR(got.x, want.x, 1e-3);
            EXPECT_NEAR(got.y, want.y, 1e-3);
            EXPECT_NEAR(got.z, want.z, 1e-3);
        };
    };
    // The same for tiled effects, comparing two opposite corners of one tile.
    auto tileAt = [](float x, float y, Vec3 bl, Vec3 tr) -> Check {
        return [=](cc::GridAction* a) {
            const cc::Quad3 got = static_cast<cc::TiledGrid3DAction*>(a)->getTile(Vec2(x, y));
            EXPECT_NEAR(got.bl.x, bl.x, 1e-3);
            EXPECT_NEAR(got.bl.y, bl.y, 1e-3);
            EXPECT_NEAR(got.bl.z, bl.z, 1e-3);
            EXPECT_NEAR(got.tr.x, tr.x, 1e-3);
            EXPECT_NEAR(got.tr.y, tr.y, 1e-3);
            EXPECT_NEAR(got.tr.z, tr.z, 1e-3);
        };
    };
    const float lensSize = 0.7f * 40;  // the default lens effect over a radius of 40
    // The roll has a radius of 12.5, so half its circumference is about 39.27 and the fold stands
    // at 100 - 0.5 * 139.27, about 30.37.
    const float fold = 100 - 0.5f * (100 + pi * 12.5f);  // the page turn half way: radius 100 / 8
    struct Case {
        const char* name;
        // A function and not a finished action, so an effect is created when its turn comes in the
        // loop.
        std::function<cc::GridAction*()> make;
        float time;
        Check check;
    };
    const Size grid(4, 2);
    const Case cases[] = {
        {"waves 3D lift a vertex", [&] { return cc::Waves3D::create(1, grid, 2, 10); }, 0.1f,
         vertexAt(1, 1, Vec3(25, 25, 10 * std::sin(2 * pi * 2 * 0.1f + 0.5f)))},
        {"vertical waves", [&] { return cc::Waves::create(1, grid, 1, 4, false, true); }, 0.25f,
         vertexAt(2, 0, Vec3(50, 4 * std::sin(pi / 2 + 0.5f), 0))},
        {"liquid keeps its border", [&] { return cc::Liquid::create(1, grid, 1, 5); }, 0.25f,
         vertexAt(0, 1, Vec3(0, 25, 0))},
        {"liquid moves the inside", [&] { return cc::Liquid::create(1, grid, 1, 5); }, 0.25f,
         vertexAt(1, 1, Vec3(25 + 5 * std::sin(pi / 2 + 0.25f), 25 + 5 * std::sin(pi / 2 + 0.25f), 0))},
        {"ripple inside its radius", [&] { return cc::Ripple3D::create(1, grid, Vec2(50, 25), 40, 1, 8); }, 0.3f,
         vertexAt(3, 1, Vec3(75, 25, std::sin(2 * pi * 0.3f + 2.5f) * 8 * (15.0f / 40) * (15.0f / 40)))},
        {"ripple beyond its radius", [&] { return cc::Ripple3D::create(1, grid, Vec2(50, 25), 40, 1, 8); }, 0.3f,
         vertexAt(0, 0, Vec3(0, 0, 0))},
        {"lens at its centre", [&] { return cc::Lens3D::create(1, grid, Vec2(50, 25), 40); }, 0.5f,
         vertexAt(2, 1, Vec3(50, 25, lensSize))},
        {"lens half way out", [&] { return cc::Lens3D::create(1, grid, Vec2(50, 25), 40); }, 0.5f,
         vertexAt(3, 1, Vec3(75, 25, lensSize * (1 - 0.625f * 0.625f)))},
        {"concave lens",
         [&] {
             auto* lens = cc::Lens3D::create(1, grid, Vec2(50, 25), 40);
             // Turns the lift into a dent: the same centre vertex as in the lens case above, at
             // -28 instead of 28.
             lens->setConcave(true);
             return lens;
         },
         0.5f, vertexAt(2, 1, Vec3(50, 25, -lensSize))},
        {"twirl a quarter turn", [&] { return cc::Twirl::create(1, grid, Vec2(50, 25), 1, 1); }, 0.25f,
         [&](cc::GridAction* a) {
             // sin(pi / 2) * 1 * (1 - 25 / diagonal) radians about (50, 25).
             const float turn = 1 - 25 / std::hypot(100.0f, 50.0f);
             vertexAt(3, 1, Vec3(50 + 25 * std::cos(turn), 25 + 25 * std::sin(turn), 0))(a);
             // The vertex at the centre of the twirl stays where it is.
             vertexAt(2, 1, Vec3(50, 25, 0))(a);
         }},
        {"flip X edge on", [&] { return cc::FlipX3D::create(1); }, 0.5f,
         [&](cc::GridAction* a) {
             // One tile over the rectangle: the left corners turn towards the viewer.
             vertexAt(0, 0, Vec3(50, 0, 50))(a);
             // The right corners go the other way, so at half time both sides meet at x = 50 and
             // the tile is seen edge on.
             vertexAt(1, 1, Vec3(50, 50, -50))(a);
         }},
        {"flip X done", [&] { return cc::FlipX3D::create(1); }, 1, vertexAt(0, 1, Vec3(100, 50, 0))},
        {"flip Y done", [&] { return cc::FlipY3D::create(1); }, 1, vertexAt(1, 0, Vec3(100, 50, 0))},
        {"page turn rolls the right edge over", [&] { return cc::PageTurn3D::create(1, grid); }, 0.5f,
         [&](cc::GridAction* a) {
             // The right edge is about 69.63 past the fold. The roll uses up 39.27 of that and the
             // other 30.37 lies flat on top, pointing back to the left, at twice the radius, z =
             // 25. That puts the edge at about x = 0.
             const float d = 100 - fold;
             vertexAt(4, 0, Vec3(fold - (d - pi * 12.5f), 0, 25))(a);
             vertexAt(0, 0, Vec3(0, 0, 0))(a);
         }},
        {"shaky 3D of no range", [&] { return cc::Shaky3D::create(1, grid, 0, true); }, 0.5f,
         vertexAt(3, 2, Vec3(75, 50, 0))},
        {"split columns", [&] { return cc::SplitCols::create(1, 4); }, 0.5f,
         [&](cc::GridAction* a) {
             // Half of the height of 50 is 25: the first column has moved up by that much and the
             // second one down.
             tileAt(0, 0, Vec3(0, 25, 0), Vec3(25, 75, 0))(a);
             tileAt(1, 0, Vec3(25, -25, 0), Vec3(50, 25, 0))(a);
         }},
        {"split rows", [&] { return cc::SplitRows::create(1, 2); }, 0.25f,
         [&](cc::GridAction* a) {
             // A quarter of the width of 100 is 25, and neighbouring rows slide in opposite
             // directions.
             tileAt(0, 0, Vec3(25, 0, 0), Vec3(125, 25, 0))(a);
             tileAt(0, 1, Vec3(-25, 25, 0), Vec3(75, 50, 0))(a);
         }},
        {"jumping tiles", [&] { return cc::JumpTiles3D::create(1, grid, 1, 6); }, 0.25f,
         [&](cc::GridAction* a) {
             // Neighbouring tiles jump in opposite phase, so at the peak one is at +6 while the
             // next is at -6.
             tileAt(0, 0, Vec3(0, 0, 6), Vec3(25, 25, 6))(a);
             tileAt(1, 0, Vec3(25, 0, -6), Vec3(50, 25, -6))(a);
         }},
        {"waving tiles", [&] { return cc::WavesTiles3D::create(1, grid, 1, 6); }, 0.25f,
         [&](cc::GridAction* a) {
             const float z = 6 * std::sin(pi / 2 + 0.5f);
             // Both corners have the same z: a tile moves as a flat piece instead of bending.
             tileAt(2, 0, Vec3(50, 0, z), Vec3(75, 25, z))(a);
         }},
        {"fading up shrinks the height only", [&] { return cc::FadeOutUpTiles::create(1, grid); }, 0.75f,
         [&](cc::GridAction* a) {
             // Row 1 at 3/4: (1 / 1.5)^6 of its height about its centre row y = 37.5.
             const float h = 25 * std::pow(1 / 1.5f, 6.0f);
             tileAt(2, 1, Vec3(50, 37.5f - h / 2, 0), Vec3(75, 37.5f + h / 2, 0))(a);
             // The lower row is already off, which shows as corners at zero.
             tileAt(2, 0, Vec3(0, 0, 0), Vec3(0, 0, 0))(a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cc::NodeGrid* node = cc::NodeGrid::create(cc::Rect(0, 0, 100, 50));
        scene->addChild(node);
        cc::GridAction* action = c.make();
        ASSERT_NE(action, nullptr);
        // The action is started by hand and not through runAction, so the test keeps its own
        // reference until it has been stopped.
        action->retain();
        action->startWithTarget(node);
        action->update(c.time);
        c.check(action);
        action->stop();
        action->release();
    }
}

TEST_F(GridActions, SeededTilesLandWhereTheirOrderSays) {
    cc::NodeGrid* node = cc::NodeGrid::create(cc::Rect(0, 0, 100, 50));
    scene->addChild(node);
    const Size size(4, 2);
    auto* shuffle = cc::ShuffleTiles::create(1, size, 5);
    shuffle->retain();
    shuffle->startWithTarget(node);
    // At time 1 the tiles have reached their final places.
    shuffle->update(1);
    for (float x = 0; x < 4; ++x)
        for (float y = 0; y < 2; ++y) {
            // The delta is counted in tiles, and a tile is 25 wide and high. A tile at x = 1 with
            // a delta of 2 has its left edge at (1 + 2) * 25 = 75.
            const Size delta = shuffle->getDelta(Size(x, y));
            const cc::Quad3 tile = shuffle->getTile(Vec2(x, y));
            EXPECT_FLOAT_EQ(tile.bl.x, (x + delta.width) * 25);
            EXPECT_FLOAT_EQ(tile.bl.y, (y + delta.height) * 25);
        }
    shuffle->stop();
    shuffle->release();

    auto* off = cc::TurnOffTiles::create(1, size, 3);
    off->retain();
    off->startWithTarget(node);
    off->update(0.5f);
    const std::vector<unsigned int> gone = off->getTilesOff();
    ASSERT_EQ(gone.size(), 4u);
    for (unsigned int i = 0; i < 8; ++i) {
        // Tiles are numbered up each column, two to a column: tile 5 is column 5 / 2 = 2, row 5 %
        // 2 = 1.
        const cc::Quad3 tile = off->getTile(Vec2(static_cast<float>(i / 2), static_cast<float>(i % 2)));
        const bool isOff = std::find(gone.begin(), gone.end(), i) != gone.end();
        // A tile that is on has its top right corner at 25 x 25 or beyond, so zero there marks a
        // tile that is off.
        EXPECT_EQ(tile.tr.x == 0 && tile.tr.y == 0, isOff) << "tile " << i;
    }
    off->stop();
    off->release();
}

TEST_F(GridActions, PlacesOutsideTheMeshAreNeitherReadNorWritten) {
    auto* grid = cc::Grid3D::create(Size(2, 2), cc::Rect(0, 0, 20, 20));
    ASSERT_NE(grid, nullptr);
    // A 2 x 2 grid has three vertices each way, numbered 0 to 2, so 3 and -1 are outside while (2,
    // 2) is the last corner.
    grid->setVertex(Vec2(3, 0), cc::Vec3(1, 2, 3));
    grid->setVertex(Vec2(-1, 0), cc::Vec3(1, 2, 3));
    // Reading outside gives a zero vector, which looks just like a vertex at the origin.
    EXPECT_EQ(grid->getVertex(Vec2(3, 0)), cc::Vec3());
    EXPECT_EQ(grid->getVertex(Vec2(2, 2)), cc::Vec3(20, 20, 0));
    grid->setVertex(Vec2(2, 2), cc::Vec3(1, 2, 3));
    EXPECT_EQ(grid->getVertex(Vec2(2, 2)), cc::Vec3(1, 2, 3));
    // The original mesh is kept apart from the changed one, so effects can work out each state
    // from the resting position.
    EXPECT_EQ(grid->getOriginalVertex(Vec2(2, 2)), cc::Vec3(20, 20, 0));
    auto* tiles = cc::TiledGrid3D::create(Size(2, 1), cc::Rect(0, 0, 20, 10));
    ASSERT_NE(tiles, nullptr);
    // Tiles are counted, not vertices: two across means 0 and 1, so 2 is already outside.
    EXPECT_EQ(tiles->getTile(Vec2(2, 0)).tr, cc::Vec3());
    EXPECT_EQ(tiles->getTile(Vec2(1, 0)).tr, cc::Vec3(20, 10, 0));
    // A new grid size lays the mesh out afresh.
    grid->setGridSize(Size(4, 4));
    EXPECT_EQ(grid->getVertex(Vec2(4, 4)), cc::Vec3(20, 20, 0));
    // The rectangle is still 20 wide, so four steps are 5 each.
    EXPECT_EQ(grid->getVertex(Vec2(1, 0)), cc::Vec3(5, 0, 0));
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
        // For example, the quadratic ease in gives 0.9 * 0.9 = 0.81 at 0.9, so its reverse must
        // give 1 - 0.81 = 0.19 at 0.1.
        for (float t : {0.1f, 0.25f, 0.5f, 0.8f})
            EXPECT_NEAR(back->ease(t), 1 - ease->ease(1 - t), 1e-4) << typeid(*ease).name() << " at " << t;
    }
    auto* bezier = cc::EaseBezierAction::create(inner);
    // The control values are not symmetric, so a reverse that kept their order would not pass.
    // Time 0.3 in the reverse stands against 1 - 0.3 = 0.7 in the original.
    bezier->setBezierParamer(0, 0.7f, 0.2f, 1);
    EXPECT_NEAR(bezier->reverse()->ease(0.3f), 1 - bezier->ease(0.7f), 1e-5);
    // No frame loop runs here to empty the pool, so the test lets go of the created actions
    // itself.
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
