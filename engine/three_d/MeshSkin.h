// The skin of a mesh: the bones it follows and their inverse bind poses.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include <string>
#include <vector>

namespace cc {

class Bone3D;
class Skeleton3D;

// The bones a skinned mesh follows, each with the inverse of its pose when the mesh was
// bound to it; a vertex's place is the weighted sum of (bone pose * inverse bind) * vertex.
class MeshSkin : public Ref {
public:
    // Null, with a log line, when a name is not a bone of the skeleton or the counts differ.
    static MeshSkin* create(Skeleton3D* skeleton, const std::vector<std::string>& boneNames,
                            const std::vector<Mat4>& inverseBindPoses);
    ssize_t getBoneCount() const { return static_cast<ssize_t>(_bones.size()); }
    // One matrix a bone: its pose in the skeleton's space times its inverse bind pose.
    void computePalette(std::vector<Mat4>* palette) const;

private:
    Vector<Bone3D*> _bones;
    std::vector<Mat4> _inverseBindPoses;
};

} // namespace cc
