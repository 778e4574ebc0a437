/*
 * Plays skeletal animation by driving one clock per bone and one for the whole movement.
 * Armature::update passes the time to its ArmatureAnimation, which steps the bones' tweens first,
 * then its own clock, and last hands out the queued events. A tween writes the blended key frame
 * into its bone's tween data and calls tweenChanged, which marks the armature dirty; skins then
 * refresh their transforms. A bone's pose combines its bone data, tween data and node placement
 * with its parent bone's pose. Its display manager keeps one display at a time as the bone's
 * child.
 */
#include "engine/studio/Armature.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/particles/Particles.h"
#include "engine/files/FileUtils.h"
#include "engine/nodes/Sprites.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/TweenFunctions.h"
#include "engine/base/internal/Making.h"
#include "engine/studio/Studio.h"
#include <algorithm>
#include <cmath>
#include <set>

namespace cc::studio {

using matrix::concat;
using matrix::toAffine;
using matrix::toMat4;
using making::autoreleasedIf;

namespace {

// The ratio is not limited here, so an easing that overshoots carries positions, skews and scales
// past the key frame.
float lerp(float from, float to, float ratio) { return from + (to - from) * ratio; }

// Sets `out` to the values between two key frames (the first one's names, index and flags).
void blendFrames(FrameData* out, const FrameData& from, const FrameData& to, float ratio) {
    out->copy(&from);
    out->x = lerp(from.x, to.x, ratio);
    out->y = lerp(from.y, to.y, ratio);
    out->skewX = lerp(from.skewX, to.skewX, ratio);
    out->skewY = lerp(from.skewY, to.skewY, ratio);
    out->scaleX = lerp(from.scaleX, to.scaleX, ratio);
    out->scaleY = lerp(from.scaleY, to.scaleY, ratio);
    // One coloured key frame is enough to blend colours. The flag is set again because the copy
    // took it from the first frame, which may be the one without colours.
    if (from.isUseColorInfo || to.isUseColorInfo) {
        out->isUseColorInfo = true;
        // Curves that overshoot (elastic, back) stop at the ends of a channel.
        auto channel = [ratio](int a, int b) {
            return static_cast<int>(std::clamp(std::lround(lerp(a, b, ratio)), 0L, 255L));
        };
        out->a = channel(from.a, to.a);
        out->r = channel(from.r, to.r);
        out->g = channel(from.g, to.g);
        out->b = channel(from.b, to.b);
    }
}

// The key frame shown at `frame`: the last one starting at or before it (0 before the first).
int keyIndexAt(const Vector<FrameData*>& frames, float frame) {
    int index = 0;
    // With key frames at 0, 5 and 10, frame 7.5 gives index 1; a key frame counts from the moment
    // its own frame is reached.
    for (ssize_t i = 0; i < frames.size(); ++i)
        if (frames.at(i)->frameID <= frame) index = static_cast<int>(i);
    return index;
}

// A movement's length in frames: its duration, or where its last key frame starts.
int movementLength(const MovementData* movement) {
    // A duration of 0 or less falls back to the latest last key frame among the movement's bones,
    // so a movement without key frames has length 0.
    if (movement->duration > 0) return movement->duration;
    int length = 0;
    for (const auto& entry : movement->movBoneDataDic)
        if (!entry.second->frameList.empty()) length = std::max(length, entry.second->frameList.back()->frameID);
    return length;
}

// Skews are radians counter-clockwise, and equal skews make a plain rotation: with both at a
// quarter turn and scales of 1, a = 0, b = 1, c = -1 and d = 0, which carries (1, 0) to (0, 1).
AffineTransform poseTransform(float x, float y, float skewX, float skewY, float scaleX, float scaleY) {
    AffineTransform t;
    t.a = std::cos(skewY) * scaleX;
    t.b = std::sin(skewY) * scaleX;
    t.c = -std::sin(skewX) * scaleY;
    t.d = std::cos(skewX) * scaleY;
    t.tx = x;
    t.ty = y;
    return t;
}

Vec2 apply(const AffineTransform& t, float x, float y) { return Vec2(t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty); }

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

} // namespace

// ---- ProcessBase -----------------------------------------------------------------------

void ProcessBase::stop() {
    _isComplete = true;
    _isPlaying = false;
}

// Resets the clock and the pause but leaves `_transitionFrames` alone, so callers set that
// themselves, before or after this call.
void ProcessBase::start(int duration, bool loop) {
    _rawDuration = std::max(0, duration);
    _loop = loop;
    _currentFrame = 0;
    _isPause = false;
    _isComplete = false;
    _isPlaying = true;
}

void ProcessBase::update(float dt) {
    if (_isComplete || _isPause) return;
    // One frame per animation interval of the director, as it stands now.
    const float interval = Director::getInstance()->getAnimationInterval();
    // The clock counts frames, not seconds: with an interval of 1/60, a scale of 1 and a dt of
    // 1/30 it moves on by 2. An interval of 0 or less is taken as 1/60, which avoids a division by
    // zero.
    _currentFrame += _processScale * dt / (interval > 0 ? interval : 1.0f / 60);
    updateHandler();
}

void ProcessBase::gotoFrame(int frameIndex) {
    // A jump drops the lead-in blend, so from here on `_currentFrame` counts from the movement's
    // own start.
    _transitionFrames = 0;
    float frame = static_cast<float>(std::max(0, frameIndex));
    // In a movement of 20 frames, frame 25 becomes 5 when it loops and 20 when it does not.
    if (_loop && _rawDuration > 0)
        frame = std::fmod(frame, static_cast<float>(_rawDuration));
    else
        frame = std::min(frame, static_cast<float>(_rawDuration));
    _currentFrame = frame;
    _isComplete = false;
    _isPlaying = true;
}

// Tells how the clock stands to its end and brings it back into range. Tweens and the animation
// each call it from their updateHandler, after update has moved the clock.
ProcessBase::EndOfMovement ProcessBase::settle() {
    const float end = static_cast<float>(_transitionFrames + _rawDuration);
    if (_currentFrame < end) return EndOfMovement::None;
    if (_loop && _rawDuration > 0) {
        // With 5 transition frames and a length of 20, a clock at 26.5 becomes 1.5. The transition
        // is taken off and cleared, since the blend from the old pose belongs to the first round
        // alone.
        _currentFrame = std::fmod(_currentFrame - _transitionFrames, static_cast<float>(_rawDuration));
        _transitionFrames = 0;
        return EndOfMovement::Looped;
    }
    // Held exactly at the end, so that the last pose is the same however far the final step
    // overshot.
    _currentFrame = end;
    _isComplete = true;
    _isPlaying = false;
    return EndOfMovement::Completed;
}

// ---- Tween -----------------------------------------------------------------------------

Tween* Tween::create(Bone* bone) {
    // The new tween is handed to autoreleasedIf together with init's result, which is false for a
    // null bone.
    auto* tween = new Tween();
    return autoreleasedIf(tween, tween->init(bone));
}

Tween::~Tween() {
    replaceRetained(_animation, static_cast<ArmatureAnimation*>(nullptr));
    replaceRetained(_movementBoneData, static_cast<MovementBoneData*>(nullptr));
}

bool Tween::init(Bone* bone) {
    // A plain pointer without a retain: the bone owns the tween and has it forget the bone in its
    // own destructor.
    _bone = bone;
    return bone != nullptr;
}

void Tween::setAnimation(ArmatureAnimation* animation) { replaceRetained(_animation, animation); }

void Tween::play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing) {
    replaceRetained(_movementBoneData, movementBoneData);
    _tweenEasing = tweenEasing;
    // Takes a copy of the pose now shown, which the transition blends from; it must happen before
    // applyFrame overwrites the tween data.
    if (_bone) _from.copy(_bone->getTweenData());
    _transitionFrames = std::max(0, durationTo);
    // Without a positive length the last key frame's index is used, so a bone with key frames at 0
    // and 15 runs for 15 frames.
    int length = durationTween;
    if (length <= 0 && movementBoneData && !movementBoneData->frameList.empty())
        length = movementBoneData->frameList.back()->frameID;
    start(length, loop > 0);
    // Shows the first pose at once, so the bone does not keep a stale one until the next update;
    // events stay silent.
    applyFrame(false, false);
    // The first key frame reports when the clock first moves.
    _lastKeyIndex = -1;
}

