// The renderer: sorting by global Z, batching by material, and the draw calls.
#include "engine/render/Renderer.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLState.h"
#include "engine/render/Texture2D.h"
#include "engine/render/Material.h"
#include "engine/base/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <set>

namespace cc {

// Material and commands.

void TrianglesCommand::setMaterial(float globalZOrder, Texture2D* texture, GLProgramState* state,
                                   const BlendFunc& blend, const Mat4& modelView) {
    _globalOrder = globalZOrder;
    _texture = texture;
    if (!state && GL::hasContext())
        state = GLProgramState::getOrCreateWithGLProgramName(texture ? GLProgramCache::POSITION_TEXTURE_COLOR
                                                                     : GLProgramCache::POSITION_COLOR);
    _state = state;
    _blend = blend;
    _modelView = modelView;
}

void TrianglesCommand::init(float globalZOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
                            const Triangles& triangles, const Mat4& modelView, uint32_t) {
    setMaterial(globalZOrder, texture, state, blend, modelView);
    _triangles = triangles;
}

void QuadCommand::init(float globalZOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
                       const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView, uint32_t) {
    setMaterial(globalZOrder, texture, state, blend, modelView);
    _quads = quads;
    _quadCount = quads ? quadCount : 0;
    _triangles = Triangles();
}

void GroupCommand::init(float globalZOrder, Renderer* renderer) {
    _globalOrder = globalZOrder;
    _queueId = renderer ? renderer->createRenderQueue() : -1;
}

// The GL side: one vertex and one index buffer, refilled for each batch.
struct Renderer::Impl {
    std::vector<V3F_C4B_T2F> verts;
    std::vector<GLuint> indices;
    const TrianglesCommand* batch = nullptr;  // the material of the pending batch
    GLuint vbo = 0, ibo = 0;
    unsigned int generation = 0;
    std::set<const void*> warnedPrograms;
    bool warnedSize = false;
};

Renderer::Renderer() : _queues(1), _impl(new Impl()) {}

Renderer::~Renderer() {
    for (auto& queue : _queues)
        for (RenderCommand* command : queue)
            if (command->getOwner()) command->getOwner()->release();
    if (_impl->vbo && GL::hasContext() && _impl->generation == GL::contextGeneration()) {
        glDeleteBuffers(1, &_impl->vbo);
        glDeleteBuffers(1, &_impl->ibo);
    }
    delete _impl;
}

void Renderer::addCommand(RenderCommand* command) {
    if (!command) return;
    if (command->getOwner()) command->getOwner()->retain();
    const int queue = _groupStack.empty() ? 0 : _groupStack.back();
    _queues[static_cast<size_t>(queue)].push_back(command);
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
    _rendering = true;
    ++_renderNumber;
    _current = RenderStats();
    // Commands queued while this pass runs wait for the next one; owners stay alive until
    // every command of the pass has run.
    std::vector<std::vector<RenderCommand*>> pass(1);
    pass.swap(_queues);
    _groupStack.clear();
    std::swap(pass, _passQueues);
    forgetDepthState();
    applyDepthState(DepthState());
    visitQueue(0);
    flush();
    applyDepthState(DepthState());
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
            // The function may have changed the depth state itself: set it all again.
            forgetDepthState();
            applyDepthState(DepthState());
            break;
        }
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

inline Vec3 transformPoint(const Mat4& m, const Vec3& p) {
    const float* a = m.m;
    return Vec3(a[0] * p.x + a[4] * p.y + a[8] * p.z + a[12], a[1] * p.x + a[5] * p.y + a[9] * p.z + a[13],
                a[2] * p.x + a[6] * p.y + a[10] * p.z + a[14]);
}

} // namespace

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
        // An index past the vertices would make GL read beyond the buffer.
        for (unsigned int i = 0; i < tris.indexCount; ++i)
            if (tris.indices[i] >= tris.vertCount) {
                if (!g.warnedSize) cc::log("Renderer: a triangle index %u is past the %u vertices; not drawn", tris.indices[i], tris.vertCount);
                g.warnedSize = true;
                return;
            }
    }
    if (g.batch && (!g.batch->sameMaterial(command) || g.verts.size() + vertCount > kMaxVertices ||
                    g.indices.size() + indexCount > kMaxIndices))
        flush();
    if (!g.batch) g.batch = &command;
    const Mat4& m = command.getModelView();
    const GLuint base = static_cast<GLuint>(g.verts.size());
    const V3F_C4B_T2F* src = quads ? reinterpret_cast<const V3F_C4B_T2F*>(quadCommand.getQuads()) : tris.verts;
    g.verts.resize(base + vertCount);
    V3F_C4B_T2F* dst = g.verts.data() + base;
    for (size_t i = 0; i < vertCount; ++i) {
        dst[i].vertices = transformPoint(m, src[i].vertices);
        dst[i].colors = src[i].colors;
        dst[i].texCoords = src[i].texCoords;
    }
    const size_t firstIndex = g.indices.size();
    g.indices.resize(firstIndex + indexCount);
    GLuint* idx = g.indices.data() + firstIndex;
    if (quads) {
        // bl, tl, br, tr: triangles (bl, tl, br) and (tl, br, tr)... wound as the corners lie.
        for (size_t q = 0; q < quadCommand.getQuadCount(); ++q) {
            const GLuint v = base + static_cast<GLuint>(q * 4);
            idx[0] = v; idx[1] = v + 1; idx[2] = v + 2;
            idx[3] = v + 3; idx[4] = v + 2; idx[5] = v + 1;
            idx += 6;
        }
    } else {
        for (unsigned int i = 0; i < tris.indexCount; ++i) idx[i] = base + tris.indices[i];
    }
}

