// Key frames, timelines and the timeline action stepped by the action manager.
#include "engine/studio/Timeline.h"
#include "engine/base/Log.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/TweenFunctions.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include "engine/particles/Particles.h"
#include "engine/scene/Director.h"
#include "engine/studio/Armature.h"
#include "engine/studio/Components.h"
#include "engine/studio/SkeletonNode.h"
#include "engine/text/AtlasNode.h"
#include "engine/text/Label.h"
#include "engine/ui/UIImageView.h"
#include "engine/render/TextureCache.h"
#include "engine/nodes/MotionStreak.h"
#include <algorithm>
#include <cmath>

namespace cc::studio {

namespace {

// Frames per second of a timeline at time speed 1.
constexpr double kFramesPerSecond = 60.0;

// The lists hold plain pointers, so taking an entry out releases nothing; it only stops the other
// side from reaching this object later.
void forgetLink(std::vector<Frame*>& links, Frame* frame) { links.erase(std::remove(links.begin(), links.end(), frame), links.end()); }
void forgetLink(std::vector<Timeline*>& links, Timeline* timeline) {
    links.erase(std::remove(links.begin(), links.end(), timeline), links.end());
}

} // namespace

// ---- Frame -----------------------------------------------------------------------

Frame::~Frame() {
    // Leaves the timeline's list of frames pointing at it, so that the timeline's destructor does
    // not write into a frame that is gone.
    setTimeline(nullptr);
    replaceRetained(_node, static_cast<Node*>(nullptr));
    replaceRetained(_next, static_cast<Frame*>(nullptr));
}

// The link to the timeline is not retained. It is kept on both sides instead: the timeline lists
// the frames pointing at it, and whichever of the two goes first clears the other's pointer.
void Frame::setTimeline(Timeline* timeline) {
    if (timeline == _timeline) return;
    if (_timeline) forgetLink(_timeline->_framesPointingHere, this);
    _timeline = timeline;
    if (_timeline) _timeline->_framesPointingHere.push_back(this);
}

// Node, timeline and successor are left out: a copy gets them from the timeline it is added to.
void Frame::copyFrameProperties(Frame* to) const {
    to->_frameIndex = _frameIndex;
    to->_tween = _tween;
    to->_tweenType = _tweenType;
    to->_easingParams = _easingParams;
    to->_enterWhenPassed = _enterWhenPassed;
}

// Applying at 0 shows the frame's own value. The successor is stored first because apply() reads
// it to decide whether there is anything to tween to.
void Frame::onEnter(Frame* next, int) {
    replaceRetained(_next, next);
    apply(0);
}

void Frame::apply(float percent) {
    if (!_node) return;
    // Without tweening, or without a successor, setValue() gets null and the frame's own value
    // holds until another frame takes over.
    Frame* next = _tween && _next && _next != this ? _next : nullptr;
    // The share of the way is clamped before easing, not after, so an easing curve may still hand
    // setValue() a value below 0 or above 1.
    setValue(next, next ? tweenfunc::tweenTo(std::clamp(percent, 0.0f, 1.0f), _tweenType, _easingParams) : 0.0f);
}

// Each kind's clone takes the shared properties first and then its own values, given as the
// macro's trailing statements. The result comes from create() and belongs to no timeline yet.
#define STUDIO_CLONE(Kind, ...)                                                                                        \
    Frame* Kind::clone() {                                                                                             \
        auto* frame = Kind::create();                                                                                  \
        copyFrameProperties(frame);                                                                                    \
        __VA_ARGS__;                                                                                                   \
        return frame;                                                                                                  \
    }

STUDIO_CLONE(VisibleFrame, frame->_visible = _visible)
STUDIO_CLONE(TextureFrame, frame->_textureName = _textureName)
STUDIO_CLONE(RotationFrame, frame->_rotation = _rotation)
STUDIO_CLONE(SkewFrame, frame->_skewX = _skewX; frame->_skewY = _skewY)
STUDIO_CLONE(RotationSkewFrame, frame->_skewX = _skewX; frame->_skewY = _skewY)
STUDIO_CLONE(PositionFrame, frame->_position = _position)
STUDIO_CLONE(ScaleFrame, frame->_scaleX = _scaleX; frame->_scaleY = _scaleY)
STUDIO_CLONE(AnchorPointFrame, frame->_anchorPoint = _anchorPoint)
STUDIO_CLONE(InnerActionFrame, frame->_innerActionType = _innerActionType; frame->_enterWithName = _enterWithName;
             frame->_startFrameIndex = _startFrameIndex; frame->_endFrameIndex = _endFrameIndex;
             frame->_singleFrameIndex = _singleFrameIndex; frame->_animationName = _animationName)
STUDIO_CLONE(ColorFrame, frame->_color = _color)
STUDIO_CLONE(AlphaFrame, frame->_alpha = _alpha)
STUDIO_CLONE(EventFrame, frame->_event = _event)
STUDIO_CLONE(ZOrderFrame, frame->_zorder = _zorder)
STUDIO_CLONE(BlendFuncFrame, frame->_blendFunc = _blendFunc)
STUDIO_CLONE(PlayableFrame, frame->_playableAct = _playableAct)
#undef STUDIO_CLONE

// A frame of another kind as `next` would be a mistake of the caller; the frame's own value wins.
template <class Kind>
static const Kind* sameKind(Frame* next) {
    // A null `next` gives null here as well, so callers need one test for both "nothing to tween
    // to" and "another kind".
    return dynamic_cast<const Kind*>(next);
}

void VisibleFrame::setValue(Frame*, float) { _node->setVisible(_visible); }

// A sprite shows the frame of that name from the sprite frame cache, else the image file of
// that name whole; an image view loads the file. Other nodes have no texture to change.
void TextureFrame::setValue(Frame*, float) {
    if (_textureName.empty()) return;
    if (auto* sprite = dynamic_cast<Sprite*>(_node)) {
        if (SpriteFrame* frame = SpriteFrameCache::getInstance()->findSpriteFrame(_textureName)) {
            sprite->setSpriteFrame(frame);
            return;
        }
        Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(_textureName);
        if (!texture) {
            log("TextureFrame: no sprite frame or image named '%s'", _textureName.c_str());
            return;
        }
        sprite->setTexture(texture);
        // The sprite may have been showing a part of an earlier texture, so the rectangle is reset
        // to cover the new one whole.
        sprite->setTextureRect(Rect(0, 0, texture->getContentSize().width, texture->getContentSize().height));
    } else if (auto* image = dynamic_cast<ui::ImageView*>(_node)) {
        image->loadTexture(_textureName);
    }
}

namespace {

// Tries the kinds in the order listed and stops at the first match; an object of a derived class
// matches its base in the list. The `if constexpr` ends the recursion at the last kind, where no
// call with an empty list could compile.
template <class First, class... Rest>
bool setBlendOn(Node* node, const BlendFunc& blend) {
    if (auto* target = dynamic_cast<First*>(node)) {
        target->setBlendFunc(blend);
        return true;
    }
    if constexpr (sizeof...(Rest) > 0) return setBlendOn<Rest...>(node, blend);
    return false;
}

} // namespace

// Every node kind that draws with a blend function takes it.
bool setNodeBlendFunc(Node* node, const BlendFunc& blend) {
    // The result is false, and the node is left as it was, when it is none of these kinds.
    return setBlendOn<Sprite, ui::ImageView, ParticleSystem, Label, AtlasNode, LayerColor, LayerRadialGradient,
                      SpriteBatchNode, DrawNode, StreakNode, ParticleBatchNode, Armature, BoneNode>(node, blend);
}

void BlendFuncFrame::setValue(Frame*, float) { setNodeBlendFunc(_node, _blendFunc); }

void RotationFrame::setValue(Frame* next, float percent) {
    const auto* to = sameKind<RotationFrame>(next);
    _node->setRotation(to ? lerp(_rotation, to->_rotation, percent) : _rotation);
}

void SkewFrame::setValue(Frame* next, float percent) {
    const auto* to = sameKind<SkewFrame>(next);
    _node->setSkewX(to ? lerp(_skewX, to->_skewX, percent) : _skewX);
    _node->setSkewY(to ? lerp(_skewY, to->_skewY, percent) : _skewY);
}

void RotationSkewFrame::setValue(Frame* next, float percent) {
    // The successor is looked up as a SkewFrame, so its values are read through that class's
    // getters.
    const auto* to = sameKind<SkewFrame>(next);
    _node->setRotationSkewX(to ? lerp(_skewX, to->getSkewX(), percent) : _skewX);
    _node->setRotationSkewY(to ? lerp(_skewY, to->getSkewY(), percent) : _skewY);
}

void PositionFrame::setValue(Frame* next, float percent) {
    const auto* to = sameKind<PositionFrame>(next);
    if (to)
        _node->setPosition(lerp(_position.x, to->_position.x, percent), lerp(_position.y, to->_position.y, percent));
    else
        _node->setPosition(_position);
}

void ScaleFrame::setValue(Frame* next, float percent) {
    const auto* to = sameKind<ScaleFrame>(next);
    _node->setScaleX(to ? lerp(_scaleX, to->_scaleX, percent) : _scaleX);
    _node->setScaleY(to ? lerp(_scaleY, to->_scaleY, percent) : _scaleY);
}

void AnchorPointFrame::setValue(Frame* next, float percent) {
    const auto* to = sameKind<AnchorPointFrame>(next);
    if (to)
        _node->setAnchorPoint(Vec2(lerp(_anchorPoint.x, to->_anchorPoint.x, percent),
                                   lerp(_anchorPoint.y, to->_anchorPoint.y, percent)));
    else
        _node->setAnchorPoint(_anchorPoint);
}

// Curves that overshoot (elastic, back) stop at the ends of a channel.
static uint8_t lerpByte(uint8_t from, uint8_t to, float percent) {
    // Rounded and clamped as a wide integer before narrowing: from 0 to 255 at 1.2 gives 306,
    // which becomes 255, while a direct cast to a byte would wrap to 50. Within range, 200 to 100
    // at 0.25 gives 175.
    const long value = std::lround(from + (to - from) * static_cast<double>(percent));
    return static_cast<uint8_t>(std::clamp<long>(value, 0, 255));
}

void ColorFrame::setValue(Frame* next, float percent) {
    const auto* to = sameKind<ColorFrame>(next);
    if (!to) {
        _node->setColor(_color);
        return;
    }
    _node->setColor(Color3B(lerpByte(_color.r, to->_color.r, percent), lerpByte(_color.g, to->_color.g, percent),
                            lerpByte(_color.b, to->_color.b, percent)));
}

void AlphaFrame::setValue(Frame* next, float percent) {
    const auto* to = sameKind<AlphaFrame>(next);
    _node->setOpacity(to ? lerpByte(_alpha, to->_alpha, percent) : _alpha);
}

void ZOrderFrame::setValue(Frame*, float) { _node->setLocalZOrder(_zorder); }

// The event travels from the frame through its timeline to the action's listener; a frame without
// a timeline, or whose timeline has no action, emits nothing.
void EventFrame::onEnter(Frame* next, int currentFrameIndex) {
    Frame::onEnter(next, currentFrameIndex);
    ActionTimeline* action = _timeline ? _timeline->getActionTimeline() : nullptr;
    if (action) action->emitFrameEvent(this);
}

// The node's sound component is what plays: the one of the usual name, else the first
// ComAudio the node holds, whatever its name.
void PlayableFrame::onEnter(Frame* next, int currentFrameIndex) {
    Frame::onEnter(next, currentFrameIndex);
    if (!_node) return;
    // A component of that name but of another class gives null here too, and the search below goes
    // on through the rest.
    auto* audio = dynamic_cast<ComAudio*>(_node->getComponent(ComAudio::COMPONENT_NAME));
    for (Component* component : _node->getComponents()) {
        if (audio) break;
        audio = dynamic_cast<ComAudio*>(component);
    }
    if (!audio) {
        log("PlayableFrame: node '%s' has no ComAudio to %s", _node->getName().c_str(), _playableAct.c_str());
        return;
    }
    // Any other act is ignored without a log line.
    if (_playableAct == "start") audio->start();
    else if (_playableAct == "stop") audio->stop();
}

void InnerActionFrame::onEnter(Frame* next, int currentFrameIndex) {
    Frame::onEnter(next, currentFrameIndex);
    // The frame drives a timeline nested in its node, which therefore has to be an
    // ActionTimelineNode; on other nodes entering it has no further effect.
    auto* owner = dynamic_cast<ActionTimelineNode*>(_node);
    ActionTimeline* inner = owner ? owner->getActionTimeline() : nullptr;
    if (!inner) return;
    int start = _startFrameIndex, end = _endFrameIndex;
    // A name takes the place of the frame's own start and end. When the name is unknown the inner
    // timeline is left as it was, whatever the action type.
    if (_enterWithName) {
        if (!inner->IsAnimationInfoExists(_animationName)) {
            log("InnerActionFrame: the inner timeline has no animation '%s'", _animationName.c_str());
            return;
        }
        const AnimationInfo& info = inner->getAnimationInfo(_animationName);
        start = info.startIndex;
        end = info.endIndex;
    }
    // The two playing kinds differ only in looping, and the inner timeline clamps the span to its
    // own duration. SingleFrame uses its own index and disregards start and end, even those found
    // by name.
    switch (_innerActionType) {
    case InnerActionType::LoopAction: inner->gotoFrameAndPlay(start, end, true); break;
    case InnerActionType::NoLoopAction: inner->gotoFrameAndPlay(start, end, false); break;
    case InnerActionType::SingleFrame: inner->gotoFrameAndPause(_singleFrameIndex); break;
    }
}

// ---- Timeline --------------------------------------------------------------------

Timeline* Timeline::create() {
    auto* timeline = new Timeline();
    timeline->autorelease();
    return timeline;
}

Timeline::~Timeline() {
    setActionTimeline(nullptr);
    // Frames retained elsewhere outlive the timeline. Their pointers are cleared directly, because
    // setTimeline(nullptr) would erase from the list this loop is walking.
    for (Frame* frame : _framesPointingHere) frame->_timeline = nullptr;
    _framesPointingHere.clear();
    // Frames point at their successors: let those links go so no ring keeps them.
    for (Frame* frame : _frames) replaceRetained(frame->_next, static_cast<Frame*>(nullptr));
    replaceRetained(_node, static_cast<Node*>(nullptr));
}

void Timeline::setActionTimeline(ActionTimeline* action) {
    if (action == _actionTimeline) return;
    if (_actionTimeline) forgetLink(_actionTimeline->_timelinesPointingHere, this);
    _actionTimeline = action;
    if (_actionTimeline) _actionTimeline->_timelinesPointingHere.push_back(this);
}

// Copies the tag and clones the frames, but neither the node nor the owning action: the copy has
// to be added to an action and bound by its tag again.
Timeline* Timeline::clone() {
    Timeline* copy = Timeline::create();
    copy->_actionTag = _actionTag;
    for (Frame* frame : _frames) copy->addFrame(frame->clone());
    return copy;
}

// Frames may be added in any order, since the frame in force is found by comparing indices. List
// order matters only between frames of the same index.
void Timeline::addFrame(Frame* frame) {
    if (!frame) return;
    _frames.pushBack(frame);
    frame->setTimeline(this);
    if (_node) frame->setNode(_node);
}

void Timeline::insertFrame(Frame* frame, int index) {
    if (!frame) return;
    // An index below 0 inserts at the front, one past the end appends.
    const ssize_t at = std::clamp<ssize_t>(index, 0, _frames.size());
    _frames.insert(at, frame);
    frame->setTimeline(this);
    if (_node) frame->setNode(_node);
}

void Timeline::removeFrame(Frame* frame) {
    if (!frame || !_frames.contains(frame)) return;
    // The list may hold the last reference, and the frame is still used after it has been erased.
    RefKeeper keep(frame);
    _frames.eraseObject(frame);
    frame->setTimeline(nullptr);
    frame->setNode(nullptr);
    replaceRetained(frame->_next, static_cast<Frame*>(nullptr));
    // `_current` is not retained, so it must not go on naming a frame the timeline has let go.
    if (_current == frame) _current = nullptr;
}

void Timeline::setNode(Node* node) {
    replaceRetained(_node, node);
    for (Frame* frame : _frames) frame->setNode(node);
}

// Finds the last frame at or before `frameIndex` and the first one after it, scanning the whole
// list, so no sorting is needed. Among equal indices the later in the list wins as current and the
// earlier as next. With frames at 0, 10, 10 and 20, index 12 gives the second 10 and 20; before
// the first frame `*current` is null.
void Timeline::inForce(int frameIndex, Frame** current, Frame** next) const {
    *current = *next = nullptr;
    for (Frame* frame : _frames) {
        const long long at = frame->getFrameIndex();
        if (at <= frameIndex) {
            if (!*current || at >= static_cast<long long>((*current)->getFrameIndex())) *current = frame;
        } else if (!*next || at < static_cast<long long>((*next)->getFrameIndex())) {
            *next = frame;
        }
    }
}

void Timeline::applyBetween(Frame* current, Frame* next, int frameIndex) {
    replaceRetained(current->_next, next);
    float percent = 0;
    if (next) {
        const double from = current->getFrameIndex(), to = next->getFrameIndex();
        // inForce() puts `next` strictly after `current`, so the divisor is above 0. Between
        // frames 10 and 20, index 15 gives 0.5.
        percent = static_cast<float>((frameIndex - from) / (to - from));
    }
    current->apply(percent);
}

// Shows the values at a frame without entering any: onEnter() is not called, so no events, sounds
// or inner actions start. Before the first key frame the node keeps the values it has.
void Timeline::gotoFrame(int frameIndex) {
    Frame *current, *next;
    inForce(frameIndex, &current, &next);
    _lastStep = frameIndex;
    _current = current;
    if (current) applyBetween(current, next, frameIndex);
}

void Timeline::restartAt(int frameIndex) {
    // One frame back, so that a following step to `frameIndex` counts a key frame on that very
    // index as reached: restarting at 0 stores -1, and the step to 0 then covers frame 0.
    _lastStep = frameIndex - 1;
    _current = nullptr;
}

void Timeline::stepToFrame(int frameIndex) {
    if (_frames.empty()) return;
    // A callback may take this timeline out of its action, which could drop the last reference in
    // the middle of the step.
    RefKeeper keep(this);
    // Frames reached in this step: (from, frameIndex]. A step backwards reaches only its own frame.
    const long long from = frameIndex > _lastStep ? _lastStep : static_cast<long long>(frameIndex) - 1;
    _lastStep = frameIndex;
    Frame *current, *next;
    inForce(frameIndex, &current, &next);
    // Frames passed over that want to be entered (events), in frame order; callbacks may change _frames.
    Vector<Frame*> passed;
    for (Frame* frame : _frames) {
        const long long at = frame->getFrameIndex();
        // The frame in force is left out because it is entered last, below. Another frame on the
        // same index is still taken if it wants to be entered.
        if (frame != current && frame->isEnterWhenPassed() && at > from && at <= frameIndex) passed.pushBack(frame);
    }
    // Stable, so frames sharing an index are entered in the order they have in the list.
    std::stable_sort(passed.begin(), passed.end(),
                     [](Frame* a, Frame* b) { return a->getFrameIndex() < b->getFrameIndex(); });
    Vector<Frame*> held;  // the frames entered below stay alive through their callbacks
    if (current) held.pushBack(current);
    if (next) held.pushBack(next);
    for (Frame* frame : passed) {
        Frame *unused, *after;
        // Each passed frame gets its own successor, looked up afresh because an earlier callback
        // may have changed the list. It is told the index of the step, not its own.
        inForce(static_cast<int>(frame->getFrameIndex()), &unused, &after);
        frame->onEnter(after, frameIndex);
    }
    if (!current) {
        _current = nullptr;
        return;
    }
    // Entered when its index falls within this step, or when another frame was in force before.
    // With a key frame at 5 already current, stepping from 6 to 7 only applies it. This has to be
    // worked out before `_current` is overwritten.
    const bool reached = static_cast<long long>(current->getFrameIndex()) > from || current != _current;
    _current = current;
    if (reached) current->onEnter(next, frameIndex);
    // Entering may have removed the frame from this timeline. It is then left alone, since
    // applying it would link it to a successor again.
    if (current->getTimeline() == this) applyBetween(current, next, frameIndex);
}

// ---- ActionTimelineData, ActionTimeline ----------------------------------------------

ActionTimelineData* ActionTimelineData::create(int actionTag) {
    auto* data = new ActionTimelineData();
    data->init(actionTag);
    data->autorelease();
    return data;
}

ActionTimeline* ActionTimeline::create() {
    auto* action = new ActionTimeline();
    action->autorelease();
    return action;
}

ActionTimeline::~ActionTimeline() {
    // Timelines retained elsewhere outlive the action and must not keep a pointer to it.
    for (Timeline* timeline : _timelinesPointingHere) timeline->_actionTimeline = nullptr;
    _timelinesPointingHere.clear();
}

// The fields are cut in this order so that start <= current <= end holds throughout. A span of
// 40..80 at frame 70 cut to a duration of 50 becomes 40..50 at frame 50. A longer duration does
// not widen the span again.
void ActionTimeline::setDuration(int duration) {
    _duration = std::max(duration, 0);
    _endFrame = std::min(_endFrame, _duration);
    _startFrame = std::min(_startFrame, _endFrame);
    _currentFrame = std::clamp(_currentFrame, _startFrame, _endFrame);
}

void ActionTimeline::play(std::string animationName, bool loop) {
    auto it = _animationInfos.find(animationName);
    if (it == _animationInfos.end()) {
        log("ActionTimeline: no animation named '%s'", animationName.c_str());
        return;
    }
    gotoFrameAndPlay(it->second.startIndex, it->second.endIndex, loop);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex) { gotoFrameAndPlay(startIndex, true); }

void ActionTimeline::gotoFrameAndPlay(int startIndex, bool loop) { gotoFrameAndPlay(startIndex, _duration, loop); }

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, bool loop) {
    gotoFrameAndPlay(startIndex, endIndex, startIndex, loop);
}