// Used for bones the new movement has no data for. Copying a fresh FrameData takes away what the
// former movement left, and the bone falls back to its rest pose.
void Tween::clear() {
    replaceRetained(_movementBoneData, static_cast<MovementBoneData*>(nullptr));
    stop();
    if (!_bone) return;
    _bone->getTweenData()->copy(FrameData::create());
    _bone->tweenChanged();
}

void Tween::jumpTo(int frameIndex) {
    gotoFrame(frameIndex);
    applyFrame(false, false);
    // Key frames skipped by the jump count as entered, so their events and display changes do not
    // fire afterwards.
    if (_movementBoneData && !_movementBoneData->frameList.empty())
        _lastKeyIndex = keyIndexAt(_movementBoneData->frameList, _currentFrame);
}

void Tween::gotoAndPlay(int frameIndex) {
    jumpTo(frameIndex);
    resume();
}

void Tween::gotoAndPause(int frameIndex) {
    jumpTo(frameIndex);
    pause();
}

void Tween::updateHandler() {
    const EndOfMovement end = settle();
    applyFrame(true, end == EndOfMovement::Looped);
}

// Writes the pose at the current frame into the bone's tween data. It has two phases: up to
// `_transitionFrames` it blends from the old pose to the first key frame, and after that it works
// between key frames.
void Tween::applyFrame(bool fireEvents, bool wrapped) {
    if (!_bone || !_movementBoneData || _movementBoneData->frameList.empty()) return;
    const Vector<FrameData*>& frames = _movementBoneData->frameList;
    FrameData* out = _bone->getTweenData();
    if (_currentFrame < _transitionFrames) {
        // At frame 4 of a 10-frame transition the ratio is 0.4 before the movement's easing shapes
        // it. No key frame is entered in this phase.
        const float blended = tweenfunc::tweenTo(_currentFrame / _transitionFrames, _tweenEasing, nullptr, 0);
        blendFrames(out, _from, *frames.at(0), blended);
        _bone->tweenChanged();
        return;
    }
    const float frame = _currentFrame - _transitionFrames;
    const int key = keyIndexAt(frames, frame);
    // A wrap counts even when the key index is unchanged; otherwise a movement with a single key
    // frame would report it in the first round and then fall silent.
    if (fireEvents && (key != _lastKeyIndex || wrapped)) {
        // Every key frame entered since the last update, in order (around the end when the clock wrapped).
        const int count = static_cast<int>(frames.size());
        int from = _lastKeyIndex + 1;
        // With 4 key frames, the last entered being 2 and a wrap to 1, this enters 3, then 0 and
        // 1.
        if (wrapped || key < _lastKeyIndex) {
            for (int k = from; k < count; ++k) enterKey(frames.at(k), frame);
            from = 0;
        }
        for (int k = from; k <= key; ++k) enterKey(frames.at(k), frame);
    }
    _lastKeyIndex = key;
    FrameData* current = frames.at(key);
    FrameData* next = key + 1 < frames.size() ? frames.at(key + 1) : nullptr;
    // There is no frame to blend towards after the last key, so its pose is held until the end,
    // also when the movement loops.
    const int span = next ? next->frameID - current->frameID : 0;
    // Between key frames at 10 and 20, frame 15 has a ratio of 0.5 before easing. A key frame with
    // isTween off holds its pose until the next one, and a span of 0 is kept out of the division.
    if (current->isTween && next && span > 0 && frame > current->frameID)
        blendFrames(out, *current, *next,
                    tweenfunc::tweenTo(std::min(1.0f, (frame - current->frameID) / span), current->tweenEasing,
                                       current->easingParams));
    else
        out->copy(current);
    _bone->tweenChanged();
}

void Tween::enterKey(FrameData* key, float frame) {
    if (!_bone) return;
    // Changing the display or starting a child armature may let go of the bone, which is still
    // used further down.
    RefKeeper keepBone(_bone);
    // The switch is made when a key frame is entered, not on each update, so a display chosen by
    // hand in between stays until the next key frame.
    if (key->displayIndex != _bone->getDisplayManager()->getCurrentDisplayIndex())
        _bone->changeDisplayWithIndex(key->displayIndex, false);
    if (!key->strMovement.empty())
        if (Armature* child = _bone->getChildArmature(); child && child->getAnimation())
            child->getAnimation()->play(key->strMovement);
    // Events are queued rather than sent here, because a listener that removed bones would disturb
    // the tweens still being stepped.
    if (!key->strEvent.empty() && _animation)
        _animation->queueFrameEvent(_bone, key->strEvent, key->frameID, static_cast<int>(frame));
}

// ---- ArmatureAnimation ---------------------------------------------------------------

ArmatureAnimation* ArmatureAnimation::create(Armature* armature) {
    auto* animation = new ArmatureAnimation();
    return autoreleasedIf(animation, animation->init(armature));
}

ArmatureAnimation::~ArmatureAnimation() {
    // The armature lists its animations as plain pointers, so this one must leave the list before
    // it is gone. After forgetArmature the pointer is null and nothing is left to do.
    if (_armature) _armature->detachAnimation(this);
    dropQueuedEvents();
    replaceRetained(_animationData, static_cast<AnimationData*>(nullptr));
    replaceRetained(_movementData, static_cast<MovementData*>(nullptr));
}

bool ArmatureAnimation::init(Armature* armature) {
    if (!armature) return false;
    // A second init moves the animation: the former armature must not go on listing it.
    if (_armature) _armature->detachAnimation(this);
    _armature = armature;
    armature->attachAnimation(this);
    return true;
}

