// Immediate drawing of shapes: every call is recorded, and drawn on the context when one is current.
#include "engine/legacy/DrawPrimitives.h"

#include "engine/nodes/DrawNodeGeometry.h"
#include "engine/render/GLState.h"
#include "engine/scene/Director.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace cc {
namespace DrawPrimitives {
namespace {
// Turns points, lines, polygons, circles and curves into vertex lists and hands them to shape(),
// which first logs a request and then draws with fixed-function GL. The draw colour, the point
// size and the request log are shared by all callers and stay set between calls, so setters affect
// later drawing. Logging does not depend on a context, so takeRequests() reports what was asked
// even where nothing could be drawn. Curve points are computed only when a context exists and
// there are segments to draw.
constexpr size_t kKept = 4096;
Color4F g_color{1, 1, 1, 1};
float g_pointSize = 1;
std::deque<Request> g_requests;

// Makes room before adding, so the log never exceeds kKept even if nobody takes the requests: the
// 4097th request pushes out the first.
void record(const char* shape, size_t points, const Color4F& color) {
    if (g_requests.size() == kKept) g_requests.pop_front();
    g_requests.push_back({shape, points, color});
}

// Draws the vertices (in the coordinates of the director's model-view matrix) in one
// colour with the fixed-function pipeline of the compatibility context. The script's
// program, array buffer and generic attribute 0 are put back as they were.
void drawVertices(GLenum mode, const Vec2* vertices, size_t count, const Color4F& color) {
    // An empty list ends here, which is how a circle of zero segments is logged yet draws nothing.
    if (!GL::hasContext() || !vertices || count == 0) return;
    Director* director = Director::getInstance();
    const Mat4 mvp = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) *
                     director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // The state layer's record says what to put back: nothing is asked of GL.
    GL::DrawState saved = GL::knownDrawState();
    // Narrows what is put back to the two parts changed below; other recorded state is left alone.
    saved.parts &= GL::DrawState::PROGRAM | GL::DrawState::ARRAY_BUFFER;
    saved.textureUnits = 0;
    const uint32_t attributes = GL::getEnabledVertexAttribs();
    // Program 0 selects the fixed-function pipeline. Array buffer 0 is needed because
    // glVertexPointer would otherwise read the pointer as an offset into the bound buffer.
    GL::useProgram(0);
    GL::bindArrayBuffer(0);
    // Clears bit 0 and keeps the rest, for example 0b101 becomes 0b100. Generic attribute 0 stands
    // for the vertex position in a compatibility context and would compete with the client array.
    GL::enableVertexAttribs(attributes & ~1u);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // The whole product goes into the projection matrix, so the model-view matrix must be the
    // identity or the vertices would be transformed twice.
    glLoadMatrixf(mvp.m);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor4f(color.r, color.g, color.b, color.a);
    if (mode == GL_POINTS) glPointSize(g_pointSize);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(Vec2), vertices);
    // The cap keeps the count positive when it is narrowed to the signed GLsizei.
    glDrawArrays(mode, 0, static_cast<GLsizei>(std::min<size_t>(count, 1u << 30)));
    glDisableClientState(GL_VERTEX_ARRAY);
    // Model-view is still the current mode here, so its stack is popped first; each push needs its
    // pop on the matching stack.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    GL::enableVertexAttribs(attributes);
    GL::applyDrawState(saved);
}

// The default colour is read at each call, so it is the draw colour in force at that moment.
// `points` is what the log reports and `count` is what is drawn; they differ for curves.
void shape(const char* name, size_t points, GLenum mode, const Vec2* vertices, size_t count,
           const Color4F& color = g_color) {
    record(name, points, color);
    drawVertices(mode, vertices, count, color);
}

// Curves are drawn with at most kMaxCurveSegments segments, as draw nodes draw them; none
// for zero segments, and nothing is computed without a context.
unsigned int drawnSegments(unsigned int segments) { return std::min(segments, kMaxCurveSegments); }

std::vector<Vec2> ring(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                       float scaleY) {
    if (segments == 0 || !GL::hasContext()) return {};
    return ellipsePoints(center, radius, angle, segments, scaleX, scaleY);
}

