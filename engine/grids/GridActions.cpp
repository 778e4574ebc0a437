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

// Checks the size before the base class is initialised and stores it last, so a refused call
// leaves _gridSize as it was.
bool GridAction::initWithDuration(float duration, const Size& gridSize) {
    if (!GridBase::isUsableSize(gridSize)) {
        log("GridAction: grid size %g x %g refused", gridSize.width, gridSize.height);
        return false;
    }
    if (!ActionInterval::initWithDuration(duration)) return false;
    // Whole tile counts are needed later: the loops cast them to int, the seeded orders multiply
    // them, and reuse compares sizes for equality. A request for 4.7 x 3.2 becomes 4 x 3.
    _gridSize = Size(std::floor(gridSize.width), std::floor(gridSize.height));
    return true;
}

// Plays a clone backwards inside a ReverseTime, so this action keeps its own state. When clone
// gives null, the result is null too.
ActionInterval* GridAction::reverse() const {
    GridAction* copy = clone();
    return copy ? ReverseTime::create(copy) : nullptr;
}

// Falls back to the original target while _target is null. The result is null for a target that is
// no NodeGrid, and callers have to allow for that.
NodeGrid* GridAction::gridNode() const {
    return dynamic_cast<NodeGrid*>(_target ? _target : _originalTarget);
}

// Takes over the node's present grid when a ReuseGrid has left a count on it and its kind and size
// match; otherwise puts a new grid on the node. When the target is no NodeGrid, or getGrid gives
// null, _grid stays null and the updates move nothing.
void GridAction::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Has to come before getGrid, which hands back _grid while it is set: a second run would
    // otherwise get the grid of the first.
    dropRef(_grid);
    auto* node = dynamic_cast<NodeGrid*>(target);
    if (!node) {
        if (target) log("GridAction: the target is no NodeGrid: the effect has no grid to act on");
        return;
    }
    GridBase* current = node->getGrid();
    GridBase* grid = nullptr;
    if (current && current->getReuseGrid() > 0) {
        // Both tests matter: mesh() and tiles() give null for a grid of another kind, and a
        // shuffled order fits just the size it was built for.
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
        // The old grid is switched off while the node still has it, before setGrid puts the new
        // one in its place.
        if (current && current->isActive()) current->setActive(false);
        node->setGrid(grid);
        grid->setActive(true);
    }
    // The action keeps its own hold on the grid, so it can go on using it whatever the node does.
    // stop, the next start and the destructor let go of it.
    replaceRetained(_grid, grid);
}

// The grid stays active when the effect ends, so the node keeps showing the picture the
// effect left until a StopGrid (or the next grid effect) takes the grid off.
void GridAction::stop() {
    // From here mesh() and tiles() give null, so later reads return empty values and later writes
    // do nothing.
    dropRef(_grid);
    ActionInterval::stop();
}

// Tells the grid once a frame that its mesh is being changed. The effects call this first in their
// own update, then write vertices or tiles straight to the grid without counting each one.
void GridAction::update(float) {
    if (_grid) _grid->noteMeshUpdate();
}

// Guards and counts a write to a single tile. False means there is no grid or `pos` lies outside
// it, and the caller must then skip the write. The count is noted before the tile is set.
bool GridAction::countTileWrite(const Vec2& pos) {
    if (!_grid || !_grid->hasTile(pos.x, pos.y)) return false;
    _grid->noteTileWrite();
    return true;
}

namespace {
// An empty Rect stands for "no rectangle known"; areaOf later works out an area from the grid's
// size and step in that case.
Rect gridRectOf(const NodeGrid* node) { return node ? node->getGridRect() : Rect(); }
} // namespace

// Gives the grid already held, else makes one for the target's rectangle. The new grid is not
// stored here: startWithTarget puts it on the node and keeps it.
GridBase* Grid3DAction::getGrid() { return _grid ? _grid : Grid3D::create(_gridSize, gridRectOf(gridNode())); }
Rect Grid3DAction::getGridRect() const { return gridRectOf(gridNode()); }
bool Grid3DAction::isOwnKind(const GridBase* grid) const { return dynamic_cast<const Grid3D*>(grid) != nullptr; }

GridBase* TiledGrid3DAction::getGrid() {
    return _grid ? _grid : TiledGrid3D::create(_gridSize, gridRectOf(gridNode()));
}
bool TiledGrid3DAction::isOwnKind(const GridBase* grid) const {
    return dynamic_cast<const TiledGrid3D*>(grid) != nullptr;
}

