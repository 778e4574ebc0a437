// Scene changes drawn on the offscreen context: each frame checked against the effect's
// own arithmetic at a known moment of the change.
#include "offscreen_frame.h"

#include "engine/grids/Grids.h"
#include "engine/nodes/Layer.h"
#include "engine/scene/Camera.h"
#include "engine/transitions/Transitions.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

const cc::Color3B kOld(200, 40, 40);   // the outgoing scene
const cc::Color3B kNew(30, 60, 220);   // the incoming scene

cc::Scene* paint(cc::Scene* scene, const cc::Color3B& c, float w, float h) {
    scene->addChild(cc::LayerColor::create(cc::Color4B(c.r, c.g, c.b, 255), w, h));
    return scene;
}

int mix(int over, int under, float alpha) { return static_cast<int>(std::lround(over * alpha + under * (1 - alpha))); }

} // namespace

class TransitionPixels : public OffscreenFrame {
protected:
    void SetUp() override {
        OffscreenFrame::SetUp();
        paint(scene, kOld, kWidth, kHeight);
        incoming = paint(cc::Scene::create(), kNew, kWidth, kHeight);
    }

    // Hands the transition to the director and steps its actions to `seconds` in.
    void runTo(cc::TransitionScene* transition, float seconds) {
        ASSERT_NE(transition, nullptr);
        director->replaceScene(transition);
        director->mainLoop(0);  // the transition starts
        director->mainLoop(0);  // its actions take their first step
        director->mainLoop(seconds);
        ASSERT_EQ(director->getRunningScene(), transition);
    }

    // Steps past the transition's end: the director then runs `in`, drawn whole.
    void expectHandedOver(float seconds, cc::Scene* in) {
        director->mainLoop(seconds);
        director->mainLoop(0);
        EXPECT_EQ(director->getRunningScene(), in);
        Frame after = capture();
        EXPECT_PIXEL(after, 120, 80, kNew.r, kNew.g, kNew.b);
        EXPECT_PIXEL(after, 3, 3, kNew.r, kNew.g, kNew.b);
    }

    // Makes a fresh outgoing scene the running one and gives a fresh incoming scene.
    cc::Scene* freshScenes(cc::Scene** old) {
        *old = paint(cc::Scene::create(), kOld, kWidth, kHeight);
        director->replaceScene(*old);
        director->mainLoop(0);
        return paint(cc::Scene::create(), kNew, kWidth, kHeight);
    }

    cc::Scene* incoming = nullptr;
};

TEST_F(TransitionPixels, FadeGoesThroughItsColourAndSwapsTheScenesInTheMiddle) {
    const cc::Color3B through(250, 250, 250);
    auto* fade = cc::TransitionFade::create(2.0f, incoming, through);
    runTo(fade, 0.5f);
    // A quarter in, the cover is half faded in over the outgoing scene.
    Frame quarter = capture();
    EXPECT_PIXEL(quarter, 120, 80, mix(250, kOld.r, 0.5f), mix(250, kOld.g, 0.5f), mix(250, kOld.b, 0.5f));
    director->mainLoop(0.5f);
    // In the middle only the colour shows.
    Frame middle = capture();
    EXPECT_PIXEL(middle, 120, 80, 250, 250, 250);
    EXPECT_PIXEL(middle, 3, 3, 250, 250, 250);
    director->mainLoop(0.5f);
    // Three quarters in, the cover is half faded out over the incoming scene.
    Frame late = capture();
    EXPECT_PIXEL(late, 120, 80, mix(250, kNew.r, 0.5f), mix(250, kNew.g, 0.5f), mix(250, kNew.b, 0.5f));
    expectHandedOver(0.6f, incoming);
}

TEST_F(TransitionPixels, CrossFadeBlendsTheTwoScenesByTheElapsedTime) {
    runTo(cc::TransitionCrossFade::create(2.0f, incoming), 1.0f);
    // Half-way the outgoing picture is drawn at half opacity over the incoming one.
    Frame middle = capture();
    for (int x : {5, 120, 235})
        EXPECT_PIXEL(middle, x, 80, mix(kOld.r, kNew.r, 0.5f), mix(kOld.g, kNew.g, 0.5f), mix(kOld.b, kNew.b, 0.5f));
    director->mainLoop(0.5f);
    Frame late = capture();
    EXPECT_PIXEL(late, 120, 80, mix(kOld.r, kNew.r, 0.25f), mix(kOld.g, kNew.g, 0.25f), mix(kOld.b, kNew.b, 0.25f));
    expectHandedOver(0.6f, incoming);
}

