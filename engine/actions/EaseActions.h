// Easing actions: an inner interval action run through an easing curve.
#pragma once
#include "engine/actions/Actions.h"
#include <string>
#include <vector>

namespace cc {

// Runs its inner action over the same duration, handing it eased progress.
class ActionEase : public ActionInterval {
public:
    ~ActionEase() override;
    // Null, the ease itself or an ease that (through its inner eases) holds this
    // one would never end: refused.
    bool initWithAction(ActionInterval* action);
    virtual ActionInterval* getInnerAction() { return _inner; }
    // The curve: progress 0..1 to eased progress (which may leave 0..1).
    virtual float ease(float t) const { return t; }

    ActionEase* clone() const override = 0;
    ActionEase* reverse() const override = 0;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    ActionInterval* _inner = nullptr;
};

// An ease with a rate; the rate alone keeps progress linear.
class EaseRateAction : public ActionEase {
public:
    static EaseRateAction* create(ActionInterval* action, float rate);
    EaseRateAction() = default;
    bool initWithAction(ActionInterval* action, float rate);
    void setRate(float rate) { _rate = rate; }
    float getRate() const { return _rate; }
    EaseRateAction* clone() const override;
    EaseRateAction* reverse() const override;

protected:
    float _rate = 2.0f;
};

// An elastic ease; the period sets the oscillation (0.3 unless given).
class EaseElastic : public ActionEase {
public:
    bool initWithAction(ActionInterval* action, float period = 0.3f);
    void setPeriod(float period) { _period = period; }
    float getPeriod() const { return _period; }
    EaseElastic* clone() const override = 0;
    EaseElastic* reverse() const override = 0;

protected:
    float _period = 0.3f;
};

// The bounce curves' common name; they derive from ActionEase directly.
class EaseBounce : public ActionEase {};

// A cubic Bezier curve over time with four control values (linear until set).
class EaseBezierAction : public ActionEase {
public:
    static EaseBezierAction* create(ActionInterval* action);
    EaseBezierAction() = default;
    virtual void setBezierParamer(float p0, float p1, float p2, float p3);
    float ease(float t) const override;
    EaseBezierAction* clone() const override;
    EaseBezierAction* reverse() const override;

protected:
    float _p0 = 0, _p1 = 1.0f / 3, _p2 = 2.0f / 3, _p3 = 1;
};

// A fixed curve: its class, the curve and its paired reverse are all it adds.
#define HOST_FIXED_EASE(Name)                                                                                          \
    class Name : public ActionEase {                                                                                   \
    public:                                                                                                            \
        static Name* create(ActionInterval* action);                                                                   \
        Name() = default;                                                                                              \
        float ease(float t) const override;                                                                            \
        Name* clone() const override;                                                                                  \
        ActionEase* reverse() const override;                                                                          \
    };

HOST_FIXED_EASE(EaseExponentialIn)
HOST_FIXED_EASE(EaseExponentialOut)
HOST_FIXED_EASE(EaseExponentialInOut)
HOST_FIXED_EASE(EaseSineIn)
HOST_FIXED_EASE(EaseSineOut)
HOST_FIXED_EASE(EaseSineInOut)
HOST_FIXED_EASE(EaseBounceIn)
HOST_FIXED_EASE(EaseBounceOut)
HOST_FIXED_EASE(EaseBounceInOut)
HOST_FIXED_EASE(EaseBackIn)
HOST_FIXED_EASE(EaseBackOut)
HOST_FIXED_EASE(EaseBackInOut)
HOST_FIXED_EASE(EaseQuadraticActionIn)
HOST_FIXED_EASE(EaseQuadraticActionOut)
HOST_FIXED_EASE(EaseQuadraticActionInOut)
HOST_FIXED_EASE(EaseCubicActionIn)
HOST_FIXED_EASE(EaseCubicActionOut)
HOST_FIXED_EASE(EaseCubicActionInOut)
HOST_FIXED_EASE(EaseQuarticActionIn)
HOST_FIXED_EASE(EaseQuarticActionOut)
HOST_FIXED_EASE(EaseQuarticActionInOut)
HOST_FIXED_EASE(EaseQuinticActionIn)
HOST_FIXED_EASE(EaseQuinticActionOut)
HOST_FIXED_EASE(EaseQuinticActionInOut)
HOST_FIXED_EASE(EaseCircleActionIn)
HOST_FIXED_EASE(EaseCircleActionOut)
HOST_FIXED_EASE(EaseCircleActionInOut)
#undef HOST_FIXED_EASE

// The rate curves: t^rate, t^(1/rate), and rate in then out.
#define HOST_RATE_EASE(Name)                                                                                           \
    class Name : public EaseRateAction {                                                                               \
    public:                                                                                                            \
        static Name* create(ActionInterval* action, float rate);                                                       \
        Name() = default;                                                                                              \
        float ease(float t) const override;                                                                            \
        Name* clone() const override;                                                                                  \
        Name* reverse() const override;                                                                                \
    };

HOST_RATE_EASE(EaseIn)
HOST_RATE_EASE(EaseOut)
HOST_RATE_EASE(EaseInOut)
#undef HOST_RATE_EASE

#define HOST_ELASTIC_EASE(Name)                                                                                        \
    class Name : public EaseElastic {                                                                                  \
    public:                                                                                                            \
        static Name* create(ActionInterval* action, float period = 0.3f);                                              \
        Name() = default;                                                                                              \
        float ease(float t) const override;                                                                            \
        Name* clone() const override;                                                                                  \
        EaseElastic* reverse() const override;                                                                         \
    };

HOST_ELASTIC_EASE(EaseElasticIn)
HOST_ELASTIC_EASE(EaseElasticOut)
HOST_ELASTIC_EASE(EaseElasticInOut)
#undef HOST_ELASTIC_EASE

// The ease action of a tween type (engine/base/TweenFunctions.h) around `action`, with the
// elastic period or the custom curve's values from `params`; linear and unknown types give
// `action` itself.
ActionInterval* easeForTweenType(ActionInterval* action, int type, const std::vector<float>& params);

} // namespace cc
