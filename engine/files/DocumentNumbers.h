// Numbers read from data documents bounded for the records they fill: finite, within a
// magnitude or a range, else the caller's default.
#pragma once
#include "engine/base/TweenFunctions.h"
#include "engine/files/DataDocument.h"
#include <algorithm>
#include <cmath>

namespace cc::doc {

// Coordinates, scales, times: larger magnitudes are clamped, non-numbers give `fallback`.
inline float boundedFloat(const Value& v, float fallback, double magnitude = 1e7) {
    const double d = v.asDouble(fallback);
    return std::isfinite(d) ? static_cast<float>(std::clamp(d, -magnitude, magnitude)) : fallback;
}

// Counts, indexes, colour channels: clamped into [low, high]; non-numbers give `fallback`.
inline int boundedInt(const Value& v, int fallback, int low, int high) {
    const double d = v.asDouble(fallback);
    return std::isfinite(d) ? static_cast<int>(std::clamp(d, double(low), double(high))) : fallback;
}

// A tween type (docs/formats/tween-types.md) written as its number or its name. A name not
// in the list, or a value of another kind, gives `fallback`; a number is kept as written
// (within a million either way), and one outside the list eases linearly.
inline int tweenType(const Value& v, int fallback) {
    if (v.isString()) {
        const int type = tweenfunc::tweenTypeNamed(v.asView());
        return type < 0 ? fallback : type;
    }
    return boundedInt(v, fallback, -1000000, 1000000);
}

// "<place>[<index>]", the place of an array item in log lines.
inline std::string itemPlace(const std::string& place, size_t index) {
    return place + "[" + std::to_string(index) + "]";
}

} // namespace cc::doc
