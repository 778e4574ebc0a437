// Drawing at once with the matrices in force (see ImmediateDraw.h).
#include "engine/render/ImmediateDraw.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLState.h"
#include "engine/render/Texture2D.h"
#include "engine/base/Log.h"

#include <GL/glew.h>

namespace cc {
namespace ImmediateDraw {
namespace {

MatrixSource s_source = nullptr;

// One vertex and one index buffer per context.
struct Buffers {
    GLuint vbo = 0, ibo = 0;
    unsigned int generation = 0;
};

Buffers& buffers() {
    static Buffers b;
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
    SavedState() : _saved(GL::knownDrawState()), _activeUnit(GL::activeTextureUnit()) {
        _saved.parts &= GL::DrawState::PROGRAM | GL::DrawState::ARRAY_BUFFER | GL::DrawState::ELEMENT_BUFFER |
                        GL::DrawState::BLENDING;
        _saved.textureUnits &= 1u;
    }
    ~SavedState() {
        GL::applyDrawState(_saved);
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

bool currentMatrix(Mat4& mvp) {
    if (!s_source) return false;
    Mat4 projection, modelView;
    s_source(projection, modelView);
    mvp = projection * modelView;
    return true;
}

bool currentProjection(Mat4& projection) {
    if (!s_source) return false;
    Mat4 modelView;
    s_source(projection, modelView);
    return true;
}

bool drawTriangles(const V3F_C4B_T2F* verts, size_t vertCount, const unsigned int* indices, size_t indexCount,
                   Texture2D* texture, GLProgramState* state, const BlendFunc& blend, const Mat4& mvp) {
    if (!GL::hasContext() || !verts || !indices || vertCount == 0 || indexCount == 0) return false;
    if (vertCount > Renderer::kMaxVertices || indexCount > Renderer::kMaxIndices) {
        cc::log("drawing at once: %zu vertices and %zu indices are past the limit; not drawn", vertCount, indexCount);
        return false;
    }
    for (size_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertCount) {
            cc::log("drawing at once: a triangle index %u is past the %zu vertices; not drawn", indices[i], vertCount);
            return false;
        }
    GL::prepareDefaultPrograms();
    if (!state)
        state = GLProgramState::getOrCreateWithGLProgramName(texture ? GLProgramCache::POSITION_TEXTURE_COLOR
                                                                     : GLProgramCache::POSITION_COLOR);
    GLProgram* program = state ? state->getGLProgram() : nullptr;
    if (!program || !program->isLinked()) return false;
    SavedState saved;
    Buffers& b = buffers();
    state->apply(mvp);
    if (texture) {
        texture->prepareForDraw();
        GL::bindTexture2D(0, texture->getName());
    }
    GL::applyBlendFunc(blend.src, blend.dst);
    GL::bindArrayBuffer(b.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertCount * sizeof(V3F_C4B_T2F)), verts, GL_STREAM_DRAW);
    GL::bindElementBuffer(b.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount * sizeof(GLuint)), indices,
                 GL_STREAM_DRAW);
    GL::pointAttribsAtColoredTexturedVertices();
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT, nullptr);
    return true;
}

} // namespace ImmediateDraw
} // namespace cc
