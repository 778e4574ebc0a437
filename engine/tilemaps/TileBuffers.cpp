// Tile quads in GL buffers: building, updating by cell, and drawing by rows.
#include "engine/tilemaps/TileBuffers.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLState.h"
#include "engine/render/QuadCalls.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/base/Log.h"
#include "engine/render/GLProgramState.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace cc {

namespace {

constexpr GLsizei kStride = sizeof(TileVertex);
constexpr size_t kQuadBytes = sizeof(TileVertex) * 4;

// The two triangles of the quad whose first vertex is `v` (bl, tl, br, tr as laid out).
inline void quadIndices(uint32_t v, uint32_t* out) {
    // Corners run bl, tl, br and then tr, br, tl, so both triangles wind the same way and share
    // the tl-br edge. With v = 4 the indices are 4, 5, 6, 7, 6, 5.
    out[0] = v;
    out[1] = v + 1;
    out[2] = v + 2;
    out[3] = v + 3;
    out[4] = v + 2;
    out[5] = v + 1;
}

// The attribute pointers refer to whichever array buffer is bound at this moment, so draw binds
// _vbo first. Later glBufferData calls on the same name keep them valid.
void setAttributes(const Color4F& tint) {
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<void*>(offsetof(TileVertex, x)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<void*>(offsetof(TileVertex, u)));
    // One colour for every vertex: the attribute array is off, its constant value stands.
    glVertexAttrib4f(GLProgram::VERTEX_ATTRIB_COLOR, tint.r, tint.g, tint.b, tint.a);
}

} // namespace

void TileRange::columns(long row, long width, long* first, long* end) const {
    double a = static_cast<double>(std::max(0L, x0)), b = static_cast<double>(std::min(width, x1));
    if (diagonal) {
        // Strict bounds, widened by a hair so that rounding never drops a cell in view.
        const double r = static_cast<double>(row);
        // For example, with bounds 1 and 5 the results are floor(0.9999) + 1 = 1 and ceil(5.0001)
        // = 6, so columns 1 to 5 are kept. Cells exactly on a bound are let in, which costs a tile
        // out of view at worst.
        a = std::max(a, std::floor(std::max(dLow + r, sLow - r) - 1e-4) + 1);
        b = std::min(b, std::ceil(std::min(dHigh + r, sHigh - r) + 1e-4));
    }
    if (staggered) {
        // Shifted rows move their bounds left by `shift`. With xLow 2.5 and shift 0.5, a shifted
        // row starts at floor(1.9999) + 1 = 2 and a plain one at floor(2.4999) + 1 = 3.
        const double s = row % 2 == shiftedParity ? shift : 0;
        a = std::max(a, std::floor(xLow - s - 1e-4) + 1);
        b = std::min(b, std::ceil(xHigh - s + 1e-4));
    }
    const double w = static_cast<double>(std::max(0L, width));
    // The clamping is done on doubles, because converting a double outside the range of long is
    // undefined. Each test is written so that NaN fails it, which sends a to 0 and b to the full
    // width.
    a = a >= 0 ? std::min(a, w) : 0;  // NaN goes to the edge too
    b = b <= w ? std::max(b, 0.0) : w;
    *first = static_cast<long>(a);
    *end = b > a ? static_cast<long>(b) : *first;
}

TileRange TileRange::whole(long width, long height) {
    TileRange range;
    range.x1 = width;
    range.y1 = height;
    return range;
}

namespace {
size_t s_residentCells = 0;  // drawing happens on the GL thread only
} // namespace

size_t TileBuffers::residentCells() { return s_residentCells; }

// Replaces this layer's old charge with the new one, so a layer that changes size is not counted
// twice. If the total is 2,000,000 with 100,000 of it ours, asking for 200,000 would make
// 2,100,000, over the limit of 2,097,152, and fails. A failure leaves the old charge standing
// until draw calls giveBackResident.
bool TileBuffers::roomToKeep(size_t cells) {
    if (cells > kMaxResidentCells) return false;
    if (cells == _residentCharged) return true;
    if (s_residentCells - _residentCharged + cells > kMaxResidentTotal) return false;
    s_residentCells = s_residentCells - _residentCharged + cells;
    _residentCharged = cells;
    return true;
}

