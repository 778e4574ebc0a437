#include "engine/studio/StudioNodeData.h"
#include "engine/base/ScriptEngine.h"
#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace cc {

namespace {
// The key the studio's data is kept under on every node.
const char kStudioDataKey = 0;

// A stretched side is kept within this many points (in the node's own units too: a node
// scaled down to nearly nothing would otherwise stretch to infinity).
constexpr float kMaxStretch = 65536;
// A position aligning gives is kept within this many points of the parent's origin (a
// parent of any size, a node of any scale).
constexpr float kMaxPlace = 1048576;

float finitePlace(float position) {
    if (std::isnan(position)) return 0;
    return std::clamp(position, -kMaxPlace, kMaxPlace);
}

// One axis of the alignment: the node's position and size along it in a parent `parentLength`
// long. `low` and `high` are the distances from the parent's low and high edges (left, bottom;
// right, top), `centre` the centre's from the parent's centre, each already in points.
struct Axis {
    float parentLength;
    bool hasLow, hasHigh, hasCentre;
    float low, high, centre;
    float anchor, scale; // the node's anchor along the axis (0 when it is ignored) and scale
};

void alignAxis(const Axis& a, float* position, float* size) {
    if (!a.hasLow && !a.hasHigh && !a.hasCentre) return;
    if (a.hasLow && a.hasHigh && a.scale != 0 && std::isfinite(a.scale)) {
        float span = a.parentLength - a.low - a.high;
        span = span > 0 ? std::min(span, kMaxStretch) : 0.0f; // a NaN span too
        *size = std::min(span / std::fabs(a.scale), kMaxStretch);
    }
    // The node's box along the axis, from its position: the anchor's share of the scaled size
    // lies below it (above it when the scale is negative).
    const float extent = *size * a.scale;
    const float below = std::min(-a.anchor * extent, (1 - a.anchor) * extent);
    const float above = std::max(-a.anchor * extent, (1 - a.anchor) * extent);
    if (a.hasLow) *position = finitePlace(a.low - below);
    else if (a.hasHigh) *position = finitePlace(a.parentLength - a.high - above);
    else *position = finitePlace(a.parentLength / 2 + a.centre - (below + above) / 2);
}

} // namespace

StudioNodeData& StudioNodeData::of(Node* node) {
    if (auto* data = static_cast<StudioNodeData*>(node->getFeatureData(&kStudioDataKey))) return *data;
    auto* data = new StudioNodeData();
    node->setFeatureData(&kStudioDataKey, data);
    return *data;
}

const StudioNodeData& StudioNodeData::read(const Node* node) {
    static const StudioNodeData defaults;
    auto* data = static_cast<const StudioNodeData*>(node->getFeatureData(&kStudioDataKey));
    return data ? *data : defaults;
}

StudioNodeData::~StudioNodeData() {
    if (_layoutParam) {
        // A script may still hold the layout record's value: it reads as destroyed from now on.
        ScriptEngineManager::sendPlainObjectGone(_layoutParam, typeid(CreatorLayoutParam).name());
        delete _layoutParam;
    }
}

CreatorLayoutParam* StudioNodeData::getCreatorLayoutParam(Node* node) {
    StudioNodeData& data = of(node);
    if (!data._layoutParam) data._layoutParam = new CreatorLayoutParam();
    return data._layoutParam;
}

// A plain node keeps no record until a value other than the default is written.
void StudioNodeData::setCreatorExtraData(Node* node, const std::string& data) {
    if (!data.empty() || node->getFeatureData(&kStudioDataKey)) of(node).extraData = data;
}

void StudioNodeData::setLayout(Node* node, const CreatorLayoutParam& record, unsigned edges) {
    StudioNodeData& data = of(node);
    // The record a script may hold stays the same object: it reads the new values.
    *getCreatorLayoutParam(node) = record;
    data._edges = edges & (kLeft | kRight | kTop | kBottom | kHorizontalCenter | kVerticalCenter);
    node->setFollowsParentSize(data._edges != 0); // aligns at once when the node has a parent
}

void StudioNodeData::parentSizeChanged(Node* node) {
    if (!_edges || !node->getParent()) return;
    align(node);
    // Aligned once: the node no longer follows its parent's size.
    if (_layoutParam && _layoutParam->alignOnce) node->setFollowsParentSize(false);
}

void StudioNodeData::align(Node* node) const {
    const CreatorLayoutParam& r = *_layoutParam;
    const Size parent = node->getParent()->getContentSize();
    const Vec2 anchor = node->isIgnoreAnchorPointForPosition() ? Vec2() : node->getAnchorPoint();
    // An axis of the parent `length` long: a relative distance is a fraction of it.
    auto axis = [this](unsigned lowBit, unsigned highBit, unsigned centreBit, float length, float low, bool lowAbs,
                       float high, bool highAbs, float centre, bool centreAbs, float anchorAlong, float scale) {
        auto points = [length](float value, bool absolute) { return absolute ? value : value * length; };
        return Axis{length, (_edges & lowBit) != 0, (_edges & highBit) != 0, (_edges & centreBit) != 0,
                    points(low, lowAbs), points(high, highAbs), points(centre, centreAbs), anchorAlong, scale};
    };
    const Axis x = axis(kLeft, kRight, kHorizontalCenter, parent.width, r.left, r.isAbsLeft, r.right, r.isAbsRight,
                        r.horizontalCenter, r.isAbsHorizontalCenter, anchor.x, node->getScaleX());
    const Axis y = axis(kBottom, kTop, kVerticalCenter, parent.height, r.bottom, r.isAbsBottom, r.top, r.isAbsTop,
                        r.verticalCenter, r.isAbsVerticalCenter, anchor.y, node->getScaleY());
    Vec2 position = node->getPosition();
    Size size = node->getContentSize();
    alignAxis(x, &position.x, &size.width);
    alignAxis(y, &position.y, &size.height);
    if (!(size.width == node->getContentSize().width && size.height == node->getContentSize().height))
        node->setContentSize(size); // its own followers follow
    node->setPosition(position);
}

} // namespace cc
