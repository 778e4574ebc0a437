/*
 * Turns points, widths and colours into vertices and triangle indices appended to one mesh, and
 * samples ellipses and curves into plain point lists. The builder holds only a reference to the
 * mesh, so successive shapes pile up in it, and each one offsets its indices by the vertices
 * already there. Outlines go through the strip code, which works out the corners at every turn
 * before it writes the pieces; filled shapes end as fans or as cut polygons. Colours are
 * premultiplied and packed into bytes before they are stored. Segment counts are clamped here, so
 * callers may pass any number.
 */
#include "engine/nodes/DrawNodeGeometry.h"
#include "engine/base/PointArray.h"
#include "engine/nodes/Sprites.h"
#include <algorithm>
#include <cmath>

namespace cc {

namespace {

// The cosines and sines of the steps of a circle of `segments` steps from angle 0, as
// ellipsePoints computes them; kept per step count, since a frame's dots share a few.
const std::vector<Vec2>& unitCircle(unsigned int segments) {
    // There are 513 slots so that 512 is itself a valid index; ellipseRim, the caller, keeps the
    // count between 3 and 512. The outer vector is never resized, so a returned reference stays
    // good while other circles are filled in.
    static std::vector<std::vector<Vec2>> circles(513);
    std::vector<Vec2>& circle = circles[segments];
    // An empty slot means this step count has not been asked for yet; the sines are computed once
    // and later calls return the stored points.
    if (circle.empty()) {
        const float step = 2.0f * static_cast<float>(M_PI) / static_cast<float>(segments);
        for (unsigned int i = 0; i < segments; ++i) {
            const float t = step * static_cast<float>(i);
            circle.emplace_back(std::cos(t), std::sin(t));
        }
    }
    return circle;
}

// The nearest byte, halves up: the product is at most 255 and never negative (NaN clamps to
// 0), and a float plus one half is exact in double, so truncation is lround's result.
uint8_t channel(float v) {
    // The argument order matters: std::max returns its first argument when the comparison fails,
    // which is how NaN becomes 0. For example 0.5 scales to 127.5 and rounds up to 128.
    const float scaled = std::min(1.0f, std::max(0.0f, v)) * 255.0f;
    return static_cast<uint8_t>(static_cast<int>(static_cast<double>(scaled) + 0.5));
}

} // namespace

// Premultiplied: the node's blend function is (one, one minus source alpha).
Color4B premultipliedOf(const Color4F& color) {
    // Alpha is clamped before it multiplies the colour, so an alpha above 1 cannot brighten it.
    // For example (1, 0.5, 0, 0.5) becomes the bytes 128, 64, 0, 128.
    const float a = std::min(1.0f, std::max(0.0f, color.a));
    return Color4B(channel(color.r * a), channel(color.g * a), channel(color.b * a), channel(a));
}

// Converts the colour at each call; shapes with many vertices of one colour convert it once and
// use the overload that takes bytes.
unsigned int DrawNodeMeshBuilder::vertex(const Vec2& p, const Color4F& color) {
    return vertex(p, premultipliedOf(color));
}

// Returns the vertex's index in the whole mesh, not in the current shape, so callers can put it
// straight into the triangle list. The texture coordinates are zeroed because these shapes sample
// no texture.
unsigned int DrawNodeMeshBuilder::vertex(const Vec2& p, const Color4B& premultiplied) {
    V3F_C4B_T2F v;
    v.vertices = Vec3(p.x, p.y, 0);
    v.colors = premultiplied;
    v.texCoords = Tex2F{0, 0};
    _mesh.verts.push_back(v);
    return static_cast<unsigned int>(_mesh.verts.size() - 1);
}

void DrawNodeMeshBuilder::stroke(const Vec2& a, const Vec2& b, float width, const Color4F& color) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // The negated comparisons also reject NaN, and a zero length must stop here because the normal
    // below divides by it.
    if (!(len > 0) || !(width > 0) || !std::isfinite(len)) return;
    const float h = width * 0.5f;
    // The left-hand normal, scaled to half the width. From (0,0) to (10,0) with width 2 it is
    // (0,1), so the corners are (0,1), (0,-1), (10,1) and (10,-1).
    const float nx = -dy / len * h, ny = dx / len * h;
    const unsigned int i0 = vertex(Vec2(a.x + nx, a.y + ny), color);
    const unsigned int i1 = vertex(Vec2(a.x - nx, a.y - ny), color);
    const unsigned int i2 = vertex(Vec2(b.x + nx, b.y + ny), color);
    const unsigned int i3 = vertex(Vec2(b.x - nx, b.y - ny), color);
    _mesh.indices.insert(_mesh.indices.end(), {i0, i1, i2, i2, i1, i3});
}

