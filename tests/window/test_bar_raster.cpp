// The menu bar's CPU drawing against pixels worked out by hand: which pixels a triangle
// covers, colours between vertices, the font texture's texels, clip boxes and the blend.
#include <gtest/gtest.h>

#include "host/MenuBarRaster.h"

#include <cmath>
#include <vector>

namespace {

using barraster::Alpha8;
using barraster::Box;
using barraster::Image;
using barraster::Vertex;

// 0xAABBGGRR as ImGui packs a vertex colour.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

struct Canvas {
    std::vector<uint32_t> pixels;
    Image image;
    Canvas(int width, int height, uint32_t fill = 0) : pixels(static_cast<size_t>(width) * height, fill) {
        image = {pixels.data(), width, height};
    }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * image.width + x]; }
};

const Box kAll{0, 0, 1 << 14, 1 << 14};

// A quad (x0, y0)-(x1, y1) as ImGui makes one: two triangles sharing the diagonal 0-2.
void quad(Canvas& canvas, float x0, float y0, float x1, float y1, uint32_t left, uint32_t right,
          const Alpha8* texture = nullptr, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1, Box clip = kAll) {
    const Vertex v[4] = {{x0, y0, u0, v0, left}, {x1, y0, u1, v0, right}, {x1, y1, u1, v1, right}, {x0, y1, u0, v1, left}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(barraster::drawTriangles(canvas.image, v, 4, indices, 6, texture, clip));
}

TEST(BarRaster, ARectangleOnWholePixelsCoversExactlyItsPixels) {
    struct Case {
        float x0, y0, x1, y1;
        int px0, py0, px1, py1; // the pixels covered, inclusive
    };
    // Whole pixels; edges through pixel centres (the left and top ones take them); a quad
    // smaller than a pixel around no centre covers nothing.
    for (const Case& c : {Case{1, 1, 4, 3, 1, 1, 3, 2}, Case{0.5f, 0.5f, 3.5f, 2.5f, 0, 0, 2, 1},
                          Case{2.6f, 1.6f, 3.4f, 2.4f, 0, 0, -1, -1}, Case{-3, -2, 2, 1, 0, 0, 1, 0}}) {
        Canvas canvas(6, 5);
        quad(canvas, c.x0, c.y0, c.x1, c.y1, rgba(10, 20, 30, 255), rgba(10, 20, 30, 255));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= c.px0 && x <= c.px1 && y >= c.py0 && y <= c.py1;
                EXPECT_EQ(canvas.at(x, y), inside ? 0x0A141Eu : 0u) << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
            }
    }
}

TEST(BarRaster, TwoTrianglesSharingAnEdgeBlendEachPixelOnce) {
    // Half-transparent white over black: a pixel blended once is 128, twice 191.
    struct Case {
        Vertex v[4];
        int covered;
    };
    const uint32_t half = rgba(255, 255, 255, 128);
    // A square whose diagonal runs through pixel centres, and a skewed quad whose diagonal
    // crosses pixels anywhere (its covered count from the centres inside it, by hand).
    const Case cases[] = {
        {{{0, 0, 0, 0, half}, {4, 0, 0, 0, half}, {4, 4, 0, 0, half}, {0, 4, 0, 0, half}}, 16},
        {{{0.2f, 0.2f, 0, 0, half}, {5.8f, 0.2f, 0, 0, half}, {5.8f, 3.8f, 0, 0, half}, {0.2f, 3.8f, 0, 0, half}}, 24},
        {{{0, 0, 0, 0, half}, {6, 0, 0, 0, half}, {6, 1, 0, 0, half}, {0, 4, 0, 0, half}}, 15},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 6);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(barraster::drawTriangles(canvas.image, c.v, 4, indices, 6, nullptr, kAll));
        int covered = 0;
        for (uint32_t p : canvas.pixels) {
            EXPECT_TRUE(p == 0 || p == 0x808080u) << std::hex << p;
            covered += p == 0x808080u;
        }
        EXPECT_EQ(covered, c.covered);
    }
    // The same quad drawn with the other winding covers the same pixels.
    Canvas a(8, 6), b(8, 6);
    const Vertex v[4] = {{0.3f, 0.1f, 0, 0, half}, {5.2f, 1.7f, 0, 0, half}, {4.4f, 5.5f, 0, 0, half}, {0.9f, 3.3f, 0, 0, half}};
    const uint16_t forward[6] = {0, 1, 2, 0, 2, 3}, backward[6] = {2, 1, 0, 3, 2, 0};
    barraster::drawTriangles(a.image, v, 4, forward, 6, nullptr, kAll);
    barraster::drawTriangles(b.image, v, 4, backward, 6, nullptr, kAll);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(BarRaster, ColoursAreInterpolatedBetweenVertices) {
    // Red on the left edge, blue on the right, 4 pixels wide: a centre at x + 0.5 is
    // (x + 0.5) / 4 of the way.
    Canvas canvas(4, 2);
    quad(canvas, 0, 0, 4, 2, rgba(255, 0, 0, 255), rgba(0, 0, 255, 255));
    const uint32_t expected[4] = {0xDF0020, 0x9F0060, 0x60009F, 0x2000DF}; // 223/32, 159/96, 96/159, 32/223
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.at(x, y), expected[x]) << x << "," << y;
}

