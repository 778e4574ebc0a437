// Draw node records and their triangles.
#include "engine/nodes/DrawNode.h"
#include "engine/base/Log.h"
#include "engine/base/PointArray.h"
#include "engine/scene/Director.h"
#include "engine/render/Texture2D.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"
#include "engine/render/ImmediateDraw.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/TextureCache.h"
#include <algorithm>
#include <cmath>
#include <memory>

namespace cc {

namespace {

// Record numbers are all floats, so a yes/no option is kept as 1 or 0 and read back with a test
// against 0.
float flag(bool value) { return value ? 1.0f : 0.0f; }

// The kinds as getPrimitives names them, in the order of DrawNode::Shape.
const char* const kShapeNames[] = {"point",       "points",      "line",         "rect",
                                   "poly",        "solid rect",  "solid poly",   "polygon",
                                   "circle",      "solid circle", "quad bezier", "cubic bezier",
                                   "cardinal spline", "catmull rom", "dot",      "segment",
                                   "triangle"};

// Segments for a round end or dot of this radius: smooth at any size, bounded.
unsigned int roundSegments(float radius) {
    // Three quarters of the radius, held between 48 and 256: a radius of 40 gives 48, 100 gives 75
    // and 400 gives 256.
    return static_cast<unsigned int>(std::min(256.0f, std::max(48.0f, std::fabs(radius) * 0.75f)));
}

// The 16-bit indices of a fan over `count` vertices from 0, kept per count (at most 512,
// the counts of the unit circles): a circle's triangles are the pattern plus its first vertex.
const std::vector<unsigned short>& fanPattern(unsigned int count) {
    // Shared by all draw nodes. The outer vector has its full size (slots 0 to 512) from the
    // start, so returned references stay valid while other patterns are filled in; a count above
    // 512 would index past its end.
    static std::vector<std::vector<unsigned short>> patterns(513);
    std::vector<unsigned short>& pattern = patterns[count];
    if (pattern.empty()) {
        pattern.resize(DrawNodeMeshBuilder::fanIndexCount(count));
        DrawNodeMeshBuilder::writeFanIndices(pattern.data(), 0, count);
    }
    return pattern;
}

// A drawing's number as given, or `fallback` when it is not finite.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// A curve's segment count as given (at most kMaxCurveSegments; 0 when not positive).
unsigned int curveSegments(float v) {
    // The comparison is false for NaN as well as for zero and negatives. The bound is applied
    // before the cast because converting a float too large for an unsigned int is undefined.
    // Fractions are dropped: 12.9 gives 12.
    return v > 0 ? static_cast<unsigned int>(std::min(v, static_cast<float>(kMaxCurveSegments))) : 0u;
}

// The flag is static, so the message appears once per run, whichever node passes the cap and
// however often it is rebuilt.
void tellCapPassed() {
    static bool told = false;
    if (!told) cc::log("DrawNode: the drawings make more than %zu vertices; the rest are left out", DrawNode::kMaxVertices);
    told = true;
}

} // namespace

DrawNode* DrawNode::create(float lineWidth) {
    auto* node = new DrawNode(lineWidth);
    return making::autoreleasedIf(node, node->init());
}

// Appends one drawing to three flat arrays (points, colours, numbers) shared by all records. A
// record keeps offsets into them rather than pointers, because the arrays move as they grow. No
// triangles are made here: the dirty mark leaves that to the next draw or getMesh.
void DrawNode::record(Shape shape, const Vec2* points, size_t pointCount, std::initializer_list<Color4F> colors,
                      std::initializer_list<float> numbers) {
    // With a null array the count is dropped, so the drawing is recorded without points and
    // nothing is read through the pointer.
    if (!points) pointCount = 0;
    Record r;
    r.shape = shape;
    // The offsets are the array sizes before this drawing's values go in, so they must be taken
    // ahead of the inserts. After a single line (two points, one colour), the next drawing gets
    // firstPoint 2 and firstColor 1.
    r.firstPoint = static_cast<unsigned int>(_points.size());
    r.pointCount = static_cast<unsigned int>(pointCount);
    r.firstColor = static_cast<unsigned int>(_colors.size());
    r.colorCount = static_cast<unsigned int>(colors.size());
    r.firstNumber = static_cast<unsigned int>(_numbers.size());
    r.numberCount = static_cast<unsigned int>(numbers.size());
    _points.insert(_points.end(), points, points + pointCount);
    _colors.insert(_colors.end(), colors);
    _numbers.insert(_numbers.end(), numbers);
    _records.push_back(r);
    _meshDirty = true;
}

// Rebuilds a readable copy of the records on each call. The result lives in a member that the next
// call clears, so a caller that needs it longer has to copy it.
const std::vector<DrawNode::Primitive>& DrawNode::getPrimitives() const {
    _primitivesView.clear();
    for (const Record& r : _records) {
        Primitive p;
        // The enum value is the index into the name table, so a new shape needs its name at the
        // same position there.
        p.kind = kShapeNames[static_cast<size_t>(r.shape)];
        p.points.assign(_points.begin() + r.firstPoint, _points.begin() + r.firstPoint + r.pointCount);
        p.colors.assign(_colors.begin() + r.firstColor, _colors.begin() + r.firstColor + r.colorCount);
        p.numbers.assign(_numbers.begin() + r.firstNumber, _numbers.begin() + r.firstNumber + r.numberCount);
        _primitivesView.push_back(std::move(p));
    }
    return _primitivesView;
}

// Appends one record's triangles to the mesh, with indices counted from the start of the whole
// mesh. It returns false when the vertex cap was passed; the mesh is then as it was before the
// call and the caller has to stop.
bool DrawNode::buildRecord(DrawNodeMeshBuilder& b, const Record& r, std::vector<Vec2>& scratch) {
    const size_t firstVertex = _mesh.verts.size(), firstIndex = _mesh.indices.size();
    // A line width of zero or less, or NaN, is drawn as 1.
    const float width = _lineWidth > 0 ? _lineWidth : 1;
    const Vec2* pts = _points.data() + r.firstPoint;
    const size_t n = r.pointCount;
    const Color4F color = r.colorCount ? _colors[r.firstColor] : Color4F();
    // A number that was not recorded or is not finite reads as the fallback. This is how
    // drawPoints without a size, which records no number, gets squares of size 1.
    auto number = [&](size_t i, float fallback) {
        return i < r.numberCount ? finiteOr(_numbers[r.firstNumber + i], fallback) : fallback;
    };
    auto segmentsAt = [&](size_t i) { return curveSegments(number(i, 0)); };
    // Copies the record's points into the caller's scratch list, whose capacity is reused from one
    // record to the next. The content holds until the next call of this lambda.
    auto list = [&]() -> const std::vector<Vec2>& {
        scratch.assign(pts, pts + n);
        return scratch;
    };
    switch (r.shape) {
    case Shape::POINT:
        if (n) b.square(pts[0], number(0, 1), color);
        break;
    case Shape::POINTS: {
        const float size = number(0, 1);
        for (size_t i = 0; i < n; ++i) b.square(pts[i], size, color);
        break;
    }
    case Shape::LINE:
        if (n == 2) b.stroke(pts[0], pts[1], width, color);
        break;
    case Shape::RECT: b.polyline(list(), true, width, color); break;
    case Shape::POLY: b.polyline(list(), number(0, 0) != 0, width, color); break;
    case Shape::SOLID_RECT:
    case Shape::TRIANGLE: b.fan(list(), color); break;
    case Shape::SOLID_POLY: b.polygon(list(), color); break;
    case Shape::POLYGON: {
        // This call of list() also fills scratch, which the border below reads again; the fill has
        // to come before the border so that the border lies on top.
        b.polygon(list(), color);
        // A border of 3 makes an outline 6 wide. Zero, a negative or a non-finite value leaves the
        // fill without an outline.
        const float border = number(0, 0);
        const Color4F borderColor = r.colorCount > 1 ? _colors[r.firstColor + 1] : color;
        // The border is centred on the edges, `border` to each side.
        if (border > 0) b.polyline(scratch, true, border * 2, borderColor);
        break;
    }
    case Shape::CIRCLE: {
        if (!n) break;
        // The indices follow the order in which drawCircle records: radius, angle, segments,
        // line-to-centre flag, scale x, scale y. The solid circle below has no flag, so its scales
        // sit one place earlier, at 3 and 4.
        std::vector<Vec2> ring = ellipsePoints(pts[0], number(0, 0), number(1, 0), segmentsAt(2), number(4, 1),
                                               number(5, 1));
        b.polyline(ring, true, width, color);
        if (number(3, 0) != 0) b.stroke(ring[0], pts[0], width, color);
        break;
    }
    case Shape::SOLID_CIRCLE:
        if (n) b.ellipseFan(pts[0], number(0, 0), number(1, 0), segmentsAt(2), number(3, 1), number(4, 1), color);
        break;
    case Shape::QUAD_BEZIER:
        if (n == 3) b.polyline(quadBezierPoints(pts[0], pts[1], pts[2], segmentsAt(0)), false, width, color);
        break;
    case Shape::CUBIC_BEZIER:
        if (n == 4) b.polyline(cubicBezierPoints(pts[0], pts[1], pts[2], pts[3], segmentsAt(0)), false, width, color);
        break;
    case Shape::CARDINAL_SPLINE:
        b.polyline(cardinalSplinePoints(list(), number(0, 0), segmentsAt(1)), false, width, color);
        break;
    case Shape::CATMULL_ROM:
        // A Catmull-Rom curve is built as a cardinal spline of tension 0.5, so no tension is
        // recorded and the segment count is number 0 here, not number 1.
        b.polyline(cardinalSplinePoints(list(), 0.5f, segmentsAt(0)), false, width, color);
        break;
    case Shape::DOT:
        if (n) b.disc(pts[0], number(0, 0), roundSegments(number(0, 0)), color);
        break;
    case Shape::SEGMENT: {
        if (n != 2) break;
        const float radius = number(0, 0);
        b.capsule(pts[0], pts[1], radius, roundSegments(radius), color);
        break;
    }
    }
    // The cap is tested after the drawing is built, so the mesh may exceed it for a moment.
    // Exactly kMaxVertices vertices are still accepted.
    if (_mesh.verts.size() <= kMaxVertices) return true;
    // The drawing that passed the cap goes, with every one after it.
    _mesh.verts.resize(firstVertex);
    // The indices go back together with the vertices; otherwise some would point at vertices that
    // were just removed.
    _mesh.indices.resize(firstIndex);
    tellCapPassed();
    return false;
}

// The fallback of buildPieces: makes the whole mesh with 32-bit indices first and has cutMesh
// divide it afterwards. A record that passes the cap ends the loop, and the drawings before it are
// kept.
void DrawNode::buildMesh() {
    _mesh.verts.clear();
    _mesh.indices.clear();
    DrawNodeMeshBuilder b(_mesh);
    std::vector<Vec2> scratch;  // the points of a record, for the builders that take a list
    for (const Record& r : _records)
        if (!buildRecord(b, r, scratch)) break;
    cutMesh();
    // The mesh already has its full indices here. getMesh must not rebuild them from the pieces,
    // which after a copying cut count into _drawVerts and not into the mesh.
    _meshIndicesFromPieces = false;
    _meshDirty = false;
}

// Makes the vertices and the 16-bit indices for drawing in one pass over the records. The mesh's
// 32-bit indices serve as a work list for one record at a time and end up empty; getMesh restores
// them when asked. If a drawing does not suit this scheme, buildMesh does everything again.
void DrawNode::buildPieces() {
    _mesh.verts.clear();
    _mesh.indices.clear();
    _chunks.clear();
    DrawNodeMeshBuilder b(_mesh);
    std::vector<Vec2> scratch;
    // The fields are, in order, first index, index count, first vertex and vertex count.
    Chunk chunk{0, 0, 0, 0};
    // The 16-bit indices are written from the start of their array, which keeps the size it
    // reached (the pieces say how much of it is used) and grows by doubling: no growth per
    // drawing once a node has reached its size.
    size_t written = 0;
    // Starts a piece at `first` when the piece so far cannot also hold the vertices up to
    // `end` (a drawing's triangles use only its own vertices); then makes room for `count`
    // indices and returns where they go.
    auto place = [&](size_t first, size_t end, size_t count) {
        // A 16-bit index reaches 65,536 vertices, 0 to 65,535. With a piece starting at 0, a
        // drawing with vertices 65,500 to 65,599 has end 65,600, so a new piece starts at 65,500.
        // A piece still without indices is replaced, not stored.
        if (end - chunk.firstVertex > 65536) {
            if (chunk.indexCount) _chunks.push_back(chunk);
            chunk = Chunk{written, 0, first, 0};
        }
        chunk.indexCount += count;
        // Counts up to the end of this drawing, so vertices left by an earlier drawing without
        // triangles are included and the window stays unbroken.
        chunk.vertexCount = end - chunk.firstVertex;
        if (written + count > _drawIndices.size())
            _drawIndices.resize(std::max(written + count, 2 * _drawIndices.size()));
        // Taken after the possible resize, which can move the array. The pointer is good until the
        // next call of this lambda.
        unsigned short* at = _drawIndices.data() + written;
        written += count;
        return at;
    };
    for (const Record& r : _records) {
        const size_t firstVertex = _mesh.verts.size();
        // The exact number counts are those drawSolidCircle and drawDot record. They let the fast
        // path read its numbers without a bounds test; a record with any other count goes through
        // buildRecord.
        if ((r.shape == Shape::SOLID_CIRCLE && r.numberCount == 5) || (r.shape == Shape::DOT && r.numberCount == 1)) {
            // The path of a scene's many circles and dots: the rim written into the mesh, its
            // fan straight into the piece. The same numbers as buildRecord reads.
            if (!r.pointCount) continue;
            const float* v = _numbers.data() + r.firstNumber;
            auto number = [&](size_t i, float fallback) { return finiteOr(v[i], fallback); };
            const Color4B color = premultipliedOf(r.colorCount ? _colors[r.firstColor] : Color4F());
            const Vec2& centre = _points[r.firstPoint];
            unsigned int count;
            if (r.shape == Shape::DOT) {
                const float radius = number(0, 0);
                // A dot without a positive radius adds neither vertices nor indices.
                if (!(radius > 0)) continue;
                count = b.ellipseRim(centre, radius, 0, roundSegments(radius), 1, 1, color);
            } else {
                count = b.ellipseRim(centre, number(0, 0), number(1, 0), curveSegments(number(2, 0)), number(3, 1),
                                     number(4, 1), color);
            }
            // The same cap as in buildRecord. No indices have been placed for this drawing yet, so
            // taking back its vertices is enough, and the pieces made so far are still drawn.
            if (_mesh.verts.size() > kMaxVertices) {
                _mesh.verts.resize(firstVertex);
                tellCapPassed();
                break;
            }
            const size_t indices = DrawNodeMeshBuilder::fanIndexCount(count);
            unsigned short* out = place(firstVertex, firstVertex + count, indices);
            // Has to follow the call of place, which may have started a new piece. In a piece
            // starting at 65,500, a circle whose first vertex is 70,000 gets base 4,500.
            const unsigned int base = static_cast<unsigned int>(firstVertex - chunk.firstVertex);
            if (count <= 512) {
                const unsigned short* pattern = fanPattern(count).data();
                for (size_t i = 0; i < indices; ++i) out[i] = static_cast<unsigned short>(pattern[i] + base);
            } else {
                DrawNodeMeshBuilder::writeFanIndices(out, base, count);
            }
            continue;
        }
        // On false the mesh is already rolled back, so the loop can end and the pieces so far are
        // stored below.
        if (!buildRecord(b, r, scratch)) break;
        const size_t end = _mesh.verts.size();
        // Holds the indices of this record alone, because the list is emptied after each record
        // that goes through buildRecord.
        const std::vector<unsigned int>& idx = _mesh.indices;
        // Whole triangles only: 8 indices count as 6.
        const size_t count = idx.size() - idx.size() % 3;
        if (count == 0) {
            _mesh.indices.clear();
            continue;
        }
        // The lowest and highest index show whether the drawing keeps to its own vertices, which
        // place relies on when it moves a drawing to a new piece.
        unsigned int lo = idx[0], hi = idx[0];
        for (size_t i = 1; i < count; ++i) {
            lo = std::min(lo, idx[i]);
            hi = std::max(hi, idx[i]);
        }
        // Fails for an index before the drawing's first vertex, one past its last, or a drawing of
        // more than 65,536 vertices. buildMesh starts from empty arrays, so the pieces made so far
        // are discarded, and the return keeps its flags from being overwritten below.
        if (lo < firstVertex || hi >= end || end - firstVertex > 65536) {
            // No piece holds this drawing whole: the mesh is built and cut as a whole.
            buildMesh();
            return;
        }
        unsigned short* out = place(firstVertex, end, count);
        // The record's indices count from the start of the mesh, so the piece's first vertex is
        // subtracted: index 65,510 in a piece starting at 65,500 becomes 10.
        const unsigned int base = static_cast<unsigned int>(chunk.firstVertex);
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned short>(idx[i] - base);
        _mesh.indices.clear();
    }
    if (chunk.indexCount) _chunks.push_back(chunk);
    // Taken once all vertices are in, since growth could move them. It points into the mesh, so it
    // holds until the vertices change again.
    _cutVerts = _mesh.verts.data();
    // Tells getMesh that the mesh's own index list is empty and has to be derived from the pieces.
    _meshIndicesFromPieces = true;
    _meshDirty = false;
}

void DrawNode::cutMesh() {
    // Pieces of at most 65,536 vertices, each triangle kept whole. A drawing's triangles use
    // its own vertices, which follow those of the drawings before it: a piece is a window of
    // the mesh's vertices, indexed from its first, and nothing is copied. Should a triangle
    // reach back before its piece's window, the pieces are made by copying the vertices.
    _chunks.clear();
    const std::vector<unsigned int>& idx = _mesh.indices;
    // Written through a pointer (sized once, trimmed after): no capacity check per index.
    _drawIndices.resize(idx.size() - idx.size() % 3);
    unsigned short* out = _drawIndices.data();
    size_t written = 0;
    _cutVerts = _mesh.verts.data();
    Chunk chunk{0, 0, 0, 0};
    // Once this turns false, the pieces and indices written so far are given up and the copying
    // pass starts from the first triangle.
    bool windowed = true;
    const size_t triangles = idx.size() / 3;
    // Blocks of triangles that lie whole in the current window (the common case) are cut
    // without a test per triangle: a pass for their lowest and highest index, then a
    // subtraction (both loops the compiler vectorises). The rest goes triangle by triangle.
    constexpr size_t kBlock = 32;
    // The header has no step: t moves on by a whole block or inside the triangle loop. With 70
    // triangles in one window, two blocks take 64 and the last 6 go singly.
    for (size_t t = 0; t < triangles;) {
        if (t + kBlock <= triangles) {
            const unsigned int* block = idx.data() + 3 * t;
            unsigned int lo = block[0], hi = block[0];
            for (size_t j = 1; j < 3 * kBlock; ++j) {
                lo = std::min(lo, block[j]);
                hi = std::max(hi, block[j]);
            }
            // The test of lo comes first: it ensures that hi is not below the window either, so
            // the unsigned subtraction cannot wrap.
            if (lo >= chunk.firstVertex && hi - chunk.firstVertex < 65536) {
                const unsigned int first = static_cast<unsigned int>(chunk.firstVertex);
                for (size_t j = 0; j < 3 * kBlock; ++j) out[written + j] = static_cast<unsigned short>(block[j] - first);
                written += 3 * kBlock;
                chunk.indexCount += 3 * kBlock;
                chunk.vertexCount = std::max(chunk.vertexCount, static_cast<size_t>(hi - chunk.firstVertex) + 1);
                t += kBlock;
                continue;
            }
        }
        // At most one block's worth goes singly, after which the fast test is tried again; a piece
        // change therefore slows down only the block it falls in.
        const size_t end = std::min(triangles, t + kBlock);
        for (; t < end; ++t) {
            const unsigned int i0 = idx[3 * t], i1 = idx[3 * t + 1], i2 = idx[3 * t + 2];
            const unsigned int lo = std::min({i0, i1, i2});
            const unsigned int hi = std::max({i0, i1, i2});
            // A 16-bit index cannot point before its window, and earlier pieces are closed, so
            // windows cannot express this triangle.
            if (lo < chunk.firstVertex) {
                windowed = false;
                break;
            }
            // The new window starts at this triangle's lowest vertex. With a piece at 0, the
            // triangle 65,534, 65,535, 65,536 does not fit; it opens a piece at 65,534 and becomes
            // 0, 1, 2.
            if (hi - chunk.firstVertex >= 65536) {
                if (chunk.indexCount) _chunks.push_back(chunk);
                chunk = Chunk{written, 0, lo, 0};
                // A triangle whose own corners lie this far apart fits no window at all, wherever
                // it starts.
                if (hi - lo >= 65536) {
                    windowed = false;
                    break;
                }
            }
            const unsigned int first = static_cast<unsigned int>(chunk.firstVertex);
            out[written] = static_cast<unsigned short>(i0 - first);
            out[written + 1] = static_cast<unsigned short>(i1 - first);
            out[written + 2] = static_cast<unsigned short>(i2 - first);
            written += 3;
            chunk.indexCount += 3;
            chunk.vertexCount = std::max(chunk.vertexCount, static_cast<size_t>(hi - chunk.firstVertex) + 1);
        }
        if (!windowed) break;
    }
    _drawIndices.resize(written);
    if (windowed) {
        if (chunk.indexCount) _chunks.push_back(chunk);
        return;
    }
    // Copying: each piece gets its own vertices.
    _chunks.clear();
    _drawIndices.clear();
    _drawVerts.clear();
    // For each mesh vertex, its index in the current piece, or -1 while the piece does not have
    // it.
    std::vector<int> remap(_mesh.verts.size(), -1);
    // Lets a new piece reset just the entries that were set, instead of the whole table.
    std::vector<unsigned int> mapped;  // the vertices remapped in the current piece
    chunk = Chunk{0, 0, 0, 0};
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        // New vertices are counted before any is added, so that a triangle is never split between
        // pieces. A vertex repeated within the triangle counts twice, which can at most start a
        // piece slightly early.
        int fresh = 0;
        for (size_t j = 0; j < 3; ++j)
            if (remap[idx[t + j]] < 0) ++fresh;
        // With 65,534 vertices in the piece, two new ones still fit and three do not. A piece this
        // full already has triangles, so it is stored without a test for empty.
        if (chunk.vertexCount + static_cast<size_t>(fresh) > 65536) {
            _chunks.push_back(chunk);
            chunk = Chunk{_drawIndices.size(), 0, _drawVerts.size(), 0};
            for (unsigned int v : mapped) remap[v] = -1;
            mapped.clear();
        }
        for (size_t j = 0; j < 3; ++j) {
            const unsigned int v = idx[t + j];
            if (remap[v] < 0) {
                // The index is the vertex's place counted from the piece's first vertex in
                // _drawVerts, so the count and the push_back below must stay in step.
                remap[v] = static_cast<int>(chunk.vertexCount++);
                mapped.push_back(v);
                _drawVerts.push_back(_mesh.verts[v]);
            }
            _drawIndices.push_back(static_cast<unsigned short>(remap[v]));
        }
        chunk.indexCount += 3;
    }
    if (chunk.indexCount) _chunks.push_back(chunk);
    // Drawing now reads the copied vertices. The pointer is set after the last push_back, which
    // could have moved them.
    _cutVerts = _drawVerts.data();
}

