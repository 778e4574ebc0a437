// Draw node records, clipping node settings and the streak's trail of points.
#include "engine/nodes/DrawNode.h"
#include "engine/base/Log.h"
#include "engine/base/PointArray.h"
#include "engine/scene/Director.h"
#include "engine/render/Texture2D.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLState.h"
#include "engine/render/ImmediateDraw.h"
#include "engine/nodes/Sprite.h"
#include <algorithm>
#include <cmath>
#include <memory>

namespace cc {

namespace {

std::vector<Vec2> pointsOf(const Vec2* points, unsigned int count) {
    if (!points) return {};
    return std::vector<Vec2>(points, points + count);
}

std::vector<Vec2> pointsOf(PointArray* array) {
    std::vector<Vec2> points;
    if (!array) return points;
    for (ssize_t i = 0; i < array->count(); ++i) points.push_back(array->getControlPointAtIndex(i));
    return points;
}

float flag(bool value) { return value ? 1.0f : 0.0f; }

} // namespace

DrawNode* DrawNode::create(float lineWidth) {
    auto* node = new DrawNode(lineWidth);
    return making::autoreleasedIf(node, node->init());
}

void DrawNode::record(const char* kind, std::vector<Vec2> points, std::vector<Color4F> colors,
                      std::vector<float> numbers) {
    _primitives.push_back(Primitive{kind, std::move(points), std::move(colors), std::move(numbers)});
    _meshDirty = true;
}

namespace {

float number(const DrawNode::Primitive& p, size_t i, float fallback) {
    return i < p.numbers.size() && std::isfinite(p.numbers[i]) ? p.numbers[i] : fallback;
}

unsigned int segmentsOf(const DrawNode::Primitive& p, size_t i) {
    const float n = number(p, i, 0);
    return n > 0 ? static_cast<unsigned int>(std::min(n, 4096.0f)) : 0;
}

// Segments for a round end or dot of this radius: smooth at any size, bounded.
unsigned int roundSegments(float radius) {
    return static_cast<unsigned int>(std::min(256.0f, std::max(48.0f, std::fabs(radius) * 0.75f)));
}

} // namespace

void DrawNode::buildMesh() {
    _mesh.verts.clear();
    _mesh.indices.clear();
    DrawNodeMeshBuilder b(_mesh);
    const float width = _lineWidth > 0 ? _lineWidth : 1;
    size_t goodVerts = 0, goodIndices = 0;
    auto overCap = [&] {
        if (_mesh.verts.size() <= kMaxVertices) {
            goodVerts = _mesh.verts.size();
            goodIndices = _mesh.indices.size();
            return false;
        }
        // The drawing that passed the cap goes, with every one after it.
        _mesh.verts.resize(goodVerts);
        _mesh.indices.resize(goodIndices);
        static bool told = false;
        if (!told) cc::log("DrawNode: the drawings make more than %zu vertices; the rest are left out", kMaxVertices);
        told = true;
        return true;
    };
    for (const Primitive& p : _primitives) {
        if (overCap()) break;
        const Color4F color = p.colors.empty() ? Color4F() : p.colors[0];
        const std::string& k = p.kind;
        if (k == "point") {
            if (!p.points.empty()) b.square(p.points[0], number(p, 0, 1), color);
        } else if (k == "points") {
            const float size = number(p, 0, 1);
            for (const Vec2& pt : p.points) b.square(pt, size, color);
        } else if (k == "line") {
            if (p.points.size() == 2) b.stroke(p.points[0], p.points[1], width, color);
        } else if (k == "rect") {
            b.polyline(p.points, true, width, color);
        } else if (k == "poly") {
            b.polyline(p.points, number(p, 0, 0) != 0, width, color);
        } else if (k == "solid rect" || k == "triangle") {
            b.fan(p.points, color);
        } else if (k == "solid poly") {
            b.polygon(p.points, color);
        } else if (k == "polygon") {
            b.polygon(p.points, color);
            const float border = number(p, 0, 0);
            const Color4F borderColor = p.colors.size() > 1 ? p.colors[1] : color;
            // The border is centred on the edges, `border` to each side.
            if (border > 0) b.polyline(p.points, true, border * 2, borderColor);
        } else if (k == "circle" || k == "solid circle") {
            if (p.points.empty()) continue;
            const bool solid = k == "solid circle";
            const float radius = number(p, 0, 0), angle = number(p, 1, 0);
            const unsigned int segments = segmentsOf(p, 2);
            const float sx = number(p, solid ? 3 : 4, 1), sy = number(p, solid ? 4 : 5, 1);
            std::vector<Vec2> ring = ellipsePoints(p.points[0], radius, angle, segments, sx, sy);
            if (solid) {
                b.fan(ring, color);
            } else {
                b.polyline(ring, true, width, color);
                if (number(p, 3, 0) != 0) b.stroke(ring[0], p.points[0], width, color);
            }
        } else if (k == "quad bezier") {
            if (p.points.size() == 3)
                b.polyline(quadBezierPoints(p.points[0], p.points[1], p.points[2], segmentsOf(p, 0)), false, width,
                           color);
        } else if (k == "cubic bezier") {
            if (p.points.size() == 4)
                b.polyline(cubicBezierPoints(p.points[0], p.points[1], p.points[2], p.points[3], segmentsOf(p, 0)),
                           false, width, color);
        } else if (k == "cardinal spline") {
            b.polyline(cardinalSplinePoints(p.points, number(p, 0, 0), segmentsOf(p, 1)), false, width, color);
        } else if (k == "catmull rom") {
            b.polyline(cardinalSplinePoints(p.points, 0.5f, segmentsOf(p, 0)), false, width, color);
        } else if (k == "dot") {
            if (!p.points.empty()) b.disc(p.points[0], number(p, 0, 0), roundSegments(number(p, 0, 0)), color);
        } else if (k == "segment") {
            if (p.points.size() != 2) continue;
            const float radius = number(p, 0, 0);
            b.stroke(p.points[0], p.points[1], radius * 2, color);
            b.disc(p.points[0], radius, roundSegments(radius), color);
            b.disc(p.points[1], radius, roundSegments(radius), color);
        }
    }
    overCap();
    // Pieces of at most 65,536 vertices, each triangle kept whole.
    _drawVerts.clear();
    _drawIndices.clear();
    _chunks.clear();
    std::vector<int> remap(_mesh.verts.size(), -1);
    size_t chunkStart = 0, chunkVertBase = 0;
    for (size_t t = 0; t + 2 < _mesh.indices.size(); t += 3) {
        int fresh = 0;
        for (size_t j = 0; j < 3; ++j)
            if (remap[_mesh.indices[t + j]] < 0) ++fresh;
        if (_drawVerts.size() - chunkVertBase + fresh > 65536) {
            _chunks.emplace_back(chunkStart, _drawIndices.size() - chunkStart);
            chunkStart = _drawIndices.size();
            chunkVertBase = _drawVerts.size();
            std::fill(remap.begin(), remap.end(), -1);
        }
        for (size_t j = 0; j < 3; ++j) {
            const unsigned int v = _mesh.indices[t + j];
            if (remap[v] < 0) {
                remap[v] = static_cast<int>(_drawVerts.size() - chunkVertBase);
                _drawVerts.push_back(_mesh.verts[v]);
            }
            _drawIndices.push_back(static_cast<unsigned short>(remap[v]));
        }
    }
    if (_drawIndices.size() > chunkStart) _chunks.emplace_back(chunkStart, _drawIndices.size() - chunkStart);
    _meshDirty = false;
}

const DrawNodeMesh& DrawNode::getMesh() {
    if (_meshDirty) buildMesh();
    return _mesh;
}

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (!renderer) return;
    if (_meshDirty) buildMesh();
    if (_chunks.empty()) return;
    // The node's displayed colour and opacity tint every vertex (white, opaque: as drawn).
    const Color4B tint = displayedColorOf(this);
    std::vector<V3F_C4B_T2F>& verts = _drawVerts;
    _tinted.assign(verts.begin(), verts.end());
    if (!(tint == Color4B(255, 255, 255, 255))) {
        for (V3F_C4B_T2F& v : _tinted) {
            v.colors.r = static_cast<uint8_t>(v.colors.r * tint.r / 255 * tint.a / 255);
            v.colors.g = static_cast<uint8_t>(v.colors.g * tint.g / 255 * tint.a / 255);
            v.colors.b = static_cast<uint8_t>(v.colors.b * tint.b / 255 * tint.a / 255);
            v.colors.a = static_cast<uint8_t>(v.colors.a * tint.a / 255);
        }
    }
    GLProgramState* state = drawStateOf(this, GLProgramCache::POSITION_COLOR);
    while (_moreCommands.size() + 1 < _chunks.size()) {
        _moreCommands.emplace_back(new TrianglesCommand());
        _moreCommands.back()->setOwner(this);
    }
    size_t vertBase = 0;
    for (size_t i = 0; i < _chunks.size(); ++i) {
        const auto& chunk = _chunks[i];
        // The vertices of a chunk follow those of the one before it.
        unsigned short maxIndex = 0;
        for (size_t j = 0; j < chunk.second; ++j) maxIndex = std::max(maxIndex, _drawIndices[chunk.first + j]);
        Triangles tris{_tinted.data() + vertBase, _drawIndices.data() + chunk.first,
                       static_cast<unsigned int>(maxIndex) + 1, static_cast<unsigned int>(chunk.second)};
        vertBase += static_cast<size_t>(maxIndex) + 1;
        TrianglesCommand& command = i == 0 ? _command : *_moreCommands[i - 1];
        command.init(getGlobalZOrder(), nullptr, state, _blendFunc, tris, transform, flags);
        renderer->addCommand(&command);
    }
}

