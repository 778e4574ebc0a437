// 3d models: meshes, skeletons, materials, Sprite3D, its cache and the model reader.
#include "engine/three_d/Model.h"
#include "engine/particles/ParticleScript3D.h"
#include "engine/render/TextureCache.h"

#include "engine/base/AsyncTaskPool.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/scene/Scene.h"

#include <GL/glew.h>

#include "engine/three_d/Animation3D.h"
#include "engine/three_d/ModelReaders.h"
#include "engine/files/Image.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace cc {

using making::autoreleased;
using making::dropRef;

namespace {
// The extension comes back lower-cased with its dot. A dot before the last slash belongs to a
// folder: "Hero.GLB" gives ".glb", while "a.b/model" gives an empty string.
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // the bytes of a non-ASCII path can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Guards bundleRegistry. As a function's static it is made on first use, so it does not depend on
// the order in which files are initialised.
std::mutex& bundleRegistryLock() {
    static std::mutex lock;
    return lock;
}
// The bundles made by createBundle and not yet destroyed. Hold bundleRegistryLock for as long as
// the set is in use.
std::set<Bundle3D*>& bundleRegistry() {
    static std::set<Bundle3D*> made;
    return made;
}
} // namespace

// The sum is also the stride through the vertex array, counted in floats: a position of 3, a
// normal of 3 and a texture coordinate of 2 give 8.
int MeshData::vertexFloats() const {
    int n = 0;
    for (const MeshVertexAttrib& a : attributes) n += a.size;
    return n;
}

// ---- Bone3D and Skeleton3D ----------------------------------------------------------------

Bone3D* Bone3D::create(const std::string& name) {
    auto* bone = autoreleased(new Bone3D());
    bone->_name = name;
    return bone;
}

bool Bone3D::addChildBone(Bone3D* child) {
    if (!child) return false;
    // Walks from this bone up to its root. Meeting the child on the way means the link would close
    // a loop, and updateWorldMat would then recurse without end. The walk starts at this bone
    // itself, so a bone cannot be its own child either.
    for (Bone3D* up = this; up; up = up->_parent)
        if (up == child) {
            log("Bone3D: \"%s\" cannot be a child of its own descendant \"%s\"", child->_name.c_str(), _name.c_str());
            return false;
        }
    // A bone has one parent at most, since its world matrix is worked out from a single parent's.
    if (child->_parent) {
        log("Bone3D: \"%s\" already has a parent", child->_name.c_str());
        return false;
    }
    child->_parent = this;
    _children.pushBack(child);
    return true;
}

// Stores the pose only. The world matrices of this bone and its descendants stay as they were
// until updateWorldMat next runs.
void Bone3D::setLocalPose(const Vec3& translation, const Quaternion& rotation, const Vec3& scale) {
    _translation = translation;
    _rotation = rotation;
    _scale = scale;
}

// Works from the parent's world matrix as it stands, then recurses into the children. The parent
// must therefore be up to date first, which Skeleton3D::updateBoneMatrix ensures by starting at
// the roots.
void Bone3D::updateWorldMat() {
    // Only the scale's three diagonal entries are written, so this relies on a new Mat4 being the
    // identity.
    Mat4 scale;
    scale.m[0] = _scale.x;
    scale.m[5] = _scale.y;
    scale.m[10] = _scale.z;
    // Read from the right: a point is scaled first, then rotated, then moved. Another order would
    // let the scale or rotation act on the translation too.
    const Mat4 local = matrix::createTranslation(_translation) * matrix::createRotation(_rotation) * scale;
    _world = _parent ? _parent->_world * local : local;
    for (Bone3D* child : _children) child->updateWorldMat();
}

Skeleton3D* Skeleton3D::create() { return autoreleased(new Skeleton3D()); }

Skeleton3D::~Skeleton3D() = default;

// The three containers refer to the same bones and are cleared together, so that no lookup by name
// or root outlives the list.
void Skeleton3D::removeAllBones() {
    _bones.clear();
    _roots.clear();
    _byName.clear();
}

// Adds the bone and then its whole subtree, depth first. A bone already held is skipped along with
// its children, so adding a tree twice changes nothing. Children linked to a bone after it was
// added must be added themselves.
void Skeleton3D::addBone(Bone3D* bone) {
    if (!bone || _bones.contains(bone)) return;
    _bones.pushBack(bone);
    // The first bone of a name keeps it, because emplace does not replace an entry. A later bone
    // of the same name can be reached by index only.
    _byName.emplace(bone->getName(), bone);
    // Only a bone without a parent counts as a root. One added on its own while it has a parent is
    // posed only when that parent's tree is updated.
    if (!bone->getParentBone()) _roots.pushBack(bone);
    for (Bone3D* child : bone->getChildBones()) addBone(child);
}

Bone3D* Skeleton3D::getBoneByName(const std::string& name) const {
    auto found = _byName.find(name);
    return found == _byName.end() ? nullptr : found->second;
}

Bone3D* Skeleton3D::getBoneByIndex(unsigned int index) const {
    return index < static_cast<unsigned int>(_bones.size()) ? _bones.at(index) : nullptr;
}

Bone3D* Skeleton3D::getRootBone(int index) const {
    return index >= 0 && index < _roots.size() ? _roots.at(index) : nullptr;
}

int Skeleton3D::getBoneIndex(Bone3D* bone) const { return static_cast<int>(_bones.getIndex(bone)); }

// Run this after changing local poses and before reading world matrices, palettes or attach nodes,
// which all use the matrices as last computed.
void Skeleton3D::updateBoneMatrix() {
    for (Bone3D* root : _roots) root->updateWorldMat();
}

// ---- AttachNode ----------------------------------------------------------------

AttachNode* AttachNode::create(Bone3D* attachBone) {
    if (!attachBone) {
        log("AttachNode::create: no bone to attach to");
        return nullptr;
    }
    auto* node = autoreleased(new AttachNode());
    // The node keeps its own reference to the bone, given back in the destructor, so clearing the
    // skeleton does not leave it with a dangling pointer.
    attachBone->retain();
    node->_bone = attachBone;
    return node;
}