void TileBuffers::giveBackResident() {
    s_residentCells -= _residentCharged;
    // With the charge at zero a second call takes nothing off, so both the streaming path and the
    // destructor may call this.
    _residentCharged = 0;
}

TileBuffers::~TileBuffers() {
    giveBackResident();
    // After a context change the same numbers may name buffers of someone else, so names are
    // deleted only in the generation that made them. The pattern's name comes last in the array so
    // that a count of 2 leaves it out.
    if ((_vbo || _ibo) && GL::hasContext() && _generation == GL::contextGeneration()) {
        const GLuint names[3] = {_vbo, _ibo, _patternIbo};
        glDeleteBuffers(_patternIbo ? 3 : 2, names);
        GL::forgetBuffer(_vbo);
        GL::forgetBuffer(_ibo);
        if (_patternIbo) GL::forgetBuffer(_patternIbo);
    }
}

void TileBuffers::markAll() {
    _allDirty = true;
    _dirtyCells.clear();
}

void TileBuffers::markCell(size_t cell) {
    if (_allDirty || !_resident) return;  // all of it is built at the next draw anyway
    // Many changes before a draw cost one rebuild, and the list stays bounded.
    if (_dirtyCells.size() >= std::max<size_t>(64, static_cast<size_t>(_width * _height) / 8)) {
        // The limit is an eighth of the cells but at least 64: a 100 x 100 layer falls back to a
        // full rebuild at 1250 entries. Repeated marks of one cell count each time, since
        // duplicates are only removed in updateCells.
        markAll();
        return;
    }
    _dirtyCells.push_back(cell);
}

bool TileBuffers::ensureNames() {
    if (_vbo && _generation == GL::contextGeneration()) return true;
    // Names of another context are gone with it.
    GLuint names[2] = {0, 0};
    glGenBuffers(2, names);
    _vbo = names[0];
    _ibo = names[1];
    // Everything below describes buffers of the earlier context. Clearing it makes bindPattern
    // create its buffer again, the next resident draw rebuild every cell, and drawStreamed upload
    // its indices anew.
    _patternIbo = 0;
    _generation = GL::contextGeneration();
    _resident = false;
    _rowIndices = false;
    _allDirty = true;
    _dirtyCells.clear();
    _streamIndexQuads = 0;
    return _vbo && _ibo;
}

// Also fills the row's width + 1 prefix counts. With four cells drawn as 1, 0, 1, 1 the prefix is
// 0, 1, 1, 2, 3 and 18 indices are written; columns [1, 3) then span counts 1 to 2, which is the
// single quad of cell 2. `out` needs room for width x 6 indices.
size_t TileBuffers::packRow(long row, uint32_t* out) {
    const size_t w = static_cast<size_t>(_width);
    const size_t first = static_cast<size_t>(row) * w;
    uint32_t* prefix = &_prefix[static_cast<size_t>(row) * (w + 1)];
    uint32_t count = 0;
    for (size_t x = 0; x < w; ++x) {
        prefix[x] = count;
        if (!_drawn[first + x]) continue;
        quadIndices(static_cast<uint32_t>((first + x) * 4), out + count * 6);
        ++count;
    }
    prefix[w] = count;
    return static_cast<size_t>(count) * 6;
}

void TileBuffers::rebuildAll(long width, long height, const TileQuadBuilder& build, bool rowIndices, Stats& stats) {
    _width = width;
    _height = height;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    _drawn.assign(cells, 0);
    {
        // The enclosing block frees this copy, 64 bytes a cell, before the row indices are
        // allocated.
        std::vector<TileVertex> verts(cells * 4);
        for (size_t c = 0; c < cells; ++c) {
            TileVertex* q = &verts[c * 4];
            // A builder that returns false may have left the corners half filled, so the slot is
            // reset to four equal corners, a quad without area. The slot itself must stay, since a
            // cell's vertices are found by its number.
            if (build(c, q))
                _drawn[c] = 1;
            else
                q[0] = q[1] = q[2] = q[3] = TileVertex();
        }
        GL::bindArrayBuffer(_vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(TileVertex)), verts.data(),
                     GL_STATIC_DRAW);
        stats.bytesUploaded += verts.size() * sizeof(TileVertex);
    }
    _resident = true;
    _allDirty = false;
    _dirtyCells.clear();
    if (rowIndices) {
        buildRowIndices(stats);
    } else {
        // Calls of the quad pattern read none: the storage of earlier indices is given back.
        if (_rowIndices || _streamIndexQuads) {
            GL::bindElementBuffer(_ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
        }
        // Swapping with an empty vector gives the memory back, which clear would not.
        std::vector<uint32_t>().swap(_prefix);
        _rowIndices = false;
        _streamIndexQuads = 0;
    }
}

