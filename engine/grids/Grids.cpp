// Grids: their state, their meshes, the capture of a node grid's drawing into a
// texture and the drawing of that texture through the mesh; and the node grid.
#include "engine/grids/Grids.h"
#include "engine/scene/Director.h"
#include "engine/render/GLState.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"
#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <limits>

namespace cc {

using making::made;

// A size passes by its whole tiles: 2.7 x 3.2 counts as 2 x 3, six tiles, while 0.9 x 5 is refused
// because a side under 1 would floor to zero.
bool GridBase::isUsableSize(const Size& s) {
    // Written so that NaN fails every test.
    if (!(s.width >= 1 && s.height >= 1)) return false;
    if (!(s.width <= kMaxTiles && s.height <= kMaxTiles)) return false;
    // The drawing indices are unsigned short and TiledGrid3D numbers four vertices per tile, so a
    // limit above 16384 tiles would make them wrap.
    return std::floor(s.width) * std::floor(s.height) <= kMaxTiles;
}

GridBase* GridBase::create(const Size& gridSize) {
    // initWithSize is overloaded; the explicit template arguments select the overload whose
    // address is passed.
    return made<GridBase, const Size&>(&GridBase::initWithSize, gridSize);
}

GridBase* GridBase::create(const Size& gridSize, Texture2D* texture, bool flipped) {
    return made<GridBase, const Size&, Texture2D*, bool>(&GridBase::initWithSize, gridSize, texture, flipped);
}

GridBase::~GridBase() {
    // This frees the frame buffer and the grid's own texture. A texture handed in by the caller is
    // a separate reference, dropped on the next line.
    releaseTarget();
    if (_texture) _texture->release();
}

// The shorter overloads end in the four-argument one. A null texture means the grid captures into
// one of its own, and an empty rectangle means the mesh covers the window.
bool GridBase::initWithSize(const Size& gridSize) { return initWithSize(gridSize, nullptr, false, Rect()); }
bool GridBase::initWithSize(const Size& gridSize, const Rect& rect) { return initWithSize(gridSize, nullptr, false, rect); }
bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped) {
    return initWithSize(gridSize, texture, flipped, Rect());
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect) {
    // The check comes before any member is written, so a refused size leaves an existing grid as
    // it was.
    if (!isUsableSize(gridSize)) {
        log("GridBase: grid size %g x %g refused (whole tiles from 1 x 1 up to %g in all)", gridSize.width,
            gridSize.height, static_cast<double>(kMaxTiles));
        return false;
    }
    _active = false;
    _reuseGrid = 0;
    _gridSize = Size(std::floor(gridSize.width), std::floor(gridSize.height));
    replaceRetained(_texture, texture);
    _isTextureFlipped = flipped;
    _gridRect = rect;
    // The step must be computed before the vertices, since Grid3D and TiledGrid3D space their
    // corners by it.
    computeStep();
    calculateVertexPoints();
    return true;
}

// Tiles share the grid rectangle, or the whole window when the rectangle is empty.
void GridBase::computeStep() {
    Size area = _gridRect.size;
    if (area.width <= 0 || area.height <= 0) area = Director::getInstance()->getWinSize();
    // In a 480 x 320 window with no rectangle, a 15 x 10 grid gets steps of 32 x 32. The test
    // keeps a grid without a size from dividing by zero.
    if (_gridSize.width >= 1 && _gridSize.height >= 1)
        _step = Vec2(area.width / _gridSize.width, area.height / _gridSize.height);
}

void GridBase::setActive(bool active) {
    _active = active;
    if (!active) set2DProjection();
}

// A refused size keeps the old grid. An accepted one rebuilds the mesh, which throws away any
// deformation set through setVertex or setTile.
void GridBase::setGridSize(const Size& gridSize) {
    if (!isUsableSize(gridSize)) {
        log("GridBase: grid size %g x %g refused", gridSize.width, gridSize.height);
        return;
    }
    _gridSize = Size(std::floor(gridSize.width), std::floor(gridSize.height));
    computeStep();
    calculateVertexPoints();
}