// Called from the armature's destructor. The queued frame events hold references to bones, which
// are let go here because no update will deliver them.
void ArmatureAnimation::forgetArmature() {
    _armature = nullptr;
    dropQueuedEvents();
}

void ArmatureAnimation::setAnimationData(AnimationData* data) { replaceRetained(_animationData, data); }

std::vector<Bone*> ArmatureAnimation::bones() const {
    return _armature ? _armature->getBonesInOrder() : std::vector<Bone*>();
}

// Starts a movement on the animation's own clock and on the tweens of its bones, with the same
// transition, length, scale and loop. A negative `durationTo` or `loop` takes the movement's own
// setting. An unknown name is logged and leaves the present movement as it was.
bool ArmatureAnimation::playMovement(const std::string& name, int durationTo, int loop) {
    MovementData* movement = _animationData ? _animationData->getMovement(name) : nullptr;
    if (!movement) {
        log("ArmatureAnimation: no movement named '%s'", name.c_str());
        return false;
    }
    replaceRetained(_movementData, movement);
    _movementID = name;
    const int to = durationTo < 0 ? movement->durationTo : durationTo;
    const bool loops = loop < 0 ? movement->loop : loop > 0;
    const int length = movementLength(movement);
    // The caller's speed and the movement's scale multiply: a speed of 2 with a scale of 0.5 plays
    // at 1 frame per interval.
    _processScale = _speedScale * movement->scale;
    start(length, loops);
    _transitionFrames = std::max(0, to);
    for (Bone* bone : bones()) {
        // Such a bone keeps its tween untouched, so its pose can be set by other means while the
        // movement plays.
        if (bone->getIgnoreMovementBoneData()) continue;
        Tween* tween = bone->getTween();
        tween->setAnimation(this);
        tween->setProcessScale(_processScale);
        // The animation's length is passed rather than the bone's last key frame, so that all
        // clocks wrap and end together.
        if (MovementBoneData* data = movement->getMovementBoneData(bone->getName()))
            tween->play(data, _transitionFrames, length, loops ? 1 : 0, movement->tweenEasing);
        else
            tween->clear();
    }
    // Queued like the other events. When a list moves on inside an update, the COMPLETE of the old
    // movement and this START go out in that order in the same update.
    _events.push_back({false, START, nullptr, name, 0, 0});
    return true;
}

void ArmatureAnimation::play(const std::string& movementName, int durationTo, int loop) {
    // Playing a single movement leaves the list, so its end does not start the list's next entry.
    _onList = false;
    playMovement(movementName, durationTo, loop);
}

void ArmatureAnimation::playWithIndex(int index, int durationTo, int loop) {
    if (!_animationData || index < 0 || index >= static_cast<int>(_animationData->movementNames.size())) {
        log("ArmatureAnimation: no movement at index %d", index);
        return;
    }
    play(_animationData->movementNames[index], durationTo, loop);
}

void ArmatureAnimation::playWithNames(const std::vector<std::string>& names, int durationTo, bool loop) {
    _movementList = names;
    _listLoop = loop;
    _listDurationTo = durationTo;
    _movementIndex = 0;
    _onList = !names.empty();
    // Movements of a list are played without looping, whatever their data says, because a looping
    // one would not complete and the list would stand still.
    if (_onList && !playMovement(names.front(), durationTo, 0)) _onList = false;
}

void ArmatureAnimation::playWithIndexes(const std::vector<int>& indexes, int durationTo, bool loop) {
    std::vector<std::string> names;
    for (int index : indexes) {
        // One bad index drops the whole call before anything is played; the present movement goes
        // on.
        if (!_animationData || index < 0 || index >= static_cast<int>(_animationData->movementNames.size())) {
            log("ArmatureAnimation: no movement at index %d", index);
            return;
        }
        names.push_back(_animationData->movementNames[index]);
    }
    playWithNames(names, durationTo, loop);
}

void ArmatureAnimation::playNextInList() {
    // After the last of 3 names the index becomes 3; a looping list goes back to 0, any other ends
    // and the last pose stays.
    if (++_movementIndex >= _movementList.size()) {
        if (!_listLoop) {
            _onList = false;
            return;
        }
        _movementIndex = 0;
    }
    // A name that is not found ends the list at that point instead of being skipped.
    if (!playMovement(_movementList[_movementIndex], _listDurationTo, 0)) _onList = false;
}

void ArmatureAnimation::gotoAndPlay(int frameIndex) {
    if (!_movementData) return;
    gotoFrame(frameIndex);
    resume();
    // Tweens given to another animation are left alone; this check guards the calls that pause,
    // resume, stop, scale and step them too.
    for (Bone* bone : bones())
        if (bone->getTween()->getAnimation() == this) bone->getTween()->gotoAndPlay(frameIndex);
}

void ArmatureAnimation::gotoAndPause(int frameIndex) {
    if (!_movementData) return;
    gotoFrame(frameIndex);
    ProcessBase::pause();
    for (Bone* bone : bones())
        if (bone->getTween()->getAnimation() == this) bone->getTween()->gotoAndPause(frameIndex);
}

void ArmatureAnimation::pause() {
    ProcessBase::pause();
    for (Bone* bone : bones())
        if (bone->getTween()->getAnimation() == this) bone->getTween()->pause();
}

void ArmatureAnimation::resume() {
    ProcessBase::resume();
    for (Bone* bone : bones())
        if (bone->getTween()->getAnimation() == this) bone->getTween()->resume();
}

void ArmatureAnimation::stop() {
    ProcessBase::stop();
    // Leaving the list here means that resuming later plays at most the present movement to its
    // end.
    _onList = false;
    for (Bone* bone : bones())
        if (bone->getTween()->getAnimation() == this) bone->getTween()->stop();
}

void ArmatureAnimation::setSpeedScale(float speedScale) {
    _speedScale = speedScale;
    // The movement's own scale is multiplied in again, so changing the speed in the middle of a
    // movement does not lose it.
    _processScale = _movementData ? speedScale * _movementData->scale : speedScale;
    for (Bone* bone : bones())
        if (bone->getTween()->getAnimation() == this) bone->getTween()->setProcessScale(_processScale);
}

void ArmatureAnimation::update(float dt) {
    if (!_armature) return;
    // A listener called from deliverEvents may replace the armature's animation and so drop the
    // last reference to this one.
    RefKeeper keepSelf(this);
    // The tweens first: a movement that ends here may start the next one of a list,
    // which sets every clock back to 0 together.
    Vector<Bone*> bones;
    for (Bone* bone : this->bones()) bones.pushBack(bone);
    // The bones are gathered first and checked again on their turn, since entering a key frame may
    // take a bone out of the armature or give its tween to another animation.
    for (Bone* bone : bones)
        if (bone->getArmature() == _armature && bone->getTween()->getAnimation() == this) bone->getTween()->update(dt);
    ProcessBase::update(dt);
    deliverEvents();
}

