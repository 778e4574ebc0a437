// Debug pictures as coloured triangles.
#include "engine/render/DebugGeometry.h"
#include "engine/base/Log.h"
#include <algorithm>
#include <cmath>

namespace cc {

namespace {

// Premultiplied, for the renderer's default blend function.
Color4B premultipliedColor(const Color4F& c) {
    // Clamping before the scale keeps the cast within a byte. For (1, 0.5, 0, 0.5) the products
    // are 0.5, 0.25 and 0, giving 128, 64, 0 and alpha 128.
    auto channel = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    const float a = std::clamp(c.a, 0.0f, 1.0f);
    return Color4B(channel(c.r * a), channel(c.g * a), channel(c.b * a), channel(a));
}

Vec3 scaledBy(const Vec3& v, float s) { return Vec3(v.x * s, v.y * s, v.z * s); }

float lengthOf(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Empties the chunks but keeps them and their storage for the next picture. _warned is left set,
// so the vertex limit is logged once only.
void DebugGeometry::clear() {
    for (size_t i = 0; i < _used && i < _chunks.size(); ++i) {
        _chunks[i].verts.clear();
        _chunks[i].indices.clear();
    }
    _used = 0;
    _vertexCount = 0;
}

// Reserves space for one shape and returns its chunk, or null when the picture is full. The count
// is raised here, so the caller must add exactly `verts` vertices.
DebugGeometry::Chunk* DebugGeometry::room(size_t verts) {
    if (_vertexCount + verts > kMaxVertices) {
        if (!_warned) log("DebugGeometry: more than %zu vertices in one picture; the rest is not drawn", kMaxVertices);
        _warned = true;
        return nullptr;
    }
    // Indices are 16 bits wide, so a shape that would take the chunk past 65535 vertices starts
    // another. Quads alone fill one at 16383, or 65532 vertices.
    if (_used == 0 || _chunks[_used - 1].verts.size() + verts > 0xFFFF) {
        // A chunk left from an earlier picture is reused before a new one is made.
        if (_chunks.size() <= _used) _chunks.emplace_back();
        _chunks[_used].verts.clear();
        _chunks[_used].indices.clear();
        ++_used;
    }
    _vertexCount += verts;
    return &_chunks[_used - 1];
}

void DebugGeometry::addQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Color4B& color) {
    Chunk* chunk = room(4);
    if (!chunk) return;
    const auto base = static_cast<unsigned short>(chunk->verts.size());
    for (const Vec3* p : {&a, &b, &c, &d}) {
        V3F_C4B_T2F v;
        v.vertices = *p;
        v.colors = color;
        chunk->verts.push_back(v);
    }
    // Two triangles share the a-c diagonal, so the corners must come in order round the edge.
    for (unsigned short i : {0, 1, 2, 2, 3, 0}) chunk->indices.push_back(static_cast<unsigned short>(base + i));
}

void DebugGeometry::addLine(const Vec2& a, const Vec2& b, float width, const Color4F& color) {
    const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    // Written as !(len > 0) so that NaN is rejected along with zero length.
    if (!(len > 0) || !std::isfinite(len) || !(width > 0)) return;
    // Half the width across, and half of it beyond each end so that corners close.
    const float h = width / 2, nx = -dy / len * h, ny = dx / len * h, ex = dx / len * h, ey = dy / len * h;
    // From (0, 0) to (10, 0) with width 2, the corners are (-1, 1), (-1, -1), (11, -1) and (11,
    // 1).
    addQuad(Vec3(a.x - ex + nx, a.y - ey + ny, 0), Vec3(a.x - ex - nx, a.y - ey - ny, 0),
            Vec3(b.x + ex - nx, b.y + ey - ny, 0), Vec3(b.x + ex + nx, b.y + ey + ny, 0), premultipliedColor(color));
}

void DebugGeometry::addLine3D(const Vec3& a, const Vec3& b, float width, const Color4F& color) {
    const Vec3 d = b - a;
    const float len = lengthOf(d);
    if (!(len > 0) || !finite(a) || !finite(b) || !(width > 0)) return;
    const Vec3 dir = scaledBy(d, 1 / len);
    // Two directions across the line: from the world axis least along it.
    const Vec3 axis = std::fabs(dir.x) < 0.6f ? Vec3(1, 0, 0) : (std::fabs(dir.y) < 0.6f ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
    // The chosen axis has a component below 0.6 along the line, so this product is at least 0.8
    // long and the division below is sound.
    Vec3 u = Vec3::cross(dir, axis);
    u = scaledBy(u, width / 2 / lengthOf(u));
    Vec3 v = Vec3::cross(dir, u);
    v = scaledBy(v, width / 2 / lengthOf(v));
    const Color4B c = premultipliedColor(color);
    // Two quads crossing at right angles keep the line visible when one is seen edge-on.
    addQuad(a + u, a - u, b - u, b + u, c);
    addQuad(a + v, a - v, b - v, b + v, c);
}

void DebugGeometry::addTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const Color4F& color) {
    // Checked before room is called, so a rejected triangle uses up none of the vertex limit.
    if (!finite(a) || !finite(b) || !finite(c)) return;
    Chunk* chunk = room(3);
    if (!chunk) return;
    const auto base = static_cast<unsigned short>(chunk->verts.size());
    const Color4B col = premultipliedColor(color);
    unsigned short k = 0;
    for (const Vec3* p : {&a, &b, &c}) {
        V3F_C4B_T2F v;
        v.vertices = *p;
        v.colors = col;
        chunk->verts.push_back(v);
        chunk->indices.push_back(static_cast<unsigned short>(base + k++));
    }
}

void DebugGeometry::addPolygonOutline(const std::vector<Vec2>& points, float width, const Color4F& color) {
    // The modulo joins the last point back to the first. An empty list or a single point draws
    // nothing.
    for (size_t i = 0; points.size() > 1 && i < points.size(); ++i)
        addLine(points[i], points[(i + 1) % points.size()], width, color);
}

void DebugGeometry::addCircleOutline(const Vec2& centre, float radius, int segments, float width,
                                     const Color4F& color) {
    segments = std::clamp(segments, 3, 360);
    std::vector<Vec2> points;
    for (int i = 0; i < segments; ++i) {
        // The angle stops one step short of a full turn, as the outline closes itself: 4 segments
        // give 0, 90, 180 and 270 degrees.
        const float t = 2 * 3.14159265358979323846f * i / segments;
        points.emplace_back(centre.x + radius * std::cos(t), centre.y + radius * std::sin(t));
    }
    addPolygonOutline(points, width, color);
}

// Submits one command per filled chunk and returns false when there is nothing to draw.
bool DebugGeometry::queue(Renderer* renderer, float globalZOrder, Ref* owner) {
    if (!renderer || _vertexCount == 0) return false;
    for (size_t i = 0; i < _used; ++i) {
        Chunk& chunk = _chunks[i];
        if (chunk.indices.empty()) continue;
        // This points into the chunk's own vectors rather than copying them.
        Triangles tris{chunk.verts.data(), chunk.indices.data(), static_cast<unsigned int>(chunk.verts.size()),
                       static_cast<unsigned int>(chunk.indices.size())};
        chunk.command.init(globalZOrder, nullptr, nullptr, BlendFunc(), tris, Mat4::IDENTITY);
        chunk.command.setOwner(owner);
        renderer->addCommand(&chunk.command);
    }
    return true;
}

} // namespace cc