// The other overloads and play() end up here. The starting frame is entered within this call, so
// its events fire before it returns; the frame-end callbacks run only from advanceOneFrame().
void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop) {
    // Frames past the duration do not exist; the span is clamped into 0..duration.
    if (endIndex > _duration)
        log("ActionTimeline: end frame %d lies past the duration %d; playing to frame %d", endIndex, _duration, _duration);
    _startFrame = std::clamp(startIndex, 0, _duration);
    // The lower bound is the start already clamped, which keeps the bounds in order: with a
    // duration of 50, a span of 60..80 becomes 50..50.
    _endFrame = std::clamp(endIndex, _startFrame, _duration);
    _currentFrame = std::clamp(currentFrameIndex, _startFrame, _endFrame);
    _loop = loop;
    _playing = true;
    _frameProgress = 0;
    // Makes the timelines forget where they were, so that the key frame in force at the starting
    // frame is entered even if it was current already.
    for (Timeline* timeline : _timelineList) timeline->restartAt(_currentFrame);
    RefKeeper keep(this);
    applyFrame(_currentFrame, true);
}

void ActionTimeline::gotoFrameAndPause(int startIndex) {
    _currentFrame = std::clamp(startIndex, 0, _duration);
    // The span is widened to hold the frame, where setCurrentFrame() would clamp the frame into
    // the span: pausing at 5 in 10..20 leaves 5..20.
    _startFrame = std::min(_startFrame, _currentFrame);
    _endFrame = std::max(_endFrame, _currentFrame);
    _playing = false;
    _frameProgress = 0;
    applyFrame(_currentFrame, false);
}