// Works in two passes: the first finds where the strip's two sides lie at each point and writes
// the triangles that fill bevelled turns, the second writes one quad per edge between those
// corners.
void DrawNodeMeshBuilder::polyline(const std::vector<Vec2>& input, bool closed, float width, const Color4F& color) {
    // Repeated points make no turn.
    std::vector<Vec2> points;
    // One non-finite point drops the whole line. This happens before any vertex is written, so the
    // mesh is left as it was.
    for (const Vec2& p : input) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        if (points.empty() || p.x != points.back().x || p.y != points.back().y) points.push_back(p);
    }
    // A closed line that already repeats its first point at the end would have an edge of no
    // length, whose normal would divide by zero.
    if (closed && points.size() > 2 && points.front().x == points.back().x && points.front().y == points.back().y)
        points.pop_back();
    if (points.size() < 2 || !(width > 0)) return;
    // Closing two points would draw the same edge twice, and a translucent colour would blend
    // twice, so they are drawn as an open line.
    if (closed && points.size() < 3) closed = false;
    const size_t n = points.size();
    const float h = width * 0.5f;
    // The unit normal to the left of the direction from a to b. Equal neighbours were removed
    // above, which keeps a zero length out of the division.
    auto normalOf = [](const Vec2& a, const Vec2& b) {
        const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        return Vec2(-dy / len, dx / len);
    };
    // A closed line has one more edge than an open one, from the last point back to the first.
    const size_t segments = closed ? n : n - 1;
    // Each point's left and right corners where the strip enters it and where it leaves it
    // (the same pair at a mitred turn).
    struct Corners {
        Vec2 inLeft, inRight, outLeft, outRight;
    };
    std::vector<Corners> corners(n);
    for (size_t i = 0; i < n; ++i) {
        // Only the two ends of an open line lack a neighbour on one side; the modulo below is then
        // not evaluated for that side.
        const bool hasIn = closed || i > 0, hasOut = closed || i + 1 < n;
        const Vec2& p = points[i];
        const Vec2 nIn = hasIn ? normalOf(points[(i + n - 1) % n], p) : Vec2();
        const Vec2 nOut = hasOut ? normalOf(p, points[(i + 1) % n]) : Vec2();
        Corners& c = corners[i];
        // An end of an open line is cut square across its single edge.
        if (!hasIn || !hasOut) {
            const Vec2 m = hasIn ? nIn : nOut;
            c.inLeft = c.outLeft = Vec2(p.x + m.x * h, p.y + m.y * h);
            c.inRight = c.outRight = Vec2(p.x - m.x * h, p.y - m.y * h);
            continue;
        }
        // The sum of the two unit normals points along the bisector, and `along` is the cosine of
        // half the turn. A right-angle turn gives about 0.707; a line doubling straight back gives
        // a sum near zero, which is treated as 0 to avoid the division.
        const float mx = nIn.x + nOut.x, my = nIn.y + nOut.y, mlen = std::sqrt(mx * mx + my * my);
        const float along = mlen > 1e-6f ? (mx * nIn.x + my * nIn.y) / mlen : 0;
        // The mitre corner lies h / along from the point, so the limit of 0.25 keeps it under four
        // half widths. At a right angle with width 2, from normals (0,1) and (-1,0), k is 1 and
        // the left corner is the point plus (-1,1).
        if (along > 0.25f) {
            // The mitre: both edges' offsets meet on the bisector.
            const float k = h / (along * mlen);
            c.inLeft = c.outLeft = Vec2(p.x + mx * k, p.y + my * k);
            c.inRight = c.outRight = Vec2(p.x - mx * k, p.y - my * k);
            continue;
        }
        // A sharp turn: the outer side is bevelled, each piece ending square there, with a
        // triangle over the gap between them.
        c.inLeft = Vec2(p.x + nIn.x * h, p.y + nIn.y * h);
        c.inRight = Vec2(p.x - nIn.x * h, p.y - nIn.y * h);
        c.outLeft = Vec2(p.x + nOut.x * h, p.y + nOut.y * h);
        c.outRight = Vec2(p.x - nOut.x * h, p.y - nOut.y * h);
        const Vec2& prev = points[(i + n - 1) % n];
        const Vec2& next = points[(i + 1) % n];
        // The cross product of the two edges: positive for a turn to the left, which makes the
        // left side the inner one, since the normals point left.
        const float turn = (p.x - prev.x) * (next.y - p.y) - (p.y - prev.y) * (next.x - p.x);
        // On the inner side both pieces end where their edges cross, so that they meet without
        // covering each other, as long as that point lies within the nearer half of each piece
        // (all of a piece that ends the line); past that they overlap there.
        Vec2 apex = p;
        // The guard keeps out full reversals, where the inner edges never cross; the apex then
        // stays at the point itself and the two pieces overlap there.
        if (mlen > 1e-6f && along > 1e-6f) {
            const float k = h / (along * mlen) * (turn > 0 ? 1.0f : -1.0f);
            const Vec2 inner(p.x + mx * k, p.y + my * k);
            const float lenIn = std::hypot(p.x - prev.x, p.y - prev.y), lenOut = std::hypot(next.x - p.x, next.y - p.y);
            // How far the crossing lies from the point, measured along each edge. A negative value
            // would put it beyond the point, outside the piece it should trim.
            const float back = ((p.x - inner.x) * (p.x - prev.x) + (p.y - inner.y) * (p.y - prev.y)) / lenIn;
            const float ahead = ((inner.x - p.x) * (next.x - p.x) + (inner.y - p.y) * (next.y - p.y)) / lenOut;
            const bool prevEnds = !closed && i == 1, nextEnds = !closed && i + 2 == n;
            // Half an edge is the limit because the turn at its other end may trim the other half;
            // an edge ending an open line has no such turn and may be used whole.
            if (back >= 0 && ahead >= 0 && back <= (prevEnds ? lenIn : lenIn / 2) && ahead <= (nextEnds ? lenOut : lenOut / 2)) {
                apex = inner;
                if (turn > 0)
                    c.inLeft = c.outLeft = inner;
                else
                    c.inRight = c.outRight = inner;
            }
        }
        // The bevel triangle runs from the apex to the two outer corners. With the apex at the
        // inner crossing it exactly meets the ends of both trimmed pieces.
        const unsigned int centre = vertex(apex, color);
        if (turn > 0)
            _mesh.indices.insert(_mesh.indices.end(), {centre, vertex(c.inRight, color), vertex(c.outRight, color)});
        else
            _mesh.indices.insert(_mesh.indices.end(), {centre, vertex(c.inLeft, color), vertex(c.outLeft, color)});
    }
    // Each quad goes from the leaving corners of one point to the entering corners of the next,
    // and the modulo brings a closed line back to its start. Every edge has its own four vertices,
    // since the corners differ at a bevel.
    for (size_t s = 0; s < segments; ++s) {
        const Corners& a = corners[s];
        const Corners& b = corners[(s + 1) % n];
        const unsigned int i0 = vertex(a.outLeft, color), i1 = vertex(a.outRight, color);
        const unsigned int i2 = vertex(b.inLeft, color), i3 = vertex(b.inRight, color);
        _mesh.indices.insert(_mesh.indices.end(), {i0, i1, i2, i2, i1, i3});
    }
}

