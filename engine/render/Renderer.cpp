// The renderer: sorting by global Z, batching by material, and the draw calls.
#include "engine/render/Renderer.h"
#include "engine/render/QuadCalls.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureArrays.h"
#include "engine/render/Material.h"
#include "engine/render/MappedVertices.h"
#include "engine/base/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace cc {

// Material and commands.

GLProgramState* TrianglesCommand::sharedState(const Texture2D* texture) {
    if (!GL::hasContext()) return nullptr;
    return GLProgramState::getOrCreateWithGLProgramName(texture ? GLProgramCache::POSITION_TEXTURE_COLOR
                                                                : GLProgramCache::POSITION_COLOR);
}

void TrianglesCommand::init(float globalZOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
                            const Triangles& triangles, const Mat4& modelView) {
    setMaterial(globalZOrder, texture, state, blend, modelView);
    _triangles = triangles;
}

void GroupCommand::init(float globalZOrder, Renderer* renderer) {
    _globalOrder = globalZOrder;
    _queueId = renderer ? renderer->createRenderQueue() : -1;
}

// The GL side. Commands are appended to one vertex and one index array as batches (a
// material and a range of indices); the arrays are uploaded once and the batches drawn one
// after the other when something must come between (a custom or group command, the end of
// the queue), so a frame of sprites makes one upload of each buffer. While everything
// queued is quads, their indices are not written at all: they are the quad pattern, which
// one index buffer made once holds (grown when a frame has more quads than it did).
// Indices are 16-bit while the upload's vertices number fewer than 65,536 (the highest
// index then fits and is never 0xFFFF), 32-bit past that: the driver reads and copies half
// as many bytes for the common, smaller frame. A larger upload of nothing but quads keeps the
// 16-bit pattern and draws each batch in calls of at most kQuadsPerCall quads, the vertex
// arrays pointed at each call's first vertex so that its indices count from 0. On llvmpipe
// every batch of quads draws in calls of at most kQuadsPerPiece quads instead, each from the
// start of the pattern with its first vertex as the base vertex (or the arrays pointed there
// where GL has no base vertex), so that the driver takes each call whole; a batch with
// triangles of their own draws as elsewhere. Likewise the vertices of an upload whose
// every position lies in the plane z = 0 (2D nodes under the 2D state) are 20 bytes, two
// floats of position: GL completes (x, y) to (x, y, 0, 1), the very position three floats
// with z 0 give, for any program. The first vertex off that plane, or of a command with a
// depth state of its own, widens the upload's vertices to 24 bytes, once.
//
// Where the context can map buffers (MappedVertices.h), the vertex array is not memory of
// the renderer's own: its first vertices after each upload open a mapping of a GL buffer
// sized by the last frame's largest upload, and placement writes them there, so that the
// upload is an unmap (no copy, no second allocation). Whatever would read the vertices back
// (widening them, spilling placed ones, more than the mapping holds) leaves the mapping for
// memory of its own and uploads as before; the texture slots go to the other buffer.
//
// Commands of the built-in textured program that differ only in their texture share a
// batch too, up to kMaxBatchTextures textures (and the context's texture units): that batch
// draws with a program that samples one of several units, chosen per vertex by a texture
// slot carried in a parallel byte array. The primitives of one draw call are drawn in order,
// so what lies on top of what does not change. When the batch's textures are of one size,
// format and sampling, they are layers of one array texture (TextureArrays.h) and the slot
// names the layer: one fetch a pixel instead of a sample from every unit.
namespace {

Renderer::QuadDraws s_quadDraws = Renderer::QuadDraws::Driver;
constexpr unsigned int kMaxBatchTextures = 8;
// The most bytes the uploaded vertex buffer keeps while uploads are mapped instead.
constexpr size_t kKeptUploadBytes = 64 * 1024;
// The most vertices an upload may have and still take 16-bit indices.
constexpr size_t kNarrowIndexVertices = 0xFFFF;
// The most quads one call of a larger upload of quads draws (65,532 vertices).
constexpr size_t kQuadsPerCall = kNarrowIndexVertices / 4;
constexpr unsigned int kTexSlotAttrib = 3;
const char* const kTexSlotName = "a_texSlot";

// The many-texture program: the built-in textured program with a texture slot per vertex
// (GLSL 1.20 cannot index samplers with a varying: a chain of comparisons picks one).
std::string multiTextureVertexSource(const char* version = "#version 120\n") {
    return std::string(version) +
           "attribute vec4 a_position;\nattribute vec4 a_color;\nattribute vec2 a_texCoord;\n"
           "attribute float a_texSlot;\nuniform mat4 u_MVPMatrix;\n"
           "varying vec4 v_color;\nvarying vec2 v_texCoord;\nvarying float v_texSlot;\n"
           "void main() {\n    gl_Position = u_MVPMatrix * a_position;\n    v_color = a_color;\n"
           "    v_texCoord = a_texCoord;\n    v_texSlot = a_texSlot;\n}\n";
}

std::string multiTextureFragmentSource(unsigned int units) {
    std::string out = "#version 120\nvarying vec4 v_color;\nvarying vec2 v_texCoord;\nvarying float v_texSlot;\n";
    for (unsigned int i = 0; i < units; ++i) out += "uniform sampler2D u_texture" + std::to_string(i) + ";\n";
    out += "vec4 texel() {\n";
    for (unsigned int i = 0; i + 1 < units; ++i)
        out += "    if (v_texSlot < " + std::to_string(i) + ".5) return texture2D(u_texture" + std::to_string(i) +
               ", v_texCoord);\n";
    out += "    return texture2D(u_texture" + std::to_string(units - 1) + ", v_texCoord);\n}\n";
    out += "void main() {\n    gl_FragColor = v_color * texel();\n}\n";
    return out;
}

// The layered program: the slot is the layer of one array texture (GL rounds it to the nearest
// layer). GLSL 1.20 has arrays through GL_EXT_texture_array; GLSL 1.30 has them of its own.
std::string arrayVersion(bool extension) {
    return extension ? "#version 120\n#extension GL_EXT_texture_array : require\n" : "#version 130\n";
}

std::string arrayFragmentSource(bool extension) {
    return arrayVersion(extension) +
           "varying vec4 v_color;\nvarying vec2 v_texCoord;\nvarying float v_texSlot;\nuniform sampler2DArray u_layers;\n"
           "void main() {\n    gl_FragColor = v_color * " +
           (extension ? "texture2DArray" : "texture") + "(u_layers, vec3(v_texCoord, v_texSlot));\n}\n";
}

// A batch program with the texture slot attribute; null (after a log line) when it does not build.
GLProgram* buildSlotProgram(const std::string& vertex, const std::string& fragment, const char* failure) {
    auto* program = new GLProgram();
    program->bindAttribLocation(kTexSlotName, kTexSlotAttrib);
    if (!program->initWithByteArrays(vertex.c_str(), fragment.c_str()) || !program->link()) {
        cc::log("Renderer: %s", failure);
        program->release();
        return nullptr;
    }
    program->use();
    return program;
}

// A program of a context that may be gone: let go (its names are forgotten when that context is).
void dropProgram(GLProgram*& program, unsigned int generation) {
    if (!program) return;
    if (generation != GL::contextGeneration()) program->forgetContext();
    program->release();
    program = nullptr;
}

// Storage that a resize leaves as it is: every element added is written at once after it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A vertex as the batch arrays hold it: the layout of V3F_C4B_T2F without its zeroing
// constructors.
struct BatchVertex {
    static constexpr bool kFlat = false;
    float x, y, z;
    unsigned char rgba[4];
    float u, v;
};
static_assert(sizeof(BatchVertex) == sizeof(V3F_C4B_T2F), "a batch vertex is laid out as V3F_C4B_T2F");
static_assert(offsetof(V3F_C4B_T2F, colors) == offsetof(BatchVertex, rgba), "colour after the position");
static_assert(offsetof(V3F_C4B_T2F, texCoords) == offsetof(BatchVertex, u), "texture coordinates last");

// A vertex of an upload that lies in the plane z = 0: the same without z.
struct FlatVertex {
    static constexpr bool kFlat = true;
    float x, y;
    unsigned char rgba[4];
    float u, v;
};
static_assert(sizeof(FlatVertex) == sizeof(V3F_C4B_T2F) - sizeof(float) &&
                  offsetof(FlatVertex, rgba) == offsetof(V3F_C4B_T2F, colors) - sizeof(float) &&
                  offsetof(FlatVertex, u) == offsetof(V3F_C4B_T2F, texCoords) - sizeof(float),
              "a flat vertex is V3F_C4B_T2F less its z (20 bytes), as GL::pointAttribsAtColoredTexturedVertices reads it");
static_assert(sizeof(BatchVertex) - offsetof(BatchVertex, rgba) == sizeof(FlatVertex) - offsetof(FlatVertex, rgba),
              "colour and texture coordinates lie alike after the position in both layouts");

// Where the renderer's vertices go straight into GL: the mapped buffer, the size the next
// mapping asks for (the largest upload of the last render, with a quarter more room), and
// how many mappings are skipped after one had to be left for a reason other than room (a
// frame that widens its vertices or spills placed ones does so again the next frame).
struct VertexStream {
    MappedVertices buffer;
    size_t want = 0, peak = 0;
    unsigned int pause = 0, switches = 0;
    bool warnedLost = false;
    static constexpr unsigned int kPauseAfterLeaving = 64;
};

// The batch's vertex array: storage kept from frame to frame (grown, never given back) and a
// size that is only a cursor. Nothing is constructed, zeroed or copied when the size moves
// up: every vertex counted in is written right after by its caller. Its vertices are flat
// (FlatVertex) until widened (BatchVertex), which lasts until it is cleared; the storage
// always has room for its size in wide vertices, so that widening is done in place.
// With a stream (the renderer's own array), the first vertices after a clear go into a
// mapping of GL's buffer instead, while they stay flat and fit: nothing is read from it. What
// would read them (widening, a copy out, more than the mapping holds) first leaves the
// mapping: the buffer is unmapped and read back into storage of its own, which takes the rest
// of the upload.
class VertexArray {
public:
    VertexArray() = default;
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;
    void useStream(VertexStream* stream) { _stream = stream; }
    const void* data() const { return _data; }
    bool flat() const { return _flat; }
    size_t stride() const { return _flat ? sizeof(FlatVertex) : sizeof(BatchVertex); }
    FlatVertex* flatAt(size_t i) { return reinterpret_cast<FlatVertex*>(_data) + i; }
    BatchVertex* wideAt(size_t i) { return reinterpret_cast<BatchVertex*>(_data) + i; }
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    // Whether the vertices lie in a mapping of the stream's buffer.
    bool mapped() const { return _mapped; }
    void clear() {
        if (_mapped) _stream->buffer.unmap(0);  // nothing of it is wanted
        _mapped = false;
        _data = _own.get();
        _capacity = _ownCapacity;
        _size = 0;
        _flat = true;
    }
    // The first `size` vertices kept, the rest (when it grows) left for the caller to write.
    void resize(size_t size) {
        // Every placed sprite comes here: room and vertices already there take the short way.
        if (size <= _capacity && _size != 0) {
            _size = size;
            return;
        }
        startOrGrow(size);
    }
    // Every vertex made wide (z 0), from the last one back, so that none is overwritten before it is read.
    void widen() {
        if (!_flat) return;
        if (_mapped) leaveMapping(_size, false);
        _flat = false;
        for (size_t i = _size; i-- > 0;) {
            const FlatVertex f = *flatAt(i);
            widened(f, *wideAt(i));
        }
    }
    // Copies of `count` vertices of `from` from its `first` on, added at the end in this
    // array's layout (this array widened first when those are wide).
    void append(VertexArray& from, size_t first, size_t count) {
        if (!from._flat) widen();
        if (count == 0) return;
        if (from._mapped) from.leaveMapping(from._size, false);
        const size_t base = _size;
        resize(base + count);
        if (from._flat == _flat) {
            std::memcpy(_data + base * stride(), from._data + first * stride(), count * stride());
            return;
        }
        for (size_t i = 0; i < count; ++i) widened(*from.flatAt(first + i), *wideAt(base + i));
    }
    // This array made a copy of `from`'s vertices [first, last), in its layout.
    void assign(VertexArray& from, size_t first, size_t last) {
        clear();
        _flat = from._flat;
        append(from, first, last - first);
    }
    // Ends the mapping for drawing: the buffer holds the vertices. False when GL lost them
    // (then nothing of them is to be drawn). The size stays until the array is cleared.
    bool endMapping() {
        _mapped = false;
        _data = _own.get();
        _capacity = _ownCapacity;
        if (_stream->buffer.unmap(_size * sizeof(FlatVertex))) return true;
        noteLost();
        return false;
    }
    // Leaves the mapping while its context can still answer (one about to go).
    void keepBeforeContextLoss() {
        if (_mapped && _stream->buffer.mappedHere()) leaveMapping(_size, false);
    }
    // Another context is made current: a mapping still open belongs to one out of reach.
    void dropForeignMapping() {
        if (_mapped) lose();
    }

private:
    // The first vertices of an upload (mapped when they can be), or more than there is room for.
    __attribute__((noinline)) void startOrGrow(size_t size) {
        if (_size == 0 && size > 0 && _stream && !_mapped && _flat) beginMapping(size);
        if (size > _capacity) {
            if (_mapped)
                leaveMapping(size, true);
            else
                reserve(size);
        }
        _size = size;
    }
    static void widened(const FlatVertex& f, BatchVertex& w) {
        w.x = f.x;
        w.y = f.y;
        w.z = 0;
        std::memcpy(w.rgba, f.rgba, sizeof(FlatVertex) - offsetof(FlatVertex, rgba));
    }
    // Grown by half again at least (and at least 1,024 vertices), so a frame that places its
    // sprites one quad at a time grows the storage a few times in its first frame, then never.
    void reserve(size_t size) {
        const size_t capacity = std::max({size, _capacity + _capacity / 2, size_t(1024)});
        std::unique_ptr<unsigned char[]> grown(new unsigned char[capacity * sizeof(BatchVertex)]);
        if (_size) std::memcpy(grown.get(), _data, _size * stride());
        adopt(std::move(grown), capacity);
    }
    // `own` (room for `capacity` wide vertices) becomes the array's storage.
    void adopt(std::unique_ptr<unsigned char[]> own, size_t capacity) {
        _own = std::move(own);
        _data = _own.get();
        _capacity = _ownCapacity = capacity;
    }
    // Maps the stream's buffer for the vertices of this upload (the storage of its own given
    // back: the mapping takes its place), unless mappings are paused or to be had.
    void beginMapping(size_t size) {
        if (_stream->switches != MappedVertices::switches()) {
            // Switched: what the frames before taught (size, pause) is forgotten.
            _stream->switches = MappedVertices::switches();
            _stream->pause = 0;
            _stream->want = 0;
            _stream->buffer.release();
        }
        if (_stream->pause) {
            --_stream->pause;
            return;
        }
        const size_t bytes = std::max({size * sizeof(FlatVertex), _stream->want, size_t(1024) * sizeof(FlatVertex)});
        unsigned char* data = _stream->buffer.map(bytes);
        if (!data) return;
        _own.reset();
        _ownCapacity = 0;
        _data = data;
        _capacity = _stream->buffer.capacity() / sizeof(FlatVertex);
        _mapped = true;
    }
    // The mapped vertices read back into storage of its own with room for `size` (the
    // mapping ended). Left for room, the next mapping is sized by this upload; left for
    // anything else, mappings pause for a while.
    void leaveMapping(size_t size, bool forRoom) {
        const size_t bytes = _size * sizeof(FlatVertex);
        const size_t capacity = std::max({size, _size + _size / 2, size_t(1024)});
        std::unique_ptr<unsigned char[]> own(new unsigned char[capacity * sizeof(BatchVertex)]);
        _mapped = false;
        if (!_stream->buffer.unmap(bytes) || !_stream->buffer.readBack(own.get(), bytes)) {
            noteLost();
            std::memset(own.get(), 0, bytes);  // all at the origin: nothing of them shows
        }
        if (!forRoom) _stream->pause = VertexStream::kPauseAfterLeaving;
        adopt(std::move(own), capacity);
    }
    // A mapping of a context that is no longer current: it cannot be read or ended here.
    void lose() {
        _mapped = false;
        noteLost();
        const size_t capacity = std::max(_size, size_t(1024));
        std::unique_ptr<unsigned char[]> own(new unsigned char[capacity * sizeof(BatchVertex)]);
        std::memset(own.get(), 0, _size * sizeof(FlatVertex));
        adopt(std::move(own), capacity);
    }
    void noteLost() {
        if (!_stream->warnedLost)
            cc::log("Renderer: GL lost the vertices mapped for a frame (its context went); they are not drawn");
        _stream->warnedLost = true;
    }
    std::unique_ptr<unsigned char[]> _own;  // storage of its own: `_ownCapacity` wide vertices
    unsigned char* _data = nullptr;         // that storage, or the mapping
    size_t _size = 0, _capacity = 0;        // in vertices (the mapping's in flat ones)
    size_t _ownCapacity = 0;
    VertexStream* _stream = nullptr;
    bool _flat = true, _mapped = false;
};

// Vertices placed into `verts` after what it holds by `place(dst)`, a function that writes
// them as FlatVertex or BatchVertex and returns false when flat ones would lose a z that is
// not 0. Flat while the array is and `flatAllowed`, else (or when `place` says no) the array
// is widened and they are placed again, wide.
template <class Place>
void placeInto(VertexArray& verts, size_t count, bool flatAllowed, Place place) {
    const size_t base = verts.size();
    if (verts.flat() && flatAllowed) {
        verts.resize(base + count);
        if (place(verts.flatAt(base))) return;
        verts.resize(base);
    }
    verts.widen();
    verts.resize(base + count);
    place(verts.wideAt(base));
}

// The shared buffer of the quad pattern in 16-bit indices, and how many quads it holds.
struct QuadPattern {
    GLuint ibo = 0;
    size_t quads = 0;
};

// A command's indices written at `firstIndex` of `indices`, naming its vertices from `base`
// on: the quad pattern for quads (`tris` null), else the triangles' own indices.
template <class Indices>
void writeIndices(Indices& indices, size_t firstIndex, size_t base, size_t vertCount, size_t indexCount,
                  const Triangles* tris) {
    using Index = typename Indices::value_type;
    indices.resize(firstIndex + indexCount);
    Index* idx = indices.data() + firstIndex;
    if (!tris)
        writeQuadIndices(idx, base, vertCount / 4);
    else
        for (unsigned int i = 0; i < tris->indexCount; ++i) idx[i] = static_cast<Index>(base + tris->indices[i]);
}

// Whether a program state holds nothing but its program: its draws need only the program
// and the projection, which the renderer sets itself.
bool plainState(const GLProgramState* state) {
    return state->getUniformCount() == 0 && state->getVertexAttribCount() == 0 && !state->hasAutoBindings();
}

// A run of quads placed at draw time (Renderer::placeQuads): their vertices wait in the
// renderer's array, `first` and `count` vertices into what the visit placed; the command keeps
// their place in the order. Made and kept by the renderer; the texture is retained while queued.
class PlacedQuads : public RenderCommand {
public:
    PlacedQuads() : RenderCommand(Type::PLACED) {}
    void start(float globalOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend, int queue,
               size_t first) {
        _globalOrder = globalOrder;
        this->texture = texture;
        if (texture) texture->retain();
        this->state = state;
        this->blend = blend;
        this->queue = queue;
        this->first = first;
        count = 0;
        colours = ~0u;
    }
    void finish() {
        if (texture) texture->release();
        texture = nullptr;
    }
    Texture2D* texture = nullptr;
    GLProgramState* state = nullptr;
    BlendFunc blend;
    int queue = 0;
    size_t first = 0, count = 0;
    uint32_t colours = ~0u;  // the AND of its vertices' colours: all ones when every one is opaque white
};

} // namespace