// Leaves playing or paused as it was and enters no frames; a running action goes on from the new
// frame.
void ActionTimeline::setCurrentFrame(int frameIndex) {
    const int clamped = std::clamp(frameIndex, _startFrame, _endFrame);
    if (clamped != frameIndex)
        log("ActionTimeline: frame %d lies outside %d..%d; frame %d is used", frameIndex, _startFrame, _endFrame, clamped);
    _currentFrame = clamped;
    _frameProgress = 0;
    applyFrame(_currentFrame, false);
}

void ActionTimeline::addTimeline(Timeline* timeline) {
    if (!timeline || _timelineList.contains(timeline)) return;
    _timelineList.pushBack(timeline);
    timeline->setActionTimeline(this);
    // Added to an action that already has a target, the timeline is bound at once. Timelines that
    // have a node are passed over, so the others keep theirs.
    if (_target && !timeline->getNode()) bindTimelines(_target);
}

void ActionTimeline::removeTimeline(Timeline* timeline) {
    if (!timeline || !_timelineList.contains(timeline)) return;
    // Unlinked before it is erased, because the list may hold the last reference.
    timeline->setActionTimeline(nullptr);
    _timelineList.eraseObject(timeline);
}

void ActionTimeline::addAnimationInfo(const AnimationInfo& info) {
    if (_animationInfos.count(info.name)) {
        log("ActionTimeline: an animation named '%s' exists already", info.name.c_str());
        return;
    }
    _animationInfos[info.name] = info;
}

