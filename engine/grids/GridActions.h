// Grid actions: interval actions that act on a node grid through a grid.
#pragma once
#include "engine/actions/Actions.h"
#include "engine/grids/Grids.h"
#include <string>
#include <vector>

namespace cc {

// Starting one on a NodeGrid makes a grid of the action's kind and size active on
// it (or takes over the grid there when that grid is to be reused); stopping it
// deactivates the grid. Its updates are counted on the grid (GridRequests): the
// mesh math itself is not built.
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
    // A tile of the driven grid changes; tiles outside the grid are left alone.
    void writeTile(const Vec2& pos);

    Size _gridSize;
    GridBase* _grid = nullptr;
};

// Effects that move the vertices of a Grid3D.
class Grid3DAction : public GridAction {
public:
    // The driven grid while running; otherwise a new grid of the action's size.
    GridBase* getGrid() override;
    Rect getGridRect() const;

protected:
    bool isOwnKind(const GridBase* grid) const override;
};

// Effects that move the tiles of a TiledGrid3D.
class TiledGrid3DAction : public GridAction {
public:
    GridBase* getGrid() override;

protected:
    bool isOwnKind(const GridBase* grid) const override;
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

// Fades tiles out from the bottom-left towards the top-right.
class FadeOutTRTiles : public TiledGrid3DAction {
public:
    static FadeOutTRTiles* create(float duration, const Size& gridSize);
    FadeOutTRTiles() = default;
    // How far the tile at `pos` is faded at `time` (1 untouched, 0 gone).
    virtual float testFunc(const Size& pos, float time);
    void turnOnTile(const Vec2& pos) { writeTile(pos); }
    void turnOffTile(const Vec2& pos) { writeTile(pos); }
    virtual void transformTile(const Vec2& pos, float distance) { writeTile(pos); }
    FadeOutTRTiles* clone() const override;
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
    void transformTile(const Vec2& pos, float distance) override { writeTile(pos); }
    FadeOutUpTiles* clone() const override;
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

// Flips the node about its vertical axis, on a grid of one tile.
class FlipX3D : public Grid3DAction {
public:
    static FlipX3D* create(float duration);
    FlipX3D() = default;
    bool initWithDuration(float duration);
    // Only a 1 x 1 grid flips: other sizes are refused.
    virtual bool initWithSize(const Size& gridSize, float duration);
    FlipX3D* clone() const override;
};

class FlipY3D : public FlipX3D {
public:
    static FlipY3D* create(float duration);
    FlipY3D() = default;
    FlipY3D* clone() const override;
};

class PageTurn3D : public Grid3DAction {
public:
    static PageTurn3D* create(float duration, const Size& gridSize);
    PageTurn3D() = default;
    PageTurn3D* clone() const override;
};

// ---- Waves, lens, ripple, twirl, liquid --------------------------------------------

class Waves3D : public Amplified<Grid3DAction> {
public:
    static Waves3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    Waves3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    Waves3D* clone() const override;

protected:
    unsigned int _waves = 0;
};

class Waves : public Amplified<Grid3DAction> {
public:
    static Waves* create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                         bool vertical);
    Waves() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                          bool vertical);
    Waves* clone() const override;

protected:
    unsigned int _waves = 0;
    bool _horizontal = false, _vertical = false;
};

class Liquid : public Amplified<Grid3DAction> {
public:
    static Liquid* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    Liquid() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    Liquid* clone() const override;

protected:
    unsigned int _waves = 0;
};

class Lens3D : public Grid3DAction {
public:
    static Lens3D* create(float duration, const Size& gridSize, const Vec2& position, float radius);
    Lens3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius);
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

class Ripple3D : public Amplified<Grid3DAction> {
public:
    static Ripple3D* create(float duration, const Size& gridSize, const Vec2& position, float radius,
                            unsigned int waves, float amplitude);
    Ripple3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                          unsigned int waves, float amplitude);
    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    Ripple3D* clone() const override;

protected:
    Vec2 _position;
    float _radius = 0;
    unsigned int _waves = 0;
};

class Twirl : public Amplified<Grid3DAction> {
public:
    static Twirl* create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                         float amplitude);
    Twirl() = default;
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                          float amplitude);
    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    Twirl* clone() const override;

protected:
    Vec2 _position;
    unsigned int _twirls = 0;
};

// ---- Shaking and shattering --------------------------------------------------------

class Shaky3D : public Grid3DAction {
public:
    static Shaky3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    Shaky3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);
    Shaky3D* clone() const override;

protected:
    int _range = 0;
    bool _shakeZ = false;
};

class ShakyTiles3D : public TiledGrid3DAction {
public:
    static ShakyTiles3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    ShakyTiles3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);
    ShakyTiles3D* clone() const override;

protected:
    int _range = 0;
    bool _shakeZ = false;
};

class ShatteredTiles3D : public TiledGrid3DAction {
public:
    static ShatteredTiles3D* create(float duration, const Size& gridSize, int range, bool shatterZ);
    ShatteredTiles3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ);
    ShatteredTiles3D* clone() const override;

protected:
    int _range = 0;
    bool _shatterZ = false;
};

// ---- Tiles in a seeded random order ------------------------------------------------

// Moves every tile to another place, in an order drawn from the seed.
class ShuffleTiles : public TiledGrid3DAction {
public:
    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);
    ShuffleTiles() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    // How far the tile at `pos` moves (in tiles); zero before the action starts and
    // for places outside the grid.
    Size getDelta(const Size& pos) const;
    void startWithTarget(Node* target) override;
    ShuffleTiles* clone() const override;

protected:
    unsigned int _seed = 0;
    std::vector<unsigned int> _tilesOrder;
};

// Turns the tiles off one by one, in an order drawn from the seed.
class TurnOffTiles : public TiledGrid3DAction {
public:
    static TurnOffTiles* create(float duration, const Size& gridSize);
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed);
    TurnOffTiles() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    void turnOnTile(const Vec2& pos) { writeTile(pos); }
    void turnOffTile(const Vec2& pos) { writeTile(pos); }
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

class SplitCols : public TiledGrid3DAction {
public:
    static SplitCols* create(float duration, unsigned int cols);
    SplitCols() = default;
    bool initWithDuration(float duration, unsigned int cols);
    SplitCols* clone() const override;
};

class SplitRows : public TiledGrid3DAction {
public:
    static SplitRows* create(float duration, unsigned int rows);
    SplitRows() = default;
    bool initWithDuration(float duration, unsigned int rows);
    SplitRows* clone() const override;
};

class JumpTiles3D : public Amplified<TiledGrid3DAction> {
public:
    static JumpTiles3D* create(float duration, const Size& gridSize, unsigned int jumps, float amplitude);
    JumpTiles3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int jumps, float amplitude);
    JumpTiles3D* clone() const override;

protected:
    unsigned int _jumps = 0;
};

class WavesTiles3D : public Amplified<TiledGrid3DAction> {
public:
    static WavesTiles3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    WavesTiles3D() = default;
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);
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
