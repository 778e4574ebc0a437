// The user-interface base widget: states, touch and click, focus, size and position types, cloning;
// the layout parameters a widget carries, and the helper that searches widget trees.
#pragma once
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/ParallaxNode.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/text/Label.h"
#include "engine/base/Types.h"
#include <functional>
#include <string>

namespace cc {

class Camera;
class Event;
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class Touch;

// A file that a widget draws: its resource type (Widget::TextureResType), the texture file and the
// sprite-sheet file it came from (empty for a plain file).
struct ResourceData {
    int type = 0;
    std::string file;
    std::string plist;
};

namespace ui {

// Space kept around a widget by the layouts.
struct Margin {
    float left = 0, top = 0, right = 0, bottom = 0;
    Margin() = default;
    Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    bool equals(const Margin& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};

// How a widget sits in the layout that holds it. The kind matches the layout's type.
class LayoutParameter : public Ref {
public:
    enum class Type { NONE = 0, LINEAR = 1, RELATIVE = 2 };
    static LayoutParameter* create();
    LayoutParameter() = default;
    void setMargin(const Margin& margin) { _margin = margin; }
    const Margin& getMargin() const { return _margin; }
    Type getLayoutType() const { return _layoutParameterType; }
    // A new parameter of the receiver's own kind with its values (autoreleased).
    LayoutParameter* clone();
    virtual LayoutParameter* createCloneInstance();
    virtual void copyProperties(LayoutParameter* model);

protected:
    Margin _margin;
    Type _layoutParameterType = Type::NONE;
};

class LinearLayoutParameter : public LayoutParameter {
public:
    // NONE behaves as LEFT in vertical layouts and as TOP in horizontal ones.
    enum class LinearGravity { NONE = 0, LEFT, TOP, RIGHT, BOTTOM, CENTER_VERTICAL, CENTER_HORIZONTAL };
    static LinearLayoutParameter* create();
    LinearLayoutParameter() { _layoutParameterType = Type::LINEAR; }
    void setGravity(LinearGravity gravity) { _linearGravity = gravity; }
    LinearGravity getGravity() const { return _linearGravity; }
    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

private:
    LinearGravity _linearGravity = LinearGravity::NONE;
};

class RelativeLayoutParameter : public LayoutParameter {
public:
    // PARENT_*: against the layout's edges; LOCATION_*: beside the sibling whose relative name is
    // the parameter's relative-to-widget name.
    enum class RelativeAlign {
        NONE = 0,
        PARENT_TOP_LEFT, PARENT_TOP_CENTER_HORIZONTAL, PARENT_TOP_RIGHT,
        PARENT_LEFT_CENTER_VERTICAL, CENTER_IN_PARENT, PARENT_RIGHT_CENTER_VERTICAL,
        PARENT_LEFT_BOTTOM, PARENT_BOTTOM_CENTER_HORIZONTAL, PARENT_RIGHT_BOTTOM,
        LOCATION_ABOVE_LEFTALIGN, LOCATION_ABOVE_CENTER, LOCATION_ABOVE_RIGHTALIGN,
        LOCATION_LEFT_OF_TOPALIGN, LOCATION_LEFT_OF_CENTER, LOCATION_LEFT_OF_BOTTOMALIGN,
        LOCATION_RIGHT_OF_TOPALIGN, LOCATION_RIGHT_OF_CENTER, LOCATION_RIGHT_OF_BOTTOMALIGN,
        LOCATION_BELOW_LEFTALIGN, LOCATION_BELOW_CENTER, LOCATION_BELOW_RIGHTALIGN,
    };
    static RelativeLayoutParameter* create();
    RelativeLayoutParameter() { _layoutParameterType = Type::RELATIVE; }
    void setAlign(RelativeAlign align) { _relativeAlign = align; }
    RelativeAlign getAlign() const { return _relativeAlign; }
    void setRelativeToWidgetName(const std::string& name) { _relativeWidgetName = name; }
    const std::string& getRelativeToWidgetName() const { return _relativeWidgetName; }
    void setRelativeName(const std::string& name) { _relativeLayoutName = name; }
    const std::string& getRelativeName() const { return _relativeLayoutName; }
    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

private:
    RelativeAlign _relativeAlign = RelativeAlign::NONE;
    std::string _relativeWidgetName, _relativeLayoutName;
};

class Widget : public ProtectedNode {
public:
    enum class FocusDirection { LEFT = 0, RIGHT, UP, DOWN };
    enum class PositionType { ABSOLUTE = 0, PERCENT };
    enum class SizeType { ABSOLUTE = 0, PERCENT };
    enum class TouchEventType { BEGAN = 0, MOVED, ENDED, CANCELED };
    enum class TextureResType { LOCAL = 0, PLIST = 1 };
    enum class BrightStyle { NONE = -1, NORMAL, HIGHLIGHT };
    using ccWidgetTouchCallback = std::function<void(Ref*, TouchEventType)>;
    using ccWidgetClickCallback = std::function<void(Ref*)>;

