/*
 * Links bones into trees and turns their local poses into skeleton-space matrices. A tree is
 * linked with addChildBone first; addBone on its root then registers the whole tree, and
 * updateBoneMatrix walks down from the roots. A new local pose does not show in getWorldMat until
 * that walk.
 */
#include "engine/three_d/Skeleton3D.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/Making.h"

namespace cc {

using making::autoreleased;

Bone3D* Bone3D::create(const std::string& name) {
    auto* bone = autoreleased(new Bone3D());
    bone->_name = name;
    return bone;
}

bool Bone3D::addChildBone(Bone3D* child) {
    if (!child) return false;
    // The walk starts at this bone itself, so a bone cannot become its own child either. A cycle
    // would make updateWorldMat recurse without end.
    for (Bone3D* up = this; up; up = up->_parent)
        if (up == child) {
            log("Bone3D: \"%s\" cannot be a child of its own descendant \"%s\"", child->_name.c_str(), _name.c_str());
            return false;
        }
    if (child->_parent) {
        log("Bone3D: \"%s\" already has a parent", child->_name.c_str());
        return false;
    }
    child->_parent = this;
    _children.pushBack(child);
    return true;
}

void Bone3D::setLocalPose(const Vec3& translation, const Quaternion& rotation, const Vec3& scale) {
    _translation = translation;
    _rotation = rotation;
    _scale = scale;
}

void Bone3D::updateWorldMat() {
    Mat4 scale;
    scale.m[0] = _scale.x;
    scale.m[5] = _scale.y;
    scale.m[10] = _scale.z;
    // Scale applies first, then rotation, then translation: with scale 2, no rotation and
    // translation x = 5, a point at x = 1 lands at 7, not 12.
    const Mat4 local = matrix::createTranslation(_translation) * matrix::createRotation(_rotation) * scale;
    // Reads the parent's matrix as it stands, so parents must be updated before their children.
    _world = _parent ? _parent->_world * local : local;
    for (Bone3D* child : _children) child->updateWorldMat();
}

Skeleton3D* Skeleton3D::create() { return autoreleased(new Skeleton3D()); }

Skeleton3D::~Skeleton3D() = default;

void Skeleton3D::removeAllBones() {
    _bones.clear();
    _roots.clear();
    _byName.clear();
}

void Skeleton3D::addBone(Bone3D* bone) {
    // A held bone ends the recursion here, so children linked to it later must be added
    // themselves.
    if (!bone || _bones.contains(bone)) return;
    _bones.pushBack(bone);
    _byName.emplace(bone->getName(), bone);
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

void Skeleton3D::updateBoneMatrix() {
    for (Bone3D* root : _roots) root->updateWorldMat();
}

} // namespace cc