namespace {

DrawNode::Part partOf(const std::string& kind) {
    if (kind == "point" || kind == "points") return DrawNode::Part::POINTS;
    if (kind == "line" || kind == "rect" || kind == "poly" || kind == "circle" || kind == "quad bezier" ||
        kind == "cubic bezier" || kind == "cardinal spline" || kind == "catmull rom")
        return DrawNode::Part::LINES;
    return DrawNode::Part::FILLS;
}

} // namespace

void DrawNode::onDraw(const Mat4& transform, uint32_t) { drawPartNow(Part::FILLS, transform); }
void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t) { drawPartNow(Part::LINES, transform); }
void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t) { drawPartNow(Part::POINTS, transform); }

void DrawNode::drawPartNow(Part part, const Mat4& transform) {
    if (!GL::hasContext()) return;
    // The part's drawings are meshed by a node of their own: this node's mesh and the
    // buffers its queued commands point into stay as they are.
    auto* drawings = new DrawNode(_lineWidth);
    for (const Primitive& p : _primitives)
        if (partOf(p.kind) == part) drawings->_primitives.push_back(p);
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
    Mat4 projection;
    if (!ImmediateDraw::currentProjection(projection)) return;
    const Mat4 mvp = projection * transform;
    ImmediateDraw::drawTriangles(mesh.verts.data(), mesh.verts.size(), mesh.indices.data(), mesh.indices.size(),
                                 nullptr, drawStateOf(this, GLProgramCache::POSITION_COLOR), _blendFunc, mvp);
}

