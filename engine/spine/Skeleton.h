// A posed skeleton made from shared skeleton data: bones with their local pose and
// world transform (following their parents as their transform modes say), the
// constraints that adjust them, slots with attachment, colours, deform and draw order.
#pragma once
#include "engine/spine/SkeletonData.h"

namespace spine {

struct Bone {
    const BoneData* data = nullptr;
    Bone* parent = nullptr;
    std::vector<Bone*> children;
    // The local pose, as the setup pose, animations and scripts set it.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // The local pose the world transform was made from: the local pose, then what
    // constraints changed.
    float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
    // World transform: x' = a*x + b*y + worldX, y' = c*x + d*y + worldY.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    bool active = true;

    void setToSetupPose();
    // The world transform from the applied pose and the parent's world transform.
    void updateWorldTransform();
    // The applied pose that gives the current world transform (after a constraint set it).
    void updateAppliedTransform();
    // The bone's rotation in the world, in degrees.
    float getWorldRotationX() const;
    float getWorldScaleX() const;
    // A point in the bone's space to the world, and back.
    void localToWorld(float lx, float ly, float* wx, float* wy) const;
    void worldToLocal(float wx, float wy, float* lx, float* ly) const;
    // Turns the world axes by `degrees`.
    void rotateWorld(float degrees);
};

struct Slot {
    const SlotData* data = nullptr;
    Bone* bone = nullptr;
    const Attachment* attachment = nullptr;
    cc::Color4F color{1, 1, 1, 1};
    cc::Color4F dark{0, 0, 0, 1};
    // Offsets of the attachment's vertices (empty: none); cleared when the attachment changes.
    std::vector<float> deform;
    void setAttachment(const Attachment* a);
};

struct IkConstraint {
    const IkConstraintData* data = nullptr;
    float mix = 1, softness = 0;
    bool bendPositive = true, compress = false, stretch = false, active = true;
};

struct TransformConstraint {
    const TransformConstraintData* data = nullptr;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
    bool active = true;
};

struct PathConstraint {
    const PathConstraintData* data = nullptr;
    float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
    bool active = true;
};

class Skeleton {
public:
    explicit Skeleton(const SkeletonData& data);

    const SkeletonData& getData() const { return _data; }
    std::vector<Bone>& bones() { return _bones; }
    const std::vector<Bone>& bones() const { return _bones; }
    std::vector<Slot>& slots() { return _slots; }
    const std::vector<Slot>& slots() const { return _slots; }
    // Slot indices from the bottom of the drawing up.
    std::vector<int>& drawOrder() { return _drawOrder; }
    const std::vector<int>& drawOrder() const { return _drawOrder; }
    std::vector<IkConstraint>& ikConstraints() { return _ik; }
    std::vector<TransformConstraint>& transformConstraints() { return _transforms; }
    std::vector<PathConstraint>& pathConstraints() { return _paths; }
    Bone* findBone(const std::string& name);
    Slot* findSlot(const std::string& name);

    // Bones from their applied pose, parents before children (the data lists them so),
    // then the constraints in their order, each followed by the bones below what it moved.
    void updateWorldTransform();
    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    // Looks the attachment up in the skin, then in the default skin; null when neither has it.
    const Attachment* getAttachment(int slot, const std::string& name) const;
    // False (and the skin unchanged) for a name the data lacks. Slots showing an attachment
    // take the new skin's one of the same name; when the skeleton showed the default skin,
    // empty slots take their setup attachment from the new skin. World transforms are the
    // caller's to update.
    bool setSkin(const std::string& name);
    const Skin* getSkin() const { return _skin; }

private:
    void updateActive();
    void updateBelow(Bone& bone);
    void applyIk(IkConstraint& c);
    void applyTransform(TransformConstraint& c);
    void applyPath(PathConstraint& c);

    const SkeletonData& _data;
    std::vector<Bone> _bones;
    std::vector<Slot> _slots;
    std::vector<int> _drawOrder;
    std::vector<IkConstraint> _ik;
    std::vector<TransformConstraint> _transforms;
    std::vector<PathConstraint> _paths;
    // The constraints in the order they run: kind (0 IK, 1 transform, 2 path) and index.
    std::vector<std::pair<int, int>> _constraintOrder;
    const Skin* _skin = nullptr;
    std::vector<float> _scratch;
};

// The world positions (x, y pairs) of a vertex attachment's `geometry()` on `slot`, with
// the slot's deform offsets when it has them.
void computeWorldVertices(const Skeleton& skeleton, const Slot& slot, const Attachment& attachment,
                          std::vector<float>& out);
// A point attachment's world position and rotation (degrees) on its bone.
void pointWorld(const Bone& bone, const Attachment& point, float* x, float* y, float* rotation);

// Poses `skeleton` with `animation` at `time`; alpha 1 sets the keyed values,
// less blends from the current pose toward them.
void applyAnimation(const Animation& animation, Skeleton& skeleton, float time, float alpha);

} // namespace spine
