// Math and value types of the engine: vectors, sizes, rectangles, matrices, colours.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

namespace cc {

// Plain value types with public fields, copied freely and owning nothing. Rect is built from Vec2
// and Size, and the vertex from Vec3, Color4B and Tex2F. Equality is exact, with no tolerance, so
// results of float arithmetic that differ in the last bit compare unequal. The named constants are
// only declared here; Types.cpp defines them.
struct Vec2 {
    float x = 0, y = 0;
    Vec2() = default;
    Vec2(float x_, float y_) : x(x_), y(y_) {}
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vec2& o) const { return !(*this == o); }
    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    float length() const { return std::sqrt(x * x + y * y); }
    static const Vec2 ZERO;
};
using Point = Vec2;

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    // The order of the operands sets the sign: x cross y, (1,0,0) and (0,1,0), gives (0,0,1), and
    // swapping them gives (0,0,-1).
    static Vec3 cross(const Vec3& a, const Vec3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    Vec4() = default;
    Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const Vec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

struct Size {
    float width = 0, height = 0;
    Size() = default;
    Size(float w, float h) : width(w), height(h) {}
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
    static const Size ZERO;
};

// An origin and an extent; the maxima are computed, not stored. A negative size is not normalised:
// it puts the maximum below the minimum, and containsPoint then holds for no point.
struct Rect {
    Vec2 origin;
    Size size;
    Rect() = default;
    Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
    float getMinX() const { return origin.x; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMaxY() const { return origin.y + size.height; }
    // All four edges count as inside, so a rectangle of zero size contains its own origin, and two
    // that touch both contain the shared edge.
    bool containsPoint(const Vec2& p) const {
        return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
    }
    // The smallest rectangle holding both.
    Rect unionWithRect(const Rect& o) const {
        // The minimum corner comes first because the size is measured from it. An empty rectangle
        // still counts as a place: (0,0,0,0) joined with (5,5,1,1) gives (0,0,6,6).
        const float x0 = std::fmin(getMinX(), o.getMinX()), y0 = std::fmin(getMinY(), o.getMinY());
        return Rect(x0, y0, std::fmax(getMaxX(), o.getMaxX()) - x0, std::fmax(getMaxY(), o.getMaxY()) - y0);
    }
    static const Rect ZERO;
};

// The default is the identity rotation. Equality is by component, so q and -q compare unequal
// although they stand for the same rotation.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    Quaternion() = default;
    Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Column-major 4x4 matrix, m[0..15].
struct Mat4 {
    // Column c, row r is at m[c * 4 + r], so the last column is m[12..15].
    float m[16];
    Mat4() { setIdentity(); }
    void setIdentity() {
        std::memset(m, 0, sizeof(m));
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
    // Compares bytes, unlike the other types here: 0 and -0 differ, and a NaN equals one with the
    // same bits.
    bool operator==(const Mat4& o) const { return std::memcmp(m, o.m, sizeof(m)) == 0; }
    // On column vectors the product applies `o` first, then this matrix. The result is built apart
    // from both operands, so a = a * b works.
    Mat4 operator*(const Mat4& o) const {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int rr = 0; rr < 4; ++rr) {
                float s = 0;
                // Row rr of this matrix times column c of `o`: r.m[12] is m[0] * o.m[12] + m[4] *
                // o.m[13] + m[8] * o.m[14] + m[12] * o.m[15].
                for (int k = 0; k < 4; ++k) s += m[k * 4 + rr] * o.m[c * 4 + k];
                r.m[c * 4 + rr] = s;
            }
        return r;
    }
    static const Mat4 IDENTITY;
};

// The default is the identity: a unit diagonal and no translation.
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1;
    float tx = 0, ty = 0;
    bool operator==(const AffineTransform& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
    }
    static const AffineTransform IDENTITY;
};

struct Color3B {
    uint8_t r = 0, g = 0, b = 0;
    Color3B() = default;
    Color3B(uint8_t r_, uint8_t g_, uint8_t b_) : r(r_), g(g_), b(b_) {}
    bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
    static const Color3B WHITE;
    static const Color3B BLUE;
};

// The default is fully transparent black, so alpha must be set for the colour to show under alpha
// blending.
struct Color4B {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    Color4B() = default;
    Color4B(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Nothing clamps the channels, so values outside 0..1 are kept.
struct Color4F {
    float r = 0, g = 0, b = 0, a = 0;
    Color4F() = default;
    Color4F(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Texture coordinates of a vertex.
struct Tex2F {
    float u = 0, v = 0;
};

// One vertex of a textured polygon: position, colour, texture coordinates.
struct V3F_C4B_T2F {
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// The default suits colours already multiplied by their alpha: the source is added whole to the
// destination scaled by 1 - alpha. A source of 0.5 at alpha 0.5 over 1 gives 0.5 + 0.5 = 1.
struct BlendFunc {
    unsigned int src = 1;      // GL_ONE
    unsigned int dst = 0x0303; // GL_ONE_MINUS_SRC_ALPHA
    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
};

} // namespace cc