struct Renderer::Impl {
    struct Batch {
        GLProgramState* state = nullptr;
        BlendFunc blend;
        DepthState depth;
        Texture2D* textures[kMaxBatchTextures] = {};
        unsigned int textureCount = 0;  // 0: untextured
        bool multi = false;             // draws through the many-texture program
        unsigned int arrayTexture = 0;  // or through the layered one, with this array texture
        size_t firstIndex = 0, indexCount = 0, vertexCount = 0, firstVertex = 0;
        uint32_t colours = ~0u;  // the AND of its vertices' colours, as PlacedQuads keeps it
        bool quads = true;       // whether it holds nothing but quads (no triangles of their own)
        // Its quads llvmpipe's draw module would clip: clippedQuads[clippedFirst, clippedEnd).
        size_t clippedFirst = 0, clippedEnd = 0;
    };
    VertexArray verts;
    VertexStream stream;  // the mapped buffer `verts` writes into when it can
    // The indices written out (unless quadsOnly): 16-bit in `narrow` while the vertices they
    // name number at most kNarrowIndexVertices, in `wide` (all of them, widened once) past that.
    std::vector<uint16_t, UninitialisedAllocator<uint16_t>> narrow;
    std::vector<GLuint, UninitialisedAllocator<GLuint>> wide;
    bool wideIndices = false;
    size_t indexCount = 0;  // the indices of the arrays (written out, or the quad pattern)
    // Whether everything appended since the last flush is quads: their indices are then the
    // quad pattern of a shared buffer (16-bit, made once, grown when a frame has more
    // quads), not written.
    bool quadsOnly = true;
    QuadPattern quadPattern;  // 16-bit
    // The index width of the upload drawing now (GL_UNSIGNED_SHORT or GL_UNSIGNED_INT).
    GLenum drawnIndexType = GL_UNSIGNED_INT;
    // Whether the upload drawing now is quads past kNarrowIndexVertices, drawn in calls of at
    // most kQuadsPerCall quads; where its texture slots start in the array buffer.
    bool split = false;
    // Whether batches of quads draw in calls of at most kQuadsPerPiece (the context is llvmpipe),
    // and whether GL takes a base vertex; both read once per context.
    bool pieces = false, baseVertex = false;
    // For the upload drawing now: the most quads a call of the pattern draws, whether batches
    // of quads draw so with a base vertex, and whether their calls are cut around clipped quads.
    size_t perCall = kQuadsPerCall;
    bool piecesByBase = false;
    bool cutClipped = false;
    // The quads of the upload drawing now that stick out of the view, by batch (indices into
    // each batch's quads, ascending), when its calls are cut around them.
    std::vector<uint32_t> clippedQuads;
    size_t slotsOffset = 0;
    std::vector<unsigned char> slots;  // the texture slot of each vertex, once a batch has many
    std::vector<Batch> batches;        // of the arrays above; the last one takes more
    bool open = false;                 // whether the last batch takes more commands
    GLuint vbo = 0, ibo = 0;
    // The buffers the upload drawing now reads its vertices and its texture slots from: the
    // mapped one and `vbo` (slots only), or `vbo` for both.
    GLuint vertexSource = 0, slotSource = 0;
    size_t vboBytes = 0;  // the storage `vbo` holds
    unsigned int generation = 0;
    std::set<const void*> warnedPrograms;
    bool warnedSize = false;
    // The shared state of the built-in textured program (looked up once per render, when a
    // batch first meets a second texture).
    GLProgramState* spriteState = nullptr;
    bool spriteStateLooked = false;
    // The many-texture program of this context and the number of units it samples.
    GLProgram* multiProgram = nullptr;
    unsigned int multiUnits = 0;
    unsigned int multiGeneration = ~0u;
    // The layered program of this context (null when array textures are not to be had).
    GLProgram* arrayProgram = nullptr;
    unsigned int arrayGeneration = ~0u;
    // Programs whose u_MVPMatrix holds the projection (forgotten with the state cache).
    struct SentMatrix {
        const GLProgram* program;
        int location;
    };
    std::vector<SentMatrix> sentMatrices;
    Mat4 sentProjection;
    uint64_t sentEpoch = ~0ull;
    // Placed quads. Between renders `verts` holds only the vertices placed by the visit
    // (`staged` of them; on no context they are counted, not written). A render takes the runs
    // that come in the order they were placed where they lie (`consumed` of them so far, while
    // `inPlace`); the first other vertices, run out of that order or flush with some left
    // move the rest to `spilled` (its first vertex was placed `spillBase`-th), and the runs
    // after that are copied from there.
    std::vector<std::unique_ptr<PlacedQuads>> runs;  // the pool; `runsUsed` queued
    size_t runsUsed = 0;
    PlacedQuads* lastRun = nullptr;  // the run placeQuads last added to
    size_t staged = 0, consumed = 0;
    bool inPlace = false;
    VertexArray spilled;
    size_t spillBase = 0;
    // Moves the placed vertices no batch has taken yet out of `verts` (see above).
    void leavePlaced() {
        if (!inPlace) return;
        inPlace = false;
        spillBase = consumed;
        spilled.assign(verts, consumed, staged);
        verts.resize(consumed);
    }
    // After a render: nothing placed, every run back in the pool.
    void endPlaced() {
        for (size_t i = 0; i < runsUsed; ++i) runs[i]->finish();
        runsUsed = 0;
        lastRun = nullptr;
        staged = consumed = spillBase = 0;
        inPlace = false;
        spilled.clear();
        verts.clear();  // placed vertices of runs no render reached (a queue never visited)
    }
};