void ArmatureAnimation::updateHandler() {
    switch (settle()) {
    case EndOfMovement::Looped:
        _events.push_back({false, LOOP_COMPLETE, nullptr, _movementID, 0, 0});
        break;
    case EndOfMovement::Completed:
        // COMPLETE is queued before the list moves on, because playNextInList sets `_movementID`
        // to the next name.
        _events.push_back({false, COMPLETE, nullptr, _movementID, 0, 0});
        if (_onList) playNextInList();
        break;
    case EndOfMovement::None:
        break;
    }
}

void ArmatureAnimation::movementEvent(Armature* armature, MovementEventType type, const std::string& movementID) {
    // Calls a copy, so a listener may replace or clear itself while it runs.
    MovementCallback listener = _movementListener;
    if (listener) listener(armature, type, movementID);
}

void ArmatureAnimation::frameEvent(Bone* bone, const std::string& name, int originFrameIndex, int currentFrameIndex) {
    FrameCallback listener = _frameListener;
    if (listener) listener(bone, name, originFrameIndex, currentFrameIndex);
}

void ArmatureAnimation::queueFrameEvent(Bone* bone, const std::string& name, int originFrameIndex, int currentFrameIndex) {
    if (!bone) return;
    // The bone is retained until its event is delivered or dropped, as it may leave the armature
    // in between.
    bone->retain();
    _events.push_back({true, START, bone, name, originFrameIndex, currentFrameIndex});
}

void ArmatureAnimation::deliverEvents() {
    // A listener may stop the armature, remove bones or play again: each event is
    // handed over only while the armature still runs, and new events wait for the next update.
    std::vector<QueuedEvent> events;
    // Swapping the queue out first keeps the loop steady: a listener that plays again appends to
    // the now empty `_events`, not to the list being walked.
    events.swap(_events);
    for (QueuedEvent& event : events) {
        if (_armature && _armature->isRunning()) {
            if (event.isFrame)
                frameEvent(event.bone, event.name, event.origin, event.current);
            else
                movementEvent(_armature, event.type, event.name);
        }
        // Stands outside the running check, so that the reference taken in queueFrameEvent is
        // given back for undelivered events too.
        if (event.bone) event.bone->release();
    }
}

void ArmatureAnimation::dropQueuedEvents() {
    std::vector<QueuedEvent> events;
    // The queue is emptied before the releases, since letting go of a bone can run destructors
    // that come back to this animation.
    events.swap(_events);
    for (QueuedEvent& event : events)
        if (event.bone) event.bone->release();
}

// ---- DecorativeDisplay and DisplayManager ------------------------------------------------

DecorativeDisplay* DecorativeDisplay::create() {
    auto* display = new DecorativeDisplay();
    display->autorelease();
    return display;
}

DecorativeDisplay::~DecorativeDisplay() {
    replaceRetained(_displayData, static_cast<DisplayData*>(nullptr));
    replaceRetained(_display, static_cast<Node*>(nullptr));
}

void DecorativeDisplay::setDisplayData(DisplayData* data) { replaceRetained(_displayData, data); }
void DecorativeDisplay::setDisplay(Node* node) { replaceRetained(_display, node); }

DisplayManager* DisplayManager::create(Bone* bone) {
    auto* manager = new DisplayManager();
    return autoreleasedIf(manager, manager->init(bone));
}

bool DisplayManager::init(Bone* bone) {
    // Not retained: the bone owns its display manager, and a reference back would keep both alive.
    _bone = bone;
    return bone != nullptr;
}

namespace {

// Armatures shown by bones of armatures: data whose displays come back round stops here.
int g_nestedArmatures = 0;
constexpr int kMaxNestedArmatures = 16;

// Hands a blend function to a display node that has one.
void applyBlend(Node* node, const BlendFunc& blend) {
    // Nodes of other kinds are passed over silently. For an armature the blend goes on to all its
    // bones.
    if (auto* sprite = dynamic_cast<Sprite*>(node)) sprite->setBlendFunc(blend);
    else if (auto* particles = dynamic_cast<ParticleSystem*>(node)) particles->setBlendFunc(blend);
    else if (auto* armature = dynamic_cast<Armature*>(node)) armature->setBlendFunc(blend);
}

// The node that shows display data: a skin for sprite data (its frame when the sprite
// frame cache has one, else the image file of that name) placed by the data's skin pose,
// the named armature for armature data, a particle system of the named file for particle data.
Node* makeDisplayNode(DisplayData* data, Bone* bone) {
    if (data->displayType == CS_DISPLAY_SPRITE) {
        Skin* skin = nullptr;
        if (!data->displayName.empty()) {
            if (SpriteFrameCache::getInstance()->findSpriteFrame(data->displayName))
                skin = Skin::createWithSpriteFrameName(data->displayName);
            else if (FileUtils::getInstance()->isFileExist(data->displayName))
                skin = Skin::create(data->displayName);
        }
        // When neither a sprite frame nor a file of that name is found, an empty skin takes the
        // place; it still carries the display name and the bone.
        if (!skin) skin = Skin::create();
        skin->setDisplayName(data->displayName);
        skin->setBone(bone);
        if (auto* sprite = dynamic_cast<SpriteDisplayData*>(data)) {
            const BaseData& pose = sprite->skinData;
            skin->setPosition(pose.x, pose.y);
            skin->setScaleX(pose.scaleX);
            skin->setScaleY(pose.scaleY);
            // Skews are radians a turn counter-clockwise; the node's are degrees clockwise.
            skin->setRotationSkewX(-pose.skewX / kDegreesToRadians);
            skin->setRotationSkewY(-pose.skewY / kDegreesToRadians);
        }
        return skin;
    }
    if (data->displayType == CS_DISPLAY_ARMATURE) {
        // The count goes up just around Armature::create, whose init builds the displays of its
        // bones and so comes back here. Armature data that shows itself would recurse without end;
        // here the 17th level is logged and left empty.
        if (g_nestedArmatures >= kMaxNestedArmatures) {
            log("Armature: '%s' shown more than %d armatures deep; not shown", data->displayName.c_str(),
                kMaxNestedArmatures);
            return nullptr;
        }
        ++g_nestedArmatures;
        Armature* armature = Armature::create(data->displayName, bone);
        --g_nestedArmatures;
        return armature;
    }
    if (data->displayType == CS_DISPLAY_PARTICLE && !data->displayName.empty())
        return ParticleSystemQuad::create(data->displayName);
    return nullptr;
}

// Display data describing a node given as a display.
DisplayData* describeNode(Node* node) {
    if (auto* armature = dynamic_cast<Armature*>(node)) {
        auto* data = ArmatureDisplayData::create();
        data->displayName = armature->getName();
        return data;
    }
    if (dynamic_cast<ParticleSystem*>(node)) return ParticleDisplayData::create();
    auto* data = SpriteDisplayData::create();
    // The skin test comes first because a skin keeps the display name it was given, while other
    // sprites report their resource name.
    if (auto* skin = dynamic_cast<Skin*>(node))
        data->displayName = skin->getDisplayName();
    else if (auto* sprite = dynamic_cast<Sprite*>(node))
        data->displayName = sprite->getResourceName();
    return data;
}

} // namespace