namespace {
// Calls `visit(column, row, place)` for every place of `columns` x `rows`.
template <class Visit>
void eachPlace(const Size& size, int extra, Visit visit) {
    // `extra` is 0 for tiles and 1 for vertices: a 4 x 3 grid has 12 tiles but 5 x 4 = 20
    // vertices.
    const int columns = static_cast<int>(size.width) + extra, rows = static_cast<int>(size.height) + extra;
    // Goes column by column, the same order in which the shuffled effects number tiles. It also
    // fixes which place gets which random draw in the shaking effects.
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y) visit(x, y, Vec2(static_cast<float>(x), static_cast<float>(y)));
}
} // namespace

// Null before the start, after stop, or when the grid is of another kind. The accessors and
// updates rely on this test instead of checking the action's state.
Grid3D* Grid3DAction::mesh() const { return dynamic_cast<Grid3D*>(_grid); }
TiledGrid3D* TiledGrid3DAction::tiles() const { return dynamic_cast<TiledGrid3D*>(_grid); }

Vec3 Grid3DAction::getVertex(const Vec2& pos) const {
    Grid3D* grid = mesh();
    return grid ? grid->getVertex(pos) : Vec3();
}
Vec3 Grid3DAction::getOriginalVertex(const Vec2& pos) const {
    Grid3D* grid = mesh();
    return grid ? grid->getOriginalVertex(pos) : Vec3();
}
void Grid3DAction::setVertex(const Vec2& pos, const Vec3& vertex) {
    if (Grid3D* grid = mesh()) grid->setVertex(pos, vertex);
}

// Sets each vertex to what `move` makes of its column, row and original position. Since the
// original is read and not the current position, a frame depends only on that frame's input, and
// offsets do not add up from one frame to the next.
template <class Move>
void Grid3DAction::moveVertices(Move move) {
    Grid3D* grid = mesh();
    if (!grid) return;
    // A mesh has one more vertex than tiles each way.
    eachPlace(grid->getGridSize(), 1, [&](int x, int y, const Vec2& place) {
        grid->setVertex(place, move(x, y, grid->getOriginalVertex(place)));
    });
}

Quad3 TiledGrid3DAction::getTile(const Vec2& pos) const {
    TiledGrid3D* grid = tiles();
    return grid ? grid->getTile(pos) : Quad3();
}
Quad3 TiledGrid3DAction::getOriginalTile(const Vec2& pos) const {
    TiledGrid3D* grid = tiles();
    return grid ? grid->getOriginalTile(pos) : Quad3();
}
void TiledGrid3DAction::setTile(const Vec2& pos, const Quad3& coords) {
    if (TiledGrid3D* grid = tiles()) grid->setTile(pos, coords);
}

// The tile counterpart of moveVertices: `move` gets the original corners of a tile, so its result
// replaces the last frame's and does not build on it.
template <class Move>
void TiledGrid3DAction::moveTiles(Move move) {
    TiledGrid3D* grid = tiles();
    if (!grid) return;
    eachPlace(grid->getGridSize(), 0, [&](int x, int y, const Vec2& place) {
        grid->setTile(place, move(x, y, grid->getOriginalTile(place)));
    });
}

// For single tiles set from outside an update: a position off the grid is dropped without a log
// line.
void TiledGrid3DAction::writeTile(const Vec2& pos, const Quad3& coords) {
    if (countTileWrite(pos)) setTile(pos, coords);
}

namespace {
constexpr float kPi = 3.14159265358979f;

// The phase of an effect that goes round `count` times over its run.
float wave(float time, unsigned int count) { return 2 * kPi * static_cast<float>(count) * time; }

// Adds the same offset to the four corners, so the tile moves without changing its shape.
Quad3 offsetTile(const Quad3& q, const Vec3& by) { return Quad3{q.bl + by, q.br + by, q.tl + by, q.tr + by}; }

// A whole random amount from -range to range.
float shake(std::minstd_rand& random, int range) {
    // The clamp runs before std::abs, because the absolute value of the lowest int does not fit an
    // int. Whole numbers up to this bound are also exact in a float.
    constexpr int kFarthest = 1 << 20;
    // A negative range acts like its positive twin: -5 and 5 both draw from -5 to 5. The
    // distribution needs its lower bound not to exceed the upper one.
    const int reach = std::abs(std::max(-kFarthest, std::min(range, kFarthest)));
    std::uniform_int_distribution<int> pick(-reach, reach);
    return static_cast<float>(pick(random));
}

// x and y are drawn in separate steps so that their order is fixed; as constructor arguments it
// would be left to the compiler. z takes a draw only when `inZ` is set, so the flag also changes
// the values that later calls get.
Vec3 shakeBy(std::minstd_rand& random, int range, bool inZ) {
    const float x = shake(random, range), y = shake(random, range);
    return Vec3(x, y, inZ ? shake(random, range) : 0);
}

// The rectangle the picture covers. Without a usable grid rectangle it is tiles times step: 10 x 8
// tiles with a step of 48 x 40 give 480 x 320 at the origin.
Rect areaOf(const GridBase* grid) {
    Rect area = grid->getGridRect();
    if (area.size.width <= 0 || area.size.height <= 0) {
        const Size& size = grid->getGridSize();
        area = Rect(0, 0, size.width * grid->getStep().x, size.height * grid->getStep().y);
    }
    return area;
}
} // namespace

