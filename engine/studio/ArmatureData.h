// The armature data records: bones, display entries, frames, movements, animations and
// texture outlines, as scripts build them by hand or look them up in the data manager.
#pragma once
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include <string>
#include <vector>

namespace cc::studio {

enum DisplayType { CS_DISPLAY_SPRITE = 0, CS_DISPLAY_ARMATURE = 1, CS_DISPLAY_PARTICLE = 2 };

// A transform and colour of a bone or key frame.
class BaseData : public Ref {
public:
    static BaseData* create();
    virtual void copy(const BaseData* other);
    void setColor(const Color4B& color);
    Color4B getColor() const { return Color4B(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                              static_cast<uint8_t>(b), static_cast<uint8_t>(a)); }

    float x = 0, y = 0;
    int zOrder = 0;
    float skewX = 0, skewY = 0;
    float scaleX = 1, scaleY = 1;
    float tweenRotate = 0;
    bool isUseColorInfo = false;
    int a = 255, r = 255, g = 255, b = 255;
};

class DisplayData : public Ref {
public:
    static DisplayData* create();
    // The texture name a display file stands for: its extension replaced by ".png".
    static std::string changeDisplayToTexture(const std::string& displayName);
    virtual void copy(DisplayData* other);

    DisplayType displayType = CS_DISPLAY_SPRITE;
    std::string displayName;
};

class SpriteDisplayData : public DisplayData {
public:
    SpriteDisplayData() { displayType = CS_DISPLAY_SPRITE; }
    static SpriteDisplayData* create();
    void copy(DisplayData* other) override;
    BaseData skinData;
};

class ArmatureDisplayData : public DisplayData {
public:
    ArmatureDisplayData() { displayType = CS_DISPLAY_ARMATURE; }
    static ArmatureDisplayData* create();
};

class ParticleDisplayData : public DisplayData {
public:
    ParticleDisplayData() { displayType = CS_DISPLAY_PARTICLE; }
    static ParticleDisplayData* create();
};

class BoneData : public BaseData {
public:
    static BoneData* create();
    bool init() { return true; }
    void addDisplayData(DisplayData* displayData);
    // Null for an index out of range.
    DisplayData* getDisplayData(int index) const;

    std::string name;
    std::string parentName;
    // How the bone's displays blend (an armature file's bone or armature blend).
    BlendFunc blendFunc;
    Vector<DisplayData*> displayDataList;
};

class FrameData : public BaseData {
public:
    static FrameData* create();
    void copy(const BaseData* other) override;

    int frameID = 0;
    int duration = 1;
    // The tween type (engine/base/TweenFunctions.h) of the move to the next key, and its
    // parameters (an elastic period, a custom curve's values).
    int tweenEasing = 0;
    std::vector<float> easingParams;
    bool isTween = true;
    int displayIndex = 0;
    std::string strEvent, strMovement, strSound, strSoundEffect;
};

class MovementBoneData : public Ref {
public:
    static MovementBoneData* create();
    bool init() { return true; }
    void addFrameData(FrameData* frameData);
    FrameData* getFrameData(int index) const;

    float delay = 0;
    float scale = 1;
    float duration = 0;
    std::string name;
    Vector<FrameData*> frameList;
};

class MovementData : public Ref {
public:
    static MovementData* create();
    void addMovementBoneData(MovementBoneData* movBoneData);
    MovementBoneData* getMovementBoneData(const std::string& boneName) const { return movBoneDataDic.at(boneName); }

    std::string name;
    int duration = 0;
    float scale = 1;
    int durationTo = 0;
    int durationTween = 0;
    bool loop = true;
    // The tween type of the blend from the pose a bone had into the first key (durationTo).
    int tweenEasing = 0;
    Map<std::string, MovementBoneData*> movBoneDataDic;
};

class AnimationData : public Ref {
public:
    static AnimationData* create();
    void addMovement(MovementData* movData);
    MovementData* getMovement(const std::string& movementName) const { return movementDataDic.at(movementName); }
    ssize_t getMovementCount() const { return movementDataDic.size(); }

    std::string name;
    Map<std::string, MovementData*> movementDataDic;
    std::vector<std::string> movementNames; // in the order added
};

class ArmatureData : public Ref {
public:
    static ArmatureData* create();
    bool init() { return true; }
    void addBoneData(BoneData* boneData);
    BoneData* getBoneData(const std::string& boneName) const { return boneDataDic.at(boneName); }

    std::string name;
    Map<std::string, BoneData*> boneDataDic;
    float dataVersion = 0.1f;
};

class ContourData : public Ref {
public:
    static ContourData* create();
    bool init() { return true; }
    void addVertex(const Vec2& vertex) { vertexList.push_back(vertex); }
    std::vector<Vec2> vertexList;
};

class TextureData : public Ref {
public:
    static TextureData* create();
    bool init() { return true; }
    void addContourData(ContourData* contourData);
    ContourData* getContourData(int index) const;

    float height = 0, width = 0;
    float pivotX = 0.5f, pivotY = 0.5f;
    std::string name;
    Vector<ContourData*> contourDataList;
};

} // namespace cc::studio
