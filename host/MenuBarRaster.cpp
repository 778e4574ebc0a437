// The overlay's triangles on the CPU (see the header for the rules followed).
#include "host/MenuBarRaster.h"

#include <algorithm>
#include <cmath>

namespace barraster {
namespace {

// Positions in 1/256 pixel, as GL rasterisers snap them.
constexpr int kSubBits = 8;
constexpr int64_t kOne = int64_t(1) << kSubBits;
// Farther than any window: a vertex beyond is not drawn (and cannot overflow the edge sums).
constexpr float kMaxCoordinate = 1 << 20;

constexpr float kByte = 1.0f / 255.0f;

struct Colour {
    float r, g, b, a;
};

Colour unpack(uint32_t c) {
    return {(c & 0xFF) * kByte, ((c >> 8) & 0xFF) * kByte, ((c >> 16) & 0xFF) * kByte, ((c >> 24) & 0xFF) * kByte};
}

// GL_LINEAR with GL_REPEAT on a white texture's alpha.
float sampleAlpha(const Alpha8& t, float u, float v) {
    const float s = u * t.width - 0.5f, r = v * t.height - 0.5f;
    const float fs = std::floor(s), fr = std::floor(r);
    const float ws = s - fs, wr = r - fr;
    // Inside the texture (the usual case) no wrapping is needed.
    auto wrap = [](long i, int n) { return i >= 0 && i < n ? static_cast<int>(i) : static_cast<int>(((i % n) + n) % n); };
    const int x0 = wrap(static_cast<long>(fs), t.width), x1 = wrap(static_cast<long>(fs) + 1, t.width);
    const int y0 = wrap(static_cast<long>(fr), t.height), y1 = wrap(static_cast<long>(fr) + 1, t.height);
    const uint8_t* row0 = t.texels + static_cast<size_t>(y0) * t.width;
    const uint8_t* row1 = t.texels + static_cast<size_t>(y1) * t.width;
    const float top = row0[x0] + (row0[x1] - row0[x0]) * ws;
    const float bottom = row1[x0] + (row1[x1] - row1[x0]) * ws;
    return (top + (bottom - top) * wr) * kByte;
}

inline int toByte(float f) { return static_cast<int>(std::min(std::max(f, 0.0f), 1.0f) * 255.0f + 0.5f); }

// SRC_ALPHA, ONE_MINUS_SRC_ALPHA onto an 8-bit pixel.
inline uint32_t blend(uint32_t dst, const Colour& src) {
    const float a = std::min(std::max(src.a, 0.0f), 1.0f);
    if (a <= 0.0f) return dst; // nothing of the source: the pixel stays as it is
    const float keep = (1.0f - a) * kByte;
    const int r = toByte(src.r * a + ((dst >> 16) & 0xFF) * keep);
    const int g = toByte(src.g * a + ((dst >> 8) & 0xFF) * keep);
    const int b = toByte(src.b * a + (dst & 0xFF) * keep);
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

struct Point {
    int64_t x, y;
};

// Twice the signed area of (a, b, p): positive when p is on the inner side of a -> b for a
// triangle whose area is positive (clockwise on screen, rows growing down).
inline int64_t edge(const Point& a, const Point& b, const Point& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// A pixel centre exactly on an edge belongs to the triangle when the edge is a top edge
// (horizontal, the inside below it) or a left edge; a shared edge is one triangle's top or
// left edge and the other's bottom or right edge.
inline bool topLeft(const Point& a, const Point& b) { return (b.y == a.y && b.x > a.x) || b.y < a.y; }

void drawTriangle(Image& image, const Vertex* v[3], const Alpha8* texture, const Box& clip, float offsetX,
                  float offsetY, float scaleX, float scaleY) {
    Point p[3];
    for (int i = 0; i < 3; ++i) {
        const float x = (v[i]->x - offsetX) * scaleX, y = (v[i]->y - offsetY) * scaleY;
        if (!(std::fabs(x) < kMaxCoordinate && std::fabs(y) < kMaxCoordinate)) return; // also NaN
        p[i] = {static_cast<int64_t>(std::lround(x * kOne)), static_cast<int64_t>(std::lround(y * kOne))};
    }
    int64_t area = edge(p[0], p[1], p[2]);
    if (area == 0) return;
    if (area < 0) { // both windings are drawn (no culling): make it clockwise
        std::swap(p[1], p[2]);
        std::swap(v[1], v[2]);
        area = -area;
    }
    // The pixels whose centres may be inside, within the clip box.
    const int64_t minX = std::min({p[0].x, p[1].x, p[2].x}), maxX = std::max({p[0].x, p[1].x, p[2].x});
    const int64_t minY = std::min({p[0].y, p[1].y, p[2].y}), maxY = std::max({p[0].y, p[1].y, p[2].y});
    auto firstPixel = [](int64_t lo) { return static_cast<int>((lo - kOne / 2 + kOne - 1) >> kSubBits); };
    auto lastPixel = [](int64_t hi) { return static_cast<int>((hi - kOne / 2) >> kSubBits); };
    const int x0 = std::max(firstPixel(minX), clip.x0), x1 = std::min(lastPixel(maxX), clip.x1 - 1);
    const int y0 = std::max(firstPixel(minY), clip.y0), y1 = std::min(lastPixel(maxY), clip.y1 - 1);
    if (x0 > x1 || y0 > y1) return;

    const Colour c[3] = {unpack(v[0]->colour), unpack(v[1]->colour), unpack(v[2]->colour)};
    const bool flatColour = v[0]->colour == v[1]->colour && v[1]->colour == v[2]->colour;
    const bool flatUv = v[0]->u == v[1]->u && v[1]->u == v[2]->u && v[0]->v == v[1]->v && v[1]->v == v[2]->v;
    // Weights: w0 of vertex 0 is the edge 1 -> 2, and so on.
    const int64_t bias0 = topLeft(p[1], p[2]) ? 0 : -1, bias1 = topLeft(p[2], p[0]) ? 0 : -1,
                  bias2 = topLeft(p[0], p[1]) ? 0 : -1;
    const double inverseArea = 1.0 / static_cast<double>(area);
    // One texel for the whole triangle when its texture coordinates do not vary.
    const float flatTexel = flatUv && texture ? sampleAlpha(*texture, v[0]->u, v[0]->v) : 1.0f;
    Colour flat = c[0];
    flat.a *= flatTexel;
    const bool opaqueFill = flatColour && flatUv && flat.a >= 1.0f;
    const uint32_t opaquePixel = static_cast<uint32_t>(toByte(flat.r) << 16 | toByte(flat.g) << 8 | toByte(flat.b));

    // One pixel to the right changes each edge sum by -(dy) * one.
    const int64_t step[3] = {-(p[2].y - p[1].y) * kOne, -(p[0].y - p[2].y) * kOne, -(p[1].y - p[0].y) * kOne};
    const int64_t bias[3] = {bias0, bias1, bias2};
    for (int y = y0; y <= y1; ++y) {
        const Point start{static_cast<int64_t>(x0) * kOne + kOne / 2, static_cast<int64_t>(y) * kOne + kOne / 2};
        const int64_t w[3] = {edge(p[1], p[2], start), edge(p[2], p[0], start), edge(p[0], p[1], start)};
        // The row's pixels inside all three edges, x0 + [first, last]: where each edge's sum
        // (plus its fill-rule bias) is not negative.
        int64_t first = 0, last = x1 - x0;
        for (int e = 0; e < 3 && first <= last; ++e) {
            const int64_t at = w[e] + bias[e];
            if (step[e] > 0)
                first = std::max(first, at >= 0 ? 0 : (-at + step[e] - 1) / step[e]);
            else if (step[e] < 0)
                last = std::min(last, at < 0 ? -1 : at / -step[e]);
            else if (at < 0)
                last = -1;
        }
        uint32_t* row = image.pixels + static_cast<size_t>(y) * image.width;
        if (first > last) continue;
        if (opaqueFill) {
            std::fill(row + x0 + first, row + x0 + last + 1, opaquePixel);
            continue;
        }
        int64_t w0 = w[0] + step[0] * first, w1 = w[1] + step[1] * first;
        for (int x = x0 + static_cast<int>(first); x <= x0 + last; ++x, w0 += step[0], w1 += step[1]) {
            Colour src = flat;
            if (!flatColour || !flatUv) {
                const float l0 = static_cast<float>(w0 * inverseArea), l1 = static_cast<float>(w1 * inverseArea);
                const float l2 = 1.0f - l0 - l1;
                if (!flatColour) {
                    src.r = c[0].r * l0 + c[1].r * l1 + c[2].r * l2;
                    src.g = c[0].g * l0 + c[1].g * l1 + c[2].g * l2;
                    src.b = c[0].b * l0 + c[1].b * l1 + c[2].b * l2;
                    src.a = (c[0].a * l0 + c[1].a * l1 + c[2].a * l2) * flatTexel;
                }
                if (!flatUv && texture)
                    src.a *= sampleAlpha(*texture, v[0]->u * l0 + v[1]->u * l1 + v[2]->u * l2,
                                         v[0]->v * l0 + v[1]->v * l1 + v[2]->v * l2);
            }
            row[x] = blend(row[x], src);
        }
    }
}

} // namespace

Box scissorFor(const float clip[4], float offsetX, float offsetY, float scaleX, float scaleY, int framebufferHeight) {
    const float minX = (clip[0] - offsetX) * scaleX, minY = (clip[1] - offsetY) * scaleY;
    const float maxX = (clip[2] - offsetX) * scaleX, maxY = (clip[3] - offsetY) * scaleY;
    Box box;
    if (!(maxX > minX && maxY > minY)) return box;
    // glScissor((int)minX, (int)(height - maxY), (int)(maxX - minX), (int)(maxY - minY)), from
    // the bottom; as rows from the top.
    const int x = static_cast<int>(minX), width = static_cast<int>(maxX - minX);
    const int bottom = static_cast<int>(framebufferHeight - maxY), height = static_cast<int>(maxY - minY);
    box.x0 = x;
    box.x1 = x + width;
    box.y1 = framebufferHeight - bottom;
    box.y0 = box.y1 - height;
    return box;
}

bool drawTriangles(Image& image, const Vertex* vertices, size_t vertexCount, const uint16_t* indices, size_t count,
                   const Alpha8* texture, Box scissor, float offsetX, float offsetY, float scaleX, float scaleY) {
    if (!image.pixels || image.width <= 0 || image.height <= 0) return true;
    if (texture && (!texture->texels || texture->width <= 0 || texture->height <= 0)) texture = nullptr;
    Box clip{std::max(scissor.x0, 0), std::max(scissor.y0, 0), std::min(scissor.x1, image.width),
             std::min(scissor.y1, image.height)};
    if (clip.empty()) return true;
    for (size_t i = 0; i + 2 < count; i += 3) {
        if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount || indices[i + 2] >= vertexCount) return false;
        const Vertex* v[3] = {&vertices[indices[i]], &vertices[indices[i + 1]], &vertices[indices[i + 2]]};
        drawTriangle(image, v, texture, clip, offsetX, offsetY, scaleX, scaleY);
    }
    return true;
}

} // namespace barraster