    static Widget* create();
    Widget();
    ~Widget() override;
    bool init() override;

    // States. A disabled widget (or one under a disabled widget) takes no touches.
    virtual void setEnabled(bool enabled) {
        _enabled = enabled;
        onPressStateChanged();
    }
    bool isEnabled() const { return _enabled; }
    void setBright(bool bright);
    bool isBright() const { return _bright; }
    virtual void setBrightStyle(BrightStyle style) { _brightStyle = style; }
    BrightStyle getBrightStyle() const { return _brightStyle; }
    bool isHighlighted() const { return _highlight; }
    void setHighlighted(bool highlight);

    // Edges of the widget in its parent, from its position, anchor and size.
    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;
    Vec2 getWorldPosition() const;

    // Position and size types: PERCENT follows the parent's content size.
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override { setPosition(Vec2(x, y)); }
    void setPositionPercent(const Vec2& percent);
    const Vec2& getPositionPercent() const { return _positionPercent; }
    void setPositionType(PositionType type);
    PositionType getPositionType() const { return _positionType; }
    void setContentSize(const Size& size) override;
    virtual void setSizePercent(const Vec2& percent);
    const Vec2& getSizePercent() const { return _sizePercent; }
    void setSizeType(SizeType type);
    SizeType getSizeType() const { return _sizeType; }
    const Size& getCustomSize() const { return _customSize; }
    virtual const Size& getLayoutSize() { return _contentSize; }
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
    void setUnifySizeEnabled(bool enable) { _unifySize = enable; }
    bool isUnifySizeEnabled() const { return _unifySize; }
    // Applies the size and position types against the parent's size (or the given one).
    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);
    virtual Node* getVirtualRenderer() { return this; }
    virtual Size getVirtualRendererSize() const { return _contentSize; }

    virtual void setFlippedX(bool flippedX) { _flippedX = flippedX; }
    virtual bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY) { _flippedY = flippedY; }
    virtual bool isFlippedY() const { return _flippedY; }

    // Touches: a touch-enabled widget listens to the event dispatcher with its place in the scene.
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const;
    void setPropagateTouchEvents(bool propagate) { _propagateTouchEvents = propagate; }
    bool isPropagateTouchEvents() const { return _propagateTouchEvents; }
    const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return _touchMovePosition; }
    const Vec2& getTouchEndPosition() const { return _touchEndPosition; }
    // The point (GL coordinates) inside the content rectangle; `nodePoint` receives it in node space.
    virtual bool hitTest(const Vec2& point, const Camera* camera, Vec3* nodePoint) const;
    // False when an ancestor that clips its children (a layout, a scroll view, a clipping
    // rectangle) does not show them at the point.
    bool isClippingParentContainsPoint(const Vec2& point);
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // A child's touch event offered to its ancestors (when the child propagates).
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    void propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    void addTouchEventListener(const ccWidgetTouchCallback& callback) { _touchEventCallback = callback; }
    void addClickEventListener(const ccWidgetClickCallback& callback) { _clickEventListener = callback; }
    // The click model: set when a touch begins on the widget, ended by a move farther than the
    // control touch distance (when that distance is enabled) or by interruptClickModel.
    bool isClickModel() const { return _clickModel; }
    void interruptClickModel();
    void setControlTouchDistance(int distance) { _controlTouchDistance = distance; }
    int getControlTouchDistance() const { return _controlTouchDistance; }
    void setControlTouchDistanceEnabled(bool enabled) { _controlTouchDistanceEnabled = enabled; }

    // Layout parameters: one of each kind, the last one set answers getLayoutParameter.
    virtual void setLayoutParameter(LayoutParameter* parameter);
    virtual LayoutParameter* getLayoutParameter() const;
    LayoutParameter* getLayoutParameter(LayoutParameter::Type type) const;