namespace {
// The renderers alive, whose mappings are left before a context goes (never destroyed, so
// that a renderer destroyed at exit still finds it).
std::vector<Renderer*>& liveRenderers() {
    static auto* live = new std::vector<Renderer*>();
    return *live;
}
} // namespace

Renderer::Renderer() : _queues(1), _impl(new Impl()) {
    _impl->verts.useStream(&_impl->stream);
    liveRenderers().push_back(this);
}

void Renderer::beforeContextChange(bool lost) {
    for (Renderer* renderer : liveRenderers()) {
        if (lost)
            renderer->_impl->verts.keepBeforeContextLoss();
        else
            renderer->_impl->verts.dropForeignMapping();
    }
}

Renderer::~Renderer() {
    for (auto& queue : _queues)
        for (RenderCommand* command : queue)
            if (command->getOwner()) command->getOwner()->release();
    if (_impl->vbo && GL::hasContext() && _impl->generation == GL::contextGeneration()) {
        glDeleteBuffers(1, &_impl->vbo);
        glDeleteBuffers(1, &_impl->ibo);
        GL::forgetBuffer(_impl->vbo);
        GL::forgetBuffer(_impl->ibo);
        if (_impl->quadPattern.ibo) {
            glDeleteBuffers(1, &_impl->quadPattern.ibo);
            GL::forgetBuffer(_impl->quadPattern.ibo);
        }
    }
    _impl->endPlaced();
    auto& live = liveRenderers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    dropProgram(_impl->multiProgram, _impl->multiGeneration);
    dropProgram(_impl->arrayProgram, _impl->arrayGeneration);
    delete _impl;
}