void ActionTimeline::removeAnimationInfo(std::string name) { _animationInfos.erase(name); }

const AnimationInfo& ActionTimeline::getAnimationInfo(const std::string& name) const {
    // An unknown name gives this shared empty record, so callers that need to tell the difference
    // ask IsAnimationInfoExists() first.
    static const AnimationInfo none;
    auto it = _animationInfos.find(name);
    return it == _animationInfos.end() ? none : it->second;
}

void ActionTimeline::setAnimationEndCallFunc(const std::string animationName, std::function<void()> func) {
    auto it = _animationInfos.find(animationName);
    if (it == _animationInfos.end()) {
        log("ActionTimeline: no animation named '%s'", animationName.c_str());
        return;
    }
    it->second.clipEndCallBack = std::move(func);
}

void ActionTimeline::addFrameEndCallFunc(int frameIndex, const std::string& funcKey, FrameEndCallFunc func) {
    if (funcKey.empty() || !func) return;
    // One frame can carry several callbacks under different keys; a key used again on the same
    // frame replaces the earlier callback.
    _frameEndCallFuncs[frameIndex][funcKey] = std::move(func);
}

void ActionTimeline::removeFrameEndCallFunc(int frameIndex, const std::string& funcKey) {
    auto it = _frameEndCallFuncs.find(frameIndex);
    if (it == _frameEndCallFuncs.end()) return;
    it->second.erase(funcKey);
    if (it->second.empty()) _frameEndCallFuncs.erase(it);
}

