// Quads across the frame's edges among quads inside it, drawn on llvmpipe in calls cut around
// the ones its draw module clips: every quad inside lands where its position says, what lies
// inside the frame of each crossing quad shows (and nothing past it), quads wholly outside leave no trace,
// with one texture and eight, mapped and uploaded, through the 2D camera and a rotated one,
// frame after frame; and the calls GL is asked for, cut where the crossing quads are.
#include "offscreen_frame.h"
#include "gl_query_counter.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/MappedVertices.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Camera.h"
#include <GL/glew.h>
#include <string>
#include <tuple>
#include <vector>

using cc::Color4B;
using cc::Vec2;

namespace {

constexpr int kW = 240, kH = 160;  // the offscreen frame

// A 10 x 10 quad by its centre; `edge` quads are the ones the draw module clips (or, exactly on
// the frame's edge, the ones beside which it might).
struct Placed {
    float x, y;
    bool edge;
};

// Twelve quads at or past the edges, each after ten quads inside (on a grid of 14 px, 24 px
// and more from the edges), so that every one of them sits between two runs of inside quads.
std::vector<Placed> layout() {
    const Placed edges[] = {
        {2, 80, true},     {238, 60, true},   {120, 2, true},    {100, 158, true},   // across one edge each
        {1, 1, true},      {239, 159, true},  {-3, 157, true},   {236, -2, true},    // across two
        {-40, 80, true},   {120, 200, true},                                         // wholly outside
        {5, 120, true},    {200, 155, true},                                         // exactly on the edge
    };
    std::vector<Placed> out;
    int cell = 0;
    for (const Placed& e : edges) {
        for (int i = 0; i < 10; ++i, ++cell)
            out.push_back({static_cast<float>(30 + cell % 14 * 14), static_cast<float>(30 + cell / 14 * 14), false});
        out.push_back(e);
    }
    for (int i = 0; i < 5; ++i, ++cell)
        out.push_back({static_cast<float>(30 + cell % 14 * 14), static_cast<float>(30 + cell / 14 * 14), false});
    return out;
}

class QuadCutsPixels : public OffscreenFrame, public ::testing::WithParamInterface<std::tuple<bool, int, bool>> {
protected:
    void SetUp() override {
        cc::MappedVertices::setAllowed(std::get<0>(GetParam()));
        OffscreenFrame::SetUp();
    }
    void TearDown() override { cc::MappedVertices::setAllowed(true); }

    static Color4B colour(size_t i) {
        static const Color4B colours[8] = {Color4B(255, 0, 0, 255),   Color4B(0, 255, 0, 255),
                                           Color4B(0, 0, 255, 255),   Color4B(255, 255, 0, 255),
                                           Color4B(255, 0, 255, 255), Color4B(0, 255, 255, 255),
                                           Color4B(255, 255, 255, 255), Color4B(128, 64, 0, 255)};
        return colours[i % 8];
    }
};

TEST_P(QuadCutsPixels, InsideQuadsLandAndCrossingQuadsShowWhatIsInView) {
    const size_t textures = static_cast<size_t>(std::get<1>(GetParam()));
    const bool rotated = std::get<2>(GetParam());
    std::vector<cc::Texture2D*> tex;
    for (size_t i = 0; i < textures; ++i) tex.push_back(solidTexture(10, 10, colour(i)));
    const std::vector<Placed> quads = layout();
    for (size_t q = 0; q < quads.size(); ++q) {
        auto* sprite = cc::Sprite::createWithTexture(tex[q % textures]);
        sprite->setPosition(Vec2(quads[q].x, quads[q].y));
        scene->addChild(sprite);
    }
    if (rotated) {
        // Turned half a turn about the view's centre: a matrix with terms that mix x and y.
        scene->getDefaultCamera()->setRotation3D(cc::Vec3(0, 0, 180));
    }
    // Where a point of the scene lands in the frame.
    auto onScreen = [rotated](float x, float y) { return rotated ? Vec2(kW - x, kH - y) : Vec2(x, y); };
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Frame f = capture();
        int wrong = 0;
        for (size_t q = 0; q < quads.size(); ++q) {
            const Color4B c = colour(q % textures);
            // The quad's pixels inside the frame: their middle and the ones nearest its corners.
            const Vec2 a = onScreen(quads[q].x - 5, quads[q].y - 5), b = onScreen(quads[q].x + 5, quads[q].y + 5);
            const int x0 = std::max(0, static_cast<int>(std::min(a.x, b.x))), x1 = std::min(kW - 1, static_cast<int>(std::max(a.x, b.x)) - 1);
            const int y0 = std::max(0, static_cast<int>(std::min(a.y, b.y))), y1 = std::min(kH - 1, static_cast<int>(std::max(a.y, b.y)) - 1);
            if (x0 > x1 || y0 > y1) continue;  // wholly outside: checked by the count below
            for (int x : {x0, (x0 + x1) / 2, x1})
                for (int y : {y0, (y0 + y1) / 2, y1})
                    if (!near(f.at(x, y), c.r, c.g, c.b, 4) && ++wrong <= 6)
                        ADD_FAILURE() << "quad " << q << " at (" << quads[q].x << ", " << quads[q].y << "): pixel (" << x
                                      << ", " << y << ") is " << f.at(x, y);
            // Just past its sides within the frame: the background.
            for (const auto& p : {std::make_pair(x0 - 1, (y0 + y1) / 2), std::make_pair(x1 + 1, (y0 + y1) / 2),
                                  std::make_pair((x0 + x1) / 2, y0 - 1), std::make_pair((x0 + x1) / 2, y1 + 1)})
                if (p.first >= 0 && p.first < kW && p.second >= 0 && p.second < kH &&
                    !near(f.at(p.first, p.second), 0, 0, 0, 4) && ++wrong <= 6)
                    ADD_FAILURE() << "beside quad " << q << ": pixel (" << p.first << ", " << p.second << ") is "
                                  << f.at(p.first, p.second);
        }
        EXPECT_EQ(wrong, 0);
        // Every inked pixel is some quad's: 10 x 10 each inside, what is in view of the others.
        int inked = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) inked += near(f.at(x, y), 0, 0, 0, 4) ? 0 : 1;
        int expected = 0;
        for (const Placed& p : quads) {
            const int w = std::max(0, std::min(kW, static_cast<int>(p.x + 5)) - std::max(0, static_cast<int>(p.x - 5)));
            const int h = std::max(0, std::min(kH, static_cast<int>(p.y + 5)) - std::max(0, static_cast<int>(p.y - 5)));
            expected += w * h;
        }
        EXPECT_EQ(inked, expected);
    }
}

