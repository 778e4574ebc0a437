// Skeletal animation clips and the action that plays them.
#include "engine/three_d/Animation3D.h"
#include "engine/three_d/Sprite3D.h"
#include "engine/three_d/Sprite3DCache.h"

#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"

#include <algorithm>
#include <cmath>

namespace cc {

using making::dropRef;

namespace {
// t is not clamped, so a t outside 0 to 1 runs past the ends; callers in this file keep it in
// range.
Vec3 lerp(const Vec3& a, const Vec3& b, float t) {
    return Vec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

// Normalised linear interpolation along the shorter arc.
Quaternion nlerp(const Quaternion& a, Quaternion b, float t) {
    // q and -q are the same rotation, so when the dot product is negative b is flipped. Without
    // the flip the mix would turn the long way round and could shrink towards zero length on the
    // way.
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0) b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    Quaternion q(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero-length mix has no direction to normalise, so it gives a default quaternion instead of
    // dividing by zero.
    return n > 0 ? Quaternion(q.x / n, q.y / n, q.z / n, q.w / n) : Quaternion();
}
Vec3 blend(const Vec3& a, const Vec3& b, float t) { return lerp(a, b, t); }
Quaternion blend(const Quaternion& a, const Quaternion& b, float t) { return nlerp(a, b, t); }

// Hermite basis: p0 (2s^3 - 3s^2 + 1) + m0 (s^3 - 2s^2 + s) + p1 (-2s^3 + 3s^2) + m1 (s^3 - s^2),
// the tangents m scaled by the span between the keys.
Vec3 hermite(const Vec3& p0, const Vec3& m0, const Vec3& p1, const Vec3& m1, float s, float span) {
    const float s2 = s * s, s3 = s2 * s;
    // At s = 0 only a is 1 and at s = 1 only c is 1, so the curve meets both keys exactly. At s =
    // 0.5 and a span of 2 seconds the factors are 0.5, 0.25, 0.5 and -0.25. The tangents are per
    // second, hence the factor span.
    const float a = 2 * s3 - 3 * s2 + 1, b = (s3 - 2 * s2 + s) * span, c = -2 * s3 + 3 * s2, d = (s3 - s2) * span;
    return Vec3(a * p0.x + b * m0.x + c * p1.x + d * m1.x, a * p0.y + b * m0.y + c * p1.y + d * m1.y,
                a * p0.z + b * m0.z + c * p1.z + d * m1.z);
}
Quaternion hermite(const Quaternion& p0, const Quaternion& m0, const Quaternion& p1, const Quaternion& m1, float s,
                   float span) {
    const float s2 = s * s, s3 = s2 * s;
    const float a = 2 * s3 - 3 * s2 + 1, b = (s3 - 2 * s2 + s) * span, c = -2 * s3 + 3 * s2, d = (s3 - s2) * span;
    Quaternion q(a * p0.x + b * m0.x + c * p1.x + d * m1.x, a * p0.y + b * m0.y + c * p1.y + d * m1.y,
                 a * p0.z + b * m0.z + c * p1.z + d * m1.z, a * p0.w + b * m0.w + c * p1.w + d * m1.w);
    // Weighting the four components one by one does not keep unit length, so the result is
    // normalised before it is used as a rotation; a zero length falls back to the earlier key.
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return n > 0 ? Quaternion(q.x / n, q.y / n, q.z / n, q.w / n) : p0;
}

using Interpolation = Animation3DData::Interpolation;

Interpolation modeOf(const std::map<std::string, Interpolation>& modes, const std::string& bone) {
    auto found = modes.find(bone);
    return found == modes.end() ? Interpolation::LINEAR : found->second;
}

// The value of a key list at `time`; false without keys.
template <class V>
bool sample(const std::vector<Animation3DData::Key<V>>& keys, float time, V* out,
            Interpolation mode = Interpolation::LINEAR) {
    if (keys.empty()) return false;
    // Outside the keys the nearest end value holds. A list with a single key is settled by these
    // two checks, so the search below has at least two keys.
    if (time <= keys.front().time) {
        *out = keys.front().value;
        return true;
    }
    if (time >= keys.back().time) {
        *out = keys.back().value;
        return true;
    }
    // upper_bound finds the first key later than time, and the checks above rule out both ends, so
    // next and next - 1 exist. With keys at 0, 1 and 2 and time 1.5, prev is the key at 1, next
    // the one at 2, and s is 0.5. When keys share a time, the last of them becomes prev.
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](float t, const Animation3DData::Key<V>& k) { return t < k.time; });
    auto prev = next - 1;
    const float span = next->time - prev->time;
    const float s = span > 0 ? (time - prev->time) / span : 0.0f;
    switch (mode) {
    case Interpolation::STEP:
        *out = prev->value;
        break;
    case Interpolation::CUBIC_SPLINE:
        *out = hermite(prev->value, prev->outTangent, next->value, next->inTangent, s, span);
        break;
    case Interpolation::LINEAR:
        *out = blend(prev->value, next->value, s);
        break;
    }
    return true;
}

// True when each key lies within 0 to duration and no time is lower than the one before it. Equal
// times pass. The binary search in sample depends on this order.
template <class Keys>
bool keysFit(const Keys& curves, float duration) {
    for (const auto& curve : curves)
        for (std::size_t i = 0; i < curve.second.size(); ++i) {
            const float t = curve.second[i].time;
            if (t < 0 || t > duration || (i > 0 && t < curve.second[i - 1].time)) return false;
        }
    return true;
}

// The animations running per target: a new one on the same target takes over.
std::map<Node*, Animate3D*>& runningAnimations() {
    // The table holds plain pointers and retains nothing, so an action has to take itself out
    // before it is freed; the destructor and stop() both do.
    static std::map<Node*, Animate3D*> running;
    return running;
}
} // namespace