// Returns the mesh with 32-bit indices that count from its first vertex, building it first if
// drawings were added. Drawing does not need these indices, so they are restored here on request.
const DrawNodeMesh& DrawNode::getMesh() {
    if (_meshDirty) buildPieces();
    if (_meshIndicesFromPieces) {
        // The pieces are windows of the mesh's vertices: an index is its piece's first vertex
        // plus its 16-bit index.
        size_t total = 0;
        for (const Chunk& chunk : _chunks) total += chunk.indexCount;
        _mesh.indices.resize(total);
        unsigned int* out = _mesh.indices.data();
        for (const Chunk& chunk : _chunks) {
            const unsigned short* in = _drawIndices.data() + chunk.firstIndex;
            const unsigned int first = static_cast<unsigned int>(chunk.firstVertex);
            for (size_t i = 0; i < chunk.indexCount; ++i) *out++ = first + in[i];
        }
        // Later calls return the same indices without this work until the pieces are built anew.
        _meshIndicesFromPieces = false;
    }
    return _mesh;
}

// Queues one triangles command per piece. The commands get pointers into this node's arrays, so
// those must stay unchanged until the commands have been carried out; recording a drawing leaves
// them alone and just marks the mesh dirty.
void DrawNode::draw(Renderer* renderer, const Mat4& transform) {
    if (!renderer) return;
    if (_meshDirty) buildPieces();
    if (_chunks.empty()) return;
    // The node's displayed colour and opacity tint every vertex (white, opaque: queued as built).
    const Color4B tint = displayedColorOf(this);
    const V3F_C4B_T2F* verts = _cutVerts;
    if (!(tint == Color4B(255, 255, 255, 255))) {
        // Pieces follow one another in the vertices, so the end of the last one is the end of all
        // that is drawn, for windows and copied vertices alike.
        const Chunk& last = _chunks.back();
        // The tint goes onto a copy. The built vertices keep their own colours, so a change of
        // tint needs no rebuild and tints do not add up from frame to frame.
        _tinted.assign(_cutVerts, _cutVerts + last.firstVertex + last.vertexCount);
        for (V3F_C4B_T2F& v : _tinted) {
            // The colours are premultiplied, so the tint's alpha scales red, green and blue as
            // well. In whole numbers, red 200 under tint red 128 and alpha 128 becomes 100, then
            // 50.
            v.colors.r = static_cast<uint8_t>(v.colors.r * tint.r / 255 * tint.a / 255);
            v.colors.g = static_cast<uint8_t>(v.colors.g * tint.g / 255 * tint.a / 255);
            v.colors.b = static_cast<uint8_t>(v.colors.b * tint.b / 255 * tint.a / 255);
            v.colors.a = static_cast<uint8_t>(v.colors.a * tint.a / 255);
        }
        verts = _tinted.data();
    }
    GLProgramState* state = drawStateOf(this, GLProgramCache::POSITION_COLOR);
    // The first piece uses _command and the others use this list, so three pieces need two
    // entries. The list is not shortened when there are fewer pieces; the spare commands are
    // simply not queued.
    while (_moreCommands.size() + 1 < _chunks.size()) {
        _moreCommands.emplace_back(new TrianglesCommand());
        _moreCommands.back()->setOwner(this);
    }
    for (size_t i = 0; i < _chunks.size(); ++i) {
        const Chunk& chunk = _chunks[i];
        // A piece's indices count from its own first vertex, so the vertex pointer has to be moved
        // by the same amount.
        Triangles tris{verts + chunk.firstVertex, _drawIndices.data() + chunk.firstIndex,
                       static_cast<unsigned int>(chunk.vertexCount), static_cast<unsigned int>(chunk.indexCount)};
        TrianglesCommand& command = i == 0 ? _command : *_moreCommands[i - 1];
        command.init(getGlobalZOrder(), nullptr, state, _blendFunc, tris, transform);
        renderer->addCommand(&command);
    }
}

