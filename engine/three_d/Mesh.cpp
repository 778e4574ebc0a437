/*
 * Turns shared, read-only mesh data into draw commands. Creation takes the data, measures its
 * bounding box, notes translucent vertex colours and finds a texture through the cache. Drawing
 * gathers the lights that match a mask, poses the vertices on the CPU if a usable skin is bound,
 * works out layout, colour and alpha handling, and hands a command to the renderer. The source
 * vertices are never altered: each pose is computed afresh from them into a separate buffer, which
 * must be filled before its address goes into the command.
 */
#include "engine/three_d/Mesh.h"
#include "engine/three_d/MeshSkin.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Director.h"
#include "engine/scene/Lights.h"
#include "engine/scene/Scene.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include <GL/glew.h>
#include <algorithm>

namespace cc {

using making::autoreleased;
using making::dropRef;

// Copies the data, so later changes to the caller's object don't reach the mesh; the overload
// below shares it instead.
Mesh* Mesh::create(const MeshData& data) { return create(std::make_shared<const MeshData>(data)); }

Mesh* Mesh::create(std::shared_ptr<const MeshData> shared) {
    // Null becomes empty data, so the other methods can dereference _data without checking.
    if (!shared) shared = std::make_shared<const MeshData>();
    const MeshData& data = *shared;
    auto* mesh = autoreleased(new Mesh());
    mesh->_name = data.name;
    // The reference taken above stays valid after the move, since _data now owns the same object.
    // This has to come before calculateAABB, which reads _data.
    mesh->_data = std::move(shared);
    mesh->calculateAABB();
    // Vertex colours below full alpha make a blended mesh translucent.
    int offset = 0;
    for (const MeshVertexAttrib& a : data.attributes) {
        if (a.vertexAttrib == MeshData::ATTRIB_COLOR && a.size == 4) {
            const int stride = data.vertexFloats();
            // Steps through the alpha floats and stops at the first one below 1. With position 3,
            // normal 3 and colour 4, the stride is 10 and the offset 6, so it reads floats 9, 19,
            // 29 and so on.
            for (std::size_t i = static_cast<std::size_t>(offset) + 3; i < data.vertices.size() && !mesh->_translucentColours;
                 i += static_cast<std::size_t>(stride))
                mesh->_translucentColours = data.vertices[i] < 1;
        }
        offset += a.size;
    }
    if (Texture2D* texture = textureOf(data)) mesh->setTexture(texture);
    return mesh;
}

namespace {
// True when all four sampling fields are zero, which textureOf takes as no special request, so the
// plain cached texture will do.
bool engineSampling(const TexParams& p) { return !p.wrapS && !p.wrapT && !p.minFilter && !p.magFilter; }
} // namespace

// A file path takes precedence over image bytes held in the model. Returns null when there is
// neither a path nor bytes with a key, or when loading fails.
Texture2D* Mesh::textureOf(const MeshData& data) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    const TexParams& sampling = data.textureSampling;
    const bool shared = engineSampling(sampling);
    if (!data.texturePath.empty() && shared) return cache->addImage(data.texturePath);
    const bool inModel = data.texturePath.empty();
    if (inModel && (!data.textureBytes || data.textureBytes->empty() || data.textureKey.empty())) return nullptr;
    // Sampled otherwise: a texture of its own, so that sprites showing the same image keep theirs.
    std::string key = inModel ? data.textureKey : data.texturePath;
    // The sampling values become part of the key, so meshes asking for the same image and the same
    // sampling share one texture, while different sampling gets another.
    if (!shared)
        key += "#sampled:" + std::to_string(sampling.wrapS) + "," + std::to_string(sampling.wrapT) + "," +
               std::to_string(sampling.minFilter) + "," + std::to_string(sampling.magFilter);
    Texture2D* texture = cache->getTextureForKey(key);
    // A hit is returned as it is: its key already encodes the sampling it was given when first
    // loaded.
    if (texture) return texture;
    if (inModel) {
        auto* image = new Image();
        if (image->initWithImageData(reinterpret_cast<const unsigned char*>(data.textureBytes->data()),
                                     static_cast<ssize_t>(data.textureBytes->size())))
            texture = cache->addImage(image, key);
        // Gives up the reference from new, whether or not the bytes could be decoded.
        image->release();
    } else {
        texture = cache->addImageAs(data.texturePath, key);
    }
    if (texture && !shared) texture->setTexParameters(sampling);
    return texture;
}