// ---- Animation3D ----------------------------------------------------------------

Animation3D* Animation3D::create(const std::string& fileName, const std::string& animationName) {
    auto* animation = new Animation3D();
    return making::autoreleasedIf(animation, animation->initWithFile(fileName, animationName));
}

bool Animation3D::initWithFile(const std::string& fileName, const std::string& animationName) {
    // Clips come with their model, read once through the sprites' cache.
    std::shared_ptr<const ModelData> model = Sprite3DCache::getInstance()->getModel(fileName);
    if (!model) {
        model = Bundle3D::readModel(fileName);
        if (!model) return false;
        // Stored under the name as the caller gave it, the same key the lookup above uses, so the
        // next clip from this file skips the reading.
        Sprite3DCache::getInstance()->addModel(fileName, model);
    }
    for (const auto& clip : model->animations) {
        // An empty name skips nothing, so the first clip in the file's order is taken.
        if (!animationName.empty() && clip.first != animationName) continue;
        const Animation3DData& data = *clip.second;
        // This is only a notice: the clip is still accepted, because its length counts even though
        // it poses no bone.
        if (data._morphWeightChannels > 0 && data._translationKeys.empty() && data._rotationKeys.empty() &&
            data._scaleKeys.empty())
            log("Animation3D: %s of \"%s\" only changes morph target weights, which are not drawn: it lasts %g "
                "seconds and moves nothing",
                animationName.empty() ? "the first animation" : ("the animation \"" + animationName + "\"").c_str(),
                fileName.c_str(), data._totalTime);
        return init(data);
    }
    log("Animation3D: \"%s\" holds no animation \"%s\"", fileName.c_str(), animationName.c_str());
    return false;
}

// Checks come before the first assignment, so refused data leaves the clip as it was. Accepted
// data is copied, which makes the clip independent of the model it came from.
bool Animation3D::init(const Animation3DData& data) {
    if (data._totalTime < 0 || !keysFit(data._translationKeys, data._totalTime) ||
        !keysFit(data._rotationKeys, data._totalTime) || !keysFit(data._scaleKeys, data._totalTime)) {
        log("Animation3D::init: key frames outside the clip's %g seconds or out of order", data._totalTime);
        return false;
    }
    _data = data;
    _duration = data._totalTime;
    return true;
}

// A bone listed with an empty key list still counts here; sample then writes nothing and the
// caller's value stands.
bool Animation3D::hasCurve(const std::string& boneName) const {
    return _data._translationKeys.count(boneName) || _data._rotationKeys.count(boneName) ||
           _data._scaleKeys.count(boneName);
}

void Animation3D::samplePose(const std::string& boneName, float time, Vec3* translation, Quaternion* rotation,
                             Vec3* scale) const {
    // Clamping here lets a part of a clip reach beyond its end: the pose at the last moment is
    // held.
    time = std::max(0.0f, std::min(_duration, time));
    auto t = _data._translationKeys.find(boneName);
    if (t != _data._translationKeys.end())
        sample(t->second, time, translation, modeOf(_data._translationInterpolation, boneName));
    auto r = _data._rotationKeys.find(boneName);
    if (r != _data._rotationKeys.end()) sample(r->second, time, rotation, modeOf(_data._rotationInterpolation, boneName));
    auto s = _data._scaleKeys.find(boneName);
    if (s != _data._scaleKeys.end()) sample(s->second, time, scale, modeOf(_data._scaleInterpolation, boneName));
}

