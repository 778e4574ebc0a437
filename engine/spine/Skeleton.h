// A posed skeleton made from shared skeleton data: bones with their local pose and
// world transform (following their parents), slots with attachment and colour.
#pragma once
#include "engine/spine/SkeletonData.h"

namespace spine {

struct Bone {
    const BoneData* data = nullptr;
    Bone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // World transform: x' = a*x + b*y + worldX, y' = c*x + d*y + worldY.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

    void setToSetupPose();
    // The bone's rotation in the world, in degrees.
    float getWorldRotationX() const;
};

struct Slot {
    const SlotData* data = nullptr;
    Bone* bone = nullptr;
    const Attachment* attachment = nullptr;
    cc::Color4F color{1, 1, 1, 1};
};

class Skeleton {
public:
    explicit Skeleton(const SkeletonData& data);

    const SkeletonData& getData() const { return _data; }
    std::vector<Bone>& bones() { return _bones; }
    std::vector<Slot>& slots() { return _slots; }
    Bone* findBone(const std::string& name);
    Slot* findSlot(const std::string& name);

    // Parents before children (the data lists them so).
    void updateWorldTransform();
    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    // Looks the attachment up in the skin, then in the default skin; null when neither has it.
    const Attachment* getAttachment(int slot, const std::string& name) const;
    // False (and the skin unchanged) for a name the data lacks.
    bool setSkin(const std::string& name);
    const Skin* getSkin() const { return _skin; }

private:
    const SkeletonData& _data;
    std::vector<Bone> _bones;
    std::vector<Slot> _slots;
    const Skin* _skin = nullptr;
};

// Poses `skeleton` with `animation` at `time`; alpha 1 sets the keyed values,
// less blends from the current pose toward them.
void applyAnimation(const Animation& animation, Skeleton& skeleton, float time, float alpha);

} // namespace spine