AttachNode::~AttachNode() { dropRef(_bone); }

// Without a bone the pose is a default matrix. With one, it is the pose of the last skeleton
// update, as nothing is recomputed here.
Mat4 AttachNode::getBoneTransform() const { return _bone ? _bone->getWorldMat() : Mat4(); }

// The pose goes in as an additional transform, not as the node's own position or rotation, which
// remain for the caller to set. It has to be called again whenever the bone has moved.
void AttachNode::followBone() {
    const Mat4 pose = getBoneTransform();
    setAdditionalTransform(&pose);
}

// ---- MeshSkin ----------------------------------------------------------------

MeshSkin* MeshSkin::create(Skeleton3D* skeleton, const std::vector<std::string>& boneNames,
                           const std::vector<Mat4>& inverseBindPoses) {
    // Bones and inverse bind poses are paired by index, so lists of different lengths cannot be
    // matched up.
    if (!skeleton || boneNames.size() != inverseBindPoses.size()) {
        log("MeshSkin::create: %s", skeleton ? "one inverse bind pose a bone is needed" : "no skeleton");
        return nullptr;
    }
    auto* skin = new MeshSkin();
    for (const std::string& name : boneNames) {
        Bone3D* bone = skeleton->getBoneByName(name);
        if (!bone) {
            log("MeshSkin::create: the skeleton has no bone \"%s\"", name.c_str());
            // No autorelease pool holds the skin yet, so a plain delete frees it.
            delete skin;
            return nullptr;
        }
        skin->_bones.pushBack(bone);
    }
    skin->_inverseBindPoses = inverseBindPoses;
    return autoreleased(skin);
}

// The inverse bind pose takes a vertex from the mesh's space into the bone's space at binding, and
// the bone's world matrix brings it back out at the present pose. A bone still in its bind pose
// gives the identity, so its vertices stay where they were read. Update the skeleton first.
void MeshSkin::computePalette(std::vector<Mat4>* palette) const {
    palette->resize(_inverseBindPoses.size());
    for (size_t i = 0; i < _inverseBindPoses.size(); ++i)
        (*palette)[i] = _bones.at(static_cast<ssize_t>(i))->getWorldMat() * _inverseBindPoses[i];
}

// ---- Mesh ----------------------------------------------------------------

Mesh* Mesh::create(const MeshData& data) {
    auto* mesh = autoreleased(new Mesh());
    mesh->_command.setOwner(mesh);
    mesh->_name = data.name;
    mesh->_data = data;
    // The box is computed from _data, so the data has to be in place before this call.
    mesh->calculateAABB();
    // A null here means the file names no usable texture, and the mesh is then left without one.
    if (Texture2D* texture = textureOf(data)) mesh->setTexture(texture);
    return mesh;
}

namespace {
// Zero stands for a value the file does not set. Only when all four are zero can the mesh use the
// texture that the cache shares under the plain path.
bool engineSampling(const TexParams& p) { return !p.wrapS && !p.wrapT && !p.minFilter && !p.magFilter; }
} // namespace

// Picks among three cases. An image file with no sampling of its own comes straight from the
// cache. An image held inside the model is decoded and cached under the model's key. Where the
// file sets any sampling, the texture is cached under a key that spells out the four values.
Texture2D* Mesh::textureOf(const MeshData& data) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    const TexParams& sampling = data.textureSampling;
    const bool shared = engineSampling(sampling);
    if (!data.texturePath.empty() && shared) return cache->addImage(data.texturePath);
    const bool inModel = data.texturePath.empty();
    // An image inside the model needs both its bytes and a key to cache it under; lacking either,
    // the mesh has no texture.
    if (inModel && (!data.textureBytes || data.textureBytes->empty() || data.textureKey.empty())) return nullptr;
    // Sampled otherwise: a texture of its own, so that sprites showing the same image keep theirs.
    std::string key = inModel ? data.textureKey : data.texturePath;
    // For example, "a.png" with a wrapS of 1 and the rest 0 becomes "a.png#sampled:1,0,0,0".
    // Meshes that agree on image and sampling thus still share one texture.
    if (!shared)
        key += "#sampled:" + std::to_string(sampling.wrapS) + "," + std::to_string(sampling.wrapT) + "," +
               std::to_string(sampling.minFilter) + "," + std::to_string(sampling.magFilter);
    // Looked up before any decoding, so that a second sprite of the same model reuses the texture.
    // One found here had its sampling set when it was first made.
    Texture2D* texture = cache->getTextureForKey(key);
    if (texture) return texture;
    if (inModel) {
        auto* image = new Image();
        // If the bytes cannot be decoded, texture stays null and so does the result.
        if (image->initWithImageData(reinterpret_cast<const unsigned char*>(data.textureBytes->data()),
                                     static_cast<ssize_t>(data.textureBytes->size())))
            texture = cache->addImage(image, key);
        // Gives back the reference from new, whether or not the decoding worked.
        image->release();
    } else {
        texture = cache->addImageAs(data.texturePath, key);
    }
    // Parameters are set only on a texture with a key of its own. Setting them on the shared one
    // would change how every other user of that image is drawn.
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
    // The empty record is a member, so the reference returned stays valid for as long as the mesh
    // does, even for a bad index.
    if (index < 0 || index >= static_cast<int>(_data.attributes.size())) return _noAttribute;
    return _data.attributes[index];
}

// Attributes are stored as floats throughout, so 8 floats a vertex make 32 bytes.
int Mesh::getVertexSizeInBytes() const { return _data.vertexFloats() * static_cast<int>(sizeof(float)); }

ssize_t Mesh::getVertexCount() const {
    const int floats = _data.vertexFloats();
    // A mesh without attributes has a stride of 0, which must not be divided by. Floats left over
    // at the end do not count: 26 floats at a stride of 8 are 3 vertices.
    return floats ? static_cast<ssize_t>(_data.vertices.size() / floats) : 0;
}

void Mesh::setTexture(Texture2D* texture) { replaceRetained(_texture, texture); }

void Mesh::setTexture(const std::string& path) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    // An image that cannot be loaded leaves the present texture in place instead of clearing it.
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

