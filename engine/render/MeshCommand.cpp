// Lit, depth-tested meshes and the GL pieces of the 3D drawings.
#include "engine/render/MeshCommand.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"
#include "engine/render/Material.h"
#include "engine/render/Texture2D.h"
#include "engine/base/Log.h"

#include <GL/glew.h>

#include <cmath>
#include <string>

namespace cc {

namespace {

// Draws indexed triangle meshes lit per pixel, either with the built-in shader pair or once per
// pass of a material. The queued command's callback runs execute, which checks the geometry and
// then sends uniforms, texture, blending and attributes itself or hands over to drawPasses. Both
// routes upload into one shared pair of buffers, so each draw has to upload its own data before it
// points attributes. Programs and buffers remember the context generation they were made in and
// are made anew when it changes. Init comes before the alpha mode and material, because it resets
// both.
const char* const kMeshVertex = R"(#version 120
attribute vec4 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform mat4 u_viewProjection;
uniform mat4 u_model;
uniform mat3 u_normalMatrix;
varying vec3 v_world;
varying vec3 v_normal;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    vec4 world = u_model * a_position;
    v_world = world.xyz;
    v_normal = u_normalMatrix * a_normal;
    v_texCoord = a_texCoord;
    v_color = a_color;
    gl_Position = u_viewProjection * world;
}
)";

// colour = texture * vertex colour * material colour * (ambient + sum of diffuse * max(0, n . l) * falloff)
const char* const kMeshFragment = R"(#version 120
#define LIGHTS 4
uniform sampler2D u_texture0;
uniform int u_textured;
uniform int u_lit;
uniform int u_alphaMode;
uniform float u_alphaCutoff;
uniform int u_premultiplied;
uniform vec4 u_color;
uniform vec3 u_ambient;
uniform int u_dirCount;
uniform vec3 u_dirDirection[LIGHTS];
uniform vec3 u_dirColor[LIGHTS];
uniform int u_pointCount;
uniform vec3 u_pointPosition[LIGHTS];
uniform vec3 u_pointColor[LIGHTS];
uniform float u_pointRange[LIGHTS];
uniform int u_spotCount;
uniform vec3 u_spotPosition[LIGHTS];
uniform vec3 u_spotDirection[LIGHTS];
uniform vec3 u_spotColor[LIGHTS];
uniform float u_spotRange[LIGHTS];
uniform float u_spotCosInner[LIGHTS];
uniform float u_spotCosOuter[LIGHTS];
varying vec3 v_world;
varying vec3 v_normal;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    // A blended vertex colour is premultiplied by its alpha when the blending takes
    // premultiplied colours (the material colour comes premultiplied already).
    vec4 vertex = v_color;
    if (u_alphaMode == 0 && u_premultiplied != 0) vertex.rgb *= vertex.a;
    vec4 colour = u_color * vertex;
    float coverage = vertex.a;
    if (u_textured != 0) {
        vec4 texel = texture2D(u_texture0, v_texCoord);
        coverage *= texel.a;
        colour *= texel;
    }
    if (u_alphaMode == 2 && coverage < u_alphaCutoff) discard;
    if (u_alphaMode != 0) colour.a = u_color.a;
    if (u_lit != 0) {
        vec3 n = normalize(v_normal);
        vec3 light = u_ambient;
        for (int i = 0; i < LIGHTS; ++i) {
            if (i < u_dirCount) light += u_dirColor[i] * max(0.0, dot(n, -u_dirDirection[i]));
            if (i < u_pointCount) {
                vec3 d = u_pointPosition[i] - v_world;
                float dist = length(d);
                float falloff = clamp(1.0 - dist / u_pointRange[i], 0.0, 1.0);
                light += u_pointColor[i] * max(0.0, dot(n, d / max(dist, 1e-6))) * falloff;
            }
            if (i < u_spotCount) {
                vec3 d = u_spotPosition[i] - v_world;
                float dist = length(d);
                vec3 l = d / max(dist, 1e-6);
                float falloff = clamp(1.0 - dist / u_spotRange[i], 0.0, 1.0);
                float cone = smoothstep(u_spotCosOuter[i], u_spotCosInner[i], dot(-l, u_spotDirection[i]));
                light += u_spotColor[i] * max(0.0, dot(n, l)) * falloff * cone;
            }
        }
        colour.rgb *= light;
    }
    gl_FragColor = colour;
}
)";