Mesh::~Mesh() {
    dropRef(_texture);
    dropRef(_material);
    dropRef(_programState);
    dropRef(_indexData);
    dropRef(_skin);
}

const MeshVertexAttrib& Mesh::getMeshVertexAttribute(int index) {
    // An index out of range yields the placeholder attribute, so a reference can be returned in
    // every case.
    if (index < 0 || index >= static_cast<int>(_data->attributes.size())) return _noAttribute;
    return _data->attributes[index];
}

int Mesh::getVertexSizeInBytes() const { return _data->vertexFloats() * static_cast<int>(sizeof(float)); }

ssize_t Mesh::getVertexCount() const {
    const int floats = _data->vertexFloats();
    // Whole vertices only: 25 floats at 8 per vertex give 3. The test avoids dividing by zero when
    // there are no attributes.
    return floats ? static_cast<ssize_t>(_data->vertices.size() / floats) : 0;
}

void Mesh::setTexture(Texture2D* texture) { replaceRetained(_texture, texture); }

void Mesh::setTexture(const std::string& path) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    // A failed load keeps the texture the mesh already has.
    if (texture) setTexture(texture);
}

void Mesh::setMaterial(Material* material) { replaceRetained(_material, material); }
void Mesh::setGLProgramState(GLProgramState* state) { replaceRetained(_programState, state); }

void Mesh::setMeshIndexData(MeshIndexData* data) {
    if (!data) {
        log("Mesh::setMeshIndexData: no index data");
        return;
    }
    replaceRetained(_indexData, data);
}

void Mesh::setSkin(MeshSkin* skin) { replaceRetained(_skin, skin); }

// Boxes the unposed vertices, taking the first three floats of each as its position.
void Mesh::calculateAABB() {
    _aabb.reset();
    const int stride = _data->vertexFloats();
    // Leaves the box reset; this also keeps a zero stride from looping forever below.
    if (stride < 3) return;
    for (std::size_t i = 0; i + 3 <= _data->vertices.size(); i += stride) {
        const Vec3 p(_data->vertices[i], _data->vertices[i + 1], _data->vertices[i + 2]);
        _aabb.updateMinMax(&p, 1);
    }
}

void Mesh::draw(Renderer* renderer, float globalZ, const Mat4& transform, unsigned int lightMask,
                const Vec4& color, bool forceDepthWrite) {
    if (!renderer) {
        log("Mesh::draw: no renderer");
        return;
    }
    Scene* scene = Director::getInstance()->getRunningScene();
    const Camera* camera = renderer->getDrawingCamera();
    DepthState depth;
    depth.test = true;
    // A node alpha below 1 turns depth writing off, so that what lies behind can still show,
    // unless the caller forces it.
    depth.write = forceDepthWrite || color.w >= 1;
    queue(renderer, camera, globalZ, transform, Color4F(color.x, color.y, color.z, color.w), depth,
          collectLights(camera, scene, lightMask));
}

// Skinning needs a skin and exactly four bone indices and four weights per vertex, so 100 vertices
// need 400 of each. Anything else returns 0, and callers then treat the mesh as unskinned.
size_t Mesh::skinnedVertexCount() const {
    const int stride = _data->vertexFloats();
    const size_t count = stride > 0 ? _data->vertices.size() / static_cast<size_t>(stride) : 0;
    const bool bound = _skin && _data->boneIndices.size() == count * 4 && _data->boneWeights.size() == count * 4;
    return bound ? count : 0;
}

