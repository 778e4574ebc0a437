// Grid effects on the offscreen context: a node grid's drawing goes through the grid's
// mesh, so a vertex an effect moves carries the picture around it along, a tile
// turned off leaves the background, and a stopped grid leaves the plain drawing.
#include "offscreen_frame.h"
#include "engine/grids/GridActions.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprite.h"
#include <cmath>

using cc::Color4B;
using cc::Size;
using cc::Vec2;
using cc::Vec3;

namespace {

class GridPixels : public OffscreenFrame {
protected:
    // A node grid over the whole frame: red on the left half, blue on the right half.
    cc::NodeGrid* redBlueStage() {
        auto* stage = cc::NodeGrid::create();
        auto* red = cc::LayerColor::create(Color4B(255, 0, 0, 255), 120, 160);
        auto* blue = cc::LayerColor::create(Color4B(0, 0, 255, 255), 120, 160);
        blue->setPosition(Vec2(120, 0));
        stage->addChild(red);
        stage->addChild(blue);
        scene->addChild(stage);
        return stage;
    }
    // Runs `action` on `target` by hand up to `time`, outside the action manager.
    template <class A>
    A* startAt(A* action, cc::Node* target, float time) {
        action->retain();
        held.push_back(action);
        action->startWithTarget(target);
        action->update(time);
        return action;
    }
    void TearDown() override {
        for (cc::Ref* r : held) r->release();
        held.clear();
    }
    std::vector<cc::Ref*> held;
};

TEST_F(GridPixels, WavesCarryTheirColumnOfThePictureSideways) {
    cc::NodeGrid* stage = redBlueStage();
    // Horizontal waves on a 2 x 1 grid over 240 x 160, one wave of amplitude 20, at a
    // quarter of the run: x += 20 sin(pi / 2 + y / 100).
    //   bottom vertices: 20 sin(pi / 2) = 20;  top: 20 sin(pi / 2 + 1.6) = 20 cos(1.6) = -0.584.
    auto* waves = startAt(cc::Waves::create(1, Size(2, 1), 1, 20, true, false), stage, 0.25f);
    const float top = 20 * std::cos(1.6f);
    const Vec3 middleBottom = waves->getVertex(Vec2(1, 0));
    EXPECT_NEAR(middleBottom.x, 140, 1e-3);
    EXPECT_NEAR(middleBottom.y, 0, 1e-3);
    EXPECT_NEAR(waves->getVertex(Vec2(1, 1)).x, 120 + top, 1e-3);
    EXPECT_NEAR(waves->getVertex(Vec2(0, 0)).x, 20, 1e-3);
    EXPECT_NEAR(waves->getOriginalVertex(Vec2(1, 0)).x, 120, 1e-3);

    const Frame frame = capture();
    // The red-blue border (the middle column) runs from x = 140 at the bottom to 119.4 at
    // the top: about 139.9 on the bottom row, 129.7 half way up.
    EXPECT_PIXEL(frame, 137, 0, 255, 0, 0);
    EXPECT_PIXEL(frame, 142, 0, 0, 0, 255);
    EXPECT_PIXEL(frame, 127, 80, 255, 0, 0);
    EXPECT_PIXEL(frame, 132, 80, 0, 0, 255);
    // The left edge moved 20 to the right at the bottom: the background shows there.
    EXPECT_PIXEL(frame, 10, 0, 0, 0, 0);
    EXPECT_PIXEL(frame, 22, 0, 255, 0, 0);
    // At the top the border is back near 119.4.
    EXPECT_PIXEL(frame, 117, 159, 255, 0, 0);
    EXPECT_PIXEL(frame, 122, 159, 0, 0, 255);
}

TEST_F(GridPixels, StopGridBringsBackThePlainDrawing) {
    cc::NodeGrid* stage = redBlueStage();
    startAt(cc::Waves::create(1, Size(2, 1), 1, 20, true, false), stage, 0.25f);
    Frame frame = capture();
    EXPECT_PIXEL(frame, 10, 0, 0, 0, 0);
    EXPECT_PIXEL(frame, 130, 0, 255, 0, 0);
    startAt(cc::StopGrid::create(), stage, 0);
    frame = capture();
    EXPECT_PIXEL(frame, 10, 0, 255, 0, 0);
    EXPECT_PIXEL(frame, 119, 0, 255, 0, 0);
    EXPECT_PIXEL(frame, 121, 0, 0, 0, 255);
    EXPECT_PIXEL(frame, 130, 80, 0, 0, 255);
}

TEST_F(GridPixels, FadingTilesLeaveTheBackground) {
    auto* stage = cc::NodeGrid::create();
    stage->addChild(cc::LayerColor::create(Color4B(255, 0, 0, 255), 240, 160));
    scene->addChild(stage);
    // 4 x 4 tiles of 60 x 40. Half way, the tile (x, y) keeps ((x + y) / 4)^6 of its size.
    auto* fade = startAt(cc::FadeOutTRTiles::create(1, Size(4, 4)), stage, 0.5f);
    EXPECT_FLOAT_EQ(fade->testFunc(Size(0, 0), 0.5f), 0);
    const cc::Quad3 gone = fade->getTile(Vec2(0, 0));
    EXPECT_EQ(gone.bl.x, gone.tr.x);
    const Frame frame = capture();
    // Tile (0, 0): gone.
    EXPECT_PIXEL(frame, 30, 20, 0, 0, 0);
    // Tile (3, 3) and (3, 2): whole.
    EXPECT_PIXEL(frame, 210, 140, 255, 0, 0);
    EXPECT_PIXEL(frame, 181, 81, 255, 0, 0);
    // Tile (2, 1), centre (150, 60): (3 / 4)^6 = 0.178 of 60 x 40 is 10.7 x 7.1.
    EXPECT_PIXEL(frame, 150, 60, 255, 0, 0);
    EXPECT_PIXEL(frame, 153, 62, 255, 0, 0);
    EXPECT_PIXEL(frame, 140, 60, 0, 0, 0);
    EXPECT_PIXEL(frame, 150, 50, 0, 0, 0);
}

TEST_F(GridPixels, ARenderTexturesGridKeepsItsRowsBottomFirst) {
    // A grid drawing into a render texture's texture says so with the flip: the picture
    // shows upright through the grid, and the render texture (which shows its rows
    // bottom first) shows it upright too.
    auto* target = cc::RenderTexture::create(kWidth, kHeight);
    ASSERT_NE(target, nullptr);
    target->retain();
    held.push_back(target);
    auto* stage = cc::NodeGrid::create();
    stage->addChild(cc::LayerColor::create(Color4B(0, 255, 0, 255), 240, 40));
    scene->addChild(stage);
    auto* grid = cc::Grid3D::create(Size(3, 2), target->getSprite()->getTexture(), true);
    ASSERT_NE(grid, nullptr);
    stage->setGrid(grid);
    grid->setActive(true);
    Frame frame = capture();
    EXPECT_PIXEL(frame, 100, 20, 0, 255, 0);
    EXPECT_PIXEL(frame, 100, 150, 0, 0, 0);
    stage->removeFromParent();
    target->setPosition(Vec2(120, 80));
    scene->addChild(target);
    frame = capture();
    EXPECT_PIXEL(frame, 100, 20, 0, 255, 0);
    EXPECT_PIXEL(frame, 100, 150, 0, 0, 0);
}

TEST_F(GridPixels, WithTheDepthTestTheNearerTileHidesTheFartherOne) {
    // A 2 x 1 grid over the red-blue stage: the right column of vertices is folded back
    // over the left half, 50 behind. The blue tile, drawn after the red one, then covers
    // the middle of the left half (the eye is 80 / tan 30 = 138.6 in front of the frame,
    // so its far edge shows at 120 - 120 * 138.6 / 188.6 = 31.8): on top of the red
    // without the depth test, hidden behind it with the test.
    cc::NodeGrid* stage = redBlueStage();
    auto* grid = cc::Grid3D::create(Size(2, 1));
    ASSERT_NE(grid, nullptr);
    stage->setGrid(grid);
    grid->setActive(true);
    grid->setVertex(Vec2(2, 0), Vec3(0, 0, -50));
    grid->setVertex(Vec2(2, 1), Vec3(0, 160, -50));
    Frame frame = capture();
    EXPECT_PIXEL(frame, 60, 80, 0, 0, 255);
    EXPECT_PIXEL(frame, 10, 80, 255, 0, 0);
    EXPECT_PIXEL(frame, 200, 80, 0, 0, 0);
    grid->setNeedDepthTestForBlit(true);
    frame = capture();
    EXPECT_PIXEL(frame, 60, 80, 255, 0, 0);
    EXPECT_PIXEL(frame, 10, 80, 255, 0, 0);
    EXPECT_PIXEL(frame, 200, 80, 0, 0, 0);
}

TEST_F(GridPixels, AGridRectangleShowsOnlyWhatItCovers) {
    // The grid covers 40..120 x 20..100 of a node grid filled green: only that rectangle shows.
    auto* stage = cc::NodeGrid::create(cc::Rect(40, 20, 80, 80));
    stage->addChild(cc::LayerColor::create(Color4B(0, 255, 0, 255), 240, 160));
    scene->addChild(stage);
    startAt(cc::ShakyTiles3D::create(1, Size(2, 2), 0, false), stage, 0.5f);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 41, 21, 0, 255, 0);
    EXPECT_PIXEL(frame, 118, 98, 0, 255, 0);
    EXPECT_PIXEL(frame, 38, 50, 0, 0, 0);
    EXPECT_PIXEL(frame, 122, 50, 0, 0, 0);
    EXPECT_PIXEL(frame, 80, 102, 0, 0, 0);
}

} // namespace