void Renderer::addCommand(RenderCommand* command) {
    if (!command) return;
    if (command->getOwner()) command->getOwner()->retain();
    const int queue = _groupStack.empty() ? 0 : _groupStack.back();
    _queues[static_cast<size_t>(queue)].push_back(command);
    const DepthState& depth = command->getDepthState();
    if (depth.test || depth.write ||
        (command->getType() == RenderCommand::Type::CUSTOM &&
         static_cast<const CustomCommand*>(command)->usesDepthOrStencil()))
        _depthOrStencilQueued = true;
}

int Renderer::createRenderQueue() {
    _queues.emplace_back();
    return static_cast<int>(_queues.size() - 1);
}

void Renderer::pushGroup(int renderQueueID) {
    if (renderQueueID <= 0 || static_cast<size_t>(renderQueueID) >= _queues.size()) {
        cc::log("Renderer: group queue %d does not exist; its commands go to the main queue", renderQueueID);
        _groupStack.push_back(0);
        return;
    }
    _groupStack.push_back(renderQueueID);
}

void Renderer::popGroup() {
    if (!_groupStack.empty()) _groupStack.pop_back();
}

size_t Renderer::queuedCommands() const {
    size_t count = 0;
    for (const auto& queue : _queues) count += queue.size();
    return count;
}

void Renderer::render() {
    if (_rendering) return;  // a command that renders again would run the queue inside itself
    if (_renderStart) {
        std::function<void()> start;
        start.swap(_renderStart);
        start();
    }
    _rendering = true;
    _depthOrStencilQueued = false;  // commands queued from here on are the next render's
    ++_renderNumber;
    _current = RenderStats();
    // Commands queued while this pass runs wait for the next one; owners stay alive until
    // every command of the pass has run.
    std::vector<std::vector<RenderCommand*>> pass(1);
    pass.swap(_queues);
    _groupStack.clear();
    std::swap(pass, _passQueues);
    // Whatever ran since the last render may have made GL calls of its own.
    GL::invalidateStateCache();
    // The programs are built when a command first needs them: a frame that draws nothing
    // (or draws with one texture) compiles no shader it does not use.
    _impl->spriteState = nullptr;
    _impl->spriteStateLooked = false;
    GL::prepareDefaultPrograms();
    applyDepthState(DepthState());
    _impl->consumed = 0;
    // (Placed without a context, the vertices were only counted: those runs draw nothing.)
    _impl->inPlace = _impl->staged > 0 && _impl->verts.size() == _impl->staged && GL::hasContext();
    _impl->lastRun = nullptr;
    visitQueue(0);
    flush();
    applyDepthState(DepthState());
    _impl->endPlaced();
    // The next frame's mapping holds this one's largest upload with a quarter more room.
    if (_impl->stream.peak) _impl->stream.want = _impl->stream.peak + _impl->stream.peak / 4;
    _impl->stream.peak = 0;
    std::swap(pass, _passQueues);
    _passQueues.clear();
    for (auto& queue : pass)
        for (RenderCommand* command : queue)
            if (command->getOwner()) command->getOwner()->release();
    _last = _current;
    _rendering = false;
}

void Renderer::visitQueue(int queueId) {
    if (queueId < 0 || static_cast<size_t>(queueId) >= _passQueues.size()) return;
    std::vector<RenderCommand*> queue;
    queue.swap(_passQueues[static_cast<size_t>(queueId)]);  // a group is drawn once even if added twice
    // By global order; at order 0, opaque 3D, then transparent 3D far to near, then 2D.
    auto rank = [](const RenderCommand* c) {
        if (c->getGlobalOrder() != 0 || !c->is3D()) return 2;
        return c->isTransparent() ? 1 : 0;
    };
    auto before = [&rank](const RenderCommand* a, const RenderCommand* b) {
        if (a->getGlobalOrder() != b->getGlobalOrder()) return a->getGlobalOrder() < b->getGlobalOrder();
        const int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        return ra == 1 && a->getDepthInView() > b->getDepthInView();
    };
    // Most frames queue their commands in order already (one global order, 2D only): one pass
    // tells, and the stable sort's copy and passes are saved.
    if (!std::is_sorted(queue.begin(), queue.end(), before)) std::stable_sort(queue.begin(), queue.end(), before);
    for (RenderCommand* command : queue) {
        ++_current.commands;
        switch (command->getType()) {
        case RenderCommand::Type::TRIANGLES:
        case RenderCommand::Type::QUADS:
            appendTriangles(*static_cast<TrianglesCommand*>(command));
            break;
        case RenderCommand::Type::CUSTOM: {
            flush();
            auto* custom = static_cast<CustomCommand*>(command);
            applyDepthState(custom->getDepthState());
            if (custom->func) custom->func();
            // C++ code may have made raw GL calls there: the next batch sends its state whole.
            GL::invalidateStateCache();
            break;
        }
        case RenderCommand::Type::PLACED:
            appendPlaced(*command);
            break;
        case RenderCommand::Type::GROUP:
            flush();
            visitQueue(static_cast<GroupCommand*>(command)->getRenderQueueID());
            break;
        }
    }
    // Hand the (now empty) storage back so that its owners are released with the pass.
    queue.swap(_passQueues[static_cast<size_t>(queueId)]);
}