// The static is built on the first call and stores just the two source pointers; no GL call
// happens until get, so a context is not needed earlier.
mesh_gl::ProgramSlot& meshProgram() {
    static mesh_gl::ProgramSlot slot(kMeshVertex, kMeshFragment);
    return slot;
}

// The same number is bound to a_normal before linking and used to point the attribute in execute,
// so both must change together. It must also stay clear of the engine's position, colour and
// texture coordinate locations.
const int kNormalAttrib = 3;

mesh_gl::Buffers& sharedBuffers() {
    static mesh_gl::Buffers shared;
    return shared;
}

} // namespace

// ---- GL pieces ----------------------------------------------------------------

namespace mesh_gl {

// The slot owns one reference to its program, taken when get created it, and gives it back here.
ProgramSlot::~ProgramSlot() {
    if (!_program) return;
    // Static slots may outlive their context; its names go with it.
    if (!GL::hasContext() || _generation != GL::contextGeneration()) _program->forgetContext();
    _program->release();
}

// Gives a linked program for the current context or null. A failed build is kept with its
// generation, so later calls in the same context return null at once instead of compiling again on
// each draw; a new context gets a fresh attempt.
GLProgram* ProgramSlot::get() {
    if (!GL::hasContext()) return nullptr;
    if (_program && _generation == GL::contextGeneration()) return _program->isLinked() ? _program : nullptr;
    // The old program belongs to a lost context. Its names are dropped before the release, since
    // in the new context the same numbers may stand for other objects.
    if (_program) {
        _program->forgetContext();
        _program->release();
    }
    _program = new GLProgram();
    _generation = GL::contextGeneration();
    if (_program->initWithByteArrays(_vertex, _fragment)) {
        // Attribute bindings take effect only at link time, so this has to come before link.
        _program->bindAttribLocation("a_normal", kNormalAttrib);
        if (_program->link()) _program->updateUniforms();
    }
    if (!_program->isLinked()) {
        if (!_warned)
            log("3D program does not link: %s%s%s", _program->getVertexShaderLog().c_str(),
                _program->getFragmentShaderLog().c_str(), _program->getProgramLog().c_str());
        // Set once and never cleared, so a program that fails again in a later context stays
        // silent.
        _warned = true;
        return nullptr;
    }
    return _program;
}

// Only meaningful after get. A result of -1 may be passed straight on, because glUniform calls
// ignore that location; a uniform the GLSL compiler dropped therefore needs no special case.
int ProgramSlot::uniform(const char* name) const {
    // The locations the program read when it linked: nothing is asked of GL per draw.
    return _program && _program->isLinked() ? _program->getUniformLocation(name) : -1;
}

int ProgramSlot::attribute(const char* name) const {
    return _program && _program->isLinked() ? _program->getAttribLocation(name) : -1;
}

// Deletes the names only in the context that made them; after a context change the same numbers
// could belong to someone else's buffers. The state layer is told as well, because GL may hand a
// deleted name out again.
Buffers::~Buffers() {
    if (_vbo && GL::hasContext() && _generation == GL::contextGeneration()) {
        glDeleteBuffers(1, &_vbo);
        glDeleteBuffers(1, &_ibo);
        GL::forgetBuffer(_vbo);
        GL::forgetBuffer(_ibo);
    }
}

// Replaces the whole contents of both buffers and leaves them bound, which pointAttribute and
// glDrawElements depend on. Names from an earlier context are overwritten without being deleted,
// as they went with that context.
void Buffers::upload(const float* vertices, size_t floatCount, const unsigned int* indices, size_t indexCount) {
    if (!_vbo || _generation != GL::contextGeneration()) {
        glGenBuffers(1, &_vbo);
        glGenBuffers(1, &_ibo);
        _generation = GL::contextGeneration();
    }
    GL::bindArrayBuffer(_vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(floatCount * sizeof(float)), vertices, GL_STREAM_DRAW);
    GL::bindElementBuffer(_ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount * sizeof(unsigned int)), indices,
                 GL_STREAM_DRAW);
}