// The new rectangle changes both the origin and the step, so the mesh is rebuilt undeformed here
// too.
void GridBase::setGridRect(const Rect& rect) {
    _gridRect = rect;
    computeStep();
    calculateVertexPoints();
}

// The test for an empty rectangle has to agree with the one in computeStep; otherwise the tiles
// would not add up to this area.
Rect GridBase::meshArea() const {
    if (_gridRect.size.width > 0 && _gridRect.size.height > 0) return _gridRect;
    const Size win = Director::getInstance()->getWinSize();
    return Rect(0, 0, win.width, win.height);
}

// The captured picture spans the whole window: the point (x, y) of the window is at
// (x / width, y / height) of the texture when it holds its bottom row first (flipped),
// at (x / width, 1 - y / height) when it holds its top row first.
Tex2F GridBase::texCoordAt(float x, float y) const {
    // With a 480 x 320 window and a texture used in full, the point (120, 80) maps to (0.25, 0.25)
    // when flipped and to (0.25, 0.75) when not.
    const Size win = Director::getInstance()->getWinSize();
    Texture2D* texture = getCaptureTexture();
    const float maxS = texture ? texture->getMaxS() : 1.0f, maxT = texture ? texture->getMaxT() : 1.0f;
    Tex2F tex;
    tex.u = win.width > 0 ? x / win.width * maxS : 0;
    float v = win.height > 0 ? y / win.height : 0;
    // The mirroring comes before the scaling by maxT, so it stays inside the used part of the
    // texture: v = 0.25 with maxT = 0.5 gives 0.75 * 0.5 = 0.375.
    if (!_isTextureFlipped) v = 1 - v;
    tex.v = v * maxT;
    return tex;
}

V3F_C4B_T2F GridBase::drawnVertex(const Vec3& at, const Tex2F& tex) {
    V3F_C4B_T2F vertex;
    vertex.vertices = at;
    vertex.colors = Color4B(255, 255, 255, 255);
    vertex.texCoords = tex;
    return vertex;
}

// The base has no vertices to compute and only counts the request; the overrides call it first so
// that their rebuilds are counted as well.
void GridBase::calculateVertexPoints() { ++_requests.vertexCalculations; }

// The base mesh is one undeformed rectangle of two triangles, which share the edge between corners
// 1 and 2 and both run counter-clockwise.
void GridBase::fillDrawing(std::vector<V3F_C4B_T2F>& verts, std::vector<unsigned short>& indices) const {
    const Rect area = meshArea();
    const float x0 = area.origin.x, y0 = area.origin.y;
    const float x1 = x0 + area.size.width, y1 = y0 + area.size.height;
    verts = {drawnVertex(Vec3(x0, y0, 0), texCoordAt(x0, y0)), drawnVertex(Vec3(x1, y0, 0), texCoordAt(x1, y0)),
             drawnVertex(Vec3(x0, y1, 0), texCoordAt(x0, y1)), drawnVertex(Vec3(x1, y1, 0), texCoordAt(x1, y1))};
    indices = {0, 1, 2, 2, 1, 3};
}

// A given texture wins only while it has a GL name. makeTarget chooses by the same test, so the
// drawing reads from the texture that was captured into.
Texture2D* GridBase::getCaptureTexture() const { return _texture && _texture->getName() ? _texture : _ownTexture; }

// ---- Capture --------------------------------------------------------------------

