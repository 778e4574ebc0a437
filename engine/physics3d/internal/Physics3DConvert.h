// Conversions between the engine's vectors and matrices and Bullet's, for the 3d physics sources.
#pragma once
#include "engine/base/Types.h"

#include <btBulletDynamicsCommon.h>

namespace cc::physics3d {

inline btVector3 toBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 fromBt(const btVector3& v) { return Vec3(float(v.x()), float(v.y()), float(v.z())); }

// The copy is needed because btScalar may be double. Only the 3x3 part and the translation
// survive; the bottom row is dropped.
inline btTransform toBt(const Mat4& m) {
    btScalar s[16];
    for (int i = 0; i < 16; ++i) s[i] = m.m[i];
    btTransform t;
    t.setFromOpenGLMatrix(s);
    return t;
}

// The bottom row comes out as 0, 0, 0, 1 whatever matrix the transform was built from.
inline Mat4 fromBt(const btTransform& t) {
    btScalar s[16];
    t.getOpenGLMatrix(s);
    Mat4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = float(s[i]);
    return m;
}

inline btQuaternion toBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion fromBt(const btQuaternion& q) {
    return Quaternion(float(q.x()), float(q.y()), float(q.z()), float(q.w()));
}

// Hands back the same pointer so that a create method can return it directly; obj must not be
// null.
template <class T>
T* autoreleased(T* obj) {
    obj->autorelease();
    return obj;
}

} // namespace cc::physics3d