void Mesh::skinVertices() {
    const int stride = _data->vertexFloats();
    const size_t count = skinnedVertexCount();
    if (count == 0) {
        _skinned.clear();
        return;
    }
    std::vector<Mat4> palette;
    _skin->computePalette(&palette);
    int normal = -1, offset = 0;
    for (const MeshVertexAttrib& a : _data->attributes) {
        if (a.vertexAttrib == MeshData::ATTRIB_NORMAL) normal = offset;
        offset += a.size;
    }
    // Copies whole vertices so that texture coordinates and colours carry over; only positions and
    // normals are then overwritten.
    _skinned = _data->vertices;
    for (size_t v = 0; v < count; ++v) skinVertex(palette, v, &_skinned[v * stride], normal);
}

// Blends the vertex as moved by up to four bones, by weight. For x = 1, weight 0.75 on an unmoved
// bone and 0.25 on one shifted by 4 give 0.75 * 1 + 0.25 * 5 = 2. The weights are not rescaled, so
// they should sum to 1. A negative normal offset skips normals.
void Mesh::skinVertex(const std::vector<Mat4>& palette, size_t v, float* out, int normal) const {
    const float* in = &_data->vertices[v * static_cast<size_t>(_data->vertexFloats())];
    float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const float w = _data->boneWeights[v * 4 + k];
        const unsigned short b = _data->boneIndices[v * 4 + k];
        // A bone index past the palette is skipped, and its weight is then missing from the sum.
        if (w == 0 || b >= palette.size()) continue;
        const float* m = palette[b].m;
        for (int r = 0; r < 3; ++r) {
            p[r] += w * (m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r]);
            // Normals are directions, so the translation in m[12] to m[14] is left out. The
            // blended result is not normalized here.
            if (normal >= 0) n[r] += w * (m[r] * in[normal] + m[4 + r] * in[normal + 1] + m[8 + r] * in[normal + 2]);
        }
    }
    std::copy(p, p + 3, out);
    if (normal >= 0) std::copy(n, n + 3, out + normal);
}

// Poses every vertex on each call, so the cost grows with the vertex count. The box is in the
// mesh's own space, before the node's transform, and falls back to the stored box without a usable
// skin.
AABB Mesh::getPosedAABB() const {
    const size_t count = skinnedVertexCount();
    if (count == 0) return _aabb;
    std::vector<Mat4> palette;
    _skin->computePalette(&palette);
    AABB box;
    for (size_t v = 0; v < count; ++v) {
        float p[3];
        // The buffer holds a position only; -1 keeps skinVertex from writing a normal past its
        // end.
        skinVertex(palette, v, p, -1);
        const Vec3 point(p[0], p[1], p[2]);
        box.updateMinMax(&point, 1);
    }
    return box;
}

