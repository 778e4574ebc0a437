// Grid actions: interval actions that act on a node grid through a grid.
#pragma once
#include "engine/actions/Actions.h"
#include "engine/grids/Grids.h"
#include <random>
#include <string>
#include <vector>

namespace cc {

// Starting one on a NodeGrid makes a grid of the action's kind and size active on
// it (or takes over the grid there when that grid is to be reused). When it ends or is
// stopped the grid stays active, showing the picture as the effect left it, until a
// StopGrid or the next grid effect takes it off. Each update moves the grid's vertices or tiles by the
// effect's formula (t is the action's time from 0 to 1; "wave" below is
// 2 pi * count * t) and is counted on the grid (GridRequests::meshUpdates).
class GridAction : public ActionInterval {
public:
    ~GridAction() override;
    // An unusable grid size (GridBase::isUsableSize) is refused.
    bool initWithDuration(float duration, const Size& gridSize);
    // The grid the action drives while it runs.
    virtual GridBase* getGrid() { return _grid; }
    const Size& getGridSize() const { return _gridSize; }

    GridAction* clone() const override = 0;
    // The action run backwards in time.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    // True when `grid` is of the kind this action draws through.
    virtual bool isOwnKind(const GridBase* grid) const = 0;
    // The node grid the action runs on (or last ran on), if any.
    NodeGrid* gridNode() const;
    // A script's request to change a tile: counted when the tile is in the grid.
    bool countTileWrite(const Vec2& pos);

    Size _gridSize;
    GridBase* _grid = nullptr;
};

// Effects that move the vertices of a Grid3D.
class Grid3DAction : public GridAction {
public:
    // The driven grid while running; otherwise a new grid of the action's size.
    GridBase* getGrid() override;
    Rect getGridRect() const;
    // The vertices of the driven grid (zero, and nothing written, without one).
    Vec3 getVertex(const Vec2& pos) const;
    Vec3 getOriginalVertex(const Vec2& pos) const;
    void setVertex(const Vec2& pos, const Vec3& vertex);

protected:
    bool isOwnKind(const GridBase* grid) const override;
    Grid3D* mesh() const;
    // Sets every vertex of the driven grid to `move(column, row, original)`.
    template <class Move>
    void moveVertices(Move move);
};

// Effects that move the tiles of a TiledGrid3D.
class TiledGrid3DAction : public GridAction {
public:
    GridBase* getGrid() override;
    // The tiles of the driven grid (empty, and nothing written, without one).
    Quad3 getTile(const Vec2& pos) const;
    Quad3 getOriginalTile(const Vec2& pos) const;
    void setTile(const Vec2& pos, const Quad3& coords);

protected:
    bool isOwnKind(const GridBase* grid) const override;
    TiledGrid3D* tiles() const;
    // Sets every tile of the driven grid to `move(column, row, original)`.
    template <class Move>
    void moveTiles(Move move);
    // A tile written by a script's request (counted); places outside the grid are left alone.
    void writeTile(const Vec2& pos, const Quad3& coords);
};

// The amplitude an effect waves with, and the rate that scales it.
template <class Base>
class Amplified : public Base {
public:
    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float rate) override { _amplitudeRate = rate; }

protected:
    float _amplitude = 0;
    float _amplitudeRate = 1;
};

// ---- Fading tiles -------------------------------------------------------------

// Fades tiles out from the bottom-left towards the top-right. Each update asks
// testFunc of every tile: 1 or more leaves it whole, 0 turns it off (nothing is
// drawn there), between them the tile shrinks to that fraction about its centre.
class FadeOutTRTiles : public TiledGrid3DAction {
public:
    static FadeOutTRTiles* create(float duration, const Size& gridSize);
    FadeOutTRTiles() = default;
    // How far the tile at `pos` is faded at `time` (1 untouched, 0 gone).
    virtual float testFunc(const Size& pos, float time);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);
    // Shrinks the tile to `distance` of its size about its centre.
    virtual void transformTile(const Vec2& pos, float distance);
    void update(float time) override;
    FadeOutTRTiles* clone() const override;

protected:
    Quad3 shrunkTile(const Vec2& pos, float width, float height) const;
    // Whether a fading tile narrows as well as getting lower.
    virtual bool shrinksAcross() const { return true; }
};

// From the top-right towards the bottom-left.
class FadeOutBLTiles : public FadeOutTRTiles {
public:
    static FadeOutBLTiles* create(float duration, const Size& gridSize);
    FadeOutBLTiles() = default;
    float testFunc(const Size& pos, float time) override;
    FadeOutBLTiles* clone() const override;
};

// From the bottom upwards, row by row.
class FadeOutUpTiles : public FadeOutTRTiles {
public:
    static FadeOutUpTiles* create(float duration, const Size& gridSize);
    FadeOutUpTiles() = default;
    float testFunc(const Size& pos, float time) override;
    // Shrinks the tile's height only.
    void transformTile(const Vec2& pos, float distance) override;
    FadeOutUpTiles* clone() const override;

protected:
    bool shrinksAcross() const override { return false; }
};

