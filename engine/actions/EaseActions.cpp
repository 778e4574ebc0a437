// Easing actions over the curves of engine/base/TweenFunctions.
#include "engine/actions/EaseActions.h"
#include "engine/base/TweenFunctions.h"
#include "engine/base/internal/Making.h"
#include <cmath>

namespace cc {

using making::autoreleased;
using making::dropRef;
using making::made;

// ---- ActionEase ---------------------------------------------------------------

ActionEase::~ActionEase() { dropRef(_inner); }

// Takes the duration of the inner action as its own, so an ease changes the pace within the run
// but not its length. On failure it returns false and keeps the inner action it had.
bool ActionEase::initWithAction(ActionInterval* action) {
    // Walks inward through nested eases to see whether this one is among them. If A already wraps
    // B, then B.initWithAction(A) visits A, finds B inside and is refused; otherwise update would
    // call itself without end, and the two would keep each other alive. A null action skips the
    // loop.
    for (ActionInterval* a = action; a; a = dynamic_cast<ActionEase*>(a) ? static_cast<ActionEase*>(a)->_inner : nullptr)
        if (a == this) return false;
    // The null test comes first because the duration is read from the action right after it.
    if (!action || !ActionInterval::initWithDuration(action->getDuration())) return false;
    // Swapped in only after the checks have passed, so a failed init does not drop the earlier
    // action.
    replaceRetained(_inner, action);
    return true;
}

void ActionEase::startWithTarget(Node* target) {
    // The base goes first, then the inner action gets the same target. The inner one must be
    // started before the first update, since it reads its start values from the target here.
    ActionInterval::startWithTarget(target);
    if (_inner) _inner->startWithTarget(target);
}

void ActionEase::stop() {
    // The inner action stops first, the opposite order to startWithTarget, so that it can tidy up
    // while this action is still running.
    if (_inner) _inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(float time) {
    // The inner action sees only the bent progress and is not stepped by its own clock. With a
    // quadratic ease-in, half the time gives it 0.25. Back and elastic curves swing outside 0 to
    // 1, so an inner action must cope with such values.
    if (_inner) _inner->update(ease(time));
}

namespace {
// An ease of class T around `inner`, a clone or reverse of the inner action of the
// ease being copied, with its parameters set by `set`. An ease that never had an
// inner action copies to another empty one; an inner action without a reverse
// gives no ease.
template <class T, class Set>
T* easeOf(bool hadInner, ActionInterval* inner, Set set) {
    // Stays null in the one case that neither branch takes: there was an inner action, but its
    // copy or reverse came back null. The reverse of an EaseSineIn around a MoveTo ends here and
    // is null, not an ease that does nothing.
    T* ease = nullptr;
    if (!hadInner)
        ease = autoreleased(new T());
    else if (inner)
        ease = made<T, ActionInterval*>(&ActionEase::initWithAction, inner);
    // The setter writes to the new ease, so it must be skipped when none was made.
    if (ease) set(ease);
    return ease;
}

// For eases without parameters, whose curve is settled by the class alone.
template <class T>
T* easeOf(bool hadInner, ActionInterval* inner) {
    return easeOf<T>(hadInner, inner, [](T*) {});
}

// These two guard against null because the callers evaluate them as arguments, before easeOf can
// look at hadInner.
ActionInterval* cloned(ActionInterval* inner) { return inner ? inner->clone() : nullptr; }
ActionInterval* reversed(ActionInterval* inner) { return inner ? inner->reverse() : nullptr; }
} // namespace

// ---- EaseRateAction -----------------------------------------------------------

EaseRateAction* EaseRateAction::create(ActionInterval* action, float rate) {
    return made<EaseRateAction, ActionInterval*, float>(&EaseRateAction::initWithAction, action, rate);
}

bool EaseRateAction::initWithAction(ActionInterval* action, float rate) {
    if (!ActionEase::initWithAction(action)) return false;
    // Set after the base init, so a refused action leaves the rate as it was. The value is not
    // checked here; EaseIn and EaseOut divide by it in their reverse, so callers should pass a
    // rate other than 0.
    _rate = rate;
    return true;
}

EaseRateAction* EaseRateAction::clone() const {
    // Passing _inner as the first argument turns the pointer into the hadInner flag. The copy
    // wraps a clone, so the two eases do not share an inner action.
    return easeOf<EaseRateAction>(_inner, cloned(_inner), [this](EaseRateAction* e) { e->setRate(_rate); });
}

EaseRateAction* EaseRateAction::reverse() const {
    // Keeps the rate unchanged. The rate curves below override this, and EaseIn and EaseOut use
    // the inverse there.
    return easeOf<EaseRateAction>(_inner, reversed(_inner), [this](EaseRateAction* e) { e->setRate(_rate); });
}

// ---- EaseElastic --------------------------------------------------------------

bool EaseElastic::initWithAction(ActionInterval* action, float period) {
    if (!ActionEase::initWithAction(action)) return false;
    // As with the rate, the period changes only once the inner action has been accepted.
    _period = period;
    return true;
}

// ---- EaseBezierAction ---------------------------------------------------------

EaseBezierAction* EaseBezierAction::create(ActionInterval* action) {
    // Only the inner action is set here. The curve is given separately through setBezierParamer,
    // as easeForTweenType does right after creating one.
    return made<EaseBezierAction, ActionInterval*>(&ActionEase::initWithAction, action);
}

// The four values are control points of progress alone, not of a position. For a run that begins
// at the inner action's start and finishes at its end, p0 is 0 and p3 is 1.
void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3) {
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
}

float EaseBezierAction::ease(float t) const { return tweenfunc::bezier(_p0, _p1, _p2, _p3, t); }

EaseBezierAction* EaseBezierAction::clone() const {
    return easeOf<EaseBezierAction>(_inner, cloned(_inner),
                                    [this](EaseBezierAction* e) { e->setBezierParamer(_p0, _p1, _p2, _p3); });
}

// The mirrored curve (1 - f(1 - t)), so that the reverse retraces the path.
EaseBezierAction* EaseBezierAction::reverse() const {
    return easeOf<EaseBezierAction>(_inner, reversed(_inner), [this](EaseBezierAction* e) {
        // Taking 1 - t swaps the order of the control points and 1 - f turns each value over. The
        // values 0, 0.1, 0.4, 1 become 0, 0.6, 0.9, 1: a slow start turns into a slow finish on
        // the way back.
        e->setBezierParamer(1 - _p3, 1 - _p2, 1 - _p1, 1 - _p0);
    });
}

// ---- The fixed curves: in pairs with out, in-out with itself ------------------------

#define HOST_FIXED_EASE_BODY(Name, curve, Reverse)                                                                     \
    Name* Name::create(ActionInterval* action) {                                                                       \
        return made<Name, ActionInterval*>(&ActionEase::initWithAction, action);                                       \
    }                                                                                                                  \
    float Name::ease(float t) const { return tweenfunc::curve(t); }                                                    \
    Name* Name::clone() const { return easeOf<Name>(_inner, cloned(_inner)); }                                          \
    ActionEase* Name::reverse() const { return easeOf<Reverse>(_inner, reversed(_inner)); }

// An in curve must reverse to its out curve for the way back to have the mirrored timing. For the
// quadratic pair, in is t * t, and 1 - (1 - t) * (1 - t) is out: at 0.25 that gives 0.4375. An
// in-out curve is its own mirror image. A new row needs its reverse class named to match.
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
    float Name::ease(float t) const { return tweenfunc::curve(t, _rate); }                                             \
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
    float Name::ease(float t) const { return tweenfunc::curve(t, _period); }                                           \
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

// ---- By tween type ----------------------------------------------------------------

ActionInterval* easeForTweenType(ActionInterval* action, int type, const std::vector<float>& params) {
    using namespace tweenfunc;
    using Make = ActionInterval* (*)(ActionInterval*);
    // In TweenType order from SineIn; the elastic rows are made with their period below.
    static const Make kFixed[] = {
        [](ActionInterval* a) -> ActionInterval* { return EaseSineIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseSineOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseSineInOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuadraticActionIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuadraticActionOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuadraticActionInOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseCubicActionIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseCubicActionOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseCubicActionInOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuarticActionIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuarticActionOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuarticActionInOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuinticActionIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuinticActionOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseQuinticActionInOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseExponentialIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseExponentialOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseExponentialInOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseCircleActionIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseCircleActionOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseCircleActionInOut::create(a); },
        nullptr, nullptr, nullptr,
        [](ActionInterval* a) -> ActionInterval* { return EaseBackIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseBackOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseBackInOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseBounceIn::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseBounceOut::create(a); },
        [](ActionInterval* a) -> ActionInterval* { return EaseBounceInOut::create(a); },
    };
    // Checks the number of rows only. A row in the wrong place still compiles and gives the wrong
    // curve, so keep the table in step with the enum when adding a type.
    static_assert(sizeof(kFixed) / sizeof(kFixed[0]) == Custom - SineIn, "one row per named curve");
    // Checked before the type is looked at, so no path below has to handle a null action.
    if (!action) return nullptr;
    // Must come before the table lookup: the elastic rows there are null pointers and cannot be
    // called.
    if (type == ElasticIn || type == ElasticOut || type == ElasticInOut) {
        // The emptiness test guards the access to params[0]. A missing, infinite or NaN period
        // falls back to the default, while any finite number is used as given.
        const float period = !params.empty() && std::isfinite(params[0]) ? params[0] : kElasticPeriod;
        if (type == ElasticIn) return EaseElasticIn::create(action, period);
        if (type == ElasticOut) return EaseElasticOut::create(action, period);
        return EaseElasticInOut::create(action, period);
    }
    if (type == Custom) {
        // Four values are needed for the curve. With fewer, the action is returned without an ease
        // and runs at its own pace; values after the fourth are ignored.
        if (params.size() < 4) return action;
        EaseBezierAction* ease = EaseBezierAction::create(action);
        // Creation can fail and give null, which is then passed on to the caller.
        if (ease) ease->setBezierParamer(params[0], params[1], params[2], params[3]);
        return ease;
    }
    // The range test keeps the index inside the table. SineIn itself picks row 0, and a type four
    // above it picks row 4, EaseQuadraticActionOut.
    if (type >= SineIn && type < Custom) return kFixed[type - SineIn](action);
    // Types outside the named range leave the action as it is. The caller may thus get back the
    // same object it passed in, and must not assume that the result is a new wrapper.
    return action;
}

} // namespace cc
