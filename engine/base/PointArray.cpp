// Point arrays and the cardinal spline through their points.
#include "engine/base/PointArray.h"
#include "engine/base/internal/Making.h"
#include <algorithm>

namespace cc {

using making::autoreleased;

Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t) {
    float t2 = t * t;
    float t3 = t2 * t;
    // A tension of 1 makes s zero, so p0 and p3 drop out; 0 gives 0.5, the Catmull-Rom curve.
    float s = (1 - tension) / 2;
    float b1 = s * ((-t3 + (2 * t2)) - t);
    float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    float b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
    float b4 = s * (t3 - t2);
    // The weights sum to 1. At t = 0 only b2 is left and at t = 1 only b3, so segments meet at the
    // control points; t = 0.5 with s = 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625.
    return Vec2(p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4, p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
}

PointArray* PointArray::create(ssize_t capacity) {
    auto* points = new PointArray();
    // The cap limits only the room reserved up front; the array can still grow past it.
    if (capacity > 0) points->_points.reserve(static_cast<size_t>(std::min<ssize_t>(capacity, 1 << 20)));
    return autoreleased(points);
}

void PointArray::insertControlPoint(const Vec2& point, ssize_t index) {
    // count() itself is allowed and appends; a negative index inserts at the front.
    index = std::max<ssize_t>(0, std::min(index, count()));
    _points.insert(_points.begin() + index, point);
}

void PointArray::replaceControlPoint(const Vec2& point, ssize_t index) {
    if (index >= 0 && index < count()) _points[static_cast<size_t>(index)] = point;
}

void PointArray::removeControlPointAtIndex(ssize_t index) {
    if (index >= 0 && index < count()) _points.erase(_points.begin() + index);
}

Vec2 PointArray::getControlPointAtIndex(ssize_t index) const {
    // Must precede the clamp, which would turn count() - 1 = -1 into index 0 of an empty vector.
    if (_points.empty()) return Vec2();
    index = std::max<ssize_t>(0, std::min(index, count() - 1));
    return _points[static_cast<size_t>(index)];
}

PointArray* PointArray::clone() const {
    auto* copy = new PointArray();
    copy->_points = _points;
    return autoreleased(copy);
}

PointArray* PointArray::reverse() const {
    // clone() has already passed the copy through autoreleased, so it is returned as is.
    auto* copy = clone();
    copy->reverseInline();
    return copy;
}

void PointArray::reverseInline() { std::reverse(_points.begin(), _points.end()); }

} // namespace cc