// The request carries the number of points given, whatever the number of segments.
void spline(const char* name, const std::vector<Vec2>& points, float tension, unsigned int segments) {
    std::vector<Vec2> line;
    if (segments > 0 && GL::hasContext()) line = cardinalSplinePoints(points, tension, segments);
    shape(name, points.size(), GL_LINE_STRIP, line.data(), line.size());
}
} // namespace

void drawPoint(const Vec2& point) { shape("point", 1, GL_POINTS, &point, 1); }
// A null list is logged with zero points, whatever count came with it.
void drawPoints(const Vec2* points, unsigned int count) {
    shape("points", points ? count : 0, GL_POINTS, points, count);
}
void drawLine(const Vec2& origin, const Vec2& destination) {
    const Vec2 line[2] = {origin, destination};
    shape("line", 2, GL_LINES, line, 2);
}
void drawRect(const Vec2& origin, const Vec2& destination) {
    // The corners go round the rectangle so that the loop does not cross itself: (0,0) and (2,1)
    // give (0,0), (2,0), (2,1), (0,1).
    const Vec2 corners[4] = {origin, {destination.x, origin.y}, destination, {origin.x, destination.y}};
    shape("rect", 4, GL_LINE_LOOP, corners, 4);
}
void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    const Vec2 corners[4] = {origin, {destination.x, origin.y}, destination, {origin.x, destination.y}};
    shape("solidRect", 4, GL_TRIANGLE_FAN, corners, 4, color);
}
// A closed polygon differs in its name in the log and in the last edge, which GL_LINE_LOOP adds
// from the last point back to the first.
void drawPoly(const Vec2* points, unsigned int count, bool closePolygon) {
    shape(closePolygon ? "closedPoly" : "poly", points ? count : 0, closePolygon ? GL_LINE_LOOP : GL_LINE_STRIP,
          points, count);
}
// The fan spreads from the first point, which fills a convex outline exactly.
void drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color) {
    shape("solidPoly", points ? count : 0, GL_TRIANGLE_FAN, points, count, color);
}
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY) {
    std::vector<Vec2> points = ring(center, radius, angle, segments, scaleX, scaleY);
    // A line strip does not close itself, so the first point is repeated. The centre must come
    // after it, so that the extra line runs from the starting point inwards. The check guards
    // front(), which an empty ring does not have.
    if (!points.empty()) {
        points.push_back(points.front());
        if (drawLineToCenter) points.push_back(center);
    }
    shape("circle", drawnSegments(segments), GL_LINE_STRIP, points.data(), points.size());
}
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY) {
    // The fan starts on the ring itself, so neither the centre nor a repeated first point is
    // needed.
    const std::vector<Vec2> points = ring(center, radius, angle, segments, scaleX, scaleY);
    shape("solidCircle", drawnSegments(segments), GL_TRIANGLE_FAN, points.data(), points.size());
}
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments) {
    std::vector<Vec2> points;
    // Without points the call still reaches shape() and is logged with its capped segment count.
    if (segments > 0 && GL::hasContext()) points = quadBezierPoints(origin, control, destination, segments);
    shape("quadBezier", drawnSegments(segments), GL_LINE_STRIP, points.data(), points.size());
}
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments) {
    std::vector<Vec2> points;
    if (segments > 0 && GL::hasContext()) points = cubicBezierPoints(origin, control1, control2, destination, segments);
    shape("cubicBezier", drawnSegments(segments), GL_LINE_STRIP, points.data(), points.size());
}
void drawCatmullRom(const std::vector<Vec2>& points, unsigned int segments) {
    // A Catmull-Rom spline is the cardinal spline of tension one half.
    spline("catmullRom", points, 0.5f, segments);
}
void drawCardinalSpline(const std::vector<Vec2>& points, float tension, unsigned int segments) {
    spline("cardinalSpline", points, tension, segments);
}
void setDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Maps 0..255 to 0..1, for example 128 to about 0.502.
    g_color = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}
void setDrawColor4F(float r, float g, float b, float a) { g_color = {r, g, b, a}; }
void setPointSize(float size) { g_pointSize = size; }

Color4F getDrawColor() { return g_color; }
float getPointSize() { return g_pointSize; }

// Hands the requests over oldest first and empties the log, so a second take with no drawing in
// between returns nothing.
std::vector<Request> takeRequests() {
    std::vector<Request> out(g_requests.begin(), g_requests.end());
    g_requests.clear();
    return out;
}

} // namespace DrawPrimitives
} // namespace cc
