// The item list: a scroll view whose widgets are arranged one after another, with selection
// and magnetic alignment.
#pragma once
#include "engine/ui/UIScrollView.h"
#include <functional>

namespace cc {
namespace ui {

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
    static constexpr int kSelectionStarted = kScrollEvents, kSelectionEnded = kScrollEvents + 1;
    void callHandlers(int event) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    void onSizeChanged() override;
    void onAutoScrollEnded() override;
    void onReleased(const Vec2& velocity, bool heldLong) override;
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

} // namespace ui
} // namespace cc
