// Scrolling containers: the scroll view (an inner container moved by touches, by timed scrolls
// and jumps, with bounce, inertia and scroll bar state), the item list with its arrangement,
// selection and magnetic alignment, and the pager with its pages and indicator.
#pragma once
#include "engine/ui/UILayout.h"
#include <deque>
#include <functional>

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
    void dispatchEvent(EventType type);
    virtual void onAutoScrollEnded() {}
    virtual void onReleased(const Vec2& velocity);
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

    bool _scrollBarEnabled = true, _scrollBarAutoHide = true;
    Vec2 _verticalBarCorner{2, 2}, _horizontalBarCorner{2, 2};
    float _scrollBarWidth = 4, _scrollBarAutoHideTime = 0.2f, _scrollBarStill = 0;
    Color3B _scrollBarColor{52, 65, 87};
    uint8_t _scrollBarOpacity = 100;

    ccScrollViewCallback _eventCallback;
};

class ListView : public ScrollView {
public:
    enum class Gravity { LEFT = 0, RIGHT, CENTER_HORIZONTAL, TOP, BOTTOM, CENTER_VERTICAL };
    enum class EventType { ON_SELECTED_ITEM_START = 0, ON_SELECTED_ITEM_END };
    enum class MagneticType { NONE = 0, CENTER, BOTH_END, LEFT, RIGHT, TOP, BOTTOM };
    using ccListViewCallback = std::function<void(Ref*, EventType)>;

    static ListView* create();
    static Ref* createInstance();
    ListView();
    ~ListView() override;
    bool init() override;

    // Items: widgets arranged one after another from the top (or the left). An index outside
    // the list is refused (logged) and changes nothing.
    void setItemModel(Widget* model);
    void pushBackDefaultItem();
    void insertDefaultItem(ssize_t index);
    void pushBackCustomItem(Widget* item);
    void insertCustomItem(Widget* item, ssize_t index);
    void removeLastItem();
    void removeItem(ssize_t index);
    void removeAllItems();
    Widget* getItem(ssize_t index) const;
    Vector<Widget*>& getItems() { return _items; }
    ssize_t getIndex(Widget* item) const;

    void setGravity(Gravity gravity);
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemsMargin; }
    void setPadding(float left, float top, float right, float bottom);
    void setLeftPadding(float padding);
    void setTopPadding(float padding);
    void setRightPadding(float padding);
    void setBottomPadding(float padding);
    float getLeftPadding() const { return _leftPadding; }
    float getTopPadding() const { return _topPadding; }
    float getRightPadding() const { return _rightPadding; }
    float getBottomPadding() const { return _bottomPadding; }
    void setScrollDuration(float seconds) { _scrollTime = seconds; }
    float getScrollDuration() const { return _scrollTime; }
    void setDirection(Direction direction) override;

    // After a touch lets go (and its inertia ends), the item nearest the magnetic point is
    // brought to it; without leave to pass the bounds the container stays inside them.
    void setMagneticType(MagneticType type) { _magneticType = type; }
    MagneticType getMagneticType() const { return _magneticType; }
    void setMagneticAllowedOutOfBoundary(bool allowed) { _magneticAllowedOutOfBoundary = allowed; }
    bool getMagneticAllowedOutOfBoundary() const { return _magneticAllowedOutOfBoundary; }

    // Arranges the items when they changed (also at each visit).
    void doLayout() override;

    // A widget child given to the list is its last item; a child taken away leaves the items.
    using ScrollView::addChild;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // Item queries in inner-container coordinates, or by ratios of the view (0,0 bottom-left).
    Widget* getClosestItemToPosition(const Vec2& targetPosition, const Vec2& itemAnchorPoint) const;
    Widget* getClosestItemToPositionInCurrentView(const Vec2& positionRatioInView, const Vec2& itemAnchorPoint) const;
    Widget* getCenterItemInCurrentView() const;
    Widget* getLeftmostItemInCurrentView() const;
    Widget* getRightmostItemInCurrentView() const;
    Widget* getTopmostItemInCurrentView() const;
    Widget* getBottommostItemInCurrentView() const;
    // Brings the item's anchor point to the given ratio of the view.
    void jumpToItem(ssize_t index, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint);
    void scrollToItem(ssize_t index, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint);
    void scrollToItem(ssize_t index, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint, float time);

    // The item last touched (-1 for none).
    ssize_t getCurSelectedIndex() const { return _curSelectedIndex; }
    void setCurSelectedIndex(int index);
    void addEventListener(const ccListViewCallback& callback) { _listViewCallback = callback; }
    using ScrollView::addEventListener;

    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    std::string getDescription() const override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    void onSizeChanged() override;
    void onAutoScrollEnded() override;
    void onReleased(const Vec2& velocity) override;
    bool indexRefused(ssize_t index, ssize_t limit, const char* what) const;
    void listItem(Widget* item, ssize_t index, int localZOrder, const std::string& name);
    Vec2 itemDestination(Widget* item, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint) const;
    virtual void onItemListChanged() {}
    void startMagneticScroll();
    Vec2 magneticAnchor() const;

    Widget* _model = nullptr;
    Vector<Widget*> _items;
    Gravity _gravity = Gravity::CENTER_VERTICAL;
    float _itemsMargin = 0;
    float _leftPadding = 0, _topPadding = 0, _rightPadding = 0, _bottomPadding = 0;
    float _scrollTime = 0.3f;
    MagneticType _magneticType = MagneticType::NONE;
    bool _magneticAllowedOutOfBoundary = true;
    bool _magneticPending = false;
    ssize_t _curSelectedIndex = -1;
    ccListViewCallback _listViewCallback;
};

