// Where a clipping node's stencil lets its children be seen, answered on the CPU for touches:
// the same shapes the stencil pass draws, tested in each stencil node's own space.
#include "engine/base/Geometry3D.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/nodes/ClippingNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cc {

namespace {

// The weights of the point against the triangle's corners, or false when it lies outside
// (points on an edge are inside) or the triangle has no area.
bool barycentric(const Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c, double w[3]) {
    const double area = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
    if (std::fabs(area) < 1e-12) return false;
    w[1] = ((double(p.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(p.y) - a.y)) / area;
    w[2] = ((double(b.x) - a.x) * (double(p.y) - a.y) - (double(p.x) - a.x) * (double(b.y) - a.y)) / area;
    w[0] = 1 - w[1] - w[2];
    const double slack = -1e-6;
    return w[0] >= slack && w[1] >= slack && w[2] >= slack;
}

Vec2 flat(const Vec3& v) { return Vec2(v.x, v.y); }

// The alpha (0..1) of the texel under texture coordinates (u, v) (rows from the top, the
// nearest texel); 1 for a format without alpha or a texture that keeps no pixels to read.
float texelAlpha(const Texture2D* texture, float u, float v) {
    using PF = Texture2D::PixelFormat;
    const int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
    const unsigned int bits = texture->getBitsPerPixelForFormat();
    const std::vector<unsigned char>& data = texture->getPixelData();
    if (w <= 0 || h <= 0 || bits == 0 || bits % 8 != 0) return 1;
    const size_t bytes = bits / 8;
    if (data.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * bytes) return 1;
    const int x = std::clamp(static_cast<int>(std::floor(u * w)), 0, w - 1);
    const int y = std::clamp(static_cast<int>(std::floor(v * h)), 0, h - 1);
    const unsigned char* texel = data.data() + (static_cast<size_t>(y) * w + x) * bytes;
    uint16_t packed = 0;
    if (bytes == 2) std::memcpy(&packed, texel, 2);
    switch (texture->getPixelFormat()) {
    case PF::RGBA8888:
    case PF::BGRA8888: return texel[3] / 255.0f;
    case PF::A8: return texel[0] / 255.0f;
    case PF::AI88: return texel[1] / 255.0f;
    case PF::RGBA4444: return (packed & 0xF) / 15.0f;
    case PF::RGB5A1: return (packed & 1) ? 1.0f : 0.0f;
    default: return 1;
    }
}

struct Coverage {
    float threshold;  // below 1, only fragments whose alpha is above it count
    bool counts(float alpha) const { return threshold >= 1 || alpha > threshold; }
};

bool drawNodeCovers(DrawNode* shape, const Vec2& p, const Coverage& coverage) {
    const DrawNodeMesh& mesh = shape->getMesh();
    const float tint = displayedColorOf(shape).a / 255.0f;
    const auto& verts = mesh.verts;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const unsigned int ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
        if (ia >= verts.size() || ib >= verts.size() || ic >= verts.size()) continue;
        double w[3];
        if (!barycentric(p, flat(verts[ia].vertices), flat(verts[ib].vertices), flat(verts[ic].vertices), w)) continue;
        const double alpha =
            (w[0] * verts[ia].colors.a + w[1] * verts[ib].colors.a + w[2] * verts[ic].colors.a) / 255.0 * tint;
        if (coverage.counts(static_cast<float>(alpha))) return true;
    }
    return false;
}

// A corner of what a sprite draws: its place in the sprite's space and its texture coordinates.
struct TexturedPoint {
    Vec2 position;
    Tex2F texCoord;
};

bool spriteCovers(Sprite* sprite, const Vec2& p, const Coverage& coverage) {
    const Texture2D* texture = sprite->getTexture();
    if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0) return false;
    // The triangles the sprite draws: its polygon, or the quad of its texture rect.
    std::vector<TexturedPoint> points;
    std::vector<unsigned short> indices;
    const PolygonInfo& polygon = sprite->getPolygonInfo();
    if (!polygon.isQuad() && !polygon.getVerts().empty()) {
        const Rect& rect = polygon.rect;
        const Size& size = sprite->getContentSize();
        const float scale = Texture2D::getContentScale();
        const float aw = static_cast<float>(texture->getPixelsWide()), ah = static_cast<float>(texture->getPixelsHigh());
        for (const Vec2& v : polygon.getVerts())
            points.push_back({Vec2(sprite->isFlippedX() ? size.width - v.x : v.x,
                                   sprite->isFlippedY() ? size.height - v.y : v.y),
                              {(rect.origin.x + v.x) * scale / aw, (rect.origin.y + rect.size.height - v.y) * scale / ah}});
        indices = polygon.getIndices();
    } else {
        const Vec2 o = sprite->getOffsetPosition();
        const Size& s = sprite->getTextureRect().size;
        Tex2F bl, br, tl, tr;
        spriteCornerTexCoords(sprite, bl, br, tl, tr);
        points = {{o, bl}, {Vec2(o.x + s.width, o.y), br}, {Vec2(o.x, o.y + s.height), tl},
                  {Vec2(o.x + s.width, o.y + s.height), tr}};
        indices = {0, 1, 2, 1, 3, 2};
    }
    const float opacity = displayedColorOf(sprite).a / 255.0f;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const TexturedPoint* c[3] = {nullptr, nullptr, nullptr};
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            if (indices[i + k] >= points.size()) valid = false;
            else c[k] = &points[indices[i + k]];
        }
        double w[3];
        if (!valid || !barycentric(p, c[0]->position, c[1]->position, c[2]->position, w)) continue;
        if (coverage.threshold >= 1) return true;
        const float u = static_cast<float>(w[0] * c[0]->texCoord.u + w[1] * c[1]->texCoord.u + w[2] * c[2]->texCoord.u);
        const float v = static_cast<float>(w[0] * c[0]->texCoord.v + w[1] * c[1]->texCoord.v + w[2] * c[2]->texCoord.v);
        if (coverage.counts(opacity * texelAlpha(texture, u, v))) return true;
    }
    return false;
}

// Whether the node (or one of its children) draws over the point, given in its parent's space.
bool treeCovers(Node* node, const Vec2& parentPoint, const Coverage& coverage) {
    if (!node->isVisible()) return false;
    const Vec2 p = flat(vec3::transformPoint(node->getParentToNodeTransform(), Vec3(parentPoint.x, parentPoint.y, 0)));
    bool covered;
    if (auto* shape = dynamic_cast<DrawNode*>(node)) {
        covered = drawNodeCovers(shape, p, coverage);
    } else if (auto* sprite = dynamic_cast<Sprite*>(node)) {
        covered = spriteCovers(sprite, p, coverage);
    } else {
        const Size& size = node->getContentSize();
        covered = size.width > 0 && size.height > 0 && p.x >= 0 && p.y >= 0 && p.x <= size.width && p.y <= size.height;
    }
    if (covered) return true;
    for (Node* child : node->getChildren())
        if (treeCovers(child, p, coverage)) return true;
    return false;
}

} // namespace

bool ClippingNode::clipAreaContains(const Vec2& worldPoint) const {
    if (!_stencil.get()) return true;
    const bool covered = treeCovers(_stencil.get(), convertToNodeSpace(worldPoint), Coverage{_alphaThreshold});
    return covered != _inverted;
}

} // namespace cc
