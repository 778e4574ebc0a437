// Easing actions: an inner interval action run through an easing curve.
#pragma once
#include "engine/Actions.h"
#include <string>

namespace cc {

// Common base of the easing classes here, reached directly or through one intermediate class, so
// each converts to ActionInterval*. clone() and reverse() remain pure virtual throughout.
class ActionEase : public ActionInterval {};
// Shared base of the In, Out and InOut elastic variants; a cast to EaseElastic matches all three.
class EaseElastic : public ActionEase {};
class EaseElasticOut : public EaseElastic {};
class EaseQuadraticActionInOut : public ActionEase {};
class EaseBackOut : public ActionEase {};
class EaseQuadraticActionOut : public ActionEase {};
class EaseSineInOut : public ActionEase {};
class EaseElasticInOut : public EaseElastic {};
// Unlike the elastic family, EaseBounceIn, EaseBounceOut and EaseBounceInOut derive from
// ActionEase directly, so a cast to EaseBounce does not match them.
class EaseBounce : public ActionEase {};
class EaseBezierAction : public ActionEase {};
// Groups EaseIn, EaseOut and EaseInOut, which can be handled through one EaseRateAction*. The
// sine, exponential and other curves are not part of this branch.
class EaseRateAction : public ActionEase {};
class EaseIn : public EaseRateAction {};
class EaseExponentialInOut : public ActionEase {};
class EaseExponentialOut : public ActionEase {};
class EaseCircleActionOut : public ActionEase {};
class EaseElasticIn : public EaseElastic {};
class EaseCircleActionInOut : public ActionEase {};
class EaseQuarticActionOut : public ActionEase {};
class EaseCubicActionIn : public ActionEase {};
class EaseBounceOut : public ActionEase {};
class EaseCircleActionIn : public ActionEase {};
class EaseSineIn : public ActionEase {};
class EaseBounceIn : public ActionEase {};
class EaseQuinticActionIn : public ActionEase {};
class EaseBackInOut : public ActionEase {};
class EaseQuinticActionInOut : public ActionEase {};
class EaseQuarticActionInOut : public ActionEase {};
class EaseCubicActionInOut : public ActionEase {};
class EaseBackIn : public ActionEase {};
class EaseQuarticActionIn : public ActionEase {};
class EaseInOut : public EaseRateAction {};
class EaseExponentialIn : public ActionEase {};
class EaseQuinticActionOut : public ActionEase {};
class EaseCubicActionOut : public ActionEase {};
class EaseOut : public EaseRateAction {};
class EaseSineOut : public ActionEase {};
class EaseBounceInOut : public ActionEase {};
class EaseQuadraticActionIn : public ActionEase {};

} // namespace cc