// While a buffer stays bound, GL reads the pointers of later attribute or index calls as offsets
// into it, so code drawing from client memory needs both bindings back at 0.
void Buffers::unbind() {
    GL::bindArrayBuffer(0);
    GL::bindElementBuffer(0);
}

// Works without dividing, so a flattened model still gives finite numbers. Example: a scale of (2,
// 1, 1) gives the diagonal (1, 2, 2), which is the inverse transpose (0.5, 1, 1) times the
// determinant 2.
void normalMatrix(const Mat4& model, float out[9]) {
    const float* m = model.m;
    // Columns of the upper left 3 x 3: a = m[0..2], b = m[4..6], c = m[8..10].
    const float a0 = m[0], a1 = m[1], a2 = m[2], b0 = m[4], b1 = m[5], b2 = m[6], c0 = m[8], c1 = m[9], c2 = m[10];
    // The cofactor matrix is the inverse transpose times the determinant; the scale of a
    // normal does not matter (the program normalises), only its sign.
    float cof[9] = {b1 * c2 - b2 * c1, b2 * c0 - b0 * c2, b0 * c1 - b1 * c0,
                    c1 * a2 - c2 * a1, c2 * a0 - c0 * a2, c0 * a1 - c1 * a0,
                    a1 * b2 - a2 * b1, a2 * b0 - a0 * b2, a0 * b1 - a1 * b0};
    const float det = a0 * cof[0] + b0 * cof[3] + c0 * cof[6];
    // A mirroring model has a negative determinant, which would turn the normals inside out. For a
    // scale of (-1, 1, 1) the cofactors are (1, -1, -1); the sign makes them (-1, 1, 1), so only x
    // flips.
    const float sign = det < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 9; ++i) out[i] = cof[i] * sign;
}

// With a vertex buffer bound, GL takes the pointer argument as a byte offset: offset 3 and stride
// 8 in floats become 12 and 32 bytes.
void pointAttribute(int location, int size, int strideFloats, int offsetFloats) {
    if (location < 0) return;
    glVertexAttribPointer(static_cast<GLuint>(location), size, GL_FLOAT, GL_FALSE,
                          static_cast<GLsizei>(strideFloats * sizeof(float)),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(offsetFloats) * sizeof(float)));
}

} // namespace mesh_gl

// ---- MeshCommand ----------------------------------------------------------------

MeshCommand::MeshCommand() {
    // The callback holds this object's address, so a copied command would draw through the
    // original; copying is deleted for that reason.
    func = [this]() { execute(); };
}

MeshCommand::~MeshCommand() {
    if (_material) _material->release();
}

void MeshCommand::setMaterial(Material* material) { replaceRetained(_material, material); }

// Prepares the command for one use and may be called again on the same object. Only the pointers
// to vertices, indices and texture are stored, so what they point to must live until the queue has
// run.
void MeshCommand::init(float globalZOrder, Renderer* renderer, const Geometry& geometry, Texture2D* texture,
                       const Color4F& color, const BlendFunc& blend, const Mat4& model, const DepthState& depth,
                       std::vector<MeshLight> lights) {
    CustomCommand::init(globalZOrder);
    _renderer = renderer;
    _geometry = geometry;
    _texture = texture;
    _color = color;
    _blend = blend;
    _model = model;
    _lights = std::move(lights);
    _alphaMode = 0;
    setMaterial(nullptr);
    setDepthState(depth);
    set3D(true);
    // Only the command's colour decides: alpha 0.5 marks it transparent and 1 does not, whatever
    // alpha the texture or the vertex colours hold.
    setTransparent(color.a < 1);
}