// From the top downwards, row by row.
class FadeOutDownTiles : public FadeOutUpTiles {
public:
    static FadeOutDownTiles* create(float duration, const Size& gridSize);
    FadeOutDownTiles() = default;
    float testFunc(const Size& pos, float time) override;
    FadeOutDownTiles* clone() const override;
};

// ---- Flips and the page turn ----------------------------------------------------

// Flips the node about the vertical line through the grid's centre, on a grid of
// one tile: at angle a = pi t a corner at dx from that line is at x = cx + dx cos a,
// z = -dx sin a (half way it is edge on, at the end mirrored).
class FlipX3D : public Grid3DAction {
public:
    static FlipX3D* create(float duration);
    FlipX3D() = default;
    bool initWithDuration(float duration);
    // Only a 1 x 1 grid flips: other sizes are refused.
    virtual bool initWithSize(const Size& gridSize, float duration);
    void update(float time) override;
    FlipX3D* clone() const override;
};

// The same about the horizontal line through the centre (y and z).
class FlipY3D : public FlipX3D {
public:
    static FlipY3D* create(float duration);
    FlipY3D() = default;
    void update(float time) override;
    FlipY3D* clone() const override;
};

// Turns the page from right to left: a fold line at fx = left + width - t (width +
// pi r), r = width / 8, rolls what lies to its right over a cylinder of radius r
// (d = x - fx < pi r: x = fx + r sin(d / r), z = r (1 - cos(d / r))); what has gone
// round lies turned over at z = 2 r, x = fx - (d - pi r).
class PageTurn3D : public Grid3DAction {
public:
    static PageTurn3D* create(float duration, const Size& gridSize);
    PageTurn3D() = default;
    void update(float time) override;
    PageTurn3D* clone() const override;
};

// ---- Waves, lens, ripple, twirl, liquid --------------------------------------------

// z = sin(wave + (x + y) / 100) * amplitude * rate, of every vertex.
class Waves3D : public Amplified<Grid3DAction> {
public:
    static Waves3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    Waves3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    void update(float time) override;
    Waves3D* clone() const override;

protected:
    unsigned int _waves = 0;
};

// Horizontal: x += sin(wave + y / 100) * amplitude * rate; vertical:
// y += sin(wave + x / 100) * amplitude * rate (x, y of the undeformed vertex).
class Waves : public Amplified<Grid3DAction> {
public:
    static Waves* create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                         bool vertical);
    Waves() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                          bool vertical);
    void update(float time) override;
    Waves* clone() const override;

protected:
    unsigned int _waves = 0;
    bool _horizontal = false, _vertical = false;
};

// The inner vertices (the border stays): x += sin(wave + x / 100) * amplitude * rate,
// y += sin(wave + y / 100) * amplitude * rate.
class Liquid : public Amplified<Grid3DAction> {
public:
    static Liquid* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    Liquid() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    void update(float time) override;
    Liquid* clone() const override;

protected:
    unsigned int _waves = 0;
};

// A bulge over the circle: at distance r < radius from the position,
// z = lensEffect * radius * (1 - (r / radius)^2), towards the viewer (away when concave).
class Lens3D : public Grid3DAction {
public:
    static Lens3D* create(float duration, const Size& gridSize, const Vec2& position, float radius);
    Lens3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius);
    void update(float time) override;
    float getLensEffect() const { return _lensEffect; }
    void setLensEffect(float lensEffect) { _lensEffect = lensEffect; }
    void setConcave(bool concave) { _concave = concave; }
    bool isConcave() const { return _concave; }
    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    float getRadius() const { return _radius; }
    Lens3D* clone() const override;

protected:
    Vec2 _position;
    float _radius = 0;
    float _lensEffect = 0.7f;
    bool _concave = false;
};

// At distance r < radius from the position: z = sin(wave + r / 10) * amplitude *
// rate * ((radius - r) / radius)^2; 0 beyond.
class Ripple3D : public Amplified<Grid3DAction> {
public:
    static Ripple3D* create(float duration, const Size& gridSize, const Vec2& position, float radius,
                            unsigned int waves, float amplitude);
    Ripple3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                          unsigned int waves, float amplitude);
    void update(float time) override;
    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    Ripple3D* clone() const override;

protected:
    Vec2 _position;
    float _radius = 0;
    unsigned int _waves = 0;
};

// Every vertex turns about the position by sin(wave) * amplitude * rate * (1 - r / D)
// radians (r its distance from the position, D the grid's diagonal; none beyond D).
class Twirl : public Amplified<Grid3DAction> {
public:
    static Twirl* create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                         float amplitude);
    Twirl() = default;
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                          float amplitude);
    void update(float time) override;
    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    Twirl* clone() const override;

protected:
    Vec2 _position;
    unsigned int _twirls = 0;
};

