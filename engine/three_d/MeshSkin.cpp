/*
 * Resolves bone names against a skeleton into a list of bones, then multiplies their current world
 * matrices by the inverse bind poses to give a palette. Entry i of the palette pairs bone i with
 * pose i, so vertex data that names bones by number depends on the order of the names given.
 */
#include "engine/three_d/MeshSkin.h"
#include "engine/three_d/Skeleton3D.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"

namespace cc {

using making::autoreleased;

MeshSkin* MeshSkin::create(Skeleton3D* skeleton, const std::vector<std::string>& boneNames,
                           const std::vector<Mat4>& inverseBindPoses) {
    if (!skeleton || boneNames.size() != inverseBindPoses.size()) {
        log("MeshSkin::create: %s", skeleton ? "one inverse bind pose a bone is needed" : "no skeleton");
        return nullptr;
    }
    auto* skin = new MeshSkin();
    for (const std::string& name : boneNames) {
        Bone3D* bone = skeleton->getBoneByName(name);
        if (!bone) {
            log("MeshSkin::create: the skeleton has no bone \"%s\"", name.c_str());
            // The skin is not yet autoreleased at this point, so it is deleted directly.
            delete skin;
            return nullptr;
        }
        skin->_bones.pushBack(bone);
    }
    skin->_inverseBindPoses = inverseBindPoses;
    return autoreleased(skin);
}

void MeshSkin::computePalette(std::vector<Mat4>* palette) const {
    palette->resize(_inverseBindPoses.size());
    for (size_t i = 0; i < _inverseBindPoses.size(); ++i)
        (*palette)[i] = _bones.at(static_cast<ssize_t>(i))->getWorldMat() * _inverseBindPoses[i];
}

} // namespace cc