namespace {

// GCC's vectoriser turns the few vertices of a quad into pairs with more shuffling than the
// arithmetic it saves: the vertex loops below stay scalar.
#if defined(__GNUC__) && !defined(__clang__)
#define HOST_SCALAR_LOOPS __attribute__((optimize("no-tree-vectorize")))
#else
#define HOST_SCALAR_LOOPS
#endif

// A float's bits (0 for +0 only).
inline uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Whether two floats have the same bits (so that products made from either are the same).
inline bool sameBits(float a, float b) { return bitsOf(a) == bitsOf(b); }

// A vertex's colour as one word: all ones only for opaque white.
inline uint32_t colourBits(const V3F_C4B_T2F& v) {
    uint32_t rgba;
    std::memcpy(&rgba, &v.colors, sizeof rgba);
    return rgba;
}

// A placed position into a vertex of either layout; a flat one keeps z only as the bits
// gathered in `zBits`, which must end 0 (every z +0) for the flat vertices to stand.
template <class Out>
inline void placePosition(Out& dst, float x, float y, float z, uint32_t& zBits) {
    dst.x = x;
    dst.y = y;
    if constexpr (Out::kFlat)
        zBits |= bitsOf(z);
    else
        dst.z = z;
}

// The vertices placed by the model-view matrix into the batch's array. The matrix is read
// once: `dst` is declared not to alias it, so that the stores do not make the compiler load
// it again for every vertex. A matrix that keeps the plane (no rotation out of it, as every
// 2D node's and the default camera's have) takes x and y from its 2D part and moves z by its
// z translation: the sums are the same, less the terms that are zero.
// False when flat vertices were asked for and a z is not +0 (what was written then is void).
template <class Out>
__attribute__((noinline)) HOST_SCALAR_LOOPS bool placeVertices(const Mat4& m, const V3F_C4B_T2F* __restrict src,
                                                               size_t count, Out* __restrict dst, uint32_t& colours) {
    const float* a = m.m;
    const float a0 = a[0], a1 = a[1], a2 = a[2], a4 = a[4], a5 = a[5], a6 = a[6];
    const float a8 = a[8], a9 = a[9], a10 = a[10], a12 = a[12], a13 = a[13], a14 = a[14];
    const bool plane = a2 == 0 && a6 == 0 && a8 == 0 && a9 == 0 && a10 == 1;
    uint32_t zBits = 0;
    for (size_t i = 0; i < count; ++i) {
        const float x = src[i].vertices.x, y = src[i].vertices.y, z = src[i].vertices.z;
        if (plane)
            placePosition(dst[i], a0 * x + a4 * y + a12, a1 * x + a5 * y + a13, z + a14, zBits);
        else
            placePosition(dst[i], a0 * x + a4 * y + a8 * z + a12, a1 * x + a5 * y + a9 * z + a13,
                          a2 * x + a6 * y + a10 * z + a14, zBits);
        std::memcpy(dst[i].rgba, &src[i].colors, 4);
        colours &= colourBits(src[i]);
        dst[i].u = src[i].texCoords.u;
        dst[i].v = src[i].texCoords.v;
    }
    return zBits == 0;
}

// One corner of an upright rectangle: x and y from the products made for its column and row.
template <class Out>
inline void placeCorner(float x, float y, float z, const V3F_C4B_T2F& src, Out& dst, uint32_t& zBits,
                        uint32_t& colours) {
    placePosition(dst, x, y, z, zBits);
    colours &= colourBits(src);
    // Colour and texture coordinates lie together after the position in every layout.
    std::memcpy(dst.rgba, &src.colors, sizeof(Out) - offsetof(Out, rgba));
}

// Quads placed by the model-view matrix, as placeVertices would place their corners. A quad
// whose corners are an upright rectangle (a sprite's, as it is unless a polygon or skewed
// slices replace it) under a matrix that keeps the plane takes its corners' x and y from
// eight products made once: the same products and sums, in the same order, as four
// vertices placed one by one, so the same bits. False as placeVertices.
template <class Out>
HOST_SCALAR_LOOPS bool placeQuadVertices(const Mat4& m, const V3F_C4B_T2F_Quad* __restrict quads, size_t count,
                                         Out* __restrict dst, uint32_t& colours) {
    const float* a = m.m;
    const bool plane = a[2] == 0 && a[6] == 0 && a[8] == 0 && a[9] == 0 && a[10] == 1;
    uint32_t zBits = 0;
    for (size_t i = 0; i < count; ++i, dst += 4) {
        const V3F_C4B_T2F_Quad& q = quads[i];
        const float x0 = q.bl.vertices.x, x1 = q.br.vertices.x, y0 = q.bl.vertices.y, y1 = q.tl.vertices.y;
        if (__builtin_expect(!plane || !sameBits(q.tl.vertices.x, x0) || !sameBits(q.tr.vertices.x, x1) ||
                                 !sameBits(q.br.vertices.y, y0) || !sameBits(q.tr.vertices.y, y1),
                             0)) {
            if (!placeVertices(m, &q.bl, 4, dst, colours)) return false;
            continue;
        }
        const float ax0 = a[0] * x0, ax1 = a[0] * x1, bx0 = a[1] * x0, bx1 = a[1] * x1;
        const float cy0 = a[4] * y0, cy1 = a[4] * y1, dy0 = a[5] * y0, dy1 = a[5] * y1;
        const float a12 = a[12], a13 = a[13], a14 = a[14];
        placeCorner(ax0 + cy0 + a12, bx0 + dy0 + a13, q.bl.vertices.z + a14, q.bl, dst[0], zBits, colours);
        placeCorner(ax0 + cy1 + a12, bx0 + dy1 + a13, q.tl.vertices.z + a14, q.tl, dst[1], zBits, colours);
        placeCorner(ax1 + cy0 + a12, bx1 + dy0 + a13, q.br.vertices.z + a14, q.br, dst[2], zBits, colours);
        placeCorner(ax1 + cy1 + a12, bx1 + dy1 + a13, q.tr.vertices.z + a14, q.tr, dst[3], zBits, colours);
    }
    return zBits == 0;
}

} // namespace

bool Renderer::placeQuads(float globalZOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
                          const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView) {
    if (_rendering) return false;  // the array is the render's
    if (!quads || quadCount == 0) return true;
    Impl& g = *_impl;
    const bool context = GL::hasContext();
    const size_t vertCount = quadCount * 4;
    if (context && (!state || g.staged + vertCount > kMaxVertices)) return false;
    const int queue = _groupStack.empty() ? 0 : _groupStack.back();
    std::vector<RenderCommand*>& commands = _queues[static_cast<size_t>(queue)];
    PlacedQuads* run = g.lastRun;
    if (!run || commands.empty() || commands.back() != run || run->queue != queue ||
        run->getGlobalOrder() != globalZOrder || run->texture != texture || run->state != state ||
        !(run->blend == blend)) {
        if (g.runsUsed == g.runs.size()) g.runs.emplace_back(new PlacedQuads());
        run = g.runs[g.runsUsed++].get();
        run->start(globalZOrder, texture, state, blend, queue, g.staged);
        commands.push_back(run);
        g.lastRun = run;
    }
    if (context)  // (between renders the array holds the placed vertices only: it ends at `staged`)
        placeInto(g.verts, vertCount, !_depthTestFor2D,
                  [&](auto* dst) { return placeQuadVertices(modelView, quads, quadCount, dst, run->colours); });
    g.staged += vertCount;
    run->count += vertCount;
    return true;
}