// A frame buffer of `width` x `height` pixels drawing into the given texture, or into
// one of the grid's own of that size.
bool GridBase::prepareTarget(int width, int height) {
    if (!GL::hasContext() || width < 1 || height < 1) return false;
    // A frame that could not be captured is not tried again (nor logged again) until
    // its size or the context changes.
    if (_failedWidth == width && _failedHeight == height && _failedGeneration == GL::contextGeneration())
        return false;
    if (!makeTarget(width, height)) {
        _failedWidth = width;
        _failedHeight = height;
        _failedGeneration = GL::contextGeneration();
        return false;
    }
    // Zero marks that no failure is remembered. It cannot match a request, because sizes below 1
    // are turned away at the top.
    _failedWidth = _failedHeight = 0;
    return true;
}

// Works in three stages: settle which texture to draw into, keep the present frame buffer if it
// already fits that texture, and otherwise create or re-attach it. The requested size counts only
// when the grid uses its own texture.
bool GridBase::makeTarget(int width, int height) {
    if (_fbo && _glGeneration != GL::contextGeneration()) {
        // Names of a context that is gone: forget them, they died with it.
        _fbo = _depthStencil = _fboTexture = 0;
        if (_ownTexture) _ownTexture->release();
        _ownTexture = nullptr;
    }
    Texture2D* target = _texture && _texture->getName() ? _texture : nullptr;
    if (target) {
        // The frame buffer takes the size of the given texture, whatever size was asked for;
        // onBeginCapture then sets the viewport to it.
        width = target->getPixelsWide();
        height = target->getPixelsHigh();
    } else {
        // The grid's own texture is kept from frame to frame and replaced only when the pixel size
        // changes, for example after the window is resized.
        if (!_ownTexture || _ownTexture->getPixelsWide() != width || _ownTexture->getPixelsHigh() != height) {
            if (_ownTexture) _ownTexture->release();
            _ownTexture = nullptr;
            constexpr int kMaxSide = 8192;
            if (width > kMaxSide || height > kMaxSide) {
                log("GridBase: a %d x %d frame is too large to capture", width, height);
                return false;
            }
            // The size_t cast keeps the product out of int arithmetic: at the largest side, 8192 *
            // 8192 * 4 is 268435456 bytes.
            std::vector<unsigned char> clear(static_cast<size_t>(width) * height * 4, 0);
            auto* texture = new Texture2D();
            if (!texture->initWithData(clear.data(), static_cast<ssize_t>(clear.size()),
                                       Texture2D::PixelFormat::RGBA8888, width, height,
                                       Size(static_cast<float>(width), static_cast<float>(height))) ||
                !texture->getName()) {
                // The texture is not yet stored in a member, so this is the last chance to release
                // it.
                texture->release();
                log("GridBase: the context gave no %d x %d texture to capture into", width, height);
                return false;
            }
            _ownTexture = texture;
        }
        target = _ownTexture;
    }
    // The usual path for an unchanged frame: same texture name and same size, so nothing is
    // attached again. The size is compared too, because GL may reuse the name of a deleted
    // texture.
    if (_fbo && _fboTexture == target->getName() && _targetWidth == width && _targetHeight == height) return true;

    if (!_fbo) {
        GLuint fbo = 0, depth = 0;
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &depth);
        _fbo = fbo;
        _depthStencil = depth;
        // The generation records which context the names belong to; makeTarget and releaseTarget
        // compare it before they use or delete them.
        _glGeneration = GL::contextGeneration();
    }
    const bool complete = GL::attachTextureTarget(_fbo, _depthStencil, target->getName(), width, height);
    if (!complete) {
        log("GridBase: a %d x %d frame buffer is not complete: the node grid draws without its grid", width, height);
        // The cleanup also drops the grid's own texture, so a later attempt starts from nothing
        // rather than from a half-built target.
        releaseTarget();
        return false;
    }
    // These three are recorded only once the buffer is complete, since the early return above
    // trusts them.
    _fboTexture = target->getName();
    _targetWidth = width;
    _targetHeight = height;
    return true;
}

