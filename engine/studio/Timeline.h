// Studio timelines: key frames of fifteen kinds, the timeline of one node, and the
// action that plays a node tree's timelines over the frame loop.
#pragma once
#include "engine/scene/Action.h"
#include "engine/scene/Node.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cc::studio {

class Timeline;
class ActionTimeline;

// A tween type of engine/base/TweenFunctions.h (docs/formats/tween-types.md): the curve a
// tweened frame's value follows to the next frame's. Kept as the number given.
using TweenType = int;

// A key frame: at its frame index it sets one value on its timeline's node; a tweened
// frame moves the value towards the next frame's until that frame is reached.
class Frame : public Ref {
public:
    ~Frame() override;

    virtual Frame* clone() = 0;

    void setFrameIndex(unsigned int index) { _frameIndex = index; }
    unsigned int getFrameIndex() const { return _frameIndex; }
    // Not retained: a timeline that goes away first clears the frames pointing at it.
    void setTimeline(Timeline* timeline);
    Timeline* getTimeline() const { return _timeline; }
    // The node the frame sets its value on (retained).
    virtual void setNode(Node* node) { replaceRetained(_node, node); }
    Node* getNode() const { return _node; }
    void setTween(bool tween) { _tween = tween; }
    bool isTween() const { return _tween; }
    void setTweenType(TweenType type) { _tweenType = type; }
    TweenType getTweenType() const { return _tweenType; }
    void setEasingParams(const std::vector<float>& params) { _easingParams = params; }
    const std::vector<float>& getEasingParams() const { return _easingParams; }
    bool isEnterWhenPassed() const { return _enterWhenPassed; }

    // The timeline reaches this frame: `next` is the frame after it (null for the last).
    virtual void onEnter(Frame* next, int currentFrameIndex);
    // Sets the value `percent` (0 to 1) of the time towards the next frame, the way
    // the frame's tween type (and easing parameters) shape it.
    virtual void apply(float percent);

protected:
    // The value at `percent` towards `next` (of the same kind); `next` may be null.
    virtual void setValue(Frame* next, float percent) = 0;
    void copyFrameProperties(Frame* to) const;
    static float lerp(float from, float to, float percent) { return from + (to - from) * percent; }

    unsigned int _frameIndex = 0;
    bool _tween = true;
    TweenType _tweenType = 0;
    std::vector<float> _easingParams;
    bool _enterWhenPassed = false;
    Timeline* _timeline = nullptr;
    Node* _node = nullptr;
    Frame* _next = nullptr;          // the frame after this one (retained)
    friend class Timeline;
};

// Declares the create function and the clone of a frame kind.
#define STUDIO_FRAME_KIND(Kind)                                                                                        \
    static Kind* create() {                                                                                            \
        auto* frame = new Kind();                                                                                      \
        frame->autorelease();                                                                                          \
        return frame;                                                                                                  \
    }                                                                                                                  \
    Frame* clone() override

class VisibleFrame : public Frame {
public:
    STUDIO_FRAME_KIND(VisibleFrame);
    void setVisible(bool visible) { _visible = visible; }
    bool isVisible() const { return _visible; }

protected:
    void setValue(Frame* next, float percent) override;
    bool _visible = true;
};

class TextureFrame : public Frame {
public:
    STUDIO_FRAME_KIND(TextureFrame);
    void setTextureName(std::string name) { _textureName = std::move(name); }
    std::string getTextureName() const { return _textureName; }

protected:
    void setValue(Frame* next, float percent) override;
    std::string _textureName;
};

class RotationFrame : public Frame {
public:
    STUDIO_FRAME_KIND(RotationFrame);
    void setRotation(float rotation) { _rotation = rotation; }
    float getRotation() const { return _rotation; }

protected:
    void setValue(Frame* next, float percent) override;
    float _rotation = 0;
};

class SkewFrame : public Frame {
public:
    STUDIO_FRAME_KIND(SkewFrame);
    void setSkewX(float skew) { _skewX = skew; }
    float getSkewX() const { return _skewX; }
    void setSkewY(float skew) { _skewY = skew; }
    float getSkewY() const { return _skewY; }

protected:
    void setValue(Frame* next, float percent) override;
    float _skewX = 0, _skewY = 0;
};

