/*
 * Turns drawing calls into a log instead of pixels: each call appends a Request with a shape name,
 * a point count and the colour in force. Coordinates are discarded. Colour and point size are
 * shared state that stays set until changed, also across takeRequests(), which hands over the log
 * oldest first and empties it.
 */
#include "engine/DrawPrimitives.h"

#include <deque>

namespace cc {
namespace DrawPrimitives {
namespace {
constexpr size_t kKept = 4096;
Color4F g_color{1, 1, 1, 1};
float g_pointSize = 1;
std::deque<Request> g_requests;

void record(const char* shape, size_t points) {
    // Bounds the log when nobody collects it: the 4097th request pushes out the first.
    if (g_requests.size() == kKept) g_requests.pop_front();
    g_requests.push_back({shape, points, g_color});
}

void recordFilled(const char* shape, size_t points, const Color4F& color) {
    // record() reads the shared colour, so the fill colour is swapped in for one call and then
    // restored; later outlines keep the colour the caller had set.
    const Color4F kept = g_color;
    g_color = color;
    record(shape, points);
    g_color = kept;
}
} // namespace

void drawPoint(const Vec2&) { record("point", 1); }
// A null array is logged with 0 points, whatever count says.
void drawPoints(const Vec2* points, unsigned int count) { record("points", points ? count : 0); }
void drawLine(const Vec2&, const Vec2&) { record("line", 2); }
void drawRect(const Vec2&, const Vec2&) { record("rect", 4); }
void drawSolidRect(const Vec2&, const Vec2&, const Color4F& color) { recordFilled("solidRect", 4, color); }
void drawPoly(const Vec2* points, unsigned int count, bool closePolygon) {
    record(closePolygon ? "closedPoly" : "poly", points ? count : 0);
}
void drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color) {
    recordFilled("solidPoly", points ? count : 0, color);
}
// Logs the segment count as given, not a number of vertices.
void drawCircle(const Vec2&, float, float, unsigned int segments, bool, float, float) { record("circle", segments); }
void drawSolidCircle(const Vec2&, float, float, unsigned int segments, float, float) {
    record("solidCircle", segments);
}
void drawQuadBezier(const Vec2&, const Vec2&, const Vec2&, unsigned int segments) { record("quadBezier", segments); }
void drawCubicBezier(const Vec2&, const Vec2&, const Vec2&, const Vec2&, unsigned int segments) {
    record("cubicBezier", segments);
}
void drawCatmullRom(const std::vector<Vec2>& points, unsigned int) { record("catmullRom", points.size()); }
void drawCardinalSpline(const std::vector<Vec2>& points, float, unsigned int) {
    record("cardinalSpline", points.size());
}
void setDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Maps bytes to the 0 to 1 range: 255 gives 1.0 and 51 gives 0.2.
    g_color = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}
void setDrawColor4F(float r, float g, float b, float a) { g_color = {r, g, b, a}; }
void setPointSize(float size) { g_pointSize = size; }

Color4F getDrawColor() { return g_color; }
float getPointSize() { return g_pointSize; }

std::vector<Request> takeRequests() {
    std::vector<Request> out(g_requests.begin(), g_requests.end());
    g_requests.clear();
    return out;
}

} // namespace DrawPrimitives
} // namespace cc