// Takes the first three floats of each vertex as its position, so the position must be the first
// attribute. Bones play no part here; getPosedAABB accounts for them.
void Mesh::calculateAABB() {
    _aabb.reset();
    const int stride = _data.vertexFloats();
    // Besides having no position to read, a stride of 0 would keep the loop below from ever
    // advancing. The box is left in its reset state.
    if (stride < 3) return;
    for (std::size_t i = 0; i + 3 <= _data.vertices.size(); i += stride) {
        const Vec3 p(_data.vertices[i], _data.vertices[i + 1], _data.vertices[i + 2]);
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
    DepthState depth;
    depth.test = true;
    // A translucent colour, say with an alpha of 0.5, leaves the depth buffer alone unless forced,
    // so that things drawn later behind the mesh are not hidden by it.
    depth.write = forceDepthWrite || color.w >= 1;
    queue(renderer, globalZ, transform, Color4F(color.x, color.y, color.z, color.w), depth,
          collectLights(scene, lightMask));
}

// Skinning is all or nothing: 100 vertices need exactly 400 bone indices and 400 weights, four of
// each a vertex. Any other size gives 0 and the mesh is drawn as read. This check is what lets
// skinVertex index both arrays without testing bounds.
size_t Mesh::skinnedVertexCount() const {
    const int stride = _data.vertexFloats();
    const size_t count = stride > 0 ? _data.vertices.size() / static_cast<size_t>(stride) : 0;
    const bool bound = _skin && _data.boneIndices.size() == count * 4 && _data.boneWeights.size() == count * 4;
    return bound ? count : 0;
}

// Fills _skinned with the vertices at the bones' present pose. It is redone on each queueing,
// since the bones may have moved in between.
void Mesh::skinVertices() {
    const int stride = _data.vertexFloats();
    const size_t count = skinnedVertexCount();
    if (count == 0) {
        // With _skinned empty, getDrawnVertices falls back to the vertices as read, so removing a
        // skin takes effect at the next draw.
        _skinned.clear();
        return;
    }
    std::vector<Mat4> palette;
    _skin->computePalette(&palette);
    int normal = -1, offset = 0;
    // Finds where the normal starts by adding up the sizes before it: after a position of 3 it is
    // 3. Without a normal it stays -1, and skinVertex then leaves normals out.
    for (const MeshVertexAttrib& a : _data.attributes) {
        if (a.vertexAttrib == MeshData::ATTRIB_NORMAL) normal = offset;
        offset += a.size;
    }
    // The whole array is copied first so that texture coordinates and other attributes carry over;
    // skinVertex overwrites only positions and normals.
    _skinned = _data.vertices;
    for (size_t v = 0; v < count; ++v) skinVertex(palette, v, &_skinned[v * stride], normal);
}

// Reads from the vertices as loaded, never from out, so poses do not pile up from one draw to the
// next. At a normal of -1 it writes just three floats, otherwise out must have room up to the
// normal's end.
void Mesh::skinVertex(const std::vector<Mat4>& palette, size_t v, float* out, int normal) const {
    const float* in = &_data.vertices[v * static_cast<size_t>(_data.vertexFloats())];
    float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const float w = _data.boneWeights[v * 4 + k];
        const unsigned short b = _data.boneIndices[v * 4 + k];
        // An unused slot has a weight of 0, and a bone number beyond the palette is passed over.
        // The other weights are used as given, without rescaling them to a sum of 1.
        if (w == 0 || b >= palette.size()) continue;
        const float* m = palette[b].m;
        for (int r = 0; r < 3; ++r) {
            // Matrices are column-major, with the translation in entries 12 to 14. With weights of
            // 0.75 and 0.25 on bones moved along x by 4 and by 0, the vertex moves by 3.
            p[r] += w * (m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r]);
            // The translation is left out because a normal is a direction: moving a bone must not
            // change it. The sum is not brought back to unit length here.
            if (normal >= 0) n[r] += w * (m[r] * in[normal] + m[4 + r] * in[normal + 1] + m[8 + r] * in[normal + 2]);
        }
    }
    std::copy(p, p + 3, out);
    if (normal >= 0) std::copy(n, n + 3, out + normal);
}

// Poses each vertex anew on every call, so the cost grows with the mesh. The skeleton's matrices
// must be current, as Sprite3D::getAABB sees to.
AABB Mesh::getPosedAABB() const {
    const size_t count = skinnedVertexCount();
    if (count == 0) return _aabb;
    std::vector<Mat4> palette;
    _skin->computePalette(&palette);
    AABB box;
    for (size_t v = 0; v < count; ++v) {
        float p[3];
        // Passing -1 skips the normal, for which this three-float buffer has no room.
        skinVertex(palette, v, p, -1);
        const Vec3 point(p[0], p[1], p[2]);
        box.updateMinMax(&point, 1);
    }
    return box;
}