// GL names are deleted only in the context that made them, as the same numbers may name other
// objects in a newer one. The members are reset either way, so calling this twice does no harm.
void GridBase::releaseTarget() {
    if (_fbo && GL::hasContext() && _glGeneration == GL::contextGeneration()) {
        GLuint fbo = _fbo, depth = _depthStencil;
        glDeleteFramebuffers(1, &fbo);
        // GL may hand the deleted name out again, so the state kept in GL must not go on treating
        // it as the old buffer.
        GL::forgetFramebuffer(fbo);
        glDeleteRenderbuffers(1, &depth);
    }
    _fbo = _depthStencil = _fboTexture = 0;
    _targetWidth = _targetHeight = 0;
    if (_ownTexture) _ownTexture->release();
    _ownTexture = nullptr;
}

// Queues the opening of a capture; no GL drawing happens here. After a true result, commands added
// to the renderer land in the group until endCapture closes it. A false result pushes no group,
// and the caller then draws without a capture.
bool GridBase::beginCapture(Renderer* renderer, float globalZOrder) {
    // Cleared before any early return, so that a failed capture cannot make blit draw the picture
    // of an earlier one.
    _captured = false;
    if (!renderer || _capturing) return false;
    // The current viewport gives the capture its pixel size. Without a context it stays a default
    // viewport, and prepareTarget refuses.
    const GL::Viewport viewport = GL::hasContext() ? GL::viewport() : GL::Viewport();
    if (!prepareTarget(viewport.width, viewport.height)) return false;
    _capturing = true;
    _drawOrder = globalZOrder;
    // The renderer receives pointers to commands that run later, so they live in a Capture held by
    // the grid instead of on the stack.
    _capture = &_captures.next(renderer);
    Capture& c = *_capture;
    c.groupCommand.setOwner(this);
    c.groupCommand.init(globalZOrder, renderer);
    renderer->addCommand(&c.groupCommand);
    renderer->pushGroup(c.groupCommand.getRenderQueueID());
    c.beginCommand.setOwner(this);
    // The lowest float as global order puts the switch to the grid's buffer ahead of the content
    // in the group, even content with a negative order.
    c.beginCommand.init(-std::numeric_limits<float>::max());
    c.beginCommand.setUsesDepthOrStencil(false);  // the grid's own buffer, as the end's
    c.beginCommand.func = [this] { onBeginCapture(); };
    renderer->addCommand(&c.beginCommand);
    return true;
}

// Does nothing unless a capture is open, so the group is popped exactly as often as beginCapture
// pushed it.
void GridBase::endCapture(Renderer* renderer) {
    if (!_capturing || !renderer) return;
    _capturing = false;
    Capture& c = *_capture;
    c.endCommand.setOwner(this);
    // The highest float places the restoring step behind the content, the counterpart of the begin
    // command.
    c.endCommand.init(std::numeric_limits<float>::max());
    c.endCommand.setUsesDepthOrStencil(false);
    c.endCommand.func = [this] { onEndCapture(); };
    renderer->addCommand(&c.endCommand);
    renderer->popGroup();
    _captured = true;
}

// Runs when the queue is rendered, not when the node is visited. What it saves is put back by
// onEndCapture.
void GridBase::onBeginCapture() {
    if (!GL::hasContext() || !_fbo) return;
    // The bound buffer is saved rather than assumed to be the screen: a grid inside another grid's
    // content must return to the outer grid's buffer.
    _savedFbo = static_cast<int>(GL::boundFramebuffer());
    const GL::Viewport& saved = GL::viewport();
    _savedViewport[0] = saved.x, _savedViewport[1] = saved.y, _savedViewport[2] = saved.width,
    _savedViewport[3] = saved.height;
    GL::bindFramebuffer(_fbo);
    GL::setViewport(0, 0, _targetWidth, _targetHeight);
    GL::clearTarget(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                    GL::ClearValues{GL::ClearColor{0, 0, 0, 0}, 1, 0});
    // A texture that holds its top row first is drawn into upside down.
    Renderer* renderer = Director::getInstance()->getRenderer();
    _savedProjection = renderer->getProjection();
    if (!_isTextureFlipped) {
        Mat4 upsideDown;
        // Element 5 scales y, and multiplying from the left applies it after the projection, so a
        // clip-space y of 0.5 becomes -0.5. texCoordAt makes up for it with 1 - v.
        upsideDown.m[5] = -1;
        renderer->setProjection(upsideDown * _savedProjection);
    }
}

