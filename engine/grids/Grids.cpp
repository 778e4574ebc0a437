// Grids: their state and counted drawing requests, and the node grid.
#include "engine/grids/Grids.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"
#include <cmath>

namespace cc {

using making::made;

bool GridBase::isUsableSize(const Size& s) {
    // Written so that NaN fails every test.
    if (!(s.width >= 1 && s.height >= 1)) return false;
    if (!(s.width <= kMaxTiles && s.height <= kMaxTiles)) return false;
    return std::floor(s.width) * std::floor(s.height) <= kMaxTiles;
}

GridBase* GridBase::create(const Size& gridSize) {
    return made<GridBase, const Size&>(&GridBase::initWithSize, gridSize);
}

GridBase* GridBase::create(const Size& gridSize, Texture2D* texture, bool flipped) {
    return made<GridBase, const Size&, Texture2D*, bool>(&GridBase::initWithSize, gridSize, texture, flipped);
}

GridBase::~GridBase() {
    if (_texture) _texture->release();
}

bool GridBase::initWithSize(const Size& gridSize) { return initWithSize(gridSize, nullptr, false, Rect()); }
bool GridBase::initWithSize(const Size& gridSize, const Rect& rect) { return initWithSize(gridSize, nullptr, false, rect); }
bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped) {
    return initWithSize(gridSize, texture, flipped, Rect());
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect) {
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
    computeStep();
    calculateVertexPoints();
    return true;
}

// Tiles share the grid rectangle, or the whole window when the rectangle is empty.
void GridBase::computeStep() {
    Size area = _gridRect.size;
    if (area.width <= 0 || area.height <= 0) area = Director::getInstance()->getWinSize();
    if (_gridSize.width >= 1 && _gridSize.height >= 1)
        _step = Vec2(area.width / _gridSize.width, area.height / _gridSize.height);
}

void GridBase::setActive(bool active) {
    _active = active;
    if (!active) set2DProjection();
}

void GridBase::setGridSize(const Size& gridSize) {
    if (!isUsableSize(gridSize)) {
        log("GridBase: grid size %g x %g refused", gridSize.width, gridSize.height);
        return;
    }
    _gridSize = Size(std::floor(gridSize.width), std::floor(gridSize.height));
    computeStep();
}

void GridBase::setGridRect(const Rect& rect) {
    _gridRect = rect;
    computeStep();
}

bool GridBase::hasTile(float x, float y) const {
    return x >= 0 && y >= 0 && x < _gridSize.width && y < _gridSize.height;
}

void GridBase::beforeDraw() {
    ++_requests.beforeDraws;
    set2DProjection();
    beforeBlit();
}

void GridBase::afterDraw(Node*) {
    ++_requests.afterDraws;
    blit();
    afterBlit();
}

void GridBase::reuse() {
    ++_requests.reuses;
    if (_reuseGrid > 0) --_reuseGrid;
}

namespace {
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

// ---- NodeGrid -----------------------------------------------------------------

NodeGrid* NodeGrid::create() { return making::autoreleased(new NodeGrid()); }

NodeGrid* NodeGrid::create(const Rect& rect) {
    auto* node = new NodeGrid();
    node->_gridRect = rect;
    return making::autoreleased(node);
}

NodeGrid::~NodeGrid() {
    making::dropRef(_nodeGrid);
    making::dropRef(_gridTarget);
}

// The node grid itself is never its own target: it would keep itself alive.
void NodeGrid::setTarget(Node* target) { replaceRetained(_gridTarget, target == this ? nullptr : target); }

template <class Visit>
void NodeGrid::visitThroughGrid(Visit visitNode) {
    if (!isVisible()) return;
    GridBase* grid = _nodeGrid && _nodeGrid->isActive() ? _nodeGrid : nullptr;
    if (grid) {
        grid->retain();
        grid->beforeDraw();
    }
    visitNode(this);
    // A target among the children was drawn with them.
    if (_gridTarget && _gridTarget->getParent() != this) visitNode(_gridTarget);
    if (grid) {
        grid->afterDraw(this);
        grid->release();
    }
}

void NodeGrid::visit() {
    visitThroughGrid([this](Node* n) { n == this ? Node::visit() : n->visit(); });
}

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    visitThroughGrid([&](Node* n) {
        n == this ? Node::visit(renderer, parentTransform, parentFlags) : n->visit(renderer, parentTransform, parentFlags);
    });
}

} // namespace cc