    // A new widget of the receiver's class with its state and its widget children (autoreleased).
    Widget* clone();

    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    void setCallbackName(const std::string& name) { _callbackName = name; }
    const std::string& getCallbackName() const { return _callbackName; }
    void setCallbackType(const std::string& type) { _callbackType = type; }
    const std::string& getCallbackType() const { return _callbackType; }
    void setLayoutComponentEnabled(bool enabled) { _usingLayoutComponent = enabled; }
    bool isLayoutComponentEnabled() const { return _usingLayoutComponent; }

    // Focus: one widget at a time has it.
    bool isFocused() const { return _focused; }
    void setFocused(bool focused);
    bool isFocusEnabled() const { return _focusEnabled; }
    void setFocusEnabled(bool enabled) { _focusEnabled = enabled; }
    // The widget that a move in `direction` from `current` reaches: asks the layout that holds
    // this widget; a widget outside layouts keeps the focus.
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    void requestFocus();
    // Moves the focus from `lost` to `got` and tells the focus listeners.
    void dispatchFocusEvent(Widget* lost, Widget* got);
    void onFocusChange(Widget* lost, Widget* got);
    static Widget* getCurrentFocusedWidget();
    // The arrow and d-pad keys move the focus while enabled.
    static void enableDpadNavigation(bool enable);
    std::function<Widget*(FocusDirection)> onNextFocusedWidget;

    std::string getDescription() const override;
    void onEnter() override;
    // A widget child takes its percent size and position from this widget at once.
    using ProtectedNode::addChild;
    void addChild(Node* child, int localZOrder, const std::string& name) override;

protected:
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* model) {}
    virtual void copyClonedWidgetChildren(Widget* model);
    void copyProperties(Widget* model);
    virtual void onSizeChanged();
    // Called after the press state changes (highlight, brightness or enabled).
    virtual void onPressStateChanged() {}
    bool isAncestorsEnabled() const;
    bool isAncestorsVisible() const;
    Size parentSize() const;

    bool _enabled = true, _bright = true, _highlight = false;
    BrightStyle _brightStyle = BrightStyle::NONE;
    bool _touchEnabled = false, _swallowTouches = true, _propagateTouchEvents = true;
    bool _hitted = false, _clickModel = false;
    int _controlTouchDistance = 0;
    bool _controlTouchDistanceEnabled = false;
    EventListenerTouchOneByOne* _touchListener = nullptr;
    Vec2 _touchBeganPosition, _touchMovePosition, _touchEndPosition;
    ccWidgetTouchCallback _touchEventCallback;
    ccWidgetClickCallback _clickEventListener;
    bool _flippedX = false, _flippedY = false;
    PositionType _positionType = PositionType::ABSOLUTE;
    Vec2 _positionPercent;
    SizeType _sizeType = SizeType::ABSOLUTE;
    Vec2 _sizePercent;
    Size _customSize;
    bool _ignoreSize = false, _unifySize = false;
    LayoutParameter* _layoutParameters[3] = {nullptr, nullptr, nullptr};
    LayoutParameter::Type _layoutParameterType = LayoutParameter::Type::NONE;
    int _actionTag = 0;
    std::string _callbackName, _callbackType;
    bool _usingLayoutComponent = false;
    bool _focused = false, _focusEnabled = true;

private:
    void touchEvent(TouchEventType type);
    static Widget* s_focusedWidget;
    static EventListenerKeyboard* s_dpadListener;
};

// Searches and conversions over widget trees.
class Helper {
public:
    // Depth-first through the widget children of `root` (root included); null when none matches.
    static Widget* seekWidgetByTag(Widget* root, int tag);
    static Widget* seekWidgetByName(Widget* root, const std::string& name);
    static Widget* seekActionWidgetByActionTag(Widget* root, int tag);
    // `length` characters of UTF-8 text from character `start` (empty past the end).
    static std::string getSubStringOfUTF8String(const std::string& text, std::string::size_type start,
                                                std::string::size_type length);
    // Applies the layout components of the node's children (and their children).
    static void doLayout(Node* node);
    static void changeLayoutSystemActiveState(bool active);
    static bool isLayoutSystemActive();
    // Cap insets kept inside a texture of the given size.
    static Rect restrictCapInsetRect(const Rect& capInsets, const Size& textureSize);
    // The node's world bounding box in the view's frame pixels.
    static Rect convertBoundingBoxToScreen(Node* node);
};

} // namespace ui
} // namespace cc
