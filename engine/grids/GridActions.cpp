// Grid actions: the grid life cycle on a node grid, the effects' parameters, and
// the seeded tile orders.
#include "engine/grids/GridActions.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>

namespace cc {

using making::autoreleased;
using making::dropRef;
using making::made;

// ---- GridAction -----------------------------------------------------------------

GridAction::~GridAction() { dropRef(_grid); }

bool GridAction::initWithDuration(float duration, const Size& gridSize) {
    if (!GridBase::isUsableSize(gridSize)) {
        log("GridAction: grid size %g x %g refused", gridSize.width, gridSize.height);
        return false;
    }
    if (!ActionInterval::initWithDuration(duration)) return false;
    _gridSize = Size(std::floor(gridSize.width), std::floor(gridSize.height));
    return true;
}

ActionInterval* GridAction::reverse() const {
    GridAction* copy = clone();
    return copy ? ReverseTime::create(copy) : nullptr;
}

NodeGrid* GridAction::gridNode() const {
    return dynamic_cast<NodeGrid*>(_target ? _target : _originalTarget);
}

void GridAction::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    dropRef(_grid);
    auto* node = dynamic_cast<NodeGrid*>(target);
    if (!node) {
        if (target) log("GridAction: the target is no NodeGrid: the effect has no grid to act on");
        return;
    }
    GridBase* current = node->getGrid();
    GridBase* grid = nullptr;
    if (current && current->getReuseGrid() > 0) {
        if (isOwnKind(current) && current->getGridSize() == _gridSize) {
            grid = current;
            grid->setActive(true);
            grid->reuse();
        } else {
            log("GridAction: the grid to reuse is of another kind or size: a new grid replaces it");
        }
    }
    if (!grid) {
        grid = getGrid();
        if (!grid) return;
        if (current && current->isActive()) current->setActive(false);
        node->setGrid(grid);
        grid->setActive(true);
    }
    replaceRetained(_grid, grid);
}

void GridAction::stop() {
    if (_grid) _grid->setActive(false);
    dropRef(_grid);
    ActionInterval::stop();
}

void GridAction::update(float) {
    if (_grid) _grid->noteMeshUpdate();
}

void GridAction::writeTile(const Vec2& pos) {
    if (_grid && _grid->hasTile(pos.x, pos.y)) _grid->noteTileWrite();
}

namespace {
Rect gridRectOf(const NodeGrid* node) { return node ? node->getGridRect() : Rect(); }
} // namespace

GridBase* Grid3DAction::getGrid() { return _grid ? _grid : Grid3D::create(_gridSize, gridRectOf(gridNode())); }
Rect Grid3DAction::getGridRect() const { return gridRectOf(gridNode()); }
bool Grid3DAction::isOwnKind(const GridBase* grid) const { return dynamic_cast<const Grid3D*>(grid) != nullptr; }

GridBase* TiledGrid3DAction::getGrid() {
    return _grid ? _grid : TiledGrid3D::create(_gridSize, gridRectOf(gridNode()));
}
bool TiledGrid3DAction::isOwnKind(const GridBase* grid) const {
    return dynamic_cast<const TiledGrid3D*>(grid) != nullptr;
}

// An effect made by `new` and never initialised copies to another empty one.
namespace {
template <class T, class Make>
T* copyOf(const Size& gridSize, Make make) {
    return gridSize.width >= 1 ? make() : autoreleased(new T());
}
} // namespace

// ---- Fading tiles -------------------------------------------------------------

namespace {
template <class T>
T* fading(float duration, const Size& gridSize) {
    return made<T, float, const Size&>(&GridAction::initWithDuration, duration, gridSize);
}

// The fade of a tile: (a / b)^6, 1 where the two meet and falling off fast beyond.
float fadeRatio(float a, float b) { return std::pow(a / b, 6.0f); }
} // namespace

FadeOutTRTiles* FadeOutTRTiles::create(float d, const Size& s) { return fading<FadeOutTRTiles>(d, s); }
FadeOutBLTiles* FadeOutBLTiles::create(float d, const Size& s) { return fading<FadeOutBLTiles>(d, s); }
FadeOutUpTiles* FadeOutUpTiles::create(float d, const Size& s) { return fading<FadeOutUpTiles>(d, s); }
FadeOutDownTiles* FadeOutDownTiles::create(float d, const Size& s) { return fading<FadeOutDownTiles>(d, s); }

float FadeOutTRTiles::testFunc(const Size& pos, float time) {
    const float reach = (_gridSize.width + _gridSize.height) * time;
    return reach == 0 ? 1.0f : fadeRatio(pos.width + pos.height, reach);
}

float FadeOutBLTiles::testFunc(const Size& pos, float time) {
    const float distance = pos.width + pos.height;
    return distance == 0 ? 1.0f : fadeRatio((_gridSize.width + _gridSize.height) * (1 - time), distance);
}

