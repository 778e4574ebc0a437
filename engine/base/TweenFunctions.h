// The easing curves, once: the ease actions, timeline frames, armature keys, action-list
// frames and builder keys all evaluate them here (docs/formats/tween-types.md lists them).
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace cc::tweenfunc {

// The tween types files and scripts name by number. Families run in, out, in-out.
enum TweenType : int {
    Linear = 0,
    SineIn, SineOut, SineInOut,
    QuadIn, QuadOut, QuadInOut,
    CubicIn, CubicOut, CubicInOut,
    QuartIn, QuartOut, QuartInOut,
    QuintIn, QuintOut, QuintInOut,
    ExpoIn, ExpoOut, ExpoInOut,
    CircIn, CircOut, CircInOut,
    ElasticIn, ElasticOut, ElasticInOut,
    BackIn, BackOut, BackInOut,
    BounceIn, BounceOut, BounceInOut,
    // A cubic Bezier of progress over time through four values (cc.EaseBezierAction's curve).
    Custom,
    TweenTypeCount
};

// The period of the elastic curves when none is given.
constexpr float kElasticPeriod = 0.3f;

// Progress `time` (0..1) eased by `type`. The elastic types take their period from
// params[0], the custom type its four values from params[0..3] (linear with fewer); an
// unknown type is linear. The result may leave 0..1 (elastic, back, a custom curve).
float tweenTo(float time, int type, const float* params, size_t count);
inline float tweenTo(float time, int type, const std::vector<float>& params) {
    return tweenTo(time, type, params.data(), params.size());
}

// The type's name in files ("quadIn"), null for a number outside the list; and back
// (-1 for a name not in the list).
const char* tweenTypeName(int type);
int tweenTypeNamed(std::string_view name);

// The curves by name.
float sineIn(float t);
float sineOut(float t);
float sineInOut(float t);
float quadraticIn(float t);
float quadraticOut(float t);
float quadraticInOut(float t);
float cubicIn(float t);
float cubicOut(float t);
float cubicInOut(float t);
float quarticIn(float t);
float quarticOut(float t);
float quarticInOut(float t);
float quinticIn(float t);
float quinticOut(float t);
float quinticInOut(float t);
float exponentialIn(float t);
float exponentialOut(float t);
float exponentialInOut(float t);
float circleIn(float t);
float circleOut(float t);
float circleInOut(float t);
float elasticIn(float t, float period);
float elasticOut(float t, float period);
float elasticInOut(float t, float period);
float backIn(float t);
float backOut(float t);
float backInOut(float t);
float bounceIn(float t);
float bounceOut(float t);
float bounceInOut(float t);
// t^rate, t^(1/rate), and rate in then out (the rate eases).
float rateIn(float t, float rate);
float rateOut(float t, float rate);
float rateInOut(float t, float rate);
// A cubic Bezier through p0..p3 at parameter t.
float bezier(float p0, float p1, float p2, float p3, float t);

} // namespace cc::tweenfunc