void DrawNode::drawPoint(const Vec2& point, float pointSize, const Color4F& color) {
    record("point", {point}, {color}, {pointSize});
}

void DrawNode::drawPoints(const Vec2* points, unsigned int count, const Color4F& color) {
    record("points", pointsOf(points, count), {color});
}

void DrawNode::drawPoints(const Vec2* points, unsigned int count, float pointSize, const Color4F& color) {
    record("points", pointsOf(points, count), {color}, {pointSize});
}

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    record("line", {origin, destination}, {color});
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    record("rect", {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)}, {color});
}

void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color) {
    record("rect", {p1, p2, p3, p4}, {color});
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    record("solid rect", {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)},
           {color});
}

void DrawNode::drawPoly(const Vec2* points, unsigned int count, bool closePolygon, const Color4F& color) {
    record("poly", pointsOf(points, count), {color}, {flag(closePolygon)});
}

void DrawNode::drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color) {
    record("solid poly", pointsOf(points, count), {color});
}

void DrawNode::drawPolygon(const Vec2* points, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor) {
    if (count < 0) count = 0;
    record("polygon", pointsOf(points, static_cast<unsigned int>(count)), {fillColor, borderColor}, {borderWidth});
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, const Color4F& color) {
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1, 1, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, float scaleX, float scaleY, const Color4F& color) {
    record("circle", {center}, {color},
           {radius, angle, static_cast<float>(segments), flag(drawLineToCenter), scaleX, scaleY});
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               const Color4F& color) {
    drawSolidCircle(center, radius, angle, segments, 1, 1, color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                               float scaleY, const Color4F& color) {
    record("solid circle", {center}, {color}, {radius, angle, static_cast<float>(segments), scaleX, scaleY});
}

void DrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                              unsigned int segments, const Color4F& color) {
    record("quad bezier", {origin, control, destination}, {color}, {static_cast<float>(segments)});
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                               const Vec2& destination, unsigned int segments, const Color4F& color) {
    record("cubic bezier", {origin, control1, control2, destination}, {color}, {static_cast<float>(segments)});
}