float FadeOutUpTiles::testFunc(const Size& pos, float time) {
    const float reach = _gridSize.height * time;
    return reach == 0 ? 1.0f : fadeRatio(pos.height, reach);
}

float FadeOutDownTiles::testFunc(const Size& pos, float time) {
    return pos.height == 0 ? 1.0f : fadeRatio(_gridSize.height * (1 - time), pos.height);
}

FadeOutTRTiles* FadeOutTRTiles::clone() const {
    return copyOf<FadeOutTRTiles>(_gridSize, [this] { return create(_duration, _gridSize); });
}
FadeOutBLTiles* FadeOutBLTiles::clone() const {
    return copyOf<FadeOutBLTiles>(_gridSize, [this] { return create(_duration, _gridSize); });
}
FadeOutUpTiles* FadeOutUpTiles::clone() const {
    return copyOf<FadeOutUpTiles>(_gridSize, [this] { return create(_duration, _gridSize); });
}
FadeOutDownTiles* FadeOutDownTiles::clone() const {
    return copyOf<FadeOutDownTiles>(_gridSize, [this] { return create(_duration, _gridSize); });
}

// ---- Flips and the page turn ----------------------------------------------------

FlipX3D* FlipX3D::create(float d) { return made<FlipX3D, float>(&FlipX3D::initWithDuration, d); }
FlipY3D* FlipY3D::create(float d) { return made<FlipY3D, float>(&FlipX3D::initWithDuration, d); }

bool FlipX3D::initWithDuration(float duration) { return initWithSize(Size(1, 1), duration); }

bool FlipX3D::initWithSize(const Size& gridSize, float duration) {
    if (gridSize.width != 1 || gridSize.height != 1) {
        log("FlipX3D: a flip needs a grid of 1 x 1, not %g x %g", gridSize.width, gridSize.height);
        return false;
    }
    return GridAction::initWithDuration(duration, gridSize);
}

FlipX3D* FlipX3D::clone() const {
    return copyOf<FlipX3D>(_gridSize, [this] { return create(_duration); });
}
FlipY3D* FlipY3D::clone() const {
    return copyOf<FlipY3D>(_gridSize, [this] { return create(_duration); });
}

PageTurn3D* PageTurn3D::create(float d, const Size& s) {
    return made<PageTurn3D, float, const Size&>(&GridAction::initWithDuration, d, s);
}
PageTurn3D* PageTurn3D::clone() const {
    return copyOf<PageTurn3D>(_gridSize, [this] { return create(_duration, _gridSize); });
}

// ---- Waves, lens, ripple, twirl, liquid --------------------------------------------

