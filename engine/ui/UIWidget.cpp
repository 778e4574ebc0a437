// The base widget, the layout parameters and the widget-tree helper.
#include "engine/ui/UIWidget.h"

#include "engine/scene/Director.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/TouchListeners.h"
#include "engine/scene/GLView.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UILayoutComponent.h"
#include <cmath>

namespace cc {
namespace ui {

using making::autoreleased;
using making::autoreleasedIf;

// ---- Layout parameters --------------------------------------------------------------

LayoutParameter* LayoutParameter::create() { return autoreleased(new LayoutParameter()); }

// Works for each parameter kind through two virtual calls: createCloneInstance makes an object of
// the receiver's class, then copyProperties fills it. A subclass with fields of its own needs both
// overrides, or its clones lose their kind or those values.
LayoutParameter* LayoutParameter::clone() {
    LayoutParameter* copy = createCloneInstance();
    copy->copyProperties(this);
    return copy;
}

LayoutParameter* LayoutParameter::createCloneInstance() { return create(); }

// A null model leaves the receiver as it is. The overrides below keep that rule too, since
// dynamic_cast of a null pointer gives null.
void LayoutParameter::copyProperties(LayoutParameter* model) {
    if (model) _margin = model->_margin;
}

LinearLayoutParameter* LinearLayoutParameter::create() { return autoreleased(new LinearLayoutParameter()); }
LayoutParameter* LinearLayoutParameter::createCloneInstance() { return create(); }

void LinearLayoutParameter::copyProperties(LayoutParameter* model) {
    LayoutParameter::copyProperties(model);
    // The cast lets a model of another kind through: only its margin is taken and the gravity here
    // stays as it was.
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model)) _linearGravity = linear->_linearGravity;
}

RelativeLayoutParameter* RelativeLayoutParameter::create() { return autoreleased(new RelativeLayoutParameter()); }
LayoutParameter* RelativeLayoutParameter::createCloneInstance() { return create(); }

void RelativeLayoutParameter::copyProperties(LayoutParameter* model) {
    LayoutParameter::copyProperties(model);
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model)) {
        _relativeAlign = relative->_relativeAlign;
        _relativeWidgetName = relative->_relativeWidgetName;
        _relativeLayoutName = relative->_relativeLayoutName;
    }
}

// ---- Widget -------------------------------------------------------------------------

Widget* Widget::s_focusedWidget = nullptr;
// Null while d-pad navigation is off; otherwise enableDpadNavigation holds a reference to it.
EventListenerKeyboard* Widget::s_dpadListener = nullptr;

Widget* Widget::create() {
    auto* widget = new Widget();
    // init runs after construction, so the virtual calls it leads to, such as onPressStateChanged,
    // can reach a subclass's overrides.
    return autoreleasedIf(widget, widget->init());
}

// A widget passes its colour and opacity on to the parts it draws (its renderers, title and
// background) and to the widgets it holds, so tinting or fading it tints or fades all it shows.
// setCascadeColorEnabled(false) and setCascadeOpacityEnabled(false) turn that off.
Widget::Widget() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

Widget::~Widget() {
    // The static pointer holds no reference, so it has to be cleared here or
    // getCurrentFocusedWidget and the key handler would use a destroyed widget.
    if (s_focusedWidget == this) s_focusedWidget = nullptr;
    // In a destructor this call runs Widget's own version, not a subclass override. It takes the
    // touch listener, which was registered with this widget, out of the dispatcher.
    setTouchEnabled(false);
    for (LayoutParameter*& p : _layoutParameters) making::dropRef(p);
}

bool Widget::init() {
    // The brightness style starts as NONE although _bright starts as true; this call brings it to
    // NORMAL and runs the press-state hook once.
    setBright(true);
    return true;
}

void Widget::setBright(bool bright) {
    _bright = bright;
    // A widget that is not bright has style NONE whatever its highlight. _highlight itself is
    // kept, so turning brightness back on during a press gives HIGHLIGHT again.
    _brightStyle = bright ? (_highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL) : BrightStyle::NONE;
    onPressStateChanged();
}