void DrawNode::drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color) {
    record("cardinal spline", pointsOf(config), {color}, {tension, static_cast<float>(segments)});
}

void DrawNode::drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color) {
    record("catmull rom", pointsOf(points), {color}, {static_cast<float>(segments)});
}

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color) {
    record("dot", {pos}, {color}, {radius});
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color) {
    record("segment", {from, to}, {color}, {radius});
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color) {
    record("triangle", {p1, p2, p3}, {color});
}

ClippingNode* ClippingNode::create() { return create(nullptr); }

ClippingNode* ClippingNode::create(Node* stencil) {
    auto* node = new ClippingNode();
    return making::autoreleasedIf(node, node->init(stencil));
}

ClippingNode::~ClippingNode() {
    if (_stencil) _stencil->release();
    for (GLProgramState* state : _alphaStates)
        if (state) state->release();
}

bool ClippingNode::init(Node* stencil) {
    setStencil(stencil);
    _alphaThreshold = 1;
    _inverted = false;
    return true;
}

void ClippingNode::setStencil(Node* stencil) {
    if (stencil == _stencil) return;
    if (stencil) stencil->retain();
    if (_stencil) {
        if (_running) _stencil->onExit();
        _stencil->release();
    }
    _stencil = stencil;
    if (_stencil) _stencil->setCameraMask(getCameraMask(), true);
    if (_stencil && _running) _stencil->onEnter();
}

void ClippingNode::setCameraMask(unsigned short mask, bool applyChildren) {
    Node::setCameraMask(mask, applyChildren);
    if (_stencil) _stencil->setCameraMask(mask, true);
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (_stencil) _stencil->onEnter();
}