// Poses the vertices, describes their layout, mixes the node's colour with the material's and
// hands the result to the renderer as a command. A hidden mesh, or one without indices or a usable
// position, queues nothing.
void Mesh::queue(Renderer* renderer, float globalZ, const Mat4& transform, const Color4F& color,
                 const DepthState& depth, std::vector<MeshLight> lights) {
    if (!renderer) return;
    // Counted before the tests below, so the draw count includes calls in which the mesh was
    // hidden or empty.
    ++_draws;
    if (!_visible || _data.indices.empty()) return;
    // Must come before getDrawnVertices, which chooses between the posed and the loaded vertices
    // by whether _skinned is empty. The geometry then points into the mesh's own arrays.
    skinVertices();
    MeshCommand::Geometry geometry;
    const std::vector<float>& vertices = getDrawnVertices();
    geometry.vertices = vertices.data();
    geometry.vertexCount = static_cast<size_t>(getVertexCount());
    geometry.indices = _data.indices.data();
    geometry.indexCount = _data.indices.size();
    MeshVertexLayout& layout = geometry.layout;
    layout.stride = _data.vertexFloats();
    // Marks the position as not found until the loop meets one. Position 3, normal 3 and texture
    // coordinate 2 give offsets 0, 3 and 6 with a stride of 8.
    layout.position = -1;
    int offset = 0;
    for (const MeshVertexAttrib& a : _data.attributes) {
        // An attribute of an unexpected size is not used, but the offset still moves past it so
        // that those after it are found in the right place.
        if (a.vertexAttrib == MeshData::ATTRIB_POSITION && a.size == 3) layout.position = offset;
        if (a.vertexAttrib == MeshData::ATTRIB_NORMAL && a.size == 3) layout.normal = offset;
        if (a.vertexAttrib == MeshData::ATTRIB_TEX_COORD && a.size == 2) layout.texCoord = offset;
        offset += a.size;
    }
    if (layout.position < 0) return;
    // Cut-out and opaque materials take the node's opacity only; a cut-out compares the
    // texture's alpha times the material's with its cutoff.
    const bool ownAlpha = _data.alphaMode == MeshData::ALPHA_BLEND;
    // A node alpha of 0.5 with a material opacity of 0.8 gives 0.4 for a blended material, while
    // an opaque or cut-out one stays at 0.5.
    const Color4F material(color.r * _data.diffuseColor.x, color.g * _data.diffuseColor.y,
                           color.b * _data.diffuseColor.z, color.a * (ownAlpha ? _data.opacity : 1.0f));
    // Dividing the cutoff by the opacity gives the same result as multiplying the texture's alpha
    // by it: a cutoff of 0.5 at an opacity of 0.8 becomes 0.625. At zero opacity the 2 lies above
    // any texture alpha, so nothing passes.
    const float cutoff = _data.opacity > 0 ? _data.alphaCutoff / _data.opacity : 2.0f;
    DepthState state = depth;
    if (material.a < 1 && !depth.write) state.write = false;
    // Premultiplied blending takes colours already times their alpha.
    const bool premultiply = _blendFunc.src == GL_ONE;
    // A red of 0.8 at an alpha of 0.5 becomes 0.4. The alpha itself is passed on unchanged.
    const Color4F drawn = premultiply ? Color4F(material.r * material.a, material.g * material.a, material.b * material.a, material.a)
                                      : material;
    _command.init(globalZ, renderer, geometry, _texture, drawn, _blendFunc, transform, state, std::move(lights));
    _command.setAlphaMode(_data.alphaMode, cutoff);
    _command.setMaterial(_material);
    // The depth depends on the camera looking on, so it is set only while one is drawing.
    if (const Camera* camera = Camera::getVisitingCamera()) _command.setDepthInView(camera->getDepthInView(transform));
    renderer->addCommand(&_command);
}

// ---- Sprite3DMaterial ----------------------------------------------------------------

namespace {
// One prototype for each type, with and without skinning. The map owns a reference to each, and
// callers are given clones, so changing a sprite's material leaves the prototype alone.
std::map<std::pair<int, bool>, Sprite3DMaterial*>& builtInMaterials() {
    static std::map<std::pair<int, bool>, Sprite3DMaterial*> materials;
    return materials;
}
// Materials parsed from files, keyed by the path as given. Each holds a reference that
// releaseCachedMaterial gives back.
std::map<std::string, Material*>& cachedMaterials() {
    static std::map<std::string, Material*> materials;
    return materials;
}
// Indexed by MaterialType, so the order must follow the enum's values below CUSTOM. A type added
// there needs a name here, or the lookup runs past the end.
const char* const kBuiltInNames[] = {"unlit", "unlit_notex", "vertex_lit", "diffuse", "diffuse_notex", "bumped_diffuse"};
} // namespace

// Does nothing while the prototypes exist, so it can be called before each lookup. After
// releaseBuiltInMaterial the next call makes them again.
void Sprite3DMaterial::createBuiltInMaterial() {
    auto& made = builtInMaterials();
    if (!made.empty()) return;
    for (int type = 0; type < static_cast<int>(MaterialType::CUSTOM); ++type)
        for (bool skinned : {false, true}) {
            // Not autoreleased: the reference from new is the one the map keeps.
            auto* material = new Sprite3DMaterial();
            material->_type = static_cast<MaterialType>(type);
            material->setName(std::string(kBuiltInNames[type]) + (skinned ? "_skinned" : ""));
            // The technique is given no passes here, which leaves the mesh to the built-in
            // programs.
            Technique* technique = Technique::create(material);
            technique->setName(material->getName());
            material->addTechnique(technique);
            made[{type, skinned}] = material;
        }
}

void Sprite3DMaterial::releaseBuiltInMaterial() {
    for (auto& entry : builtInMaterials()) entry.second->release();
    builtInMaterials().clear();
}

// Makes the prototypes on first need. CUSTOM is not among them, so asking for it logs a line and
// gives null.
Sprite3DMaterial* Sprite3DMaterial::createBuiltInMaterial(MaterialType type, bool skinned) {
    createBuiltInMaterial();
    auto found = builtInMaterials().find({static_cast<int>(type), skinned});
    if (found == builtInMaterials().end()) {
        log("Sprite3DMaterial: no built-in material of type %d", static_cast<int>(type));
        return nullptr;
    }
    return static_cast<Sprite3DMaterial*>(found->second->clone());
}

// The file is parsed once for each path and copied for each caller. A failed parse is not
// remembered, so the next call tries the file again.
Sprite3DMaterial* Sprite3DMaterial::createWithFilename(const std::string& path) {
    auto& cache = cachedMaterials();
    auto found = cache.find(path);
    if (found == cache.end()) {
        Material* parsed = Material::createWithFilename(path);
        if (!parsed) return nullptr;
        // This is the cache's own reference, which keeps the parsed material alive between calls.
        parsed->retain();
        found = cache.emplace(path, parsed).first;
    }
    auto* material = new Sprite3DMaterial();
    material->_type = MaterialType::CUSTOM;
    found->second->copyInto(material);
    material->autorelease();
    return material;
}

Sprite3DMaterial* Sprite3DMaterial::createWithGLStateProgram(GLProgramState* programState) {
    // Without a program state there is nothing to build a technique from, and the result is null.
    if (!programState) return nullptr;
    auto* material = new Sprite3DMaterial();
    material->addTechnique(Technique::createWithGLProgramState(material, programState));
    material->autorelease();
    return material;
}