// Needs _width, _height and _drawn as rebuildAll leaves them. Each row gets a fixed region of
// width x 6 indices, so with a width of 10 row 3 starts at index 180 and can be repacked without
// moving other rows. The unused end of a region is never drawn, because the counts come from
// _prefix.
void TileBuffers::buildRowIndices(Stats& stats) {
    const size_t width = static_cast<size_t>(_width);
    _prefix.assign(static_cast<size_t>(_height) * (width + 1), 0);
    std::vector<uint32_t> indices(_drawn.size() * 6, 0);
    for (long row = 0; row < _height; ++row) packRow(row, &indices[static_cast<size_t>(row) * width * 6]);
    GL::bindElementBuffer(_ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    stats.bytesUploaded += indices.size() * sizeof(uint32_t);
    _rowIndices = true;
    // The streamed quad pattern lives in the same buffer and has just been overwritten, so none of
    // it counts as uploaded.
    _streamIndexQuads = 0;
}

void TileBuffers::updateCells(const TileQuadBuilder& build, Stats& stats) {
    if (_dirtyCells.empty()) return;
    const size_t cells = _drawn.size();
    // Sorting and dropping duplicates puts neighbours side by side, which the run search below
    // relies on.
    std::sort(_dirtyCells.begin(), _dirtyCells.end());
    _dirtyCells.erase(std::unique(_dirtyCells.begin(), _dirtyCells.end()), _dirtyCells.end());
    GL::bindArrayBuffer(_vbo);
    std::vector<TileVertex> run;
    std::vector<long> rows;
    for (size_t i = 0; i < _dirtyCells.size();) {
        const size_t first = _dirtyCells[i];
        // Cell numbers outside the layer have no slot in the buffer and are passed over.
        if (first >= cells) {
            ++i;
            continue;
        }
        // A run of neighbouring cells goes up in one call.
        size_t last = first;
        run.clear();
        // The first pass adds 0 to accept the starting cell, later ones add 1 to accept only the
        // next neighbour. Dirty cells 5, 6, 7 and 20 give two uploads: 192 bytes at offset 320 for
        // the first three, then 64 bytes for cell 20. A run may cross the end of a row, since
        // slots continue from one row to the next.
        while (i < _dirtyCells.size() && _dirtyCells[i] == last + (run.empty() ? 0 : 1) && _dirtyCells[i] < cells) {
            last = _dirtyCells[i];
            run.resize(run.size() + 4);
            TileVertex* q = &run[run.size() - 4];
            const uint8_t drawn = build(last, q) ? 1 : 0;
            if (!drawn) q[0] = q[1] = q[2] = q[3] = TileVertex();
            // A cell that is drawn before and after keeps its vertex numbers, so only a switch
            // between drawn and empty makes its row's indices out of date.
            if (drawn != _drawn[last]) {
                _drawn[last] = drawn;
                rows.push_back(static_cast<long>(last / static_cast<size_t>(_width)));
            }
            ++i;
        }
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * kQuadBytes),
                        static_cast<GLsizeiptr>(run.size() * sizeof(TileVertex)), run.data());
        stats.bytesUploaded += run.size() * sizeof(TileVertex);
    }
    _dirtyCells.clear();
    // Without row indices the drawing code reads _drawn directly, and that is already up to date.
    if (rows.empty() || !_rowIndices) return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    GL::bindElementBuffer(_ibo);
    std::vector<uint32_t> indices(static_cast<size_t>(_width) * 6);
    for (long row : rows) {
        const size_t written = packRow(row, indices.data());
        if (!written) continue;  // the prefix says the row draws nothing: its old indices are never read
        // Only the packed part is sent. Old indices may remain behind it, but they lie past the
        // row's last prefix count.
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER,
                        static_cast<GLintptr>(static_cast<size_t>(row) * static_cast<size_t>(_width) * 6 * sizeof(uint32_t)),
                        static_cast<GLsizeiptr>(written * sizeof(uint32_t)), indices.data());
        stats.bytesUploaded += written * sizeof(uint32_t);
    }
}

