// Layout panels and the preset boxes.
#include "engine/ui/UILayout.h"
#include "engine/render/TextureCache.h"

#include "engine/ui/internal/LayoutBackground.h"

#include "engine/scene/Director.h"
#include "engine/render/Texture2D.h"
#include "engine/base/internal/Making.h"
#include <algorithm>
#include <map>
#include <set>

namespace cc {
namespace ui {

using making::autoreleasedIf;

// Lays out a panel's widget children, then draws them over its background, clipped if asked.
// Changes to children, type or size only raise _doLayoutDirty; the next prepareVisit runs the pass
// through doLayout, refreshes the background and counts the clip, and visitAround then draws the
// content plainly or inside a scissor or stencil clip. A pass moves only children that carry a
// parameter of the matching kind, so supplyLayoutParameter gives them one on adding and on a
// change of type. Focus search works apart from this: it steps along the layout's axis and climbs
// to the enclosing layout when it runs out.
Layout* Layout::create() {
    auto* layout = new Layout();
    return autoreleasedIf(layout, layout->init());
}

Ref* Layout::createInstance() { return create(); }

// Containers are placed by their lower-left corner; the widgets they hold keep their centre.
Layout::Layout() {
    setAnchorPoint(Vec2(0, 0));
    useVisitHooks(kPrepareHook | kAroundHook);
}
Layout::~Layout() {
    if (_clippingShape) _clippingShape->release();
}

// Adds a default parameter only where the child has none of the needed kind, so margins and
// alignment set before adding are kept. Children that are not widgets are passed over.
void Layout::supplyLayoutParameter(Node* child) {
    auto* widget = dynamic_cast<Widget*>(child);
    if (!widget) return;
    switch (_layoutType) {
    case Type::VERTICAL:
    case Type::HORIZONTAL:
        if (!widget->getLayoutParameter(LayoutParameter::Type::LINEAR))
            widget->setLayoutParameter(LinearLayoutParameter::create());
        break;
    case Type::RELATIVE:
        if (!widget->getLayoutParameter(LayoutParameter::Type::RELATIVE))
            widget->setLayoutParameter(RelativeLayoutParameter::create());
        break;
    default: break;
    }
}

void Layout::addChild(Node* child, int localZOrder, const std::string& name) {
    Widget::addChild(child, localZOrder, name);
    // The parent is checked after the base call, so a child that did not end up here gets no
    // parameter and causes no new pass.
    if (child && child->getParent() == this) {
        supplyLayoutParameter(child);
        _doLayoutDirty = true;
    }
}

void Layout::removeChild(Node* child, bool cleanup) {
    Widget::removeChild(child, cleanup);
    _doLayoutDirty = true;
}

void Layout::removeAllChildrenWithCleanup(bool cleanup) {
    Widget::removeAllChildrenWithCleanup(cleanup);
    _doLayoutDirty = true;
}

void Layout::setLayoutType(Type type) {
    _layoutType = type;
    // Children added under another type may lack the new kind of parameter, and the placing passes
    // skip a child without it.
    for (Node* child : getChildren()) supplyLayoutParameter(child);
    _doLayoutDirty = true;
}

void Layout::forceDoLayout() {
    // doLayout returns at once when the flag is down, so it has to be raised first.
    _doLayoutDirty = true;
    doLayout();
}

void Layout::onSizeChanged() {
    Widget::onSizeChanged();
    _doLayoutDirty = true;
}

void Layout::setBackGroundColor(const Color3B& startColor, const Color3B& endColor) {
    _startColor = startColor;
    _endColor = endColor;
}

void Layout::setBackGroundImage(const std::string& fileName, TextureResType texType) {
    // An empty name leaves the present image alone; removeBackGroundImage is the way to take it
    // off.
    if (fileName.empty()) return;
    _backGroundImageFileName = fileName;
    _bgImageTexType = texType;
    // Cleared before loading, so a failed load or a type other than LOCAL does not keep the size
    // of the previous image.
    _backGroundImageTextureSize = Size();
    if (texType == TextureResType::LOCAL) {
        if (Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(fileName))
            _backGroundImageTextureSize = texture->getContentSize();
    }
}

void Layout::removeBackGroundImage() {
    _backGroundImageFileName.clear();
    _backGroundImageTextureSize = Size();
}

ResourceData Layout::getRenderFile() const {
    ResourceData data;
    data.type = static_cast<int>(_bgImageTexType);
    data.file = _backGroundImageFileName;
    return data;
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets) {
    _backGroundImageCapInsets = capInsets;
    // Insets given while an image name is set also turn scale-9 on; with no name the flag stays as
    // it was.
    if (!_backGroundImageFileName.empty()) _backGroundScale9Enabled = true;
}

// ---- Placing the children ----------------------------------------------------------

void Layout::doLayout() {
    if (!_doLayoutDirty) return;
    // Lowered before the children are placed, so a request raised during the pass survives for the
    // next visit.
    _doLayoutDirty = false;
    switch (_layoutType) {
    case Type::VERTICAL: layoutLinear(true); break;
    case Type::HORIZONTAL: layoutLinear(false); break;
    case Type::RELATIVE: layoutRelative(); break;
    default: break;
    }
}

// Stacks children from the top down or from the left, keeping the next free edge in `top` or
// `left`. In a layout 100 high, a child 20 high with anchor 0.5 and top margin 5 gets y = 100 - 10
// - 5 = 85. Its bottom edge is then 75, and with a bottom margin of 3 the next child starts from
// 72.
void Layout::layoutLinear(bool vertical) {
    using G = LinearLayoutParameter::LinearGravity;
    const Size size = getLayoutSize();
    float top = size.height, left = 0;
    // Walks a copy of the child list, so a change to the list while children are moved does not
    // upset the loop.
    for (Node* node : Vector<Node*>(getChildren())) {
        auto* child = dynamic_cast<Widget*>(node);
        if (!child) continue;
        auto* p = dynamic_cast<LinearLayoutParameter*>(child->getLayoutParameter(LayoutParameter::Type::LINEAR));
        if (!p) continue;
        const Size cs = child->getContentSize();
        const Vec2 ap = child->getAnchorPoint();
        const Margin m = p->getMargin();
        const G gravity = p->getGravity();
        if (vertical) {
            // Left is the default: a gravity that does not apply to this axis falls through to it.
            float x = ap.x * cs.width + m.left;
            if (gravity == G::RIGHT) x = size.width - (1 - ap.x) * cs.width - m.right;
            // When centred, the margins only shift the child by their difference: left 10 and
            // right 4 move it 6 to the right.
            if (gravity == G::CENTER_HORIZONTAL) x = size.width / 2 - (0.5f - ap.x) * cs.width + m.left - m.right;
            child->setPosition(Vec2(x, top - (1 - ap.y) * cs.height - m.top));
            top = child->getBottomBoundary() - m.bottom;
        } else {
            // Top is the default in a row, as left is in a column.
            float y = size.height - (1 - ap.y) * cs.height - m.top;
            if (gravity == G::BOTTOM) y = ap.y * cs.height + m.bottom;
            if (gravity == G::CENTER_VERTICAL) y = size.height / 2 - (0.5f - ap.y) * cs.height + m.bottom - m.top;
            child->setPosition(Vec2(left + ap.x * cs.width + m.left, y));
            left = child->getRightBoundary() + m.right;
        }
    }
}

namespace {

using Align = RelativeLayoutParameter::RelativeAlign;

// Where a child goes for its alignment: against the layout (size `ls`) or beside `target`.
Vec2 relativePlace(Widget* child, const Margin& m, Align align, const Size& ls, Widget* target) {
    const Size cs = child->getContentSize();
    const Vec2 ap = child->getAnchorPoint();
    const float w = cs.width, h = cs.height;
    // The anchor's offsets from the child's left/bottom and right/top edges and from its centre.
    const float fromLeft = ap.x * w, fromRight = (1 - ap.x) * w, fromCentreX = (0.5f - ap.x) * w;
    const float fromBottom = ap.y * h, fromTop = (1 - ap.y) * h, fromCentreY = (0.5f - ap.y) * h;
    Vec2 p = child->getPosition();
    // The alignment is taken apart by arithmetic, so the numeric order of the enum matters here.
    // Value 6 gives column 2 and row 1: against the right edge, centred vertically.
    const int a = static_cast<int>(align);
    if (a >= static_cast<int>(Align::PARENT_TOP_LEFT) && a <= static_cast<int>(Align::PARENT_RIGHT_BOTTOM)) {
        // The nine parent alignments form a grid: columns left, centre, right; rows top, centre, bottom.
        const int column = (a - 1) % 3, row = (a - 1) / 3;
        // A margin counts only on the side the child is set against; a centred axis ignores it.
        p.x = column == 0 ? fromLeft + m.left : column == 1 ? ls.width / 2 - fromCentreX : ls.width - fromRight - m.right;
        p.y = row == 0 ? ls.height - fromTop - m.top : row == 1 ? ls.height / 2 - fromCentreY : fromBottom + m.bottom;
        return p;
    }
    // Reached without a target for no alignment, an unknown sibling name or a child naming itself:
    // the position stays as it is.
    if (!target) return p;
    const float l = target->getLeftBoundary(), r = target->getRightBoundary();
    const float b = target->getBottomBoundary(), t = target->getTopBoundary();
    // Sibling alignments come in four groups of three. An offset of 7 gives side 2 and along 1: to
    // the right of the target, centred on its height.
    const int side = (a - static_cast<int>(Align::LOCATION_ABOVE_LEFTALIGN)) / 3; // above, left of, right of, below
    const int along = (a - static_cast<int>(Align::LOCATION_ABOVE_LEFTALIGN)) % 3;
    if (side == 0 || side == 3) {
        // The gap is the child's margin that faces the target: bottom when above, top when below.
        // With the target's top at 60, a child 20 high with anchor 0.5 and bottom margin 4 gets y
        // = 74 and covers 64 to 84.
        p.y = side == 0 ? t + fromBottom + m.bottom : b - fromTop - m.top;
        p.x = along == 0 ? l + fromLeft + m.left : along == 1 ? (l + r) / 2 - fromCentreX : r - fromRight - m.right;
    } else {
        p.x = side == 1 ? l - fromRight - m.right : r + fromLeft + m.left;
        p.y = along == 0 ? t - fromTop - m.top : along == 1 ? (b + t) / 2 - fromCentreY : b + fromBottom + m.bottom;
    }
    return p;
}

// Holds only while the sibling alignments are the last values of the enum.
bool besideSibling(Align align) { return static_cast<int>(align) >= static_cast<int>(Align::LOCATION_ABOVE_LEFTALIGN); }

} // namespace

// Sweeps over the waiting children until all are placed or a sweep places none. With A beside B
// and B beside C, listed in that order, the first sweep places C, the second B and the third A.
void Layout::layoutRelative() {
    const Size size = getLayoutSize();
    std::vector<std::pair<Widget*, RelativeLayoutParameter*>> pending;
    std::map<std::string, Widget*> byName;
    for (Node* node : getChildren()) {
        auto* child = dynamic_cast<Widget*>(node);
        if (!child) continue;
        auto* p = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter(LayoutParameter::Type::RELATIVE));
        if (!p) continue;
        pending.emplace_back(child, p);
        // When two children share a name, emplace keeps the first one, and siblings refer to that.
        if (!p->getRelativeName().empty()) byName.emplace(p->getRelativeName(), child);
    }
    // A child beside a sibling waits until that sibling is placed; children in a loop of such
    // references keep their positions.
    std::set<Widget*> placed;
    bool progress = true;
    while (!pending.empty() && progress) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            Widget* child = it->first;
            RelativeLayoutParameter* p = it->second;
            Widget* target = nullptr;
            if (besideSibling(p->getAlign())) {
                auto found = byName.find(p->getRelativeToWidgetName());
                // A missing name or a reference to itself gives no target, so the child does not
                // wait and counts as placed where it stands.
                target = found == byName.end() || found->second == child ? nullptr : found->second;
                const bool targetWaits = target && !placed.count(target) &&
                                         std::any_of(pending.begin(), pending.end(),
                                                     [target](const auto& e) { return e.first == target; });
                if (targetWaits) {
                    ++it;
                    continue;
                }
            }
            child->setPosition(relativePlace(child, p->getMargin(), p->getAlign(), size, target));
            placed.insert(child);
            // erase hands back the next entry, so only the waiting branch advances the iterator
            // itself.
            it = pending.erase(it);
            progress = true;
        }
    }
}

