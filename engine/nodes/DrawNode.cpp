// Draw node records, clipping node settings and the streak's trail of points.
#include "engine/nodes/DrawNode.h"
#include "engine/base/PointArray.h"
#include "engine/scene/Director.h"
#include "engine/render/Texture2D.h"
#include "engine/base/internal/Making.h"
#include <cmath>

namespace cc {

namespace {

std::vector<Vec2> pointsOf(const Vec2* points, unsigned int count) {
    if (!points) return {};
    return std::vector<Vec2>(points, points + count);
}

std::vector<Vec2> pointsOf(PointArray* array) {
    std::vector<Vec2> points;
    if (!array) return points;
    for (ssize_t i = 0; i < array->count(); ++i) points.push_back(array->getControlPointAtIndex(i));
    return points;
}

float flag(bool value) { return value ? 1.0f : 0.0f; }

} // namespace

DrawNode* DrawNode::create(float lineWidth) {
    auto* node = new DrawNode(lineWidth);
    return making::autoreleasedIf(node, node->init());
}

void DrawNode::record(const char* kind, std::vector<Vec2> points, std::vector<Color4F> colors,
                      std::vector<float> numbers) {
    _primitives.push_back(Primitive{kind, std::move(points), std::move(colors), std::move(numbers)});
}

void DrawNode::drawPoint(const Vec2& point, float pointSize, const Color4F& color) {
    record("point", {point}, {color}, {pointSize});
}

void DrawNode::drawPoints(const Vec2* points, unsigned int count, const Color4F& color) {
    record("points", pointsOf(points, count), {color});
}

void DrawNode::drawPoints(const Vec2* points, unsigned int count, float pointSize, const Color4F& color) {
    record("points", pointsOf(points, count), {color}, {pointSize});
}

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    record("line", {origin, destination}, {color});
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    record("rect", {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)}, {color});
}

void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color) {
    record("rect", {p1, p2, p3, p4}, {color});
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    record("solid rect", {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)},
           {color});
}

void DrawNode::drawPoly(const Vec2* points, unsigned int count, bool closePolygon, const Color4F& color) {
    record("poly", pointsOf(points, count), {color}, {flag(closePolygon)});
}

void DrawNode::drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color) {
    record("solid poly", pointsOf(points, count), {color});
}

void DrawNode::drawPolygon(const Vec2* points, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor) {
    if (count < 0) count = 0;
    record("polygon", pointsOf(points, static_cast<unsigned int>(count)), {fillColor, borderColor}, {borderWidth});
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, const Color4F& color) {
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1, 1, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, float scaleX, float scaleY, const Color4F& color) {
    record("circle", {center}, {color},
           {radius, angle, static_cast<float>(segments), flag(drawLineToCenter), scaleX, scaleY});
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               const Color4F& color) {
    drawSolidCircle(center, radius, angle, segments, 1, 1, color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                               float scaleY, const Color4F& color) {
    record("solid circle", {center}, {color}, {radius, angle, static_cast<float>(segments), scaleX, scaleY});
}

void DrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                              unsigned int segments, const Color4F& color) {
    record("quad bezier", {origin, control, destination}, {color}, {static_cast<float>(segments)});
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                               const Vec2& destination, unsigned int segments, const Color4F& color) {
    record("cubic bezier", {origin, control1, control2, destination}, {color}, {static_cast<float>(segments)});
}

void DrawNode::drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color) {
    record("cardinal spline", pointsOf(config), {color}, {tension, static_cast<float>(segments)});
}

void DrawNode::drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color) {
    record("catmull rom", pointsOf(points), {color}, {static_cast<float>(segments)});
}

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color) {
    record("dot", {pos}, {color}, {radius});
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color) {
    record("segment", {from, to}, {color}, {radius});
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color) {
    record("triangle", {p1, p2, p3}, {color});
}

ClippingNode* ClippingNode::create() { return create(nullptr); }

ClippingNode* ClippingNode::create(Node* stencil) {
    auto* node = new ClippingNode();
    return making::autoreleasedIf(node, node->init(stencil));
}

ClippingNode::~ClippingNode() {
    if (_stencil) _stencil->release();
}

