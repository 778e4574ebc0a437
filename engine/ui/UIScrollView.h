// The scroll view: an inner container moved by touches, by timed scrolls and jumps, with bounce,
// inertia and scroll bar state.
#pragma once
#include "engine/ui/UILayout.h"
#include <deque>
#include <functional>
#include <vector>

namespace cc {
namespace ui {

class ScrollView : public Layout {
public:
    enum class Direction { NONE = 0, VERTICAL, HORIZONTAL, BOTH };
    enum class EventType {
        SCROLL_TO_TOP = 0, SCROLL_TO_BOTTOM, SCROLL_TO_LEFT, SCROLL_TO_RIGHT, SCROLLING,
        BOUNCE_TOP, BOUNCE_BOTTOM, BOUNCE_LEFT, BOUNCE_RIGHT, CONTAINER_MOVED,
        SCROLLING_BEGAN, SCROLLING_ENDED, AUTOSCROLL_ENDED,
    };
    using ccScrollViewCallback = std::function<void(Ref*, EventType)>;

    static ScrollView* create();
    static Ref* createInstance();
    ScrollView();
    ~ScrollView() override;
    bool init() override;

    // The container that holds the scrolled children: at least the view's size, anchored at its
    // bottom-left corner; its position runs from (width - inner width, height - inner height) to 0.
    Layout* getInnerContainer() const { return _innerContainer; }
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    void setInnerContainerPosition(const Vec2& position);
    const Vec2& getInnerContainerPosition() const;

    virtual void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }

    // Timed scrolls move the container over the next frames (attenuated: slowing to rest);
    // jumps place it at once. Percentages run from the top (0) down and from the left (0) right.
    virtual void scrollToBottom(float time, bool attenuated);
    virtual void scrollToTop(float time, bool attenuated);
    virtual void scrollToLeft(float time, bool attenuated);
    virtual void scrollToRight(float time, bool attenuated);
    virtual void scrollToTopLeft(float time, bool attenuated);
    virtual void scrollToTopRight(float time, bool attenuated);
    virtual void scrollToBottomLeft(float time, bool attenuated);
    virtual void scrollToBottomRight(float time, bool attenuated);
    virtual void scrollToPercentVertical(float percent, float time, bool attenuated);
    virtual void scrollToPercentHorizontal(float percent, float time, bool attenuated);
    virtual void scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated);
    virtual void jumpToBottom();
    virtual void jumpToTop();
    virtual void jumpToLeft();
    virtual void jumpToRight();
    virtual void jumpToTopLeft();
    virtual void jumpToTopRight();
    virtual void jumpToBottomLeft();
    virtual void jumpToBottomRight();
    virtual void jumpToPercentVertical(float percent);
    virtual void jumpToPercentHorizontal(float percent);
    virtual void jumpToPercentBothDirection(const Vec2& percent);
    virtual void stopAutoScroll();
    float getScrolledPercentVertical() const;
    float getScrolledPercentHorizontal() const;
    Vec2 getScrolledPercentBothDirection() const;

    void setBounceEnabled(bool enabled) { _bounceEnabled = enabled; }
    bool isBounceEnabled() const { return _bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return _inertiaScrollEnabled; }
    bool isScrolling() const { return _scrolling; }
    bool isAutoScrolling() const { return _autoScrolling; }
    void setStrictAngleControlEnabled(bool enabled) { _strictAngleControl = enabled; }
    bool isStrictAngleControlEnabled() const { return _strictAngleControl; }
    void interruptTouchStatus() { _touchInterrupted = true; }
    bool isTouchInterrupted() const { return _touchInterrupted; }
    // A release glides on with inertia only when the touch was held no longer than this
    // (seconds of frame time from the press); a longer drag stops where it is released.
    void setTouchTotalTimeThreshold(float seconds) { _touchTotalTimeThreshold = seconds; }
    float getTouchTotalTimeThreshold() const { return _touchTotalTimeThreshold; }

