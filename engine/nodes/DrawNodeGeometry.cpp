#include "engine/nodes/DrawNodeGeometry.h"
#include "engine/base/PointArray.h"
#include <algorithm>
#include <cmath>

namespace cc {

namespace {

uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f)); }

// Segments are many enough for a smooth edge and few enough for any size a script asks.
constexpr unsigned int kMaxSegments = 4096;

} // namespace

unsigned int DrawNodeMeshBuilder::vertex(const Vec2& p, const Color4F& color) {
    V3F_C4B_T2F v;
    v.vertices = Vec3(p.x, p.y, 0);
    // Premultiplied: the node's blend function is (one, one minus source alpha).
    const float a = std::min(1.0f, std::max(0.0f, color.a));
    v.colors = Color4B(channel(color.r * a), channel(color.g * a), channel(color.b * a), channel(a));
    v.texCoords = Tex2F{0, 0};
    _mesh.verts.push_back(v);
    return static_cast<unsigned int>(_mesh.verts.size() - 1);
}

void DrawNodeMeshBuilder::stroke(const Vec2& a, const Vec2& b, float width, const Color4F& color) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0) || !(width > 0) || !std::isfinite(len)) return;
    const float h = width * 0.5f;
    const float nx = -dy / len * h, ny = dx / len * h;
    const unsigned int i0 = vertex(Vec2(a.x + nx, a.y + ny), color);
    const unsigned int i1 = vertex(Vec2(a.x - nx, a.y - ny), color);
    const unsigned int i2 = vertex(Vec2(b.x + nx, b.y + ny), color);
    const unsigned int i3 = vertex(Vec2(b.x - nx, b.y - ny), color);
    _mesh.indices.insert(_mesh.indices.end(), {i0, i1, i2, i2, i1, i3});
}

void DrawNodeMeshBuilder::polyline(const std::vector<Vec2>& points, bool closed, float width, const Color4F& color) {
    if (points.size() < 2) return;
    for (size_t i = 0; i + 1 < points.size(); ++i) stroke(points[i], points[i + 1], width, color);
    if (closed && points.size() > 2) stroke(points.back(), points.front(), width, color);
}

void DrawNodeMeshBuilder::fan(const std::vector<Vec2>& points, const Color4F& color) {
    if (points.size() < 3) return;
    const unsigned int first = vertex(points[0], color);
    unsigned int prev = vertex(points[1], color);
    for (size_t i = 2; i < points.size(); ++i) {
        const unsigned int next = vertex(points[i], color);
        _mesh.indices.insert(_mesh.indices.end(), {first, prev, next});
        prev = next;
    }
}

void DrawNodeMeshBuilder::disc(const Vec2& center, float radius, unsigned int segments, const Color4F& color) {
    if (!(radius > 0)) return;
    std::vector<Vec2> ring = ellipsePoints(center, radius, 0, segments, 1, 1);
    fan(ring, color);
}

void DrawNodeMeshBuilder::square(const Vec2& c, float size, const Color4F& color) {
    const float h = size * 0.5f;
    if (!(h > 0)) return;
    fan({Vec2(c.x - h, c.y - h), Vec2(c.x + h, c.y - h), Vec2(c.x + h, c.y + h), Vec2(c.x - h, c.y + h)}, color);
}

std::vector<Vec2> ellipsePoints(const Vec2& center, float radius, float angle, unsigned int segments, float sx,
                                float sy) {
    std::vector<Vec2> points;
    segments = std::min(segments, kMaxSegments);
    if (segments < 3) segments = 3;
    const float step = 2.0f * static_cast<float>(M_PI) / static_cast<float>(segments);
    for (unsigned int i = 0; i < segments; ++i) {
        const float t = angle + step * static_cast<float>(i);
        points.emplace_back(center.x + std::cos(t) * radius * sx, center.y + std::sin(t) * radius * sy);
    }
    return points;
}

std::vector<Vec2> quadBezierPoints(const Vec2& a, const Vec2& c, const Vec2& b, unsigned int segments) {
    segments = std::max(1u, std::min(segments, kMaxSegments));
    std::vector<Vec2> points;
    for (unsigned int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(segments), u = 1 - t;
        points.emplace_back(u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y);
    }
    return points;
}

std::vector<Vec2> cubicBezierPoints(const Vec2& a, const Vec2& c1, const Vec2& c2, const Vec2& b,
                                    unsigned int segments) {
    segments = std::max(1u, std::min(segments, kMaxSegments));
    std::vector<Vec2> points;
    for (unsigned int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(segments), u = 1 - t;
        const float k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
        points.emplace_back(k0 * a.x + k1 * c1.x + k2 * c2.x + k3 * b.x, k0 * a.y + k1 * c1.y + k2 * c2.y + k3 * b.y);
    }
    return points;
}

std::vector<Vec2> cardinalSplinePoints(const std::vector<Vec2>& controls, float tension, unsigned int segments) {
    std::vector<Vec2> points;
    if (controls.size() < 2) return points;
    segments = std::max(1u, std::min(segments, kMaxSegments));
    const size_t last = controls.size() - 1;
    for (unsigned int i = 0; i <= segments; ++i) {
        // The whole curve in `segments` steps, each control span getting its share.
        const float along = static_cast<float>(i) / static_cast<float>(segments) * static_cast<float>(last);
        size_t p = std::min(static_cast<size_t>(along), last - 1);
        const float t = along - static_cast<float>(p);
        const Vec2& p0 = controls[p == 0 ? 0 : p - 1];
        const Vec2& p1 = controls[p];
        const Vec2& p2 = controls[p + 1];
        const Vec2& p3 = controls[std::min(p + 2, last)];
        points.push_back(cardinalSplineAt(p0, p1, p2, p3, tension, t));
    }
    return points;
}

} // namespace cc