void ActionTimeline::emitFrameEvent(Frame* frame) {
    // A copy: the listener may replace itself while it runs.
    FrameEventCallFunc listener = _frameEventListener;
    if (listener) listener(frame);
}

// Timelines are cloned with their frames, while callbacks and listeners are copied as they are and
// so share whatever they captured. Current frame, looping, playing state and target are not taken
// over.
ActionTimeline* ActionTimeline::clone() const {
    ActionTimeline* copy = ActionTimeline::create();
    copy->_duration = _duration;
    copy->_startFrame = _startFrame;
    copy->_endFrame = _endFrame;
    copy->_timeSpeed = _timeSpeed;
    copy->_animationInfos = _animationInfos;
    copy->_frameEndCallFuncs = _frameEndCallFuncs;
    copy->_frameEventListener = _frameEventListener;
    copy->_lastFrameListener = _lastFrameListener;
    for (Timeline* timeline : _timelineList) copy->addTimeline(timeline->clone());
    return copy;
}

void ActionTimeline::bindTimelines(Node* root) {
    if (!root) return;
    if (auto* data = dynamic_cast<ActionTimelineData*>(root->getUserObject())) {
        // Matches by the action tag carried in the node's user object. The walk goes parent before
        // children, and a bound timeline is skipped, so of several nodes with the same tag the
        // first one met gets it.
        for (Timeline* timeline : _timelineList)
            if (!timeline->getNode() && timeline->getActionTag() == data->getActionTag()) timeline->setNode(root);
    }
    for (Node* child : root->getChildren()) bindTimelines(child);
}