// Skews given as the node's rotation skews.
class RotationSkewFrame : public SkewFrame {
public:
    STUDIO_FRAME_KIND(RotationSkewFrame);

protected:
    void setValue(Frame* next, float percent) override;
};

class PositionFrame : public Frame {
public:
    STUDIO_FRAME_KIND(PositionFrame);
    void setPosition(const Vec2& position) { _position = position; }
    const Vec2& getPosition() const { return _position; }
    void setX(float x) { _position.x = x; }
    void setY(float y) { _position.y = y; }
    float getX() const { return _position.x; }
    float getY() const { return _position.y; }

protected:
    void setValue(Frame* next, float percent) override;
    Vec2 _position;
};

class ScaleFrame : public Frame {
public:
    STUDIO_FRAME_KIND(ScaleFrame);
    void setScale(float scale) { _scaleX = _scaleY = scale; }
    void setScaleX(float scale) { _scaleX = scale; }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float scale) { _scaleY = scale; }
    float getScaleY() const { return _scaleY; }

protected:
    void setValue(Frame* next, float percent) override;
    float _scaleX = 1, _scaleY = 1;
};

class AnchorPointFrame : public Frame {
public:
    STUDIO_FRAME_KIND(AnchorPointFrame);
    void setAnchorPoint(const Vec2& point) { _anchorPoint = point; }
    const Vec2& getAnchorPoint() const { return _anchorPoint; }

protected:
    void setValue(Frame* next, float percent) override;
    Vec2 _anchorPoint;
};

// What an inner-action frame does with the node's own timeline.
enum class InnerActionType { LoopAction = 0, NoLoopAction = 1, SingleFrame = 2 };

// Plays the timeline that the frame's node runs (the node's own animation).
class InnerActionFrame : public Frame {
public:
    STUDIO_FRAME_KIND(InnerActionFrame);
    void setInnerActionType(InnerActionType type) { _innerActionType = type; }
    InnerActionType getInnerActionType() const { return _innerActionType; }
    void setEnterWithName(bool byName) { _enterWithName = byName; }
    void setStartFrameIndex(int index) { _startFrameIndex = index; }
    int getStartFrameIndex() const { return _startFrameIndex; }
    void setEndFrameIndex(int index) { _endFrameIndex = index; }
    int getEndFrameIndex() const { return _endFrameIndex; }
    void setSingleFrameIndex(int index) { _singleFrameIndex = index; }
    int getSingleFrameIndex() const { return _singleFrameIndex; }
    void setAnimationName(const std::string& name) { _animationName = name; }

    void onEnter(Frame* next, int currentFrameIndex) override;

protected:
    void setValue(Frame* next, float percent) override {}
    InnerActionType _innerActionType = InnerActionType::LoopAction;
    bool _enterWithName = false;
    int _startFrameIndex = 0, _endFrameIndex = 0, _singleFrameIndex = 0;
    std::string _animationName;
};

class ColorFrame : public Frame {
public:
    STUDIO_FRAME_KIND(ColorFrame);
    void setColor(const Color3B& color) { _color = color; }
    const Color3B& getColor() const { return _color; }

protected:
    void setValue(Frame* next, float percent) override;
    Color3B _color{255, 255, 255};
};

class AlphaFrame : public Frame {
public:
    STUDIO_FRAME_KIND(AlphaFrame);
    void setAlpha(uint8_t alpha) { _alpha = alpha; }
    uint8_t getAlpha() const { return _alpha; }

protected:
    void setValue(Frame* next, float percent) override;
    uint8_t _alpha = 255;
};

// Hands its event to the playing timeline's frame-event callback when reached.
class EventFrame : public Frame {
public:
    STUDIO_FRAME_KIND(EventFrame);
    EventFrame() { _enterWhenPassed = true; }
    void init() {}
    void setEvent(std::string event) { _event = std::move(event); }
    std::string getEvent() const { return _event; }

    void onEnter(Frame* next, int currentFrameIndex) override;

protected:
    void setValue(Frame* next, float percent) override {}
    std::string _event;
};

class ZOrderFrame : public Frame {
public:
    STUDIO_FRAME_KIND(ZOrderFrame);
    void setZOrder(int z) { _zorder = z; }
    int getZOrder() const { return _zorder; }

protected:
    void setValue(Frame* next, float percent) override;
    int _zorder = 0;
};

