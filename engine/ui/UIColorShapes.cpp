// Flat-coloured shapes of the widgets.
#include "engine/ui/internal/ColorShapes.h"

#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/scene/Node.h"
#include <cmath>

namespace cc::ui {

namespace {
// Collects flat-coloured rectangles and discs as triangles in one shared vertex and index list,
// then hands the whole list to the renderer as a single command. clear() starts a new list,
// addRect() and addDisc() append to it, and submit() queues what is there. A shape that would pass
// the vertex limit is dropped whole.
constexpr size_t kMaxVerts = 65535;  // what 16-bit indices reach
constexpr int kDiscSegments = 24;
} // namespace

void ColorShapes::clear() {
    _verts.clear();
    _indices.clear();
}

void ColorShapes::addRect(const Rect& rect, const Color4B& color) {
    if (_verts.size() + 4 > kMaxVerts || rect.size.width <= 0 || rect.size.height <= 0) return;
    const Color4B shown = premultiplied(color);
    const auto base = static_cast<unsigned short>(_verts.size());
    const float x1 = rect.origin.x, y1 = rect.origin.y, x2 = rect.getMaxX(), y2 = rect.getMaxY();
    _verts.push_back({Vec3(x1, y1, 0), shown, {0, 0}});
    _verts.push_back({Vec3(x2, y1, 0), shown, {0, 0}});
    _verts.push_back({Vec3(x1, y2, 0), shown, {0, 0}});
    _verts.push_back({Vec3(x2, y2, 0), shown, {0, 0}});
    // Two triangles share the diagonal between corners 1 and 2. With base 4 the indices are 4, 5,
    // 6 and 5, 7, 6.
    for (unsigned short i : {0, 1, 2, 1, 3, 2}) _indices.push_back(static_cast<unsigned short>(base + i));
}

void ColorShapes::addDisc(const Vec2& centre, float radius, const Color4B& color) {
    // A disc takes 25 vertices, the centre and 24 rim points. Writing the test as !(radius > 0)
    // also turns away NaN.
    if (_verts.size() + kDiscSegments + 1 > kMaxVerts || !(radius > 0)) return;
    const Color4B shown = premultiplied(color);
    const auto base = static_cast<unsigned short>(_verts.size());
    _verts.push_back({Vec3(centre.x, centre.y, 0), shown, {0, 0}});
    for (int i = 0; i < kDiscSegments; ++i) {
        const float angle = 2 * 3.14159265f * static_cast<float>(i) / kDiscSegments;
        _verts.push_back({Vec3(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle), 0), shown, {0, 0}});
    }
    for (int i = 0; i < kDiscSegments; ++i) {
        _indices.push_back(base);
        _indices.push_back(static_cast<unsigned short>(base + 1 + i));
        // The modulo closes the fan: for i = 23 the triangle is base, base + 24, base + 1.
        _indices.push_back(static_cast<unsigned short>(base + 1 + (i + 1) % kDiscSegments));
    }
}

void ColorShapes::submit(Node* owner, Renderer* renderer, const Mat4& transform) {
    if (!renderer || _indices.empty()) return;
    // Holds bare pointers into the two vectors, so it is good only until a shape is added or the
    // list is cleared.
    Triangles tris{_verts.data(), _indices.data(), static_cast<unsigned int>(_verts.size()),
                   static_cast<unsigned int>(_indices.size())};
    // Colours are premultiplied above, which the default blend function (one, one minus
    // source alpha) takes.
    _command.setOwner(owner);
    _command.init(owner->getGlobalZOrder(), nullptr, drawStateOf(owner, GLProgramCache::POSITION_COLOR), BlendFunc(),
                  tris, transform);
    renderer->addCommand(&_command);
}

} // namespace cc::ui