void DisplayManager::place(DecorativeDisplay* entry, int index) {
    // An index outside the list, such as -1, appends. An index inside replaces the entry and moves
    // no other.
    if (index < 0 || index >= _decoDisplayList.size()) {
        _decoDisplayList.pushBack(entry);
        return;
    }
    const bool shown = index == _displayIndex;
    // The old node is taken off the bone while its entry can still be looked up; afterwards the
    // same index shows the new entry.
    if (shown) changeDisplayWithIndex(-1, false);
    _decoDisplayList.replace(index, entry);
    if (shown) changeDisplayWithIndex(index, false);
}

void DisplayManager::addDisplay(DisplayData* displayData, int index) {
    if (!displayData) return;
    DecorativeDisplay* entry = DecorativeDisplay::create();
    entry->setDisplayData(displayData);
    // The node may be null, but the entry is placed all the same, so later displays keep the
    // indexes that key frames refer to.
    entry->setDisplay(makeDisplayNode(displayData, _bone));
    // A blend function set on the bone earlier also reaches displays added later; without one the
    // node keeps its own.
    if (entry->getDisplay() && _bone && _bone->hasOwnBlendFunc()) applyBlend(entry->getDisplay(), _bone->getBlendFunc());
    place(entry, index);
}

void DisplayManager::addDisplay(Node* display, int index) {
    if (!display) return;
    DecorativeDisplay* entry = DecorativeDisplay::create();
    entry->setDisplayData(describeNode(display));
    entry->setDisplay(display);
    if (auto* skin = dynamic_cast<Skin*>(display)) skin->setBone(_bone);
    if (_bone && _bone->hasOwnBlendFunc()) applyBlend(display, _bone->getBlendFunc());
    place(entry, index);
}

void DisplayManager::removeDisplay(int index) {
    if (index < 0 || index >= _decoDisplayList.size()) return;
    // Hiding comes before the erase, while the node can still be found. Taking out an entry below
    // the shown one shifts it down: with 3 shown, removing 1 makes it 2.
    if (index == _displayIndex) changeDisplayWithIndex(-1, false);
    else if (index < _displayIndex) --_displayIndex;
    _decoDisplayList.erase(index);
}

void DisplayManager::changeDisplayWithIndex(int index, bool force) {
    // Index -1 is valid and shows nothing; anything else outside the list leaves the display as it
    // is.
    if (index < -1 || index >= _decoDisplayList.size()) return;
    _forceChangeDisplay = force;
    if (index == _displayIndex) return;
    // The shown node is the bone's child, so that it enters and leaves the scene with it.
    Node* old = getDisplayRenderNode();
    // The old node was fetched before this line, since getDisplayRenderNode looks it up through
    // the index being changed.
    _displayIndex = index;
    Node* shown = getDisplayRenderNode();
    // Removed without cleanup, so the node's actions survive until it is shown again; its entry in
    // the list keeps it alive meanwhile.
    if (old && _bone && old->getParent() == _bone) _bone->removeChild(old, false);
    if (_bone) {
        _bone->setChildArmature(dynamic_cast<Armature*>(shown));
        // A node that already has a parent stays there, as a node can have just one.
        if (shown && !shown->getParent()) _bone->addChild(shown);
        // The colour in the tween data was given to the former node, so the new one has to receive
        // it now.
        _bone->updateColor();
    }
}

void DisplayManager::changeDisplayWithName(const std::string& name, bool force) {
    // With duplicate names the first entry wins, and an unknown name changes nothing.
    for (ssize_t i = 0; i < _decoDisplayList.size(); ++i) {
        DisplayData* data = _decoDisplayList.at(i)->getDisplayData();
        if (data && data->displayName == name) {
            changeDisplayWithIndex(static_cast<int>(i), force);
            return;
        }
    }
}

Node* DisplayManager::getDisplayRenderNode() const {
    if (_displayIndex < 0 || _displayIndex >= _decoDisplayList.size()) return nullptr;
    return _decoDisplayList.at(_displayIndex)->getDisplay();
}

int DisplayManager::getDisplayRenderNodeType() const {
    if (_displayIndex < 0 || _displayIndex >= _decoDisplayList.size()) return CS_DISPLAY_NONE;
    DisplayData* data = _decoDisplayList.at(_displayIndex)->getDisplayData();
    return data ? data->displayType : CS_DISPLAY_NONE;
}

Size DisplayManager::getContentSize() const {
    Node* node = getDisplayRenderNode();
    return node ? node->getContentSize() : Size();
}

Vec2 DisplayManager::getAnchorPoint() const {
    Node* node = getDisplayRenderNode();
    return node ? node->getAnchorPoint() : Vec2();
}

Vec2 DisplayManager::getAnchorPointInPoints() const {
    Node* node = getDisplayRenderNode();
    return node ? node->getAnchorPointInPoints() : Vec2();
}