class BlendFuncFrame : public Frame {
public:
    STUDIO_FRAME_KIND(BlendFuncFrame);
    void setBlendFunc(BlendFunc blend) { _blendFunc = blend; }
    BlendFunc getBlendFunc() const { return _blendFunc; }

protected:
    void setValue(Frame* next, float percent) override;
    BlendFunc _blendFunc{1, 0x0303};
};

// Gives the node the blend function when its kind draws with one; false for other kinds.
bool setNodeBlendFunc(Node* node, const BlendFunc& blend);

// Starts ("start") or stops ("stop") the node's playable part, its sound component (ComAudio).
class PlayableFrame : public Frame {
public:
    STUDIO_FRAME_KIND(PlayableFrame);
    void setPlayableAct(std::string act) { _playableAct = std::move(act); }
    std::string getPlayableAct() const { return _playableAct; }
    void onEnter(Frame* next, int currentFrameIndex) override;

protected:
    void setValue(Frame* next, float percent) override {}
    std::string _playableAct;
};

#undef STUDIO_FRAME_KIND

// The key frames of one node, in the order they were added.
class Timeline : public Ref {
public:
    static Timeline* create();
    ~Timeline() override;

    Timeline* clone();
    const Vector<Frame*>& getFrames() const { return _frames; }
    void addFrame(Frame* frame);
    // An index outside 0..count appends at the nearer end.
    void insertFrame(Frame* frame, int index);
    void removeFrame(Frame* frame);
    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    // The node the frames set their values on (retained).
    void setNode(Node* node);
    Node* getNode() const { return _node; }
    // Not retained: an action that goes away first clears the timelines pointing at it.
    void setActionTimeline(ActionTimeline* action);
    ActionTimeline* getActionTimeline() const { return _actionTimeline; }

    // Sets the values of frame `frameIndex` without entering frames (no events).
    void gotoFrame(int frameIndex);
    // Moves to frame `frameIndex`: a key frame reached since the last step is entered
    // (events fire once), then the value between key frames is applied.
    void stepToFrame(int frameIndex);

    // The next stepToFrame reaches the frames at frameIndex again (a new play or loop).
    void restartAt(int frameIndex);

private:
    // The key frame in force at frameIndex (the last one at or before it) and the one after it.
    void inForce(int frameIndex, Frame** current, Frame** next) const;
    void applyBetween(Frame* current, Frame* next, int frameIndex);

    friend class Frame;
    friend class ActionTimeline;
    Vector<Frame*> _frames;
    std::vector<Frame*> _framesPointingHere;
    int _actionTag = 0;
    Node* _node = nullptr;
    ActionTimeline* _actionTimeline = nullptr;  // the action holds its timelines
    Frame* _current = nullptr;                  // the key frame in force at the last step (compared only)
    long long _lastStep = -1;                   // the frame index of the last step
};

// A named span of frames of an ActionTimeline.
struct AnimationInfo {
    AnimationInfo() = default;
    AnimationInfo(const std::string& otherName, int otherStartIndex, int otherEndIndex)
        : name(otherName), startIndex(otherStartIndex), endIndex(otherEndIndex) {}
    std::string name;
    int startIndex = 0;
    int endIndex = 0;
    std::function<void()> clipEndCallBack;
};

// The action tag that binds a node to the timelines of that tag (the node's user object).
class ActionTimelineData : public Ref {
public:
    static ActionTimelineData* create(int actionTag);
    bool init(int actionTag) { _actionTag = actionTag; return true; }
    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }

private:
    int _actionTag = 0;
};

// Plays timelines on a node tree. Frames are counted at 60 a second scaled by the
// time speed; the current frame runs from the start frame to the end frame, looping
// when asked. Each timeline acts on its own node, or on the node of the target's tree
// whose ActionTimelineData carries the timeline's action tag.
class ActionTimeline : public Action {
public:
    using FrameEventCallFunc = std::function<void(Frame*)>;
    using FrameEndCallFunc = std::function<void()>;

    static ActionTimeline* create();
    ActionTimeline() = default;
    ~ActionTimeline() override;
    bool init() { return true; }