// Effects that wave `count` times with an amplitude.
#define HOST_WAVING_BODY(Name, count)                                                                                  \
    Name* Name::create(float d, const Size& s, unsigned int count, float amplitude) {                                 \
        return made<Name, float, const Size&, unsigned int, float>(&Name::initWithDuration, d, s, count, amplitude);  \
    }                                                                                                                  \
    bool Name::initWithDuration(float d, const Size& s, unsigned int count, float amplitude) {                        \
        if (!GridAction::initWithDuration(d, s)) return false;                                                         \
        _##count = count;                                                                                              \
        _amplitude = amplitude;                                                                                        \
        return true;                                                                                                   \
    }                                                                                                                  \
    Name* Name::clone() const {                                                                                        \
        return copyOf<Name>(_gridSize, [this] { return create(_duration, _gridSize, _##count, _amplitude); });         \
    }

HOST_WAVING_BODY(Waves3D, waves)

Waves* Waves::create(float d, const Size& s, unsigned int waves, float amplitude, bool horizontal, bool vertical) {
    return made<Waves, float, const Size&, unsigned int, float, bool, bool>(&Waves::initWithDuration, d, s, waves,
                                                                            amplitude, horizontal, vertical);
}
bool Waves::initWithDuration(float d, const Size& s, unsigned int waves, float amplitude, bool horizontal,
                             bool vertical) {
    if (!GridAction::initWithDuration(d, s)) return false;
    _waves = waves;
    _amplitude = amplitude;
    _horizontal = horizontal;
    _vertical = vertical;
    return true;
}
Waves* Waves::clone() const {
    return copyOf<Waves>(_gridSize,
                         [this] { return create(_duration, _gridSize, _waves, _amplitude, _horizontal, _vertical); });
}

HOST_WAVING_BODY(Liquid, waves)

Lens3D* Lens3D::create(float d, const Size& s, const Vec2& position, float radius) {
    return made<Lens3D, float, const Size&, const Vec2&, float>(&Lens3D::initWithDuration, d, s, position, radius);
}
bool Lens3D::initWithDuration(float d, const Size& s, const Vec2& position, float radius) {
    if (!GridAction::initWithDuration(d, s)) return false;
    _position = position;
    _radius = radius;
    return true;
}
Lens3D* Lens3D::clone() const {
    return copyOf<Lens3D>(_gridSize, [this] {
        Lens3D* copy = create(_duration, _gridSize, _position, _radius);
        copy->_lensEffect = _lensEffect;
        copy->_concave = _concave;
        return copy;
    });
}

Ripple3D* Ripple3D::create(float d, const Size& s, const Vec2& position, float radius, unsigned int waves,
                           float amplitude) {
    return made<Ripple3D, float, const Size&, const Vec2&, float, unsigned int, float>(
        &Ripple3D::initWithDuration, d, s, position, radius, waves, amplitude);
}
bool Ripple3D::initWithDuration(float d, const Size& s, const Vec2& position, float radius, unsigned int waves,
                                float amplitude) {
    if (!GridAction::initWithDuration(d, s)) return false;
    _position = position;
    _radius = radius;
    _waves = waves;
    _amplitude = amplitude;
    return true;
}
Ripple3D* Ripple3D::clone() const {
    return copyOf<Ripple3D>(_gridSize,
                            [this] { return create(_duration, _gridSize, _position, _radius, _waves, _amplitude); });
}

Twirl* Twirl::create(float d, const Size& s, const Vec2& position, unsigned int twirls, float amplitude) {
    return made<Twirl, float, const Size&, const Vec2&, unsigned int, float>(&Twirl::initWithDuration, d, s, position,
                                                                             twirls, amplitude);
}
bool Twirl::initWithDuration(float d, const Size& s, const Vec2& position, unsigned int twirls, float amplitude) {
    if (!GridAction::initWithDuration(d, s)) return false;
    _position = position;
    _twirls = twirls;
    _amplitude = amplitude;
    return true;
}
Twirl* Twirl::clone() const {
    return copyOf<Twirl>(_gridSize, [this] { return create(_duration, _gridSize, _position, _twirls, _amplitude); });
}

// ---- Shaking and shattering --------------------------------------------------------

#define HOST_SHAKING_BODY(Name, flag)                                                                                  \
    Name* Name::create(float d, const Size& s, int range, bool flag) {                                                 \
        return made<Name, float, const Size&, int, bool>(&Name::initWithDuration, d, s, range, flag);                  \
    }                                                                                                                  \
    bool Name::initWithDuration(float d, const Size& s, int range, bool flag) {                                        \
        if (!GridAction::initWithDuration(d, s)) return false;                                                         \
        _range = range;                                                                                                \
        _##flag = flag;                                                                                                \
        return true;                                                                                                   \
    }                                                                                                                  \
    Name* Name::clone() const {                                                                                        \
        return copyOf<Name>(_gridSize, [this] { return create(_duration, _gridSize, _range, _##flag); });              \
    }

HOST_SHAKING_BODY(Shaky3D, shakeZ)
HOST_SHAKING_BODY(ShakyTiles3D, shakeZ)
HOST_SHAKING_BODY(ShatteredTiles3D, shatterZ)
#undef HOST_SHAKING_BODY

// ---- Tiles in a seeded random order ------------------------------------------------

namespace {
// Every tile index of a grid, shuffled by a generator seeded with `seed`: the
// same seed gives the same order.
std::vector<unsigned int> shuffledTiles(const Size& gridSize, unsigned int seed) {
    const auto count = static_cast<unsigned int>(gridSize.width * gridSize.height);
    std::vector<unsigned int> order(count);
    for (unsigned int i = 0; i < count; ++i) order[i] = i;
    std::mt19937 random(seed);
    for (unsigned int i = count; i > 1; --i) {
        std::uniform_int_distribution<unsigned int> pick(0, i - 1);
        std::swap(order[i - 1], order[pick(random)]);
    }
    return order;
}
} // namespace

ShuffleTiles* ShuffleTiles::create(float d, const Size& s, unsigned int seed) {
    return made<ShuffleTiles, float, const Size&, unsigned int>(&ShuffleTiles::initWithDuration, d, s, seed);
}
bool ShuffleTiles::initWithDuration(float d, const Size& s, unsigned int seed) {
    if (!GridAction::initWithDuration(d, s)) return false;
    _seed = seed;
    _tilesOrder.clear();
    return true;
}
void ShuffleTiles::startWithTarget(Node* target) {
    TiledGrid3DAction::startWithTarget(target);
    _tilesOrder = shuffledTiles(_gridSize, _seed);
}
Size ShuffleTiles::getDelta(const Size& pos) const {
    // Tiles are numbered column by column: x * height + y.
    const float x = std::floor(pos.width), y = std::floor(pos.height);
    if (!(x >= 0 && y >= 0 && x < _gridSize.width && y < _gridSize.height)) return Size();
    const auto index = static_cast<size_t>(x * _gridSize.height + y);
    if (index >= _tilesOrder.size()) return Size();
    const auto height = static_cast<unsigned int>(_gridSize.height);
    const unsigned int to = _tilesOrder[index];
    return Size(static_cast<float>(to / height) - x, static_cast<float>(to % height) - y);
}
ShuffleTiles* ShuffleTiles::clone() const {
    return copyOf<ShuffleTiles>(_gridSize, [this] { return create(_duration, _gridSize, _seed); });
}

TurnOffTiles* TurnOffTiles::create(float d, const Size& s) { return create(d, s, 0); }
TurnOffTiles* TurnOffTiles::create(float d, const Size& s, unsigned int seed) {
    return made<TurnOffTiles, float, const Size&, unsigned int>(&TurnOffTiles::initWithDuration, d, s, seed);
}
bool TurnOffTiles::initWithDuration(float d, const Size& s, unsigned int seed) {
    if (!GridAction::initWithDuration(d, s)) return false;
    _seed = seed;
    _tilesOrder.clear();
    _tilesOff = 0;
    return true;
}
void TurnOffTiles::startWithTarget(Node* target) {
    TiledGrid3DAction::startWithTarget(target);
    _tilesOrder = shuffledTiles(_gridSize, _seed);
    _tilesOff = 0;
}
void TurnOffTiles::update(float time) {
    TiledGrid3DAction::update(time);
    const auto wanted = static_cast<size_t>(std::max(0.0f, time) * static_cast<float>(_tilesOrder.size()));
    _tilesOff = std::min(wanted, _tilesOrder.size());
}
std::vector<unsigned int> TurnOffTiles::getTilesOff() const {
    return std::vector<unsigned int>(_tilesOrder.begin(), _tilesOrder.begin() + static_cast<std::ptrdiff_t>(_tilesOff));
}
TurnOffTiles* TurnOffTiles::clone() const {
    return copyOf<TurnOffTiles>(_gridSize, [this] { return create(_duration, _gridSize, _seed); });
}

// ---- Splits and waving tiles ------------------------------------------------------

SplitCols* SplitCols::create(float d, unsigned int cols) {
    return made<SplitCols, float, unsigned int>(&SplitCols::initWithDuration, d, cols);
}
bool SplitCols::initWithDuration(float d, unsigned int cols) {
    return GridAction::initWithDuration(d, Size(static_cast<float>(cols), 1));
}
SplitCols* SplitCols::clone() const {
    return copyOf<SplitCols>(_gridSize,
                             [this] { return create(_duration, static_cast<unsigned int>(_gridSize.width)); });
}

SplitRows* SplitRows::create(float d, unsigned int rows) {
    return made<SplitRows, float, unsigned int>(&SplitRows::initWithDuration, d, rows);
}
bool SplitRows::initWithDuration(float d, unsigned int rows) {
    return GridAction::initWithDuration(d, Size(1, static_cast<float>(rows)));
}
SplitRows* SplitRows::clone() const {
    return copyOf<SplitRows>(_gridSize,
                             [this] { return create(_duration, static_cast<unsigned int>(_gridSize.height)); });
}

HOST_WAVING_BODY(JumpTiles3D, jumps)

HOST_WAVING_BODY(WavesTiles3D, waves)
#undef HOST_WAVING_BODY

// ---- The two instant grid actions ------------------------------------------------------

namespace {
GridBase* gridOfNode(Node* target) {
    auto* node = dynamic_cast<NodeGrid*>(target);
    return node ? node->getGrid() : nullptr;
}
} // namespace

StopGrid* StopGrid::create() { return autoreleased(new StopGrid()); }
void StopGrid::startWithTarget(Node* target) {
    ActionInstant::startWithTarget(target);
    GridBase* grid = gridOfNode(target);
    if (grid && grid->isActive()) grid->setActive(false);
}
StopGrid* StopGrid::clone() const { return create(); }
StopGrid* StopGrid::reverse() const { return create(); }

ReuseGrid* ReuseGrid::create(int times) { return made<ReuseGrid, int>(&ReuseGrid::initWithTimes, times); }
bool ReuseGrid::initWithTimes(int times) {
    if (times < 0) return false;
    _times = times;
    return true;
}
void ReuseGrid::startWithTarget(Node* target) {
    ActionInstant::startWithTarget(target);
    if (GridBase* grid = gridOfNode(target)) grid->setReuseGrid(grid->getReuseGrid() + _times);
}
ReuseGrid* ReuseGrid::clone() const {
    auto* copy = new ReuseGrid();
    copy->_times = _times;
    return autoreleased(copy);
}
ReuseGrid* ReuseGrid::reverse() const { return clone(); }

} // namespace cc