void GridBase::onEndCapture() {
    // The same test as in onBeginCapture: where nothing was saved, nothing is restored.
    if (!GL::hasContext() || !_fbo) return;
    GL::bindFramebuffer(static_cast<unsigned int>(_savedFbo));
    GL::setViewport(_savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);
    Director::getInstance()->getRenderer()->setProjection(_savedProjection);
}

void GridBase::blit() {
    ++_requests.blits;
    if (!_captured) return;
    // The flag is used up here, so one capture is drawn at most once, even if blit is called
    // again.
    _captured = false;
    Texture2D* texture = getCaptureTexture();
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (!texture || !renderer || !_capture) return;
    Capture& c = *_capture;
    // The vertices go into the Capture because the triangles below only point at its vectors,
    // which must stay unchanged until the command has run.
    fillDrawing(c.drawVerts, c.drawIndices);
    if (c.drawVerts.empty() || c.drawIndices.empty()) return;
    Triangles triangles{c.drawVerts.data(), c.drawIndices.data(), static_cast<unsigned int>(c.drawVerts.size()),
                        static_cast<unsigned int>(c.drawIndices.size())};
    const bool depthTest = blitsWithDepthTest();
    if (depthTest) {
        // The frame's depth is cleared for the mesh alone; the mesh tests and writes it.
        c.clearDepthCommand.setOwner(this);
        // The clear has the same order value as the mesh and is queued just before it. Swapping
        // the two would wipe the depth after the mesh had used it.
        c.clearDepthCommand.init(_drawOrder);
        c.clearDepthCommand.func = [] {
            GL::clearTarget(GL_DEPTH_BUFFER_BIT, GL::ClearValues{});
        };
        renderer->addCommand(&c.clearDepthCommand);
    }
    c.blitCommand.setOwner(this);
    // The identity matrix fits because the mesh corners are already in window coordinates; the
    // node's own transform was applied to the content during the capture.
    c.blitCommand.init(_drawOrder, texture, nullptr, BlendFunc(), triangles, Mat4::IDENTITY);
    DepthState depth;
    depth.test = depth.write = depthTest;
    c.blitCommand.setDepthState(depth);
    renderer->addCommand(&c.blitCommand);
}

// The upper edges are outside: a 4 x 3 grid accepts x from 0 to just under 4. NaN fails too.
bool GridBase::hasTile(float x, float y) const {
    return x >= 0 && y >= 0 && x < _gridSize.width && y < _gridSize.height;
}

void GridBase::beforeDraw() {
    ++_requests.beforeDraws;
    set2DProjection();
    beforeBlit();
}

// blit only queues commands, so afterBlit runs after the mesh has been queued but before it is
// rendered.
void GridBase::afterDraw(Node*) {
    ++_requests.afterDraws;
    blit();
    afterBlit();
}

void GridBase::reuse() {
    ++_requests.reuses;
    // The count stops at zero, so surplus calls have no effect.
    if (_reuseGrid > 0) --_reuseGrid;
}

namespace {
// The initialiser belongs to GridBase while the object is a T, which lets both mesh classes share
// one initialisation and differ only in calculateVertexPoints and fillDrawing.
template <class T>
T* gridOf(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect) {
    return made<T, const Size&, Texture2D*, bool, const Rect&>(&GridBase::initWithSize, gridSize, texture, flipped,
                                                               rect);
}
} // namespace

