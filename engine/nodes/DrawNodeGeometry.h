// The triangles that a draw node's primitives cover: lines and outlines become strips of
// the line width (one strip through the joins, so a translucent line blends once), dots and
// segments get round ends (covered once too), polygons are cut into triangles.
#pragma once
#include "engine/base/Types.h"
#include <vector>

namespace cc {

// The most segments a curve or circle is drawn with, whatever a script asks: smooth at any
// size, and bounded.
constexpr unsigned int kMaxCurveSegments = 4096;

struct DrawNodeMesh {
    std::vector<V3F_C4B_T2F> verts;
    std::vector<unsigned int> indices;  // triangle list
};

class DrawNodeMeshBuilder {
public:
    explicit DrawNodeMeshBuilder(DrawNodeMesh& mesh) : _mesh(mesh) {}
    // A straight stroke of `width` from a to b (square ends).
    void stroke(const Vec2& a, const Vec2& b, float width, const Color4F& color);
    // One strip of `width` through the points, mitred at each turn (bevelled where the mitre
    // would reach past twice the width); `closed` joins the last point to the first.
    void polyline(const std::vector<Vec2>& points, bool closed, float width, const Color4F& color);
    // A convex fill as a fan from the first point.
    void fan(const std::vector<Vec2>& points, const Color4F& color);
    // A simple polygon, convex or not, cut into triangles (ear clipping); a polygon whose
    // edges cross, or of more than 4096 points, is filled as a fan.
    void polygon(const std::vector<Vec2>& points, const Color4F& color);
    // A straight stroke with round ends: the body and two half discs of `radius`, each
    // covered once (a translucent colour blends once), as a fan of about `segments` steps
    // around; a disc when the ends meet.
    void capsule(const Vec2& a, const Vec2& b, float radius, unsigned int segments, const Color4F& color);
    // A filled disc (an ellipse with scale), as a fan of `segments` steps.
    void disc(const Vec2& center, float radius, unsigned int segments, const Color4F& color);
    // A square of side `size` centred on the point.
    void square(const Vec2& center, float size, const Color4F& color);
    // The same triangles as fan(ellipsePoints(...)), written straight into the mesh: the
    // path of dots and solid circles, which a scene may draw by the thousand each frame.
    void ellipseFan(const Vec2& center, float radius, float angle, unsigned int segments, float sx, float sy,
                    const Color4F& color);
    // The vertices of ellipseFan alone, in the colour given (premultiplied); returns how many
    // (the segments, bounded as ellipseFan bounds them). The caller writes the triangles.
    unsigned int ellipseRim(const Vec2& center, float radius, float angle, unsigned int segments, float sx, float sy,
                            const Color4B& premultiplied);
    // The triangles of a fan over `count` consecutive vertices from `first` (count - 2 of
    // them, each from the first vertex), written to `out`.
    static size_t fanIndexCount(unsigned int count) { return 3 * static_cast<size_t>(count - 2); }
    template <typename Index>
    static void writeFanIndices(Index* out, unsigned int first, unsigned int count) {
        for (unsigned int i = 2; i < count; ++i, out += 3) {
            out[0] = static_cast<Index>(first);
            out[1] = static_cast<Index>(first + i - 1);
            out[2] = static_cast<Index>(first + i);
        }
    }

private:
    unsigned int vertex(const Vec2& p, const Color4F& color);
    unsigned int vertex(const Vec2& p, const Color4B& premultiplied);
    DrawNodeMesh& _mesh;
};

// Points of curves, `segments` of them at most kMaxCurveSegments.
// Points of an ellipse: `segments` steps from `angle` (radians), radius scaled by sx, sy.
// A colour as the draw node's vertices hold it: premultiplied by its alpha, in bytes.
Color4B premultipliedOf(const Color4F& color);

std::vector<Vec2> ellipsePoints(const Vec2& center, float radius, float angle, unsigned int segments, float sx,
                                float sy);
std::vector<Vec2> quadBezierPoints(const Vec2& a, const Vec2& c, const Vec2& b, unsigned int segments);
std::vector<Vec2> cubicBezierPoints(const Vec2& a, const Vec2& c1, const Vec2& c2, const Vec2& b,
                                    unsigned int segments);
std::vector<Vec2> cardinalSplinePoints(const std::vector<Vec2>& controls, float tension, unsigned int segments);

} // namespace cc
