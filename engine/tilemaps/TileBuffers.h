// The GL side of a tile layer: its tile quads kept in a vertex and an index buffer in the
// layer's own space, updated tile by tile when tiles change, and drawn by rows of cells.
//
// Resident layers (up to kMaxResidentCells cells) hold one quad slot per cell in the vertex
// buffer (cell c at vertices 4c..4c+3; an empty cell's slot is a degenerate quad). The
// index buffer gives every row of cells a region of width x 6 indices, holding the
// triangles of the row's drawn cells packed from the region's start in column order; a
// prefix count per row tells where each column's triangles start. Drawing a TileRange
// (each row's columns in view) is then one index range per row, all rows in one multi-draw call, in the
// same row-major order as the cells (tiles that overlap their neighbours keep their
// painting order). A changed cell rewrites its 64-byte vertex slot, and its row's indices
// when the cell started or stopped being drawn; nothing else is uploaded.
//
// On llvmpipe the rows' indices are not made: runs of neighbouring drawn cells of a row (their
// quads one after another in the vertex buffer) draw in calls of at most 85 quads of a 16-bit
// quad pattern with a base vertex, the tiles across the view's edges in calls of their own
// (engine/render/QuadCalls.h), so that its rasteriser sets up each tile as one rectangle.
//
// Larger layers are streamed: the quads of the cells in range are built and uploaded at
// each draw (at most `maxQuads` of them); so are layers drawn when the process's resident
// layers already hold kMaxResidentTotal cells.
//
// The model-view-projection goes to the program as its matrix; the layer's colour and
// opacity are the colour attribute's constant value, so neither touches the buffers.
#pragma once
#include "engine/base/Types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cc {

class Texture2D;
class GLProgramState;

// One corner of a tile quad: position in the layer's space, texture coordinates.
struct TileVertex {
    float x = 0, y = 0, u = 0, v = 0;
};

// Fills the corners (bottom-left, top-left, bottom-right, top-right) of a cell's quad; false
// for a cell that draws nothing.
using TileQuadBuilder = std::function<bool(size_t cell, TileVertex corners[4])>;

// The cells in view: rows [y0, y1) and in each of them the columns [x0, x1). A diagonal
// (isometric) view keeps in each row only the columns x with x - y in (dLow, dHigh) and
// x + y in (sLow, sHigh), the band of the view's rectangle; a view of staggered rows keeps
// the columns in (xLow, xHigh), less `shift` on the rows of parity `shiftedParity`.
struct TileRange {
    long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool diagonal = false;
    double dLow = 0, dHigh = 0, sLow = 0, sHigh = 0;
    bool staggered = false;
    double xLow = 0, xHigh = 0, shift = 0;
    long shiftedParity = 0;
    // The columns [*first, *end) of `row` in view, within 0..width (*first == *end: none).
    void columns(long row, long width, long* first, long* end) const;
    // Every cell of a width x height layer.
    static TileRange whole(long width, long height);
};

class TileBuffers {
public:
    // Layers of at most this many cells keep their quads in GL buffers (64 bytes of vertices
    // and 24 of indices per cell: 88 MiB at the limit, a 1024 x 1024 layer).
    static constexpr size_t kMaxResidentCells = size_t(1) << 20;
    // The cells of all layers of the process that keep their quads in GL buffers: 2,097,152 (176 MiB
    // of buffers). A layer that finds no room left at a draw streams its cells in view instead,
    // and keeps its buffers once it has them.
    static constexpr size_t kMaxResidentTotal = size_t(1) << 21;
    // The cells whose quads the layers of the process keep in GL buffers now.
    static size_t residentCells();

    struct Material {
        Texture2D* texture = nullptr;
        GLProgramState* state = nullptr;
        BlendFunc blend;
        Color4F tint{1, 1, 1, 1};
        bool alphaBlending = true;
        Mat4 modelViewProjection;
    };
    // What one draw did.
    struct Stats {
        size_t quads = 0;          // tile quads drawn
        size_t drawCalls = 0;
        size_t bytesUploaded = 0;  // to the vertex and index buffers
        bool resident = false;
    };

    TileBuffers() = default;
    ~TileBuffers();
    TileBuffers(const TileBuffers&) = delete;
    TileBuffers& operator=(const TileBuffers&) = delete;

    // Every cell is built again at the next draw (new tiles, tileset, texture, sizes...).
    void markAll();
    // The cell's quad (or whether it is drawn) may have changed.
    void markCell(size_t cell);

    // Draws the cells of `range` of a width x height layer on the current context.
    Stats draw(long width, long height, const TileQuadBuilder& build, const TileRange& range, size_t maxQuads,
               const Material& material);

private:
    // Takes room for `cells` resident cells in place of what this held; false when the layer
    // must stream.
    bool roomToKeep(size_t cells);
    void giveBackResident();
    bool ensureNames();
    // `rowIndices`: the rows' indices too (calls of the quad pattern need none).
    void rebuildAll(long width, long height, const TileQuadBuilder& build, bool rowIndices, Stats& stats);
    void buildRowIndices(Stats& stats);
    void updateCells(const TileQuadBuilder& build, Stats& stats);
    // Packs row `row`'s drawn cells into its index region; returns the indices written.
    size_t packRow(long row, uint32_t* out);
    void drawResident(const TileRange& range, Stats& stats);
    void drawStreamed(long width, const TileQuadBuilder& build, const TileRange& range, size_t maxQuads, bool pieces,
                      const Mat4& mvp, Stats& stats);
    bool bindMaterial(const Material& material);
    // On llvmpipe: runs of neighbouring quads in calls of at most kQuadsPerPiece from a 16-bit
    // pattern, with the quads that stick out of the view in calls of their own (QuadCalls.h).
    bool bindPattern(Stats& stats);
    void drawResidentPieces(const TileRange& range, const TileQuadBuilder& build, const Mat4& mvp, Stats& stats);
    void drawStreamedPieces(size_t quads, const Mat4& mvp, Stats& stats);

    unsigned int _vbo = 0, _ibo = 0;
    unsigned int _patternIbo = 0;  // the 16-bit quad pattern of llvmpipe's calls (0: not made)
    std::vector<uint32_t> _clipped;  // scratch: the quads of a run that stick out of the view
    unsigned int _generation = 0;
    long _width = 0, _height = 0;  // of the resident buffers
    bool _resident = false;
    bool _rowIndices = false;  // whether _ibo holds the rows' indices (and _prefix counts them)
    bool _allDirty = true;
    std::vector<size_t> _dirtyCells;
    std::vector<uint8_t> _drawn;     // per cell: its quad is in its row's indices
    std::vector<uint32_t> _prefix;   // per row, width + 1 counts of drawn cells left of each column
    std::vector<uint8_t> _rowDirty;  // scratch of updateCells
    // Streaming scratch: the quads of one draw, and the pattern indices uploaded so far.
    std::vector<TileVertex> _streamVerts;
    size_t _streamIndexQuads = 0;
    bool _toldTooMany = false;
    size_t _residentCharged = 0;  // of kMaxResidentTotal
};

} // namespace cc
