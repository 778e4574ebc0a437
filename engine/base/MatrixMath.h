// Transform arithmetic on the engine's column-major Mat4 (m[column * 4 + row]).
#pragma once
#include "engine/base/Types.h"

namespace cc {
namespace matrix {

// The inverse of `m` into `out`; false (and `out` untouched) when `m` is singular.
bool inverse(const Mat4& m, Mat4* out);

// m × v.
Vec4 transform(const Mat4& m, const Vec4& v);

// Splits an affine `m` into scale, rotation and translation; a null pointer skips that part.
// The translation is always found; false when a scale is zero, which leaves the rotation unset.
bool decompose(const Mat4& m, Vec3* scale, Quaternion* rotation, Vec3* translation);

// m = m × translation(t): moves along m's own axes.
void translate(Mat4* m, const Vec3& t);

Mat4 createTranslation(const Vec3& t);
// Rotation about Z by `angle` radians (counter-clockwise seen from +Z).
Mat4 createRotationZ(float angle);
// Rotation of a quaternion (normalised first; a zero quaternion gives the identity).
Mat4 createRotation(const Quaternion& q);
// Rotation of `angle` radians about `axis` (normalised first; a zero axis gives the identity).
Mat4 createRotation(const Vec3& axis, float angle);

// The 2d affine transforms as matrices and back (the 2d part of m only).
Mat4 toMat4(const AffineTransform& t);
AffineTransform toAffine(const Mat4& m);
// t1 applied first, then t2.
AffineTransform concat(const AffineTransform& t1, const AffineTransform& t2);

} // namespace matrix
} // namespace cc
