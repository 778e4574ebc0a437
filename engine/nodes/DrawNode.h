// Nodes that draw primitives, clip their children, or trail a ribbon behind them. The draw
// node records each primitive with its parameters and draws the triangles they cover; the
// clipping nodes keep their settings, and the streak keeps the points it was moved through.
#pragma once
#include "engine/nodes/ClipDrawing.h"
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
    void buildMesh();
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

// Clips its children to the shape of a stencil node (inverted: outside it), counting
// stencil pixels only above the alpha threshold (1, the default, counts every pixel the
// stencil draws). The stencil is drawn into the stencil buffer only. Without a stencil the
// children draw unclipped. Touches where the children are hidden do not reach widgets below it.
class ClippingNode : public Node, public ChildClipArea {
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);
    ClippingNode() { useVisitHooks(kAroundHook); }
    ~ClippingNode() override;
    bool init() override { return init(nullptr); }
    bool init(Node* stencil);
    Node* getStencil() const { return _stencil; }
    // The stencil takes the clipping node's camera mask (now and whenever it changes).
    void setStencil(Node* stencil);
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    bool hasContent() const { return !_children.empty(); }
    float getAlphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float threshold) { _alphaThreshold = threshold; }
    bool isInverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    // The stencil enters, exits and is cleaned up with the node.
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;

    // Whether the stencil covers the point (inverted: leaves it uncovered), counting what it
    // draws as the stencil buffer does: the triangles of its shapes, the quads of its sprites
    // (below a threshold of 1, only where their texels' alpha is above it), and the content
    // box of its other nodes; its children too.
    bool clipAreaContains(const Vec2& worldPoint) const override;

protected:
    // The node and its children go between the stencil's drawing and the end of the clip.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;

private:
    void visitStencil(const NodeVisit& visiting, const Mat4& transform);
    Node* _stencil = nullptr; // retained
    float _alphaThreshold = 1;
    bool _inverted = false;
    StencilClipper _clipper;
    // The programs the stencil's sprites and shapes draw with below a threshold of 1.
    GLProgramState* _alphaStates[2] = {nullptr, nullptr};  // retained; untextured, textured
    float _alphaStatesThreshold = -1;
};

// Clips its children to a rectangle in its own space (through the scissor test, so on
// screen it is the box around the rectangle as the node's transform places it). Touches
// outside the rectangle do not reach widgets below it.
class ClippingRectangleNode : public Node, public ChildClipArea {
public:
    static ClippingRectangleNode* create();
    static ClippingRectangleNode* create(const Rect& region);
    ClippingRectangleNode() { useVisitHooks(kAroundHook); }
    const Rect& getClippingRegion() const { return _region; }
    void setClippingRegion(const Rect& region) { _region = region; }
    bool isClippingEnabled() const { return _enabled; }
    void setClippingEnabled(bool enabled) { _enabled = enabled; }

    bool clipAreaContains(const Vec2& worldPoint) const override;

protected:
    // The node and its children go inside the scissor clip.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;

private:
    Rect _region;
    bool _enabled = true;
    ScissorClipper _clipper;
};

// A fading ribbon behind the node: each frame the node's position becomes a new point
// when it moved at least the minimum segment length since the last one; points older
// than the fade time are dropped. The shared part of the flat and the 3D streak.
class StreakNode : public Node {
public:
    // One point of the ribbon and its age in seconds.
    struct Point {
        Vec2 position;
        float age;
    };

    ~StreakNode() override;
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path);

    void tintWithColor(const Color3B& color) { setColor(color); }
    void reset() { _points.clear(); }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    float getStroke() const { return _stroke; }
    void setStroke(float stroke) { _stroke = stroke; }
    bool isStartingPositionInitialized() const { return _startingPositionInitialized; }
    void setStartingPositionInitialized(bool initialized) { _startingPositionInitialized = initialized; }
    float getFadeTime() const { return _fadeTime; }
    float getMinSegment() const { return _minSeg; }

    // The streak follows its own position, in its parent's space.
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override { setPosition(Vec2(x, y)); }
    void onEnter() override;
    void update(float delta) override;
    const std::vector<Point>& getPoints() const { return _points; }

    // The ribbon through the points, `stroke` wide, in the streak's own space: two
    // vertices a point, fading with age (opaque when new, clear at the fade time).
    const std::vector<V3F_C4B_T2F>& buildRibbon();
    void draw(Renderer* renderer, const Mat4& transform) override;

protected:
    StreakNode() { _command.setOwner(this); }
    // Half the ribbon's width at a point, from the point toward its left edge, given the
    // unit direction (dx, dy) the ribbon runs along there: across that direction in the
    // streak's plane.
    virtual Vec3 ribbonSide(float dx, float dy, float half) const;

private:
    std::vector<V3F_C4B_T2F> _ribbon;
    std::vector<unsigned short> _ribbonIndices;
    TrianglesCommand _command;
    std::vector<Point> _points;
    Texture2D* _texture = nullptr; // retained
    BlendFunc _blendFunc;
    float _fadeTime = 0, _minSeg = 0, _stroke = 0;
    bool _startingPositionInitialized = false;
};

class MotionStreak : public StreakNode {
public:
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& path);
    MotionStreak() = default;
    bool isFastMode() const { return _fastMode; }
    void setFastMode(bool fast) { _fastMode = fast; }

private:
    bool _fastMode = true;
};

class MotionStreak3D : public StreakNode {
public:
    static MotionStreak3D* create(float fade, float minSeg, float stroke, const Color3B& color,
                                  Texture2D* texture);
    static MotionStreak3D* create(float fade, float minSeg, float stroke, const Color3B& color,
                                  const std::string& path);
    MotionStreak3D() = default;
    const Vec3& getSweepAxis() const { return _sweepAxis; }
    // Stores the unit vector along `axis` (a zero vector is kept as given).
    void setSweepAxis(const Vec3& axis);

protected:
    // Along the sweep axis (in the streak's own space), whichever way the ribbon runs.
    Vec3 ribbonSide(float dx, float dy, float half) const override;

private:
    Vec3 _sweepAxis = Vec3(0, 1, 0);
};

} // namespace cc