// ---- Animate3D ----------------------------------------------------------------

const char* const Animate3D::KEY_FRAME_EVENT = "Animate3DKeyFrame";
// In seconds. startWithTarget copies it into the starting action, so a change affects later starts
// and not a blend already under way.
float Animate3D::_transTime = 0.1f;

Animate3D* Animate3D::create(Animation3D* animation) {
    auto* action = new Animate3D();
    return making::autoreleasedIf(action, action->init(animation));
}

Animate3D* Animate3D::create(Animation3D* animation, float fromTime, float duration) {
    auto* action = new Animate3D();
    return making::autoreleasedIf(action, action->init(animation, fromTime, duration));
}

Animate3D* Animate3D::createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate) {
    auto* action = new Animate3D();
    return making::autoreleasedIf(action, action->initWithFrames(animation, startFrame, endFrame, frameRate));
}

Animate3D::~Animate3D() {
    // Has to happen before the memory goes: startWithTarget calls isDone() on whatever action the
    // table still names for a node.
    removeFromMap();
    dropRef(_animation);
}

bool Animate3D::init(Animation3D* animation) {
    return init(animation, 0, animation ? animation->getDuration() : 0);
}

bool Animate3D::init(Animation3D* animation, float fromTime, float duration) {
    if (!animation) {
        log("Animate3D: no animation");
        return false;
    }
    replaceRetained(_animation, animation);
    _start = std::max(0.0f, fromTime);
    // Goes through the setter so that the duration is worked out with the current speed. The part
    // is not checked against the clip's length: 1 second from 1.5 in a 2 second clip holds the
    // final pose for its last half second.
    setOriginInterval(std::max(0.0f, duration));
    return true;
}

bool Animate3D::initWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate) {
    // Written as a negated comparison so that a NaN frame rate is refused too. Equal start and end
    // frames pass and give a part of zero length.
    if (!(frameRate > 0) || endFrame < startFrame || startFrame < 0) {
        log("Animate3D: frames %d to %d at %g a second are no part of a clip", startFrame, endFrame, frameRate);
        return false;
    }
    _frameRate = frameRate;
    // Frames 30 to 60 at 30 a second become 1 second of the clip from second 1.
    return init(animation, startFrame / frameRate, (endFrame - startFrame) / frameRate);
}

void Animate3D::setSpeed(float speed) {
    if (speed == 0 || std::isnan(speed)) {
        log("Animate3D::setSpeed: a speed of 0 would never end");
        return;
    }
    _speed = speed;
    // Always derived from the clip time and not from the current duration, so repeated calls do
    // not add up. A 2 second part at speed -2 lasts 1 second.
    setDuration(_originInterval / std::fabs(_speed));
}

void Animate3D::setWeight(float weight) { _weight = std::max(0.0f, std::min(1.0f, weight)); }

void Animate3D::setOriginInterval(float interval) {
    if (interval < 0) return;
    _originInterval = interval;
    // The division is sound because setSpeed refuses 0 and the speed starts at 1.
    setDuration(_originInterval / std::fabs(_speed));
}

// Frame numbers count from the clip's start, not from the start of the part played. A second call
// for the same frame replaces its information.
void Animate3D::setKeyFrameUserInfo(int keyFrame, const ValueMap& userInfo) { _keyFrameUserInfos[keyFrame] = userInfo; }

const ValueMap* Animate3D::getKeyFrameUserInfo(int keyFrame) const {
    auto found = _keyFrameUserInfos.find(keyFrame);
    // The pointer leads into this action's own map: it stays good while the action lives, and a
    // later setKeyFrameUserInfo for that frame changes what it shows.
    return found == _keyFrameUserInfos.end() ? nullptr : &found->second;
}

void Animate3D::removeFromMap() {
    auto& running = runningAnimations();
    // Searches by action and not by target, so it finds the entry whatever the target is now.
    // erase returns the next iterator, as the erased one may not be advanced.
    for (auto it = running.begin(); it != running.end();)
        it = it->second == this ? running.erase(it) : std::next(it);
}

