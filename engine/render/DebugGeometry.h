// Debug pictures (physics shapes, navigation meshes, 3d debug lines) built as plain
// coloured triangles in world space and queued as untextured triangle commands: lines are
// strips of a given width, shapes are filled with their colour.
#pragma once
#include "engine/render/Renderer.h"
#include <deque>
#include <vector>

namespace cc {

class DebugGeometry {
public:
    // The most vertices one picture holds; what is added past it is dropped (logged once).
    static constexpr size_t kMaxVertices = 1u << 20;

    // Forgets what was added (the commands of the last queue stay valid until it has run).
    void clear();
    // A line in the plane z = 0, `width` across.
    void addLine(const Vec2& a, const Vec2& b, float width, const Color4F& color);
    // A line in space: two strips `width` across, crossed along it, so that it shows from
    // every side but its own ends.
    void addLine3D(const Vec3& a, const Vec3& b, float width, const Color4F& color);
    void addTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const Color4F& color);
    // The outline of a closed polygon in the plane z = 0.
    void addPolygonOutline(const std::vector<Vec2>& points, float width, const Color4F& color);
    // A circle's outline of `segments` sides.
    void addCircleOutline(const Vec2& centre, float radius, int segments, float width, const Color4F& color);

    // Queues the picture at `globalZOrder` with world-space vertices; false when it is empty.
    // `owner`, when given, is kept alive (and with it this picture) until the queue has run.
    bool queue(Renderer* renderer, float globalZOrder, Ref* owner = nullptr);
    size_t getVertexCount() const { return _vertexCount; }

private:
    struct Chunk {
        std::vector<V3F_C4B_T2F> verts;
        std::vector<unsigned short> indices;
        TrianglesCommand command;
    };
    // Room for `verts` more vertices in one chunk; null when the picture is full.
    Chunk* room(size_t verts);
    void addQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Color4B& color);
    std::deque<Chunk> _chunks;
    size_t _used = 0, _vertexCount = 0;
    bool _warned = false;
};

} // namespace cc
