// Actions: the concrete interval and instant actions, the composites that run
// other actions, and the action manager.
#pragma once
#include "engine/scene/Action.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Node.h"
#include "engine/base/PointArray.h"
#include <string>
#include <vector>

namespace cc {


// The three points of a cubic Bezier path, relative (BezierBy) or absolute (BezierTo).
struct _ccBezierConfig {
    // The path needs a fourth point, its start, which is not stored here: the action takes it from
    // the target and keeps it in its own _startPosition.
    Vec2 endPosition;
    Vec2 controlPoint_1;
    Vec2 controlPoint_2;
};

// ---- Interval actions -------------------------------------------------------

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    static MoveBy* create(float duration, const Vec3& deltaPosition);
    MoveBy() = default;
    // Hides the one-argument initWithDuration of ActionInterval, so a caller holding a MoveBy has
    // to pass a delta as well.
    bool initWithDuration(float duration, const Vec2& deltaPosition);
    bool initWithDuration(float duration, const Vec3& deltaPosition);
    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    // Tells the two kinds of overload apart after init, since both store their delta in the same
    // Vec3.
    bool _is3D = false;
    // The delta belongs to the action and survives a restart. The start and previous positions
    // belong to one run on one target, so they mean nothing before startWithTarget.
    Vec3 _positionDelta, _startPosition, _previousPosition;
};

// Moves to an absolute place with the update inherited from MoveBy. That update knows nothing of
// _endPosition, so startWithTarget has to turn the end into _positionDelta: a target at x 10 sent
// to x 50 gets a delta of 40.
class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Vec2& position);
    static MoveTo* create(float duration, const Vec3& position);
    MoveTo() = default;
    // Same signatures as in MoveBy but not virtual: a call through a MoveBy pointer runs the base
    // version, which takes the vector as a delta and not as a destination.
    bool initWithDuration(float duration, const Vec2& position);
    bool initWithDuration(float duration, const Vec3& position);
    MoveTo* clone() const override;
    // An absolute move does not know where it will start, so there is no reverse to build. Callers
    // must check for null; an ease wrapped around this action returns null from its own reverse
    // for the same reason.
    MoveTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;

protected:
    // Kept apart from the inherited delta so that the same action can be started again from
    // another place and still end here.
    Vec3 _endPosition;
};

// Moves by an offset while hopping on the way: the height and the number of jumps shape the arc,
// and the offset says where it lands. With 2 seconds and 4 jumps, a hop lasts half a second.
class JumpBy : public ActionInterval {
public:
    static JumpBy* create(float duration, const Vec2& position, float height, int jumps);
    JumpBy() = default;
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);
    JumpBy* clone() const override;
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    // The offset is fixed at init, while the start and previous positions are those of the current
    // run.
    Vec2 _startPosition, _delta, _previousPos;
    float _height = 0;
    int _jumps = 0;
};

// JumpBy with an absolute landing point. It has no update of its own, so startWithTarget must
// leave in _delta the way from the target's place to _endPosition before the first update.
class JumpTo : public JumpBy {
public:
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);
    JumpTo() = default;
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);
    JumpTo* clone() const override;
    // Null for the same reason as in MoveTo: the way back depends on a start that is known only
    // once the action runs.
    JumpTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;

protected:
    Vec2 _endPosition;
};

// Moves the target along a cubic curve whose points are offsets from where it starts, so the same
// action draws the same shape from wherever the target stands.
class BezierBy : public ActionInterval {
public:
    static BezierBy* create(float t, const _ccBezierConfig& c);
    BezierBy() = default;
    bool initWithDuration(float t, const _ccBezierConfig& c);
    BezierBy* clone() const override;
    // A reverse is possible because the points are relative: the curve can be described again as
    // seen from its far end.
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    _ccBezierConfig _config;
    Vec2 _startPosition, _previousPosition;
};

// BezierBy with absolute points. The inherited update reads _config as offsets, so startWithTarget
// has to fill _config from _toConfig and the target's position: an end at x 300 with the target at
// x 100 becomes an offset of 200.
class BezierTo : public BezierBy {
public:
    static BezierTo* create(float t, const _ccBezierConfig& c);
    BezierTo() = default;
    bool initWithDuration(float t, const _ccBezierConfig& c);
    BezierTo* clone() const override;
    BezierTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;

protected:
    // The points as the caller gave them. They stay separate from _config, because overwriting
    // them with offsets would make a second run from another place end wrongly.
    _ccBezierConfig _toConfig;
};

