// Easing actions and their curves.
#include "engine/actions/EaseActions.h"
#include "engine/base/internal/Making.h"
#include <cmath>

namespace cc {

using making::autoreleased;
using making::dropRef;
using making::made;

// ---- Curves -------------------------------------------------------------------

namespace easing {
namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kOvershoot = 1.70158f;

float bounceTime(float t) {
    if (t < 1 / 2.75f) return 7.5625f * t * t;
    if (t < 2 / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}

// Powers in: t^n; out: the mirror; in-out: in on the first half, out on the second.
float powerIn(float t, int n) { return std::pow(t, static_cast<float>(n)); }
float powerOut(float t, int n) { return 1 - std::pow(1 - t, static_cast<float>(n)); }
float powerInOut(float t, int n) {
    return t < 0.5f ? powerIn(2 * t, n) / 2 : 0.5f + powerOut(2 * t - 1, n) / 2;
}
} // namespace

float exponentialIn(float t) { return t == 0 ? 0 : std::pow(2.0f, 10 * (t - 1)); }
float exponentialOut(float t) { return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t); }
float exponentialInOut(float t) {
    if (t == 0 || t == 1) return t;
    return t < 0.5f ? 0.5f * std::pow(2.0f, 10 * (2 * t - 1)) : 0.5f * (2 - std::pow(2.0f, -10 * (2 * t - 1)));
}
float sineIn(float t) { return 1 - std::cos(t * kPi / 2); }
float sineOut(float t) { return std::sin(t * kPi / 2); }
float sineInOut(float t) { return -0.5f * (std::cos(kPi * t) - 1); }
float bounceIn(float t) { return 1 - bounceTime(1 - t); }
float bounceOut(float t) { return bounceTime(t); }
float bounceInOut(float t) { return t < 0.5f ? (1 - bounceTime(1 - 2 * t)) / 2 : bounceTime(2 * t - 1) / 2 + 0.5f; }
float backIn(float t) { return t * t * ((kOvershoot + 1) * t - kOvershoot); }
float backOut(float t) {
    t -= 1;
    return t * t * ((kOvershoot + 1) * t + kOvershoot) + 1;
}
float backInOut(float t) {
    const float s = kOvershoot * 1.525f;
    t *= 2;
    if (t < 1) return t * t * ((s + 1) * t - s) / 2;
    t -= 2;
    return t * t * ((s + 1) * t + s) / 2 + 1;
}
float quadraticIn(float t) { return powerIn(t, 2); }
float quadraticOut(float t) { return powerOut(t, 2); }
float quadraticInOut(float t) { return powerInOut(t, 2); }
float cubicIn(float t) { return powerIn(t, 3); }
float cubicOut(float t) { return powerOut(t, 3); }
float cubicInOut(float t) { return powerInOut(t, 3); }
float quarticIn(float t) { return powerIn(t, 4); }
float quarticOut(float t) { return powerOut(t, 4); }
float quarticInOut(float t) { return powerInOut(t, 4); }
float quinticIn(float t) { return powerIn(t, 5); }
float quinticOut(float t) { return powerOut(t, 5); }
float quinticInOut(float t) { return powerInOut(t, 5); }
float circleIn(float t) { return 1 - std::sqrt(std::max(0.0f, 1 - t * t)); }
float circleOut(float t) { return std::sqrt(std::max(0.0f, 1 - (t - 1) * (t - 1))); }
float circleInOut(float t) { return t < 0.5f ? circleIn(2 * t) / 2 : 0.5f + circleOut(2 * t - 1) / 2; }
float rateIn(float t, float rate) { return std::pow(t, rate); }
float rateOut(float t, float rate) { return std::pow(t, 1 / rate); }
float rateInOut(float t, float rate) {
    t *= 2;
    return t < 1 ? 0.5f * std::pow(t, rate) : 1 - 0.5f * std::pow(2 - t, rate);
}
float elasticIn(float t, float period) {
    if (t == 0 || t == 1 || period == 0) return t;
    const float s = period / 4;
    t -= 1;
    return -std::pow(2.0f, 10 * t) * std::sin((t - s) * 2 * kPi / period);
}
float elasticOut(float t, float period) {
    if (t == 0 || t == 1 || period == 0) return t;
    const float s = period / 4;
    return std::pow(2.0f, -10 * t) * std::sin((t - s) * 2 * kPi / period) + 1;
}
float elasticInOut(float t, float period) {
    if (t == 0 || t == 1 || period == 0) return t;
    const float s = period / 4;
    t = 2 * t - 1;
    if (t < 0) return -0.5f * std::pow(2.0f, 10 * t) * std::sin((t - s) * 2 * kPi / period);
    return std::pow(2.0f, -10 * t) * std::sin((t - s) * 2 * kPi / period) * 0.5f + 1;
}
float bezier(float p0, float p1, float p2, float p3, float t) {
    const float u = 1 - t;
    return u * u * u * p0 + 3 * t * u * u * p1 + 3 * t * t * u * p2 + t * t * t * p3;
}
} // namespace easing

