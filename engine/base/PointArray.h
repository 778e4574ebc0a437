// Point arrays: the control points of splines, for spline actions and drawing.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <vector>

namespace cc {

// Control points of a spline, in order.
class PointArray : public Ref {
public:
    static PointArray* create(ssize_t capacity);
    PointArray() = default;
    void addControlPoint(const Vec2& point) { _points.push_back(point); }
    void insertControlPoint(const Vec2& point, ssize_t index);
    void replaceControlPoint(const Vec2& point, ssize_t index);
    void removeControlPointAtIndex(ssize_t index);
    // Indices outside the array read its nearest end (an empty array reads zero).
    Vec2 getControlPointAtIndex(ssize_t index) const;
    ssize_t count() const { return static_cast<ssize_t>(_points.size()); }
    PointArray* clone() const;
    PointArray* reverse() const;
    void reverseInline();

private:
    std::vector<Vec2> _points;
};

// The point at `t` (0 .. 1) between p1 and p2 of a cardinal spline through p0 .. p3.
Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t);

} // namespace cc