// An effect made by `new` and never initialised copies to another empty one.
namespace {
// The stored size can tell the two cases apart because initWithDuration sets it only once its
// checks have passed.
template <class T, class Make>
T* copyOf(const Size& gridSize, Make make) {
    return gridSize.width >= 1 ? make() : autoreleased(new T());
}
} // namespace

// ---- Fading tiles -------------------------------------------------------------

namespace {
// The four fading effects have no parameters beyond duration and size, so they share the base
// class's init instead of defining their own.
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

// Gives the share of a tile that is left: 0 or less is off, 1 or more is whole, between them the
// tile shrinks. On 10 x 10 tiles at time 0.5 the reach is 10: tile (0, 0) is off, (4, 4) has 0.8^6
// = 0.26 left and (7, 5) is whole. At time 0 the reach is 0, and the early 1 avoids dividing by
// it.
float FadeOutTRTiles::testFunc(const Size& pos, float time) {
    const float reach = (_gridSize.width + _gridSize.height) * time;
    return reach == 0 ? 1.0f : fadeRatio(pos.width + pos.height, reach);
}

// Here the tile's distance is the divisor, so the fade starts at the far corner and comes back
// towards (0, 0). On 10 x 10 tiles at time 0.5, tile (8, 7) has (10 / 15)^6 = 0.09 left while (3,
// 3) is whole. Tile (0, 0) has distance 0 and gets 1 without a division.
float FadeOutBLTiles::testFunc(const Size& pos, float time) {
    const float distance = pos.width + pos.height;
    return distance == 0 ? 1.0f : fadeRatio((_gridSize.width + _gridSize.height) * (1 - time), distance);
}

// Only the row counts, so a whole row fades together, lowest first. With 10 rows at time 0.5 the
// reach is 5: row 4 has 0.8^6 = 0.26 left and row 5 is still whole.
float FadeOutUpTiles::testFunc(const Size& pos, float time) {
    const float reach = _gridSize.height * time;
    return reach == 0 ? 1.0f : fadeRatio(pos.height, reach);
}

// Fades from the highest row down: of 10 rows at time 0.5, row 9 has (5 / 9)^6 = 0.03 left. Row 0
// would divide by zero and gets 1 instead.
float FadeOutDownTiles::testFunc(const Size& pos, float time) {
    return pos.height == 0 ? 1.0f : fadeRatio(_gridSize.height * (1 - time), pos.height);
}

// Pulls the corners towards the tile's centre, taken as the midpoint of two opposite corners; z is
// kept. A tile from x 100 to 140 with a width of 0.5 becomes 110 to 130. It starts from the
// original tile, so repeated calls do not shrink it further.
Quad3 FadeOutTRTiles::shrunkTile(const Vec2& pos, float width, float height) const {
    const Quad3 o = getOriginalTile(pos);
    const float cx = (o.bl.x + o.tr.x) / 2, cy = (o.bl.y + o.tr.y) / 2;
    auto toward = [&](const Vec3& v) { return Vec3(cx + (v.x - cx) * width, cy + (v.y - cy) * height, v.z); };
    return Quad3{toward(o.bl), toward(o.br), toward(o.tl), toward(o.tr)};
}

void FadeOutTRTiles::turnOnTile(const Vec2& pos) {
    if (countTileWrite(pos)) setTile(pos, getOriginalTile(pos));
}
// A tile is hidden by giving it an empty quad, whose corners fall on one point and cover no area.
// turnOnTile undoes this from the original corners.
void FadeOutTRTiles::turnOffTile(const Vec2& pos) { writeTile(pos, Quad3()); }
// `distance` is a scale here, not a length: it is the share that testFunc gives, used for both
// directions.
void FadeOutTRTiles::transformTile(const Vec2& pos, float distance) {
    if (countTileWrite(pos)) setTile(pos, shrunkTile(pos, distance, distance));
}
// Keeps the full width and shrinks the height alone, so a row closes like a blind.
void FadeOutUpTiles::transformTile(const Vec2& pos, float distance) {
    if (countTileWrite(pos)) setTile(pos, shrunkTile(pos, 1, distance));
}

// Sets every tile anew from its share at `time`, so running backwards brings tiles back. The
// writes go straight to the grid, as the base update has already noted the change for the frame.
void FadeOutTRTiles::update(float time) {
    TiledGrid3DAction::update(time);
    TiledGrid3D* grid = tiles();
    if (!grid) return;
    eachPlace(grid->getGridSize(), 0, [&](int, int, const Vec2& place) {
        const float left = testFunc(Size(place.x, place.y), time);
        // Written as a negation so that a NaN share also turns the tile off.
        if (!(left > 0))
            grid->setTile(place, Quad3());
        else if (left < 1)
            grid->setTile(place, shrunkTile(place, shrinksAcross() ? left : 1, left));
        else
            grid->setTile(place, grid->getOriginalTile(place));
    });
}

// Each fading class has its own clone that goes through its own create, so that the copy keeps its
// kind and with it the direction of the fade.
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
// Shares FlipX3D's init, and with it the rule that a flip has a single tile; the two differ in the
// axis that update turns about.
FlipY3D* FlipY3D::create(float d) { return made<FlipY3D, float>(&FlipX3D::initWithDuration, d); }

bool FlipX3D::initWithDuration(float duration) { return initWithSize(Size(1, 1), duration); }

// Compares exactly, before the base class rounds down: 1.5 x 1 is refused here, not taken as 1 x
// 1.
bool FlipX3D::initWithSize(const Size& gridSize, float duration) {
    if (gridSize.width != 1 || gridSize.height != 1) {
        log("FlipX3D: a flip needs a grid of 1 x 1, not %g x %g", gridSize.width, gridSize.height);
        return false;
    }
    return GridAction::initWithDuration(duration, gridSize);
}

// Turns the picture half a turn about the upright line through its middle. With a width of 480,
// the right edge starts 240 from that line; at time 0.5 it lies on the line with z lowered by 240,
// and at time 1 it is where the left edge was, so the picture is mirrored.
void FlipX3D::update(float time) {
    Grid3DAction::update(time);
    Grid3D* grid = mesh();
    if (!grid) return;
    const Rect area = areaOf(grid);
    const float cx = area.origin.x + area.size.width / 2, angle = kPi * time;
    moveVertices([&](int, int, const Vec3& o) {
        const float dx = o.x - cx;
        return Vec3(cx + dx * std::cos(angle), o.y, o.z - dx * std::sin(angle));
    });
}

// The same half turn as in FlipX3D, about the level line through the middle: y and z change and x
// stays.
void FlipY3D::update(float time) {
    Grid3DAction::update(time);
    Grid3D* grid = mesh();
    if (!grid) return;
    const Rect area = areaOf(grid);
    const float cy = area.origin.y + area.size.height / 2, angle = kPi * time;
    moveVertices([&](int, int, const Vec3& o) {
        const float dy = o.y - cy;
        return Vec3(o.x, cy + dy * std::cos(angle), o.z - dy * std::sin(angle));
    });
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
// Rolls the page round a cylinder whose line of contact, `fold`, travels from the right edge to
// the left. Each vertex is placed by its distance `d` past that line: flat before it, on the curve
// for half a turn, then flat again on top.
void PageTurn3D::update(float time) {
    Grid3DAction::update(time);
    Grid3D* grid = mesh();
    if (!grid) return;
    const Rect area = areaOf(grid);
    const float radius = area.size.width / 8;
    // The radius is a divisor below; a page without width is left alone.
    if (!(radius > 0)) return;
    // Travels half a turn further than the page is wide, so that the left edge gets over the roll
    // too. With a width of 480 the radius is 60 and half a turn is 188.5: the fold goes from 480
    // to -188.5, where the vertex at x 0 has just come over the top.
    const float fold = area.origin.x + area.size.width - time * (area.size.width + kPi * radius);
    moveVertices([&](int, int, const Vec3& o) {
        const float d = o.x - fold;
        if (d <= 0) return o;
        // Half a turn of the roll. With radius 60, a vertex 94.2 past the fold is a quarter round:
        // 60 to the right of the fold and 60 up.
        if (d < kPi * radius)
            return Vec3(fold + radius * std::sin(d / radius), o.y, o.z + radius * (1 - std::cos(d / radius)));
        // Past the roll the page runs back to the left, two radii up. At exactly half a turn both
        // formulas give x = fold and z + 2 * radius, so the page has no break there.
        return Vec3(fold - (d - kPi * radius), o.y, o.z + 2 * radius);
    });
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

// The second argument names both the parameter and the field: the macro builds `_waves` from it,
// which the class must declare. It supplies create, initWithDuration and clone; update is written
// by hand.
HOST_WAVING_BODY(Waves3D, waves)

void Waves3D::update(float time) {
    Grid3DAction::update(time);
    // A whole number of waves brings the phase back to its start at time 1. With 2 waves, time
    // 0.25 gives a phase of pi. The rate scales the amplitude anew each frame, so it can change
    // while the effect runs.
    const float phase = wave(time, _waves), height = _amplitude * _amplitudeRate;
    moveVertices([&](int, int, const Vec3& o) {
        // Along x + y the wave repeats about every 628 units, as 0.01 is a factor in radians.
        return Vec3(o.x, o.y, o.z + std::sin(phase + (o.x + o.y) * 0.01f) * height);
    });
}

void Waves::update(float time) {
    Grid3DAction::update(time);
    const float phase = wave(time, _waves), reach = _amplitude * _amplitudeRate;
    moveVertices([&](int, int, const Vec3& o) {
        Vec3 v = o;
        // Each shift depends on the other coordinate: columns move up and down by their x, rows
        // sideways by their y. Both read the original `o`, so the first shift does not feed into
        // the second.
        if (_vertical) v.y += std::sin(phase + o.x * 0.01f) * reach;
        if (_horizontal) v.x += std::sin(phase + o.y * 0.01f) * reach;
        return v;
    });
}

void Liquid::update(float time) {
    Grid3DAction::update(time);
    Grid3D* grid = mesh();
    if (!grid) return;
    const Size& size = grid->getGridSize();
    const int columns = static_cast<int>(size.width), rows = static_cast<int>(size.height);
    const float phase = wave(time, _waves), reach = _amplitude * _amplitudeRate;
    moveVertices([&](int x, int y, const Vec3& o) {
        // Holds the outer edge still so that the picture keeps its outline. `columns` and `rows`
        // are valid vertex numbers, as 10 tiles have vertices 0 to 10.
        if (x == 0 || y == 0 || x == columns || y == rows) return o;
        return Vec3(o.x + std::sin(phase + o.x * 0.01f) * reach, o.y + std::sin(phase + o.y * 0.01f) * reach, o.z);
    });
}

void Lens3D::update(float time) {
    Grid3DAction::update(time);
    // The radius divides the distance below; with none, or a NaN, the mesh is left as it is.
    if (!(_radius > 0)) return;
    const float side = _concave ? -1.0f : 1.0f;
    moveVertices([&](int, int, const Vec3& o) {
        const float r = std::hypot(o.x - _position.x, o.y - _position.y) / _radius;
        if (!(r < 1)) return o;
        // The height falls to 0 at the rim, so the lens joins the flat part without a step. With a
        // radius of 100 and a lens effect of 0.7, a vertex 50 from the centre rises by 0.7 * 100 *
        // 0.75 = 52.5, or sinks as far when concave. Time plays no part in the shape.
        return Vec3(o.x, o.y, o.z + side * _lensEffect * _radius * (1 - r * r));
    });
}

void Ripple3D::update(float time) {
    Grid3DAction::update(time);
    if (!(_radius > 0)) return;
    const float phase = wave(time, _waves), height = _amplitude * _amplitudeRate;
    moveVertices([&](int, int, const Vec3& o) {
        const float r = std::hypot(o.x - _position.x, o.y - _position.y);
        if (!(r < _radius)) return o;
        // Squared below, so the waves die away towards the rim: halfway out they have a quarter of
        // their height, and at the rim none.
        const float fall = (_radius - r) / _radius;
        return Vec3(o.x, o.y, o.z + std::sin(phase + r * 0.1f) * height * fall * fall);
    });
}

// Turns vertices about _position by an angle that is largest there and shrinks with distance. Each
// keeps its distance from the centre, so the picture winds up without growing. The sine swings the
// turn both ways and brings it back to about nothing at time 1.
void Twirl::update(float time) {
    Grid3DAction::update(time);
    Grid3D* grid = mesh();
    if (!grid) return;
    const Rect area = areaOf(grid);
    const float diagonal = std::hypot(area.size.width, area.size.height);
    if (!(diagonal > 0)) return;
    const float turn = std::sin(wave(time, _twirls)) * _amplitude * _amplitudeRate;
    moveVertices([&](int, int, const Vec3& o) {
        const float dx = o.x - _position.x, dy = o.y - _position.y;
        // The share of the turn at this distance: a vertex a quarter of the diagonal away gets
        // 0.75 of it. One diagonal or more away nothing moves, which matters when the centre lies
        // outside the area.
        const float left = 1 - std::hypot(dx, dy) / diagonal;
        if (!(left > 0)) return o;
        const float a = turn * left, c = std::cos(a), s = std::sin(a);
        return Vec3(_position.x + dx * c - dy * s, _position.y + dx * s + dy * c, o.z);
    });
}

Waves* Waves::create(float d, const Size& s, unsigned int waves, float amplitude, bool horizontal, bool vertical) {
    return made<Waves, float, const Size&, unsigned int, float, bool, bool>(&Waves::initWithDuration, d, s, waves,
                                                                            amplitude, horizontal, vertical);
}
// Written out because the waving macro has no room for the two direction flags. As in the other
// inits, the parameters are stored only after the base class accepts the size.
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
// `position` and `radius` are in the units of the mesh's vertices, not in tiles: update compares
// them with vertex positions directly.
bool Lens3D::initWithDuration(float d, const Size& s, const Vec2& position, float radius) {
    if (!GridAction::initWithDuration(d, s)) return false;
    _position = position;
    _radius = radius;
    return true;
}
Lens3D* Lens3D::clone() const {
    return copyOf<Lens3D>(_gridSize, [this] {
        Lens3D* copy = create(_duration, _gridSize, _position, _radius);
        // create takes neither the lens strength nor the concave flag, so they are carried over by
        // hand; a new setting of this kind has to be added here.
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
// The centre and radius are measured against vertex positions, as for the lens; vertices at or
// beyond the radius never move.
bool Ripple3D::initWithDuration(float d, const Size& s, const Vec2& position, float radius, unsigned int waves,
                                float amplitude) {
    if (!GridAction::initWithDuration(d, s)) return false;
    _position = position;
    _radius = radius;
    _waves = waves;
    _amplitude = amplitude;
    return true;
}
// Passes each stored parameter back through create, so a new parameter must be added both there
// and here.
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

// The flag argument names a parameter and, with an underscore before it, a field: `_shakeZ` here,
// `_shatterZ` for the shattering tiles.
HOST_SHAKING_BODY(Shaky3D, shakeZ)
HOST_SHAKING_BODY(ShakyTiles3D, shakeZ)
HOST_SHAKING_BODY(ShatteredTiles3D, shatterZ)
#undef HOST_SHAKING_BODY

void Shaky3D::update(float time) {
    Grid3DAction::update(time);
    // A fresh offset each frame, added to the original place, so a vertex stays within the range
    // of its origin. Neighbouring tiles share their vertices, so the picture stretches but does
    // not tear.
    moveVertices([&](int, int, const Vec3& o) { return o + shakeBy(_random, _range, _shakeZ); });
}

void ShakyTiles3D::update(float time) {
    TiledGrid3DAction::update(time);
    // One offset for a whole tile: tiles keep their shape and come apart from their neighbours.
    moveTiles([&](int, int, const Quad3& o) { return offsetTile(o, shakeBy(_random, _range, _shakeZ)); });
}

void ShatteredTiles3D::startWithTarget(Node* target) {
    TiledGrid3DAction::startWithTarget(target);
    // Lets a repeated run shatter its grid again; with the flag left set, update would return at
    // once.
    _shattered = false;
}

void ShatteredTiles3D::update(float time) {
    TiledGrid3DAction::update(time);
    // The offsets are drawn in one frame and then stay, unlike the shaking effects. The flag is
    // set only once there is a grid, so an update without one does not use up the single chance.
    if (_shattered || !tiles()) return;
    _shattered = true;
    moveTiles([&](int, int, const Quad3& o) {
        // Each corner gets an offset of its own, so the tiles are bent out of shape as well as
        // moved.
        const Vec3 bl = shakeBy(_random, _range, _shatterZ), br = shakeBy(_random, _range, _shatterZ);
        const Vec3 tl = shakeBy(_random, _range, _shatterZ), tr = shakeBy(_random, _range, _shatterZ);
        return Quad3{o.bl + bl, o.br + br, o.tl + tl, o.tr + tr};
    });
}

// ---- Tiles in a seeded random order ------------------------------------------------

namespace {
// Every tile index of a grid, shuffled by a generator seeded with `seed`: the
// same seed gives the same order.
std::vector<unsigned int> shuffledTiles(const Size& gridSize, unsigned int seed) {
    const auto count = static_cast<unsigned int>(gridSize.width * gridSize.height);
    std::vector<unsigned int> order(count);
    for (unsigned int i = 0; i < count; ++i) order[i] = i;
    std::mt19937 random(seed);
    // A Fisher-Yates shuffle from the end: the last open slot swaps with a random one up to and
    // including itself. Stopping at 1 also keeps i - 1 from wrapping round for an empty grid.
    for (unsigned int i = count; i > 1; --i) {
        // The standard leaves this distribution's method to the library, so an order is repeatable
        // within one standard library but may differ in another.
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
    // Built at each start from size and seed alone, so repeated runs and clones shuffle alike.
    // Until then the order is empty and getDelta gives no movement.
    _tilesOrder = shuffledTiles(_gridSize, _seed);
}
// How many columns and rows the tile at `pos` has to travel. On 4 x 3 tiles, tile (1, 2) has index
// 1 * 3 + 2 = 5; if the order holds 10 there, the goal is column 10 / 3 = 3, row 10 % 3 = 1, and
// the result is (2, -1).
Size ShuffleTiles::getDelta(const Size& pos) const {
    // Tiles are numbered column by column: x * height + y.
    const float x = std::floor(pos.width), y = std::floor(pos.height);
    // The test is negated so that a NaN position is refused before the cast to an index.
    if (!(x >= 0 && y >= 0 && x < _gridSize.width && y < _gridSize.height)) return Size();
    const auto index = static_cast<size_t>(x * _gridSize.height + y);
    if (index >= _tilesOrder.size()) return Size();
    const auto height = static_cast<unsigned int>(_gridSize.height);
    const unsigned int to = _tilesOrder[index];
    return Size(static_cast<float>(to / height) - x, static_cast<float>(to % height) - y);
}
void ShuffleTiles::update(float time) {
    TiledGrid3DAction::update(time);
    TiledGrid3D* grid = tiles();
    if (!grid) return;
    const Vec2 step = grid->getStep();
    moveTiles([&](int x, int y, const Quad3& o) {
        const Size delta = getDelta(Size(static_cast<float>(x), static_cast<float>(y)));
        // The step turns tiles into units, and time sets how much of the way is done. The order
        // holds each index once, so at time 1 the tiles fill the grid again without overlap.
        return offsetTile(o, Vec3(delta.width * step.x * time, delta.height * step.y * time, 0));
    });
}

ShuffleTiles* ShuffleTiles::clone() const {
    return copyOf<ShuffleTiles>(_gridSize, [this] { return create(_duration, _gridSize, _seed); });
}

// With the fixed seed 0, effects of the same size made this way turn off their tiles in the same
// order.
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
    // A negative time is raised to 0 first, since casting a negative float to size_t is undefined.
    // With 12 tiles, time 0.4 gives 4.8, so 4 tiles are off.
    const auto wanted = static_cast<size_t>(std::max(0.0f, time) * static_cast<float>(_tilesOrder.size()));
    // Time can pass 1 when an easing overshoots; the cap keeps the count usable as an end position
    // in getTilesOff.
    _tilesOff = std::min(wanted, _tilesOrder.size());
    TiledGrid3D* grid = tiles();
    // The places below are worked out from _gridSize, so a grid of another size would get the
    // wrong tiles. _tilesOff is already up to date by then.
    if (!grid || grid->getGridSize() != _gridSize) return;
    const auto rows = static_cast<unsigned int>(_gridSize.height);
    // Goes through the whole order, not just the newly hidden tiles, so that tiles come back when
    // time runs backwards.
    for (size_t i = 0; i < _tilesOrder.size(); ++i) {
        const Vec2 place(static_cast<float>(_tilesOrder[i] / rows), static_cast<float>(_tilesOrder[i] % rows));
        grid->setTile(place, i < _tilesOff ? Quad3() : grid->getOriginalTile(place));
    }
}

void TurnOffTiles::turnOnTile(const Vec2& pos) {
    if (countTileWrite(pos)) setTile(pos, getOriginalTile(pos));
}
void TurnOffTiles::turnOffTile(const Vec2& pos) { writeTile(pos, Quad3()); }
// The indexes of the tiles that the last update turned off, in the order they went; index / rows
// is the column and index % rows the row.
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
// One tile per column, each as high as the whole picture. A count that gives no usable size is
// refused by the base class.
bool SplitCols::initWithDuration(float d, unsigned int cols) {
    return GridAction::initWithDuration(d, Size(static_cast<float>(cols), 1));
}
SplitCols* SplitCols::clone() const {
    // The column count has no field of its own; it is read back from the grid's width. SplitRows
    // does the same with the height.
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

void SplitCols::update(float time) {
    TiledGrid3DAction::update(time);
    TiledGrid3D* grid = tiles();
    if (!grid) return;
    // At time 1 each column has moved by the full height and so has left the area. With a height
    // of 320, time 0.5 moves even columns up by 160 and odd ones down by 160.
    const float reach = areaOf(grid).size.height * time;
    moveTiles([&](int x, int, const Quad3& o) { return offsetTile(o, Vec3(0, x % 2 == 0 ? reach : -reach, 0)); });
}

void SplitRows::update(float time) {
    TiledGrid3DAction::update(time);
    TiledGrid3D* grid = tiles();
    if (!grid) return;
    const float reach = areaOf(grid).size.width * time;
    // Even rows go right and odd ones left, up to the full width of the area.
    moveTiles([&](int, int y, const Quad3& o) { return offsetTile(o, Vec3(y % 2 == 0 ? reach : -reach, 0, 0)); });
}

HOST_WAVING_BODY(JumpTiles3D, jumps)

void JumpTiles3D::update(float time) {
    TiledGrid3DAction::update(time);
    const float phase = wave(time, _jumps), height = _amplitude * _amplitudeRate;
    // The two heights are half a turn apart, so they are opposite: while the even tiles of the
    // checkerboard rise, the odd ones sink by the same amount.
    const float even = std::sin(phase) * height, odd = std::sin(phase + kPi) * height;
    moveTiles([&](int x, int y, const Quad3& o) { return offsetTile(o, Vec3(0, 0, (x + y) % 2 == 0 ? even : odd)); });
}

HOST_WAVING_BODY(WavesTiles3D, waves)
#undef HOST_WAVING_BODY

void WavesTiles3D::update(float time) {
    TiledGrid3DAction::update(time);
    const float phase = wave(time, _waves), height = _amplitude * _amplitudeRate;
    moveTiles([&](int, int, const Quad3& o) {
        // The bottom left corner alone sets the height of a tile, so tiles stay level and the wave
        // shows as steps. Waves3D, working on shared vertices, gives a continuous surface.
        return offsetTile(o, Vec3(0, 0, std::sin(phase + (o.bl.x + o.bl.y) * 0.01f) * height));
    });
}

// ---- The two instant grid actions ------------------------------------------------------

namespace {
// Null for a target that is no NodeGrid as well as for a node without a grid; both instant actions
// then do nothing.
GridBase* gridOfNode(Node* target) {
    auto* node = dynamic_cast<NodeGrid*>(target);
    return node ? node->getGrid() : nullptr;
}
} // namespace

StopGrid* StopGrid::create() { return autoreleased(new StopGrid()); }
void StopGrid::startWithTarget(Node* target) {
    ActionInstant::startWithTarget(target);
    GridBase* grid = gridOfNode(target);
    // Only switches the grid off; it stays on the node, and the next grid effect still finds it
    // there.
    if (grid && grid->isActive()) grid->setActive(false);
}
StopGrid* StopGrid::clone() const { return create(); }
// Stopping has no opposite, so the reverse is another stop.
StopGrid* StopGrid::reverse() const { return create(); }

ReuseGrid* ReuseGrid::create(int times) { return made<ReuseGrid, int>(&ReuseGrid::initWithTimes, times); }
// Zero is allowed and adds nothing; a negative count would take away reuses that other actions had
// asked for.
bool ReuseGrid::initWithTimes(int times) {
    if (times < 0) return false;
    _times = times;
    return true;
}
void ReuseGrid::startWithTarget(Node* target) {
    ActionInstant::startWithTarget(target);
    // Adds to the count, so two of these in a row allow for both. It has to run between two grid
    // effects: the first must have left a grid on the node, and the second looks at the count when
    // it starts.
    if (GridBase* grid = gridOfNode(target)) grid->setReuseGrid(grid->getReuseGrid() + _times);
}
ReuseGrid* ReuseGrid::clone() const {
    // Sets the count directly instead of going through create, so even an action that was never
    // initialised can be copied.
    auto* copy = new ReuseGrid();
    copy->_times = _times;
    return autoreleased(copy);
}
ReuseGrid* ReuseGrid::reverse() const { return clone(); }

} // namespace cc