void Renderer::appendTriangles(const TrianglesCommand& command) {
    if (!GL::hasContext()) return;
    Impl& g = *_impl;
    const bool quads = command.getType() == RenderCommand::Type::QUADS;
    const auto& quadCommand = static_cast<const QuadCommand&>(command);
    const Triangles& tris = command.getTriangles();
    const size_t vertCount = quads ? quadCommand.getQuadCount() * 4 : tris.vertCount;
    const size_t indexCount = quads ? quadCommand.getQuadCount() * 6 : tris.indexCount;
    if (vertCount == 0 || indexCount == 0) return;
    if (!quads && (!tris.verts || !tris.indices)) return;
    if (vertCount > kMaxVertices || indexCount > kMaxIndices) {
        if (!g.warnedSize)
            cc::log("Renderer: a command of %zu vertices and %zu indices is past the limit; it is not drawn", vertCount,
                    indexCount);
        g.warnedSize = true;
        return;
    }
    if (!quads) {
        // An index past the vertices would make GL read beyond the buffer. The largest index
        // is taken without a branch per index (a loop the compiler vectorises).
        unsigned short highest = 0;
        for (unsigned int i = 0; i < tris.indexCount; ++i) highest = std::max(highest, tris.indices[i]);
        if (highest >= tris.vertCount) {
            if (!g.warnedSize) cc::log("Renderer: a triangle index %u is past the %u vertices; not drawn", highest, tris.vertCount);
            g.warnedSize = true;
            return;
        }
    }
    g.leavePlaced();  // vertices of their own go after the ones batches took
    if (g.verts.size() + vertCount > kMaxVertices || g.indexCount + indexCount > kMaxIndices) flush();
    const unsigned int slot = joinBatch(command.getTexture(), command.getProgramState(), command.getBlendFunc(),
                                        command.getDepthState());
    const V3F_C4B_T2F* src = quads ? reinterpret_cast<const V3F_C4B_T2F*>(quadCommand.getQuads()) : tris.verts;
    // A command with a depth state of its own (3D ones) keeps three floats of position.
    const bool flatAllowed = command.getDepthState().isDefault() && !command.is3D() && !_depthTestFor2D;
    uint32_t colours = ~0u;
    placeInto(g.verts, vertCount, flatAllowed,
              [&](auto* dst) { return placeVertices(command.getModelView(), src, vertCount, dst, colours); });
    appendIndices(slot, vertCount, indexCount, quads ? nullptr : &tris, colours);
}

void Renderer::appendPlaced(const RenderCommand& command) {
    if (!GL::hasContext()) return;
    Impl& g = *_impl;
    const auto& run = static_cast<const PlacedQuads&>(command);
    const size_t vertCount = run.count, indexCount = run.count / 4 * 6;
    if (vertCount == 0) return;
    // The common case: the run comes next in the order the visit placed them, and its
    // vertices already lie where the batch takes them.
    if (!(g.inPlace && run.first == g.consumed)) {
        g.leavePlaced();
        if (run.first < g.spillBase || run.first + vertCount > g.spillBase + g.spilled.size()) return;
        if (g.verts.size() + vertCount > kMaxVertices || g.indexCount + indexCount > kMaxIndices) flush();
    }
    const unsigned int slot = joinBatch(run.texture, run.state, run.blend, DepthState());
    if (g.inPlace) {
        g.consumed += vertCount;
    } else {
        g.verts.append(g.spilled, run.first - g.spillBase, vertCount);
    }
    appendIndices(slot, vertCount, indexCount, nullptr, run.colours);
}

unsigned int Renderer::joinBatch(Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
                                 const DepthState& depth) {
    Impl& g = *_impl;
    // The shared state of the built-in textured program, the one a batch over several
    // textures may replace with the many-texture program.
    auto spriteState = [&g]() {
        if (!g.spriteStateLooked) {
            g.spriteStateLooked = true;
            if (GL::hasContext())
                g.spriteState = GLProgramState::getOrCreateWithGLProgramName(GLProgramCache::POSITION_TEXTURE_COLOR);
        }
        return g.spriteState;
    };
    unsigned int slot = 0;
    Impl::Batch* batch = g.open ? &g.batches.back() : nullptr;
    if (batch) {
        const bool sameRest = batch->state == state && batch->blend == blend && batch->depth == depth;
        bool joins = false;
        if (sameRest && batch->textures[0] == texture) {
            joins = true;  // the common case: the batch's first texture
        } else if (sameRest && texture && batch->textureCount > 0 && state && state == spriteState() &&
                   prepareMultiTextureProgram() && g.multiUnits > 1 && plainState(state)) {
            for (unsigned int i = 1; i < batch->textureCount; ++i)
                if (batch->textures[i] == texture) {
                    slot = i;
                    joins = true;
                    break;
                }
            if (!joins && batch->textureCount < g.multiUnits) {
                slot = batch->textureCount;
                batch->textures[batch->textureCount++] = texture;
                joins = true;
            }
            if (joins && !batch->multi) {
                batch->multi = true;
                // Every vertex before this one samples slot 0 (the batch's first texture).
                g.slots.resize(g.inPlace ? g.consumed : g.verts.size(), 0);
            }
        }
        if (!joins) batch = nullptr;
    }
    if (!batch) {
        g.batches.emplace_back();
        batch = &g.batches.back();
        batch->state = state;
        batch->blend = blend;
        batch->depth = depth;
        batch->textures[0] = texture;
        batch->textureCount = texture ? 1 : 0;
        batch->firstIndex = g.indexCount;
        batch->firstVertex = g.inPlace ? g.consumed : g.verts.size();
        g.open = true;
    }
    return slot;
}

void Renderer::appendIndices(unsigned int slot, size_t vertCount, size_t indexCount, const Triangles* tris,
                             uint32_t colours) {
    Impl& g = *_impl;
    Impl::Batch& batch = g.batches.back();
    batch.colours &= colours;
    if (tris) batch.quads = false;
    batch.indexCount += indexCount;
    batch.vertexCount += vertCount;
    // The vertices just added end the array (or, placed in place, end the part batches took).
    const size_t end = g.inPlace ? g.consumed : g.verts.size();
    const GLuint base = static_cast<GLuint>(end - vertCount);
    // Once one batch samples by slot, every vertex has a slot (the others' are not read).
    if (!g.slots.empty()) g.slots.resize(end, static_cast<unsigned char>(slot));
    const size_t firstIndex = g.indexCount;
    g.indexCount += indexCount;
    // While everything appended is quads, the indices are the quad pattern, which the shared
    // index buffer holds: none is written. Other triangles write the pattern out first.
    if (!tris && g.quadsOnly) return;
    if (g.quadsOnly) {
        g.quadsOnly = false;
        g.wideIndices = end > kNarrowIndexVertices;
        if (g.wideIndices) {
            g.wide.resize(firstIndex);
            writeQuadIndices(g.wide.data(), 0, firstIndex / 6);
        } else {
            g.narrow.resize(firstIndex);
            writeQuadIndices(g.narrow.data(), 0, firstIndex / 6);
        }
    } else if (!g.wideIndices && end > kNarrowIndexVertices) {
        // The first vertex past what 16-bit indices name widens every index written so far, once.
        g.wideIndices = true;
        g.wide.resize(firstIndex);
        std::copy(g.narrow.begin(), g.narrow.begin() + static_cast<std::ptrdiff_t>(firstIndex), g.wide.begin());
        g.narrow.clear();
    }
    if (g.wideIndices)
        writeIndices(g.wide, firstIndex, base, vertCount, indexCount, tris);
    else
        writeIndices(g.narrow, firstIndex, base, vertCount, indexCount, tris);
}

namespace {

// A command's depth state as GL's depth and face state, over what the record has for the
// parts it leaves (the function while the test is off, the faces while culling is off).
GL::Depth glDepthOf(const DepthState& state) {
    GL::Depth depth = GL::recordedDrawState().depth;
    // GL writes depth only with its test on: a command that writes without testing gets a
    // test that always passes. Without either, the mask stays open so that clears of the
    // depth buffer work.
    depth.test = state.test || state.write;
    depth.write = state.write || !state.test;
    if (depth.test) depth.func = state.test ? GL_LEQUAL : GL_ALWAYS;
    return depth;
}

GL::Faces glFacesOf(const DepthState& state) {
    GL::Faces faces = GL::recordedDrawState().faces;
    faces.cull = state.cull;
    if (state.cull)
        faces.cullFace =
            state.cullFace == GL_FRONT || state.cullFace == GL_FRONT_AND_BACK ? state.cullFace : GL_BACK;
    return faces;
}

} // namespace

void Renderer::depthStateInto(const DepthState& requested, GL::DrawState& out) const {
    DepthState state = requested;
    if (_depthTestFor2D && state.isDefault()) state.test = state.write = true;
    out.setDepth(glDepthOf(state));
    out.setFaces(glFacesOf(state));
}