std::string pixelsName(const ::testing::TestParamInfo<std::tuple<bool, int, bool>>& info) {
    return std::string(std::get<0>(info.param) ? "Mapped" : "Uploaded") + std::to_string(std::get<1>(info.param)) +
           "Textures" + (std::get<2>(info.param) ? "Rotated" : "Plain");
}

INSTANTIATE_TEST_SUITE_P(Cuts, QuadCutsPixels,
                         ::testing::Combine(::testing::Values(true, false), ::testing::Values(1, 8),
                                            ::testing::Values(false, true)),
                         pixelsName);

// The calls of one batch of 200 quads 8 x 8, a few of them across the frame's edges: each run
// of crossing quads (with fewer than 6 inside quads between two of them, or between one and
// the batch's end) goes in a call of its own; the quads around them in calls of at most 85.
class QuadCutCalls : public OffscreenFrame {
protected:
    void TearDown() override {
        gl_draws::record(false);
        cc::Renderer::setQuadDraws(cc::Renderer::QuadDraws::Driver);
    }
};

TEST_F(QuadCutCalls, CrossingQuadsGoInCallsOfTheirOwn) {
    struct Case {
        const char* name;
        std::vector<size_t> crossing;
        std::vector<std::pair<size_t, size_t>> calls;  // first quad, quads
    } cases[] = {
        {"none", {}, {{0, 85}, {85, 85}, {170, 30}}},
        {"one in the middle", {50}, {{0, 50}, {50, 1}, {51, 85}, {136, 64}}},
        {"the first", {0}, {{0, 1}, {1, 85}, {86, 85}, {171, 29}}},
        {"the last", {199}, {{0, 85}, {85, 85}, {170, 29}, {199, 1}}},
        {"two close", {100, 103}, {{0, 85}, {85, 15}, {100, 4}, {104, 85}, {189, 11}}},
        {"near the start", {3}, {{0, 4}, {4, 85}, {89, 85}, {174, 26}}},
        {"near the end", {196}, {{0, 85}, {85, 85}, {170, 26}, {196, 4}}},
        {"apart", {20, 140}, {{0, 20}, {20, 1}, {21, 85}, {106, 34}, {140, 1}, {141, 59}}},
    };
    ASSERT_EQ(kW, kWidth);
    ASSERT_EQ(kH, kHeight);
    cc::Texture2D* texture = solidTexture(8, 8, Color4B(255, 0, 0, 255));
    texture->retain();
    for (bool base : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (base ? ", base vertex" : ", arrays pointed"));
            cc::Renderer::setQuadDraws(base ? cc::Renderer::QuadDraws::Driver : cc::Renderer::QuadDraws::PointedPieces);
            scene->removeAllChildren();
            for (size_t q = 0; q < 200; ++q) {
                auto* sprite = cc::Sprite::createWithTexture(texture);
                Vec2 at(static_cast<float>(20 + q % 20 * 10), static_cast<float>(20 + q / 20 * 12));
                // Across the left, right, bottom and top edges in turn (by 2 px).
                const size_t k = static_cast<size_t>(std::find(c.crossing.begin(), c.crossing.end(), q) - c.crossing.begin());
                if (k < c.crossing.size())
                    at = k % 4 == 0 ? Vec2(2, 80) : k % 4 == 1 ? Vec2(kW - 2, 80) : k % 4 == 2 ? Vec2(120, 2) : Vec2(120, kH - 2);
                sprite->setPosition(at);
                scene->addChild(sprite);
            }
            director->mainLoop(0);
            gl_draws::record(true);
            director->mainLoop(0);
            const std::vector<gl_draws::Draw> draws = gl_draws::recorded();
            gl_draws::record(false);
            ASSERT_EQ(draws.size(), c.calls.size());
            EXPECT_EQ(director->getDrawCalls(), c.calls.size());
            for (size_t i = 0; i < draws.size(); ++i) {
                const size_t count = c.calls[i].second;
                EXPECT_EQ(draws[i].type, static_cast<unsigned int>(GL_UNSIGNED_SHORT)) << "call " << i;
                EXPECT_EQ(draws[i].start, 0u) << "call " << i;
                EXPECT_EQ(draws[i].end, count * 4 - 1) << "call " << i;
                EXPECT_EQ(static_cast<size_t>(draws[i].count), count * 6) << "call " << i;
                EXPECT_EQ(draws[i].withBaseVertex, base) << "call " << i;
                if (base) {
                    EXPECT_EQ(static_cast<size_t>(draws[i].baseVertex), c.calls[i].first * 4) << "call " << i;
                }
            }
        }
    texture->release();
}

} // namespace