// Each early return draws nothing and leaves the execution count as it was. The geometry checks
// come before the material branch because drawPasses relies on them and does not repeat them.
void MeshCommand::execute() {
    const Geometry& g = _geometry;
    if (!GL::hasContext() || !_renderer || !g.vertices || !g.indices || g.vertexCount == 0 || g.indexCount == 0)
        return;
    const MeshVertexLayout& layout = g.layout;
    // The three position floats must fit inside one vertex: with stride 8, position 5 passes (5 +
    // 3 = 8) and position 6 is refused.
    if (layout.stride < 3 || layout.position < 0 || layout.position + 3 > layout.stride) return;
    if (g.vertexCount > Renderer::kMaxVertices || g.indexCount > Renderer::kMaxIndices) return;
    // One bad index rejects the whole mesh: with 4 vertices, 3 is the highest index accepted.
    for (size_t i = 0; i < g.indexCount; ++i)
        if (g.indices[i] >= g.vertexCount) return;  // would read past the vertices
    const Technique* technique = _material ? _material->getTechnique() : nullptr;
    if (technique && technique->getPassCount() > 0) {
        drawPasses();
        return;
    }
    mesh_gl::ProgramSlot& slot = meshProgram();
    GLProgram* program = slot.get();
    if (!program) return;
    ++_executions;
    program->use();

    const bool textured = _texture && layout.texCoord >= 0;
    // Lights need normals to work on. When unlit, the shader skips the light product altogether,
    // so the mesh keeps its full colour instead of turning black.
    const bool lit = !_lights.empty() && layout.normal >= 0;
    glUniformMatrix4fv(slot.uniform("u_viewProjection"), 1, GL_FALSE, _renderer->getProjection().m);
    glUniformMatrix4fv(slot.uniform("u_model"), 1, GL_FALSE, _model.m);
    float normals[9];
    mesh_gl::normalMatrix(_model, normals);
    glUniformMatrix3fv(slot.uniform("u_normalMatrix"), 1, GL_FALSE, normals);
    glUniform4f(slot.uniform("u_color"), _color.r, _color.g, _color.b, _color.a);
    glUniform1i(slot.uniform("u_textured"), textured ? 1 : 0);
    glUniform1i(slot.uniform("u_lit"), lit ? 1 : 0);
    glUniform1i(slot.uniform("u_alphaMode"), _alphaMode);
    glUniform1f(slot.uniform("u_alphaCutoff"), _alphaCutoff);
    // A source factor of GL_ONE is taken to mean premultiplied colours. In alpha mode 0 the shader
    // then turns a vertex colour of (1, 1, 1, 0.5) into (0.5, 0.5, 0.5, 0.5).
    glUniform1i(slot.uniform("u_premultiplied"), _blend.src == GL_ONE ? 1 : 0);
    if (lit) {
        Vec3 ambient;
        std::vector<float> dirDirection, dirColor, pointPosition, pointColor, pointRange, spotPosition, spotDirection,
            spotColor, spotRange, spotInner, spotOuter;
        const auto push3 = [](std::vector<float>& to, const Vec3& v) { to.insert(to.end(), {v.x, v.y, v.z}); };
        for (const MeshLight& light : _lights) {
            switch (light.kind) {
            case MeshLight::Kind::AMBIENT:
                // Ambient lights are summed into one colour, so the per-kind limit does not apply
                // to them.
                ambient = ambient + light.color;
                break;
            case MeshLight::Kind::DIRECTIONAL:
                // Three floats are stored per light, so 12 means four lights. The break leaves
                // only the switch: a fifth directional light is dropped while later lights of
                // other kinds are still taken.
                if (dirColor.size() >= 3 * kMaxMeshLightsPerKind) break;
                push3(dirDirection, light.direction);
                push3(dirColor, light.color);
                break;
            case MeshLight::Kind::POINT:
                if (pointColor.size() >= 3 * kMaxMeshLightsPerKind) break;
                push3(pointPosition, light.position);
                push3(pointColor, light.color);
                // The shader fades linearly over this distance: with range 10, a point 2.5 away
                // gets 0.75 of the light, and from 10 on it gets none.
                pointRange.push_back(light.range);
                break;
            case MeshLight::Kind::SPOT:
                if (spotColor.size() >= 3 * kMaxMeshLightsPerKind) break;
                push3(spotPosition, light.position);
                push3(spotDirection, light.direction);
                push3(spotColor, light.color);
                spotRange.push_back(light.range);
                // The cone blends between the two cosines: with inner 0.9 and outer 0.7, a
                // direction whose cosine is 0.8 gets half the light.
                spotInner.push_back(light.cosInner);
                spotOuter.push_back(light.cosOuter);
                break;
            }
        }
        glUniform3f(slot.uniform("u_ambient"), ambient.x, ambient.y, ambient.z);
        const auto send3 = [&slot](const char* name, const std::vector<float>& v) {
            if (!v.empty()) glUniform3fv(slot.uniform(name), static_cast<GLsizei>(v.size() / 3), v.data());
        };
        const auto send1 = [&slot](const char* name, const std::vector<float>& v) {
            if (!v.empty()) glUniform1fv(slot.uniform(name), static_cast<GLsizei>(v.size()), v.data());
        };
        // Uniforms keep their values between draws, so the counts are sent even when zero;
        // otherwise lights of the previous mesh would still shine. Array entries past a count may
        // be stale, but the shader does not add them.
        glUniform1i(slot.uniform("u_dirCount"), static_cast<GLint>(dirColor.size() / 3));
        send3("u_dirDirection", dirDirection);
        send3("u_dirColor", dirColor);
        glUniform1i(slot.uniform("u_pointCount"), static_cast<GLint>(pointColor.size() / 3));
        send3("u_pointPosition", pointPosition);
        send3("u_pointColor", pointColor);
        send1("u_pointRange", pointRange);
        glUniform1i(slot.uniform("u_spotCount"), static_cast<GLint>(spotColor.size() / 3));
        send3("u_spotPosition", spotPosition);
        send3("u_spotDirection", spotDirection);
        send3("u_spotColor", spotColor);
        send1("u_spotRange", spotRange);
        send1("u_spotCosInner", spotInner);
        send1("u_spotCosOuter", spotOuter);
    }

    if (textured) {
        _texture->prepareForDraw();
        GL::bindTexture2D(0, _texture->getName());
    }
    GL::applyBlendFunc(_blend.src, _blend.dst);

    // Must come before the attribute pointers, since glVertexAttribPointer records the buffer
    // bound at that moment.
    sharedBuffers().upload(g.vertices, g.vertexCount * static_cast<size_t>(layout.stride), g.indices, g.indexCount);
    // One bit per attribute location; a component that would run past the stride is left out and
    // gets a constant below.
    uint32_t attribs = 1u << GLProgram::VERTEX_ATTRIB_POSITION;
    if (layout.texCoord >= 0 && layout.texCoord + 2 <= layout.stride) attribs |= 1u << GLProgram::VERTEX_ATTRIB_TEX_COORD;
    if (layout.normal >= 0 && layout.normal + 3 <= layout.stride) attribs |= 1u << kNormalAttrib;
    if (layout.color >= 0 && layout.color + 4 <= layout.stride) attribs |= 1u << GLProgram::VERTEX_ATTRIB_COLOR;
    GL::enableVertexAttribs(attribs);
    mesh_gl::pointAttribute(GLProgram::VERTEX_ATTRIB_POSITION, 3, layout.stride, layout.position);
    if (attribs & (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD))
        mesh_gl::pointAttribute(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, layout.stride, layout.texCoord);
    else
        glVertexAttrib2f(GLProgram::VERTEX_ATTRIB_TEX_COORD, 0, 0);
    if (attribs & (1u << kNormalAttrib))
        mesh_gl::pointAttribute(kNormalAttrib, 3, layout.stride, layout.normal);
    else
        glVertexAttrib3f(kNormalAttrib, 0, 0, 1);
    // A disabled attribute reads GL's current value, which persists and which drawPasses also
    // changes, so it is set on each draw. White leaves the product with the command's colour
    // unchanged.
    if (attribs & (1u << GLProgram::VERTEX_ATTRIB_COLOR))
        mesh_gl::pointAttribute(GLProgram::VERTEX_ATTRIB_COLOR, 4, layout.stride, layout.color);
    else
        glVertexAttrib4f(GLProgram::VERTEX_ATTRIB_COLOR, 1, 1, 1, 1);
    // The null pointer is offset 0 in the bound index buffer.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.indexCount), GL_UNSIGNED_INT, nullptr);
    mesh_gl::Buffers::unbind();
    _renderer->addDrawnBatches(1, g.vertexCount);
}

