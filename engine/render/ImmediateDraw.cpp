// Drawing at once with the matrices in force (see ImmediateDraw.h).
#include "engine/render/ImmediateDraw.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"
#include "engine/render/Texture2D.h"
#include "engine/base/Log.h"

#include <GL/glew.h>
#include <memory>
#include <vector>

namespace cc {
namespace ImmediateDraw {
namespace {

// Null until setMatrixSource gives one. While it is null, currentModelView returns false and
// leaves its argument untouched, and drawNow draws nothing.
MatrixSource s_source = nullptr;
Capture s_capture;

// One vertex and one index buffer per context.
struct Buffers {
    GLuint vbo = 0, ibo = 0;
    // The context generation both names were made under; a mismatch with GL::contextGeneration()
    // means they no longer exist.
    unsigned int generation = 0;
};

Buffers& buffers() {
    static Buffers b;
    // Names from an earlier context are replaced without being deleted: they went with that
    // context, and the same numbers may now name other buffers.
    if (!b.vbo || b.generation != GL::contextGeneration()) {
        glGenBuffers(1, &b.vbo);
        glGenBuffers(1, &b.ibo);
        b.generation = GL::contextGeneration();
    }
    return b;
}

// What a draw changes (program, buffers, texture unit 0, blending), put back when it is done,
// as the state layer's record has it.
class SavedState {
public:
    // knownDrawState leaves out parts the record is not sure of, so the destructor puts back only
    // values GL is known to have had.
    SavedState() : _saved(GL::knownDrawState()), _activeUnit(GL::activeTextureUnit()) {
        _saved.parts &= GL::DrawState::PROGRAM | GL::DrawState::ARRAY_BUFFER | GL::DrawState::ELEMENT_BUFFER |
                        GL::DrawState::BLENDING;
        // Keeps bit 0 only, as drawNow binds its texture to unit 0.
        _saved.textureUnits &= 1u;
    }
    ~SavedState() {
        GL::applyDrawState(_saved);
        // Comes last because putting back unit 0's texture can make unit 0 the active one.
        GL::selectTextureUnit(_activeUnit);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    GL::DrawState _saved;
    unsigned int _activeUnit;
};

} // namespace

void setMatrixSource(MatrixSource source) { s_source = source; }

bool currentModelView(Mat4& modelView) {
    if (!s_source) return false;
    Mat4 projection;
    s_source(projection, modelView);
    return true;
}

Capture setCapture(Capture capture) {
    // After the swap the parameter holds the former capture, which is returned so that a caller
    // can reinstate it.
    std::swap(capture, s_capture);
    return capture;
}

namespace {

bool acceptable(const V3F_C4B_T2F* verts, size_t vertCount, const unsigned int* indices, size_t indexCount) {
    if (!verts || !indices || vertCount == 0 || indexCount == 0) return false;
    if (vertCount > Renderer::kMaxVertices || indexCount > Renderer::kMaxIndices) {
        cc::log("drawing at once: %zu vertices and %zu indices are past the limit; not drawn", vertCount, indexCount);
        return false;
    }
    // One bad index refuses the whole draw: with 4 vertices, indices 0 to 3 pass and a 4 returns
    // false, before GL could read past the vertex buffer.
    for (size_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertCount) {
            cc::log("drawing at once: a triangle index %u is past the %zu vertices; not drawn", indices[i], vertCount);
            return false;
        }
    return true;
}

// What a captured draw keeps until it is made.
struct HeldDraw {
    std::vector<V3F_C4B_T2F> verts;
    std::vector<unsigned int> indices;
    Texture2D* texture = nullptr;
    GLProgramState* state = nullptr;
    // Copies both arrays and retains the texture and state, since the caller's may be gone by the
    // time the draw is made; the destructor releases the two.
    HeldDraw(const V3F_C4B_T2F* v, size_t vertCount, const unsigned int* i, size_t indexCount, Texture2D* t,
             GLProgramState* s)
        : verts(v, v + vertCount), indices(i, i + indexCount), texture(t), state(s) {
        if (texture) texture->retain();
        if (state) state->retain();
    }
    ~HeldDraw() {
        if (texture) texture->release();
        if (state) state->release();
    }
    HeldDraw(const HeldDraw&) = delete;
    HeldDraw& operator=(const HeldDraw&) = delete;
};

bool drawNow(const V3F_C4B_T2F* verts, size_t vertCount, const unsigned int* indices, size_t indexCount,
             Texture2D* texture, GLProgramState* state, const BlendFunc& blend, const Mat4& modelView) {
    if (!GL::hasContext() || !s_source) return false;
    Mat4 projection, stackModelView;
    s_source(projection, stackModelView);  // the projection in force now; the model-view is the caller's
    GL::prepareDefaultPrograms();
    if (!state)
        state = GLProgramState::getOrCreateWithGLProgramName(texture ? GLProgramCache::POSITION_TEXTURE_COLOR
                                                                     : GLProgramCache::POSITION_COLOR);
    GLProgram* program = state ? state->getGLProgram() : nullptr;
    // Nothing has been bound yet, so leaving here needs no state put back.
    if (!program || !program->isLinked()) return false;
    // Must precede the first state change; its destructor runs on return, after glDrawElements has
    // been issued.
    SavedState saved;
    Buffers& b = buffers();
    // The model-view applies to a vertex first, then the projection.
    state->apply(projection * modelView);
    if (state->hasAutoBindings()) {
        // The camera's view (while one draws) comes from the source; the vertices need `modelView`.
        AutoBindingValues values = GLProgramState::currentAutoBindingValues();
        values.viewProjection = projection;
        values.model = modelView;
        state->applyAutoBindings(values);
    }
    if (texture) {
        texture->prepareForDraw();
        GL::bindTexture2D(0, texture->getName());
    }
    GL::applyBlendFunc(blend.src, blend.dst);
    GL::bindArrayBuffer(b.vbo);
    // Fills whichever buffer is bound to the target, so the bind must come first. The old contents
    // are replaced whole, so nothing carries over between draws.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertCount * sizeof(V3F_C4B_T2F)), verts, GL_STREAM_DRAW);
    GL::bindElementBuffer(b.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount * sizeof(GLuint)), indices,
                 GL_STREAM_DRAW);
    // Attribute pointers take the array buffer bound at the time of the call, hence after
    // bindArrayBuffer.
    GL::pointAttribsAtColoredTexturedVertices();
    // With an element buffer bound, the null pointer is a byte offset: indices are read from its
    // start.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT, nullptr);
    return true;
}

} // namespace

bool draw(const V3F_C4B_T2F* verts, size_t vertCount, const unsigned int* indices, size_t indexCount,
          Texture2D* texture, GLProgramState* state, const BlendFunc& blend, const Mat4& modelView) {
    if (!acceptable(verts, vertCount, indices, indexCount)) return false;
    if (s_capture) {
        // HeldDraw cannot be copied, so copies of the callable share one through the pointer; it
        // lives until the last copy goes.
        auto held = std::make_shared<HeldDraw>(verts, vertCount, indices, indexCount, texture, state);
        // A true result here means the capture took the draw, not that it was made: drawNow's own
        // result is dropped. The blend and model-view are fixed now, but the projection is read
        // from the source when the callable runs. If the capture declines, the draw is made at
        // once from the caller's arrays.
        if (s_capture([held, blend, modelView] {
                drawNow(held->verts.data(), held->verts.size(), held->indices.data(), held->indices.size(),
                        held->texture, held->state, blend, modelView);
            }))
            return true;
    }
    return drawNow(verts, vertCount, indices, indexCount, texture, state, blend, modelView);
}

} // namespace ImmediateDraw
} // namespace cc
