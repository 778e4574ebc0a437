// A node that follows a bone of a 3d sprite's skeleton.
#pragma once
#include "engine/scene/Node.h"

namespace cc {

class Bone3D;

// A node that follows one bone of its sprite's skeleton.
class AttachNode : public Node {
public:
    // Null, with a log line, for a null bone.
    static AttachNode* create(Bone3D* attachBone);
    ~AttachNode() override;
    Bone3D* getAttachBone() const { return _bone; }
    // The bone's pose in the sprite's space.
    Mat4 getBoneTransform() const;
    // Takes the bone's current pose as this node's place under the sprite (its own
    // position, rotation and scale apply within the bone's space).
    void followBone();

private:
    Bone3D* _bone = nullptr;
};

} // namespace cc