// Gives each shape exactly one part. Shapes not listed count as fills, among them POLYGON, whose
// border is therefore drawn with its fill.
DrawNode::Part DrawNode::partOf(Shape shape) {
    switch (shape) {
    case Shape::POINT:
    case Shape::POINTS:
        return Part::POINTS;
    case Shape::LINE:
    case Shape::RECT:
    case Shape::POLY:
    case Shape::CIRCLE:
    case Shape::QUAD_BEZIER:
    case Shape::CUBIC_BEZIER:
    case Shape::CARDINAL_SPLINE:
    case Shape::CATMULL_ROM:
        return Part::LINES;
    default:
        return Part::FILLS;
    }
}

// Each of these three draws its share of the records at once instead of queueing it; together they
// cover every record once.
void DrawNode::onDraw(const Mat4& transform) { drawPartNow(Part::FILLS, transform); }
void DrawNode::onDrawGLLine(const Mat4& transform) { drawPartNow(Part::LINES, transform); }
void DrawNode::onDrawGLPoint(const Mat4& transform) { drawPartNow(Part::POINTS, transform); }

// Collects the records of one part in a temporary node, takes that node's mesh, tints it and draws
// it immediately.
void DrawNode::drawPartNow(Part part, const Mat4& transform) {
    if (!GL::hasContext()) return;
    // The part's drawings are meshed by a node of their own: this node's mesh and the
    // buffers its queued commands point into stay as they are.
    auto* drawings = new DrawNode(_lineWidth);
    for (const Record& r : _records) {
        if (partOf(r.shape) != part) continue;
        Record copy = r;
        // The counts stay the same, but the offsets must point into the temporary node's arrays,
        // so they are its sizes before the values are copied in.
        copy.firstPoint = static_cast<unsigned int>(drawings->_points.size());
        copy.firstColor = static_cast<unsigned int>(drawings->_colors.size());
        copy.firstNumber = static_cast<unsigned int>(drawings->_numbers.size());
        drawings->_points.insert(drawings->_points.end(), _points.begin() + r.firstPoint,
                                 _points.begin() + r.firstPoint + r.pointCount);
        drawings->_colors.insert(drawings->_colors.end(), _colors.begin() + r.firstColor,
                                 _colors.begin() + r.firstColor + r.colorCount);
        drawings->_numbers.insert(drawings->_numbers.end(), _numbers.begin() + r.firstNumber,
                                  _numbers.begin() + r.firstNumber + r.numberCount);
        drawings->_records.push_back(copy);
    }
    // The records were added without going through record, so the mark has to be set here for
    // getMesh to build anything.
    drawings->_meshDirty = true;
    // A copy, not a reference: the mesh belongs to the temporary node, which is released on the
    // next line.
    DrawNodeMesh mesh = drawings->getMesh();
    drawings->release();
    if (mesh.indices.empty()) return;
    const Color4B tint = displayedColorOf(this);
    if (!(tint == Color4B(255, 255, 255, 255))) {
        for (V3F_C4B_T2F& v : mesh.verts) {
            v.colors.r = static_cast<uint8_t>(v.colors.r * tint.r / 255 * tint.a / 255);
            v.colors.g = static_cast<uint8_t>(v.colors.g * tint.g / 255 * tint.a / 255);
            v.colors.b = static_cast<uint8_t>(v.colors.b * tint.b / 255 * tint.a / 255);
            v.colors.a = static_cast<uint8_t>(v.colors.a * tint.a / 255);
        }
    }
    ImmediateDraw::draw(mesh.verts.data(), mesh.verts.size(), mesh.indices.data(), mesh.indices.size(), nullptr,
                        drawStateOf(this, GLProgramCache::POSITION_COLOR), _blendFunc, transform);
}