void Widget::setHighlighted(bool highlight) {
    // Moves call this repeatedly with the same value; the early return keeps onPressStateChanged
    // from running when nothing changed.
    if (highlight == _highlight) return;
    _highlight = highlight;
    if (_bright) _brightStyle = highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL;
    onPressStateChanged();
}

// The anchor is a fraction of the size: at x = 100 with anchor 0.5 and width 80, the left edge is
// 60 and the right edge 140. Scale and rotation are not counted.
float Widget::getLeftBoundary() const { return getPosition().x - getAnchorPoint().x * _contentSize.width; }
float Widget::getBottomBoundary() const { return getPosition().y - getAnchorPoint().y * _contentSize.height; }
float Widget::getRightBoundary() const { return getLeftBoundary() + _contentSize.width; }
float Widget::getTopBoundary() const { return getBottomBoundary() + _contentSize.height; }

Vec2 Widget::getWorldPosition() const { return convertToWorldSpace(getAnchorPointInPoints()); }

Size Widget::parentSize() const { return _parent ? _parent->getContentSize() : Size(); }

namespace {
// A parent with no extent gives 0 instead of a division by zero, so stored percents stay finite.
float ratio(float part, float whole) { return whole > 0 ? part / whole : 0; }
} // namespace

// Keeps the percent in step with the absolute position: at (100, 50) in a 400 by 200 parent it
// becomes (0.25, 0.25). This also holds for the PERCENT type, so a position set directly survives
// the next resize as a proportion.
void Widget::setPosition(const Vec2& position) {
    if (_parent) {
        const Size ps = parentSize();
        _positionPercent = Vec2(ratio(position.x, ps.width), ratio(position.y, ps.height));
    }
    // The base setter is called by name because this class overrides setPosition.
    ProtectedNode::setPosition(position);
}

void Widget::setPositionPercent(const Vec2& percent) {
    // Stored even when it can't be applied yet. Without a parent, it takes effect when
    // updateSizeAndPosition runs on attaching or entering. With the ABSOLUTE type, the next
    // setPosition under a parent or update pass replaces it with the value worked out from the
    // position.
    _positionPercent = percent;
    if (_parent && _positionType == PositionType::PERCENT) {
        const Size ps = parentSize();
        ProtectedNode::setPosition(Vec2(ps.width * percent.x, ps.height * percent.y));
    }
}

void Widget::setPositionType(PositionType type) {
    _positionType = type;
    if (_parent) updateSizeAndPosition();
}

void Widget::setContentSize(const Size& size) {
    // The requested size is remembered apart from the size in use. When _ignoreSize is set, the
    // content size comes from getVirtualRendererSize instead, and _customSize still holds what the
    // caller asked for.
    _customSize = size;
    ProtectedNode::setContentSize(_ignoreSize ? getVirtualRendererSize() : size);
    // Only the ABSOLUTE type derives the percent from the size. For PERCENT the percent is the
    // source, and working it out again here would overwrite it, for example with 0 while the
    // parent has no extent.
    if (_parent && _sizeType == SizeType::ABSOLUTE) {
        const Size ps = parentSize();
        _sizePercent = Vec2(ratio(size.width, ps.width), ratio(size.height, ps.height));
    }
    onSizeChanged();
}

void Widget::setSizePercent(const Vec2& percent) {
    _sizePercent = percent;
    if (_parent && _sizeType == SizeType::PERCENT) {
        const Size ps = parentSize();
        // Goes through the virtual setContentSize, so the custom size, subclass overrides and the
        // children's update all follow the new percent.
        setContentSize(Size(ps.width * percent.x, ps.height * percent.y));
    }
}

void Widget::setSizeType(SizeType type) {
    _sizeType = type;
    if (_parent) updateSizeAndPosition();
}

void Widget::ignoreContentAdaptWithSize(bool ignore) {
    _ignoreSize = ignore;
    // Applies the requested size again: turning the flag off brings back the size last asked for,
    // and turning it on switches to the renderer's size.
    setContentSize(_customSize);
}