// The shown node's own box (in the bone's space: a skin's placement, a nested armature's
// bones) carried into the armature's space by the bone.
Rect DisplayManager::getBoundingBox() const {
    Node* node = getDisplayRenderNode();
    if (!node || !_bone) return Rect();
    const Rect box = node->getBoundingBox();
    const AffineTransform t = toAffine(_bone->getNodeToArmatureTransform());
    // A bone may turn or skew the box, after which any corner can be the outermost, so all four
    // are carried over and the smallest upright box around them is taken.
    const Vec2 corners[4] = {apply(t, box.getMinX(), box.getMinY()), apply(t, box.getMaxX(), box.getMinY()),
                             apply(t, box.getMinX(), box.getMaxY()), apply(t, box.getMaxX(), box.getMaxY())};
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const Vec2& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

bool DisplayManager::containPoint(const Vec2& point) const {
    return _visible && getDisplayRenderNode() && getBoundingBox().containsPoint(point);
}

// ---- Bone ------------------------------------------------------------------------------

Bone* Bone::create() { return create(""); }

Bone* Bone::create(const std::string& name) {
    auto* bone = new Bone();
    return autoreleasedIf(bone, bone->init(name));
}

Bone::Bone() {
    // These hooks go with the overrides visitAround and childTiers below.
    useVisitHooks(kAroundHook | kTiersHook);
    // Created with `new` and not autoreleased: the bone holds the one reference to each of these
    // and gives it back in its destructor.
    _tweenData = new FrameData();
    _worldInfo = new BaseData();
    _tween = new Tween();
    _tween->init(this);
    _displayManager = new DisplayManager();
    _displayManager->init(this);
}

Bone::~Bone() {
    // Child bones, the tween and the display manager may be retained elsewhere and outlive the
    // bone, so their plain pointers to it are cleared before the references go.
    for (Bone* child : _childBones) child->_parentBone = nullptr;
    _tween->forgetBone();
    _tween->release();
    _displayManager->forgetBone();
    _displayManager->release();
    _tweenData->release();
    _worldInfo->release();
    replaceRetained(_boneData, static_cast<BoneData*>(nullptr));
    // The nested armature may live on as well, so its pointer back is cleared while the bone can
    // still reach it.
    if (_childArmature) _childArmature->setParentBone(nullptr);
    replaceRetained(_childArmature, static_cast<Armature*>(nullptr));
}

bool Bone::init(const std::string& name) {
    setName(name);
    return true;
}

void Bone::setBoneData(BoneData* boneData) {
    replaceRetained(_boneData, boneData);
    if (boneData) {
        setName(boneData->name);
        setLocalZOrder(boneData->zOrder);
        // A default blend function in the data counts as none, so the displays keep their own.
        if (!(boneData->blendFunc == BlendFunc())) setBlendFunc(boneData->blendFunc);
    }
    tweenChanged();
}

void Bone::setArmature(Armature* armature) {
    _armature = armature;
    // The tween follows the armature's animation, because an animation steps just the tweens that
    // name it. Leaving the armature sets null and so stops the stepping.
    _tween->setAnimation(armature ? armature->getAnimation() : nullptr);
}

void Bone::setParentBone(Bone* parent) { _parentBone = parent; }

void Bone::addChildBone(Bone* child) {
    if (!child || child == this || _childBones.contains(child)) return;
    // Walks up to the top bone. A ring of parents would make getNodeToArmatureTransform, which
    // recurses through them, run without end.
    for (Bone* up = this; up; up = up->_parentBone)
        if (up == child) {
            log("Bone: '%s' is an ancestor of '%s' and cannot become its child", child->getName().c_str(),
                getName().c_str());
            return;
        }
    // Leaving the former parent may drop the last reference before the new parent takes its own.
    RefKeeper keep(child);
    if (child->_parentBone) child->_parentBone->removeChildBone(child, false);
    _childBones.pushBack(child);
    child->_parentBone = this;
    // The pose now hangs on another parent, so the armature has to refresh its skins.
    child->tweenChanged();
}

// With `recursion` the links below the child are undone too, down to the last grandchild. This
// touches the bone hierarchy alone; the bones stay in the armature until it forgets them.
void Bone::removeChildBone(Bone* child, bool recursion) {
    if (!child || !_childBones.contains(child)) return;
    RefKeeper keep(child);
    if (recursion)
        for (Bone* grandChild : Vector<Bone*>(child->_childBones)) child->removeChildBone(grandChild, true);
    child->_parentBone = nullptr;
    _childBones.eraseObject(child);
    child->tweenChanged();
}

void Bone::removeFromParent(bool recursion) {
    if (_parentBone) _parentBone->removeChildBone(this, recursion);
}

void Bone::setChildArmature(Armature* armature) {
    if (_childArmature == armature) return;
    // The old armature loses its pointer back before its reference is dropped, in case it lives on
    // elsewhere.
    if (_childArmature) _childArmature->setParentBone(nullptr);
    replaceRetained(_childArmature, armature);
    if (armature) armature->setParentBone(this);
}

// Has to follow each change of the tween data: it marks the pose dirty and passes the colour and
// the z order on to the nodes.
void Bone::tweenChanged() {
    _transformDirty = true;
    if (_armature) _armature->setArmatureTransformDirty();
    if (_tweenData->isUseColorInfo) updateColor();
    updateZOrder();
}

void Bone::updateColor() {
    Node* display = getDisplayRenderNode();
    // Without colour information the node keeps the colour and opacity it was given by other
    // means.
    if (!display || !_tweenData->isUseColorInfo) return;
    display->setColor(Color3B(static_cast<uint8_t>(_tweenData->r), static_cast<uint8_t>(_tweenData->g),
                              static_cast<uint8_t>(_tweenData->b)));
    display->setOpacity(static_cast<uint8_t>(_tweenData->a));
}

void Bone::updateZOrder() {
    // A key frame's z order is an offset from the bone data's: 3 with -1 gives 2. The node is
    // touched just when the sum differs, which spares the armature a needless reordering.
    const int z = (_boneData ? _boneData->zOrder : 0) + _tweenData->zOrder;
    if (z != getLocalZOrder()) setLocalZOrder(z);
}

void Bone::setBlendFunc(const BlendFunc& blend) {
    // Remembered even when the value is the same as before, because addDisplay asks for it to
    // decide whether new displays get the bone's blend.
    _hasBlendFunc = true;
    if (!(blend == _blendFunc)) _blendDirty = true;
    _blendFunc = blend;
    for (DecorativeDisplay* entry : _displayManager->getDecorativeDisplayList())
        if (entry->getDisplay()) applyBlend(entry->getDisplay(), blend);
}

// Worked out anew on each call by going up the parent bones, so it is right between updates too.
// Offsets add and scales multiply: x values of 10, 5 and 2 from data, tween and node give 17.
Mat4 Bone::getNodeToArmatureTransform() const {
    const BaseData rest;
    const BaseData& data = _boneData ? *_boneData : rest;
    // Node rotation is in degrees clockwise and the skews are radians counter-clockwise, hence the
    // conversion here and the minus below.
    const float rotation = getRotation() * kDegreesToRadians;
    AffineTransform local = poseTransform(data.x + _tweenData->x + getPositionX(), data.y + _tweenData->y + getPositionY(),
                                          data.skewX + _tweenData->skewX - rotation,
                                          data.skewY + _tweenData->skewY - rotation,
                                          data.scaleX * _tweenData->scaleX * getScaleX(),
                                          data.scaleY * _tweenData->scaleY * getScaleY());
    // The bone's own transform applies first and the parent's after it, so a parent that turns
    // carries the child around with it.
    if (_parentBone) local = concat(local, toAffine(_parentBone->getNodeToArmatureTransform()));
    return toMat4(local);
}

// The last argument is left unused because getNodeToArmatureTransform already takes in the node's
// position, rotation and scale; applying it too would count them twice.
void Bone::visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4&) {
    // Bones are children of their armature: the parent's transform is the armature's.
    visitContent(visiting, parentTransform * getNodeToArmatureTransform());
}

ChildTiers Bone::childTiers() const {
    ChildTiers tiers = Node::childTiers();
    // The display manager can hide the shown display without touching the node.
    if (!_displayManager->isVisible()) tiers.skipped = getDisplayRenderNode();
    return tiers;
}