// A cardinal spline through absolute control points; `tension` 0.5 is Catmull-Rom.
class CardinalSplineTo : public ActionInterval {
public:
    static CardinalSplineTo* create(float duration, PointArray* points, float tension);
    CardinalSplineTo() = default;
    ~CardinalSplineTo() override;
    bool initWithDuration(float duration, PointArray* points, float tension);
    PointArray* getPoints() { return _points; }
    // The action holds a counted reference, so the pointer is swapped through replaceRetained; a
    // plain assignment to _points would leave the counts of the old and new arrays wrong.
    void setPoints(PointArray* points) { replaceRetained(_points, points); }
    // The step where a computed point reaches the target. It is virtual so that CardinalSplineBy
    // can shift the point by its own start while sharing the curve maths in update.
    virtual void updatePosition(const Vec2& newPos);
    CardinalSplineTo* clone() const override;
    // Unlike the other absolute moves this one has a reverse, since the action holds the whole
    // path and can run through its points in the opposite order.
    CardinalSplineTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    PointArray* _points = nullptr;
    float _deltaT = 0;
    float _tension = 0;
    Vec2 _previousPosition, _accumulatedDiff;
};

// The same through points relative to where the target starts.
class CardinalSplineBy : public CardinalSplineTo {
public:
    static CardinalSplineBy* create(float duration, PointArray* points, float tension);
    CardinalSplineBy() = default;
    // Overridden in place of update: the inherited update yields points relative to the start, and
    // this adds the start back.
    void updatePosition(const Vec2& newPos) override;
    CardinalSplineBy* clone() const override;
    CardinalSplineBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    // Where the target stood when the action started; updatePosition depends on it, so
    // startWithTarget must run first.
    Vec2 _startPosition;
};

// A cardinal spline whose tension is not the caller's to choose, hence the missing parameter. It
// adds no start or update, only its own creation, copy and reverse, so changes to the motion
// belong in CardinalSplineTo.
class CatmullRomTo : public CardinalSplineTo {
public:
    static CatmullRomTo* create(float dt, PointArray* points);
    CatmullRomTo() = default;
    bool initWithDuration(float dt, PointArray* points);
    CatmullRomTo* clone() const override;
    CatmullRomTo* reverse() const override;
};

// The same fixed-tension spline through relative points. Deriving from CardinalSplineBy and not
// from CatmullRomTo is what gives it the start offset in updatePosition.
class CatmullRomBy : public CardinalSplineBy {
public:
    static CatmullRomBy* create(float dt, PointArray* points);
    CatmullRomBy() = default;
    bool initWithDuration(float dt, PointArray* points);
    CatmullRomBy* clone() const override;
    CatmullRomBy* reverse() const override;
};

// Rotation in degrees: one angle turns the node, two turn its x and y skews, a Vec3 turns it in 3D.
class RotateTo : public ActionInterval {
public:
    // The number of floats picks the meaning: three floats in all give separate x and y angles,
    // two give a single angle. Leaving out the last argument therefore changes the kind of
    // rotation and still compiles.
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, const Vec3& dstAngle3D);
    RotateTo() = default;
    // There is no one-angle init here, unlike in RotateBy; a single angle is reached through
    // create.
    bool initWithDuration(float duration, float dstAngleX, float dstAngleY);
    bool initWithDuration(float duration, const Vec3& dstAngle3D);
    RotateTo* clone() const override;
    RotateTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    int _mode = 0; // 0: one angle, 1: x and y skews, 2: 3D
    // One set of vectors serves all three modes, so read them together with _mode: components that
    // a mode does not use carry no meaning.
    Vec3 _dstAngle, _startAngle, _diffAngle;
};

// Turns the target by an amount and not to an angle. Because the change itself is stored, a
// reverse exists, which RotateTo cannot offer.
class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleZ_X, float deltaAngleZ_Y);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);
    RotateBy() = default;
    bool initWithDuration(float duration, float deltaAngle);
    bool initWithDuration(float duration, float deltaAngleZ_X, float deltaAngleZ_Y);
    bool initWithDuration(float duration, const Vec3& deltaAngle3D);
    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    int _mode = 0;
    Vec3 _deltaAngle, _startAngle;
};