class ColorShapes;

// The dots under a page view: one per page, the current one in the selected colour. They are
// round dots, or the page view's index-node image when it has one.
class PageViewIndicator : public ProtectedNode {
public:
    static PageViewIndicator* create();
    PageViewIndicator();
    ~PageViewIndicator() override;
    void reset(ssize_t pages, ssize_t selected);
    ssize_t getIndexNodeCount() const { return _count; }
    ssize_t getSelectedIndex() const { return _selected; }
    // The centre of a dot in the indicator's space (its page view's spacing, scale and direction).
    Vec2 dotCentre(ssize_t index) const;
    // The radius of a round dot at scale 1.
    static constexpr float kDotRadius = 6;
    void draw(Renderer* renderer, const Mat4& transform) override;

protected:
    // The image dots are children: they are brought up to date before the visit reaches them.
    void prepareVisit() override;

private:
    void showImages(const ResourceData& image, bool shown);

    ssize_t _count = 0, _selected = -1;
    std::unique_ptr<ColorShapes> _shapes;
    Vector<Node*> _images;  // sprites, protected children while an image is set
    ResourceData _imageShown;
};

class PageView : public ListView {
public:
    enum class EventType { TURNING = 0 };
    using ccPageViewCallback = std::function<void(Ref*, EventType)>;

    static PageView* create();
    static Ref* createInstance();
    PageView();
    ~PageView() override;
    bool init() override;

    // Pages take the view's size; the current page is the one the view rests on.
    void addPage(Widget* page);
    void insertPage(Widget* page, int index);
    void removePage(Widget* page);
    void removePageAtIndex(ssize_t index);
    void removeAllPages();
    // Scrolls to the page over the scroll duration (or the given time) and tells the listener
    // once it rests there; an index past the ends goes to the nearest page.
    void scrollToPage(ssize_t index);
    void scrollToPage(ssize_t index, float time);
    using ListView::scrollToItem;
    void scrollToItem(ssize_t index) { scrollToPage(index); }
    void scrollToItem(ssize_t index, float time) { scrollToPage(index, time); }
    void setCurrentPageIndex(ssize_t index);
    ssize_t getCurrentPageIndex() const { return _currentPageIndex; }
    void setDirection(Direction direction) override;
    void setAutoScrollStopEpsilon(float epsilon) { _autoScrollStopEpsilon = epsilon; }
    void setIsListenAllScrollEvent(bool listen) { _isListenAllScrollEvent = listen; }
    bool isListenAllScrollEvent() const { return _isListenAllScrollEvent; }
    void addEventListener(const ccPageViewCallback& callback) { _pageViewCallback = callback; }

    // Indicator state (none exists until it is enabled).
    void setIndicatorEnabled(bool enabled);
    bool getIndicatorEnabled() const { return _indicator != nullptr; }
    PageViewIndicator* getIndicator() const { return _indicator; }
    void setIndicatorPositionAsAnchorPoint(const Vec2& anchor);
    Vec2 getIndicatorPositionAsAnchorPoint() const { return _indicatorAnchor; }
    void setIndicatorPosition(const Vec2& position);
    Vec2 getIndicatorPosition() const;
    void setIndicatorSpaceBetweenIndexNodes(float space) { _indicatorSpace = space; }
    float getIndicatorSpaceBetweenIndexNodes() const { return _indicatorSpace; }
    void setIndicatorSelectedIndexColor(const Color3B& color) { _selectedColor = color; }
    const Color3B& getIndicatorSelectedIndexColor() const { return _selectedColor; }
    void setIndicatorIndexNodesColor(const Color3B& color) { _indexNodesColor = color; }
    const Color3B& getIndicatorIndexNodesColor() const { return _indexNodesColor; }
    void setIndicatorSelectedIndexOpacity(uint8_t opacity) { _selectedOpacity = opacity; }
    uint8_t getIndicatorSelectedIndexOpacity() const { return _selectedOpacity; }
    void setIndicatorIndexNodesOpacity(uint8_t opacity) { _indexNodesOpacity = opacity; }
    uint8_t getIndicatorIndexNodesOpacity() const { return _indexNodesOpacity; }
    void setIndicatorIndexNodesScale(float scale) { _indexNodesScale = scale; }
    float getIndicatorIndexNodesScale() const { return _indexNodesScale; }
    void setIndicatorIndexNodesTexture(const std::string& fileName, TextureResType type = TextureResType::LOCAL);
    const ResourceData& getIndicatorIndexNodesTexture() const { return _indexNodesTexture; }

    std::string getDescription() const override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void onSizeChanged() override;
    void onAutoScrollEnded() override;
    void onReleased(const Vec2& velocity) override;
    void onItemListChanged() override;
    void refreshIndicator();

    ssize_t _currentPageIndex = -1;
    bool _turningPending = false;
    bool _isListenAllScrollEvent = false;
    PageViewIndicator* _indicator = nullptr;
    Vec2 _indicatorAnchor{0.5f, 0.1f};
    float _indicatorSpace = 23, _indexNodesScale = 1;
    Color3B _selectedColor{100, 100, 255}, _indexNodesColor = Color3B::WHITE;
    uint8_t _selectedOpacity = 255, _indexNodesOpacity = 255;
    ResourceData _indexNodesTexture;
    ccPageViewCallback _pageViewCallback;
};

} // namespace ui
} // namespace cc
