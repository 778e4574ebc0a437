/*
 * Builds mesh materials by copying templates held in two static maps, one for the built-in kinds
 * and one for materials read from files. A request fills its map if needed, then copies the
 * template found, so changing the returned material's own fields leaves the map's entry in place.
 * The maps own a reference to each template until the matching release call, while callers get
 * autoreleased objects and must retain those they keep.
 */
#include "engine/three_d/Sprite3DMaterial.h"
#include "engine/base/Log.h"
#include <map>
#include <utility>

namespace cc {

namespace {
std::map<std::pair<int, bool>, Sprite3DMaterial*>& builtInMaterials() {
    static std::map<std::pair<int, bool>, Sprite3DMaterial*> materials;
    return materials;
}
std::map<std::string, Material*>& cachedMaterials() {
    static std::map<std::string, Material*> materials;
    return materials;
}
const char* const kBuiltInNames[] = {"unlit", "unlit_notex", "vertex_lit", "diffuse", "diffuse_notex", "bumped_diffuse"};
} // namespace

void Sprite3DMaterial::createBuiltInMaterial() {
    auto& made = builtInMaterials();
    if (!made.empty()) return;
    // The loop index also picks the name, so kBuiltInNames must follow the enum's order and CUSTOM
    // must stay last. Six kinds, plain and skinned, make 12 entries.
    for (int type = 0; type < static_cast<int>(MaterialType::CUSTOM); ++type)
        for (bool skinned : {false, true}) {
            auto* material = new Sprite3DMaterial();
            material->_type = static_cast<MaterialType>(type);
            material->setName(std::string(kBuiltInNames[type]) + (skinned ? "_skinned" : ""));
            Technique* technique = Technique::create(material);
            technique->setName(material->getName());
            material->addTechnique(technique);
            // No autorelease here: the map keeps the reference that came with new, and
            // releaseBuiltInMaterial drops it.
            made[{type, skinned}] = material;
        }
}

void Sprite3DMaterial::releaseBuiltInMaterial() {
    for (auto& entry : builtInMaterials()) entry.second->release();
    builtInMaterials().clear();
}

Sprite3DMaterial* Sprite3DMaterial::createBuiltInMaterial(MaterialType type, bool skinned) {
    createBuiltInMaterial();
    auto found = builtInMaterials().find({static_cast<int>(type), skinned});
    if (found == builtInMaterials().end()) {
        log("Sprite3DMaterial: no built-in material of type %d", static_cast<int>(type));
        return nullptr;
    }
    return static_cast<Sprite3DMaterial*>(found->second->clone());
}

Sprite3DMaterial* Sprite3DMaterial::createWithFilename(const std::string& path) {
    auto& cache = cachedMaterials();
    auto found = cache.find(path);
    if (found == cache.end()) {
        Material* parsed = Material::createWithFilename(path);
        // A failed read is not cached, so the next call for that path tries the file again.
        if (!parsed) return nullptr;
        // The cache's own reference, given back in releaseCachedMaterial.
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
    if (!programState) return nullptr;
    auto* material = new Sprite3DMaterial();
    material->addTechnique(Technique::createWithGLProgramState(material, programState));
    material->autorelease();
    return material;
}

void Sprite3DMaterial::releaseCachedMaterial() {
    for (auto& entry : cachedMaterials()) entry.second->release();
    cachedMaterials().clear();
}

Material* Sprite3DMaterial::clone() const {
    auto* copy = new Sprite3DMaterial();
    copy->_type = _type;
    copyInto(copy);
    copy->autorelease();
    return copy;
}

} // namespace cc