    // Scroll bars: their state (they are drawn by nothing here). A bar shows while the container
    // moves and, with auto-hide, fades out once it has been still for the auto-hide time.
    void setScrollBarEnabled(bool enabled) { _scrollBarEnabled = enabled; }
    bool isScrollBarEnabled() const { return _scrollBarEnabled; }
    void setScrollBarPositionFromCorner(const Vec2& position);
    void setScrollBarPositionFromCornerForVertical(const Vec2& position) { _verticalBarCorner = position; }
    Vec2 getScrollBarPositionFromCornerForVertical() const { return _verticalBarCorner; }
    void setScrollBarPositionFromCornerForHorizontal(const Vec2& position) { _horizontalBarCorner = position; }
    Vec2 getScrollBarPositionFromCornerForHorizontal() const { return _horizontalBarCorner; }
    void setScrollBarWidth(float width) { _scrollBarWidth = width; }
    float getScrollBarWidth() const { return _scrollBarWidth; }
    void setScrollBarColor(const Color3B& color) { _scrollBarColor = color; }
    const Color3B& getScrollBarColor() const { return _scrollBarColor; }
    void setScrollBarOpacity(uint8_t opacity) { _scrollBarOpacity = opacity; }
    uint8_t getScrollBarOpacity() const { return _scrollBarOpacity; }
    void setScrollBarAutoHideEnabled(bool enabled) { _scrollBarAutoHide = enabled; }
    bool isScrollBarAutoHideEnabled() const { return _scrollBarAutoHide; }
    void setScrollBarAutoHideTime(float seconds) { _scrollBarAutoHideTime = seconds; }
    float getScrollBarAutoHideTime() const { return _scrollBarAutoHideTime; }
    // The opacity a bar shows now: full while moving, 0 once auto-hidden.
    uint8_t getScrollBarShownOpacity() const;

    virtual void addEventListener(const ccScrollViewCallback& callback) { _eventCallback = callback; }

    // Children given to the scroll view go into its inner container.
    using Layout::addChild;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    void update(float dt) override;
    std::string getDescription() const override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    void onSizeChanged() override;

    // The lowest container position in each axis (the highest is 0).
    Vec2 minContainerPosition() const;
    // How far the container is past its bounds (positive: pushed up or right).
    Vec2 outOfBoundary(const Vec2& position) const;
    Vec2 clampToBoundary(const Vec2& position) const;
    Vec2 directionMask(const Vec2& delta) const;
    // Moves the container and tells the listener what happened.
    void moveInnerContainer(const Vec2& delta);
    void startAutoScrollTo(const Vec2& destination, float time, bool attenuated);
    // Tells the listener; a page view listening to all scroll events tells its own too.
    void dispatchEvent(EventType type) { raiseEvent(static_cast<int>(type)); }
    // The view's events by number: the EventType values, then those of the list and page views.
    static constexpr int kScrollEvents = static_cast<int>(EventType::AUTOSCROLL_ENDED) + 1;
    // Calls the handlers of `event` now. While one of the view's handlers runs, an event it
    // raises (by scrolling the view again, say) waits until the handler returns instead, then
    // comes once, in the order raised; what those deliveries raise in turn waits for the view's
    // next frame. A handler that always scrolls again thus sees its events frame by frame,
    // rather than nesting without end.
    void raiseEvent(int event);
    // Calls the view's handlers of `event` (the list and page views add theirs).
    virtual void callHandlers(int event);
    virtual void onAutoScrollEnded() {}
    // `heldLong`: the touch was held longer than the touch time threshold.
    virtual void onReleased(const Vec2& velocity, bool heldLong);
    void startBounceBack();

    void handlePress(Touch* touch);
    void handleMove(Touch* touch);
    void handleRelease(Touch* touch);

    Layout* _innerContainer = nullptr;
    Direction _direction = Direction::VERTICAL;
    bool _bounceEnabled = false, _inertiaScrollEnabled = true;
    bool _scrolling = false, _autoScrolling = false, _strictAngleControl = false, _touchInterrupted = false;
    bool _pressed = false;
    float _touchTotalTimeThreshold = 0.5f;
    float _autoScrollStopEpsilon = 0.0001f;

    // The auto scroll in progress.
    Vec2 _autoScrollStart, _autoScrollDelta;
    float _autoScrollTime = 0, _autoScrollElapsed = 0;
    bool _autoScrollAttenuated = false;

    // Recent touch moves and the time between them, for the release velocity.
    Vec2 _lastTouchPoint, _touchStartPoint;
    std::deque<std::pair<Vec2, float>> _moves;
    float _sinceLastMove = 0;
    // Frame time since the press of the touch under way (or the last one).
    float _touchHeldTime = 0;

    bool _scrollBarEnabled = true, _scrollBarAutoHide = true;
    Vec2 _verticalBarCorner{2, 2}, _horizontalBarCorner{2, 2};
    float _scrollBarWidth = 4, _scrollBarAutoHideTime = 0.2f, _scrollBarStill = 0;
    Color3B _scrollBarColor{52, 65, 87};
    uint8_t _scrollBarOpacity = 100;

    ccScrollViewCallback _eventCallback;

private:
    void deliverWaitingEvents();
    bool _inHandler = false;
    // Events raised while a handler ran, at most one of each, in the order raised.
    std::vector<int> _waitingEvents;
};

} // namespace ui
} // namespace cc
