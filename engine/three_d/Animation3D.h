// Skeletal animation clips (Animation3D) and the action that plays them on a model (Animate3D).
#pragma once
#include "engine/scene/Action.h"
#include "engine/base/Value.h"
#include "engine/base/Types.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace cc {

// Key frames of a clip, per bone name; times in seconds from the clip's start.
struct Animation3DData {
    // How a curve goes from one key to the next: straight (rotations along the shorter
    // arc), holding the earlier key, or a cubic Hermite spline through the keys' tangents
    // (given per second).
    enum class Interpolation { LINEAR, STEP, CUBIC_SPLINE };
    template <class V>
    struct Key {
        float time;
        V value;
        V inTangent = V();
        V outTangent = V();
    };
    float _totalTime = 0;
    // Channels of morph target weights in the file's clip: their keys count in the clip's
    // time, but nothing draws morph targets, so they move nothing.
    int _morphWeightChannels = 0;
    // Curves not named here are linear.
    std::map<std::string, Interpolation> _translationInterpolation, _rotationInterpolation, _scaleInterpolation;
    std::map<std::string, std::vector<Key<Vec3>>> _translationKeys;
    std::map<std::string, std::vector<Key<Quaternion>>> _rotationKeys;
    std::map<std::string, std::vector<Key<Vec3>>> _scaleKeys;
};

// A clip: a duration and, per bone, curves of translation, rotation and scale.
class Animation3D : public Ref {
public:
    // The clip of that name (the file's first without a name) in a glTF model; null, with
    // a log line, when the file does not load or has no such clip.
    static Animation3D* create(const std::string& fileName, const std::string& animationName = "");
    Animation3D() = default;
    bool initWithFile(const std::string& fileName, const std::string& animationName);
    // Takes the key frames; false, with a log line, for a negative duration or a key
    // outside the clip's time.
    bool init(const Animation3DData& data);
    float getDuration() const { return _duration; }
    bool hasCurve(const std::string& boneName) const;
    // The bone's pose at `time` (clamped to the clip), each curve by its interpolation
    // (rotations normalised); parts without keys are left as given.
    void samplePose(const std::string& boneName, float time, Vec3* translation, Quaternion* rotation,
                    Vec3* scale) const;

private:
    float _duration = 0;
    Animation3DData _data;
};

enum class Animate3DQuality { QUALITY_NONE = 0, QUALITY_LOW, QUALITY_HIGH };

// Plays a part of a clip on the target's skeleton: poses its bones by name each
// step, and announces key frames that carry user information.
class Animate3D : public ActionInterval {
public:
    // Dispatched (EventCustom, user data a KeyFrameEvent) when a key frame with user information is passed.
    static const char* const KEY_FRAME_EVENT;
    struct KeyFrameEvent {
        Animate3D* action;
        Node* target;
        int frame;
        const ValueMap* userInfo;
    };

    // The class-wide time a new clip takes to blend in over the previous one.
    static float _transTime;
    static float getTransitionTime() { return _transTime; }
    // Negative times are ignored.
    static void setTransitionTime(float time) {
        if (time >= 0) _transTime = time;
    }

    static Animate3D* create(Animation3D* animation);
    // Plays `duration` seconds of the clip from `fromTime`; negative values are taken as 0.
    static Animate3D* create(Animation3D* animation, float fromTime, float duration);
    // The frames from startFrame to endFrame at `frameRate` frames a second.
    static Animate3D* createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate = 30);

    Animate3D() = default;
    ~Animate3D() override;
    bool init(Animation3D* animation);
    bool init(Animation3D* animation, float fromTime, float duration);
    // False, with a log line, for a non-positive frame rate or an end before the start.
    bool initWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate);

    Animation3D* getAnimation() const { return _animation; }
    float getSpeed() const { return _speed; }
    // The speed scales the duration (the clip's time over |speed|); a negative speed
    // plays backwards; 0 is refused with a log line.
    void setSpeed(float speed);
    float getWeight() const { return _weight; }
    // Weights outside [0, 1] are clamped.
    void setWeight(float weight);
    Animate3DQuality getQuality() const { return _quality; }
    void setQuality(Animate3DQuality quality) { _quality = quality; }
    float getOriginInterval() const { return _originInterval; }
    void setOriginInterval(float interval);
    void setKeyFrameUserInfo(int keyFrame, const ValueMap& userInfo);
    const ValueMap* getKeyFrameUserInfo(int keyFrame) const;
    // Forgets this action in the class-wide table of running animations.
    void removeFromMap();
    // How many key frame events this run has announced.
    int getKeyFramesAnnounced() const { return _announced; }

    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    Animate3D* clone() const override;
    Animate3D* reverse() const override;

private:
    Animation3D* _animation = nullptr;
    float _start = 0;           // clip time where the part begins
    float _originInterval = 0;  // the part's length in clip time
    float _speed = 1;
    float _weight = 1;
    float _frameRate = 30;
    float _lastClipTime = -1;
    float _fadeIn = 0;  // seconds over which this run blends in over the one it replaced (0: none)
    int _announced = 0;
    Animate3DQuality _quality = Animate3DQuality::QUALITY_HIGH;
    std::map<int, ValueMap> _keyFrameUserInfos;
};

} // namespace cc