    void play(std::string animationName, bool loop);
    void gotoFrameAndPlay(int startIndex);
    void gotoFrameAndPlay(int startIndex, bool loop);
    void gotoFrameAndPlay(int startIndex, int endIndex, bool loop);
    void gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop);
    void gotoFrameAndPause(int startIndex);
    void pause() { _playing = false; }
    void resume() { _playing = true; }
    bool isPlaying() const { return _playing; }
    // The playable interface's start: plays the whole span again, looping.
    void start() { gotoFrameAndPlay(0, true); }

    void setTimeSpeed(float speed) { _timeSpeed = speed; }
    float getTimeSpeed() const { return _timeSpeed; }
    void setDuration(int duration);
    int getDuration() const { return _duration; }
    int getStartFrame() const { return _startFrame; }
    int getEndFrame() const { return _endFrame; }
    // Clamped into the playing span.
    void setCurrentFrame(int frameIndex);
    int getCurrentFrame() const { return _currentFrame; }

    void addTimeline(Timeline* timeline);
    void removeTimeline(Timeline* timeline);
    const Vector<Timeline*>& getTimelines() const { return _timelineList; }

    void addAnimationInfo(const AnimationInfo& info);
    void removeAnimationInfo(std::string name);
    bool IsAnimationInfoExists(const std::string& name) const { return _animationInfos.count(name) != 0; }
    // The record of that name; an empty record when there is none.
    const AnimationInfo& getAnimationInfo(const std::string& name) const;
    void setAnimationEndCallFunc(const std::string animationName, std::function<void()> func);

    void setFrameEventCallFunc(FrameEventCallFunc listener) { _frameEventListener = std::move(listener); }
    void clearFrameEventCallFunc() { _frameEventListener = nullptr; }
    void setLastFrameCallFunc(FrameEndCallFunc listener) { _lastFrameListener = std::move(listener); }
    void clearLastFrameCallFunc() { _lastFrameListener = nullptr; }
    void addFrameEndCallFunc(int frameIndex, const std::string& funcKey, FrameEndCallFunc func);
    void removeFrameEndCallFunc(int frameIndex, const std::string& funcKey);
    void removeFrameEndCallFuncs(int frameIndex) { _frameEndCallFuncs.erase(frameIndex); }
    void clearFrameEndCallFuncs() { _frameEndCallFuncs.clear(); }

    // An event frame was reached.
    void emitFrameEvent(Frame* frame);

    ActionTimeline* clone() const override;
    ActionTimeline* reverse() const override { return nullptr; }
    bool isDone() const override { return false; }
    void startWithTarget(Node* target) override;
    void step(float delta) override;

private:
    // Applies frame `frameIndex` to every timeline; `enter` fires the frames reached.
    void applyFrame(int frameIndex, bool enter);
    // One frame forward: false when the action must stop stepping.
    bool advanceOneFrame();
    void bindTimelines(Node* root);
    // Whether the action still acts (a callback may have removed its target).
    bool stillActs() const { return _target != nullptr; }

    friend class Timeline;
    Vector<Timeline*> _timelineList;
    std::vector<Timeline*> _timelinesPointingHere;
    std::map<std::string, AnimationInfo> _animationInfos;
    std::map<int, std::map<std::string, FrameEndCallFunc>> _frameEndCallFuncs;
    FrameEventCallFunc _frameEventListener;
    FrameEndCallFunc _lastFrameListener;
    int _duration = 0;
    int _startFrame = 0;
    int _endFrame = 0;
    int _currentFrame = 0;
    float _timeSpeed = 1;
    float _frameProgress = 0;   // fraction of the next frame already elapsed
    bool _playing = false;
    bool _loop = false;
};

// A node that owns a root node and the timeline that plays on it.
class ActionTimelineNode : public Node {
public:
    static ActionTimelineNode* create(Node* root, ActionTimeline* action);
    ~ActionTimelineNode() override;
    bool init(Node* root, ActionTimeline* action);
    void setRoot(Node* root);
    Node* getRoot() const { return _root; }
    void setActionTimeline(ActionTimeline* action);
    ActionTimeline* getActionTimeline() const { return _action; }

private:
    Node* _root = nullptr;
    ActionTimeline* _action = nullptr;
};

} // namespace cc::studio