bool ClippingNode::init(Node* stencil) {
    setStencil(stencil);
    _alphaThreshold = 1;
    _inverted = false;
    return true;
}

void ClippingNode::setStencil(Node* stencil) {
    if (stencil == _stencil) return;
    if (stencil) stencil->retain();
    if (_stencil) {
        if (_running) _stencil->onExit();
        _stencil->release();
    }
    _stencil = stencil;
    if (_stencil && _running) _stencil->onEnter();
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (_stencil) _stencil->onEnter();
}

void ClippingNode::onEnterTransitionDidFinish() {
    Node::onEnterTransitionDidFinish();
    if (_stencil) _stencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExitTransitionDidStart() {
    if (_stencil) _stencil->onExitTransitionDidStart();
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit() {
    if (_stencil) _stencil->onExit();
    Node::onExit();
}

ClippingRectangleNode* ClippingRectangleNode::create() {
    auto* node = new ClippingRectangleNode();
    return making::autoreleasedIf(node, node->init());
}

ClippingRectangleNode* ClippingRectangleNode::create(const Rect& region) {
    ClippingRectangleNode* node = create();
    node->setClippingRegion(region);
    return node;
}

StreakNode::~StreakNode() {
    if (_texture) _texture->release();
}

bool StreakNode::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture) {
    if (!init()) return false;
    _fadeTime = fade;
    _minSeg = minSeg < 0 ? 0 : minSeg;
    _stroke = stroke;
    _points.clear();
    _startingPositionInitialized = false;
    setPosition(Vec2());
    _startingPositionInitialized = false;
    setAnchorPoint(Vec2());
    setIgnoreAnchorPointForPosition(true);
    setColor(color);
    setTexture(texture);
    _blendFunc = BlendFunc{0x0302, 0x0303}; // source alpha, one minus source alpha
    return true;
}

bool StreakNode::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path) {
    Texture2D* texture = path.empty() ? nullptr : Director::getInstance()->getTextureCache()->addImage(path);
    return initWithFade(fade, minSeg, stroke, color, texture);
}

void StreakNode::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

void StreakNode::setPosition(const Vec2& position) {
    _startingPositionInitialized = true;
    Node::setPosition(position);
}

void StreakNode::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

void StreakNode::update(float delta) {
    if (!_startingPositionInitialized) return;
    for (Point& p : _points) p.age += delta;
    // Points are oldest first: drop the faded head of the list.
    size_t faded = 0;
    while (faded < _points.size() && _points[faded].age >= _fadeTime) ++faded;
    _points.erase(_points.begin(), _points.begin() + static_cast<std::ptrdiff_t>(faded));
    const Vec2 head = getPosition();
    if (!_points.empty()) {
        const Vec2 last = _points.back().position;
        const float dx = head.x - last.x, dy = head.y - last.y;
        if (std::sqrt(dx * dx + dy * dy) < _minSeg || (dx == 0 && dy == 0)) return;
    }
    _points.push_back(Point{head, 0});
}

namespace {

template <class T, class Texture>
T* createStreak(float fade, float minSeg, float stroke, const Color3B& color, Texture texture) {
    auto* streak = new T();
    return making::autoreleasedIf(streak, streak->initWithFade(fade, minSeg, stroke, color, texture));
}

} // namespace

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   Texture2D* texture) {
    return createStreak<MotionStreak>(fade, minSeg, stroke, color, texture);
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   const std::string& path) {
    return createStreak<MotionStreak, const std::string&>(fade, minSeg, stroke, color, path);
}

MotionStreak3D* MotionStreak3D::create(float fade, float minSeg, float stroke, const Color3B& color,
                                       Texture2D* texture) {
    return createStreak<MotionStreak3D>(fade, minSeg, stroke, color, texture);
}

MotionStreak3D* MotionStreak3D::create(float fade, float minSeg, float stroke, const Color3B& color,
                                       const std::string& path) {
    return createStreak<MotionStreak3D, const std::string&>(fade, minSeg, stroke, color, path);
}

void MotionStreak3D::setSweepAxis(const Vec3& axis) {
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    _sweepAxis = length > 0 ? Vec3(axis.x / length, axis.y / length, axis.z / length) : axis;
}

} // namespace cc