void Widget::updateSizeAndPosition() { updateSizeAndPosition(parentSize()); }

// For each of size and position, one of the two forms is the source and the other is derived from
// it. In a 400 by 200 parent, a PERCENT size of (0.5, 0.25) gives 200 by 50, while an ABSOLUTE
// size of 100 by 50 gives the percent (0.25, 0.25).
void Widget::updateSizeAndPosition(const Size& ps) {
    if (_sizeType == SizeType::PERCENT) {
        const Vec2 percent = _sizePercent;
        // This reaches onSizeChanged, which updates the widget children in turn, so a resize
        // travels down the tree. It stops at a child of ABSOLUTE size, whose branch below only
        // refreshes the percent.
        setContentSize(Size(ps.width * percent.x, ps.height * percent.y));
    } else {
        _sizePercent = Vec2(ratio(_customSize.width, ps.width), ratio(_customSize.height, ps.height));
    }
    if (_positionType == PositionType::PERCENT) {
        ProtectedNode::setPosition(Vec2(ps.width * _positionPercent.x, ps.height * _positionPercent.y));
    } else {
        _positionPercent = Vec2(ratio(getPosition().x, ps.width), ratio(getPosition().y, ps.height));
    }
}

void Widget::onSizeChanged() {
    // The size is copied so that every child is measured against the same value, even if an update
    // changes this widget's size on the way.
    const Size size = _contentSize;
    for (Node* child : getChildren()) {
        if (auto* widget = dynamic_cast<Widget*>(child)) widget->updateSizeAndPosition(size);
    }
}

void Widget::addChild(Node* child, int localZOrder, const std::string& name) {
    ProtectedNode::addChild(child, localZOrder, name);
    auto* widget = dynamic_cast<Widget*>(child);
    // The parent check skips a child that the base call did not attach to this widget, which would
    // otherwise be measured against the wrong parent.
    if (widget && widget->getParent() == this) widget->updateSizeAndPosition(_contentSize);
}

void Widget::onEnter() {
    // addChild and onSizeChanged above serve only widgets held by a widget. Under another kind of
    // node, this is where the percents are matched to the parent's current size, before the base
    // class enters the children.
    if (_parent) updateSizeAndPosition();
    ProtectedNode::onEnter();
}

// ---- Touches ------------------------------------------------------------------------