// Scales to absolute factors. The start scale is the target's own, so the deltas can be worked out
// only in startWithTarget.
class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float s);
    static ScaleTo* create(float duration, float sx, float sy);
    static ScaleTo* create(float duration, float sx, float sy, float sz);
    ScaleTo() = default;
    bool initWithDuration(float duration, float s);
    bool initWithDuration(float duration, float sx, float sy);
    bool initWithDuration(float duration, float sx, float sy, float sz);
    ScaleTo* clone() const override;
    ScaleTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    // The scales default to 1, the neutral factor, and not to 0, which would shrink a target to
    // nothing.
    float _startScaleX = 1, _startScaleY = 1, _startScaleZ = 1;
    float _endScaleX = 1, _endScaleY = 1, _endScaleZ = 1;
    float _deltaX = 0, _deltaY = 0, _deltaZ = 0;
};

// Reuses ScaleTo's init and update. The factors given at init are relative, so startWithTarget has
// to prepare the start and delta values that ScaleTo::update reads before the first update runs.
class ScaleBy : public ScaleTo {
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    static ScaleBy* create(float duration, float sx, float sy, float sz);
    ScaleBy() = default;
    ScaleBy* clone() const override;
    // Has to be overridden, since the inherited version returns null.
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;
};

// Skews to absolute angles, with the way there measured from the target's skew at the start of the
// run.
class SkewTo : public ActionInterval {
public:
    static SkewTo* create(float t, float sx, float sy);
    SkewTo() = default;
    bool initWithDuration(float t, float sx, float sy);
    SkewTo* clone() const override;
    SkewTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    float _skewX = 0, _skewY = 0, _startSkewX = 0, _startSkewY = 0;
    float _endSkewX = 0, _endSkewY = 0, _deltaX = 0, _deltaY = 0;
};

// A relative skew on top of SkewTo::update. As with ScaleBy, its own startWithTarget must leave
// the inherited fields in the form that update expects.
class SkewBy : public SkewTo {
public:
    static SkewBy* create(float t, float deltaSkewX, float deltaSkewY);
    SkewBy() = default;
    // Same signature as SkewTo's init but not virtual, so it must be called on a SkewBy for the
    // values to count as changes.
    bool initWithDuration(float t, float sx, float sy);
    SkewBy* clone() const override;
    SkewBy* reverse() const override;
    void startWithTarget(Node* target) override;
};

// Makes the target visible and invisible `times` times; it ends as it began.
class Blink : public ActionInterval {
public:
    static Blink* create(float duration, int blinks);
    Blink() = default;
    // Blinks share the duration evenly: 4 blinks in 2 seconds give half a second for one hidden
    // and shown cycle.
    bool initWithDuration(float duration, int blinks);
    Blink* clone() const override;
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    // Overridden because the action may be cut short while the target is hidden. Without a restore
    // here the target could stay invisible.
    void stop() override;
    void update(float time) override;

protected:
    int _times = 0;
    // The target's visibility before the run, which may be either value, so the end state must
    // come from here and not be assumed to be visible.
    bool _originalState = true;
};

// Fades from the target's current opacity to a fixed one. FadeIn and FadeOut inherit its update
// and differ in how startWithTarget chooses the goal.
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    FadeTo() = default;
    bool initWithDuration(float duration, uint8_t opacity);
    FadeTo* clone() const override;
    FadeTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    // FadeIn and FadeOut hold their pair as a FadeTo pointer. C++ lets a derived class use
    // protected members only through its own type, so reading the pair's opacities needs this
    // friendship.
    friend class FadeIn;
    friend class FadeOut;
    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
};

// Fades to full opacity, or back to where its paired FadeOut started.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float d);
    FadeIn() = default;
    ~FadeIn() override;
    void setReverseAction(FadeTo* ac) { replaceRetained(_reverseAction, ac); }
    FadeIn* clone() const override;
    // Returns the common base, because the reverse of a fade-in is a fade-out, and FadeOut is a
    // sibling of FadeIn and not derived from it.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

private:
    // Null when the fade was made on its own; then there is no remembered opacity to return to and
    // the goal is full opacity.
    FadeTo* _reverseAction = nullptr;
};

