/*
 * Finds a model file, picks the reader for its extension and gives access to the parts of the
 * result. readModel joins the two static halves, locateModel and readModelAt; load keeps the model
 * in the bundle, and the load... calls for materials, nodes, skins and clips copy from it, so they
 * need a successful load first. getTrianglesList works without a bundle and flattens a model into
 * points in its rest pose. Bundles from createBundle are listed in a registry behind a mutex,
 * which destroyBundle consults before it deletes.
 */
#include "engine/three_d/Bundle3D.h"
#include "engine/base/Geometry3D.h"
#include "engine/three_d/Animation3D.h"
#include "engine/three_d/ModelReaders.h"
#include "engine/particles/ParticleScript3D.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include <cctype>
#include <map>
#include <mutex>
#include <set>

namespace cc {

namespace {
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "v1.2/tank" has no extension, while
    // "v1.2/Tank.OBJ" gives ".obj".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::mutex& bundleRegistryLock() {
    static std::mutex lock;
    return lock;
}
std::set<Bundle3D*>& bundleRegistry() {
    static std::set<Bundle3D*> made;
    return made;
}
} // namespace

int MeshData::vertexFloats() const {
    int n = 0;
    for (const MeshVertexAttrib& a : attributes) n += a.size;
    return n;
}

Bundle3D* Bundle3D::createBundle() {
    auto* bundle = new Bundle3D();
    std::lock_guard<std::mutex> hold(bundleRegistryLock());
    bundleRegistry().insert(bundle);
    return bundle;
}

void Bundle3D::destroyBundle(Bundle3D* bundle) {
    if (!bundle) return;
    {
        std::lock_guard<std::mutex> hold(bundleRegistryLock());
        // erase tests and removes in one step under the lock. It compares the address without
        // touching the object, so a pointer that is not listed is never dereferenced.
        if (!bundleRegistry().erase(bundle)) {
            log("Bundle3D::destroyBundle: the bundle was not made by createBundle; its owner frees it");
            return;
        }
    }
    // Reached after the lock is released, so the destructor does not run while the registry is
    // held.
    delete bundle;
}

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
    // Everything that is not glTF is read as Wavefront, so the extension has to be checked by
    // locateModel beforehand.
    return model_files::readObj(fullPath, name);
}

std::shared_ptr<const ModelData> Bundle3D::readModel(const std::string& path) {
    std::string full;
    return locateModel(path, &full) ? readModelAt(full, path) : nullptr;
}

bool Bundle3D::load(const std::string& path) {
    // Loading the same path again keeps the model in memory without looking at the file; call
    // clear() first to read it anew. A failed load of another path leaves the bundle empty.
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

bool Bundle3D::loadMaterials(MaterialDatas* materials) {
    if (!_model || !materials) {
        log("Bundle3D::loadMaterials: no model is loaded");
        return false;
    }
    materials->materials.clear();
    // Gives one entry per mesh, not per material: two meshes sharing a material produce two equal
    // entries, and meshes without a material name are left out.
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

// The id is a mesh name. The first mesh of that name with skin bones wins, and without a match the
// output is left untouched.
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
    std::vector<char> done(count, 0);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < count; ++i) {
        // Walk up to the nearest node already posed, then pose back down.
        for (std::size_t at = i; !done[at];) {
            // For a leaf 2 under 1 under root 0, the chain becomes 2, 1, 0 and is posed in
            // reverse, so each parent's matrix is ready before its child needs it. Nodes marked
            // done are not walked again.
            chain.push_back(at);
            const int parent = model.nodes[at].parent;
            if (parent < 0 || static_cast<std::size_t>(parent) >= count) break;
            at = static_cast<std::size_t>(parent);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const ModelNode& node = model.nodes[*it];
            Mat4 scale;
            scale.m[0] = node.scale.x;
            scale.m[5] = node.scale.y;
            scale.m[10] = node.scale.z;
            // Scale acts first, then rotation, then translation, and the parent's pose is applied
            // last.
            const Mat4 local = matrix::createTranslation(node.translation) * matrix::createRotation(node.rotation) * scale;
            world[*it] = node.parent >= 0 ? world[static_cast<std::size_t>(node.parent)] * local : local;
            done[*it] = 1;
        }
        chain.clear();
    }
    return world;
}
} // namespace

std::vector<Vec3> Bundle3D::getTrianglesList(const std::string& path) {
    std::vector<Vec3> points;
    auto model = readModel(path);
    if (!model) return points;
    // Meshes of a node tree are placed as their skins put them at rest.
    const std::vector<Mat4> poses = restPoses(*model);
    std::map<std::string, std::size_t> nodeOf;
    for (std::size_t i = 0; i < model->nodes.size(); ++i) nodeOf.emplace(model->nodes[i].name, i);
    for (const MeshData& mesh : model->meshes) {
        std::vector<Mat4> palette;
        for (std::size_t b = 0; b < mesh.skinBones.size() && b < mesh.inverseBindPoses.size(); ++b) {
            auto found = nodeOf.find(mesh.skinBones[b]);
            // The inverse bind pose takes a vertex into the bone's space and the rest pose brings
            // it back into the model's. A bone with no node of its name counts as having the
            // identity pose.
            palette.push_back((found == nodeOf.end() ? Mat4() : poses[found->second]) * mesh.inverseBindPoses[b]);
        }
        const int stride = mesh.vertexFloats();
        for (unsigned int index : mesh.indices) {
            // The position comes first in each vertex: with 8 floats a vertex, index 3 reads
            // floats 24 to 26.
            const std::size_t at = static_cast<std::size_t>(index) * stride;
            if (at + 3 > mesh.vertices.size()) continue;
            const Vec3 p(mesh.vertices[at], mesh.vertices[at + 1], mesh.vertices[at + 2]);
            // Meshes without a skin, or with too few indices or weights for this vertex, give the
            // position as stored.
            if (palette.empty() || mesh.boneIndices.size() < (index + 1u) * 4u || mesh.boneWeights.size() < (index + 1u) * 4u) {
                points.push_back(p);
                continue;
            }
            Vec3 sum;
            for (int k = 0; k < 4; ++k) {
                const float w = mesh.boneWeights[index * 4u + k];
                const unsigned short b = mesh.boneIndices[index * 4u + k];
                if (w == 0 || b >= palette.size()) continue;
                const Vec3 q = vec3::transformPoint(palette[b], p);
                // Weights are used as they are, without normalising. Weights 0.75 and 0.25 on
                // bones that put x at 4 and 8 give 3 + 2 = 5.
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
// The constant exists to run the call while statics are initialised; the comma operator discards
// the call's result and yields true.
const bool g_particleModels = (setParticleModelReader(&Bundle3D::getTrianglesList), true);
} // namespace

} // namespace cc
