// The layout component: margins, percents and stretching turned into the owner's place and size.
#include "engine/ui/UILayoutComponent.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/UIWidget.h"
#include <algorithm>

namespace cc {
namespace ui {

using making::autoreleasedIf;

// Turns margins, percents and stretch flags into the owner's size and position within its parent.
// Data runs both ways: takeOwnerPlace reads the owner's present place into margins and percents,
// and refreshLayout writes the stored rules back to the owner. Plain setters store a value and
// refresh at once, while setPosition and setSize change the owner, record the result and then
// refresh.
const char* const LayoutComponent::COMPONENT_NAME = "__ui_layout";

LayoutComponent* LayoutComponent::create() {
    auto* component = new LayoutComponent();
    return autoreleasedIf(component, component->init());
}

// Gives a node one component of this kind: an existing one is found by the name that init sets, so
// the two must agree. Returns null for a null node or when the node refuses the component.
LayoutComponent* LayoutComponent::bindLayoutComponent(Node* node) {
    if (!node) return nullptr;
    if (auto* existing = dynamic_cast<LayoutComponent*>(node->getComponent(COMPONENT_NAME))) return existing;
    LayoutComponent* component = create();
    return node->addComponent(component) ? component : nullptr;
}

LayoutComponent::LayoutComponent() = default;

bool LayoutComponent::init() {
    setName(COMPONENT_NAME);
    return true;
}

namespace {
// The getters return references, so the case without an owner needs objects that outlive the call.
const Vec2 kNoPoint;
const Size kNoSize;
// Gives 0 for an empty whole instead of dividing by it.
float part(float value, float whole) { return whole > 0 ? value / whole : 0; }
} // namespace

Size LayoutComponent::ownerParentSize() const {
    Node* owner = getOwner();
    return owner && owner->getParent() ? owner->getParent()->getContentSize() : Size();
}

// In a parent 200 wide, an owner 50 wide with anchor 0.5 at x = 100 records margins of 75 on both
// sides, a position percent of 0.5 and a width percent of 0.25.
void LayoutComponent::takeOwnerPlace() {
    Node* owner = getOwner();
    if (!owner || !owner->getParent()) return;
    const Size ps = ownerParentSize();
    const Size s = owner->getContentSize();
    const Vec2 ap = owner->getAnchorPoint(), pos = owner->getPosition();
    _leftMargin = pos.x - ap.x * s.width;
    _rightMargin = ps.width - (_leftMargin + s.width);
    _bottomMargin = pos.y - ap.y * s.height;
    _topMargin = ps.height - (_bottomMargin + s.height);
    // While the parent has no width, the earlier percents are kept and not overwritten with zeros.
    if (ps.width > 0) {
        _positionPercentX = part(pos.x, ps.width);
        _percentWidth = part(s.width, ps.width);
    }
    if (ps.height > 0) {
        _positionPercentY = part(pos.y, ps.height);
        _percentHeight = part(s.height, ps.height);
    }
}

// The size is settled first because the position formulas use the new size. Nothing happens while
// the component or the whole layout system is inactive, or the owner has no parent.
void LayoutComponent::refreshLayout() {
    Node* owner = getOwner();
    if (!_active || !Helper::isLayoutSystemActive() || !owner || !owner->getParent()) return;
    const Size ps = ownerParentSize();
    Size size = owner->getContentSize();
    // Percent wins over stretch. Stretching in a parent 200 wide with margins 20 and 30 gives 150;
    // margins wider than the parent give 0.
    if (_usingPercentWidth) size.width = ps.width * _percentWidth;
    else if (_stretchWidth) size.width = std::max(0.f, ps.width - _leftMargin - _rightMargin);
    if (_usingPercentHeight) size.height = ps.height * _percentHeight;
    else if (_stretchHeight) size.height = std::max(0.f, ps.height - _topMargin - _bottomMargin);
    owner->setContentSize(size);

    const Vec2 ap = owner->getAnchorPoint();
    Vec2 pos = owner->getPosition();
    if (_percentOnly || _horizontalEdge == HorizontalEdge::None) {
        // With no edge, or in percent-only mode, x changes only if its percent is enabled.
        if (_positionPercentXEnabled) pos.x = ps.width * _positionPercentX;
    } else if (_stretchWidth || _horizontalEdge == HorizontalEdge::Left) {
        // Stretching is placed from the left margin: with margin 20, width 150 and anchor 0.5, x
        // is 95.
        pos.x = _leftMargin + ap.x * size.width;
    } else if (_horizontalEdge == HorizontalEdge::Right) {
        // In a parent 200 wide, right margin 30, width 50 and anchor 0.5 give x = 145, so the
        // right edge stands at 170.
        pos.x = ps.width - _rightMargin - (1 - ap.x) * size.width;
    } else {
        pos.x = ps.width / 2 - (0.5f - ap.x) * size.width;
    }
    // Same choices as for x, with the bottom in the role of left because y grows upward.
    if (_percentOnly || _verticalEdge == VerticalEdge::None) {
        if (_positionPercentYEnabled) pos.y = ps.height * _positionPercentY;
    } else if (_stretchHeight || _verticalEdge == VerticalEdge::Bottom) {
        pos.y = _bottomMargin + ap.y * size.height;
    } else if (_verticalEdge == VerticalEdge::Top) {
        pos.y = ps.height - _topMargin - (1 - ap.y) * size.height;
    } else {
        pos.y = ps.height / 2 - (0.5f - ap.y) * size.height;
    }
    owner->setPosition(pos);
}

void LayoutComponent::refreshIfPlaced() { refreshLayout(); }

void LayoutComponent::setUsingPercentContentSize(bool using_) {
    _usingPercentWidth = _usingPercentHeight = using_;
    refreshIfPlaced();
}

void LayoutComponent::setPercentContentSize(const Vec2& percent) {
    _percentWidth = percent.x;
    _percentHeight = percent.y;
    refreshIfPlaced();
}

const Vec2& LayoutComponent::getAnchorPosition() const { return getOwner() ? getOwner()->getAnchorPoint() : kNoPoint; }

// A new anchor shifts the owner's rectangle around an unchanged position, so the margins are
// recorded again.
void LayoutComponent::setAnchorPosition(const Vec2& point) {
    if (!getOwner()) return;
    getOwner()->setAnchorPoint(point);
    takeOwnerPlace();
}

const Vec2& LayoutComponent::getPosition() const { return getOwner() ? getOwner()->getPosition() : kNoPoint; }

void LayoutComponent::setPosition(const Vec2& position) {
    if (!getOwner()) return;
    getOwner()->setPosition(position);
    // Has to come before the refresh, which would otherwise put the owner back by the old margins.
    takeOwnerPlace();
    refreshIfPlaced();
}

// These setters do not recompute the other values: a new margin leaves the percents alone, and the
// reverse. Each call may move or resize the owner at once.
#define LAYOUT_SETTER(name, type, field) \
    void LayoutComponent::name(type value) { \
        field = value; \
        refreshIfPlaced(); \
    }
LAYOUT_SETTER(setPositionPercentXEnabled, bool, _positionPercentXEnabled)
LAYOUT_SETTER(setPositionPercentX, float, _positionPercentX)
LAYOUT_SETTER(setPositionPercentYEnabled, bool, _positionPercentYEnabled)
LAYOUT_SETTER(setPositionPercentY, float, _positionPercentY)
LAYOUT_SETTER(setHorizontalEdge, HorizontalEdge, _horizontalEdge)
LAYOUT_SETTER(setVerticalEdge, VerticalEdge, _verticalEdge)
LAYOUT_SETTER(setLeftMargin, float, _leftMargin)
LAYOUT_SETTER(setRightMargin, float, _rightMargin)
LAYOUT_SETTER(setTopMargin, float, _topMargin)
LAYOUT_SETTER(setBottomMargin, float, _bottomMargin)
LAYOUT_SETTER(setPercentWidthEnabled, bool, _usingPercentWidth)
LAYOUT_SETTER(setPercentWidth, float, _percentWidth)
LAYOUT_SETTER(setPercentHeightEnabled, bool, _usingPercentHeight)
LAYOUT_SETTER(setPercentHeight, float, _percentHeight)
LAYOUT_SETTER(setStretchWidthEnabled, bool, _stretchWidth)
LAYOUT_SETTER(setStretchHeightEnabled, bool, _stretchHeight)
LAYOUT_SETTER(setPercentOnlyEnabled, bool, _percentOnly)
LAYOUT_SETTER(setActiveEnabled, bool, _active)
#undef LAYOUT_SETTER

const Size& LayoutComponent::getSize() const { return getOwner() ? getOwner()->getContentSize() : kNoSize; }

// Recording comes before refreshing so that percent sizing keeps the new size: width 50 in a
// parent 200 wide is stored as 0.25, which gives 50 again.
void LayoutComponent::setSize(const Size& size) {
    if (!getOwner()) return;
    getOwner()->setContentSize(size);
    takeOwnerPlace();
    refreshIfPlaced();
}

float LayoutComponent::getSizeWidth() const { return getSize().width; }
void LayoutComponent::setSizeWidth(float width) { setSize(Size(width, getSize().height)); }
float LayoutComponent::getSizeHeight() const { return getSize().height; }
void LayoutComponent::setSizeHeight(float height) { setSize(Size(getSize().width, height)); }

} // namespace ui
} // namespace cc