void Widget::setTouchEnabled(bool enabled) {
    // Without this return, enabling twice would overwrite _touchListener and leave the first
    // listener registered with nothing here pointing to it.
    if (enabled == _touchEnabled) return;
    _touchEnabled = enabled;
    if (enabled) {
        _touchListener = makeRetainedTouchListener(this, _swallowTouches);
        getEventDispatcher()->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else if (_touchListener) {
        // The listener is removed from the dispatcher before the reference held here is dropped,
        // so it is still alive for the call.
        getEventDispatcher()->removeEventListener(_touchListener);
        making::dropRef(_touchListener);
    }
}

void Widget::setSwallowTouches(bool swallow) {
    _swallowTouches = swallow;
    // A live listener has its own copy of the flag, so both are changed. With no listener, the
    // stored flag is handed over when touches are next enabled.
    if (_touchListener) _touchListener->setSwallowTouches(swallow);
}

bool Widget::isSwallowTouches() const { return _touchListener ? _touchListener->isSwallowTouches() : _swallowTouches; }

bool Widget::hitTest(const Vec2& point, const Camera*, Vec3* nodePoint) const {
    const Vec2 local = convertToNodeSpace(point);
    // Written before the test, so the caller gets the node-space point for a miss as well as a
    // hit.
    if (nodePoint) *nodePoint = Vec3(local.x, local.y, 0);
    return Rect(0, 0, _contentSize.width, _contentSize.height).containsPoint(local);
}

bool Widget::isClippingParentContainsPoint(const Vec2& point) { return clippingAncestorsContain(this, point); }

bool Widget::isAncestorsEnabled() const {
    for (Node* p = _parent; p; p = p->getParent()) {
        // Nodes that are not widgets have no enabled state and are passed over, but the walk goes
        // on above them. The visibility walk below, in contrast, asks every ancestor.
        auto* widget = dynamic_cast<Widget*>(p);
        if (widget && !widget->isEnabled()) return false;
    }
    return true;
}

bool Widget::isAncestorsVisible() const {
    for (Node* p = _parent; p; p = p->getParent()) {
        if (!p->isVisible()) return false;
    }
    return true;
}

// The callback is copied before the call and the widget kept alive, so a handler may replace its
// own listener or remove (and so let go of) its own widget.
void Widget::touchEvent(TouchEventType type) {
    RefKeeper keep(this);
    if (_touchEventCallback) {
        ccWidgetTouchCallback callback = _touchEventCallback;
        callback(this, type);
    }
    // The click follows the touch callback for ENDED. The listener is read only now, so a click
    // listener set or cleared by that touch callback already counts for this touch.
    if (type == TouchEventType::ENDED && _clickEventListener) {
        ccWidgetClickCallback callback = _clickEventListener;
        callback(this);
    }
}

bool Widget::onTouchBegan(Touch* touch, Event*) {
    _hitted = false;
    if (isVisible() && isEnabled() && isAncestorsEnabled() && isAncestorsVisible()) {
        _touchBeganPosition = touch->getLocation();
        // The clipping test stops presses on a part of the widget that a clipping ancestor has
        // scrolled or cut out of view, though the point lies inside its own rectangle.
        _hitted = hitTest(_touchBeganPosition, nullptr, nullptr) && isClippingParentContainsPoint(_touchBeganPosition);
    }
    if (!_hitted) return false;
    RefKeeper keep(this);
    _clickModel = true;
    setHighlighted(true);
    // Ancestors hear of the touch before the widget's own callback does. The click model and
    // highlight are already set, so an ancestor that calls interruptClickModel here is not
    // overruled afterwards.
    if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::BEGAN, this, touch);
    touchEvent(TouchEventType::BEGAN);
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*) {
    RefKeeper keep(this);
    _touchMovePosition = touch->getLocation();
    // The distance is measured in a straight line from where the touch began, and must be
    // exceeded. With a limit of 10 and a start at (100, 100), moving to (106, 108) is exactly 10
    // and keeps the click; (107, 108) is about 10.6 and ends it.
    if (_clickModel && _controlTouchDistanceEnabled &&
        std::hypot(_touchMovePosition.x - _touchBeganPosition.x, _touchMovePosition.y - _touchBeganPosition.y) >
            static_cast<float>(_controlTouchDistance)) {
        interruptClickModel();
    }
    // While the click model holds, the highlight follows the finger: it goes off outside the
    // widget and returns on coming back. Once the click model has ended, it stays off for the rest
    // of the touch.
    setHighlighted(_clickModel && hitTest(_touchMovePosition, nullptr, nullptr) &&
                   isClippingParentContainsPoint(_touchMovePosition));
    if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::MOVED, this, touch);
    touchEvent(TouchEventType::MOVED);
}

void Widget::onTouchEnded(Touch* touch, Event*) {
    RefKeeper keep(this);
    _touchEndPosition = touch->getLocation();
    if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::ENDED, this, touch);
    // Read after the ancestors were told and before the highlight is cleared. An ancestor that
    // interrupts the click model in its ENDED handler thereby turns this touch into CANCELED, and
    // no click follows.
    const bool inside = _highlight;
    setHighlighted(false);
    _clickModel = false;
    touchEvent(inside ? TouchEventType::ENDED : TouchEventType::CANCELED);
}

void Widget::onTouchCancelled(Touch* touch, Event*) {
    RefKeeper keep(this);
    setHighlighted(false);
    _clickModel = false;
    if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::CANCELED, this, touch);
    touchEvent(TouchEventType::CANCELED);
}

// An ancestor passes the event on only if it propagates too. The climb ends at the first one that
// does not, or at a parent that is not a widget; `sender` remains the widget that was touched.
void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
    if (_propagateTouchEvents) propagateTouchEvent(event, sender, touch);
}