void DrawNode::drawPoint(const Vec2& point, float pointSize, const Color4F& color) {
    record(Shape::POINT, {point}, {color}, {pointSize});
}

void DrawNode::drawPoints(const Vec2* points, unsigned int count, const Color4F& color) {
    record(Shape::POINTS, points, count, {color});
}

void DrawNode::drawPoints(const Vec2* points, unsigned int count, float pointSize, const Color4F& color) {
    record(Shape::POINTS, points, count, {color}, {pointSize});
}

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    record(Shape::LINE, {origin, destination}, {color});
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    // The corners go around the rectangle, not across it: (0,0) and (10,5) give (0,0), (10,0),
    // (10,5), (0,5).
    record(Shape::RECT, {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)}, {color});
}

void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color) {
    record(Shape::RECT, {p1, p2, p3, p4}, {color});
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    record(Shape::SOLID_RECT, {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)},
           {color});
}

void DrawNode::drawPoly(const Vec2* points, unsigned int count, bool closePolygon, const Color4F& color) {
    record(Shape::POLY, points, count, {color}, {flag(closePolygon)});
}

void DrawNode::drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color) {
    record(Shape::SOLID_POLY, points, count, {color});
}

void DrawNode::drawPolygon(const Vec2* points, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor) {
    // Without this, a negative count would turn into a huge one in the conversion to size_t.
    if (count < 0) count = 0;
    record(Shape::POLYGON, points, static_cast<size_t>(count), {fillColor, borderColor}, {borderWidth});
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, const Color4F& color) {
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1, 1, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, float scaleX, float scaleY, const Color4F& color) {
    // buildRecord reads these by position, so their order must change in both places together.
    record(Shape::CIRCLE, {center}, {color},
           {radius, angle, static_cast<float>(segments), flag(drawLineToCenter), scaleX, scaleY});
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               const Color4F& color) {
    drawSolidCircle(center, radius, angle, segments, 1, 1, color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                               float scaleY, const Color4F& color) {
    // Exactly five numbers: buildPieces recognises its fast path for circles by that count.
    record(Shape::SOLID_CIRCLE, {center}, {color}, {radius, angle, static_cast<float>(segments), scaleX, scaleY});
}

void DrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                              unsigned int segments, const Color4F& color) {
    record(Shape::QUAD_BEZIER, {origin, control, destination}, {color}, {static_cast<float>(segments)});
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                               const Vec2& destination, unsigned int segments, const Color4F& color) {
    record(Shape::CUBIC_BEZIER, {origin, control1, control2, destination}, {color}, {static_cast<float>(segments)});
}

