// The pager: a list whose items are pages the size of the view, turned by swipes or from code,
// with its page indicator's settings.
#pragma once
#include "engine/ui/UIListView.h"
#include <functional>

namespace cc {
namespace ui {

class PageViewIndicator;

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
    // Listening to all scroll events, the page view's listener hears every scroll event the view
    // sends (ScrollView::EventType's numbers), not only its turns (TURNING, after the turn's
    // AUTOSCROLL_ENDED).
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
    static constexpr int kTurned = kSelectionEnded + 1;
    void callHandlers(int event) override;
    void onReleased(const Vec2& velocity, bool heldLong) override;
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