void DrawNodeMeshBuilder::polygon(const std::vector<Vec2>& points, const Color4F& color) {
    if (points.size() < 3) return;
    std::vector<Vec2> verts;
    std::vector<unsigned short> indices;
    // The triangulator's indices are 16 bits wide and its work is capped at 4096 points; beyond
    // that, or when it reports failure, the fan is used instead.
    if (points.size() > 4096 || !AutoPolygon::triangulate(points, &verts, &indices)) {
        fan(points, color);
        return;
    }
    // The triangulator numbers its vertices from zero, so its indices are shifted by the mesh's
    // size, which must be read before the vertices are added.
    const unsigned int base = static_cast<unsigned int>(_mesh.verts.size());
    for (const Vec2& v : verts) vertex(v, color);
    for (unsigned short i : indices) _mesh.indices.push_back(base + i);
}

// Each point becomes one vertex and every point from the third on closes a triangle with the first
// and the previous one. Four points give (0,1,2) and (0,2,3).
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

void DrawNodeMeshBuilder::capsule(const Vec2& a, const Vec2& b, float radius, unsigned int segments,
                                  const Color4F& color) {
    if (!(radius > 0) || !std::isfinite(radius)) return;
    const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(len)) return;
    // With no length there is no direction to orient the half circles by, so a whole disc is drawn
    // at the shared point.
    if (!(len > 0)) {
        disc(a, radius, segments, color);
        return;
    }
    // The outline, counter-clockwise: half a circle around b from the right side of the
    // stroke to its left, then half a circle around a back to the right. It is convex, so a
    // fan from the middle covers it once.
    const unsigned int half = std::max(2u, std::min(segments, kMaxCurveSegments) / 2);
    const float along = std::atan2(dy, dx);
    const float step = static_cast<float>(M_PI) / static_cast<float>(half);
    const Color4B c = premultipliedOf(color);
    const unsigned int middle = vertex(Vec2((a.x + b.x) / 2, (a.y + b.y) / 2), c);
    const unsigned int first = static_cast<unsigned int>(_mesh.verts.size());
    for (int end = 0; end < 2; ++end) {
        const Vec2& centre = end == 0 ? b : a;
        // For a stroke along the x axis the half circle at b runs from -90 to 90 degrees, and the
        // one at a from 90 to 270.
        const float start = along - static_cast<float>(M_PI) / 2 + (end == 0 ? 0 : static_cast<float>(M_PI));
        // Both ends of each half circle are included; the straight sides of the stroke are the rim
        // edges from one half's last vertex to the other's first.
        for (unsigned int i = 0; i <= half; ++i) {
            const float t = start + step * static_cast<float>(i);
            vertex(Vec2(centre.x + std::cos(t) * radius, centre.y + std::sin(t) * radius), c);
        }
    }
    const unsigned int count = static_cast<unsigned int>(_mesh.verts.size()) - first;
    // The modulo joins the last rim vertex to the first, which closes the side that the two loops
    // leave open.
    for (unsigned int i = 0; i < count; ++i)
        _mesh.indices.insert(_mesh.indices.end(), {middle, first + i, first + (i + 1) % count});
}