bool TileBuffers::bindMaterial(const Material& m) {
    GL::prepareDefaultPrograms();
    GLProgram* program = m.state ? m.state->getGLProgram() : nullptr;
    // Checked before the state, texture and blending are applied. On false, draw issues no draw
    // call, though the buffers have already been brought up to date.
    if (!program || !program->isLinked() || !m.texture) return false;
    m.state->apply(m.modelViewProjection);
    m.texture->prepareForDraw();
    GL::bindTexture2D(0, m.texture->getName());
    GL::applyBlendFunc(m.blend.src, m.blend.dst, m.alphaBlending);
    return true;
}

// The order matters: buffer names first, then the choice between resident and streamed, then the
// buffer contents, and only then the material and the draw calls. Changed cells are uploaded for a
// resident layer even when the range is empty. `build` is called with row x width + column as the
// cell number.
TileBuffers::Stats TileBuffers::draw(long width, long height, const TileQuadBuilder& build, const TileRange& view,
                                     size_t maxQuads, const Material& material) {
    Stats stats;
    if (!GL::hasContext() || width <= 0 || height <= 0) return stats;
    TileRange range = view;
    // TileRange::columns limits only the columns, while rows index _prefix and _drawn directly, so
    // they have to be limited here.
    range.x0 = std::max(0L, range.x0), range.y0 = std::max(0L, range.y0);
    range.x1 = std::min(width, range.x1), range.y1 = std::min(height, range.y1);
    if (!ensureNames()) return stats;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    stats.resident = roomToKeep(cells);
    // On llvmpipe, calls its draw module takes whole and sets up as rectangles.
    const bool pieces = GL::driverIsLlvmpipe() && Renderer::quadDraws() == Renderer::QuadDraws::Driver &&
                        GL::drawsWithBaseVertex();
    if (stats.resident) {
        // A new width changes which row and column a cell number stands for, so a change of size
        // cannot be patched cell by cell.
        if (_allDirty || !_resident || width != _width || height != _height)
            rebuildAll(width, height, build, !pieces, stats);
        else
            updateCells(build, stats);
    } else {
        // Frees the charge for other layers; this one asks again at its next draw.
        giveBackResident();
        if (_resident) {
            // A layer that grew past the limit gives its buffers back before streaming.
            GL::bindArrayBuffer(_vbo);
            glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STREAM_DRAW);
            if (_rowIndices) {
                GL::bindElementBuffer(_ibo);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, GL_STREAM_DRAW);
            }
            // Should the layer find room again later, this forces a full rebuild, since its slots
            // are gone. The buffer names are kept, because streaming uses them.
            _resident = false;
            _rowIndices = false;
            std::vector<uint8_t>().swap(_drawn);
            std::vector<uint32_t>().swap(_prefix);
            _streamIndexQuads = 0;
        }
    }
    if (range.x0 < range.x1 && range.y0 < range.y1 && bindMaterial(material)) {
        GL::bindArrayBuffer(_vbo);
        GL::bindElementBuffer(_ibo);
        setAttributes(material.tint);
        // If no pattern buffer can be made, the resident layer falls through to drawing by row
        // indices.
        if (stats.resident && pieces && bindPattern(stats)) {
            drawResidentPieces(range, build, material.modelViewProjection, stats);
        } else if (stats.resident) {
            if (!_rowIndices) buildRowIndices(stats);  // built for calls of the pattern, which read none
            GL::bindElementBuffer(_ibo);
            drawResident(range, stats);
        } else
            drawStreamed(width, build, range, maxQuads, pieces, material.modelViewProjection, stats);
        // The constant attribute value is context state that outlives this draw, so the layer's
        // tint would otherwise colour later draws that leave the colour array off.
        glVertexAttrib4f(GLProgram::VERTEX_ATTRIB_COLOR, 0, 0, 0, 1);  // GL's initial value
    }
    // With a buffer left bound, pointers to client memory in later GL calls would be read as
    // offsets into it.
    GL::bindArrayBuffer(0);
    GL::bindElementBuffer(0);
    return stats;
}

