// The pager: pages, the current page, page turning, indicator state.
#include "engine/base/internal/Making.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIPageViewIndicator.h"
#include <algorithm>
#include <cmath>

namespace cc {
namespace ui {

using making::autoreleasedIf;

namespace {
const Vec2 kCenter(0.5f, 0.5f);
// The point at the given ratio of a size (0,0 bottom-left).
Vec2 atRatio(const Vec2& ratio, const Size& size) { return Vec2(ratio.x * size.width, ratio.y * size.height); }
} // namespace

PageView* PageView::create() {
    auto* view = new PageView();
    return autoreleasedIf(view, view->init());
}

Ref* PageView::createInstance() { return create(); }

PageView::PageView() = default;
PageView::~PageView() = default;

// Turns the vertical list set up by the base into a horizontal pager. Inertia is off because
// onReleased itself chooses the page on which a drag comes to rest.
bool PageView::init() {
    if (!ListView::init()) return false;
    setDirection(Direction::HORIZONTAL);
    setMagneticType(MagneticType::CENTER);
    setMagneticAllowedOutOfBoundary(false);
    setInertiaScrollEnabled(false);
    setScrollBarEnabled(false);
    _autoScrollStopEpsilon = 0.001f;
    return true;
}

void PageView::setDirection(Direction direction) { ListView::setDirection(direction); }

void PageView::addPage(Widget* page) {
    if (page) insertPage(page, static_cast<int>(_items.size()));
}

void PageView::insertPage(Widget* page, int index) {
    if (!page) return;
    // The page is resized only when the insertion will go through, so a refused or already listed
    // page keeps its size.
    if (_items.getIndex(page) < 0 && index >= 0 && index <= _items.size()) page->setContentSize(_contentSize);
    insertCustomItem(page, index);
}

void PageView::removePage(Widget* page) {
    const ssize_t index = getIndex(page);
    // A widget that is not a page, or null, is ignored without a log line.
    if (index >= 0) removeItem(index);
}

void PageView::removePageAtIndex(ssize_t index) { removeItem(index); }
void PageView::removeAllPages() { removeAllItems(); }

void PageView::onItemListChanged() {
    const ssize_t count = _items.size();
    if (count == 0) _currentPageIndex = -1;
    else _currentPageIndex = std::min(std::max<ssize_t>(_currentPageIndex, 0), count - 1);
    refreshIndicator();
}

void PageView::onSizeChanged() {
    ListView::onSizeChanged();
    // Each page fills the view, so a resize changes them all. The indicator is placed by ratio and
    // has to be worked out anew.
    for (Widget* page : _items) page->setContentSize(_contentSize);
    if (_indicator) _indicator->setPosition(atRatio(_indicatorAnchor, _contentSize));
}

void PageView::scrollToPage(ssize_t index) { scrollToPage(index, _scrollTime); }

void PageView::scrollToPage(ssize_t index, float time) {
    if (_items.empty()) return;
    // Clamped rather than refused: with four pages 7 becomes 3 and -1 becomes 0. onReleased counts
    // on this at both ends.
    _currentPageIndex = std::min(std::max<ssize_t>(index, 0), _items.size() - 1);
    refreshIndicator();
    // Set before the scroll starts, so that even a scroll that ends at once finds it and reports
    // the turn.
    _turningPending = true;
    ListView::scrollToItem(_currentPageIndex, kCenter, kCenter, time);
}

void PageView::setCurrentPageIndex(ssize_t index) {
    // Unlike scrollToPage, this refuses an index outside the pages, and it moves there at once
    // instead of scrolling.
    if (indexRefused(index, _items.size(), "page")) return;
    _currentPageIndex = index;
    refreshIndicator();
    jumpToItem(index, kCenter, kCenter);
}

void PageView::onAutoScrollEnded() {
    if (!_turningPending) return;
    // Cleared before the event is raised, because a listener may call scrollToPage and set it
    // again for the next turn.
    _turningPending = false;
    raiseEvent(kTurned);
}

void PageView::callHandlers(int event) {
    if (event == kTurned) {
        if (!_pageViewCallback) return;
        ccPageViewCallback callback = _pageViewCallback;
        return callback(this, EventType::TURNING);
    }
    // The scroll view's own listeners come first. The page listener gets the same events only when
    // it asked for all of them, and the cast needs both enums to number them alike.
    ListView::callHandlers(event);
    if (event >= kScrollEvents || !_isListenAllScrollEvent || !_pageViewCallback) return;
    ccPageViewCallback callback = _pageViewCallback;
    callback(this, static_cast<EventType>(event));
}

// A release turns to the neighbouring page after a quick swipe, to the page most in view after
// a drag past half a page, and otherwise back to the current page.
void PageView::onReleased(const Vec2& velocity, bool) {
    if (_items.empty()) return;
    constexpr float kSwipeSpeed = 300.f;
    doLayout();
    const bool horizontal = _direction == Direction::HORIZONTAL;
    Widget* current = getItem(_currentPageIndex);
    // How far the container lies from the current page's resting place. With pages 400 wide, page
    // 1 rests at x -400; a container at -650 gives an offset of -250, which is 250 toward the next
    // page.
    const Vec2 offset = getInnerContainerPosition() - (current ? itemDestination(current, kCenter, kCenter) : Vec2());
    // Going forward moves the container left in a horizontal pager and up in a vertical one, hence
    // the opposite signs.
    const float along = horizontal ? -offset.x : offset.y; // toward the next page
    const float speed = horizontal ? -velocity.x : velocity.y;
    const float half = (horizontal ? _contentSize.width : _contentSize.height) / 2;
    ssize_t target = _currentPageIndex;
    // Distance is tested before speed. In the 400-wide example 250 exceeds half a page, and the
    // view's centre at 850 is nearer to page 2 (centre 1000) than to page 1 (centre 600). A
    // shorter drag of 50 released at speed 500 goes one page on.
    if (std::fabs(along) > half) target = getIndex(getCenterItemInCurrentView());
    else if (speed > kSwipeSpeed) target = _currentPageIndex + 1;
    else if (speed < -kSwipeSpeed) target = _currentPageIndex - 1;
    // Returning to the current page takes the same route, so it is also scrolled and reported as a
    // turn.
    scrollToPage(target);
}

// ---- Indicator ----------------------------------------------------------------------

void PageView::setIndicatorEnabled(bool enabled) {
    // The pointer itself is the enabled state, so asking for the present state changes nothing.
    if (enabled == (_indicator != nullptr)) return;
    if (enabled) {
        _indicator = PageViewIndicator::create();
        _indicator->setPosition(atRatio(_indicatorAnchor, _contentSize));
        addProtectedChild(_indicator, 10000);
        // A new indicator knows neither the page count nor the current page until this call.
        refreshIndicator();
    } else {
        removeProtectedChild(_indicator);
        _indicator = nullptr;
    }
}

void PageView::refreshIndicator() {
    if (_indicator) _indicator->reset(_items.size(), _currentPageIndex);
}

void PageView::setIndicatorPositionAsAnchorPoint(const Vec2& anchor) {
    _indicatorAnchor = anchor;
    if (_indicator) _indicator->setPosition(atRatio(anchor, _contentSize));
}

void PageView::setIndicatorPosition(const Vec2& position) {
    // A view without width or height gives the ratio 0 instead of a division by zero. In a view
    // 400 wide, x 100 is kept as 0.25 and follows later resizes.
    const auto part = [](float p, float whole) { return whole != 0 ? p / whole : 0.f; };
    _indicatorAnchor = Vec2(part(position.x, _contentSize.width), part(position.y, _contentSize.height));
    if (_indicator) _indicator->setPosition(position);
}

Vec2 PageView::getIndicatorPosition() const { return atRatio(_indicatorAnchor, _contentSize); }

void PageView::setIndicatorIndexNodesTexture(const std::string& fileName, TextureResType type) {
    _indexNodesTexture.type = static_cast<int>(type);
    _indexNodesTexture.file = fileName;
}

std::string PageView::getDescription() const { return "<PageView | tag = " + std::to_string(getTag()) + ">"; }

Widget* PageView::createCloneInstance() { return create(); }

void PageView::copySpecialProperties(Widget* model) {
    ListView::copySpecialProperties(model);
    auto* pages = dynamic_cast<PageView*>(model);
    if (!pages) return;
    _currentPageIndex = pages->_currentPageIndex;
    _isListenAllScrollEvent = pages->_isListenAllScrollEvent;
    _indicatorAnchor = pages->_indicatorAnchor;
    _indicatorSpace = pages->_indicatorSpace;
    _indexNodesScale = pages->_indexNodesScale;
    _selectedColor = pages->_selectedColor;
    _indexNodesColor = pages->_indexNodesColor;
    _selectedOpacity = pages->_selectedOpacity;
    _indexNodesOpacity = pages->_indexNodesOpacity;
    _indexNodesTexture = pages->_indexNodesTexture;
    _pageViewCallback = pages->_pageViewCallback;
    // Comes after the anchor is copied, because switching the indicator on places it by that
    // anchor.
    setIndicatorEnabled(pages->getIndicatorEnabled());
}

} // namespace ui
} // namespace cc