void ActionTimeline::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    // Binding comes before applying, because a frame without a node applies nothing. The pose is
    // shown without entering frames, so starting the action fires no events.
    bindTimelines(target);
    applyFrame(_currentFrame, false);
}

void ActionTimeline::applyFrame(int frameIndex, bool enter) {
    Vector<Timeline*> timelines = _timelineList;  // callbacks may add or remove timelines
    for (Timeline* timeline : timelines) {
        // Removed by a callback of an earlier timeline in this same pass. One added by a callback
        // is not in the copy and joins at the next frame.
        if (!_timelineList.contains(timeline)) continue;
        if (enter)
            timeline->stepToFrame(frameIndex);
        else
            timeline->gotoFrame(frameIndex);
    }
}

// Plays exactly one frame and tells step() whether to go on. Callbacks may stop the action or
// start another span, so stillActs() is asked again after they run.
bool ActionTimeline::advanceOneFrame() {
    if (_currentFrame >= _endFrame) {
        if (!_loop) {
            _playing = false;
            return false;
        }
        // Jumping back takes a frame of its own: 0..3 plays 0, 1, 2, 3, 0, a round of four frames.
        _currentFrame = _startFrame;
        // Lets the key frame in force at the start be entered anew each round, even one lying
        // before the span, such as a frame at 5 in a span of 10..20.
        for (Timeline* timeline : _timelineList) timeline->restartAt(_currentFrame);
    } else {
        ++_currentFrame;
    }
    // Kept apart because a callback may move `_currentFrame`, while the callbacks below belong to
    // the frame just played.
    const int frame = _currentFrame;
    applyFrame(frame, true);
    if (!stillActs()) return false;
    auto callbacks = _frameEndCallFuncs.find(frame);
    if (callbacks != _frameEndCallFuncs.end()) {
        const auto copy = callbacks->second;  // a callback may remove the others
        for (const auto& entry : copy) {
            entry.second();
            if (!stillActs()) return false;
        }
    }
    if (frame == _endFrame) {
        // Cleared before the callbacks run, so that one which starts playing again is not undone
        // afterwards.
        if (!_loop) _playing = false;
        // Walks a copy, since a callback may add or remove animations. Both ends must match the
        // span being played: after 10..20 an animation of 10..20 is told, one of 0..20 is not.
        for (const auto& entry : std::map<std::string, AnimationInfo>(_animationInfos)) {
            if (entry.second.endIndex == frame && entry.second.startIndex == _startFrame && entry.second.clipEndCallBack) {
                entry.second.clipEndCallBack();
                if (!stillActs()) return false;
            }
        }
        // Copied before the call, so the listener can replace itself while it runs.
        FrameEndCallFunc last = _lastFrameListener;
        if (last) last();
    }
    return stillActs() && _playing;
}