// The next createWithFilename reads the file again. Materials handed out earlier are separate
// copies.
void Sprite3DMaterial::releaseCachedMaterial() {
    for (auto& entry : cachedMaterials()) entry.second->release();
    cachedMaterials().clear();
}

Material* Sprite3DMaterial::clone() const {
    auto* copy = new Sprite3DMaterial();
    // copyInto works on the Material part, so the type, which belongs to this class, is copied on
    // its own.
    copy->_type = _type;
    copyInto(copy);
    copy->autorelease();
    return copy;
}

// ---- Bundle3D ----------------------------------------------------------------

Bundle3D* Bundle3D::createBundle() {
    // The new bundle is recorded so that destroyBundle can recognise it. The caller owns it and
    // returns it there.
    auto* bundle = new Bundle3D();
    std::lock_guard<std::mutex> hold(bundleRegistryLock());
    bundleRegistry().insert(bundle);
    return bundle;
}

void Bundle3D::destroyBundle(Bundle3D* bundle) {
    if (!bundle) return;
    {
        // The inner scope releases the lock before the bundle is deleted, so the destructor does
        // not run while it is held.
        std::lock_guard<std::mutex> hold(bundleRegistryLock());
        // Erasing doubles as the test of origin. A bundle on the stack or inside another object
        // was never recorded, and deleting it here would free memory that its owner also frees.
        if (!bundleRegistry().erase(bundle)) {
            log("Bundle3D::destroyBundle: the bundle was not made by createBundle; its owner frees it");
            return;
        }
    }
    delete bundle;
}

// Checks the extension first and looks for the file second. The full path is written only on
// success, so createAsync can take an empty one to mean there is nothing to read.
bool Bundle3D::locateModel(const std::string& path, std::string* fullPath) {
    const std::string ext = lowerExtension(path);
    if (ext == ".c3b" || ext == ".c3t") {
        log("Bundle3D: \"%s\" is in the engine's own model format, which this engine does not read", path.c_str());
        return false;
    }
    if (ext != ".obj" && ext != ".gltf" && ext != ".glb") {
        log("Bundle3D: \"%s\" is no model file this engine reads (.obj, .gltf, .glb)", path.c_str());
        return false;
    }
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    if (full.empty() || !FileUtils::getInstance()->isFileExist(full)) {
        log("Bundle3D: the model \"%s\" does not exist", path.c_str());
        return false;
    }
    *fullPath = full;
    return true;
}

std::shared_ptr<const ModelData> Bundle3D::readModelAt(const std::string& fullPath, const std::string& name) {
    const std::string ext = lowerExtension(fullPath);
    if (ext == ".gltf" || ext == ".glb") return model_files::readGltf(fullPath, name);
    return model_files::readObj(fullPath, name);
}

std::shared_ptr<const ModelData> Bundle3D::readModel(const std::string& path) {
    std::string full;
    return locateModel(path, &full) ? readModelAt(full, path) : nullptr;
}

// Asking again for the loaded path keeps the model. Any other path clears the bundle first, so a
// failed load leaves it empty and not holding the previous model.
bool Bundle3D::load(const std::string& path) {
    if (!_path.empty() && path == _path) return true;
    clear();
    auto model = readModel(path);
    if (!model) return false;
    _path = path;
    _model = std::move(model);
    return true;
}

void Bundle3D::clear() {
    _path.clear();
    _model.reset();
}

// Gives one entry for each mesh that names a material, so two meshes with the same material give
// two entries. The list passed in is emptied first.
bool Bundle3D::loadMaterials(MaterialDatas* materials) {
    if (!_model || !materials) {
        log("Bundle3D::loadMaterials: no model is loaded");
        return false;
    }
    materials->materials.clear();
    for (const MeshData& mesh : _model->meshes)
        if (!mesh.materialName.empty()) materials->materials.push_back({mesh.materialName, mesh.texturePath});
    return true;
}

bool Bundle3D::loadNodes(NodeDatas* nodes) {
    if (!_model || !nodes) {
        log("Bundle3D::loadNodes: no model is loaded");
        return false;
    }
    nodes->meshNames.clear();
    for (const MeshData& mesh : _model->meshes) nodes->meshNames.push_back(mesh.name);
    return true;
}

// Takes the first mesh of that name that has bones, and fills in the bone names only. Without a
// match, skin is left untouched.
bool Bundle3D::loadSkinData(const std::string& id, SkinData* skin) {
    if (_model && skin)
        for (const MeshData& mesh : _model->meshes)
            if (mesh.name == id && !mesh.skinBones.empty()) {
                skin->boneNames = mesh.skinBones;
                return true;
            }
    log("Bundle3D::loadSkinData: \"%s\" holds no skin \"%s\"", _path.c_str(), id.c_str());
    return false;
}

// An empty id accepts whichever clip comes first. The clip is copied, so the caller's data does
// not depend on the bundle afterwards.
bool Bundle3D::loadAnimationData(const std::string& id, Animation3DData* animation) {
    if (_model && animation)
        for (const auto& clip : _model->animations)
            if (id.empty() || clip.first == id) {
                *animation = *clip.second;
                return true;
            }
    log("Bundle3D::loadAnimationData: \"%s\" holds no animation \"%s\"", _path.c_str(), id.c_str());
    return false;
}

namespace {
// Each node's rest pose in the model's space (the reader has refused cycles).
std::vector<Mat4> restPoses(const ModelData& model) {
    const std::size_t count = model.nodes.size();
    std::vector<Mat4> world(count);
    // Marks the nodes whose world matrix is final. Nodes may be listed before their parents, so
    // one pass in list order would not do.
    std::vector<char> done(count, 0);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < count; ++i) {
        // Walk up to the nearest node already posed, then pose back down.
        for (std::size_t at = i; !done[at];) {
            // Collects the unposed nodes from this one upwards. If node 0 is a child of node 2 and
            // node 2 is a root, the chain is 0, 2.
            chain.push_back(at);
            const int parent = model.nodes[at].parent;
            if (parent < 0 || static_cast<std::size_t>(parent) >= count) break;
            at = static_cast<std::size_t>(parent);
        }
        // Goes through the chain backwards so that each parent is posed before its child. In that
        // example node 2 comes first, then node 0, and the outer loop later finds node 2 done.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const ModelNode& node = model.nodes[*it];
            Mat4 scale;
            scale.m[0] = node.scale.x;
            scale.m[5] = node.scale.y;
            scale.m[10] = node.scale.z;
            const Mat4 local = matrix::createTranslation(node.translation) * matrix::createRotation(node.rotation) * scale;
            world[*it] = node.parent >= 0 ? world[static_cast<std::size_t>(node.parent)] * local : local;
            done[*it] = 1;
        }
        chain.clear();
    }
    return world;
}
} // namespace