// Undoes poseTransform on the bone's full transform. The scales come out of square roots and so
// are not negative; a mirrored bone shows up in its skews instead. The same object is filled again
// on each call, so a caller that keeps values must copy them.
BaseData* Bone::getWorldInfo() const {
    const AffineTransform t = toAffine(getNodeToArmatureTransform());
    _worldInfo->x = t.tx;
    _worldInfo->y = t.ty;
    _worldInfo->scaleX = std::sqrt(t.a * t.a + t.b * t.b);
    _worldInfo->scaleY = std::sqrt(t.c * t.c + t.d * t.d);
    _worldInfo->skewX = std::atan2(-t.c, t.d);
    _worldInfo->skewY = std::atan2(t.b, t.a);
    _worldInfo->zOrder = getLocalZOrder();
    _worldInfo->isUseColorInfo = _tweenData->isUseColorInfo;
    _worldInfo->a = _tweenData->a;
    _worldInfo->r = _tweenData->r;
    _worldInfo->g = _tweenData->g;
    _worldInfo->b = _tweenData->b;
    return _worldInfo;
}

// ---- BatchNode and Skin ---------------------------------------------------------------------

BatchNode* BatchNode::create() {
    auto* node = new BatchNode();
    return autoreleasedIf(node, node->init());
}

Skin* Skin::create() {
    auto* skin = new Skin();
    return autoreleasedIf(skin, skin->init());
}

Skin* Skin::create(const std::string& fileName) {
    auto* skin = new Skin();
    Skin* made = autoreleasedIf(skin, skin->initWithFile(fileName));
    // The name is stored on success alone, as a failed init gives null here.
    if (made) made->_displayName = fileName;
    return made;
}

Skin* Skin::createWithSpriteFrameName(const std::string& frameName) {
    auto* skin = new Skin();
    Skin* made = autoreleasedIf(skin, skin->initWithSpriteFrameName(frameName));
    if (made) made->_displayName = frameName;
    return made;
}

// Stores the bone's transform as it stands now. Armature::update calls this for shown skins when
// something has changed, so between updates the stored value may lag behind.
void Skin::updateArmatureTransform() { _skinTransform = _bone ? _bone->getNodeToArmatureTransform() : Mat4(); }

// Reads the bone afresh instead of using the stored skin transform. A skin without a bone gives a
// default matrix, and a bone without an armature gives the bone's transform alone.
Mat4 Skin::getNodeToWorldTransformAR() const {
    Armature* armature = _bone ? _bone->getArmature() : nullptr;
    const Mat4 boneTransform = _bone ? _bone->getNodeToArmatureTransform() : Mat4();
    return armature ? armature->getNodeToWorldTransform() * boneTransform : boneTransform;
}

// ---- Armature ----------------------------------------------------------------------------

Armature* Armature::create() { return create(""); }

Armature* Armature::create(const std::string& name) {
    auto* armature = new Armature();
    return autoreleasedIf(armature, armature->init(name));
}

Armature* Armature::create(const std::string& name, Bone* parentBone) {
    auto* armature = new Armature();
    return autoreleasedIf(armature, armature->init(name, parentBone));
}

Armature::Armature() = default;

Armature::~Armature() {
    // Animations may outlive the armature, so they forget it first. That also keeps an animation
    // destroyed by the release below from calling back into this armature.
    for (ArmatureAnimation* animation : std::vector<ArmatureAnimation*>(_attachedAnimations)) animation->forgetArmature();
    _attachedAnimations.clear();
    // The same holds for bones that are retained elsewhere.
    for (auto& entry : _boneDic) entry.second->setArmature(nullptr);
    replaceRetained(_animation, static_cast<ArmatureAnimation*>(nullptr));
    replaceRetained(_armatureData, static_cast<ArmatureData*>(nullptr));
    replaceRetained(_batchNode, static_cast<BatchNode*>(nullptr));
}

bool Armature::init(const std::string& name, Bone* parentBone) {
    _parentBone = parentBone;
    return init(name);
}

bool Armature::init(const std::string& name) {
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    ArmatureData* data = nullptr;
    AnimationData* animationData = nullptr;
    // An empty name makes an armature without bones from fresh data, to be filled with addBone;
    // the data manager is not asked.
    if (name.empty()) {
        data = ArmatureData::create();
        data->name = "new_armature";
        animationData = AnimationData::create();
        animationData->name = data->name;
    } else {
        data = manager->getArmatureData(name);
        if (!data) {
            log("Armature: no armature data named '%s'", name.c_str());
            return false;
        }
        animationData = manager->getAnimationData(name);
    }
    _name = data->name;
    setName(_name);
    setArmatureData(data);
    _version = data->dataVersion;
    ArmatureAnimation* animation = ArmatureAnimation::create(this);
    animation->setAnimationData(animationData);
    // Set before any bone is made, since addBone hands the armature's present animation to the
    // bone's tween.
    setAnimation(animation);

    // Parents first, whatever order the data keeps its bones in; a parent chain that
    // comes back to a bone ends there.
    std::set<std::string> made, underWay;
    std::function<void(const std::string&)> makeBone = [&](const std::string& boneName) {
        // Stops both repeats and rings. If a names b as its parent and b names a, making a starts
        // b, b finds a under way and becomes a top bone, and a is then hung below b.
        if (made.count(boneName) || underWay.count(boneName)) return;
        BoneData* boneData = data->getBoneData(boneName);
        if (!boneData) return;
        underWay.insert(boneName);
        std::string parentName = boneData->parentName;
        if (!parentName.empty()) makeBone(parentName);
        // A parent that the data does not hold, or that is still under way, leaves the bone at the
        // top.
        if (!getBone(parentName)) parentName.clear();
        Bone* bone = Bone::create(boneName);
        bone->setBoneData(boneData);
        addBone(bone, parentName);
        for (ssize_t i = 0; i < boneData->displayDataList.size(); ++i)
            bone->addDisplay(boneData->displayDataList.at(i), static_cast<int>(i));
        // The first display is shown until a key frame chooses another.
        if (!boneData->displayDataList.empty()) bone->changeDisplayWithIndex(0, false);
        made.insert(boneName);
    };
    std::vector<std::string> names = data->boneDataDic.keys();
    // Sorted so that bones are made in the same order whatever order the dictionary gives its keys
    // in.
    std::sort(names.begin(), names.end());
    for (const std::string& boneName : names) makeBone(boneName);
    scheduleUpdate();
    return true;
}

void Armature::setBlendFunc(const BlendFunc& blend) {
    _blendFunc = blend;
    // Replaces what single bones had set for themselves.
    for (auto& entry : _boneDic) entry.second->setBlendFunc(blend);
}

void Armature::setArmatureData(ArmatureData* data) { replaceRetained(_armatureData, data); }

void Armature::setAnimation(ArmatureAnimation* animation) {
    replaceRetained(_animation, animation);
    // Without this the tweens would still name the old animation, and the new one would skip them.
    for (auto& entry : _boneDic) entry.second->getTween()->setAnimation(animation);
}

