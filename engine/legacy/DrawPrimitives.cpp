// Immediate drawing of shapes: every call is recorded, and drawn on the context when one is current.
#include "engine/legacy/DrawPrimitives.h"

#include "engine/scene/Director.h"
#include "engine/render/GLState.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace cc {
namespace DrawPrimitives {
namespace {
constexpr size_t kKept = 4096;
constexpr float kPi = 3.14159265358979323846f;
Color4F g_color{1, 1, 1, 1};
float g_pointSize = 1;
std::deque<Request> g_requests;

void record(const char* shape, size_t points, const Color4F& color) {
    if (g_requests.size() == kKept) g_requests.pop_front();
    g_requests.push_back({shape, points, color});
}

// Draws the vertices (in the coordinates of the director's model-view matrix) in one
// colour with the fixed-function pipeline of the compatibility context. The script's
// program, array buffer and generic attribute 0 are put back as they were.
void drawVertices(GLenum mode, const Vec2* vertices, size_t count, const Color4F& color) {
    if (!GL::hasContext() || !vertices || count == 0) return;
    Director* director = Director::getInstance();
    const Mat4 mvp = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) *
                     director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // The state layer's record says what to put back: nothing is asked of GL.
    GL::DrawState saved = GL::knownDrawState();
    saved.parts &= GL::DrawState::PROGRAM | GL::DrawState::ARRAY_BUFFER;
    saved.textureUnits = 0;
    const uint32_t attributes = GL::getEnabledVertexAttribs();
    GL::useProgram(0);
    GL::bindArrayBuffer(0);
    GL::enableVertexAttribs(attributes & ~1u);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(mvp.m);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor4f(color.r, color.g, color.b, color.a);
    if (mode == GL_POINTS) glPointSize(g_pointSize);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(Vec2), vertices);
    glDrawArrays(mode, 0, static_cast<GLsizei>(std::min<size_t>(count, 1u << 30)));
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    GL::enableVertexAttribs(attributes);
    GL::applyDrawState(saved);
}

void shape(const char* name, size_t points, GLenum mode, const Vec2* vertices, size_t count,
           const Color4F& color = g_color) {
    record(name, points, color);
    drawVertices(mode, vertices, count, color);
}

// The points of a circle (or an ellipse, scaled) from `angle`, `segments` of them.
std::vector<Vec2> ring(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                       float scaleY) {
    std::vector<Vec2> points;
    if (segments == 0 || !GL::hasContext()) return points;
    points.reserve(segments + 2);
    const float step = 2 * kPi / static_cast<float>(segments);
    for (unsigned int i = 0; i < segments; ++i) {
        const float a = angle + step * static_cast<float>(i);
        points.emplace_back(center.x + radius * std::cos(a) * scaleX, center.y + radius * std::sin(a) * scaleY);
    }
    return points;
}

// A curve through `segments` + 1 points, point(t) for t from 0 to 1.
template <typename Point>
std::vector<Vec2> curve(unsigned int segments, Point point) {
    std::vector<Vec2> points;
    if (segments == 0 || !GL::hasContext()) return points;
    points.reserve(segments + 1);
    for (unsigned int i = 0; i <= segments; ++i) points.push_back(point(static_cast<float>(i) / segments));
    return points;
}

Vec2 mix(float a, const Vec2& p, float b, const Vec2& q) { return Vec2(a * p.x + b * q.x, a * p.y + b * q.y); }

// A cardinal spline through `points`: segment k runs from point k to point k + 1, and
// its neighbours (clamped at the ends) give the tangents.
void spline(const char* name, const std::vector<Vec2>& points, float tension, unsigned int segments) {
    std::vector<Vec2> line;
    const long n = static_cast<long>(points.size());
    if (n > 0) {
        auto at = [&](long i) { return points[static_cast<size_t>(std::clamp<long>(i, 0, n - 1))]; };
        const float s = (1 - tension) / 2;
        line = curve(segments, [&](float t) {
            if (n == 1) return points[0];
            const float scaled = t * static_cast<float>(n - 1);
            const long k = std::min(static_cast<long>(scaled), n - 2);
            const float u = scaled - static_cast<float>(k);
            const float u2 = u * u, u3 = u2 * u;
            const float b1 = s * (-u3 + 2 * u2 - u);
            const float b2 = s * (-u3 + u2) + (2 * u3 - 3 * u2 + 1);
            const float b3 = s * (u3 - 2 * u2 + u) + (-2 * u3 + 3 * u2);
            const float b4 = s * (u3 - u2);
            const Vec2 p0 = at(k - 1), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
            return Vec2(p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4, p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
        });
    }
    shape(name, points.size(), GL_LINE_STRIP, line.data(), line.size());
}
} // namespace

void drawPoint(const Vec2& point) { shape("point", 1, GL_POINTS, &point, 1); }
void drawPoints(const Vec2* points, unsigned int count) {
    shape("points", points ? count : 0, GL_POINTS, points, count);
}
void drawLine(const Vec2& origin, const Vec2& destination) {
    const Vec2 line[2] = {origin, destination};
    shape("line", 2, GL_LINES, line, 2);
}
void drawRect(const Vec2& origin, const Vec2& destination) {
    const Vec2 corners[4] = {origin, {destination.x, origin.y}, destination, {origin.x, destination.y}};
    shape("rect", 4, GL_LINE_LOOP, corners, 4);
}
void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    const Vec2 corners[4] = {origin, {destination.x, origin.y}, destination, {origin.x, destination.y}};
    shape("solidRect", 4, GL_TRIANGLE_FAN, corners, 4, color);
}
void drawPoly(const Vec2* points, unsigned int count, bool closePolygon) {
    shape(closePolygon ? "closedPoly" : "poly", points ? count : 0, closePolygon ? GL_LINE_LOOP : GL_LINE_STRIP,
          points, count);
}
void drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color) {
    shape("solidPoly", points ? count : 0, GL_TRIANGLE_FAN, points, count, color);
}
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY) {
    std::vector<Vec2> points = ring(center, radius, angle, segments, scaleX, scaleY);
    if (!points.empty()) {
        points.push_back(points.front());
        if (drawLineToCenter) points.push_back(center);
    }
    shape("circle", segments, GL_LINE_STRIP, points.data(), points.size());
}
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY) {
    const std::vector<Vec2> points = ring(center, radius, angle, segments, scaleX, scaleY);
    shape("solidCircle", segments, GL_TRIANGLE_FAN, points.data(), points.size());
}
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments) {
    const auto points = curve(segments, [&](float t) {
        const float u = 1 - t;
        const Vec2 a = mix(u * u, origin, 2 * u * t, control);
        return mix(1, a, t * t, destination);
    });
    shape("quadBezier", segments, GL_LINE_STRIP, points.data(), points.size());
}
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments) {
    const auto points = curve(segments, [&](float t) {
        const float u = 1 - t;
        const Vec2 a = mix(u * u * u, origin, 3 * u * u * t, control1);
        const Vec2 b = mix(3 * u * t * t, control2, t * t * t, destination);
        return mix(1, a, 1, b);
    });
    shape("cubicBezier", segments, GL_LINE_STRIP, points.data(), points.size());
}
void drawCatmullRom(const std::vector<Vec2>& points, unsigned int segments) {
    // A Catmull-Rom spline is the cardinal spline of tension one half.
    spline("catmullRom", points, 0.5f, segments);
}
void drawCardinalSpline(const std::vector<Vec2>& points, float tension, unsigned int segments) {
    spline("cardinalSpline", points, tension, segments);
}
void setDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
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