// The counterpart of FadeIn, with the same pairing: a reverse action, when set, supplies the
// opacity to aim for.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float d);
    FadeOut() = default;
    ~FadeOut() override;
    void setReverseAction(FadeTo* ac) { replaceRetained(_reverseAction, ac); }
    FadeOut* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

private:
    FadeTo* _reverseAction = nullptr;
};

// Tints to an absolute colour from whatever colour the target has when the run starts, so reverse
// gives null.
class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
    static TintTo* create(float duration, const Color3B& color);
    TintTo() = default;
    bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);
    TintTo* clone() const override;
    TintTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    Color3B _to, _from;
};

// Changes the channels by signed amounts, which makes a reverse possible by negating them.
class TintBy : public ActionInterval {
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    TintBy() = default;
    bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    TintBy* clone() const override;
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    // Signed and wider than a colour channel: going from 255 down to 0 takes a change of -255,
    // which fits neither uint8_t nor int8_t.
    int16_t _deltaR = 0, _deltaG = 0, _deltaB = 0;
    int16_t _fromR = 0, _fromG = 0, _fromB = 0;
};

// Does nothing for its duration; the time it takes is its whole effect, which is what sequences
// and the padding in Spawn need.
class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float d);
    DelayTime() = default;
    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float time) override {}
};

// Hands the callback a value going from `from` to `to` over the duration.
class ActionFloat : public ActionInterval {
public:
    using ActionFloatCallback = std::function<void(float value)>;
    static ActionFloat* create(float duration, float from, float to, ActionFloatCallback callback);
    ActionFloat() = default;
    bool initWithDuration(float duration, float from, float to, ActionFloatCallback callback);
    ActionFloat* clone() const override;
    // Possible without a target's help, since both ends are given by the caller: the reverse goes
    // from _to to _from.
    ActionFloat* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    float _from = 0, _to = 0, _delta = 0;
    ActionFloatCallback _callback;
};

// A target that takes the values of an ActionTween by key.
class ActionTweenDelegate {
public:
    virtual ~ActionTweenDelegate() = default;
    // The key comes along so that one delegate can tell several running tweens apart. The
    // interface is separate from Node, so a target class inherits from both.
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

// Tweens the value of `key` on its target. Targets that are no ActionTweenDelegate
// take the node properties "x", "y", "position.x", "position.y", "rotation",
// "scale", "scaleX", "scaleY", "opacity", "width" and "height".
class ActionTween : public ActionInterval {
public:
    static ActionTween* create(float duration, const std::string& key, float from, float to);
    ActionTween() = default;
    bool initWithDuration(float duration, const std::string& key, float from, float to);
    ActionTween* clone() const override;
    ActionTween* reverse() const override;
    void startWithTarget(Node* target) override;
    // In spite of the parameter's name this is the progress of the action, as in the other update
    // methods, and not seconds since the last frame.
    void update(float dt) override;

protected:
    std::string _key;
    float _from = 0, _to = 0, _delta = 0;
};

// Declared only: this header uses Animation through pointers, so it does not need the full class.
class Animation;

// Shows the frames of an animation (a sprite-frame list with delays) in turn.
class Animate : public ActionInterval {
public:
    static Animate* create(Animation* animation);
    Animate() = default;
    ~Animate() override;
    bool initWithAnimation(Animation* animation);
    // The split times and other playback state are derived from the animation, so swapping it on
    // its own is not enough to describe the new one.
    void setAnimation(Animation* animation);
    Animation* getAnimation() { return _animation; }
    int getCurrentFrameIndex() { return _currentFrameIndex; }
    Animate* clone() const override;
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Animation* _animation = nullptr;
    int _currentFrameIndex = 0;
    // Four frames with equal delays start at 0, 0.25, 0.5 and 0.75. Being shares and not seconds,
    // these do not change when the duration does.
    std::vector<float> _splitTimes;  // where each frame starts, as a share of one loop
    int _nextFrame = 0;
    unsigned int _executedLoops = 0;
    // Typed as the plain counted base class, which keeps sprite types out of this header. Null
    // when there is nothing to put back.
    Ref* _originalFrame = nullptr;  // the target's frame before the animation, when it restores it
};

// Runs its inner actions one after the other.
class Sequence : public ActionInterval {
public:
    static Sequence* create(const Vector<FiniteTimeAction*>& arrayOfActions);
    static Sequence* createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);
    Sequence() = default;
    ~Sequence() override;
    bool init(const Vector<FiniteTimeAction*>& arrayOfActions);
    bool initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);
    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    bool isDone() const override;
    void update(float t) override;