void ClippingNode::onEnterTransitionDidFinish() {
    Node::onEnterTransitionDidFinish();
    if (_stencil) _stencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExitTransitionDidStart() {
    if (_stencil) _stencil->onExitTransitionDidStart();
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit() {
    if (_stencil) _stencil->onExit();
    Node::onExit();
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!_visible) return;
    if (!_stencil) {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    const Mat4 transform = parentTransform * getNodeToParentTransform();
    _clipper.queue(
        renderer, getGlobalZOrder(), this, _inverted, [&] { visitStencil(renderer, transform, parentFlags); },
        [&] { Node::visit(renderer, parentTransform, parentFlags); });
}

namespace {

// Every node of the tree under (and including) `node`, parents first.
void collectTree(Node* node, std::vector<Node*>* out) {
    out->push_back(node);
    for (Node* child : node->getChildren()) collectTree(child, out);
}

} // namespace

void ClippingNode::visitStencil(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (_alphaThreshold >= 1 || !GL::hasContext()) {
        _stencil->visit(renderer, transform, flags);
        return;
    }
    if (_alphaStatesThreshold != _alphaThreshold || !_alphaStates[0] || !_alphaStates[1]) {
        for (int i = 0; i < 2; ++i) {
            GLProgramState* state = createAlphaTestState(i == 1, _alphaThreshold);
            if (state) state->retain();
            if (_alphaStates[i]) _alphaStates[i]->release();
            _alphaStates[i] = state;
        }
        _alphaStatesThreshold = _alphaThreshold;
    }
    // The sprites and shapes of the stencil draw through the alpha test for this visit
    // only; their own program states come back after it.
    std::vector<Node*> nodes;
    collectTree(_stencil, &nodes);
    std::vector<std::pair<Node*, GLProgramState*>> saved;
    for (Node* node : nodes) {
        GLProgramState* state = nullptr;
        if (dynamic_cast<Sprite*>(node)) state = _alphaStates[1];
        else if (dynamic_cast<DrawNode*>(node)) state = _alphaStates[0];
        if (!state) continue;
        GLProgramState* own = node->getGLProgramState();
        if (own) own->retain();
        saved.emplace_back(node, own);
        node->setGLProgramState(state);
    }
    _stencil->visit(renderer, transform, flags);
    for (auto& entry : saved) {
        entry.first->setGLProgramState(entry.second);
        if (entry.second) entry.second->release();
    }
}

ClippingRectangleNode* ClippingRectangleNode::create() {
    auto* node = new ClippingRectangleNode();
    return making::autoreleasedIf(node, node->init());
}

ClippingRectangleNode* ClippingRectangleNode::create(const Rect& region) {
    ClippingRectangleNode* node = create();
    node->setClippingRegion(region);
    return node;
}

void ClippingRectangleNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!_visible) return;
    if (!_enabled) {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    _clipper.queue(renderer, getGlobalZOrder(), this, _region, parentTransform * getNodeToParentTransform(),
                   [&] { Node::visit(renderer, parentTransform, parentFlags); });
}

bool ClippingRectangleNode::clipAreaContains(const Vec2& worldPoint) const {
    return !_enabled || _region.containsPoint(convertToNodeSpace(worldPoint));
}

StreakNode::~StreakNode() {
    if (_texture) _texture->release();
}

bool StreakNode::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture) {
    if (!init()) return false;
    _fadeTime = fade;
    _minSeg = minSeg < 0 ? 0 : minSeg;
    _stroke = stroke;
    _points.clear();
    _startingPositionInitialized = false;
    setPosition(Vec2());
    _startingPositionInitialized = false;
    setAnchorPoint(Vec2());
    setIgnoreAnchorPointForPosition(true);
    setColor(color);
    setTexture(texture);
    _blendFunc = BlendFunc{0x0302, 0x0303}; // source alpha, one minus source alpha
    return true;
}

bool StreakNode::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path) {
    Texture2D* texture = path.empty() ? nullptr : Director::getInstance()->getTextureCache()->addImage(path);
    return initWithFade(fade, minSeg, stroke, color, texture);
}

void StreakNode::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

void StreakNode::setPosition(const Vec2& position) {
    _startingPositionInitialized = true;
    Node::setPosition(position);
}

void StreakNode::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

void StreakNode::update(float delta) {
    if (!_startingPositionInitialized) return;
    for (Point& p : _points) p.age += delta;
    // Points are oldest first: drop the faded head of the list.
    size_t faded = 0;
    while (faded < _points.size() && _points[faded].age >= _fadeTime) ++faded;
    _points.erase(_points.begin(), _points.begin() + static_cast<std::ptrdiff_t>(faded));
    const Vec2 head = getPosition();
    if (!_points.empty()) {
        const Vec2 last = _points.back().position;
        const float dx = head.x - last.x, dy = head.y - last.y;
        if (std::sqrt(dx * dx + dy * dy) < _minSeg || (dx == 0 && dy == 0)) return;
    }
    _points.push_back(Point{head, 0});
}

