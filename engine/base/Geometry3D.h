// Boxes and rays in 3d space: the axis-aligned box, the oriented box, the ray and the plane.
#pragma once
#include "engine/base/Types.h"

namespace cc {

// Vector helpers the 3d geometry shares.
namespace vec3 {
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 scaled(const Vec3& v, float s) { return Vec3(v.x * s, v.y * s, v.z * s); }
float length(const Vec3& v);
// The unit vector along v; the zero vector stays zero.
Vec3 normalized(const Vec3& v);
// The matrix applied to a point (w = 1) and to a direction (w = 0).
Vec3 transformPoint(const Mat4& m, const Vec3& p);
Vec3 transformVector(const Mat4& m, const Vec3& v);
} // namespace vec3

// An axis-aligned box. An empty box (after reset, or made without corners) has its
// minimum above its maximum, so that merging a point or a box into it gives that
// point or box.
struct AABB {
    Vec3 _min, _max;
    AABB() { reset(); }
    AABB(const Vec3& min, const Vec3& max) : _min(min), _max(max) {}

    Vec3 getCenter() const;
    // The eight corners: near face (z max) left-top, left-bottom, right-bottom, right-top,
    // then the far face (z min) right-top, right-bottom, left-bottom, left-top.
    void getCorners(Vec3* dst) const;
    bool intersects(const AABB& other) const;
    bool containPoint(const Vec3& point) const;
    void merge(const AABB& other);
    void set(const Vec3& min, const Vec3& max);
    void reset();
    bool isEmpty() const;
    // Grows the box to hold `num` points (none when num is not positive).
    void updateMinMax(const Vec3* points, ssize_t num);
    // The box around the eight transformed corners.
    void transform(const Mat4& mat);
};

// A box with its own axes: centre, three unit axes and the half sizes along them.
struct OBB {
    Vec3 _center;
    Vec3 _xAxis, _yAxis, _zAxis;
    Vec3 _extents;
    OBB();
    explicit OBB(const AABB& box);
    // The box along the world axes around `num` points.
    OBB(const Vec3* points, int num);

    bool containPoint(const Vec3& point) const;
    void set(const Vec3& center, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis, const Vec3& extents);
    void reset();
    // Eight corners in the order of AABB::getCorners, on the box's own axes.
    void getCorners(Vec3* dst) const;
    // Separating-axis test over the fifteen candidate axes.
    bool intersects(const OBB& other) const;
    // Centre as a point, axes as directions (renormalised); extents scale with the axes.
    void transform(const Mat4& mat);

private:
    void projectOnto(const Vec3& axis, float* lo, float* hi) const;
};

// The plane n . p + dist = 0 with a unit normal n.
struct Plane {
    Vec3 _normal{0, 0, 1};
    float _dist = 0;
    Plane() = default;
    Plane(const Vec3& normal, float dist);
    float distanceTo(const Vec3& point) const { return vec3::dot(_normal, point) + _dist; }
};

// A half-line from an origin along a unit direction.
struct Ray {
    Vec3 _origin;
    Vec3 _direction{0, 0, 1};
    Ray() = default;
    Ray(const Vec3& origin, const Vec3& direction);

    void set(const Vec3& origin, const Vec3& direction);
    // True when the ray meets the box; `distance` (when given) gets the distance from
    // the origin to the first point of the box on the ray, 0 for an origin inside it.
    bool intersects(const AABB& box, float* distance = nullptr) const;
    bool intersects(const OBB& box, float* distance = nullptr) const;
    bool intersects(const Plane& plane, float* distance = nullptr) const;
    void transform(const Mat4& mat);
};

} // namespace cc
