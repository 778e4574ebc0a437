// Skeletons: bones in a tree, each with its local and its skeleton-space pose.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include <string>
#include <unordered_map>

namespace cc {

// A joint of a skeleton: a local pose (translation, rotation, scale) under its parent.
class Bone3D : public Ref {
public:
    static Bone3D* create(const std::string& name);
    const std::string& getName() const { return _name; }
    Bone3D* getParentBone() const { return _parent; }
    const Vector<Bone3D*>& getChildBones() const { return _children; }
    // Adds a child (retained); a bone that already has a parent, or one of this bone's
    // ancestors, is refused with a log line.
    bool addChildBone(Bone3D* child);
    void setLocalPose(const Vec3& translation, const Quaternion& rotation, const Vec3& scale);
    const Vec3& getTranslation() const { return _translation; }
    const Quaternion& getRotation() const { return _rotation; }
    const Vec3& getScale() const { return _scale; }
    // The pose in the skeleton's space, as updateBoneMatrix last computed it.
    const Mat4& getWorldMat() const { return _world; }
    void updateWorldMat();

private:
    std::string _name;
    Bone3D* _parent = nullptr;  // not retained: the parent holds its children
    Vector<Bone3D*> _children;
    Vec3 _translation, _scale{1, 1, 1};
    Quaternion _rotation;
    Mat4 _world;
};

class Skeleton3D : public Ref {
public:
    static Skeleton3D* create();
    ~Skeleton3D() override;
    void removeAllBones();
    // Adds a bone (retained) with its children; a bone without a parent becomes a
    // root. Null and bones already in the skeleton are ignored.
    void addBone(Bone3D* bone);
    // The first bone added under that name.
    Bone3D* getBoneByName(const std::string& name) const;
    Bone3D* getBoneByIndex(unsigned int index) const;
    Bone3D* getRootBone(int index) const;
    ssize_t getRootCount() const { return static_cast<ssize_t>(_roots.size()); }
    ssize_t getBoneCount() const { return static_cast<ssize_t>(_bones.size()); }
    // -1 for a bone the skeleton does not hold.
    int getBoneIndex(Bone3D* bone) const;
    void updateBoneMatrix();

private:
    Vector<Bone3D*> _bones;
    Vector<Bone3D*> _roots;
    std::unordered_map<std::string, Bone3D*> _byName;
};

} // namespace cc