void ActionTimeline::step(float delta) {
    if (!_playing || !_target) return;
    RefKeeper keep(this);
    // Time only moves forward: a speed or delta of zero or less, or a delta that is not finite,
    // adds nothing. At speed 1 a delta of 1/30 s adds two frames; at speed 0.5 a delta of 1/60 s
    // adds half a frame, kept for the next step.
    if (_timeSpeed > 0 && std::isfinite(delta) && delta > 0)
        _frameProgress += static_cast<double>(delta) * _timeSpeed * kFramesPerSecond;
    // A tiny allowance: 1/60 s of a frame loop stepped at 1/60 s is one frame.
    long long frames = static_cast<long long>(std::floor(_frameProgress + 1e-4));
    if (frames <= 0) return;
    // The allowance can grant a frame slightly early: 0.99995 counts as one and would leave a
    // small negative rest, which is raised to 0.
    _frameProgress = std::max(0.0, _frameProgress - static_cast<double>(frames));
    // A huge delta plays at most two rounds of the span; the rest would only repeat them.
    const long long span = static_cast<long long>(_endFrame - _startFrame) + 1;
    // For a span of 0..3 this is at most 9 frames. The full count has already been taken off the
    // progress, so the surplus is dropped and not caught up later.
    frames = std::min(frames, 2 * span + 1);
    while (frames-- > 0)
        if (!advanceOneFrame()) break;
}