void Mesh::queue(Renderer* renderer, const Camera* camera, float globalZ, const Mat4& transform,
                 const Color4F& color, const DepthState& depth, std::vector<MeshLight> lights) {
    if (!renderer) return;
    // Counts requests, including those for hidden or empty meshes that return below.
    ++_draws;
    if (!_visible || _data->indices.empty()) return;
    // Must run before the vertex pointer is taken, because refilling _skinned can move its
    // storage.
    skinVertices();
    MeshCommand::Geometry geometry;
    const std::vector<float>& vertices = getDrawnVertices();
    geometry.vertices = vertices.data();
    geometry.vertexCount = static_cast<size_t>(getVertexCount());
    geometry.indices = _data->indices.data();
    geometry.indexCount = _data->indices.size();
    MeshVertexLayout& layout = geometry.layout;
    layout.stride = _data->vertexFloats();
    // Marks the position as not found; without a three-float position attribute nothing is queued.
    layout.position = -1;
    int offset = 0;
    for (const MeshVertexAttrib& a : _data->attributes) {
        if (a.vertexAttrib == MeshData::ATTRIB_POSITION && a.size == 3) layout.position = offset;
        if (a.vertexAttrib == MeshData::ATTRIB_NORMAL && a.size == 3) layout.normal = offset;
        if (a.vertexAttrib == MeshData::ATTRIB_TEX_COORD && a.size == 2) layout.texCoord = offset;
        if (a.vertexAttrib == MeshData::ATTRIB_COLOR && a.size == 4) layout.color = offset;
        offset += a.size;
    }
    if (layout.position < 0) return;
    // Cut-out and opaque materials take the node's opacity only; a cut-out compares the
    // texture's alpha times the material's with its cutoff.
    const bool ownAlpha = _data->alphaMode == MeshData::ALPHA_BLEND;
    const Color4F material(color.r * _data->diffuseColor.x, color.g * _data->diffuseColor.y,
                           color.b * _data->diffuseColor.z, color.a * (ownAlpha ? _data->opacity : 1.0f));
    // Opacity is left out of a cut-out's colour, so it is moved to the other side of the
    // comparison: cutoff 0.5 at opacity 0.8 becomes 0.625. At zero opacity, 2 lies above any
    // normal texture alpha, so everything is cut.
    const float cutoff = _data->opacity > 0 ? _data->alphaCutoff / _data->opacity : 2.0f;
    DepthState state = depth;
    if (material.a < 1 && !depth.write) state.write = false;
    // Premultiplied blending takes colours already times their alpha.
    const bool premultiply = _blendFunc.src == GL_ONE;
    // Red 1 at alpha 0.5 is passed as 0.5, since a source factor of GL_ONE won't scale it by
    // alpha.
    const Color4F drawn = premultiply ? Color4F(material.r * material.a, material.g * material.a, material.b * material.a, material.a)
                                      : material;
    MeshCommand& command = _commands.next(renderer);
    command.setOwner(this);
    command.init(globalZ, renderer, geometry, _texture, drawn, _blendFunc, transform, state, std::move(lights));
    command.setAlphaMode(_data->alphaMode, cutoff);
    // The material colour can be fully opaque while some vertices are not, so the command has to
    // be told.
    if (ownAlpha && _translucentColours) command.setTransparent(true);
    command.setMaterial(_material);
    if (camera) command.setDepthInView(camera->getDepthInView(transform));
    renderer->addCommand(&command);
}

namespace {
// Appends the light if it is enabled and its flag shares a bit with the mask. The light type
// decides which subclass it is cast to, so the two must agree.
void addLight(const BaseLight* light, unsigned int mask, std::vector<MeshLight>* out) {
    {
        if (light->isEnabled() && (static_cast<unsigned int>(light->getLightFlag()) & mask)) {
            MeshLight m;
            const Color3B& c = light->getColor();
            // Folds intensity into the scaling from bytes: channel 255 at intensity 0.5 becomes
            // 0.5.
            const float k = light->getIntensity() / 255.0f;
            m.color = Vec3(c.r * k, c.g * k, c.b * k);
            const Mat4 world = light->getNodeToWorldTransform();
            // The translation column of the world matrix is the light's position in the world.
            m.position = Vec3(world.m[12], world.m[13], world.m[14]);
            switch (light->getLightType()) {
            case LightType::AMBIENT:
                m.kind = MeshLight::Kind::AMBIENT;
                break;
            case LightType::DIRECTIONAL:
                m.kind = MeshLight::Kind::DIRECTIONAL;
                m.direction = vec3::normalized(static_cast<const DirectionLight*>(light)->getDirectionInWorld());
                break;
            case LightType::POINT:
                m.kind = MeshLight::Kind::POINT;
                m.range = static_cast<const PointLight*>(light)->getRange();
                break;
            case LightType::SPOT: {
                const auto* spot = static_cast<const SpotLight*>(light);
                m.kind = MeshLight::Kind::SPOT;
                m.direction = vec3::normalized(spot->getDirectionInWorld());
                m.range = spot->getRange();
                m.cosInner = spot->getCosInnerAngle();
                m.cosOuter = spot->getCosOuterAngle();
                break;
            }
            }
            out->push_back(m);
        }
    }
}
} // namespace

// A camera without matching lights gives an empty list; the scene's lights are not used as a
// fallback then.
std::vector<MeshLight> collectLights(const Camera* camera, const Scene* scene, unsigned int lightMask) {
    std::vector<MeshLight> lights;
    // The lights the camera sees; outside a camera's drawing, the scene's.
    if (camera) {
        for (const BaseLight* light : camera->getLights()) addLight(light, lightMask, &lights);
    } else if (scene) {
        for (const BaseLight* light : scene->getLights()) addLight(light, lightMask, &lights);
    }
    return lights;
}

} // namespace cc