Grid3D* Grid3D::create(const Size& s) { return gridOf<Grid3D>(s, nullptr, false, Rect()); }
Grid3D* Grid3D::create(const Size& s, const Rect& r) { return gridOf<Grid3D>(s, nullptr, false, r); }
Grid3D* Grid3D::create(const Size& s, Texture2D* t, bool f) { return gridOf<Grid3D>(s, t, f, Rect()); }
Grid3D* Grid3D::create(const Size& s, Texture2D* t, bool f, const Rect& r) { return gridOf<Grid3D>(s, t, f, r); }
TiledGrid3D* TiledGrid3D::create(const Size& s) { return gridOf<TiledGrid3D>(s, nullptr, false, Rect()); }
TiledGrid3D* TiledGrid3D::create(const Size& s, const Rect& r) { return gridOf<TiledGrid3D>(s, nullptr, false, r); }
TiledGrid3D* TiledGrid3D::create(const Size& s, Texture2D* t, bool f) { return gridOf<TiledGrid3D>(s, t, f, Rect()); }
TiledGrid3D* TiledGrid3D::create(const Size& s, Texture2D* t, bool f, const Rect& r) {
    return gridOf<TiledGrid3D>(s, t, f, r);
}

// ---- Grid3D: one vertex at every tile corner ------------------------------------------

namespace {
// The whole-number place `pos` within `columns` x `rows`, as an index column by column.
bool placeIndex(const Vec2& pos, size_t columns, size_t rows, size_t& index) {
    // The comparisons are written in positive form so that NaN is refused before the casts below,
    // which would be undefined for it.
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < static_cast<float>(columns) && pos.y < static_cast<float>(rows)))
        return false;
    // Fractions are cut off: (1.9, 2.2) with 4 rows becomes 1 * 4 + 2 = 6. The mesh builders fill
    // their arrays in this same order.
    index = static_cast<size_t>(pos.x) * rows + static_cast<size_t>(pos.y);
    return true;
}
} // namespace

bool Grid3D::vertexIndex(const Vec2& pos, size_t& index) const {
    // Corners outnumber tiles by one each way: a 4 x 3 grid has 5 x 4 vertices, so (4, 3) is still
    // a valid place.
    const auto columns = static_cast<size_t>(_gridSize.width) + 1, rows = static_cast<size_t>(_gridSize.height) + 1;
    if (placeIndex(pos, columns, rows, index) && index < _vertices.size()) return true;
    log("Grid3D: no vertex at (%g, %g) in a %g x %g grid", pos.x, pos.y, _gridSize.width, _gridSize.height);
    return false;
}

Vec3 Grid3D::getVertex(const Vec2& pos) const {
    size_t i = 0;
    // A place outside the grid is logged and read as a default Vec3, so callers cannot tell it
    // from a vertex at that position.
    return vertexIndex(pos, i) ? _vertices[i] : Vec3();
}

Vec3 Grid3D::getOriginalVertex(const Vec2& pos) const {
    size_t i = 0;
    return vertexIndex(pos, i) ? _original[i] : Vec3();
}

void Grid3D::setVertex(const Vec2& pos, const Vec3& vertex) {
    size_t i = 0;
    if (vertexIndex(pos, i)) _vertices[i] = vertex;
}

// Lays the corners out at even steps and resets the deformed copy to them. Code that keeps its own
// changes must apply them again afterwards.
void Grid3D::calculateVertexPoints() {
    GridBase::calculateVertexPoints();
    const auto columns = static_cast<size_t>(_gridSize.width) + 1, rows = static_cast<size_t>(_gridSize.height) + 1;
    const Rect area = meshArea();
    _original.resize(columns * rows);
    for (size_t x = 0; x < columns; ++x)
        for (size_t y = 0; y < rows; ++y) {
            const float px = area.origin.x + static_cast<float>(x) * _step.x;
            const float py = area.origin.y + static_cast<float>(y) * _step.y;
            _original[x * rows + y] = Vec3(px, py, 0);
        }
    _vertices = _original;
}