// Requires the row indices and _prefix to be built. The difference of two prefix counts gives the
// number of quads in view in a row, without looking at its cells.
void TileBuffers::drawResident(const TileRange& range, Stats& stats) {
    const size_t w = static_cast<size_t>(_width);
    std::vector<GLsizei> counts;
    std::vector<const void*> offsets;
    counts.reserve(static_cast<size_t>(range.y1 - range.y0));
    offsets.reserve(static_cast<size_t>(range.y1 - range.y0));
    // A value no row can start at, so the first range is always pushed and counts.back() is never
    // called on an empty list.
    size_t lastEnd = ~size_t(0);
    for (long row = range.y0; row < range.y1; ++row) {
        long x0 = 0, x1 = 0;
        range.columns(row, _width, &x0, &x1);
        const uint32_t* prefix = &_prefix[static_cast<size_t>(row) * (w + 1)];
        const size_t a = prefix[x0], b = prefix[x1];
        if (b <= a) continue;
        const size_t start = static_cast<size_t>(row) * w * 6 + a * 6;  // in indices
        const size_t count = (b - a) * 6;
        stats.quads += b - a;
        // Rows meet only when one is drawn to the end of its region and the next starts at the
        // beginning of its own. At width 10, a full row 3 covers indices 180 to 239 and row 4
        // starts at 240.
        if (start == lastEnd) {
            counts.back() += static_cast<GLsizei>(count);  // rows that meet draw as one range
        } else {
            counts.push_back(static_cast<GLsizei>(count));
            // With an element buffer bound, GL takes these pointers as byte offsets into it.
            offsets.push_back(reinterpret_cast<const void*>(start * sizeof(uint32_t)));
        }
        lastEnd = start + count;
    }
    if (counts.empty()) return;
    glMultiDrawElements(GL_TRIANGLES, counts.data(), GL_UNSIGNED_INT, offsets.data(), static_cast<GLsizei>(counts.size()));
    ++stats.drawCalls;
}

// Creates the pattern once per context, since ensureNames resets the name when the context
// changes. On success it leaves the pattern bound in place of _ibo; on failure the binding is
// untouched.
bool TileBuffers::bindPattern(Stats& stats) {
    if (!_patternIbo) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        if (!name) return false;
        _patternIbo = name;
        GL::bindElementBuffer(_patternIbo);
        uint16_t pattern[(kQuadsPerPiece + 1) * 6];
        writeQuadIndices(pattern, 0, kQuadsPerPiece + 1);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof pattern, pattern, GL_STATIC_DRAW);
        stats.bytesUploaded += sizeof pattern;
    }
    GL::bindElementBuffer(_patternIbo);
    return true;
}

namespace {

// `count` quads from vertex `base` on in calls of the 16-bit pattern bound, the ones listed in
// `clipped` apart; returns the calls made.
size_t drawPieces(size_t base, size_t count, const std::vector<uint32_t>& clipped) {
    // The numbers in `clipped` count from the run's first quad, not from the start of the buffer.
    // The base vertex lets the same small indices reach any quad: base 400 and first 2 start at
    // vertex 408, and 85 quads use pattern vertices 0 to 339.
    return drawQuadCalls(count, clipped.data(), clipped.data() + clipped.size(), kQuadsPerPiece,
                         [base](size_t first, size_t quads) {
                             glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, static_cast<GLuint>(quads * 4 - 1),
                                                           static_cast<GLsizei>(quads * 6), GL_UNSIGNED_SHORT, nullptr,
                                                           static_cast<GLint>(base + first * 4));
                         });
}

} // namespace