const std::vector<V3F_C4B_T2F>& StreakNode::buildRibbon() {
    _ribbon.clear();
    // 16-bit indices: at most 32,768 points make the ribbon.
    const size_t first = _points.size() > 32768 ? _points.size() - 32768 : 0;
    const size_t n = _points.size() - first;
    if (n < 2) return _ribbon;
    Node* parent = getParent();
    std::vector<Vec2> own(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec2 world = parent ? parent->convertToWorldSpace(_points[first + i].position) : _points[first + i].position;
        own[i] = convertToNodeSpace(world);
    }
    const Color4B tint = displayedColorOf(this);
    // Colours are multiplied by alpha only for a blend that expects them so (source factor one).
    const bool premultipliedTexture = _blendFunc.src == 1;
    const float half = _stroke * 0.5f;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = own[i == 0 ? 0 : i - 1], b = own[i + 1 < n ? i + 1 : n - 1];
        float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len > 0) {
            dx /= len;
            dy /= len;
        }
        const Vec3 side = ribbonSide(dx, dy, half);
        const float fade = _fadeTime > 0 ? std::max(0.0f, 1 - _points[first + i].age / _fadeTime) : 1;
        const float alpha = fade * tint.a / 255.0f;
        const float k = premultipliedTexture ? alpha : 1;
        const Color4B c(static_cast<uint8_t>(tint.r * k), static_cast<uint8_t>(tint.g * k),
                        static_cast<uint8_t>(tint.b * k), static_cast<uint8_t>(alpha * 255));
        const float u = static_cast<float>(i) / static_cast<float>(n - 1);
        V3F_C4B_T2F left, right;
        left.vertices = Vec3(own[i].x + side.x, own[i].y + side.y, side.z);
        right.vertices = Vec3(own[i].x - side.x, own[i].y - side.y, -side.z);
        left.colors = right.colors = c;
        left.texCoords = Tex2F{u, 0};
        right.texCoords = Tex2F{u, 1};
        _ribbon.push_back(left);
        _ribbon.push_back(right);
    }
    _ribbonIndices.clear();
    for (size_t i = 0; i + 1 < n; ++i) {
        const auto k = static_cast<unsigned short>(i * 2);
        _ribbonIndices.insert(_ribbonIndices.end(), {k, static_cast<unsigned short>(k + 1),
                                                     static_cast<unsigned short>(k + 2),
                                                     static_cast<unsigned short>(k + 2),
                                                     static_cast<unsigned short>(k + 1),
                                                     static_cast<unsigned short>(k + 3)});
    }
    return _ribbon;
}

void StreakNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (!renderer) return;
    buildRibbon();
    if (_ribbon.empty()) return;
    Triangles tris{_ribbon.data(), _ribbonIndices.data(), static_cast<unsigned int>(_ribbon.size()),
                   static_cast<unsigned int>(_ribbonIndices.size())};
    GLProgramState* state =
        drawStateOf(this, _texture ? GLProgramCache::POSITION_TEXTURE_COLOR : GLProgramCache::POSITION_COLOR);
    _command.init(getGlobalZOrder(), _texture, state, _blendFunc, tris, transform, flags);
    renderer->addCommand(&_command);
}

namespace {

template <class T, class Texture>
T* createStreak(float fade, float minSeg, float stroke, const Color3B& color, Texture texture) {
    auto* streak = new T();
    return making::autoreleasedIf(streak, streak->initWithFade(fade, minSeg, stroke, color, texture));
}

} // namespace

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   Texture2D* texture) {
    return createStreak<MotionStreak>(fade, minSeg, stroke, color, texture);
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   const std::string& path) {
    return createStreak<MotionStreak, const std::string&>(fade, minSeg, stroke, color, path);
}

MotionStreak3D* MotionStreak3D::create(float fade, float minSeg, float stroke, const Color3B& color,
                                       Texture2D* texture) {
    return createStreak<MotionStreak3D>(fade, minSeg, stroke, color, texture);
}

MotionStreak3D* MotionStreak3D::create(float fade, float minSeg, float stroke, const Color3B& color,
                                       const std::string& path) {
    return createStreak<MotionStreak3D, const std::string&>(fade, minSeg, stroke, color, path);
}

Vec3 StreakNode::ribbonSide(float dx, float dy, float half) const { return Vec3(-dy * half, dx * half, 0); }

Vec3 MotionStreak3D::ribbonSide(float, float, float half) const {
    return Vec3(_sweepAxis.x * half, _sweepAxis.y * half, _sweepAxis.z * half);
}

void MotionStreak3D::setSweepAxis(const Vec3& axis) {
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    _sweepAxis = length > 0 ? Vec3(axis.x / length, axis.y / length, axis.z / length) : axis;
}

} // namespace cc
