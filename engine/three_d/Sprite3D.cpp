/*
 * Turns model data, cached or freshly read, into meshes and a bone tree, and queues the meshes for
 * drawing. Both the direct and the asynchronous load end in buildFrom, which replaces meshes,
 * bones and attachment nodes together. The skeleton object itself lives as long as the sprite and
 * is only emptied and refilled. Wherever bone poses are used, the bone matrices are recomputed
 * first, then the attachment nodes or bounds that depend on them.
 */
#include "engine/three_d/Sprite3D.h"
#include "engine/three_d/MeshSkin.h"
#include "engine/three_d/Sprite3DCache.h"
#include "engine/three_d/Sprite3DMaterial.h"
#include "engine/render/TextureCache.h"
#include "engine/three_d/Animation3D.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"

namespace cc {

using making::dropRef;

Sprite3D::Sprite3D() {
    _skeleton = Skeleton3D::create();
    _skeleton->retain();
}

// Attachment nodes go first, while the skeleton whose bones they follow is still held and the
// sprite can still remove children.
Sprite3D::~Sprite3D() {
    removeAllAttachNode();
    dropRef(_skeleton);
}

bool Sprite3D::init() { return Node::init(); }

void Sprite3D::addMesh(Mesh* mesh) {
    if (mesh) _meshes.pushBack(mesh);
}

// Bones and attachment nodes are brought up to date before the early return, so attachments keep
// following even when the sprite has no mesh to draw.
void Sprite3D::draw(Renderer* renderer, const Mat4& transform) {
    _skeleton->updateBoneMatrix();
    updateAttachNodes();
    if (!renderer || _meshes.empty()) return;
    const Color4B shown = displayedColorOf(this);
    const Color4F color(shown.r / 255.0f, shown.g / 255.0f, shown.b / 255.0f, shown.a / 255.0f);
    // The camera drawing: its lights, and each visit's own commands.
    const Camera* camera = renderer->getDrawingCamera();
    std::vector<MeshLight> lights = collectLights(camera, getScene(), _lightMask);
    DepthState depth;
    depth.test = true;
    // A see-through sprite does not write depth unless forced, so that it does not hide what is
    // drawn behind it later. Alpha 255 gives exactly 1 and writes; 254 gives about 0.996 and does
    // not.
    depth.write = _forceDepthWrite || color.a >= 1;
    depth.cull = _cullFaceEnabled;
    depth.cullFace = _cullFace;
    for (Mesh* mesh : _meshes) mesh->queue(renderer, camera, getGlobalZOrder(), transform, color, depth, lights);
}

Sprite3D* Sprite3D::create() { return making::autoreleasedIf(new Sprite3D(), true); }

Sprite3D* Sprite3D::create(const std::string& modelPath) {
    auto* sprite = new Sprite3D();
    return making::autoreleasedIf(sprite, sprite->initWithFile(modelPath));
}

Sprite3D* Sprite3D::create(const std::string& modelPath, const std::string& texturePath) {
    Sprite3D* sprite = create(modelPath);
    // When the texture does not load, the sprite is still returned, with the textures its meshes
    // already had.
    if (sprite) sprite->setTexture(texturePath);
    return sprite;
}

bool Sprite3D::initWithFile(const std::string& path) {
    auto model = Sprite3DCache::getInstance()->getModel(path);
    if (!model) {
        model = Bundle3D::readModel(path);
        // A failed read adds nothing to the cache, so the next attempt reads the file again.
        if (!model) return false;
        Sprite3DCache::getInstance()->addModel(path, model);
    }
    _modelPath = path;
    buildFrom(model);
    return true;
}

void Sprite3D::buildFrom(const std::shared_ptr<const ModelData>& shared) {
    const ModelData& model = *shared;
    _meshes.clear();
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
    // A parent index outside the nodes, such as -1, leaves the bone a root. Adding the roots then
    // stores bones depth first, so a bone's index in the skeleton can differ from its node index:
    // parents -1, 0, 0, 1 give the order 0, 1, 3, 2, and node 3 becomes bone 2.
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const int parent = model.nodes[i].parent;
        if (parent >= 0 && static_cast<std::size_t>(parent) < bones.size()) bones[parent]->addChildBone(bones[i]);
    }
    for (Bone3D* bone : bones)
        if (!bone->getParentBone()) _skeleton->addBone(bone);
    _skeleton->updateBoneMatrix();
    // Each pointer made here refers to one MeshData but shares ownership of the whole ModelData,
    // so the model stays alive as long as such a pointer does.
    for (const MeshData& data : model.meshes) {
        // The meshes draw the model's own data: it is held (and counted) once, however many
        // sprites show it.
        Mesh* mesh = Mesh::create(std::shared_ptr<const MeshData>(shared, &data));
        if (!data.skinBones.empty()) mesh->setSkin(MeshSkin::create(_skeleton, data.skinBones, data.inverseBindPoses));
        _meshes.pushBack(mesh);
    }
}