void Renderer::forgetDepthState() {
    // A state no command asks for, so that the next applyDepthState sets every part.
    _appliedDepth.test = _appliedDepth.write = _appliedDepth.cull = true;
    _appliedDepth.cullFace = 0;
}

void Renderer::applyDepthState(const DepthState& requested) {
    DepthState state = requested;
    if (_depthTestFor2D && state.isDefault()) state.test = state.write = true;
    if (!GL::hasContext() || state == _appliedDepth) return;
    _appliedDepth = state;
    // GL writes depth only with its test on: a command that writes without testing gets a
    // test that always passes. Without either, the mask stays open so that clears of the
    // depth buffer work.
    if (state.test || state.write) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(state.test ? GL_LEQUAL : GL_ALWAYS);
        glDepthMask(state.write ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    }
    if (state.cull) {
        glEnable(GL_CULL_FACE);
        glCullFace(state.cullFace == GL_FRONT || state.cullFace == GL_FRONT_AND_BACK ? state.cullFace : GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void Renderer::flush() {
    Impl& g = *_impl;
    if (!g.batch || g.verts.empty()) {
        g.batch = nullptr;
        return;
    }
    const TrianglesCommand& material = *g.batch;
    g.batch = nullptr;
    if (GL::hasContext()) {
        GL::prepareDefaultPrograms();
        GLProgramState* state = material.getProgramState();
        GLProgram* program = state ? state->getGLProgram() : nullptr;
        if (!program || !program->isLinked()) {
            if (g.warnedPrograms.insert(program).second)
                cc::log("Renderer: a program that did not link cannot draw; its commands are skipped");
        } else {
            if (!g.vbo || g.generation != GL::contextGeneration()) {
                glGenBuffers(1, &g.vbo);
                glGenBuffers(1, &g.ibo);
                g.generation = GL::contextGeneration();
            }
            state->apply(_projection);
            applyDepthState(material.getDepthState());
            Texture2D* texture = material.getTexture();
            glActiveTexture(GL_TEXTURE0);
            if (texture) {
                texture->prepareForDraw();
                glBindTexture(GL_TEXTURE_2D, texture->getName());
            }
            const BlendFunc& blend = material.getBlendFunc();
            if (!_alphaBlending || (blend.src == GL_ONE && blend.dst == GL_ZERO)) {
                glDisable(GL_BLEND);
            } else {
                glEnable(GL_BLEND);
                glBlendFunc(blend.src, blend.dst);
            }
            glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.verts.size() * sizeof(V3F_C4B_T2F)), g.verts.data(),
                         GL_STREAM_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.indices.size() * sizeof(GLuint)),
                         g.indices.data(), GL_STREAM_DRAW);
            GL::countUploadedBytes(g.verts.size() * sizeof(V3F_C4B_T2F) + g.indices.size() * sizeof(GLuint));
            GL::pointAttribsAtColoredTexturedVertices();
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.indices.size()), GL_UNSIGNED_INT, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            ++_current.drawCalls;
            _current.vertices += g.verts.size();
        }
    }
    g.verts.clear();
    g.indices.clear();
}

} // namespace cc