void DrawNodeMeshBuilder::disc(const Vec2& center, float radius, unsigned int segments, const Color4F& color) {
    // The radius has to be checked here, as ellipseFan does not check it; NaN fails the comparison
    // too.
    if (!(radius > 0)) return;
    ellipseFan(center, radius, 0, segments, 1, 1, color);
}

void DrawNodeMeshBuilder::ellipseFan(const Vec2& center, float radius, float angle, unsigned int segments, float sx,
                                     float sy, const Color4F& color) {
    const unsigned int first = static_cast<unsigned int>(_mesh.verts.size());
    const unsigned int count = ellipseRim(center, radius, angle, segments, sx, sy, premultipliedOf(color));
    const size_t firstIndex = _mesh.indices.size();
    // The rim has at least 3 vertices, so the unsigned subtraction in fanIndexCount cannot wrap. A
    // rim of 16 takes 42 indices.
    _mesh.indices.resize(firstIndex + fanIndexCount(count));
    writeFanIndices(_mesh.indices.data() + firstIndex, first, count);
}

unsigned int DrawNodeMeshBuilder::ellipseRim(const Vec2& center, float radius, float angle, unsigned int segments,
                                             float sx, float sy, const Color4B& premultiplied) {
    segments = std::min(segments, kMaxCurveSegments);
    if (segments < 3) segments = 3;
    // The vertices are written in place: the array grows once per drawing, not once per
    // vertex, and nothing else is allocated (the growth zeroes the texture coordinates).
    const size_t firstVertex = _mesh.verts.size();
    _mesh.verts.resize(firstVertex + segments);
    // Taken after the resize, which may move the array.
    V3F_C4B_T2F* v = _mesh.verts.data() + firstVertex;
    // The stored cosines start at angle 0, so a turned ellipse computes its own; 512 is the last
    // slot in the table.
    if (angle == 0 && segments <= 512) {
        const Vec2* unit = unitCircle(segments).data();
        for (unsigned int i = 0; i < segments; ++i) {
            v[i].vertices = Vec3(center.x + unit[i].x * radius * sx, center.y + unit[i].y * radius * sy, 0);
            v[i].colors = premultiplied;
        }
    } else {
        // The points of ellipsePoints, computed as it does.
        const float step = 2.0f * static_cast<float>(M_PI) / static_cast<float>(segments);
        for (unsigned int i = 0; i < segments; ++i) {
            const float t = angle + step * static_cast<float>(i);
            v[i].vertices = Vec3(center.x + std::cos(t) * radius * sx, center.y + std::sin(t) * radius * sy, 0);
            v[i].colors = premultiplied;
        }
    }
    return segments;
}