void Armature::setBatchNode(BatchNode* batchNode) { replaceRetained(_batchNode, batchNode); }

// Kept as plain pointers, as animations point back to the armature; each removes itself through
// detachAnimation when it goes.
void Armature::attachAnimation(ArmatureAnimation* animation) {
    if (std::find(_attachedAnimations.begin(), _attachedAnimations.end(), animation) == _attachedAnimations.end())
        _attachedAnimations.push_back(animation);
}

void Armature::detachAnimation(ArmatureAnimation* animation) {
    _attachedAnimations.erase(std::remove(_attachedAnimations.begin(), _attachedAnimations.end(), animation),
                              _attachedAnimations.end());
}

void Armature::addBone(Bone* bone, const std::string& parentName) {
    if (!bone) return;
    // The name is the key in `_boneDic`, so it has to be there and be unique within the armature.
    if (bone->getName().empty() || _boneDic.at(bone->getName())) {
        log("Armature: a bone needs a name of its own ('%s' is taken or empty)", bone->getName().c_str());
        return;
    }
    if (bone->getArmature() && bone->getArmature() != this) {
        log("Armature: bone '%s' belongs to another armature", bone->getName().c_str());
        return;
    }
    bone->setArmature(this);
    _boneDic.insert(bone->getName(), bone);
    if (Bone* parent = parentName.empty() ? nullptr : getBone(parentName)) parent->addChildBone(bone);
    // Bones are all direct children of the armature node; the hierarchy lives in the child bone
    // lists alone. This lets visitAround treat the parent transform as the armature's, and lets z
    // order work across the whole skeleton.
    if (!bone->getParent()) addChild(bone, bone->getLocalZOrder());
    _armatureTransformDirty = true;
}

// The dictionary may hold the last reference but one, so callers keep the bone alive across this
// call.
void Armature::forgetBone(Bone* bone) {
    bone->setArmature(nullptr);
    _boneDic.erase(bone->getName());
    if (bone->getParent() == this) removeChild(bone, true);
}

void Armature::removeBone(Bone* bone, bool recursion) {
    // Also compares the bone itself, so a stranger with a name used here does not remove the
    // armature's own bone.
    if (!bone || _boneDic.at(bone->getName()) != bone) return;
    RefKeeper keep(bone);
    if (recursion) {
        // The whole subtree leaves the armature.
        std::function<void(Bone*)> drop = [&](Bone* b) {
            // Children go before their parent, over a copy of the list. The bone itself is left
            // for the end of removeBone, after it has left its parent.
            for (Bone* child : Vector<Bone*>(b->getChildBones())) drop(child);
            if (b != bone) forgetBone(b);
        };
        drop(bone);
    } else {
        // The bone's children stay, as top bones.
        for (Bone* child : Vector<Bone*>(bone->getChildBones())) bone->removeChildBone(child, false);
    }
    bone->removeFromParent(recursion);
    forgetBone(bone);
    _armatureTransformDirty = true;
}

void Armature::changeBoneParent(Bone* bone, const std::string& parentName) {
    if (!bone || _boneDic.at(bone->getName()) != bone) return;
    // An empty or unknown parent name makes the bone a top bone; addChildBone refuses a parent
    // that lies below the bone.
    Bone* parent = parentName.empty() ? nullptr : getBone(parentName);
    if (parent) {
        parent->addChildBone(bone);
    } else {
        bone->removeFromParent(false);
    }
    _armatureTransformDirty = true;
}

std::vector<Bone*> Armature::getBonesInOrder() const {
    std::vector<Bone*> bones;
    // Other nodes may be children of the armature too, so a child counts when it is a bone and the
    // dictionary holds that very bone.
    for (Node* child : getChildren())
        if (auto* bone = dynamic_cast<Bone*>(child); bone && _boneDic.at(bone->getName()) == bone) bones.push_back(bone);
    return bones;
}

Bone* Armature::getBoneAtPoint(float x, float y) const {
    const std::vector<Bone*> bones = getBonesInOrder();
    // Goes from the last child to the first, so that where bones overlap the one in front is
    // found.
    for (auto it = bones.rbegin(); it != bones.rend(); ++it)
        if ((*it)->getDisplayManager()->containPoint(x, y)) return *it;
    return nullptr;
}

// Works in the armature's space and counts hidden bones too, as long as they have a display node;
// without any the result is an empty rectangle at the origin.
Rect Armature::getBonesBoundingBox() const {
    bool first = true;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (Bone* bone : getBonesInOrder()) {
        if (!bone->getDisplayRenderNode()) continue;
        const Rect r = bone->getDisplayManager()->getBoundingBox();
        if (first) {
            minX = r.getMinX(), minY = r.getMinY(), maxX = r.getMaxX(), maxY = r.getMaxY();
            first = false;
        } else {
            minX = std::min(minX, r.getMinX()), minY = std::min(minY, r.getMinY());
            maxX = std::max(maxX, r.getMaxX()), maxY = std::max(maxY, r.getMaxY());
        }
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// What the bones show, in the parent's space; an armature showing nothing has its content box.
Rect Armature::getBoundingBox() const {
    bool any = false;
    Rect box;
    for (Bone* bone : getBonesInOrder()) {
        DisplayManager* display = bone->getDisplayManager();
        Node* shown = bone->getDisplayRenderNode();
        // Unlike getBonesBoundingBox, this leaves out whatever is hidden at the bone, the display
        // manager or the node.
        if (!bone->isVisible() || !display->isVisible() || !shown || !shown->isVisible()) continue;
        const Rect r = display->getBoundingBox();
        box = any ? box.unionWithRect(r) : r;
        any = true;
    }
    return any ? boxInParent(box) : Node::getBoundingBox();
}

void Armature::updateOffsetPoint() {
    const Rect box = getBonesBoundingBox();
    // For a box from (-20, -10) with size 100 by 50 the offset is (20, 10) and the anchor (0.2,
    // 0.2), which is where the armature's origin lies inside the box. A box without area leaves
    // the anchor alone.
    _offsetPoint = Vec2(-box.origin.x, -box.origin.y);
    if (box.size.width != 0 && box.size.height != 0)
        setAnchorPoint(Vec2(_offsetPoint.x / box.size.width, _offsetPoint.y / box.size.height));
}

void Armature::update(float dt) {
    // A listener called during the animation's update may remove the armature from its scene and
    // drop the last reference.
    RefKeeper keepSelf(this);
    if (_animation) _animation->update(dt);
    // Comes after the animation, whose tweens set the flag through tweenChanged, so the skins get
    // this update's pose; an armature at rest skips the whole pass.
    if (_armatureTransformDirty) {
        for (Bone* bone : getBonesInOrder()) {
            if (auto* skin = dynamic_cast<Skin*>(bone->getDisplayRenderNode())) skin->updateArmatureTransform();
            bone->setTransformDirty(false);
        }
        _armatureTransformDirty = false;
    }
}

} // namespace cc::studio