void Grid3D::fillDrawing(std::vector<V3F_C4B_T2F>& verts, std::vector<unsigned short>& indices) const {
    const auto columns = static_cast<size_t>(_gridSize.width), rows = static_cast<size_t>(_gridSize.height);
    indices.clear();
    verts.clear();
    // If the arrays do not match the grid size, both outputs stay empty and blit draws nothing
    // instead of indexing past the end.
    if (_vertices.size() != (columns + 1) * (rows + 1) || _original.size() != _vertices.size()) return;
    verts.resize(_vertices.size());
    // The position comes from the deformed vertex but the texture place from the original one;
    // that difference is what bends the picture.
    for (size_t i = 0; i < _vertices.size(); ++i)
        verts[i] = drawnVertex(_vertices[i], texCoordAt(_original[i].x, _original[i].y));
    indices.reserve(columns * rows * 6);
    for (size_t x = 0; x < columns; ++x)
        for (size_t y = 0; y < rows; ++y) {
            // In a 2 x 3 grid, tile (1, 2) gets bl = 1 * 4 + 2 = 6, tl = 7, br = 2 * 4 + 2 = 10
            // and tr = 11. Neighbouring tiles share these vertices, so moving one bends all tiles
            // around it.
            const auto bl = static_cast<unsigned short>(x * (rows + 1) + y);
            const auto tl = static_cast<unsigned short>(bl + 1);
            const auto br = static_cast<unsigned short>((x + 1) * (rows + 1) + y);
            const auto tr = static_cast<unsigned short>(br + 1);
            indices.insert(indices.end(), {bl, br, tl, tl, br, tr});
        }
}

// ---- TiledGrid3D: four corners of its own for every tile ---------------------------

bool TiledGrid3D::tileIndex(const Vec2& pos, size_t& index) const {
    // Counts tiles, not corners, so there is no extra column or row: in a 4 x 3 grid the last
    // place is (3, 2).
    const auto columns = static_cast<size_t>(_gridSize.width), rows = static_cast<size_t>(_gridSize.height);
    if (placeIndex(pos, columns, rows, index) && index < _tiles.size()) return true;
    log("TiledGrid3D: no tile at (%g, %g) in a %g x %g grid", pos.x, pos.y, _gridSize.width, _gridSize.height);
    return false;
}

Quad3 TiledGrid3D::getTile(const Vec2& pos) const {
    size_t i = 0;
    return tileIndex(pos, i) ? _tiles[i] : Quad3();
}

Quad3 TiledGrid3D::getOriginalTile(const Vec2& pos) const {
    size_t i = 0;
    return tileIndex(pos, i) ? _originalTiles[i] : Quad3();
}

void TiledGrid3D::setTile(const Vec2& pos, const Quad3& coords) {
    size_t i = 0;
    // A place outside the grid changes nothing beyond the log line from tileIndex.
    if (tileIndex(pos, i)) _tiles[i] = coords;
}

// Neighbouring tiles get separate copies of their common corners, so a tile can move away without
// pulling the others. A 2 x 3 grid holds 24 corners here against 12 in Grid3D.
void TiledGrid3D::calculateVertexPoints() {
    GridBase::calculateVertexPoints();
    const auto columns = static_cast<size_t>(_gridSize.width), rows = static_cast<size_t>(_gridSize.height);
    const Rect area = meshArea();
    _originalTiles.resize(columns * rows);
    for (size_t x = 0; x < columns; ++x)
        for (size_t y = 0; y < rows; ++y) {
            const float x0 = area.origin.x + static_cast<float>(x) * _step.x, x1 = x0 + _step.x;
            const float y0 = area.origin.y + static_cast<float>(y) * _step.y, y1 = y0 + _step.y;
            const size_t i = x * rows + y;
            _originalTiles[i] = Quad3{Vec3(x0, y0, 0), Vec3(x1, y0, 0), Vec3(x0, y1, 0), Vec3(x1, y1, 0)};
        }
    _tiles = _originalTiles;
}