// Called from execute once the geometry is checked and the technique is known to have passes. The
// mesh is uploaded once and its buffers serve all passes.
void MeshCommand::drawPasses() {
    const Geometry& g = _geometry;
    const MeshVertexLayout& layout = g.layout;
    const Technique* technique = _material->getTechnique();
    // The material stays alive through the passes even if a pass's program state lets go of it.
    _material->retain();
    // Applied right to left: model to world first, then the camera.
    const Mat4 mvp = _renderer->getProjection() * _model;
    // Set before the loop as the base on which a pass's own render states are applied.
    GL::applyBlendFunc(_blend.src, _blend.dst);
    sharedBuffers().upload(g.vertices, g.vertexCount * static_cast<size_t>(layout.stride), g.indices, g.indexCount);
    const bool hasTexCoord = layout.texCoord >= 0 && layout.texCoord + 2 <= layout.stride;
    const bool hasNormal = layout.normal >= 0 && layout.normal + 3 <= layout.stride;
    static bool warned = false;
    size_t drawn = 0;
    for (Pass* pass : technique->getPasses()) {
        GLProgramState* state = pass->getGLProgramState();
        GLProgram* program = state ? state->getGLProgram() : nullptr;
        if (!program || !program->isLinked()) {
            if (!warned) log("Mesh: a pass of the material \"%s\" has no program that linked; it is skipped",
                             _material->getName().c_str());
            warned = true;
            continue;
        }
        // A state kept by a bind outside the drawing is not the one in force now.
        pass->forgetKeptState();
        pass->bind(mvp, false);
        uint32_t attribs = 1u << GLProgram::VERTEX_ATTRIB_POSITION;
        // Each program may place a_normal at a different location, so it is looked up per pass and
        // the attribute mask is rebuilt; location 5, for instance, sets bit value 32.
        const int normal = hasNormal ? program->getAttribLocation("a_normal") : -1;
        if (hasTexCoord) attribs |= 1u << GLProgram::VERTEX_ATTRIB_TEX_COORD;
        if (normal >= 0 && normal < 16) attribs |= 1u << normal;
        GL::enableVertexAttribs(attribs);
        mesh_gl::pointAttribute(GLProgram::VERTEX_ATTRIB_POSITION, 3, layout.stride, layout.position);
        if (hasTexCoord)
            mesh_gl::pointAttribute(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, layout.stride, layout.texCoord);
        else
            glVertexAttrib2f(GLProgram::VERTEX_ATTRIB_TEX_COORD, 0, 0);
        if (normal >= 0 && normal < 16) mesh_gl::pointAttribute(normal, 3, layout.stride, layout.normal);
        // Passes get the command's colour as a constant for the whole mesh; colours stored in the
        // vertices are not sent on this route.
        glVertexAttrib4f(GLProgram::VERTEX_ATTRIB_COLOR, _color.r, _color.g, _color.b, _color.a);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.indexCount), GL_UNSIGNED_INT, nullptr);
        // Pairs with the bind above; skipped passes leave the loop body before binding, so they
        // need no unbind.
        pass->unbind();
        ++drawn;
    }
    mesh_gl::Buffers::unbind();
    // With three passes of which one is skipped and 100 vertices, this reports 2 batches and 200
    // vertices, yet counts a single execution.
    if (drawn) {
        ++_executions;
        _renderer->addDrawnBatches(drawn, g.vertexCount * drawn);
    }
    _material->release();
}

} // namespace cc