// ---- ActionEase ---------------------------------------------------------------

ActionEase::~ActionEase() { dropRef(_inner); }

bool ActionEase::initWithAction(ActionInterval* action) {
    for (ActionInterval* a = action; a; a = dynamic_cast<ActionEase*>(a) ? static_cast<ActionEase*>(a)->_inner : nullptr)
        if (a == this) return false;
    if (!action || !ActionInterval::initWithDuration(action->getDuration())) return false;
    replaceRetained(_inner, action);
    return true;
}

void ActionEase::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (_inner) _inner->startWithTarget(target);
}

void ActionEase::stop() {
    if (_inner) _inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(float time) {
    if (_inner) _inner->update(ease(time));
}

namespace {
// An ease of class T around `inner`, a clone or reverse of the inner action of the
// ease being copied, with its parameters set by `set`. An ease that never had an
// inner action copies to another empty one; an inner action without a reverse
// gives no ease.
template <class T, class Set>
T* easeOf(bool hadInner, ActionInterval* inner, Set set) {
    T* ease = nullptr;
    if (!hadInner)
        ease = autoreleased(new T());
    else if (inner)
        ease = made<T, ActionInterval*>(&ActionEase::initWithAction, inner);
    if (ease) set(ease);
    return ease;
}

template <class T>
T* easeOf(bool hadInner, ActionInterval* inner) {
    return easeOf<T>(hadInner, inner, [](T*) {});
}

ActionInterval* cloned(ActionInterval* inner) { return inner ? inner->clone() : nullptr; }
ActionInterval* reversed(ActionInterval* inner) { return inner ? inner->reverse() : nullptr; }
} // namespace

// ---- EaseRateAction -----------------------------------------------------------

EaseRateAction* EaseRateAction::create(ActionInterval* action, float rate) {
    return made<EaseRateAction, ActionInterval*, float>(&EaseRateAction::initWithAction, action, rate);
}

bool EaseRateAction::initWithAction(ActionInterval* action, float rate) {
    if (!ActionEase::initWithAction(action)) return false;
    _rate = rate;
    return true;
}

EaseRateAction* EaseRateAction::clone() const {
    return easeOf<EaseRateAction>(_inner, cloned(_inner), [this](EaseRateAction* e) { e->setRate(_rate); });
}

EaseRateAction* EaseRateAction::reverse() const {
    return easeOf<EaseRateAction>(_inner, reversed(_inner), [this](EaseRateAction* e) { e->setRate(_rate); });
}

// ---- EaseElastic --------------------------------------------------------------

bool EaseElastic::initWithAction(ActionInterval* action, float period) {
    if (!ActionEase::initWithAction(action)) return false;
    _period = period;
    return true;
}

// ---- EaseBezierAction ---------------------------------------------------------

EaseBezierAction* EaseBezierAction::create(ActionInterval* action) {
    return made<EaseBezierAction, ActionInterval*>(&ActionEase::initWithAction, action);
}

void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3) {
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
}

float EaseBezierAction::ease(float t) const { return easing::bezier(_p0, _p1, _p2, _p3, t); }

EaseBezierAction* EaseBezierAction::clone() const {
    return easeOf<EaseBezierAction>(_inner, cloned(_inner),
                                    [this](EaseBezierAction* e) { e->setBezierParamer(_p0, _p1, _p2, _p3); });
}

// The mirrored curve (1 - f(1 - t)), so that the reverse retraces the path.
EaseBezierAction* EaseBezierAction::reverse() const {
    return easeOf<EaseBezierAction>(_inner, reversed(_inner), [this](EaseBezierAction* e) {
        e->setBezierParamer(1 - _p3, 1 - _p2, 1 - _p1, 1 - _p0);
    });
}

// ---- The fixed curves: in pairs with out, in-out with itself ------------------------

#define HOST_FIXED_EASE_BODY(Name, curve, Reverse)                                                                     \
    Name* Name::create(ActionInterval* action) {                                                                       \
        return made<Name, ActionInterval*>(&ActionEase::initWithAction, action);                                       \
    }                                                                                                                  \
    float Name::ease(float t) const { return easing::curve(t); }                                                      \
    Name* Name::clone() const { return easeOf<Name>(_inner, cloned(_inner)); }                                          \
    ActionEase* Name::reverse() const { return easeOf<Reverse>(_inner, reversed(_inner)); }