void TileBuffers::drawResidentPieces(const TileRange& range, const TileQuadBuilder& build, const Mat4& mvp,
                                     Stats& stats) {
    const QuadClipTest test(mvp);
    // When cutting is not worthwhile, the loop below skips building the corners and only scans
    // _drawn.
    const bool cut = test.worthCutting();
    const size_t w = static_cast<size_t>(_width);
    TileVertex corners[4];
    for (long row = range.y0; row < range.y1; ++row) {
        long x0 = 0, x1 = 0;
        range.columns(row, _width, &x0, &x1);
        const size_t rowStart = static_cast<size_t>(row) * w;
        for (size_t x = static_cast<size_t>(x0), end = static_cast<size_t>(x1); x < end;) {
            if (!_drawn[rowStart + x]) {
                ++x;
                continue;
            }
            // A run of drawn cells: their quads lie one after another in the vertex buffer.
            const size_t first = x;
            _clipped.clear();
            // Vertices are not kept in memory after upload, so the corners are built again for the
            // clip test. The list is filled in ascending order, relative to the run's start as
            // drawPieces expects.
            for (; x < end && _drawn[rowStart + x]; ++x)
                if (cut && build(rowStart + x, corners) && test.clipped(corners))
                    _clipped.push_back(static_cast<uint32_t>(x - first));
            // A run starting at column 3 of row 2 in a layer 10 wide begins at vertex (20 + 3) x 4
            // = 92.
            stats.drawCalls += drawPieces((rowStart + first) * 4, x - first, _clipped);
            stats.quads += x - first;
        }
    }
}

// The clip test can read _streamVerts directly, since it still holds the quads just uploaded. They
// are packed from vertex 0, so the whole draw is one run with base 0.
void TileBuffers::drawStreamedPieces(size_t quads, const Mat4& mvp, Stats& stats) {
    const QuadClipTest test(mvp);
    _clipped.clear();
    if (test.worthCutting())
        for (size_t q = 0; q < quads; ++q)
            if (test.clipped(&_streamVerts[q * 4])) _clipped.push_back(static_cast<uint32_t>(q));
    stats.drawCalls += drawPieces(0, quads, _clipped);
}

void TileBuffers::drawStreamed(long width, const TileQuadBuilder& build, const TileRange& range, size_t maxQuads,
                               bool pieces, const Mat4& mvp, Stats& stats) {
    _streamVerts.clear();
    TileVertex q[4];
    for (long row = range.y0; row < range.y1; ++row) {
        long x0 = 0, x1 = 0;
        range.columns(row, width, &x0, &x1);
        for (long x = x0; x < x1; ++x) {
            // Empty cells take no space here, unlike in the resident buffer, so a quad's position
            // says nothing about its cell.
            if (!build(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x), q)) continue;
            // Tested after build, so only drawn tiles count towards the limit, and exactly
            // maxQuads of them pass without a message.
            if (_streamVerts.size() / 4 >= maxQuads) {
                if (!_toldTooMany) log("TMXLayer: more than %zu tiles show at once; the rest are left out", maxQuads);
                _toldTooMany = true;
                // The break leaves only the column loop; moving row to the end stops the outer one
                // too. The message is logged once per object.
                row = range.y1;
                break;
            }
            _streamVerts.insert(_streamVerts.end(), q, q + 4);
        }
    }
    const size_t quads = _streamVerts.size() / 4;
    if (!quads) return;
    // Goes into _vbo, which draw has bound. Each draw replaces the whole store, so nothing of the
    // previous frame has to be kept.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_streamVerts.size() * sizeof(TileVertex)), _streamVerts.data(),
                 GL_STREAM_DRAW);
    stats.bytesUploaded += _streamVerts.size() * sizeof(TileVertex);
    stats.quads = quads;
    if (pieces && bindPattern(stats)) {
        drawStreamedPieces(quads, mvp, stats);
        return;
    }
    GL::bindElementBuffer(_ibo);
    if (quads > _streamIndexQuads) {
        // The same quad pattern serves every frame: it grows, and is uploaded, only when more quads show.
        const size_t grown = std::min(maxQuads, std::max(quads, _streamIndexQuads * 2));
        // At least doubling the size keeps uploads rare when the number of quads creeps up: with
        // 100 in place and 120 needed, 200 are made. The cap at maxQuads still covers this draw,
        // because the loop above never collects more.
        std::vector<uint32_t> indices(grown * 6);
        for (size_t i = 0; i < grown; ++i) quadIndices(static_cast<uint32_t>(i * 4), &indices[i * 6]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                     GL_STATIC_DRAW);
        stats.bytesUploaded += indices.size() * sizeof(uint32_t);
        _streamIndexQuads = grown;
    }
    // The pattern may hold more quads than this frame shows; the count limits what is read.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
    ++stats.drawCalls;
}

} // namespace cc