void Widget::propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
    if (auto* parent = dynamic_cast<Widget*>(_parent)) parent->interceptTouchEvent(event, sender, touch);
}

void Widget::interruptClickModel() {
    if (!_clickModel) return;
    // Cleared before the highlight changes, so onPressStateChanged already sees the click as over.
    _clickModel = false;
    setHighlighted(false);
}

// ---- Layout parameters ----------------------------------------------------------------

void Widget::setLayoutParameter(LayoutParameter* parameter) {
    if (!parameter) return;
    // The kind's number is the index, so the three values of LayoutParameter::Type must match the
    // three slots of the array. Setting a parameter replaces only the one of the same kind.
    LayoutParameter*& slot = _layoutParameters[static_cast<int>(parameter->getLayoutType())];
    // Retained before the old one is released: if the same parameter is set again, releasing first
    // could destroy it.
    parameter->retain();
    if (slot) slot->release();
    slot = parameter;
    _layoutParameterType = parameter->getLayoutType();
    if (auto* layout = dynamic_cast<Layout*>(_parent)) layout->requestDoLayout();
}

LayoutParameter* Widget::getLayoutParameter() const { return getLayoutParameter(_layoutParameterType); }

// Null for a kind that was never set.
LayoutParameter* Widget::getLayoutParameter(LayoutParameter::Type type) const {
    return _layoutParameters[static_cast<int>(type)];
}

// ---- Cloning --------------------------------------------------------------------------

Widget* Widget::clone() {
    Widget* copy = createCloneInstance();
    copy->copyProperties(this);
    // Children come last because addChild measures them against this widget's content size, which
    // copyProperties has just set.
    copy->copyClonedWidgetChildren(this);
    return copy;
}

Widget* Widget::createCloneInstance() { return create(); }

void Widget::copyClonedWidgetChildren(Widget* model) {
    for (Node* child : model->getChildren()) {
        // Each child is cloned with its own subtree through the virtual steps of its class.
        // Children that are not widgets are left out of the copy.
        if (auto* widget = dynamic_cast<Widget*>(child)) addChild(widget->clone(), widget->getLocalZOrder());
    }
}

void Widget::copyProperties(Widget* model) {
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    setSwallowTouches(model->isSwallowTouches());
    _propagateTouchEvents = model->_propagateTouchEvents;
    _controlTouchDistance = model->_controlTouchDistance;
    _controlTouchDistanceEnabled = model->_controlTouchDistanceEnabled;
    setLocalZOrder(model->getLocalZOrder());
    setTag(model->getTag());
    setName(model->getName());
    setActionTag(model->getActionTag());
    _ignoreSize = model->_ignoreSize;
    _unifySize = model->_unifySize;
    _sizeType = model->_sizeType;
    _sizePercent = model->_sizePercent;
    _positionType = model->_positionType;
    _positionPercent = model->_positionPercent;
    _customSize = model->_customSize;
    // The base setters take over the size and position as they are. Widget::setContentSize would
    // replace the _customSize copied just above, which differs from the content size when
    // _ignoreSize is set.
    ProtectedNode::setContentSize(model->getContentSize());
    ProtectedNode::setPosition(model->getPosition());
    setAnchorPoint(model->getAnchorPoint());
    setScaleX(model->getScaleX());
    setScaleY(model->getScaleY());
    setRotation(model->getRotation());
    setOpacity(model->getOpacity());
    setColor(model->getColor());
    setCascadeColorEnabled(model->isCascadeColorEnabled());
    setCascadeOpacityEnabled(model->isCascadeOpacityEnabled());
    setFlippedX(model->isFlippedX());
    setFlippedY(model->isFlippedY());
    setFocusEnabled(model->isFocusEnabled());
    _callbackName = model->_callbackName;
    _callbackType = model->_callbackType;
    _usingLayoutComponent = model->_usingLayoutComponent;
    // The copy shares the model's handlers, but touchEvent passes the widget itself, so they
    // receive the clone as sender.
    _touchEventCallback = model->_touchEventCallback;
    _clickEventListener = model->_clickEventListener;
    for (int type = 0; type < 3; ++type) {
        if (LayoutParameter* p = model->_layoutParameters[type]) setLayoutParameter(p->clone());
    }
    // Each setLayoutParameter call in the loop made its own kind the current one, so the model's
    // choice has to be restored after it.
    _layoutParameterType = model->_layoutParameterType;
    copySpecialProperties(model);
}