HOST_FIXED_EASE_BODY(EaseExponentialIn, exponentialIn, EaseExponentialOut)
HOST_FIXED_EASE_BODY(EaseExponentialOut, exponentialOut, EaseExponentialIn)
HOST_FIXED_EASE_BODY(EaseExponentialInOut, exponentialInOut, EaseExponentialInOut)
HOST_FIXED_EASE_BODY(EaseSineIn, sineIn, EaseSineOut)
HOST_FIXED_EASE_BODY(EaseSineOut, sineOut, EaseSineIn)
HOST_FIXED_EASE_BODY(EaseSineInOut, sineInOut, EaseSineInOut)
HOST_FIXED_EASE_BODY(EaseBounceIn, bounceIn, EaseBounceOut)
HOST_FIXED_EASE_BODY(EaseBounceOut, bounceOut, EaseBounceIn)
HOST_FIXED_EASE_BODY(EaseBounceInOut, bounceInOut, EaseBounceInOut)
HOST_FIXED_EASE_BODY(EaseBackIn, backIn, EaseBackOut)
HOST_FIXED_EASE_BODY(EaseBackOut, backOut, EaseBackIn)
HOST_FIXED_EASE_BODY(EaseBackInOut, backInOut, EaseBackInOut)
HOST_FIXED_EASE_BODY(EaseQuadraticActionIn, quadraticIn, EaseQuadraticActionOut)
HOST_FIXED_EASE_BODY(EaseQuadraticActionOut, quadraticOut, EaseQuadraticActionIn)
HOST_FIXED_EASE_BODY(EaseQuadraticActionInOut, quadraticInOut, EaseQuadraticActionInOut)
HOST_FIXED_EASE_BODY(EaseCubicActionIn, cubicIn, EaseCubicActionOut)
HOST_FIXED_EASE_BODY(EaseCubicActionOut, cubicOut, EaseCubicActionIn)
HOST_FIXED_EASE_BODY(EaseCubicActionInOut, cubicInOut, EaseCubicActionInOut)
HOST_FIXED_EASE_BODY(EaseQuarticActionIn, quarticIn, EaseQuarticActionOut)
HOST_FIXED_EASE_BODY(EaseQuarticActionOut, quarticOut, EaseQuarticActionIn)
HOST_FIXED_EASE_BODY(EaseQuarticActionInOut, quarticInOut, EaseQuarticActionInOut)
HOST_FIXED_EASE_BODY(EaseQuinticActionIn, quinticIn, EaseQuinticActionOut)
HOST_FIXED_EASE_BODY(EaseQuinticActionOut, quinticOut, EaseQuinticActionIn)
HOST_FIXED_EASE_BODY(EaseQuinticActionInOut, quinticInOut, EaseQuinticActionInOut)
HOST_FIXED_EASE_BODY(EaseCircleActionIn, circleIn, EaseCircleActionOut)
HOST_FIXED_EASE_BODY(EaseCircleActionOut, circleOut, EaseCircleActionIn)
HOST_FIXED_EASE_BODY(EaseCircleActionInOut, circleInOut, EaseCircleActionInOut)
#undef HOST_FIXED_EASE_BODY

// ---- The rate curves: in and out reverse with the inverse rate, in-out with its own ----

#define HOST_RATE_EASE_BODY(Name, curve, reverseRate)                                                                  \
    Name* Name::create(ActionInterval* action, float rate) {                                                           \
        return made<Name, ActionInterval*, float>(&EaseRateAction::initWithAction, action, rate);                      \
    }                                                                                                                  \
    float Name::ease(float t) const { return easing::curve(t, _rate); }                                                \
    Name* Name::clone() const {                                                                                        \
        return easeOf<Name>(_inner, cloned(_inner), [this](Name* e) { e->setRate(_rate); });                           \
    }                                                                                                                  \
    Name* Name::reverse() const {                                                                                      \
        return easeOf<Name>(_inner, reversed(_inner), [this](Name* e) { e->setRate(reverseRate); });                   \
    }

HOST_RATE_EASE_BODY(EaseIn, rateIn, 1 / _rate)
HOST_RATE_EASE_BODY(EaseOut, rateOut, 1 / _rate)
HOST_RATE_EASE_BODY(EaseInOut, rateInOut, _rate)
#undef HOST_RATE_EASE_BODY

// ---- The elastic curves: in pairs with out, keeping the period -----------------------

#define HOST_ELASTIC_EASE_BODY(Name, curve, Reverse)                                                                   \
    Name* Name::create(ActionInterval* action, float period) {                                                         \
        return made<Name, ActionInterval*, float>(&EaseElastic::initWithAction, action, period);                       \
    }                                                                                                                  \
    float Name::ease(float t) const { return easing::curve(t, _period); }                                              \
    Name* Name::clone() const {                                                                                        \
        return easeOf<Name>(_inner, cloned(_inner), [this](Name* e) { e->setPeriod(_period); });                       \
    }                                                                                                                  \
    EaseElastic* Name::reverse() const {                                                                               \
        return easeOf<Reverse>(_inner, reversed(_inner), [this](Reverse* e) { e->setPeriod(_period); });               \
    }

HOST_ELASTIC_EASE_BODY(EaseElasticIn, elasticIn, EaseElasticOut)
HOST_ELASTIC_EASE_BODY(EaseElasticOut, elasticOut, EaseElasticIn)
HOST_ELASTIC_EASE_BODY(EaseElasticInOut, elasticInOut, EaseElasticInOut)
#undef HOST_ELASTIC_EASE_BODY

} // namespace cc