// ---- Visiting -----------------------------------------------------------------------

void Layout::recordClipping() {
    // The visibility test is needed because prepareVisit also runs for a hidden layout, which
    // draws no clip.
    if (_clippingEnabled && isVisible()) ++_clipVisits[static_cast<int>(_clippingType)];
}

// The background reads the layout's settings afresh here, which is why the colour and image
// setters need not notify it.
void Layout::prepareVisit() {
    if (_doLayoutDirty) doLayout();
    if (!_background) _background = std::make_unique<LayoutBackground>();
    _background->refresh(this);
    recordClipping();
}

void Layout::visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) {
    if (!_clippingEnabled) {
        Widget::visitAround(visiting, parentTransform, transform);
        return;
    }
    Renderer* renderer = visiting.renderer;
    const Rect area(0, 0, _contentSize.width, _contentSize.height);
    // Captures the arguments by reference, so it may run only while this call lasts.
    auto content = [&] { Widget::visitAround(visiting, parentTransform, transform); };
    if (_clippingType == ClippingType::SCISSOR) {
        _scissorClipper.queue(renderer, getGlobalZOrder(), this, area, transform, content);
        return;
    }
    // Made at the first stencil visit and retained by hand, since it is never added as a child;
    // the destructor releases it.
    if (!_clippingShape) {
        _clippingShape = DrawNode::create();
        _clippingShape->retain();
    }
    // The shape is the layout's own part: drawn for the cameras that draw the layout.
    _clippingShape->setCameraMask(getCameraMask());
    // Redrawn only when the size changes. The starting size of -1 by -1 matches no ordinary size,
    // so the first visit draws it.
    if (!(_clippingShapeSize == _contentSize)) {
        _clippingShape->clear();
        _clippingShape->drawSolidRect(Vec2(), Vec2(area.size.width, area.size.height), Color4F(1, 1, 1, 1));
        _clippingShapeSize = _contentSize;
    }
    _stencilClipper.queue(
        renderer, getGlobalZOrder(), this, false, [&] { _clippingShape->visit(visiting, transform); }, content);
}

