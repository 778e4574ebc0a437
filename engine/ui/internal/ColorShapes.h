// Flat-coloured rectangles and discs a widget draws itself (scroll bars, page dots), queued as
// one untextured triangle list.
#pragma once
#include "engine/render/Renderer.h"
#include <vector>

namespace cc {
class Node;
namespace ui {

class ColorShapes {
public:
    void clear();
    // `color` is straight (not premultiplied) alpha.
    void addRect(const Rect& rect, const Color4B& color);
    void addDisc(const Vec2& centre, float radius, const Color4B& color);
    bool empty() const { return _indices.empty(); }
    // Queues what was added, in `owner`'s space, at the owner's global z.
    void submit(Node* owner, Renderer* renderer, const Mat4& transform);

private:
    std::vector<V3F_C4B_T2F> _verts;
    std::vector<unsigned short> _indices;
    TrianglesCommand _command;
};

} // namespace ui
} // namespace cc
