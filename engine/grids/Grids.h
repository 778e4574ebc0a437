// Grids and the node that carries one.
#pragma once
#include "engine/scene/Node.h"
#include "engine/scene/NodeLink.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include <string>
#include <vector>

namespace cc {

// The four corners of one tile of a tiled grid.
struct Quad3 {
    Vec3 bl, br, tl, tr;
};

// What a grid was asked to draw, counted request by request.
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
//
// While a node grid's grid is active, what the node grid visits is drawn into the
// grid's texture (a frame buffer object of the frame's size, or the texture the grid
// was made with) and the texture is drawn through the grid's mesh in its place: a
// vertex laid at the point (x, y) shows the picture that was drawn at (x, y). The mesh
// covers the grid rectangle (the whole window when the rectangle is empty), cut in
// steps of `getStep()`. The texture flag says how the texture holds the picture: a
// flipped one bottom row first, as a frame buffer (a render texture's) does, an
// unflipped one top row first, as an image does; the picture is drawn upright either way.
class GridBase : public Ref {
public:
    // The largest grid, in tiles: larger (and empty or negative) sizes are refused. A
    // tiled mesh of this many tiles still fits the 16-bit indices of one draw.
    static constexpr float kMaxTiles = 1 << 14;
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

    // The drawing hooks. They only draw between beginCapture and endCapture (the node
    // grid's visit): called on their own they are counted and change nothing.
    void beforeDraw();
    void afterDraw(Node* target);
    void set2DProjection() { ++_requests.projections; }
    virtual void beforeBlit() {}
    virtual void afterBlit() {}
    // Queues the captured picture drawn through the mesh.
    virtual void blit();
    // Takes the grid over for one more effect: counts one reuse down.
    virtual void reuse();
    // Lays the mesh out afresh from the grid size, rectangle and step.
    virtual void calculateVertexPoints();

    // What is visited between these two is drawn into the grid's texture, at the
    // renderer's `globalZOrder`. False (and nothing captured, one log line) when no
    // context or no frame buffer can hold it: the visit then draws plainly.
    bool beginCapture(Renderer* renderer, float globalZOrder);
    void endCapture(Renderer* renderer);
    // The texture the picture is captured into (the given one or the grid's own).
    Texture2D* getCaptureTexture() const;

    void noteMeshUpdate() { ++_requests.meshUpdates; }
    void noteTileWrite() { ++_requests.tileWrites; }
    const GridRequests& getRequests() const { return _requests; }

protected:
    void computeStep();
    // The rectangle the mesh covers: the grid rectangle, or the window when it is empty.
    Rect meshArea() const;
    // The texture coordinates of the picture drawn at the point (x, y).
    Tex2F texCoordAt(float x, float y) const;
    // The triangles the mesh draws, in points; a plain grid draws its area undeformed.
    virtual void fillDrawing(std::vector<V3F_C4B_T2F>& verts, std::vector<unsigned short>& indices) const;
    static V3F_C4B_T2F drawnVertex(const Vec3& at, const Tex2F& tex);
    // Whether the mesh is drawn with the depth test, so that what is nearer hides what is farther.
    virtual bool blitsWithDepthTest() const { return false; }

    bool _active = false;
    int _reuseGrid = 0;
    Size _gridSize;
    Vec2 _step;
    Texture2D* _texture = nullptr;
    bool _isTextureFlipped = false;
    Rect _gridRect;
    GridRequests _requests;

private:
    bool prepareTarget(int width, int height);
    bool makeTarget(int width, int height);
    void releaseTarget();
    void onBeginCapture();
    void onEndCapture();