// ---- Shaking and shattering --------------------------------------------------------

// Every update, each vertex moves from its place by whole random amounts from -range
// to range in x and y (and z when shaking in z).
class Shaky3D : public Grid3DAction {
public:
    static Shaky3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    Shaky3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);
    void update(float time) override;
    Shaky3D* clone() const override;

protected:
    int _range = 0;
    bool _shakeZ = false;
    std::minstd_rand _random;
};

// The same, each tile moving as a whole.
class ShakyTiles3D : public TiledGrid3DAction {
public:
    static ShakyTiles3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    ShakyTiles3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);
    void update(float time) override;
    ShakyTiles3D* clone() const override;

protected:
    int _range = 0;
    bool _shakeZ = false;
    std::minstd_rand _random;
};

// At its first update each tile's corners move apart by random amounts from -range to
// range, and stay there.
class ShatteredTiles3D : public TiledGrid3DAction {
public:
    static ShatteredTiles3D* create(float duration, const Size& gridSize, int range, bool shatterZ);
    ShatteredTiles3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ);
    void startWithTarget(Node* target) override;
    void update(float time) override;
    ShatteredTiles3D* clone() const override;

protected:
    int _range = 0;
    bool _shatterZ = false;
    bool _shattered = false;
    std::minstd_rand _random;
};

// ---- Tiles in a seeded random order ------------------------------------------------

// Moves every tile to another place, in an order drawn from the seed: at time t a
// tile has gone t of the way (getDelta tiles of the grid's step).
class ShuffleTiles : public TiledGrid3DAction {
public:
    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);
    ShuffleTiles() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    // How far the tile at `pos` moves (in tiles); zero before the action starts and
    // for places outside the grid.
    Size getDelta(const Size& pos) const;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    ShuffleTiles* clone() const override;

protected:
    unsigned int _seed = 0;
    std::vector<unsigned int> _tilesOrder;
};

// Turns the tiles off one by one, in an order drawn from the seed: at time t the
// first t of them are off.
class TurnOffTiles : public TiledGrid3DAction {
public:
    static TurnOffTiles* create(float duration, const Size& gridSize);
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed);
    TurnOffTiles() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);
    // The tiles turned off by the last update, in their turn-off order.
    std::vector<unsigned int> getTilesOff() const;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    TurnOffTiles* clone() const override;

protected:
    unsigned int _seed = 0;
    std::vector<unsigned int> _tilesOrder;
    size_t _tilesOff = 0;
};

// ---- Splits and waving tiles ------------------------------------------------------

// Columns slide apart: even columns up, odd ones down, by t times the grid's height.
class SplitCols : public TiledGrid3DAction {
public:
    static SplitCols* create(float duration, unsigned int cols);
    SplitCols() = default;
    bool initWithDuration(float duration, unsigned int cols);
    void update(float time) override;
    SplitCols* clone() const override;
};

// Rows slide apart: even rows right, odd ones left, by t times the grid's width.
class SplitRows : public TiledGrid3DAction {
public:
    static SplitRows* create(float duration, unsigned int rows);
    SplitRows() = default;
    bool initWithDuration(float duration, unsigned int rows);
    void update(float time) override;
    SplitRows* clone() const override;
};

// Tiles jump in a checkerboard: z = sin(wave) * amplitude * rate where column + row is
// even, sin(wave + pi) * amplitude * rate where it is odd ("wave" counting the jumps).
class JumpTiles3D : public Amplified<TiledGrid3DAction> {
public:
    static JumpTiles3D* create(float duration, const Size& gridSize, unsigned int jumps, float amplitude);
    JumpTiles3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int jumps, float amplitude);
    void update(float time) override;
    JumpTiles3D* clone() const override;

protected:
    unsigned int _jumps = 0;
};

// Each tile rises as a whole: z = sin(wave + (x + y) / 100) * amplitude * rate, (x, y)
// its bottom-left corner.
class WavesTiles3D : public Amplified<TiledGrid3DAction> {
public:
    static WavesTiles3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    WavesTiles3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    void update(float time) override;
    WavesTiles3D* clone() const override;

protected:
    unsigned int _waves = 0;
};

// ---- The two instant grid actions ------------------------------------------------------

// Deactivates the grid of the node grid it runs on.
class StopGrid : public ActionInstant {
public:
    static StopGrid* create();
    StopGrid() = default;
    void startWithTarget(Node* target) override;
    StopGrid* clone() const override;
    StopGrid* reverse() const override;
};

// Lets the next `times` grid effects on the node grid take its grid over.
class ReuseGrid : public ActionInstant {
public:
    static ReuseGrid* create(int times);
    ReuseGrid() = default;
    // A negative count is refused.
    bool initWithTimes(int times);
    void startWithTarget(Node* target) override;
    ReuseGrid* clone() const override;
    ReuseGrid* reverse() const override;

protected:
    int _times = 0;
};

} // namespace cc