protected:
    // There are just two slots, so a list of three or more actions has to be nested, with a slot
    // holding a composite of its own.
    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    // The share of the whole duration that belongs to the first action: 1 second followed by 3
    // gives 0.25, and progress beyond that belongs to the second.
    float _split = 0;
    // Index of the action that ran last; -1 is no valid slot and means that neither has been
    // started in this run.
    int _last = -1;
};

// Runs its inner actions side by side; the shorter one is padded with a delay.
class Spawn : public ActionInterval {
public:
    static Spawn* create(const Vector<FiniteTimeAction*>& arrayOfActions);
    static Spawn* createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);
    Spawn() = default;
    ~Spawn() override;
    bool init(const Vector<FiniteTimeAction*>& arrayOfActions);
    bool initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);
    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    // Both must span the same time to be given the same progress: with 3 seconds beside 1, the
    // shorter needs a delay of 2 seconds.
    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;
};

// Runs its inner action a fixed number of times. It accepts instant actions too, and
// _actionInstant marks that case, where the inner action has no duration to divide.
class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned int times);
    Repeat() = default;
    ~Repeat() override;
    bool initWithAction(FiniteTimeAction* pAction, unsigned int times);
    // An action inside itself would run itself without end: refused.
    void setInnerAction(FiniteTimeAction* action) {
        // When the action is refused, the earlier inner action stays in place. The pointer is
        // swapped through replaceRetained because it is a counted reference.
        if (action != this) replaceRetained(_innerAction, action);
    }
    FiniteTimeAction* getInnerAction() { return _innerAction; }
    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float dt) override;
    bool isDone() const override;

protected:
    // A run gets 1 / _times of the progress: with 4 runs, progress 0.6 lies in the third one,
    // which covers 0.5 to 0.75.
    unsigned int _times = 0;
    unsigned int _total = 0;
    float _nextDt = 0;
    bool _actionInstant = false;
    FiniteTimeAction* _innerAction = nullptr;
};

class RepeatForever : public ActionInterval {
public:
    // Takes an ActionInterval where Repeat takes a FiniteTimeAction, so an instant action is
    // refused at compile time; an endless loop needs an inner action that takes time.
    static RepeatForever* create(ActionInterval* action);
    RepeatForever() = default;
    ~RepeatForever() override;
    bool initWithAction(ActionInterval* action);
    void setInnerAction(ActionInterval* action) {
        if (action != this) replaceRetained(_innerAction, action);
    }
    ActionInterval* getInnerAction() { return _innerAction; }
    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    // Overrides step and not update: with no end there is no total duration to measure progress
    // against, so the inner action is driven by elapsed seconds. A wrapper that passes on only
    // update, as ActionEase does, does not reach this.
    void step(float dt) override;
    // The action never finishes by itself and has to be stopped from outside.
    bool isDone() const override { return false; }

protected:
    ActionInterval* _innerAction = nullptr;
};

// Runs its action on a fixed node rather than on the node it is given.
class TargetedAction : public ActionInterval {
public:
    static TargetedAction* create(Node* target, FiniteTimeAction* action);
    TargetedAction() = default;
    ~TargetedAction() override;
    bool initWithTarget(Node* target, FiniteTimeAction* action);
    // The node is held by a counted reference, so it stays alive as long as this action points to
    // it, even if it leaves the scene.
    void setForcedTarget(Node* forcedTarget) { replaceRetained(_forcedTarget, forcedTarget); }
    Node* getForcedTarget() { return _forcedTarget; }
    TargetedAction* clone() const override;
    TargetedAction* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    FiniteTimeAction* _action = nullptr;
    Node* _forcedTarget = nullptr;
};

