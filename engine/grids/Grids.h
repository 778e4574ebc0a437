// Grids and the node that carries one.
#pragma once
#include "engine/scene/Node.h"
#include "engine/render/Texture2D.h"
#include <string>

namespace cc {

// What a grid was asked to draw. The vertex and tile meshes themselves are not
// built (no script can read them): each request is counted instead.
struct GridRequests {
    unsigned int beforeDraws = 0;
    unsigned int afterDraws = 0;
    unsigned int blits = 0;
    unsigned int reuses = 0;
    unsigned int vertexCalculations = 0;
    unsigned int projections = 0;
    unsigned int meshUpdates = 0; // an effect's update of the whole mesh
    unsigned int tileWrites = 0;  // one tile turned on, off or moved
};

// A grid of tiles laid over a node's rectangle, which grid effects deform.
class GridBase : public Ref {
public:
    // The largest grid, in tiles: larger (and empty or negative) sizes are refused.
    static constexpr float kMaxTiles = 1 << 20;
    // A usable grid size: whole tiles, at least 1 by 1, at most kMaxTiles in all.
    static bool isUsableSize(const Size& gridSize);

    static GridBase* create(const Size& gridSize);
    static GridBase* create(const Size& gridSize, Texture2D* texture, bool flipped);
    GridBase() = default;
    ~GridBase() override;

    bool initWithSize(const Size& gridSize);
    bool initWithSize(const Size& gridSize, const Rect& rect);
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped);
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);

    bool isActive() const { return _active; }
    void setActive(bool active);
    // How many more effects take this grid over as it is instead of making a new one.
    int getReuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int reuseGrid) { _reuseGrid = reuseGrid; }
    const Size& getGridSize() const { return _gridSize; }
    // An unusable size is refused (the grid keeps its size).
    void setGridSize(const Size& gridSize);
    const Vec2& getStep() const { return _step; }
    void setStep(const Vec2& step) { _step = step; }
    bool isTextureFlipped() const { return _isTextureFlipped; }
    void setTextureFlipped(bool flipped) { _isTextureFlipped = flipped; }
    const Rect& getGridRect() const { return _gridRect; }
    void setGridRect(const Rect& rect);
    Texture2D* getTexture() const { return _texture; }
    // True when `x`, `y` name a tile of this grid.
    bool hasTile(float x, float y) const;

    void beforeDraw();
    void afterDraw(Node* target);
    void set2DProjection() { ++_requests.projections; }
    virtual void beforeBlit() {}
    virtual void afterBlit() {}
    virtual void blit() { ++_requests.blits; }
    // Takes the grid over for one more effect: counts one reuse down.
    virtual void reuse();
    virtual void calculateVertexPoints() { ++_requests.vertexCalculations; }

    void noteMeshUpdate() { ++_requests.meshUpdates; }
    void noteTileWrite() { ++_requests.tileWrites; }
    const GridRequests& getRequests() const { return _requests; }

protected:
    void computeStep();

    bool _active = false;
    int _reuseGrid = 0;
    Size _gridSize;
    Vec2 _step;
    Texture2D* _texture = nullptr;
    bool _isTextureFlipped = false;
    Rect _gridRect;
    GridRequests _requests;
};

// A grid whose vertices move (the 3D effects).
class Grid3D : public GridBase {
public:
    static Grid3D* create(const Size& gridSize);
    static Grid3D* create(const Size& gridSize, const Rect& rect);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);
    Grid3D() = default;
    bool getNeedDepthTestForBlit() const { return _needDepthTestForBlit; }
    void setNeedDepthTestForBlit(bool need) { _needDepthTestForBlit = need; }

protected:
    bool _needDepthTestForBlit = false;
};

// A grid whose tiles move apart (the tiled effects).
class TiledGrid3D : public GridBase {
public:
    static TiledGrid3D* create(const Size& gridSize);
    static TiledGrid3D* create(const Size& gridSize, const Rect& rect);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);
    TiledGrid3D() = default;
};

// A node that draws itself and its children (and a target node) through a grid
// while the grid is active.
class NodeGrid : public Node {
public:
    static NodeGrid* create();
    static NodeGrid* create(const Rect& rect);
    NodeGrid() = default;
    ~NodeGrid() override;

    GridBase* getGrid() const { return _nodeGrid; }
    void setGrid(GridBase* grid) { replaceRetained(_nodeGrid, grid); }
    // A node drawn through the grid besides the children; kept alive while set.
    void setTarget(Node* target);
    Node* getTarget() const { return _gridTarget; }
    const Rect& getGridRect() const { return _gridRect; }
    void setGridRect(const Rect& rect) { _gridRect = rect; }

    void visit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    GridBase* _nodeGrid = nullptr;
    Node* _gridTarget = nullptr;
    Rect _gridRect;

private:
    template <class Visit>
    void visitThroughGrid(Visit visitNode);
};

} // namespace cc