TEST(BarRaster, TheTextureIsSampledAtPixelCentresAndFilteredLinearly) {
    const uint8_t texels[16] = {0, 40, 80, 120, 160, 200, 240, 255, 10, 20, 30, 50, 70, 90, 110, 130};
    const Alpha8 texture{texels, 4, 4};
    const uint32_t white = rgba(255, 255, 255, 255);
    // Texels on pixels one to one: each pixel is its texel's alpha of white over black.
    Canvas exact(4, 4);
    quad(exact, 0, 0, 4, 4, white, white, &texture);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t a = texels[y * 4 + x];
            EXPECT_EQ(exact.at(x, y), a << 16 | a << 8 | a) << x << "," << y;
        }
    // Half a texel to the right: a pixel is the mean of two texels (texels repeat past the edge).
    Canvas between(4, 1);
    quad(between, 0, 0, 4, 1, white, white, &texture, 0.125f, 0, 1.125f, 0.25f);
    const uint32_t means[4] = {20, 60, 100, 60}; // (0+40)/2, (40+80)/2, (80+120)/2, (120+0)/2
    for (int x = 0; x < 4; ++x) EXPECT_EQ(between.at(x, 0), means[x] << 16 | means[x] << 8 | means[x]) << x;
    // The colour times the texel: a grey vertex colour halves the ink.
    Canvas tinted(1, 1);
    quad(tinted, 0, 0, 1, 1, rgba(128, 64, 0, 255), rgba(128, 64, 0, 255), &texture, 0.75f, 0.25f, 1.0f, 0.5f);
    // Alpha 255 (texel 7): 128 and 64 over black exactly.
    EXPECT_EQ(tinted.at(0, 0), 0x804000u);
}

TEST(BarRaster, TheClipRectangleActsAsGLsScissorBox) {
    struct Case {
        float clip[4], offset, scale;
        int height;
        Box box;
    };
    const Case cases[] = {
        // GL's box: x (int)1.5 = 1, width (int)1.7 = 1; bottom (int)(5 - 2.9) = 2, height
        // (int)2.2 = 2: rows 1 and 2 from the top.
        {{1.5f, 0.7f, 3.2f, 2.9f}, 0, 1, 5, {1, 1, 2, 3}},
        // Scaled twice and moved by the display's origin: (2, 4)-(6, 8).
        {{11, 12, 13, 14}, 10, 2, 20, {2, 4, 6, 8}},
        // Inverted: nothing.
        {{3, 3, 1, 1}, 0, 1, 5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Box b = barraster::scissorFor(c.clip, c.offset, c.offset, c.scale, c.scale, c.height);
        EXPECT_EQ(b.x0, c.box.x0) << c.clip[0];
        EXPECT_EQ(b.y0, c.box.y0) << c.clip[0];
        EXPECT_EQ(b.x1, c.box.x1) << c.clip[0];
        EXPECT_EQ(b.y1, c.box.y1) << c.clip[0];
    }
    const Box box = cases[0].box;
    Canvas canvas(5, 5);
    quad(canvas, 0, 0, 5, 5, rgba(255, 255, 255, 255), rgba(255, 255, 255, 255), nullptr, 0, 0, 1, 1, box);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(canvas.at(x, y), x == 1 && (y == 1 || y == 2) ? 0xFFFFFFu : 0u) << x << "," << y;
}

TEST(BarRaster, ColoursBlendBySourceAlpha) {
    struct Case {
        uint32_t dst, colour, expected;
    };
    for (const Case& c : {
             // 200 * 64/255 + 32 * 191/255 = 74.2; 100 * 64/255 + 64 * 191/255 = 73.0;
             // 50 * 64/255 + 128 * 191/255 = 108.4
             Case{0x204080, rgba(200, 100, 50, 64), 0x4A496C},
             Case{0x204080, rgba(200, 100, 50, 0), 0x204080}, // transparent leaves the pixel
             Case{0x204080, rgba(200, 100, 50, 255), 0xC86432}, // opaque replaces it
         }) {
        Canvas canvas(2, 2, c.dst);
        quad(canvas, 0, 0, 2, 2, c.colour, c.colour);
        for (uint32_t p : canvas.pixels) EXPECT_EQ(p, c.expected) << std::hex << c.colour;
    }
}

TEST(BarRaster, BadInputDrawsNothingWrong) {
    Canvas canvas(4, 4);
    const uint32_t white = rgba(255, 255, 255, 255);
    const Vertex v[3] = {{0, 0, 0, 0, white}, {4, 0, 0, 0, white}, {0, 4, 0, 0, white}};
    const uint16_t beyond[3] = {0, 1, 7};
    EXPECT_FALSE(barraster::drawTriangles(canvas.image, v, 3, beyond, 3, nullptr, kAll));
    const float nan = std::nanf("");
    const Vertex bad[3] = {{nan, 0, 0, 0, white}, {4, 0, 0, 0, white}, {0, 1e30f, 0, 0, white}};
    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_TRUE(barraster::drawTriangles(canvas.image, bad, 3, indices, 3, nullptr, kAll));
    for (uint32_t p : canvas.pixels) EXPECT_EQ(p, 0u);
}

} // namespace