// Runs its action backwards in time.
class ReverseTime : public ActionInterval {
public:
    static ReverseTime* create(FiniteTimeAction* action);
    ReverseTime() = default;
    ~ReverseTime() override;
    bool initWithAction(FiniteTimeAction* action);
    ReverseTime* clone() const override;
    ReverseTime* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    // Progress is mirrored for the inner action: at 0.25 it is shown as at 0.75. This works on the
    // running action itself and needs no reversed copy of it.
    void update(float time) override;

protected:
    FiniteTimeAction* _other = nullptr;
};

// A camera on the target: eye, centre and up, as a look-at keeps them.
class ActionCamera : public ActionInterval {
public:
    ActionCamera() = default;
    // Each setter turns a target the action runs on at once.
    void setEye(const Vec3& eye) {
        // The field is stored first, because applyViewToTarget takes no arguments and reads the
        // members. Setting eye, centre and up one by one on a running action therefore passes
        // through two intermediate views.
        _eye = eye;
        applyViewToTarget();
    }
    void setEye(float x, float y, float z) { setEye(Vec3(x, y, z)); }
    const Vec3& getEye() const { return _eye; }
    void setCenter(const Vec3& center) {
        _center = center;
        applyViewToTarget();
    }
    const Vec3& getCenter() const { return _center; }
    void setUp(const Vec3& up) {
        _up = up;
        applyViewToTarget();
    }
    const Vec3& getUp() const { return _up; }
    ActionCamera* clone() const override;
    // Returns the general interval type, so the reverse need not be a camera action. OrbitCamera
    // does not override this and inherits it as it is.
    ActionInterval* reverse() const override;
    // The plain camera does not animate; its view changes through the setters, and OrbitCamera
    // supplies an update that moves the eye.
    void update(float time) override {}

protected:
    // Turns the target as seen from the eye towards the centre, about the target's anchor
    // point: only the direction of the view counts, not the eye's distance.
    void applyViewToTarget();
    Vec3 _center{0, 0, 0};
    // Tiny but not zero: with the eye exactly on the centre the view would have no direction to
    // turn the target towards.
    Vec3 _eye{0, 0, 1.192092896e-07f};
    Vec3 _up{0, 1, 0};
};

// Moves the camera's eye over a sphere around its centre.
class OrbitCamera : public ActionCamera {
public:
    static OrbitCamera* create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                               float deltaAngleX);
    OrbitCamera() = default;
    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                          float deltaAngleX);
    // The eye's place relative to the centre: radius (in units of the view's eye distance), zenith, azimuth.
    void sphericalRadius(float* r, float* zenith, float* azimuth);
    OrbitCamera* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    // Start values with their changes: at progress t a value is its start plus t times its delta,
    // so a radius of 1 with a delta of 2 is 2 halfway.
    float _radius = 0, _deltaRadius = 0, _angleZ = 0, _deltaAngleZ = 0, _angleX = 0, _deltaAngleX = 0;
    float _radZ = 0, _radDeltaZ = 0, _radX = 0, _radDeltaX = 0;
};

// Runs a progress display to a given percentage. Only the goal is given, so startWithTarget has to
// read the starting percentage from the target.
class ProgressTo : public ActionInterval {
public:
    static ProgressTo* create(float duration, float percent);
    ProgressTo() = default;
    bool initWithDuration(float duration, float percent);
    ProgressTo* clone() const override;
    ProgressTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    float _to = 0, _from = 0;
};

// Here both ends come from the caller. That is why it needs no startWithTarget of its own and can
// offer a reverse, which ProgressTo cannot.
class ProgressFromTo : public ActionInterval {
public:
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);
    ProgressFromTo() = default;
    bool initWithDuration(float duration, float fromPercentage, float toPercentage);
    ProgressFromTo* clone() const override;
    ProgressFromTo* reverse() const override;
    void update(float time) override;

protected:
    float _to = 0, _from = 0;
};

// ---- Instant actions --------------------------------------------------------

class Show : public ActionInstant {
public:
    static Show* create();
    Show() = default;
    void update(float time) override;
    // Returns the common base, since the opposite of Show is a different class.
    ActionInstant* reverse() const override;
    Show* clone() const override;
};

class Hide : public ActionInstant {
public:
    static Hide* create();
    Hide() = default;
    void update(float time) override;
    ActionInstant* reverse() const override;
    Hide* clone() const override;
};

class ToggleVisibility : public ActionInstant {
public:
    static ToggleVisibility* create();
    ToggleVisibility() = default;
    void update(float time) override;
    // Toggling undoes itself, so a copy is the exact reverse.
    ToggleVisibility* reverse() const override { return clone(); }
    ToggleVisibility* clone() const override;
};