bool Layout::clipAreaContains(const Vec2& worldPoint) const {
    // Without clipping, every point counts as inside.
    return !isClippingEnabled() || hitTest(worldPoint, nullptr, nullptr);
}

std::string Layout::getDescription() const { return "<Layout | tag = " + std::to_string(getTag()) + ">"; }

// ---- Cloning ------------------------------------------------------------------------

Widget* Layout::createCloneInstance() { return create(); }

// Fields are copied directly, except that the type goes through its setter to supply parameters
// and ask for a new pass. Visit counts, the clipping shape and the background nodes stay with the
// model; the clone makes its own when visited.
void Layout::copySpecialProperties(Widget* model) {
    auto* layout = dynamic_cast<Layout*>(model);
    if (!layout) return;
    setLayoutType(layout->_layoutType);
    _colorType = layout->_colorType;
    _color = layout->_color;
    _startColor = layout->_startColor;
    _endColor = layout->_endColor;
    _backGroundColorOpacity = layout->_backGroundColorOpacity;
    _alongVector = layout->_alongVector;
    _backGroundImageFileName = layout->_backGroundImageFileName;
    _bgImageTexType = layout->_bgImageTexType;
    _backGroundImageTextureSize = layout->_backGroundImageTextureSize;
    _backGroundScale9Enabled = layout->_backGroundScale9Enabled;
    _backGroundImageCapInsets = layout->_backGroundImageCapInsets;
    _backGroundImageColor = layout->_backGroundImageColor;
    _backGroundImageOpacity = layout->_backGroundImageOpacity;
    _clippingEnabled = layout->_clippingEnabled;
    _clippingType = layout->_clippingType;
    _loopFocus = layout->_loopFocus;
    _passFocusToChild = layout->_passFocusToChild;
}