void DrawNodeMeshBuilder::square(const Vec2& c, float size, const Color4F& color) {
    const float h = size * 0.5f;
    // A size that is zero, negative or NaN adds nothing.
    if (!(h > 0)) return;
    fan({Vec2(c.x - h, c.y - h), Vec2(c.x + h, c.y - h), Vec2(c.x + h, c.y + h), Vec2(c.x - h, c.y + h)}, color);
}

// The starting point is not repeated at the end, so an outline must be closed by whoever draws it.
// Four segments of radius 1 from angle 0 give (1,0), (0,1), (-1,0) and (0,-1), up to rounding.
std::vector<Vec2> ellipsePoints(const Vec2& center, float radius, float angle, unsigned int segments, float sx,
                                float sy) {
    std::vector<Vec2> points;
    segments = std::min(segments, kMaxCurveSegments);
    if (segments < 3) segments = 3;
    const float step = 2.0f * static_cast<float>(M_PI) / static_cast<float>(segments);
    for (unsigned int i = 0; i < segments; ++i) {
        const float t = angle + step * static_cast<float>(i);
        points.emplace_back(center.x + std::cos(t) * radius * sx, center.y + std::sin(t) * radius * sy);
    }
    return points;
}

// Gives one point more than the segments, both ends included; zero segments count as one, a
// straight line. Halfway the weights are 0.25, 0.5 and 0.25, so (0,0), (10,20), (20,0) pass
// through (10,10).
std::vector<Vec2> quadBezierPoints(const Vec2& a, const Vec2& c, const Vec2& b, unsigned int segments) {
    segments = std::max(1u, std::min(segments, kMaxCurveSegments));
    std::vector<Vec2> points;
    for (unsigned int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(segments), u = 1 - t;
        points.emplace_back(u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y);
    }
    return points;
}

std::vector<Vec2> cubicBezierPoints(const Vec2& a, const Vec2& c1, const Vec2& c2, const Vec2& b,
                                    unsigned int segments) {
    segments = std::max(1u, std::min(segments, kMaxCurveSegments));
    std::vector<Vec2> points;
    for (unsigned int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(segments), u = 1 - t;
        // The four weights sum to 1 for every t; halfway they are 0.125, 0.375, 0.375 and 0.125.
        const float k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
        points.emplace_back(k0 * a.x + k1 * c1.x + k2 * c2.x + k3 * b.x, k0 * a.y + k1 * c1.y + k2 * c2.y + k3 * b.y);
    }
    return points;
}

std::vector<Vec2> cardinalSplinePoints(const std::vector<Vec2>& controls, float tension, unsigned int segments) {
    std::vector<Vec2> points;
    // With fewer than two controls there is no span, and the unsigned `last - 1` below would wrap.
    if (controls.size() < 2) return points;
    segments = std::max(1u, std::min(segments, kMaxCurveSegments));
    const size_t last = controls.size() - 1;
    for (unsigned int i = 0; i <= segments; ++i) {
        // The whole curve in `segments` steps, each control span getting its share.
        const float along = static_cast<float>(i) / static_cast<float>(segments) * static_cast<float>(last);
        // The last step lands exactly on `last`, which starts no span, so it is held to the final
        // span with t = 1. With 4 controls and 6 segments, step 3 gives span 1 at t = 0.5 and step
        // 6 gives span 2 at t = 1.
        size_t p = std::min(static_cast<size_t>(along), last - 1);
        const float t = along - static_cast<float>(p);
        // The end spans have no outer neighbour, so the first and last controls stand in for it by
        // being used twice.
        const Vec2& p0 = controls[p == 0 ? 0 : p - 1];
        const Vec2& p1 = controls[p];
        const Vec2& p2 = controls[p + 1];
        const Vec2& p3 = controls[std::min(p + 2, last)];
        points.push_back(cardinalSplineAt(p0, p1, p2, p3, tension, t));
    }
    return points;
}

} // namespace cc