class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create(bool isNeedCleanUp = true);
    RemoveSelf() = default;
    bool init(bool isNeedCleanUp);
    void update(float time) override;
    // A removal cannot be undone. Returning a copy and not null still lets a composite holding
    // this action be reversed.
    RemoveSelf* reverse() const override { return clone(); }
    RemoveSelf* clone() const override;

protected:
    // Repeats the default of create, so an object made with the plain constructor behaves the
    // same.
    bool _isNeedCleanUp = true;
};

class FlipX : public ActionInstant {
public:
    static FlipX* create(bool x);
    FlipX() = default;
    bool initWithFlipX(bool x);
    void update(float time) override;
    // Keeps its own type, unlike Show: the opposite is the same class with the other flag value.
    FlipX* reverse() const override;
    FlipX* clone() const override;

protected:
    bool _flipX = false;
};

class FlipY : public ActionInstant {
public:
    static FlipY* create(bool y);
    FlipY() = default;
    bool initWithFlipY(bool y);
    void update(float time) override;
    FlipY* reverse() const override;
    FlipY* clone() const override;

protected:
    bool _flipY = false;
};

class Place : public ActionInstant {
public:
    static Place* create(const Vec2& pos);
    Place() = default;
    bool initWithPosition(const Vec2& pos);
    void update(float time) override;
    // The target's earlier position is not recorded, so the reverse puts it at the same place
    // again and does not bring it back.
    Place* reverse() const override { return clone(); }
    Place* clone() const override;

protected:
    Vec2 _position;
};

// ---- Actions outside the finite-time tree -----------------------------------

// Changes the speed of its inner action: 2 runs it in half the time.
class Speed : public Action {
public:
    // Speed is an Action but not a FiniteTimeAction, so it cannot go inside Sequence, Spawn or
    // Repeat. Wrap the finished composite in it, not the other way round.
    static Speed* create(ActionInterval* action, float speed);
    Speed() = default;
    ~Speed() override;
    bool initWithAction(ActionInterval* action, float speed);
    float getSpeed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    // No check for itself is needed, unlike in Repeat: a Speed is no ActionInterval and so cannot
    // be passed here.
    void setInnerAction(ActionInterval* action) { replaceRetained(_innerAction, action); }
    ActionInterval* getInnerAction() const { return _innerAction; }
    Speed* clone() const override;
    Speed* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    // Scales the elapsed time before handing it on: at speed 2 a frame of 0.1 seconds reaches the
    // inner action as 0.2. A new speed thus applies from the next step.
    void step(float dt) override;
    bool isDone() const override;

protected:
    float _speed = 1;
    ActionInterval* _innerAction = nullptr;
};

// Keeps a followed node in the middle of the screen by moving the target (a layer),
// within a boundary rectangle when one is given.
class Follow : public Action {
public:
    static Follow* create(Node* followedNode, const Rect& rect = Rect::ZERO);
    static Follow* createWithOffset(Node* followedNode, float xOffset, float yOffset, const Rect& rect = Rect::ZERO);
    Follow() = default;
    ~Follow() override;
    bool initWithTarget(Node* followedNode, const Rect& rect = Rect::ZERO);
    bool initWithTargetAndOffset(Node* followedNode, float xOffset, float yOffset, const Rect& rect = Rect::ZERO);
    bool isBoundarySet() const { return _boundarySet; }
    void setBoundarySet(bool value) { _boundarySet = value; }
    Follow* clone() const override;
    Follow* reverse() const override;
    // Works per frame and not by progress, since the followed node may move in ways no duration
    // describes.
    void step(float dt) override;
    bool isDone() const override;
    void stop() override;

protected:
    Node* _followedNode = nullptr;
    bool _boundarySet = false;
    bool _boundaryFullyCovered = false;
    Vec2 _halfScreenSize, _fullScreenSize;
    float _leftBoundary = 0, _rightBoundary = 0, _topBoundary = 0, _bottomBoundary = 0;
    // Zero offsets keep the followed node in the middle; other values shift it from there.
    float _offsetX = 0, _offsetY = 0;
    Rect _worldRect;
};

} // namespace cc