// ---- Focus --------------------------------------------------------------------------

Widget* Layout::firstFocusable() {
    // List order decides, not position on screen. passedFocus may call back into this method for
    // an inner layout, so the search goes down through nested layouts.
    for (Node* node : getChildren()) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget && widget->isFocusEnabled() && widget->isVisible()) return passedFocus(widget);
    }
    return nullptr;
}

// Goes into a layout that passes focus on, and settles for the layout itself when nothing inside
// can take it.
Widget* Layout::passedFocus(Widget* widget) {
    auto* layout = dynamic_cast<Layout*>(widget);
    if (layout && layout->_passFocusToChild) {
        if (Widget* inner = layout->firstFocusable()) return inner;
    }
    return widget;
}

Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current) {
    if (current == this && _passFocusToChild) {
        if (Widget* inner = firstFocusable()) return inner;
    }
    // The child of this layout that holds `current`.
    Node* holder = current;
    while (holder && holder->getParent() != this) holder = holder->getParent();
    // Only movement along the axis is handled here. Absolute and relative layouts never match, so
    // they hand the request to the parent.
    const bool along = (_layoutType == Type::HORIZONTAL &&
                        (direction == FocusDirection::LEFT || direction == FocusDirection::RIGHT)) ||
                       (_layoutType == Type::VERTICAL && (direction == FocusDirection::UP || direction == FocusDirection::DOWN));
    if (holder && along) {
        std::vector<Widget*> focusable;
        for (Node* node : getChildren()) {
            auto* widget = dynamic_cast<Widget*>(node);
            // The holder is listed even when it cannot take focus itself, because its index is
            // where the step starts.
            if (widget && ((widget->isFocusEnabled() && widget->isVisible()) || widget == holder)) focusable.push_back(widget);
        }
        const long index = std::find(focusable.begin(), focusable.end(), holder) - focusable.begin();
        const long step = direction == FocusDirection::RIGHT || direction == FocusDirection::DOWN ? 1 : -1;
        long next = index + step;
        const long count = static_cast<long>(focusable.size());
        // Adding count keeps the remainder from going negative: with 3 widgets, stepping back from
        // index 0 gives (-1 + 3) % 3 = 2, the last one.
        if (_loopFocus) next = (next + count) % count;
        // Looping with a single entry lands on the holder again; that is no move, so the parent is
        // asked.
        if (next >= 0 && next < count && focusable[next] != holder) return passedFocus(focusable[next]);
    }
    // Leaving this layout: the enclosing layout decides, and keeps `current` when it cannot move.
    if (auto* parent = dynamic_cast<Layout*>(_parent)) {
        // Passing `this` makes the parent step from this layout as a whole; getting `this` back
        // means that it found nowhere to go.
        Widget* next = parent->findNextFocusedWidget(direction, this);
        return next == this ? current : next;
    }
    return current;
}

} // namespace ui
} // namespace cc
