// The easing curves and the tween types that name them.
#include "engine/base/TweenFunctions.h"
#include <algorithm>
#include <cmath>

namespace cc::tweenfunc {

namespace {
// Maps progress to eased progress through pure functions that share no state, so calls need no
// order. The in and out forms of a family mirror each other, and the in-out forms run both at half
// size, meeting at 0.5. tweenTo picks a curve by type number through the kNamed table, handling
// the elastic and custom types itself because they take parameters. The two name lookups read the
// same table, so a row's position ties together number, name and curve.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kOvershoot = 1.70158f;

// Four parabolas of one steepness, 7.5625 = 2.75 * 2.75, so the first reaches 1 at t = 1 / 2.75.
// Each later one is centred on its own stretch and raised so that it starts and ends at 1. For t =
// 0.5 the second applies: t becomes about -0.045, giving 0.0156 + 0.75 = 0.766.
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
// With n = 2, t = 0.25 gives 0.5^2 / 2 = 0.125 and t = 0.75 gives 0.5 + 0.75 / 2 = 0.875.
float powerInOut(float t, int n) {
    return t < 0.5f ? powerIn(2 * t, n) / 2 : 0.5f + powerOut(2 * t - 1, n) / 2;
}
} // namespace

// The power never reaches 0 (at t = 0 it is 2^-10, about 0.001), so the start is returned exactly.
float exponentialIn(float t) { return t == 0 ? 0 : std::pow(2.0f, 10 * (t - 1)); }
// Without the case for 1 the curve would end at 1 - 2^-10, about 0.999.
float exponentialOut(float t) { return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t); }
float exponentialInOut(float t) {
    if (t == 0 || t == 1) return t;
    return t < 0.5f ? 0.5f * std::pow(2.0f, 10 * (2 * t - 1)) : 0.5f * (2 - std::pow(2.0f, -10 * (2 * t - 1)));
}
float sineIn(float t) { return 1 - std::cos(t * kPi / 2); }
float sineOut(float t) { return std::sin(t * kPi / 2); }
float sineInOut(float t) { return -0.5f * (std::cos(kPi * t) - 1); }
// The out curve with both time and value reversed.
float bounceIn(float t) { return 1 - bounceTime(1 - t); }
float bounceOut(float t) { return bounceTime(t); }
float bounceInOut(float t) { return t < 0.5f ? (1 - bounceTime(1 - 2 * t)) / 2 : bounceTime(2 * t - 1) / 2 + 0.5f; }
// Negative while t is below about 0.63: at t = 0.5 it is 0.25 * (1.351 - 1.702), about -0.088.
float backIn(float t) { return t * t * ((kOvershoot + 1) * t - kOvershoot); }
float backOut(float t) {
    t -= 1;
    return t * t * ((kOvershoot + 1) * t + kOvershoot) + 1;
}
float backInOut(float t) {
    // Each half is scaled down by 2, so a larger overshoot is used to keep the dip near 0.1, as in
    // backIn.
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
// The max keeps the root real when t lies outside 0..1: t = 1.1 would otherwise take the root of
// -0.21 and give NaN.
float circleIn(float t) { return 1 - std::sqrt(std::max(0.0f, 1 - t * t)); }
float circleOut(float t) { return std::sqrt(std::max(0.0f, 1 - (t - 1) * (t - 1))); }
float circleInOut(float t) { return t < 0.5f ? circleIn(2 * t) / 2 : 0.5f + circleOut(2 * t - 1) / 2; }
float rateIn(float t, float rate) { return std::pow(t, rate); }
float rateOut(float t, float rate) { return std::pow(t, 1 / rate); }
float rateInOut(float t, float rate) {
    // Doubled, t runs 0..1 over the first half and 1..2 over the second, where 2 - t mirrors it.
    // At rate 2, t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
    t *= 2;
    return t < 1 ? 0.5f * std::pow(t, rate) : 1 - 0.5f * std::pow(2 - t, rate);
}
float elasticIn(float t, float period) {
    // The ends are returned exactly, since the decaying wave is not quite 0 at the far one; a
    // period of 0 would divide by zero, so it falls back to linear.
    if (t == 0 || t == 1 || period == 0) return t;
    // A quarter period of shift puts the sine at -1 where the power is 1, so the curve joins its
    // end value there.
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
    // Now -1..1, with the halves meeting at 0, where both formulas give 0.5.
    t = 2 * t - 1;
    if (t < 0) return -0.5f * std::pow(2.0f, 10 * t) * std::sin((t - s) * 2 * kPi / period);
    return std::pow(2.0f, -10 * t) * std::sin((t - s) * 2 * kPi / period) * 0.5f + 1;
}
// The four weights sum to 1. The parameter t is used as the time itself, with no solving for an x
// coordinate: values 0, 0, 1, 1 at t = 0.5 give 0.375 + 0.125 = 0.5.
float bezier(float p0, float p1, float p2, float p3, float t) {
    const float u = 1 - t;
    return u * u * u * p0 + 3 * t * u * u * p1 + 3 * t * t * u * p2 + t * t * t * p3;
}

namespace {

struct Named {
    const char* name;
    float (*curve)(float);
};

// In TweenType order from SineIn; the elastic rows are evaluated with their period.
constexpr Named kNamed[] = {
    {"sineIn", sineIn},          {"sineOut", sineOut},           {"sineInOut", sineInOut},
    {"quadIn", quadraticIn},     {"quadOut", quadraticOut},      {"quadInOut", quadraticInOut},
    {"cubicIn", cubicIn},        {"cubicOut", cubicOut},         {"cubicInOut", cubicInOut},
    {"quartIn", quarticIn},      {"quartOut", quarticOut},       {"quartInOut", quarticInOut},
    {"quintIn", quinticIn},      {"quintOut", quinticOut},       {"quintInOut", quinticInOut},
    {"expoIn", exponentialIn},   {"expoOut", exponentialOut},    {"expoInOut", exponentialInOut},
    {"circIn", circleIn},        {"circOut", circleOut},         {"circInOut", circleInOut},
    {"elasticIn", nullptr},      {"elasticOut", nullptr},        {"elasticInOut", nullptr},
    {"backIn", backIn},          {"backOut", backOut},           {"backInOut", backInOut},
    {"bounceIn", bounceIn},      {"bounceOut", bounceOut},       {"bounceInOut", bounceInOut},
};
// Catches a missing or extra row, but not two rows swapped: their order must be checked by hand
// against the enum.
static_assert(sizeof(kNamed) / sizeof(kNamed[0]) == Custom - SineIn, "one row per named curve");

} // namespace

float tweenTo(float time, int type, const float* params, size_t count) {
    switch (type) {
    case ElasticIn:
    case ElasticOut:
    case ElasticInOut: {
        // A NaN or infinite period is replaced by the default; a period of 0 passes through and
        // makes the curve linear.
        const float period = count > 0 && std::isfinite(params[0]) ? params[0] : kElasticPeriod;
        if (type == ElasticIn) return elasticIn(time, period);
        return type == ElasticOut ? elasticOut(time, period) : elasticInOut(time, period);
    }
    case Custom:
        return count >= 4 ? bezier(params[0], params[1], params[2], params[3], time) : time;
    default:
        // The elastic types have returned above, so their null curves are not called from here.
        // SineIn is 1 and reads row 0; Linear falls through to the plain time.
        if (type >= SineIn && type < Custom) return kNamed[type - SineIn].curve(time);
        return time;
    }
}

const char* tweenTypeName(int type) {
    if (type == Linear) return "linear";
    if (type == Custom) return "custom";
    return type >= SineIn && type < Custom ? kNamed[type - SineIn].name : nullptr;
}

int tweenTypeNamed(std::string_view name) {
    // Stopping before TweenTypeCount matters: tweenTypeName gives null from there on, which must
    // not be compared with a string_view.
    for (int type = Linear; type < TweenTypeCount; ++type)
        if (name == tweenTypeName(type)) return type;
    return -1;
}

} // namespace cc::tweenfunc