// Returns the triangles as a flat list of points in index order, three to a triangle, with skinned
// meshes in their rest pose. A model that cannot be read gives an empty list.
std::vector<Vec3> Bundle3D::getTrianglesList(const std::string& path) {
    std::vector<Vec3> points;
    auto model = readModel(path);
    if (!model) return points;
    // Meshes of a node tree are placed as their skins put them at rest.
    const std::vector<Mat4> poses = restPoses(*model);
    std::map<std::string, std::size_t> nodeOf;
    // When names repeat, the first node of a name is kept, as emplace leaves an existing entry
    // alone.
    for (std::size_t i = 0; i < model->nodes.size(); ++i) nodeOf.emplace(model->nodes[i].name, i);
    for (const MeshData& mesh : model->meshes) {
        std::vector<Mat4> palette;
        for (std::size_t b = 0; b < mesh.skinBones.size() && b < mesh.inverseBindPoses.size(); ++b) {
            auto found = nodeOf.find(mesh.skinBones[b]);
            // The same product as MeshSkin::computePalette, taken from the rest poses, so no
            // skeleton has to be built. A bone name without a node counts as standing at the
            // origin.
            palette.push_back((found == nodeOf.end() ? Mat4() : poses[found->second]) * mesh.inverseBindPoses[b]);
        }
        const int stride = mesh.vertexFloats();
        for (unsigned int index : mesh.indices) {
            const std::size_t at = static_cast<std::size_t>(index) * stride;
            if (at + 3 > mesh.vertices.size()) continue;
            const Vec3 p(mesh.vertices[at], mesh.vertices[at + 1], mesh.vertices[at + 2]);
            // A mesh without a skin, or with bone data too short for this vertex, gives the
            // position as read. Index 5 needs at least 24 entries, four for each of vertices 0 to
            // 5.
            if (palette.empty() || mesh.boneIndices.size() < (index + 1u) * 4u || mesh.boneWeights.size() < (index + 1u) * 4u) {
                points.push_back(p);
                continue;
            }
            Vec3 sum;
            // The weighted sum of Mesh::skinVertex, for positions alone.
            for (int k = 0; k < 4; ++k) {
                const float w = mesh.boneWeights[index * 4u + k];
                const unsigned short b = mesh.boneIndices[index * 4u + k];
                if (w == 0 || b >= palette.size()) continue;
                const Vec3 q = vec3::transformPoint(palette[b], p);
                sum = Vec3(sum.x + w * q.x, sum.y + w * q.y, sum.z + w * q.z);
            }
            points.push_back(sum);
        }
    }
    return points;
}

// Model renders of particle scripts draw a model's triangles: the particles folder sits
// below this one, so this reader is handed to it.
namespace {
// The comma expression registers the reader while this file's globals are initialised; the
// constant exists only to have something to initialise.
const bool g_particleModels = (setParticleModelReader(&Bundle3D::getTrianglesList), true);
} // namespace

// ---- Sprite3DCache ----------------------------------------------------------------

namespace {
// Held as a function's static so that the pointer is ready even for a caller running during static
// initialisation.
Sprite3DCache*& sharedCache() {
    static Sprite3DCache* cache = nullptr;
    return cache;
}
} // namespace

// Creation and lookups take no lock, so the cache must stay on one thread. Sprite3D::createAsync
// keeps to this by leaving the cache out of its reading half.
Sprite3DCache* Sprite3DCache::getInstance() {
    if (!sharedCache()) sharedCache() = new Sprite3DCache();
    return sharedCache();
}

// Empties the cache but keeps the object, so pointers from getInstance stay valid.
void Sprite3DCache::destroyInstance() {
    if (sharedCache()) sharedCache()->removeAllSprite3DData();
}

std::shared_ptr<const ModelData> Sprite3DCache::getModel(const std::string& key) const {
    auto found = _models.find(key);
    return found == _models.end() ? nullptr : found->second;
}

void Sprite3DCache::addModel(const std::string& key, std::shared_ptr<const ModelData> model) {
    // A null model is not stored, so a failed read cannot later pass for a cached one. A model
    // already under the key is replaced.
    if (model) _models[key] = std::move(model);
}

// Drops only the cache's share of the model. A load still holding it keeps it alive until it is
// done.
void Sprite3DCache::removeSprite3DData(const std::string& key) { _models.erase(key); }
void Sprite3DCache::removeAllSprite3DData() { _models.clear(); }

// ---- Sprite3D ----------------------------------------------------------------

Sprite3D::Sprite3D() {
    _skeleton = Skeleton3D::create();
    // create returns an autoreleased skeleton, so the sprite takes a reference of its own, dropped
    // in the destructor.
    _skeleton->retain();
}

Sprite3D::~Sprite3D() {
    // The attachment map holds a counted reference to each node, which clearing the map alone
    // would not give back.
    removeAllAttachNode();
    dropRef(_skeleton);
}

bool Sprite3D::init() { return Node::init(); }

void Sprite3D::addMesh(Mesh* mesh) {
    if (mesh) _meshes.pushBack(mesh);
}