    Texture2D* _ownTexture = nullptr;
    unsigned int _fbo = 0, _depthStencil = 0, _fboTexture = 0;
    unsigned int _glGeneration = 0;
    int _targetWidth = 0, _targetHeight = 0;
    int _failedWidth = 0, _failedHeight = 0;
    unsigned int _failedGeneration = 0;
    int _savedFbo = 0;
    int _savedViewport[4] = {0, 0, 0, 0};
    Mat4 _savedProjection;
    bool _capturing = false, _captured = false;
    float _drawOrder = 0;
    // The commands and mesh of one capture: each visit of a frame (one per camera) has its own.
    struct Capture {
        GroupCommand groupCommand;
        CustomCommand beginCommand, endCommand;
        TrianglesCommand blitCommand;
        CustomCommand clearDepthCommand;
        std::vector<V3F_C4B_T2F> drawVerts;
        std::vector<unsigned short> drawIndices;
    };
    PerVisitCommands<Capture> _captures;
    Capture* _capture = nullptr;  // the capture under way or last ended
};

// A grid whose vertices move (the 3D effects).
class Grid3D : public GridBase {
public:
    static Grid3D* create(const Size& gridSize);
    static Grid3D* create(const Size& gridSize, const Rect& rect);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);
    Grid3D() = default;
    // With the depth test the mesh triangles nearer the viewer hide those farther
    // away; without it the later columns cover the earlier ones.
    bool getNeedDepthTestForBlit() const { return _needDepthTestForBlit; }
    void setNeedDepthTestForBlit(bool need) { _needDepthTestForBlit = need; }

    // Vertices are numbered by column and row, (0, 0) at the bottom-left corner up to
    // the grid size. A place outside the mesh reads as zero and is not written (one
    // log line).
    Vec3 getVertex(const Vec2& pos) const;
    Vec3 getOriginalVertex(const Vec2& pos) const;
    void setVertex(const Vec2& pos, const Vec3& vertex);
    void calculateVertexPoints() override;

protected:
    bool vertexIndex(const Vec2& pos, size_t& index) const;
    void fillDrawing(std::vector<V3F_C4B_T2F>& verts, std::vector<unsigned short>& indices) const override;
    bool blitsWithDepthTest() const override { return _needDepthTestForBlit; }
    bool _needDepthTestForBlit = false;
    std::vector<Vec3> _original, _vertices;
};

// A grid whose tiles move apart (the tiled effects).
class TiledGrid3D : public GridBase {
public:
    static TiledGrid3D* create(const Size& gridSize);
    static TiledGrid3D* create(const Size& gridSize, const Rect& rect);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);
    TiledGrid3D() = default;

    // Tiles are numbered by column and row, (0, 0) at the bottom-left. A place outside
    // the grid reads as an empty quad and is not written (one log line).
    Quad3 getTile(const Vec2& pos) const;
    Quad3 getOriginalTile(const Vec2& pos) const;
    void setTile(const Vec2& pos, const Quad3& coords);
    void calculateVertexPoints() override;

protected:
    bool tileIndex(const Vec2& pos, size_t& index) const;
    void fillDrawing(std::vector<V3F_C4B_T2F>& verts, std::vector<unsigned short>& indices) const override;
    std::vector<Quad3> _originalTiles, _tiles;
};

// A node that draws itself and its children (and a target node) through a grid
// while the grid is active.
class NodeGrid : public Node {
public:
    static NodeGrid* create();
    static NodeGrid* create(const Rect& rect);
    NodeGrid() { useVisitHooks(kAroundHook); }
    ~NodeGrid() override;

    GridBase* getGrid() const { return _nodeGrid; }
    void setGrid(GridBase* grid) { replaceRetained(_nodeGrid, grid); }
    // A node drawn through the grid besides the children; kept alive while set. The node grid
    // itself or one of its ancestors is refused (see NodeLink): the target stays as it was.
    void setTarget(Node* target);
    Node* getTarget() const { return _gridTarget.get(); }
    const Rect& getGridRect() const { return _gridRect; }
    void setGridRect(const Rect& rect) { _gridRect = rect; }

protected:
    // The node, its children and the target (with the node's parent's transform) are drawn
    // into the grid while its grid is active and the camera shows the node grid; otherwise
    // they draw as they are (each by its own mask).
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;

    GridBase* _nodeGrid = nullptr;
    NodeLink _gridTarget{"grid target"};
    Rect _gridRect;
};

} // namespace cc