void Animate3D::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Taking over from a clip still running on the target: blend in over the class-wide
    // transition time, from the pose that clip leaves, instead of jumping.
    _fadeIn = 0;
    if (target) {
        auto& running = runningAnimations();
        auto found = running.find(target);
        // An action restarted on its own target does not fade against itself, and a finished
        // predecessor causes no fade.
        if (found != running.end() && found->second != this && !found->second->isDone()) _fadeIn = _transTime;
        // The replaced action loses its entry here; when it stops later, removeFromMap finds
        // nothing of its own and leaves this one in place.
        running[target] = this;
    }
    // A negative value marks that no step has been made yet; update reads it to treat the first
    // step differently.
    _lastClipTime = -1;
    _announced = 0;
}

void Animate3D::stop() {
    removeFromMap();
    ActionInterval::stop();
}

void Animate3D::update(float t) {
    Node* target = getTarget();
    if (!target || !_animation) return;
    // Only the sign of the speed matters here, since its size is already in the duration. For a
    // part starting at 1 and 2 seconds long, t = 0.25 gives 1.5 forwards and 2.5 backwards.
    const float clipTime = _start + (_speed >= 0 ? t : 1 - t) * _originInterval;

    // Targets of other types are not posed but still get the key frame events below.
    if (auto* sprite = dynamic_cast<Sprite3D*>(target)) {
        Skeleton3D* skeleton = sprite->getSkeleton();
        float weight = _weight;
        const float elapsed = t * getDuration();
        // The weight rises in a straight line from 0: with a fade of 0.1 seconds, 0.025 seconds
        // into the run a quarter of the set weight applies.
        if (_fadeIn > 0 && elapsed < _fadeIn) weight *= elapsed / _fadeIn;
        for (ssize_t i = 0; i < skeleton->getBoneCount(); ++i) {
            Bone3D* bone = skeleton->getBoneByIndex(static_cast<unsigned int>(i));
            if (!_animation->hasCurve(bone->getName())) continue;
            // Filled with the bone's present pose because samplePose writes only the parts that
            // have curves; blending an unwritten part with itself then leaves it unchanged.
            Vec3 translation = bone->getTranslation(), scale = bone->getScale();
            Quaternion rotation = bone->getRotation();
            _animation->samplePose(bone->getName(), clipTime, &translation, &rotation, &scale);
            bone->setLocalPose(blend(bone->getTranslation(), translation, weight),
                               blend(bone->getRotation(), rotation, weight), blend(bone->getScale(), scale, weight));
        }
        // Runs after the loop, when all local poses are set, and before the attached nodes, which
        // take their place from the bones' world matrices.
        skeleton->updateBoneMatrix();
        sprite->updateAttachNodes();
    }

    // Key frames passed since the last step, in the order of play; the first step
    // includes the frame it starts on.
    if (!_keyFrameUserInfos.empty()) {
        const bool first = _lastClipTime < 0;
        const bool forward = _speed >= 0;
        const float from = first ? (forward ? _start : _start + _originInterval) : _lastClipTime;
        for (auto& entry : _keyFrameUserInfos) {
            const float at = entry.first / _frameRate;
            // After the first step the earlier bound is excluded and the later one included, so a
            // frame on the border of two steps is announced once. Frame 15 at 30 a second lies at
            // 0.5: a step from 0.4 to 0.5 announces it, the step from 0.5 to 0.6 does not.
            const bool passed = forward ? (first ? at >= from : at > from) && at <= clipTime
                                        : (first ? at <= from : at < from) && at >= clipTime;
            if (!passed || at < _start || at > _start + _originInterval) continue;
            // This record and the event live on the stack, so a listener that needs them after the
            // dispatch has to copy what it wants.
            KeyFrameEvent info{this, target, entry.first, &entry.second};
            EventCustom event(KEY_FRAME_EVENT);
            event.setUserData(&info);
            ++_announced;
            Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
        }
    }
    // Kept up to date even without key frame information, so information added in the middle of a
    // run does not announce frames already passed.
    _lastClipTime = clipTime;
}

Animate3D* Animate3D::clone() const {
    auto* copy = new Animate3D();
    // Only the settings are carried over; the fade, the last clip time and the event count stay at
    // their initial values. setSpeed follows init because it works out the duration from the
    // interval set here.
    copy->init(_animation, _start, _originInterval);
    copy->_frameRate = _frameRate;
    copy->setSpeed(_speed);
    copy->_weight = _weight;
    copy->_quality = _quality;
    copy->_keyFrameUserInfos = _keyFrameUserInfos;
    copy->autorelease();
    return copy;
}

Animate3D* Animate3D::reverse() const {
    Animate3D* copy = clone();
    // The part's bounds stay the same, as update mirrors t for a negative speed. Reversing twice
    // restores the original direction.
    copy->setSpeed(-_speed);
    return copy;
}

} // namespace cc