void Renderer::applyDepthState(const DepthState& requested) {
    if (!GL::hasContext()) return;
    GL::DrawState state;
    depthStateInto(requested, state);
    GL::applyDrawState(state);
}

bool Renderer::prepareMultiTextureProgram() {
    Impl& g = *_impl;
    if (!GL::hasContext()) return false;
    if (g.multiGeneration == GL::contextGeneration()) return g.multiProgram && g.multiProgram->isLinked();
    dropProgram(g.multiProgram, g.multiGeneration);  // its names belonged to a context that is gone
    g.multiGeneration = GL::contextGeneration();
    g.multiUnits = 0;
    const int units = std::min<int>(GL::maxTextureImageUnits(), static_cast<int>(kMaxBatchTextures));
    if (units < 2) return false;
    const std::string vertex = multiTextureVertexSource();
    const std::string fragment = multiTextureFragmentSource(static_cast<unsigned int>(units));
    GLProgram* program = buildSlotProgram(vertex, fragment, "the many-texture program did not build; batches keep one texture each");
    if (!program) return false;
    for (int i = 0; i < units; ++i)
        program->setUniformLocationWith1i(program->getUniformLocation("u_texture" + std::to_string(i)), i);
    g.multiProgram = program;
    g.multiUnits = static_cast<unsigned int>(units);
    return true;
}

bool Renderer::prepareArrayProgram() {
    Impl& g = *_impl;
    if (g.arrayGeneration == GL::contextGeneration()) return g.arrayProgram != nullptr;
    dropProgram(g.arrayProgram, g.arrayGeneration);
    g.arrayGeneration = GL::contextGeneration();
    if (!TextureArrays::supported()) return false;
    const bool extension = GLEW_EXT_texture_array;
    g.arrayProgram = buildSlotProgram(multiTextureVertexSource(arrayVersion(extension).c_str()),
                                      arrayFragmentSource(extension),
                                      "the layered program did not build; batches over textures of one kind sample "
                                      "each unit");
    if (!g.arrayProgram) return false;
    g.arrayProgram->setUniformLocationWith1i(g.arrayProgram->getUniformLocation("u_layers"), 0);
    return true;
}

void Renderer::chooseArrayTextures() {
    Impl& g = *_impl;
    for (Impl::Batch& batch : g.batches) {
        if (!batch.multi) continue;
        if (!TextureArrays::allowed() || !prepareArrayProgram()) return;
        for (unsigned int i = 0; i < batch.textureCount; ++i) batch.textures[i]->prepareForDraw();
        unsigned char layers[kMaxBatchTextures];
        batch.arrayTexture = TextureArrays::layersFor(batch.textures, batch.textureCount, layers);
        if (!batch.arrayTexture) continue;
        // The slots become layers (the same numbers when the batch's textures joined in its order).
        bool same = true;
        for (unsigned int i = 0; i < batch.textureCount; ++i) same = same && layers[i] == i;
        if (same) continue;
        unsigned char* slot = g.slots.data() + batch.firstVertex;
        for (size_t v = 0; v < batch.vertexCount; ++v) slot[v] = layers[slot[v]];
    }
}

void Renderer::useProgram(GLProgram* program) {
    Impl& g = *_impl;
    GL::useProgram(program->getProgram());
    // The projection goes to each program once until the state cache is dropped.
    const uint64_t epoch = GL::stateEpoch();
    if (g.sentEpoch != epoch || std::memcmp(g.sentProjection.m, _projection.m, sizeof _projection.m) != 0) {
        g.sentMatrices.clear();
        g.sentEpoch = epoch;
        g.sentProjection = _projection;
    }
    for (const Impl::SentMatrix& sent : g.sentMatrices)
        if (sent.program == program) return;
    const int location = program->getUniformLocation(GLProgram::UNIFORM_NAME_MVP_MATRIX);
    if (location >= 0) {
        glUniformMatrix4fv(location, 1, GL_FALSE, _projection.m);
        ++GL::callCounts().uniforms;
    }
    g.sentMatrices.push_back({program, location});
}

namespace {

// Binds the shared buffer of the quad pattern (made when there is none), first made to hold
// at least `quads` quads (at most kQuadsPerCall) when it holds fewer; `exact`: just that many.
void bindQuadIndices(QuadPattern& shared, size_t quads, bool exact) {
    if (!shared.ibo) glGenBuffers(1, &shared.ibo);
    GL::bindElementBuffer(shared.ibo);
    if (quads <= shared.quads) return;
    // Grown in steps of 4096 quads, so that a frame of a few more quads than the last does not
    // make it again; at most the 16,384 quads 16-bit indices can name.
    const size_t grown = exact ? quads : std::min((quads + 4095) / 4096 * 4096, (kNarrowIndexVertices + 1) / 4);
    std::vector<uint16_t> pattern(grown * 6);
    writeQuadIndices(pattern.data(), 0, grown);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(pattern.size() * sizeof(uint16_t)), pattern.data(),
                 GL_STATIC_DRAW);
    ++GL::callCounts().bufferUploads;
    GL::countUploadedBytes(pattern.size() * sizeof(uint16_t));
    shared.quads = grown;
}

} // namespace

void Renderer::flush() {
    Impl& g = *_impl;
    g.open = false;
    if (g.batches.empty()) return;
    g.leavePlaced();  // the placed vertices no batch took yet wait for theirs
    if (GL::hasContext() && !g.verts.empty()) {
        GL::prepareDefaultPrograms();
        if (!g.vbo || g.generation != GL::contextGeneration()) {
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
            g.vboBytes = 0;
            g.quadPattern = QuadPattern();  // the buffer of the context that is gone
            g.generation = GL::contextGeneration();
            g.pieces = GL::driverIsLlvmpipe();
            g.baseVertex = GL::drawsWithBaseVertex();
        }
        const bool pieces = g.pieces && s_quadDraws != QuadDraws::Whole;
        const bool baseVertex = g.baseVertex && s_quadDraws != QuadDraws::PointedPieces;
        GL::CallCounts& counts = GL::callCounts();
        // One upload of each buffer: the vertices, then (when a batch samples by slot) the slots.
        // Vertices written into the mapped buffer are there once it is unmapped.
        const size_t vertBytes = g.verts.size() * g.verts.stride();
        const bool slots = !g.slots.empty();
        const bool mapped = g.verts.mapped();
        g.stream.peak = std::max(g.stream.peak, g.verts.size() * sizeof(FlatVertex));
        // Read while the vertices are still at hand (on llvmpipe a mapping is ordinary memory).
        if (pieces) findClippedQuads();
        const bool kept = !mapped || g.verts.endMapping();
        if (slots) chooseArrayTextures();
        g.vertexSource = mapped ? g.stream.buffer.name() : g.vbo;
        g.slotSource = g.vbo;
        GL::bindArrayBuffer(g.vbo);
        if (mapped) {
            ++counts.bufferUploads;
            if (slots) {
                glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.slots.size()), g.slots.data(), GL_STREAM_DRAW);
                ++counts.bufferUploads;
                g.vboBytes = g.slots.size();
            } else if (g.vboBytes > kKeptUploadBytes) {
                // The storage an upload of a frame that could not map left behind is given back.
                glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STREAM_DRAW);
                g.vboBytes = 0;
            }
        } else if (slots) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertBytes + g.slots.size()), nullptr, GL_STREAM_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertBytes), g.verts.data());
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vertBytes), static_cast<GLsizeiptr>(g.slots.size()),
                            g.slots.data());
            counts.bufferUploads += 3;
            g.vboBytes = vertBytes + g.slots.size();
        } else {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertBytes), g.verts.data(), GL_STREAM_DRAW);
            ++counts.bufferUploads;
            g.vboBytes = vertBytes;
        }
        size_t indexBytes = 0;
        // Quads in calls of at most `perCall` each from the start of the pattern, with their
        // first vertex as base vertex or (`split`) the arrays pointed there.
        g.perCall = pieces ? kQuadsPerPiece : kQuadsPerCall;
        g.split = g.quadsOnly && (pieces ? !baseVertex : g.verts.size() > kNarrowIndexVertices);
        g.piecesByBase = pieces && baseVertex;
        g.cutClipped = pieces;
        if (pieces) {
            // The pattern holds a quad more than a call draws: llvmpipe takes the shortest way
            // with a call's indices only when the index buffer holds more than the call reads.
            bindQuadIndices(g.quadPattern, kQuadsPerPiece + 1, true);
        }
        if (g.quadsOnly) {
            g.drawnIndexType = GL_UNSIGNED_SHORT;
            if (!pieces) bindQuadIndices(g.quadPattern, std::min(g.indexCount / 6, kQuadsPerCall), false);
        } else {
            g.drawnIndexType = g.wideIndices ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            const void* data = g.wideIndices ? static_cast<const void*>(g.wide.data()) : g.narrow.data();
            indexBytes = g.wideIndices ? g.wide.size() * sizeof(GLuint) : g.narrow.size() * sizeof(uint16_t);
            GL::bindElementBuffer(g.ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes), data, GL_STREAM_DRAW);
            ++counts.bufferUploads;
        }
        GL::countUploadedBytes(vertBytes + g.slots.size() + indexBytes);
        g.slotsOffset = mapped ? 0 : vertBytes;
        if (!g.split && kept) pointAttribs(0);
        for (size_t i = 0; i < g.batches.size() && kept; ++i) drawBatch(i);
        // Code that runs next (custom commands, scripts' GL) may draw from client memory.
        GL::bindArrayBuffer(0);
        GL::bindElementBuffer(0);
        // Nor may a draw of theirs find an array enabled on the mapped buffer, which the next
        // vertices map again (GL refuses draws with a mapped buffer behind an enabled array).
        if (mapped) GL::enableVertexAttribs(0);
    }
    g.batches.clear();
    g.verts.clear();
    g.narrow.clear();
    g.wide.clear();
    g.wideIndices = false;
    g.indexCount = 0;
    g.quadsOnly = true;
    g.slots.clear();
}