// The order matters: bones are posed first, then the attach nodes follow them, and the meshes are
// skinned last from the same pose. The first two happen even with no renderer or meshes, so
// attached nodes keep up with the skeleton.
void Sprite3D::draw(Renderer* renderer, const Mat4& transform) {
    _skeleton->updateBoneMatrix();
    updateAttachNodes();
    if (!renderer || _meshes.empty()) return;
    const Color4B shown = displayedColorOf(this);
    const Color4F color(shown.r / 255.0f, shown.g / 255.0f, shown.b / 255.0f, shown.a / 255.0f);
    // Collected once for the sprite, since its meshes share one light mask; each mesh is passed a
    // copy.
    std::vector<MeshLight> lights = collectLights(getScene(), _lightMask);
    DepthState depth;
    depth.test = true;
    // Looks at the node's alpha alone. The opacity of a mesh's own material is not known at this
    // point.
    depth.write = _forceDepthWrite || color.a >= 1;
    depth.cull = _cullFaceEnabled;
    depth.cullFace = _cullFace;
    for (Mesh* mesh : _meshes) mesh->queue(renderer, getGlobalZOrder(), transform, color, depth, lights);
}

namespace {
void addLight(const BaseLight* light, unsigned int mask, std::vector<MeshLight>* out) {
    {
        // The light's flag must share a bit with the mask: a flag of 2 passes a mask of 3 but not
        // a mask of 1.
        if (light->isEnabled() && (static_cast<unsigned int>(light->getLightFlag()) & mask)) {
            MeshLight m;
            const Color3B& c = light->getColor();
            // Folds the byte range and the intensity into one factor: a channel of 255 at an
            // intensity of 0.5 becomes 0.5. An intensity above 1 can take a channel past 1.
            const float k = light->getIntensity() / 255.0f;
            m.color = Vec3(c.r * k, c.g * k, c.b * k);
            const Mat4 world = light->getNodeToWorldTransform();
            // The translation column of the world matrix is where the light stands.
            m.position = Vec3(world.m[12], world.m[13], world.m[14]);
            // The type decides which class the light is cast to, with no check at run time, so
            // getLightType must agree with the object's real class.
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

// With neither a camera drawing nor a scene, the list is empty.
std::vector<MeshLight> collectLights(const Scene* scene, unsigned int lightMask) {
    std::vector<MeshLight> lights;
    // The lights the camera drawing now sees; outside a camera's drawing, the scene's.
    if (const Camera* camera = Camera::getVisitingCamera()) {
        for (const BaseLight* light : camera->getLights()) addLight(light, lightMask, &lights);
    } else if (scene) {
        for (const BaseLight* light : scene->getLights()) addLight(light, lightMask, &lights);
    }
    return lights;
}

Sprite3D* Sprite3D::create() { return making::autoreleasedIf(new Sprite3D(), true); }

Sprite3D* Sprite3D::create(const std::string& modelPath) {
    auto* sprite = new Sprite3D();
    return making::autoreleasedIf(sprite, sprite->initWithFile(modelPath));
}

Sprite3D* Sprite3D::create(const std::string& modelPath, const std::string& texturePath) {
    Sprite3D* sprite = create(modelPath);
    // Applied after the model is built, so it replaces the textures the model brought along on
    // every mesh.
    if (sprite) sprite->setTexture(texturePath);
    return sprite;
}

// The cache is keyed by the path as given, so two spellings of one file are read and kept
// separately. If reading fails, the sprite keeps whatever it held.
bool Sprite3D::initWithFile(const std::string& path) {
    auto model = Sprite3DCache::getInstance()->getModel(path);
    if (!model) {
        model = Bundle3D::readModel(path);
        if (!model) return false;
        Sprite3DCache::getInstance()->addModel(path, model);
    }
    _modelPath = path;
    buildFrom(*model);
    return true;
}

// Replaces the sprite's whole content. The skeleton is built before the meshes, because skins look
// up their bones in it by name.
void Sprite3D::buildFrom(const ModelData& model) {
    _meshes.clear();
    // Done before the bones are cleared, so that no attach node goes on following a bone of the
    // previous model.
    removeAllAttachNode();
    _skeleton->removeAllBones();
    // The model's nodes become bones; children are linked before the roots are added, so
    // that adding a root adds its whole tree. The reader has refused cycles.
    std::vector<Bone3D*> bones;
    bones.reserve(model.nodes.size());
    for (const ModelNode& node : model.nodes) {
        Bone3D* bone = Bone3D::create(node.name);
        bone->setLocalPose(node.translation, node.rotation, node.scale);
        bones.push_back(bone);
    }
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const int parent = model.nodes[i].parent;
        // A parent number outside the list is ignored, which leaves that bone a root.
        if (parent >= 0 && static_cast<std::size_t>(parent) < bones.size()) bones[parent]->addChildBone(bones[i]);
    }
    // Each root brings in its tree depth first, so a bone's index in the skeleton can differ from
    // its node's index in the model.
    for (Bone3D* bone : bones)
        if (!bone->getParentBone()) _skeleton->addBone(bone);
    // Gives the bones their rest poses at once, so that they can be read before the first draw.
    _skeleton->updateBoneMatrix();
    for (const MeshData& data : model.meshes) {
        Mesh* mesh = Mesh::create(data);
        // When a bone is missing, MeshSkin::create logs it and returns null, and the mesh is then
        // drawn unskinned.
        if (!data.skinBones.empty()) mesh->setSkin(MeshSkin::create(_skeleton, data.skinBones, data.inverseBindPoses));
        _meshes.pushBack(mesh);
    }
}

void Sprite3D::createAsync(const std::string& modelPath, const AsyncCallback& callback, void* userParam) {
    // An empty texture path keeps the model's own textures.
    createAsync(modelPath, "", callback, userParam);
}

void Sprite3D::createAsync(const std::string& modelPath, const std::string& texturePath, const AsyncCallback& callback,
                           void* userParam) {
    // The file is read on the IO thread; the sprite is made on the main thread.
    struct Load {
        std::string model, texture;
        AsyncCallback callback;
        void* user;
        std::shared_ptr<const ModelData> data;
        std::string fullPath;  // empty: nothing to read (cached, or not found)
    };
    // Shared by the two halves, so that a load the pool drops unstarted is freed with them.
    auto load = std::make_shared<Load>(
        Load{modelPath, texturePath, callback, userParam, Sprite3DCache::getInstance()->getModel(modelPath), ""});
    // The file is looked up before the task is queued, so the IO half needs only the path found.
    // If the lookup fails, that path stays empty and the callback receives a null sprite.
    if (!load->data) Bundle3D::locateModel(modelPath, &load->fullPath);
    AsyncTaskPool::getInstance()->enqueue(
        AsyncTaskPool::TaskType::TASK_IO,
        [load](void*) {
            const std::shared_ptr<Load>& done = load;
            Sprite3D* sprite = nullptr;
            // Still null if the file was not found or could not be read; the callback is called
            // either way.
            if (done->data) {
                // The cache and the scene objects are touched only in this half, which belongs to
                // the main thread.
                Sprite3DCache::getInstance()->addModel(done->model, done->data);
                sprite = new Sprite3D();
                sprite->_modelPath = done->model;
                sprite->buildFrom(*done->data);
                sprite->autorelease();
                if (!done->texture.empty()) sprite->setTexture(done->texture);
            }
            if (done->callback) done->callback(sprite, done->user);
        },
        nullptr,
        [load]() {
            // Works on the shared Load alone. The other half reads data without a lock, which
            // relies on the pool finishing this one first.
            if (!load->fullPath.empty()) load->data = Bundle3D::readModelAt(load->fullPath, load->model);
        });
}

void Sprite3D::setTexture(Texture2D* texture) {
    for (Mesh* mesh : _meshes) mesh->setTexture(texture);
}

void Sprite3D::setTexture(const std::string& path) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    // A failed load leaves every mesh with the texture it had.
    if (texture) setTexture(texture);
}

void Sprite3D::setMaterial(Material* material) { setMaterial(material, -1); }

void Sprite3D::setMaterial(Material* material, int meshIndex) {
    // With -1 all meshes share the one material object, so a later change to it shows on each of
    // them.
    if (meshIndex == -1) {
        for (Mesh* mesh : _meshes) mesh->setMaterial(material);
    } else if (meshIndex >= 0 && meshIndex < _meshes.size()) {
        _meshes.at(meshIndex)->setMaterial(material);
    } else {
        log("Sprite3D::setMaterial: no mesh %d", meshIndex);
    }
}

Material* Sprite3D::getMaterial(int meshIndex) const {
    // Here -1 does not mean all meshes; like any index out of range, it gives null.
    return meshIndex >= 0 && meshIndex < _meshes.size() ? _meshes.at(meshIndex)->getMaterial() : nullptr;
}

// Chooses by lighting and texture: a textured mesh gets DIFFUSE with light and UNLIT without.
// Texture and skin are looked at now, so call it again after changing either. Each mesh receives a
// clone of its own.
void Sprite3D::genMaterial(bool useLight) {
    using Type = Sprite3DMaterial::MaterialType;
    for (Mesh* mesh : _meshes) {
        const bool textured = mesh->getTexture() != nullptr;
        const Type type = useLight ? (textured ? Type::DIFFUSE : Type::DIFFUSE_NOTEX) : (textured ? Type::UNLIT : Type::UNLIT_NOTEX);
        mesh->setMaterial(Sprite3DMaterial::createBuiltInMaterial(type, mesh->getSkin() != nullptr));
    }
}

Mesh* Sprite3D::getMeshByIndex(int index) const {
    return index >= 0 && index < _meshes.size() ? _meshes.at(index) : nullptr;
}

Mesh* Sprite3D::getMeshByName(const std::string& name) const {
    for (Mesh* mesh : _meshes)
        if (mesh->getName() == name) return mesh;
    return nullptr;
}

// Gives the node already made for the bone, or makes one as a child of the sprite. Repeated calls
// thus return the same node, and an unknown bone gives null.
AttachNode* Sprite3D::getAttachNode(const std::string& boneName) {
    auto found = _attachments.find(boneName);
    if (found != _attachments.end()) return found->second;
    Bone3D* bone = _skeleton->getBoneByName(boneName);
    if (!bone) return nullptr;
    AttachNode* node = AttachNode::create(bone);
    // This reference belongs to the attachment map and is separate from the parent's, so the map's
    // pointer stays valid even if the node is taken out of the sprite.
    node->retain();
    addChild(node);
    _attachments[boneName] = node;
    // Places the node on its bone straight away; otherwise it would sit at the sprite's origin
    // until the next draw.
    _skeleton->updateBoneMatrix();
    node->followBone();
    return node;
}

void Sprite3D::updateAttachNodes() {
    for (auto& entry : _attachments) entry.second->followBone();
}

void Sprite3D::removeAttachNode(const std::string& boneName) {
    auto found = _attachments.find(boneName);
    if (found == _attachments.end()) return;
    AttachNode* node = found->second;
    // removeAllAttachNode passes the map's own key as boneName, so after this erase the name may
    // be gone and must not be read below.
    _attachments.erase(found);
    // A node that has been moved under another parent stays there, and only the map's reference is
    // given up.
    if (node->getParent() == this) removeChild(node);
    node->release();
}

void Sprite3D::removeAllAttachNode() {
    while (!_attachments.empty()) removeAttachNode(_attachments.begin()->first);
}

// Works out the box in world space on every call, from the visible meshes at their present pose.
// The reference returned is to a member that the next call overwrites, so copy it to keep it.
const AABB& Sprite3D::getAABB() const {
    _aabb.reset();
    _skeleton->updateBoneMatrix();
    for (Mesh* mesh : _meshes)
        if (mesh->isVisible()) _aabb.merge(mesh->getPosedAABB());
    // The meshes' boxes are merged in the model's space and transformed once. Under a rotation the
    // result can be larger than the tightest box round the vertices.
    _aabb.transform(getNodeToWorldTransform());
    return _aabb;
}

void Sprite3D::setBlendFunc(const BlendFunc& blend) {
    _blendFunc = blend;
    // Reaches only the meshes held now; one added later with addMesh keeps its own blending.
    for (Mesh* mesh : _meshes) mesh->setBlendFunc(blend);
}

void Sprite3D::setForce2DQueue(bool force) {
    for (Mesh* mesh : _meshes) mesh->setForce2DQueue(force);
}

} // namespace cc