void Sprite3D::createAsync(const std::string& modelPath, const AsyncCallback& callback, void* userParam) {
    createAsync(modelPath, "", callback, userParam);
}

// The cache lookup and the search for the file happen here, in the caller's thread; the IO half
// only fills in the data, and the finishing half touches the cache, the nodes and the textures.
// userParam is handed back untouched, so what it points to must last until the callback.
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
    // A cached model leaves fullPath empty, which makes the IO half skip the read.
    if (!load->data) Bundle3D::locateModel(modelPath, &load->fullPath);
    AsyncTaskPool::getInstance()->enqueue(
        AsyncTaskPool::TaskType::TASK_IO,
        [load](void*) {
            const std::shared_ptr<Load>& done = load;
            Sprite3D* sprite = nullptr;
            // No data means the read failed or the file was not found; the sprite then stays null
            // and the callback still runs.
            if (done->data) {
                Sprite3DCache::getInstance()->addModel(done->model, done->data);
                sprite = new Sprite3D();
                sprite->_modelPath = done->model;
                sprite->buildFrom(done->data);
                // The sprite is autoreleased before the callback gets it, so the callback must
                // retain it or add it to a parent to keep it.
                sprite->autorelease();
                if (!done->texture.empty()) sprite->setTexture(done->texture);
            }
            if (done->callback) done->callback(sprite, done->user);
        },
        nullptr,
        [load]() {
            if (!load->fullPath.empty()) load->data = Bundle3D::readModelAt(load->fullPath, load->model);
        });
}

void Sprite3D::setTexture(Texture2D* texture) {
    for (Mesh* mesh : _meshes) mesh->setTexture(texture);
}

void Sprite3D::setTexture(const std::string& path) {
    // A path that does not load leaves the present textures in place.
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    if (texture) setTexture(texture);
}

void Sprite3D::setMaterial(Material* material) { setMaterial(material, -1); }

void Sprite3D::setMaterial(Material* material, int meshIndex) {
    if (meshIndex == -1) {
        for (Mesh* mesh : _meshes) mesh->setMaterial(material);
    } else if (meshIndex >= 0 && meshIndex < _meshes.size()) {
        _meshes.at(meshIndex)->setMaterial(material);
    } else {
        log("Sprite3D::setMaterial: no mesh %d", meshIndex);
    }
}

Material* Sprite3D::getMaterial(int meshIndex) const {
    return meshIndex >= 0 && meshIndex < _meshes.size() ? _meshes.at(meshIndex)->getMaterial() : nullptr;
}

void Sprite3D::genMaterial(bool useLight) {
    using Type = Sprite3DMaterial::MaterialType;
    for (Mesh* mesh : _meshes) {
        const bool textured = mesh->getTexture() != nullptr;
        // The kind follows from the texture the mesh has at this moment, so set textures first:
        // with useLight, a textured mesh gets DIFFUSE and an untextured one DIFFUSE_NOTEX.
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

AttachNode* Sprite3D::getAttachNode(const std::string& boneName) {
    auto found = _attachments.find(boneName);
    if (found != _attachments.end()) return found->second;
    Bone3D* bone = _skeleton->getBoneByName(boneName);
    if (!bone) return nullptr;
    AttachNode* node = AttachNode::create(bone);
    // This reference belongs to _attachments, apart from the one held as a child, and
    // removeAttachNode gives it back. The node thus stays valid in the map even if someone takes
    // it out of the sprite.
    node->retain();
    addChild(node);
    _attachments[boneName] = node;
    // Places the node at once, so that its transform is right before the first draw.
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
    // boneName may refer to the key inside this entry, as it does when removeAllAttachNode calls,
    // so it must not be read after the erase.
    _attachments.erase(found);
    // A node moved to another parent stays there; only the map's reference is dropped.
    if (node->getParent() == this) removeChild(node);
    node->release();
}

void Sprite3D::removeAllAttachNode() {
    while (!_attachments.empty()) removeAttachNode(_attachments.begin()->first);
}

// The result is recomputed into one shared member at each call, so a reference kept from an
// earlier call changes with the next. Boxes are merged in the sprite's own space and taken to
// world space once at the end.
const AABB& Sprite3D::getAABB() const {
    _aabb.reset();
    _skeleton->updateBoneMatrix();
    for (Mesh* mesh : _meshes)
        if (mesh->isVisible()) _aabb.merge(mesh->getPosedAABB());
    _aabb.transform(getNodeToWorldTransform());
    return _aabb;
}

// Reaches only the meshes held now, so call it after buildFrom or addMesh; setForce2DQueue works
// the same way.
void Sprite3D::setBlendFunc(const BlendFunc& blend) {
    _blendFunc = blend;
    for (Mesh* mesh : _meshes) mesh->setBlendFunc(blend);
}

void Sprite3D::setForce2DQueue(bool force) {
    for (Mesh* mesh : _meshes) mesh->setForce2DQueue(force);
}

} // namespace cc