void Renderer::setQuadDraws(QuadDraws draws) { s_quadDraws = draws; }
Renderer::QuadDraws Renderer::quadDraws() { return s_quadDraws; }

void Renderer::findClippedQuads() {
    Impl& g = *_impl;
    g.clippedQuads.clear();
    const QuadClipTest test(_projection);
    if (!test.worthCutting()) return;
    for (Impl::Batch& batch : g.batches) {
        batch.clippedFirst = g.clippedQuads.size();
        if (batch.quads) {
            const size_t quads = batch.vertexCount / 4;
            auto find = [&](const auto* v) {
                for (size_t q = 0; q < quads; ++q, v += 4)
                    if (test.clipped(v)) g.clippedQuads.push_back(static_cast<uint32_t>(q));
            };
            if (g.verts.flat())
                find(g.verts.flatAt(batch.firstVertex));
            else
                find(g.verts.wideAt(batch.firstVertex));
        }
        batch.clippedEnd = g.clippedQuads.size();
    }
}

void Renderer::drawBatch(size_t index) {
    Impl& g = *_impl;
    const Impl::Batch& batch = g.batches[index];
    GLProgramState* state = batch.state;
    GLProgram* program = batch.arrayTexture ? g.arrayProgram
                         : batch.multi      ? g.multiProgram
                                            : (state ? state->getGLProgram() : nullptr);
    if (!program || !program->isLinked()) {
        if (g.warnedPrograms.insert(program).second)
            cc::log("Renderer: a program that did not link cannot draw; its commands are skipped");
        return;
    }
    if (batch.multi || plainState(state)) {
        // Vertices all of opaque white leave the texture's colours as they are: the program
        // without the colour draws the same pixels, and the software rasteriser then carries
        // one value fewer to each pixel (and keeps one fewer in each triangle it bins).
        if (!batch.multi && !batch.arrayTexture && batch.textureCount == 1 && batch.colours == ~0u) {
            GLProgram* untinted = GLProgramCache::getInstance()->untintedCounterpart(program);
            if (untinted && untinted->isLinked()) program = untinted;
        }
        useProgram(program);
    } else {
        // A state with values of its own sends them (and binds its own textures).
        state->applyGLProgram(_projection);
        state->applyUniforms();
        if (state->hasAutoBindings()) {
            // Batched vertices come placed in the world: the model part is the identity.
            AutoBindingValues values = GLProgramState::currentAutoBindingValues();
            values.viewProjection = _projection;
            values.view = _view;
            values.model = Mat4();
            state->applyAutoBindings(values);
        }
        _impl->sentMatrices.erase(std::remove_if(_impl->sentMatrices.begin(), _impl->sentMatrices.end(),
                                                 [program](const Impl::SentMatrix& s) { return s.program == program; }),
                                  _impl->sentMatrices.end());
    }
    // The batch's state as one value: only what differs from the record is sent.
    GL::DrawState drawState;
    depthStateInto(batch.depth, drawState);
    if (batch.arrayTexture) {
        GL::bindTexture2DArray(0, batch.arrayTexture);
    } else {
        for (unsigned int i = 0; i < batch.textureCount; ++i) {
            batch.textures[i]->prepareForDraw();
            drawState.setTexture(i, batch.textures[i]->getName());
        }
    }
    const BlendFunc& blend = batch.blend;
    drawState.setBlending(
        GL::Blending::forFunc(blend.src, blend.dst, _alphaBlending, GL::recordedDrawState().blending));
    GL::applyDrawState(drawState);
    _current.vertices += batch.vertexCount;
    if (g.split || (g.piecesByBase && batch.quads)) {
        // Each call's quads from the start of the pattern: its first vertex the base vertex,
        // or the arrays pointed at it.
        GL::bindElementBuffer(g.quadPattern.ibo);
        // On llvmpipe, the quads its draw module would clip go in calls of their own.
        const bool cut = g.cutClipped;
        const uint32_t* clipped = cut ? g.clippedQuads.data() + batch.clippedFirst : nullptr;
        const uint32_t* clippedEnd = cut ? g.clippedQuads.data() + batch.clippedEnd : nullptr;
        const size_t calls = drawQuadCalls(batch.vertexCount / 4, clipped, clippedEnd, g.perCall, [&](size_t done, size_t count) {
            const size_t first = batch.firstVertex + done * 4;
            if (g.split) {
                pointAttribs(first);
                glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(count * 4 - 1),
                                    static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT, nullptr);
            } else {
                glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, static_cast<GLuint>(count * 4 - 1),
                                              static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT, nullptr,
                                              static_cast<GLint>(first));
            }
        });
        GL::callCounts().draws += calls;
        _current.drawCalls += calls;
        return;
    }
    // The batch's indices name its own vertices only: with their range given, GL need not
    // look through the indices for it.
    GL::bindElementBuffer(g.quadsOnly ? g.quadPattern.ibo : g.ibo);
    glDrawRangeElements(GL_TRIANGLES, static_cast<GLuint>(batch.firstVertex),
                        static_cast<GLuint>(batch.firstVertex + batch.vertexCount - 1),
                        static_cast<GLsizei>(batch.indexCount), g.drawnIndexType,
                        reinterpret_cast<void*>(batch.firstIndex * (g.drawnIndexType == GL_UNSIGNED_SHORT
                                                                        ? sizeof(uint16_t)
                                                                        : sizeof(GLuint))));
    ++GL::callCounts().draws;
    ++_current.drawCalls;
}

void Renderer::pointAttribs(size_t first) {
    Impl& g = *_impl;
    const bool slots = !g.slots.empty();
    GL::bindArrayBuffer(g.vertexSource);
    GL::pointAttribsAtColoredTexturedVertices(slots ? 1u << kTexSlotAttrib : 0u, g.verts.flat(), first);
    GL::CallCounts& counts = GL::callCounts();
    counts.attribPointers += 3;
    if (slots) {
        GL::bindArrayBuffer(g.slotSource);
        glVertexAttribPointer(kTexSlotAttrib, 1, GL_UNSIGNED_BYTE, GL_FALSE, 1,
                              reinterpret_cast<void*>(g.slotsOffset + first));
        ++counts.attribPointers;
    }
}

} // namespace cc