// ---- ActionTimelineNode --------------------------------------------------------------

ActionTimelineNode* ActionTimelineNode::create(Node* root, ActionTimeline* action) {
    auto* node = new ActionTimelineNode();
    node->init(root, action);
    node->autorelease();
    return node;
}

ActionTimelineNode::~ActionTimelineNode() {
    replaceRetained(_root, static_cast<Node*>(nullptr));
    replaceRetained(_action, static_cast<ActionTimeline*>(nullptr));
}

bool ActionTimelineNode::init(Node* root, ActionTimeline* action) {
    // The root has to be a child before the action runs, because binding looks for tagged nodes by
    // walking down from this node.
    setRoot(root);
    setActionTimeline(action);
    return true;
}

void ActionTimelineNode::setRoot(Node* root) {
    if (root == _root) return;
    if (_root) _root->removeFromParent();
    // Retained before it is taken from its former parent, which may hold the only other reference.
    replaceRetained(_root, root);
    if (_root) {
        if (_root->getParent()) _root->removeFromParent();
        addChild(_root);
    }
}

void ActionTimelineNode::setActionTimeline(ActionTimeline* action) {
    if (action == _action) return;
    // An action running on another target is left running there. The old action is stopped while
    // this node still retains it.
    if (_action && _action->getTarget() == this) stopAction(_action);
    replaceRetained(_action, action);
    if (_action) runAction(_action);
}

} // namespace cc::studio