std::string Widget::getDescription() const { return "<Widget | tag = " + std::to_string(getTag()) + ">"; }

// ---- Focus --------------------------------------------------------------------------

void Widget::setFocused(bool focused) {
    _focused = focused;
    if (focused) {
        s_focusedWidget = this;
    } else if (s_focusedWidget == this) {
        // Only the holder clears the shared pointer; unfocusing another widget leaves the present
        // focus alone.
        s_focusedWidget = nullptr;
    }
}

Widget* Widget::getCurrentFocusedWidget() { return s_focusedWidget; }

Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current) {
    // A handler set on the widget takes precedence over the layout. It is copied first so that it
    // may replace itself while running.
    if (onNextFocusedWidget) {
        auto pick = onNextFocusedWidget;
        return pick(direction);
    }
    if (auto* layout = dynamic_cast<Layout*>(_parent)) return layout->findNextFocusedWidget(direction, this);
    return this;
}

void Widget::requestFocus() {
    if (this == s_focusedWidget) return;
    dispatchFocusEvent(s_focusedWidget, this);
}

void Widget::dispatchFocusEvent(Widget* lost, Widget* got) {
    // A caller may name a widget that no longer has the focus; the real holder is then used, so it
    // is the one that gets unfocused.
    if (lost && !lost->isFocused()) lost = s_focusedWidget;
    if (lost == got) return;
    // Focus listeners may remove either widget from the scene; both are kept alive until the
    // dispatch is over.
    RefKeeper keepLost(lost), keepGot(got);
    if (got) got->onFocusChange(lost, got);
    else if (lost) lost->onFocusChange(lost, got);
    // Sent after the focus has moved, so a listener that asks getCurrentFocusedWidget gets the new
    // holder. The event lives on the stack and must not be kept by listeners.
    EventFocus event(lost, got);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void Widget::onFocusChange(Widget* lost, Widget* got) {
    if (lost) lost->setFocused(false);
    if (got) got->setFocused(true);
}

void Widget::enableDpadNavigation(bool enable) {
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (!enable) {
        if (s_dpadListener) dispatcher->removeEventListener(s_dpadListener);
        making::dropRef(s_dpadListener);
        return;
    }
    // Enabling again changes nothing, so one key press never moves the focus twice.
    if (s_dpadListener) return;
    s_dpadListener = EventListenerKeyboard::create();
    s_dpadListener->retain();
    s_dpadListener->onKeyPressed = [](EventKeyboard::KeyCode key, Event*) {
        using K = EventKeyboard::KeyCode;
        FocusDirection direction;
        switch (key) {
        case K::KEY_DPAD_LEFT: case K::KEY_LEFT_ARROW: direction = FocusDirection::LEFT; break;
        case K::KEY_DPAD_RIGHT: case K::KEY_RIGHT_ARROW: direction = FocusDirection::RIGHT; break;
        case K::KEY_DPAD_UP: case K::KEY_UP_ARROW: direction = FocusDirection::UP; break;
        case K::KEY_DPAD_DOWN: case K::KEY_DOWN_ARROW: direction = FocusDirection::DOWN; break;
        default: return;
        }
        Widget* current = s_focusedWidget;
        // The keys only move an existing focus: with nothing focused they do nothing, so some
        // widget must first get it through requestFocus or the like.
        if (!current) return;
        Widget* next = current->findNextFocusedWidget(direction, current);
        if (next && next != current) current->dispatchFocusEvent(current, next);
    };
    dispatcher->addEventListenerWithFixedPriority(s_dpadListener, 1);
}

// ---- Helper ---------------------------------------------------------------------------

namespace {
template <class Match>
Widget* seek(Widget* root, const Match& match) {
    if (!root) return nullptr;
    if (match(root)) return root;
    for (Node* child : root->getChildren()) {
        // A child that is not a widget becomes null in the cast and ends that branch, so widgets
        // below it are not found. Among several matches the first in depth-first order wins, a
        // parent before its children.
        if (Widget* found = seek(dynamic_cast<Widget*>(child), match)) return found;
    }
    return nullptr;
}

bool s_layoutSystemActive = true;
} // namespace

Widget* Helper::seekWidgetByTag(Widget* root, int tag) {
    return seek(root, [tag](Widget* w) { return w->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name) {
    return seek(root, [&name](Widget* w) { return w->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag) {
    return seek(root, [tag](Widget* w) { return w->getActionTag() == tag; });
}

std::string Helper::getSubStringOfUTF8String(const std::string& text, std::string::size_type start,
                                             std::string::size_type length) {
    // Byte offsets of each character start; continuation bytes (10xxxxxx) never start one.
    std::vector<std::string::size_type> starts;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    // Also covers empty text, which has no character starts.
    if (start >= starts.size()) return "";
    const std::string::size_type from = starts[start];
    // Compared by subtraction, because start + length could overflow when the caller passes npos
    // to mean the rest. In "aé中b" the starts are 0, 1, 3 and 6; start 1 with length 2 gives last =
    // 3 and bytes 1 to 5, "é中".
    const std::string::size_type last = length >= starts.size() - start ? starts.size() : start + length;
    const std::string::size_type to = last >= starts.size() ? text.size() : starts[last];
    return text.substr(from, to - from);
}

void Helper::changeLayoutSystemActiveState(bool active) { s_layoutSystemActive = active; }
bool Helper::isLayoutSystemActive() { return s_layoutSystemActive; }

void Helper::doLayout(Node* node) {
    // The switch is shared by the whole program: while it is off, doLayout does nothing for any
    // node.
    if (!node || !s_layoutSystemActive) return;
    for (Node* child : node->getChildren()) {
        if (auto* component = dynamic_cast<LayoutComponent*>(child->getComponent(LayoutComponent::COMPONENT_NAME))) {
            component->refreshLayout();
        }
    }
}

Rect Helper::restrictCapInsetRect(const Rect& capInsets, const Size& textureSize) {
    float x = std::fmax(0.f, std::fmin(capInsets.origin.x, textureSize.width));
    float y = std::fmax(0.f, std::fmin(capInsets.origin.y, textureSize.height));
    // The size is limited by the room left after the clamped origin. In a 64 by 64 texture, insets
    // at (10, 10) of 100 by 20 become 54 by 20 at the same origin.
    float width = std::fmax(0.f, std::fmin(capInsets.size.width, textureSize.width - x));
    float height = std::fmax(0.f, std::fmin(capInsets.size.height, textureSize.height - y));
    return Rect(x, y, width, height);
}

Rect Helper::convertBoundingBoxToScreen(Node* node) {
    if (!node) return Rect();
    const Size size = node->getContentSize();
    const Vec2 origin = node->convertToWorldSpace(Vec2(0, 0));
    const Vec2 corner = node->convertToWorldSpace(Vec2(size.width, size.height));
    float scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    if (GLView* view = Director::getInstance()->getOpenGLView()) {
        scaleX = view->getScaleX();
        scaleY = view->getScaleY();
        offsetX = view->getViewPortRect().origin.x;
        offsetY = view->getViewPortRect().origin.y;
    }
    // A negative scale can swap the two corners, so the smaller coordinate is taken as the edge
    // and the extent is made positive. For x values 300 and 200 with view scale 2 and offset 10,
    // the left edge is 410 and the width 200.
    const float left = std::fmin(origin.x, corner.x), bottom = std::fmin(origin.y, corner.y);
    return Rect(left * scaleX + offsetX, bottom * scaleY + offsetY, std::fabs(corner.x - origin.x) * scaleX,
                std::fabs(corner.y - origin.y) * scaleY);
}

} // namespace ui
} // namespace cc
