// Boxes and rays in 3d space.
#include "engine/base/Geometry3D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace cc {

namespace vec3 {
// Implements boxes, planes and rays on a handful of vector helpers that read matrices column by
// column, with the translation in elements 12 to 14. Both box types build their corners in one
// helper, and both ray-box tests end in one slab test, the oriented box after the ray is turned
// into its frame. Directions are normalised when they are stored, and the distances and
// projections computed later count on that unit length.
float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

// For (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8). The test on n keeps a zero vector
// from being divided by zero.
Vec3 normalized(const Vec3& v) {
    const float n = length(v);
    return n > 0 ? scaled(v, 1.0f / n) : Vec3();
}

// The matrix's bottom row is not read and nothing is divided by w, so a perspective matrix does
// not get its full effect here.
Vec3 transformPoint(const Mat4& m, const Vec3& p) {
    const float* a = m.m;
    return Vec3(a[0] * p.x + a[4] * p.y + a[8] * p.z + a[12], a[1] * p.x + a[5] * p.y + a[9] * p.z + a[13],
                a[2] * p.x + a[6] * p.y + a[10] * p.z + a[14]);
}

// Elements 12 to 14 are left out: moving an object must not change its directions.
Vec3 transformVector(const Mat4& m, const Vec3& v) {
    const float* a = m.m;
    return Vec3(a[0] * v.x + a[4] * v.y + a[8] * v.z, a[1] * v.x + a[5] * v.y + a[9] * v.z,
                a[2] * v.x + a[6] * v.y + a[10] * v.z);
}
} // namespace vec3

using vec3::dot;
using vec3::scaled;

namespace {
Vec3 minOf(const Vec3& a, const Vec3& b) { return Vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)); }
Vec3 maxOf(const Vec3& a, const Vec3& b) { return Vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)); }

// The corners of a box given by its centre and three half-edge vectors, in the
// order AABB::getCorners documents.
void cornersOf(const Vec3& c, const Vec3& ex, const Vec3& ey, const Vec3& ez, Vec3* dst) {
    dst[0] = c - ex + ey + ez;
    dst[1] = c - ex - ey + ez;
    dst[2] = c + ex - ey + ez;
    dst[3] = c + ex + ey + ez;
    dst[4] = c + ex + ey - ez;
    dst[5] = c + ex - ey - ez;
    dst[6] = c - ex - ey - ez;
    dst[7] = c - ex + ey - ez;
}

// Slab test of a ray (origin o, direction d) against the box [lo, hi]: the entry
// distance (0 from inside) or false.
bool slabs(const Vec3& o, const Vec3& d, const Vec3& lo, const Vec3& hi, float* distance) {
    // Starting at 0 cuts off the part of the line behind the origin, and is also the answer for an
    // origin inside the box.
    float tNear = 0, tFar = FLT_MAX;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const float los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these two faces never crosses them, so only the origin's place between
        // them counts. Dividing would give 0/0 for an origin exactly on a face.
        if (ds[i] == 0) {
            if (os[i] < los[i] || os[i] > his[i]) return false;
            continue;
        }
        // From -3 in direction 1, a box from -1 to 1 is entered at 2 and left at 4. From 3 in
        // direction -1 the same faces give 4 and 2, hence the swap.
        float t1 = (los[i] - os[i]) / ds[i], t2 = (his[i] - os[i]) / ds[i];
        if (t1 > t2) std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        // The ray has left one pair of faces before entering another, or the box lies behind the
        // origin and tFar is negative.
        if (tNear > tFar) return false;
    }
    if (distance) *distance = tNear;
    return true;
}
} // namespace

// ---- AABB ----------------------------------------------------------------

Vec3 AABB::getCenter() const { return scaled(_min + _max, 0.5f); }

// Writes eight entries to dst. A reset box has no usable corners, since the subtraction overflows
// to infinity, so test isEmpty first as transform does.
void AABB::getCorners(Vec3* dst) const {
    const Vec3 half = scaled(_max - _min, 0.5f);
    cornersOf(getCenter(), Vec3(half.x, 0, 0), Vec3(0, half.y, 0), Vec3(0, 0, half.z), dst);
}