void TiledGrid3D::fillDrawing(std::vector<V3F_C4B_T2F>& verts, std::vector<unsigned short>& indices) const {
    verts.clear();
    indices.clear();
    if (_originalTiles.size() != _tiles.size()) return;
    verts.resize(_tiles.size() * 4);
    indices.resize(_tiles.size() * 6);
    // Each corner shows the picture at its place in the undeformed grid.
    for (size_t i = 0; i < _tiles.size(); ++i) {
        const Quad3& q = _tiles[i];
        const Quad3& o = _originalTiles[i];
        verts[i * 4] = drawnVertex(q.bl, texCoordAt(o.bl.x, o.bl.y));
        verts[i * 4 + 1] = drawnVertex(q.br, texCoordAt(o.br.x, o.br.y));
        verts[i * 4 + 2] = drawnVertex(q.tl, texCoordAt(o.tl.x, o.tl.y));
        verts[i * 4 + 3] = drawnVertex(q.tr, texCoordAt(o.tr.x, o.tr.y));
        // The third tile, i = 2, starts at vertex 8 and gets the indices 8, 9, 10 and 10, 9, 11.
        const auto b = static_cast<unsigned short>(i * 4);
        const unsigned short quad[6] = {b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                                        static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 1),
                                        static_cast<unsigned short>(b + 3)};
        std::copy(quad, quad + 6, &indices[i * 6]);
    }
}

// ---- NodeGrid -----------------------------------------------------------------

NodeGrid* NodeGrid::create() { return making::autoreleased(new NodeGrid()); }

NodeGrid* NodeGrid::create(const Rect& rect) {
    auto* node = new NodeGrid();
    node->_gridRect = rect;
    return making::autoreleased(node);
}

NodeGrid::~NodeGrid() { making::dropRef(_nodeGrid); }

void NodeGrid::setTarget(Node* target) {
    // Null skips the check, so a target can be cleared at any time; a refused node leaves the
    // previous target in place.
    if (target && !NodeLink::allowed(this, target, "grid target")) return;
    _gridTarget.hold(target);
}

// Draws the content and the target between the opening and closing of the grid's capture, then has
// the grid queue its mesh. Without an active grid, or when this camera does not show the node,
// they are visited as usual.
void NodeGrid::visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) {
    GridBase* grid = _nodeGrid && _nodeGrid->isActive() && visiting.shows(getCameraMask()) ? _nodeGrid : nullptr;
    Renderer* renderer = Director::getInstance()->getRenderer();
    bool capturing = false;
    if (grid) {
        // Visiting the content may run code that replaces or drops the node's grid; this reference
        // keeps the one that opened the capture alive until it is closed.
        grid->retain();
        // If the capture fails, the content goes straight into the surrounding queue and remains
        // visible, only undeformed. beforeDraw and afterDraw are still called.
        capturing = grid->beginCapture(renderer, getGlobalZOrder());
        grid->beforeDraw();
    }
    visitContent(visiting, transform);
    // A target among the children was drawn with them.
    Node* const target = _gridTarget.get();
    if (target && target->getParent() != this) {
        const NodeLink::Step step(_gridTarget, NodeLink::kVisit);
        // The target is not a child of this node, so it is visited with the parent's transform and
        // this node's own does not move it.
        if (step.follow()) target->visit(visiting, parentTransform);
    }
    if (grid) {
        // The capture must be closed before afterDraw: endCapture sets the flag blit needs, and
        // popping the group first keeps the mesh out of the picture it is drawn from.
        if (capturing) grid->endCapture(renderer);
        grid->afterDraw(this);
        grid->release();
    }
}

} // namespace cc
