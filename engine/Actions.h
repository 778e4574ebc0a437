// Actions: the action tree from Action down to the concrete interval and instant actions, and the action manager.
#pragma once
#include "engine/Action.h"
#include "engine/Node.h"
#include <string>

namespace cc {

// Inherits clone() and reverse() as pure virtuals, so the class is abstract; it can be named as a
// pointer type but not instantiated. The same holds for the other empty action classes below.
class Hide : public ActionInstant {};
// Adds a place in the hierarchy, while getDuration() comes from FiniteTimeAction. Code that takes
// an ActionInterval* therefore rejects instant actions at compile time.
class ActionInterval : public FiniteTimeAction {};
class ActionCamera : public ActionInterval {};
class ProgressFromTo : public ActionInterval {};
class MoveBy : public ActionInterval {};
class MoveTo : public MoveBy {};
class JumpBy : public ActionInterval {};
class StopGrid : public ActionInstant {};
class SkewTo : public ActionInterval {};
class SkewBy : public SkewTo {};
class FadeTo : public ActionInterval {};
class FadeIn : public FadeTo {};
class Show : public ActionInstant {};
class FadeOut : public FadeTo {};
class CardinalSplineTo : public ActionInterval {};
class CatmullRomTo : public CardinalSplineTo {};
class DelayTime : public ActionInterval {};
class ActionTween : public ActionInterval {};
class FlipX : public ActionInstant {};
class FlipY : public ActionInstant {};
class RepeatForever : public ActionInterval {};
class Place : public ActionInstant {};
class TintBy : public ActionInterval {};
class ActionFloat : public ActionInterval {};
class Blink : public ActionInterval {};
class JumpTo : public JumpBy {};
class CardinalSplineBy : public CardinalSplineTo {};
// Reaches CardinalSplineTo through CardinalSplineBy, not through CatmullRomTo, so a cast to
// CatmullRomTo fails.
class CatmullRomBy : public CardinalSplineBy {};
class ToggleVisibility : public ActionInstant {};
class Repeat : public ActionInterval {};
class TintTo : public ActionInterval {};
class TargetedAction : public ActionInterval {};
class RotateTo : public ActionInterval {};
class ScaleTo : public ActionInterval {};
class BezierBy : public ActionInterval {};
class BezierTo : public BezierBy {};
class Spawn : public ActionInterval {};
// Derives from Action directly and so has no duration; it cannot be passed where a
// FiniteTimeAction* is expected. Speed is placed the same way.
class Follow : public Action {};
class Animate : public ActionInterval {};
class ScaleBy : public ScaleTo {};
class ReuseGrid : public ActionInstant {};
// Counted by Ref but not an Action, so it has no tag or target and does not convert to Action*.
class ActionManager : public Ref {};
class OrbitCamera : public ActionCamera {};
class RemoveSelf : public ActionInstant {};
class RotateBy : public ActionInterval {};
class ProgressTo : public ActionInterval {};
class Sequence : public ActionInterval {};
class Speed : public Action {};

} // namespace cc