// Boxes that only touch do intersect. The empty tests are needed: a box with minimum 1 and maximum
// -1 on every axis would pass all six comparisons against one from -2 to 2.
bool AABB::intersects(const AABB& o) const {
    return !isEmpty() && !o.isEmpty() && _min.x <= o._max.x && _max.x >= o._min.x && _min.y <= o._max.y &&
           _max.y >= o._min.y && _min.z <= o._max.z && _max.z >= o._min.z;
}

bool AABB::containPoint(const Vec3& p) const {
    return p.x >= _min.x && p.x <= _max.x && p.y >= _min.y && p.y <= _max.y && p.z >= _min.z && p.z <= _max.z;
}

// A box inverted on just one axis is empty too, yet its other two axes would widen this box if it
// were not skipped.
void AABB::merge(const AABB& o) {
    if (o.isEmpty()) return;
    _min = minOf(_min, o._min);
    _max = maxOf(_max, o._max);
}

void AABB::set(const Vec3& min, const Vec3& max) {
    _min = min;
    _max = max;
}

void AABB::reset() {
    _min = Vec3(FLT_MAX, FLT_MAX, FLT_MAX);
    _max = Vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// One inverted axis is enough. A flat box or a single point, with minimum equal to maximum, is not
// empty.
bool AABB::isEmpty() const { return _min.x > _max.x || _min.y > _max.y || _min.z > _max.z; }

// Extends the present bounds instead of replacing them; call reset first for a box around these
// points alone.
void AABB::updateMinMax(const Vec3* points, ssize_t num) {
    if (!points) return;
    for (ssize_t i = 0; i < num; ++i) {
        _min = minOf(_min, points[i]);
        _max = maxOf(_max, points[i]);
    }
}

// The corners must be taken before reset wipes the bounds. The result can be looser than the
// content: a square from -1 to 1 turned by 45 degrees reaches about 1.41, and turning it back
// gives 2, not 1.
void AABB::transform(const Mat4& mat) {
    if (isEmpty()) return;
    Vec3 corners[8];
    getCorners(corners);
    reset();
    for (Vec3& c : corners) c = vec3::transformPoint(mat, c);
    updateMinMax(corners, 8);
}

// ---- OBB ----------------------------------------------------------------

OBB::OBB() { reset(); }

// An empty box becomes one of zero size at the origin, because an OBB has no empty state of its
// own.
OBB::OBB(const AABB& box) {
    reset();
    if (box.isEmpty()) return;
    _center = box.getCenter();
    _extents = scaled(box._max - box._min, 0.5f);
}

OBB::OBB(const Vec3* points, int num) {
    reset();
    if (!points || num <= 0) return;
    AABB box;
    box.updateMinMax(points, num);
    *this = OBB(box);
}

void OBB::reset() {
    _center = Vec3();
    _xAxis = Vec3(1, 0, 0);
    _yAxis = Vec3(0, 1, 0);
    _zAxis = Vec3(0, 0, 1);
    _extents = Vec3();
}

// The lengths of the given axes are dropped, not moved into the extents as transform does. The
// axes are not made perpendicular either, so the caller must pass them so.
void OBB::set(const Vec3& center, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis, const Vec3& extents) {
    _center = center;
    _xAxis = vec3::normalized(xAxis);
    _yAxis = vec3::normalized(yAxis);
    _zAxis = vec3::normalized(zAxis);
    _extents = extents;
}

bool OBB::containPoint(const Vec3& point) const {
    const Vec3 d = point - _center;
    return std::fabs(dot(d, _xAxis)) <= _extents.x && std::fabs(dot(d, _yAxis)) <= _extents.y &&
           std::fabs(dot(d, _zAxis)) <= _extents.z;
}

void OBB::getCorners(Vec3* dst) const {
    cornersOf(_center, scaled(_xAxis, _extents.x), scaled(_yAxis, _extents.y), scaled(_zAxis, _extents.z), dst);
}

// The box covers its projected centre plus or minus the sum of each half edge's share. With axes
// turned 45 degrees about z and extents of 1, the world x axis gets 0.707 + 0.707, about 1.41,
// each way. The axis need not be a unit vector when two boxes are compared on the same one.
void OBB::projectOnto(const Vec3& axis, float* lo, float* hi) const {
    const float c = dot(_center, axis);
    const float r = _extents.x * std::fabs(dot(_xAxis, axis)) + _extents.y * std::fabs(dot(_yAxis, axis)) +
                    _extents.z * std::fabs(dot(_zAxis, axis));
    *lo = c - r;
    *hi = c + r;
}

bool OBB::intersects(const OBB& other) const {
    const Vec3 mine[3] = {_xAxis, _yAxis, _zAxis}, theirs[3] = {other._xAxis, other._yAxis, other._zAxis};
    // Three face normals from each box and the nine cross products of their edges.
    Vec3 axes[15];
    int n = 0;
    for (const Vec3& a : mine) axes[n++] = a;
    for (const Vec3& a : theirs) axes[n++] = a;
    for (const Vec3& a : mine)
        for (const Vec3& b : theirs) axes[n++] = Vec3::cross(a, b);
    for (const Vec3& axis : axes) {
        if (dot(axis, axis) < 1e-12f) continue;  // parallel edges: covered by the face axes
        float aLo, aHi, bLo, bHi;
        projectOnto(axis, &aLo, &aHi);
        other.projectOnto(axis, &bLo, &bHi);
        // One axis with a gap proves the boxes apart. The comparison is strict, so touching boxes
        // intersect.
        if (aHi < bLo || bHi < aLo) return false;
    }
    return true;
}

void OBB::transform(const Mat4& mat) {
    _center = vec3::transformPoint(mat, _center);
    Vec3* axes[3] = {&_xAxis, &_yAxis, &_zAxis};
    float* extents[3] = {&_extents.x, &_extents.y, &_extents.z};
    for (int i = 0; i < 3; ++i) {
        const Vec3 v = vec3::transformVector(mat, *axes[i]);
        // Measured before the axis is normalised, because that length is the factor for the half
        // size: a matrix doubling x turns a half size of 3 on that axis into 6.
        const float scale = vec3::length(v);
        *axes[i] = vec3::normalized(v);
        *extents[i] *= scale;
    }
}

// ---- Plane and Ray ----------------------------------------------------------------

Plane::Plane(const Vec3& normal, float dist) {
    // The distance is divided by the same length as the normal, so the plane stays where it was:
    // normal (0, 0, 2) with 6 becomes (0, 0, 1) with 3, and both mean z = -3.
    const float n = vec3::length(normal);
    _normal = vec3::normalized(normal);
    _dist = n > 0 ? dist / n : dist;
}

Ray::Ray(const Vec3& origin, const Vec3& direction) { set(origin, direction); }

void Ray::set(const Vec3& origin, const Vec3& direction) {
    _origin = origin;
    _direction = vec3::normalized(direction);
}

bool Ray::intersects(const AABB& box, float* distance) const {
    return !box.isEmpty() && slabs(_origin, _direction, box._min, box._max, distance);
}

bool Ray::intersects(const OBB& box, float* distance) const {
    // In the box's frame the box is the axis-aligned [-extents, extents]; the axes are
    // unit vectors, so distances along the ray are kept.
    const Vec3 d = _origin - box._center;
    const Vec3 o(dot(d, box._xAxis), dot(d, box._yAxis), dot(d, box._zAxis));
    const Vec3 dir(dot(_direction, box._xAxis), dot(_direction, box._yAxis), dot(_direction, box._zAxis));
    const Vec3 e = box._extents;
    return slabs(o, dir, Vec3(-e.x, -e.y, -e.z), e, distance);
}

bool Ray::intersects(const Plane& plane, float* distance) const {
    const float start = plane.distanceTo(_origin);
    const float along = dot(plane._normal, _direction);
    // Tested before the parallel case, so that a ray lying in the plane counts as a hit at 0.
    if (start == 0) {
        if (distance) *distance = 0;
        return true;
    }
    if (along == 0) return false;
    // A start 3 above the plane with along at -0.5 gives 6. A negative result means the ray points
    // away from the plane.
    const float t = -start / along;
    if (t < 0) return false;
    if (distance) *distance = t;
    return true;
}

// Since the direction is made a unit vector again, distances found afterwards are in the
// transformed space, not the old one.
void Ray::transform(const Mat4& mat) {
    _origin = vec3::transformPoint(mat, _origin);
    _direction = vec3::normalized(vec3::transformVector(mat, _direction));
}

} // namespace cc
