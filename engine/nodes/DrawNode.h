// The draw node: it records each primitive a script adds with its parameters and draws the
// triangles they cover.
#pragma once
#include "engine/nodes/DrawNodeGeometry.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace cc {

class PointArray;
class Texture2D;

class DrawNode : public Node {
public:
    // The most vertices a node's drawings make together (4,194,304, about 100 MiB with the
    // copy drawn); the drawings past it are left out, said once.
    static constexpr size_t kMaxVertices = size_t(1) << 22;
    // One recorded primitive: its kind ("line", "rect", "circle", ...), its points in the
    // order given, its colours (fill before border), and its other numbers in argument
    // order (radius, angle, segments, scale, widths, flags as 0/1).
    struct Primitive {
        std::string kind;
        std::vector<Vec2> points;
        std::vector<Color4F> colors;
        std::vector<float> numbers;
    };

    static constexpr float kDefaultLineWidth = 2;
    static DrawNode* create(float lineWidth = kDefaultLineWidth);
    explicit DrawNode(float lineWidth = kDefaultLineWidth) : _lineWidth(lineWidth) { _command.setOwner(this); }

    void drawPoint(const Vec2& point, float pointSize, const Color4F& color);
    void drawPoints(const Vec2* points, unsigned int count, const Color4F& color);
    void drawPoints(const Vec2* points, unsigned int count, float pointSize, const Color4F& color);
    void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawPoly(const Vec2* points, unsigned int count, bool closePolygon, const Color4F& color);
    void drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color);
    void drawPolygon(const Vec2* points, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    float scaleX, float scaleY, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                         float scaleY, const Color4F& color);
    void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                        const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                         unsigned int segments, const Color4F& color);
    void drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color);
    void drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color);
    void drawDot(const Vec2& pos, float radius, const Color4F& color);
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);
    // Forgets every drawing (the storage is kept for the next ones).
    void clear() {
        _records.clear();
        _points.clear();
        _colors.clear();
        _numbers.clear();
        _meshDirty = true;
    }

    // Queues the triangles of every primitive, in the order they were drawn.
    void draw(Renderer* renderer, const Mat4& transform) override;
    // The triangles of the primitives (node space, premultiplied colours), built when asked.
    const DrawNodeMesh& getMesh();

    // Draw one part of the node's drawings now, into the bound target, placed by `transform`
    // (the model-view) under the director's projection, tinted and blended as draw() does:
    // for a GL node's draw handler or a custom command. onDraw draws the filled shapes
    // (solid rects, polygons, triangles, solid circles, dots, segments), onDrawGLLine the
    // lines and outlines (lines, rects, polys, circles, curves, splines), onDrawGLPoint the
    // points. Without a GL context nothing is drawn.
    enum class Part { FILLS, LINES, POINTS };
    void onDraw(const Mat4& transform);
    void onDrawGLLine(const Mat4& transform);
    void onDrawGLPoint(const Mat4& transform);

    void setLineWidth(float width) {
        _lineWidth = width;
        _meshDirty = true;
    }
    float getLineWidth() const { return _lineWidth; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }

    // The drawings as primitives (made from the node's flat record when asked).
    const std::vector<Primitive>& getPrimitives() const;

private:
    // The drawings are kept flat, in four arrays that keep their storage across clear(), so
    // a node drawn anew each frame allocates nothing once it has reached its size.
    enum class Shape : unsigned char {
        POINT, POINTS, LINE, RECT, POLY, SOLID_RECT, SOLID_POLY, POLYGON, CIRCLE, SOLID_CIRCLE, QUAD_BEZIER,
        CUBIC_BEZIER, CARDINAL_SPLINE, CATMULL_ROM, DOT, SEGMENT, TRIANGLE
    };
    struct Record {
        Shape shape;
        unsigned int firstPoint, pointCount, firstColor, colorCount, firstNumber, numberCount;
    };
    void record(Shape shape, const Vec2* points, size_t pointCount, std::initializer_list<Color4F> colors,
                std::initializer_list<float> numbers = {});
    void record(Shape shape, std::initializer_list<Vec2> points, std::initializer_list<Color4F> colors,
                std::initializer_list<float> numbers = {}) {
        record(shape, points.begin(), points.size(), colors, numbers);
    }
    // Adds the array's points to the last record.
    void appendControlPoints(PointArray* array);
    // Builds the vertices of every drawing and the pieces queued (16-bit indices), each
    // drawing's indices cut as it is built; the mesh's own 32-bit indices are made from the
    // pieces when getMesh() asks. A drawing that no piece can hold whole (more than 65,536
    // vertices) makes the whole mesh be built and then cut (buildMesh, cutMesh).
    void buildPieces();
    // Builds the mesh (32-bit indices) and cuts it into pieces.
    void buildMesh();
    // Builds one drawing into _mesh (false: none follow, the cap was passed).
    bool buildRecord(DrawNodeMeshBuilder& b, const Record& r, std::vector<Vec2>& scratch);
    void drawPartNow(Part part, const Mat4& transform);
    static Part partOf(Shape shape);
    // Cuts the mesh into the pieces queued (16-bit indices).
    void cutMesh();
    std::vector<Record> _records;
    std::vector<Vec2> _points;
    std::vector<Color4F> _colors;
    std::vector<float> _numbers;
    mutable std::vector<Primitive> _primitivesView;
    float _lineWidth;
    BlendFunc _blendFunc;
    DrawNodeMesh _mesh;
    bool _meshDirty = true;
    bool _meshIndicesFromPieces = false;  // _mesh.indices are to be made from the pieces
    // What is queued: the mesh in chunks of at most 65,536 vertices (16-bit indices).
    std::vector<V3F_C4B_T2F> _drawVerts;
    const V3F_C4B_T2F* _cutVerts = nullptr;  // what the pieces index: the mesh or _drawVerts
    std::vector<V3F_C4B_T2F> _tinted;  // the pieces' vertices tinted by the displayed colour, as queued
    std::vector<unsigned short> _drawIndices;
    struct Chunk {
        size_t firstIndex, indexCount;  // in _drawIndices
        size_t firstVertex, vertexCount;  // in _cutVerts
    };
    std::vector<Chunk> _chunks;
    TrianglesCommand _command;
    std::vector<std::unique_ptr<TrianglesCommand>> _moreCommands;
};

} // namespace cc