TEST_F(TransitionPixels, SlideInPushesTheOldSceneOutAlongItsEasedPath) {
    runTo(cc::TransitionSlideInL::create(2.0f, incoming), 1.0f);
    // The slide eases out with rate 2: half the time covers sqrt(0.5) of the way. The
    // incoming scene starts 239.5 points to the left; the outgoing one, on top, moves as far.
    const float moved = 239.5f * std::sqrt(0.5f);
    const float oldLeftEdge = moved;                 // 169.35
    const float newRightEdge = -239.5f + moved + kWidth;  // 169.85, under the old scene
    ASSERT_LT(oldLeftEdge, newRightEdge);
    const int edge = static_cast<int>(oldLeftEdge);
    Frame frame = capture();
    EXPECT_PIXEL(frame, 3, 80, kNew.r, kNew.g, kNew.b);
    EXPECT_PIXEL(frame, edge - 2, 80, kNew.r, kNew.g, kNew.b);
    EXPECT_PIXEL(frame, edge + 2, 80, kOld.r, kOld.g, kOld.b);
    EXPECT_PIXEL(frame, 236, 80, kOld.r, kOld.g, kOld.b);
}

TEST_F(TransitionPixels, ProgressWipesCoverTheirShareOfTheWindow) {
    struct Case {
        const char* name;
        std::function<cc::TransitionScene*(cc::Scene*)> make;
        // Points (x, y) expected to show the incoming scene half-way, and the outgoing one.
        std::vector<std::pair<int, int>> shown, kept;
    };
    const std::vector<Case> cases = {
        // The outgoing picture is held at the right edge and gives way from the left.
        {"horizontal", [](cc::Scene* s) { return cc::TransitionProgressHorizontal::create(2.0f, s); },
         {{3, 80}, {115, 10}, {115, 150}}, {{125, 80}, {236, 150}}},
        // Held at the bottom edge, it gives way from the top.
        {"vertical", [](cc::Scene* s) { return cc::TransitionProgressVertical::create(2.0f, s); },
         {{120, 156}, {10, 85}}, {{120, 75}, {230, 3}}},
        // The incoming scene grows from the centre: half the width and height.
        {"in-out", [](cc::Scene* s) { return cc::TransitionProgressInOut::create(2.0f, s); },
         {{120, 80}, {63, 43}, {177, 117}}, {{57, 80}, {120, 37}, {236, 156}}},
        // The outgoing scene shrinks to the centre.
        {"out-in", [](cc::Scene* s) { return cc::TransitionProgressOutIn::create(2.0f, s); },
         {{57, 80}, {120, 37}, {3, 3}}, {{120, 80}, {63, 43}, {177, 117}}},
        // Half a sweep left: the right half (clockwise from the top) keeps the old scene.
        {"radial ccw", [](cc::Scene* s) { return cc::TransitionProgressRadialCCW::create(2.0f, s); },
         {{60, 80}, {20, 140}}, {{180, 80}, {220, 20}}},
        {"radial cw", [](cc::Scene* s) { return cc::TransitionProgressRadialCW::create(2.0f, s); },
         {{180, 80}, {220, 20}}, {{60, 80}, {20, 140}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cc::Scene* old = nullptr;
        cc::Scene* in = freshScenes(&old);
        runTo(c.make(in), 1.0f);
        Frame frame = capture();
        for (auto [x, y] : c.shown) EXPECT_PIXEL(frame, x, y, kNew.r, kNew.g, kNew.b);
        for (auto [x, y] : c.kept) EXPECT_PIXEL(frame, x, y, kOld.r, kOld.g, kOld.b);
        expectHandedOver(1.1f, in);
    }
}

TEST_F(TransitionPixels, FlipTurnsTheOldSceneAwayThenTheNewOneIn) {
    auto* flip = cc::TransitionFlipX::create(2.0f, incoming, cc::TransitionScene::Orientation::LEFT_OVER);
    runTo(flip, 0.5f);
    // A quarter in, the old scene has turned 45 degrees about the vertical axis through the
    // centre: seen in perspective, its far half ends about 53 points from the centre and its
    // near half reaches past the window's edge.
    Frame turned = capture();
    EXPECT_PIXEL(turned, 120, 80, kOld.r, kOld.g, kOld.b);
    const Pixel left = turned.at(40, 80), right = turned.at(200, 80);
    const bool leftGone = near(left, 0, 0, 0), rightGone = near(right, 0, 0, 0);
    EXPECT_NE(leftGone, rightGone) << "left " << left << ", right " << right;
    EXPECT_TRUE(near(leftGone ? right : left, kOld.r, kOld.g, kOld.b));
    director->mainLoop(0.5f);
    // Half-way the old scene is gone and the new one, shown, starts edge-on.
    Frame edgeOn = capture();
    EXPECT_PIXEL(edgeOn, 40, 80, 0, 0, 0);
    EXPECT_PIXEL(edgeOn, 200, 80, 0, 0, 0);
    director->mainLoop(0.5f);
    // Three quarters in, the new scene is turning in the same way.
    Frame turning = capture();
    EXPECT_PIXEL(turning, 120, 80, kNew.r, kNew.g, kNew.b);
    const bool newLeftGone = near(turning.at(40, 80), 0, 0, 0), newRightGone = near(turning.at(200, 80), 0, 0, 0);
    EXPECT_NE(newLeftGone, newRightGone);
    // Handed over, the new scene is flat again and fills the window.
    expectHandedOver(0.6f, incoming);
    EXPECT_PIXEL(capture(), 236, 80, kNew.r, kNew.g, kNew.b);
}

TEST_F(TransitionPixels, ShrinkGrowScalesBothScenesAboutTheCentre) {
    runTo(cc::TransitionShrinkGrow::create(2.0f, incoming), 1.0f);
    // Eased out with rate 2: half the time covers sqrt(0.5) of each scale's way. The new
    // scene (on top) grows from 0.001 to 1, the old one shrinks from 1 to 0.01.
    const float k = std::sqrt(0.5f);
    const float grown = 0.001f + (1 - 0.001f) * k;
    const float shrunk = 1 + (0.01f - 1) * k;
    ASSERT_GT(grown, shrunk);
    const int halfNew = static_cast<int>(120 * grown);  // 84
    Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, kNew.r, kNew.g, kNew.b);
    EXPECT_PIXEL(frame, 120 + halfNew - 2, 80, kNew.r, kNew.g, kNew.b);
    EXPECT_PIXEL(frame, 120 - halfNew + 2, 80, kNew.r, kNew.g, kNew.b);
    EXPECT_PIXEL(frame, 120 + halfNew + 3, 80, 0, 0, 0);
    EXPECT_PIXEL(frame, 120 - halfNew - 3, 80, 0, 0, 0);
}

TEST_F(TransitionPixels, GridTransitionsDrawBothScenesAndHandOver) {
    struct Case {
        const char* name;
        std::function<cc::TransitionScene*(cc::Scene*)> make;
    };
    const std::vector<Case> cases = {
        {"turn off tiles", [](cc::Scene* s) { return cc::TransitionTurnOffTiles::create(1.0f, s); }},
        {"fade tr", [](cc::Scene* s) { return cc::TransitionFadeTR::create(1.0f, s); }},
        {"fade bl", [](cc::Scene* s) { return cc::TransitionFadeBL::create(1.0f, s); }},
        {"fade up", [](cc::Scene* s) { return cc::TransitionFadeUp::create(1.0f, s); }},
        {"fade down", [](cc::Scene* s) { return cc::TransitionFadeDown::create(1.0f, s); }},
        {"page turn", [](cc::Scene* s) { return cc::TransitionPageTurn::create(1.0f, s, false); }},
        {"page turn back", [](cc::Scene* s) { return cc::TransitionPageTurn::create(1.0f, s, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cc::Scene* old = nullptr;
        cc::Scene* in = freshScenes(&old);
        runTo(c.make(in), 0.5f);
        const unsigned oldVisits = old->getVisitCount(), newVisits = in->getVisitCount();
        capture();
        // Both scenes are drawn in the middle of the effect, one of them through the grid.
        EXPECT_GT(old->getVisitCount(), oldVisits);
        EXPECT_GT(in->getVisitCount(), newVisits);
        expectHandedOver(0.6f, in);
    }
}

TEST_F(TransitionPixels, SplitColumnsDrawTheOldSceneThenTheNewOneThroughTheGrid) {
    runTo(cc::TransitionSplitCols::create(2.0f, incoming), 0.5f);
    unsigned oldVisits = scene->getVisitCount(), newVisits = incoming->getVisitCount();
    capture();
    EXPECT_GT(scene->getVisitCount(), oldVisits);
    EXPECT_EQ(incoming->getVisitCount(), newVisits);  // hidden in the first half
    director->mainLoop(1.0f);
    oldVisits = scene->getVisitCount();
    newVisits = incoming->getVisitCount();
    capture();
    EXPECT_EQ(scene->getVisitCount(), oldVisits);  // hidden in the second half
    EXPECT_GT(incoming->getVisitCount(), newVisits);
    expectHandedOver(0.6f, incoming);
}

TEST_F(TransitionPixels, RotoZoomTurnsAndShrinksTheOldSceneAboutTheCentre) {
    runTo(cc::TransitionRotoZoom::create(2.0f, incoming), 0.5f);
    // A quarter in (half of its first half), the old scene has turned 360 degrees, upright
    // again, and its scale has gone half-way from 1 to 0.001: about 0.5, centred on (120, 80).
    const float scale = 1 + (0.001f - 1) * 0.5f;
    const int halfW = static_cast<int>(120 * scale), halfH = static_cast<int>(80 * scale);  // 60, 40
    Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, kOld.r, kOld.g, kOld.b);
    EXPECT_PIXEL(frame, 120 - halfW + 2, 80 - halfH + 2, kOld.r, kOld.g, kOld.b);
    EXPECT_PIXEL(frame, 120 + halfW - 2, 80 + halfH - 2, kOld.r, kOld.g, kOld.b);
    EXPECT_PIXEL(frame, 120 - halfW - 3, 80, 0, 0, 0);
    EXPECT_PIXEL(frame, 120, 80 + halfH + 3, 0, 0, 0);
    expectHandedOver(1.6f, incoming);
}

TEST_F(TransitionPixels, ATransitionLeftBeforeItsEndPutsItsScenesBack) {
    scene->retain();  // kept to look at once the transition lets both go
    incoming->retain();
    runTo(cc::TransitionShrinkGrow::create(2.0f, incoming), 1.0f);
    ASSERT_LT(scene->getScale(), 1.0f);
    ASSERT_GT(scene->getContentSize().width, 0);  // sized to turn about its centre
    director->replaceScene(paint(cc::Scene::create(), kOld, kWidth, kHeight));
    director->mainLoop(0);
    EXPECT_FLOAT_EQ(scene->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(incoming->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(scene->getContentSize().width, 0);
    scene->release();
    incoming->release();
}

TEST_F(TransitionPixels, EveryTransitionEndsWithTheNewSceneWholeAndInPlace) {
    using O = cc::TransitionScene::Orientation;
    using Make = std::function<cc::TransitionScene*(cc::Scene*)>;
    const std::vector<std::pair<const char*, Make>> cases = {
        {"scene", [](cc::Scene* s) { return cc::TransitionScene::create(1, s); }},
        {"rotate-zoom", [](cc::Scene* s) { return cc::TransitionRotoZoom::create(1, s); }},
        {"jump-zoom", [](cc::Scene* s) { return cc::TransitionJumpZoom::create(1, s); }},
        {"move in l", [](cc::Scene* s) { return cc::TransitionMoveInL::create(1, s); }},
        {"move in r", [](cc::Scene* s) { return cc::TransitionMoveInR::create(1, s); }},
        {"move in t", [](cc::Scene* s) { return cc::TransitionMoveInT::create(1, s); }},
        {"move in b", [](cc::Scene* s) { return cc::TransitionMoveInB::create(1, s); }},
        {"slide in r", [](cc::Scene* s) { return cc::TransitionSlideInR::create(1, s); }},
        {"slide in t", [](cc::Scene* s) { return cc::TransitionSlideInT::create(1, s); }},
        {"slide in b", [](cc::Scene* s) { return cc::TransitionSlideInB::create(1, s); }},
        {"shrink-grow", [](cc::Scene* s) { return cc::TransitionShrinkGrow::create(1, s); }},
        {"flip y", [](cc::Scene* s) { return cc::TransitionFlipY::create(1, s, O::DOWN_OVER); }},
        {"flip angular", [](cc::Scene* s) { return cc::TransitionFlipAngular::create(1, s); }},
        {"zoom flip x", [](cc::Scene* s) { return cc::TransitionZoomFlipX::create(1, s, O::RIGHT_OVER); }},
        {"zoom flip y", [](cc::Scene* s) { return cc::TransitionZoomFlipY::create(1, s); }},
        {"zoom flip angular", [](cc::Scene* s) { return cc::TransitionZoomFlipAngular::create(1, s); }},
        {"fade", [](cc::Scene* s) { return cc::TransitionFade::create(1, s); }},
        {"split rows", [](cc::Scene* s) { return cc::TransitionSplitRows::create(1, s); }},
        {"progress", [](cc::Scene* s) { return cc::TransitionProgress::create(1, s); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        cc::Scene* old = nullptr;
        cc::Scene* in = freshScenes(&old);
        runTo(make(in), 0.5f);
        capture();
        expectHandedOver(0.6f, in);
        // Nothing of the effect stays on the new scene: its far corner is in place too.
        EXPECT_PIXEL(capture(), 236, 156, kNew.r, kNew.g, kNew.b);
    }
}

// ---- Scenes seen through cameras of their own ---------------------------------------
//
// While a transition shows a scene, the scene is drawn by its own cameras, into the window,
// a picture or a grid. The viewed scene is 240 x 160: its background (the incoming colour)
// drawn by the default camera, and a 20 x 10 square at (100, 60) with the USER1 mask seen
// by a perspective camera (60 degrees, the window's aspect) looking straight down at the
// point (100, 60) from half the distance at which the plane z = 0 fills the window one to
// one (80 / tan 30 = 138.56). From there the plane is doubled about that point, which
// lands in the window's centre (120, 80): the square covers x 120..160, y 80..100 of the
// window, pixels 120..159 and 80..99. The default camera would have put it at 100..120,
// 60..70.

namespace {

const cc::Color3B kSquare(250, 200, 20);
const cc::Color3B kBlack(0, 0, 0);

cc::Color3B mixed(const cc::Color3B& over, const cc::Color3B& under, float alpha) {
    return cc::Color3B(static_cast<uint8_t>(mix(over.r, under.r, alpha)), static_cast<uint8_t>(mix(over.g, under.g, alpha)),
                       static_cast<uint8_t>(mix(over.b, under.b, alpha)));
}

// Returns the viewed scene; `camera`, when given, receives its user camera.
cc::Scene* viewedScene(float w, float h, cc::Camera** camera = nullptr) {
    cc::Scene* scene = paint(cc::Scene::create(), kNew, w, h);
    auto* square = cc::LayerColor::create(cc::Color4B(kSquare.r, kSquare.g, kSquare.b, 255), 20, 10);
    square->setPosition(100, 60);
    square->setCameraMask(static_cast<unsigned short>(cc::CameraFlag::USER1));
    scene->addChild(square);
    cc::Camera* user = cc::Camera::createPerspective(60, w / h, 1, 1000);
    user->setCameraFlag(cc::CameraFlag::USER1);
    const float oneToOne = (h / 2) / std::tan(30.0f * 3.14159265f / 180);
    user->setPosition3D(cc::Vec3(100, 60, oneToOne / 2));
    scene->addChild(user);
    if (camera) *camera = user;
    return scene;
}

// The pixels that `ink` tells apart form exactly the box (x0, y0)..(x1, y1), of colour
// `inside`; the point (105, 65), where the default camera would have drawn the square, and
// a far point show `around`.
template <class Ink>
void expectSquare(const Frame& frame, Ink ink, const cc::Color3B& inside, const cc::Color3B& around, int x0 = 120,
                  int y0 = 80, int x1 = 159, int y1 = 99) {
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(ink, box));
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{x0, y0, x1, y1}));
    EXPECT_PIXEL(frame, (x0 + x1) / 2, (y0 + y1) / 2, inside.r, inside.g, inside.b);
    EXPECT_PIXEL(frame, 105, 65, around.r, around.g, around.b);
    EXPECT_PIXEL(frame, 200, 30, around.r, around.g, around.b);
}

bool reddish(const Pixel& p) { return p.r > 70; }   // the square (alone or under black) against the blue
bool greenish(const Pixel& p) { return p.g > 85; }  // the square mixed with the red scene

} // namespace

class TransitionCameraPixels : public TransitionPixels {
protected:
    // Makes `s` the running scene.
    void show(cc::Scene* s) {
        director->replaceScene(s);
        director->mainLoop(0);
    }

    // Steps past the end: the director runs `in`, its square where its camera puts it.
    void expectViewedSceneRunning(float seconds, cc::Scene* in) {
        director->mainLoop(seconds);
        director->mainLoop(0);
        ASSERT_EQ(director->getRunningScene(), in);
        expectSquare(capture(), reddish, kSquare, kNew);
    }
};

// Into the viewed scene: a fade shows it drawn straight into the window once the cover
// has turned, a cross-fade draws it into its picture; the square is where the user camera
// projects it, under the cover's or the other picture's share.
TEST_F(TransitionCameraPixels, IncomingSceneDrawsWithItsOwnCamera) {
    cc::Scene* viewed = viewedScene(kWidth, kHeight);
    // Three quarters into a 2 s fade through black, the cover is half faded out.
    runTo(cc::TransitionFade::create(2.0f, viewed, kBlack), 1.5f);
    expectSquare(capture(), reddish, mixed(kSquare, kBlack, 0.5f), mixed(kNew, kBlack, 0.5f));
    expectViewedSceneRunning(0.6f, viewed);

    show(paint(cc::Scene::create(), kOld, kWidth, kHeight));
    viewed = viewedScene(kWidth, kHeight);
    // Half-way through a 2 s cross-fade, the outgoing picture is over it at half opacity;
    // three quarters in, at a quarter.
    runTo(cc::TransitionCrossFade::create(2.0f, viewed), 1.0f);
    expectSquare(capture(), greenish, mixed(kOld, kSquare, 0.5f), mixed(kOld, kNew, 0.5f));
    director->mainLoop(0.5f);
    expectSquare(capture(), greenish, mixed(kOld, kSquare, 0.25f), mixed(kOld, kNew, 0.25f));
    expectViewedSceneRunning(0.6f, viewed);
}

// Out of the viewed scene: a quarter into a fade the cover is half faded in over it; half
// into a cross-fade its picture is drawn at half opacity over the plain scene's.
TEST_F(TransitionCameraPixels, OutgoingSceneDrawsWithItsOwnCamera) {
    show(viewedScene(kWidth, kHeight));
    runTo(cc::TransitionFade::create(2.0f, paint(cc::Scene::create(), kOld, kWidth, kHeight), kBlack), 0.5f);
    expectSquare(capture(), reddish, mixed(kSquare, kBlack, 0.5f), mixed(kNew, kBlack, 0.5f));

    show(viewedScene(kWidth, kHeight));
    runTo(cc::TransitionCrossFade::create(2.0f, paint(cc::Scene::create(), kOld, kWidth, kHeight)), 1.0f);
    expectSquare(capture(), greenish, mixed(kSquare, kOld, 0.5f), mixed(kNew, kOld, 0.5f));
}

// Split columns bring the incoming scene back through the grid in their second half;
// just before the end the columns are back in place (an eased offset far under a pixel)
// and the square shows upright where its camera puts it, though the grid draws into its
// texture upside down.
TEST_F(TransitionCameraPixels, SceneDrawnThroughAGridKeepsItsCameraUpright) {
    cc::Scene* viewed = viewedScene(kWidth, kHeight);
    runTo(cc::TransitionSplitCols::create(2.0f, viewed), 1.98f);
    expectSquare(capture(), reddish, kSquare, kNew);
    expectViewedSceneRunning(0.6f, viewed);
}

// A user camera with a viewport of its own keeps it inside the picture: limited to the
// left half (0, 0, 120 x 160) it squeezes the window across, so the square lands at
// x 60..80 (pixels 60..79), y unchanged.
TEST_F(TransitionCameraPixels, CameraViewportHoldsInsideThePicture) {
    cc::Camera* camera = nullptr;
    cc::Scene* viewed = viewedScene(kWidth, kHeight, &camera);
    cc::experimental::Viewport half;
    half._width = 120, half._height = 160;
    camera->setViewport(half);
    runTo(cc::TransitionCrossFade::create(2.0f, viewed), 1.0f);
    expectSquare(capture(), greenish, mixed(kOld, kSquare, 0.5f), mixed(kOld, kNew, 0.5f), 60, 80, 79, 99);
}
