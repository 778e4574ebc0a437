// Transform arithmetic on Mat4: inverse, decomposition and the common constructors.
#include "engine/base/MatrixMath.h"

#include <cmath>

namespace cc {
namespace matrix {

namespace {
// Builds, inverts and takes apart column-major 4x4 matrices, with the translation in elements 12
// to 14, and converts them to and from 2d affine transforms. The constructors write just the
// elements that differ from a default Mat4, so they count on that being the identity. One
// tolerance guards the divisions: inverse and decompose report failure with false, while the
// rotation constructors return the default matrix.
constexpr float kTolerance = 2e-37f;
}

bool inverse(const Mat4& mat, Mat4* out) {
    const float* m = mat.m;
    // 2x2 sub-determinants of the top and bottom halves.
    const float a0 = m[0] * m[5] - m[1] * m[4];
    const float a1 = m[0] * m[6] - m[2] * m[4];
    const float a2 = m[0] * m[7] - m[3] * m[4];
    const float a3 = m[1] * m[6] - m[2] * m[5];
    const float a4 = m[1] * m[7] - m[3] * m[5];
    const float a5 = m[2] * m[7] - m[3] * m[6];
    const float b0 = m[8] * m[13] - m[9] * m[12];
    const float b1 = m[8] * m[14] - m[10] * m[12];
    const float b2 = m[8] * m[15] - m[11] * m[12];
    const float b3 = m[9] * m[14] - m[10] * m[13];
    const float b4 = m[9] * m[15] - m[11] * m[13];
    const float b5 = m[10] * m[15] - m[11] * m[14];
    // Each determinant from the first two columns is multiplied by the complementary one from the
    // last two. For a uniform scale of 2, a0 is 4 and b5 is 2, giving 8. Doubles keep the products
    // from overflowing or vanishing.
    const double det = double(a0) * b5 - double(a1) * b4 + double(a2) * b3 + double(a3) * b2 - double(a4) * b1 +
                       double(a5) * b0;
    // On failure out is left untouched. The limit also keeps 1 / det below about 5e36, which a
    // float can hold. A uniform scale of 1e-12 still passes, 1e-13 does not.
    if (std::fabs(det) <= kTolerance) return false;
    // Built apart from out, so that out may point to the input matrix.
    Mat4 r;
    // These are the cofactors, already transposed, still to be divided by the determinant. For the
    // scale of 2 this one is 2 * 2 = 4, and 4 / 8 gives 0.5.
    r.m[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    r.m[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    r.m[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    r.m[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;
    r.m[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    r.m[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    r.m[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    r.m[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;
    r.m[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    r.m[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    r.m[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    r.m[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;
    r.m[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    r.m[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    r.m[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    r.m[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;
    const float scale = static_cast<float>(1.0 / det);
    for (float& v : r.m) v *= scale;
    *out = r;
    return true;
}

// Keeps the resulting w and does not divide by it; that is left to the caller.
Vec4 transform(const Mat4& mat, const Vec4& v) {
    const float* m = mat.m;
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

// Each output may be null. Translation and scale are written before the rotation is tried, so they
// are filled in even when the result is false.
bool decompose(const Mat4& mat, Vec3* scale, Quaternion* rotation, Vec3* translation) {
    const float* m = mat.m;
    if (translation) *translation = Vec3(m[12], m[13], m[14]);
    if (!scale && !rotation) return true;
    Vec3 xaxis(m[0], m[1], m[2]), yaxis(m[4], m[5], m[6]), zaxis(m[8], m[9], m[10]);
    auto length = [](const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    float sx = length(xaxis), sy = length(yaxis), sz = length(zaxis);
    // A mirrored basis (negative determinant) is taken as a negative Z scale.
    const Vec3 xy = Vec3::cross(xaxis, yaxis);
    // Lengths carry no sign, so which axis was mirrored cannot be told. A scale of (-1, 1, 1)
    // comes out as (1, 1, -1) with a half turn about y, which together give the same matrix.
    if (xy.x * zaxis.x + xy.y * zaxis.y + xy.z * zaxis.z < 0) sz = -sz;
    if (scale) *scale = Vec3(sx, sy, sz);
    if (!rotation) return true;
    // An axis of no length has no direction to take a rotation from, and the divisions below would
    // fail.
    if (std::fabs(sx) < kTolerance || std::fabs(sy) < kTolerance || std::fabs(sz) < kTolerance) return false;
    auto divide = [](Vec3 v, float s) { return Vec3(v.x / s, v.y / s, v.z / s); };
    xaxis = divide(xaxis, sx);
    yaxis = divide(yaxis, sy);
    zaxis = divide(zaxis, sz);
    // R[row][column]: the axes are the columns.
    const float r00 = xaxis.x, r10 = xaxis.y, r20 = xaxis.z;
    const float r01 = yaxis.x, r11 = yaxis.y, r21 = yaxis.z;
    const float r02 = zaxis.x, r12 = zaxis.y, r22 = zaxis.z;
    const float trace = r00 + r11 + r22;
    Quaternion& q = *rotation;
    // The branches divide by a component known to be large enough. A quarter turn about z has
    // trace 1, so s is about 0.354, and both w and z come out at 0.707.
    if (trace > 0) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q.w = 0.25f / s;
        q.x = (r21 - r12) * s;
        q.y = (r02 - r20) * s;
        q.z = (r10 - r01) * s;
    } else if (r00 > r11 && r00 > r22) {
        // With a small or negative trace w may be 0, so the largest diagonal element picks the
        // component to start from. A half turn about x has diagonal 1, -1, -1: s is 4, x is 1 and
        // w is 0.
        const float s = 2.0f * std::sqrt(1.0f + r00 - r11 - r22);
        q.w = (r21 - r12) / s;
        q.x = 0.25f * s;
        q.y = (r01 + r10) / s;
        q.z = (r02 + r20) / s;
    } else if (r11 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r11 - r00 - r22);
        q.w = (r02 - r20) / s;
        q.x = (r01 + r10) / s;
        q.y = 0.25f * s;
        q.z = (r12 + r21) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + r22 - r00 - r11);
        q.w = (r10 - r01) / s;
        q.x = (r02 + r20) / s;
        q.y = (r12 + r21) / s;
        q.z = 0.25f * s;
    }
    return true;
}

// Moves along the matrix's own axes, as if the translation were applied before it: on a matrix
// scaling by 2, a t.x of 3 adds 6 to element 12.
void translate(Mat4* mat, const Vec3& t) {
    float* m = mat->m;
    for (int row = 0; row < 4; ++row) m[12 + row] += m[row] * t.x + m[4 + row] * t.y + m[8 + row] * t.z;
}

Mat4 createTranslation(const Vec3& t) {
    Mat4 r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

// The angle is in radians, and a positive one turns the x axis towards the y axis.
Mat4 createRotationZ(float angle) {
    Mat4 r;
    const float c = std::cos(angle), s = std::sin(angle);
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
}

Mat4 createRotation(const Quaternion& quat) {
    Mat4 r;
    // Dividing by the length lets a quaternion that is not a unit one still give a pure rotation
    // without scale.
    const float n = std::sqrt(quat.x * quat.x + quat.y * quat.y + quat.z * quat.z + quat.w * quat.w);
    if (n < kTolerance) return r;
    const float x = quat.x / n, y = quat.y / n, z = quat.z / n, w = quat.w / n;
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx2 = x * x2, yy2 = y * y2, zz2 = z * z2;
    const float xy2 = x * y2, xz2 = x * z2, yz2 = y * z2;
    const float wx2 = w * x2, wy2 = w * y2, wz2 = w * z2;
    // With z and w both 0.707, zz2 and wz2 are 1, so the first column becomes (0, 1, 0): a quarter
    // turn about z.
    r.m[0] = 1.0f - yy2 - zz2;
    r.m[1] = xy2 + wz2;
    r.m[2] = xz2 - wy2;
    r.m[4] = xy2 - wz2;
    r.m[5] = 1.0f - xx2 - zz2;
    r.m[6] = yz2 + wx2;
    r.m[8] = xz2 + wy2;
    r.m[9] = yz2 - wx2;
    r.m[10] = 1.0f - xx2 - yy2;
    return r;
}

// The axis may have any length above the tolerance. For (0, 0, 1) the terms reduce to those of
// createRotationZ.
Mat4 createRotation(const Vec3& axis, float angle) {
    Mat4 r;
    const float n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (n < kTolerance) return r;
    const float x = axis.x / n, y = axis.y / n, z = axis.z / n;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    r.m[0] = c + t * x * x;
    r.m[1] = t * x * y + s * z;
    r.m[2] = t * x * z - s * y;
    r.m[4] = t * x * y - s * z;
    r.m[5] = c + t * y * y;
    r.m[6] = t * y * z + s * x;
    r.m[8] = t * x * z + s * y;
    r.m[9] = t * y * z - s * x;
    r.m[10] = c + t * z * z;
    return r;
}

Mat4 toMat4(const AffineTransform& t) {
    Mat4 m;
    m.m[0] = t.a;
    m.m[1] = t.b;
    m.m[4] = t.c;
    m.m[5] = t.d;
    m.m[12] = t.tx;
    m.m[13] = t.ty;
    return m;
}

// Keeps the x and y parts only. A transform sent through toMat4 comes back unchanged, but a matrix
// with depth or tilt loses it here.
AffineTransform toAffine(const Mat4& m) {
    AffineTransform t;
    t.a = m.m[0];
    t.b = m.m[1];
    t.c = m.m[4];
    t.d = m.m[5];
    t.tx = m.m[12];
    t.ty = m.m[13];
    return t;
}

// Applies t1 first, then t2. Moving by 1 and then scaling by 2 gives a tx of 2; with the arguments
// swapped it is 1.
AffineTransform concat(const AffineTransform& t1, const AffineTransform& t2) {
    AffineTransform r;
    r.a = t1.a * t2.a + t1.b * t2.c;
    r.b = t1.a * t2.b + t1.b * t2.d;
    r.c = t1.c * t2.a + t1.d * t2.c;
    r.d = t1.c * t2.b + t1.d * t2.d;
    r.tx = t1.tx * t2.a + t1.ty * t2.c + t2.tx;
    r.ty = t1.tx * t2.b + t1.ty * t2.d + t2.ty;
    return r;
}

} // namespace matrix
} // namespace cc
