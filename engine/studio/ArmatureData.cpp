/*
 * Builds and fills the records that describe an armature: bones, displays, key frames, movements
 * and texture outlines. Records come from the static create functions, get their fields set
 * directly, and are then added to their owner: key frames to a movement bone, movement bones to a
 * movement, movements to an animation. Named records are filed under the name they carry when
 * added, so the name must be set first. Null records are ignored on adding, and indexed lookups
 * give null when out of range.
 */
#include "engine/studio/ArmatureData.h"

namespace cc::studio {

namespace {
template <class T>
T* createAutoreleased() {
    // The autorelease hands the creator's reference to the pool, so a caller that keeps the record
    // must retain it.
    auto* record = new T();
    record->autorelease();
    return record;
}

template <class T>
T* elementOrNull(const Vector<T*>& list, int index) {
    // The range test runs before at(): with three entries, 0 to 2 reach the list, while -1 and 3
    // give null.
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}
} // namespace

BaseData* BaseData::create() { return createAutoreleased<BaseData>(); }
DisplayData* DisplayData::create() { return createAutoreleased<DisplayData>(); }
SpriteDisplayData* SpriteDisplayData::create() { return createAutoreleased<SpriteDisplayData>(); }
ArmatureDisplayData* ArmatureDisplayData::create() { return createAutoreleased<ArmatureDisplayData>(); }
ParticleDisplayData* ParticleDisplayData::create() { return createAutoreleased<ParticleDisplayData>(); }
BoneData* BoneData::create() { return createAutoreleased<BoneData>(); }
FrameData* FrameData::create() { return createAutoreleased<FrameData>(); }
MovementBoneData* MovementBoneData::create() { return createAutoreleased<MovementBoneData>(); }
MovementData* MovementData::create() { return createAutoreleased<MovementData>(); }
AnimationData* AnimationData::create() { return createAutoreleased<AnimationData>(); }
ArmatureData* ArmatureData::create() { return createAutoreleased<ArmatureData>(); }
ContourData* ContourData::create() { return createAutoreleased<ContourData>(); }
TextureData* TextureData::create() { return createAutoreleased<TextureData>(); }

// Copies values field by field and leaves the reference count of the target alone; null or itself
// as source changes nothing.
void BaseData::copy(const BaseData* other) {
    if (!other || other == this) return;
    x = other->x;
    y = other->y;
    zOrder = other->zOrder;
    skewX = other->skewX;
    skewY = other->skewY;
    scaleX = other->scaleX;
    scaleY = other->scaleY;
    tweenRotate = other->tweenRotate;
    isUseColorInfo = other->isUseColorInfo;
    a = other->a;
    r = other->r;
    g = other->g;
    b = other->b;
}

// Leaves isUseColorInfo as it was.
void BaseData::setColor(const Color4B& color) {
    r = color.r;
    g = color.g;
    b = color.b;
    a = color.a;
}

std::string DisplayData::changeDisplayToTexture(const std::string& displayName) {
    // Only the last dot counts: "hero.v2.psd" becomes "hero.v2.png", and a name without a dot
    // comes back unchanged.
    const auto dot = displayName.find_last_of('.');
    if (dot == std::string::npos) return displayName;
    return displayName.substr(0, dot) + ".png";
}

void DisplayData::copy(DisplayData* other) {
    if (!other || other == this) return;
    displayName = other->displayName;
    displayType = other->displayType;
}

void SpriteDisplayData::copy(DisplayData* other) {
    DisplayData::copy(other);
    // The cast yields null for null or another display kind, and skinData then keeps its values.
    if (auto* sprite = dynamic_cast<SpriteDisplayData*>(other); sprite && sprite != this) skinData.copy(&sprite->skinData);
}

void BoneData::addDisplayData(DisplayData* displayData) {
    if (displayData) displayDataList.pushBack(displayData);
}

DisplayData* BoneData::getDisplayData(int index) const { return elementOrNull(displayDataList, index); }

void FrameData::copy(const BaseData* other) {
    BaseData::copy(other);
    // From a source that is a plain BaseData only the transform and colour are taken; the
    // key-frame fields stay.
    auto* frame = dynamic_cast<const FrameData*>(other);
    if (!frame || frame == this) return;
    frameID = frame->frameID;
    duration = frame->duration;
    tweenEasing = frame->tweenEasing;
    easingParams = frame->easingParams;
    isTween = frame->isTween;
    displayIndex = frame->displayIndex;
    strEvent = frame->strEvent;
    strMovement = frame->strMovement;
    strSound = frame->strSound;
    strSoundEffect = frame->strSoundEffect;
}

void MovementBoneData::addFrameData(FrameData* frameData) {
    if (frameData) frameList.pushBack(frameData);
}

FrameData* MovementBoneData::getFrameData(int index) const { return elementOrNull(frameList, index); }

void MovementData::addMovementBoneData(MovementBoneData* movBoneData) {
    if (movBoneData) movBoneDataDic.insert(movBoneData->name, movBoneData);
}

void AnimationData::addMovement(MovementData* movData) {
    if (!movData) return;
    // Must run before the insert, which would make every name look known. Adding "run" twice lists
    // it once, at its first position.
    if (!movementDataDic.at(movData->name)) movementNames.push_back(movData->name);
    movementDataDic.insert(movData->name, movData);
}

void ArmatureData::addBoneData(BoneData* boneData) {
    if (boneData) boneDataDic.insert(boneData->name, boneData);
}

void TextureData::addContourData(ContourData* contourData) {
    if (contourData) contourDataList.pushBack(contourData);
}

ContourData* TextureData::getContourData(int index) const { return elementOrNull(contourDataList, index); }

} // namespace cc::studio
