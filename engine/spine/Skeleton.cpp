// Posing: setup pose, world transforms and animation timelines.
#include "engine/spine/Skeleton.h"
#include <algorithm>
#include <cmath>

namespace spine {

namespace {

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

// An angle difference brought into [-180, 180], so rotations take the short way.
float wrapAngle(float degrees) { return degrees - 360.0f * std::round(degrees / 360.0f); }

// The last key at or before `time`; -1 before the first key.
int keyAt(const std::vector<float>& times, float time) {
    auto it = std::upper_bound(times.begin(), times.end(), time);
    return static_cast<int>(it - times.begin()) - 1;
}

// Where `time` lies between key i and the next, shaped by key i's curve.
float percentBetween(const std::vector<float>& times, const std::vector<Curve>& curves, int i, float time) {
    const float span = times[i + 1] - times[i];
    const float p = span > 0 ? std::clamp((time - times[i]) / span, 0.0f, 1.0f) : 1.0f;
    return curves[i].apply(p);
}

void applyBoneTimeline(const BoneTimeline& t, Bone& bone, float time, float alpha) {
    const int i = keyAt(t.times, time);
    if (i < 0) return;
    const bool last = i + 1 >= static_cast<int>(t.times.size());
    const BoneData& setup = *bone.data;
    if (t.kind == BoneTimeline::Rotate) {
        float value = t.values[i];
        if (!last) value += wrapAngle(t.values[i + 1] - t.values[i]) * percentBetween(t.times, t.curves, i, time);
        const float target = setup.rotation + value;
        bone.rotation += wrapAngle(target - bone.rotation) * alpha;
        return;
    }
    float vx = t.values[2 * i], vy = t.values[2 * i + 1];
    if (!last) {
        const float p = percentBetween(t.times, t.curves, i, time);
        vx += (t.values[2 * i + 2] - vx) * p;
        vy += (t.values[2 * i + 3] - vy) * p;
    }
    if (t.kind == BoneTimeline::Translate) {
        bone.x += (setup.x + vx - bone.x) * alpha;
        bone.y += (setup.y + vy - bone.y) * alpha;
    } else {
        bone.scaleX += (setup.scaleX * vx - bone.scaleX) * alpha;
        bone.scaleY += (setup.scaleY * vy - bone.scaleY) * alpha;
    }
}

} // namespace

void Bone::setToSetupPose() {
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
    shearX = data->shearX;
    shearY = data->shearY;
}

float Bone::getWorldRotationX() const { return std::atan2(c, a) / kDegRad; }

Skeleton::Skeleton(const SkeletonData& data) : _data(data) {
    _bones.resize(data.bones.size());
    for (size_t i = 0; i < _bones.size(); ++i) {
        _bones[i].data = &data.bones[i];
        if (data.bones[i].parent >= 0) _bones[i].parent = &_bones[data.bones[i].parent];
    }
    _slots.resize(data.slots.size());
    for (size_t i = 0; i < _slots.size(); ++i) {
        _slots[i].data = &data.slots[i];
        _slots[i].bone = &_bones[data.slots[i].bone];
    }
    _skin = data.defaultSkin;
    setToSetupPose();
    updateWorldTransform();
}

Bone* Skeleton::findBone(const std::string& name) {
    const int i = _data.findBone(name);
    return i < 0 ? nullptr : &_bones[i];
}

Slot* Skeleton::findSlot(const std::string& name) {
    const int i = _data.findSlot(name);
    return i < 0 ? nullptr : &_slots[i];
}

void Skeleton::updateWorldTransform() {
    for (Bone& bone : _bones) {
        const float rx = (bone.rotation + bone.shearX) * kDegRad;
        const float ry = (bone.rotation + 90 + bone.shearY) * kDegRad;
        const float la = std::cos(rx) * bone.scaleX, lb = std::cos(ry) * bone.scaleY;
        const float lc = std::sin(rx) * bone.scaleX, ld = std::sin(ry) * bone.scaleY;
        if (!bone.parent) {
            bone.a = la, bone.b = lb, bone.c = lc, bone.d = ld;
            bone.worldX = bone.x, bone.worldY = bone.y;
            continue;
        }
        const Bone& p = *bone.parent;
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
        bone.a = p.a * la + p.b * lc;
        bone.b = p.a * lb + p.b * ld;
        bone.c = p.c * la + p.d * lc;
        bone.d = p.c * lb + p.d * ld;
    }
}

void Skeleton::setToSetupPose() {
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose() {
    for (Bone& bone : _bones) bone.setToSetupPose();
}

void Skeleton::setSlotsToSetupPose() {
    for (size_t i = 0; i < _slots.size(); ++i) {
        Slot& slot = _slots[i];
        slot.color = slot.data->color;
        slot.attachment = slot.data->attachment.empty() ? nullptr : getAttachment(static_cast<int>(i), slot.data->attachment);
    }
}

const Attachment* Skeleton::getAttachment(int slot, const std::string& name) const {
    const Attachment* found = _skin ? _skin->find(slot, name) : nullptr;
    if (!found && _data.defaultSkin) found = _data.defaultSkin->find(slot, name);
    return found;
}

bool Skeleton::setSkin(const std::string& name) {
    const Skin* skin = _data.findSkin(name);
    if (!skin) return false;
    _skin = skin;
    // Slots showing an attachment take the new skin's one of the same name.
    for (size_t i = 0; i < _slots.size(); ++i)
        if (_slots[i].attachment) _slots[i].attachment = getAttachment(static_cast<int>(i), _slots[i].attachment->name);
    return true;
}

void applyAnimation(const Animation& animation, Skeleton& skeleton, float time, float alpha) {
    for (const BoneTimeline& t : animation.bones) applyBoneTimeline(t, skeleton.bones()[t.bone], time, alpha);
    for (const AttachmentTimeline& t : animation.attachments) {
        const int i = keyAt(t.times, time);
        if (i < 0) continue;
        Slot& slot = skeleton.slots()[t.slot];
        slot.attachment = t.names[i].empty() ? nullptr : skeleton.getAttachment(t.slot, t.names[i]);
    }
    for (const ColorTimeline& t : animation.colors) {
        const int i = keyAt(t.times, time);
        if (i < 0) continue;
        cc::Color4F target = t.colors[i];
        if (i + 1 < static_cast<int>(t.times.size())) {
            const float p = percentBetween(t.times, t.curves, i, time);
            const cc::Color4F& n = t.colors[i + 1];
            target = cc::Color4F(target.r + (n.r - target.r) * p, target.g + (n.g - target.g) * p,
                                 target.b + (n.b - target.b) * p, target.a + (n.a - target.a) * p);
        }
        cc::Color4F& c = skeleton.slots()[t.slot].color;
        c = cc::Color4F(c.r + (target.r - c.r) * alpha, c.g + (target.g - c.g) * alpha, c.b + (target.b - c.b) * alpha,
                        c.a + (target.a - c.a) * alpha);
    }
}

} // namespace spine