void DrawNode::drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color) {
    // Recorded without points first; the control points are then appended to this record, so no
    // other drawing may be recorded in between.
    record(Shape::CARDINAL_SPLINE, nullptr, 0, {color}, {tension, static_cast<float>(segments)});
    appendControlPoints(config);
}

void DrawNode::drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color) {
    record(Shape::CATMULL_ROM, nullptr, 0, {color}, {static_cast<float>(segments)});
    appendControlPoints(points);
}

// Adds the array's points to the newest record. That record's points are the last in the shared
// array, so its count is simply everything from its first point to the end. A null array leaves
// the curve without points.
void DrawNode::appendControlPoints(PointArray* array) {
    if (!array || _records.empty()) return;
    for (ssize_t i = 0; i < array->count(); ++i) _points.push_back(array->getControlPointAtIndex(i));
    _records.back().pointCount = static_cast<unsigned int>(_points.size() - _records.back().firstPoint);
}

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color) {
    // The single number is what buildPieces checks before it takes its fast path for dots.
    record(Shape::DOT, {pos}, {color}, {radius});
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color) {
    record(Shape::SEGMENT, {from, to}, {color}, {radius});
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color) {
    record(Shape::TRIANGLE, {p1, p2, p3}, {color});
}

} // namespace cc
