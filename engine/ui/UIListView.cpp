// The item list: arrangement, insertion and removal, selection, magnetic alignment.
#include "engine/base/Log.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/UIListView.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace cc {
namespace ui {

using making::autoreleasedIf;

namespace {
const Vec2 kCenter(0.5f, 0.5f);
Vec2 times(const Vec2& a, const Vec2& b) { return Vec2(a.x * b.x, a.y * b.y); }
Vec2 ofSize(const Size& s) { return Vec2(s.width, s.height); }

// The item's scaled size and the point at the given anchor, in the inner container.
Size scaledSize(const Widget* item) {
    // Lengths here include the item's scale: a 100 by 40 item at scale 0.5 takes up 50 by 20 in
    // the list.
    const Size& s = item->getContentSize();
    return Size(s.width * item->getScaleX(), s.height * item->getScaleY());
}

// Steps back from the item's position to its bottom-left corner, then forward to the wanted
// anchor. An item of 40 by 20 at (100, 50) with anchor (0.5, 0.5) has its corner at (80, 40), so
// its (1, 0.5) point is (120, 50).
Vec2 pointOf(const Widget* item, const Vec2& anchor) {
    const Vec2 size = ofSize(scaledSize(item));
    return item->getPosition() - times(item->getAnchorPoint(), size) + times(anchor, size);
}
} // namespace

ListView* ListView::create() {
    auto* view = new ListView();
    return autoreleasedIf(view, view->init());
}

Ref* ListView::createInstance() { return create(); }

ListView::ListView() = default;

// Gives up the reference that setItemModel took on the model.
ListView::~ListView() { making::dropRef(_model); }

bool ListView::init() {
    if (!ScrollView::init()) return false;
    setDirection(Direction::VERTICAL);
    return true;
}

// ---- Items --------------------------------------------------------------------------

bool ListView::indexRefused(ssize_t index, ssize_t limit, const char* what) const {
    // The limit is exclusive. Insertions pass the item count plus one, so that an index equal to
    // the count appends: with three items an insertion accepts 0 to 3, a removal 0 to 2. True
    // means refused, and the caller must then leave the list as it is.
    if (index >= 0 && index < limit) return false;
    log("ListView: %s index %ld is outside the list of %ld items", what, static_cast<long>(index),
        static_cast<long>(_items.size()));
    return true;
}

void ListView::setItemModel(Widget* model) {
    // The new model is retained before the old one is dropped, because both may be the same widget
    // and the drop could otherwise destroy it. Null just clears the model.
    if (model) model->retain();
    making::dropRef(_model);
    _model = model;
}

void ListView::pushBackDefaultItem() {
    if (_model) pushBackCustomItem(_model->clone());
}

void ListView::insertDefaultItem(ssize_t index) {
    // The index is checked before cloning, so a refused index costs no clone.
    if (_model && !indexRefused(index, _items.size() + 1, "insert")) insertCustomItem(_model->clone(), index);
}

void ListView::pushBackCustomItem(Widget* item) { insertCustomItem(item, _items.size()); }

void ListView::insertCustomItem(Widget* item, ssize_t index) {
    if (!item || indexRefused(index, _items.size() + 1, "insert")) return;
    if (_items.getIndex(item) >= 0) return; // already listed
    // Leaving the old parent may give up the last reference to the item, so it is held here until
    // the list has taken it.
    RefKeeper keep(item);
    if (item->getParent()) item->removeFromParent();
    // The item's own z-order and name are passed on, so it keeps them when it changes parents.
    listItem(item, index, item->getLocalZOrder(), item->getName());
}

// The common end of insertCustomItem and addChild. Callers must have checked the index and made
// sure that the item is unlisted and has no parent.
void ListView::listItem(Widget* item, ssize_t index, int localZOrder, const std::string& name) {
    _items.insert(index, item);
    // The qualified call goes straight to the base, past this class's addChild, which itself leads
    // here.
    ScrollView::addChild(item, localZOrder, name);
    // Keeps the selection on the same item: with item 2 selected, an insertion at 1 makes it 3,
    // while an insertion at 3 leaves it at 2. The value -1 is below every valid index and stays.
    if (_curSelectedIndex >= index) ++_curSelectedIndex;
    requestDoLayout();
    // Called last because an override such as PageView's reads the new item count.
    onItemListChanged();
}

void ListView::removeItem(ssize_t index) {
    if (indexRefused(index, _items.size(), "remove")) return;
    Widget* item = _items.at(index);
    // The item may be the one whose handler is running: it stays alive until that returns.
    RefKeeper keep(item);
    _items.erase(index);
    // The item may already have left the container by another way, so it is taken out only while
    // it is still there.
    if (item->getParent() == _innerContainer) ScrollView::removeChild(item, true);
    // Removing the selected item clears the selection, and removing an earlier one shifts it down:
    // selection 3 becomes 2 when item 1 goes.
    if (_curSelectedIndex == index) _curSelectedIndex = -1;
    else if (_curSelectedIndex > index) --_curSelectedIndex;
    requestDoLayout();
    onItemListChanged();
}

// Only an unlisted widget without a parent becomes an item. Other nodes, null included, fail the
// cast or the tests and are left to the base class.
void ListView::addChild(Node* child, int localZOrder, const std::string& name) {
    auto* item = dynamic_cast<Widget*>(child);
    if (item && _items.getIndex(item) < 0 && !item->getParent()) listItem(item, _items.size(), localZOrder, name);
    else ScrollView::addChild(child, localZOrder, name);
}

void ListView::removeChild(Node* child, bool cleanup) {
    // A node that is not a widget casts to null, for which getIndex gives -1, so it takes the base
    // path like any unlisted child.
    const ssize_t index = getIndex(dynamic_cast<Widget*>(child));
    if (index >= 0) removeItem(index);
    else ScrollView::removeChild(child, cleanup);
}

void ListView::removeAllChildrenWithCleanup(bool cleanup) {
    // The items are forgotten before the children are removed, so nothing that runs during the
    // removal can still find them through the list.
    _items.clear();
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    _curSelectedIndex = -1;
    requestDoLayout();
    onItemListChanged();
}

void ListView::removeLastItem() {
    // An empty list is passed over quietly; removeItem would log the index -1 as refused.
    if (!_items.empty()) removeItem(_items.size() - 1);
}

void ListView::removeAllItems() { removeAllChildrenWithCleanup(true); }

Widget* ListView::getItem(ssize_t index) const {
    // Out of range gives null without a log line, so callers may probe with any index.
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

ssize_t ListView::getIndex(Widget* item) const { return item ? _items.getIndex(item) : -1; }

void ListView::setCurSelectedIndex(int index) {
    // Only the index of an existing item is accepted, so -1 cannot be used here to clear the
    // selection. No selection event is raised.
    if (!indexRefused(index, _items.size(), "selected")) _curSelectedIndex = index;
}

// ---- Arrangement --------------------------------------------------------------------

void ListView::setGravity(Gravity gravity) {
    _gravity = gravity;
    // Only asks for a new arrangement. doLayout does the work later, so several changed settings
    // in a row cost one pass.
    requestDoLayout();
}

void ListView::setItemsMargin(float margin) {
    _itemsMargin = margin;
    requestDoLayout();
}

void ListView::setPadding(float left, float top, float right, float bottom) {
    _leftPadding = left;
    _topPadding = top;
    _rightPadding = right;
    _bottomPadding = bottom;
    requestDoLayout();
}

// The single-side setters go through setPadding with the other three sides unchanged, so the
// layout request is made in one place.
void ListView::setLeftPadding(float padding) { setPadding(padding, _topPadding, _rightPadding, _bottomPadding); }
void ListView::setTopPadding(float padding) { setPadding(_leftPadding, padding, _rightPadding, _bottomPadding); }
void ListView::setRightPadding(float padding) { setPadding(_leftPadding, _topPadding, padding, _bottomPadding); }
void ListView::setBottomPadding(float padding) { setPadding(_leftPadding, _topPadding, _rightPadding, padding); }

void ListView::setDirection(Direction direction) {
    ScrollView::setDirection(direction);
    requestDoLayout();
}


void ListView::onSizeChanged() {
    ScrollView::onSizeChanged();
    // The inner container takes its size across the list from the view, so the items must be
    // placed again.
    requestDoLayout();
}

// Items follow each other from the top (a vertical list) or the left (a horizontal one),
// the items margin between them, inside the paddings; the gravity places them across.
void ListView::doLayout() {
    // Cheap when nothing changed, which lets the queries and scroll methods call it before they
    // read item positions.
    if (!isLayoutDirty()) return;
    Layout::doLayout();
    const bool horizontal = _direction == Direction::HORIZONTAL;
    const ssize_t count = _items.size();
    // The length along the list is paddings, scaled items and the gaps between them. Three items
    // 50 high with paddings of 10 and a margin of 5 give 20 + 150 + 10 = 180.
    float length = horizontal ? _leftPadding + _rightPadding : _topPadding + _bottomPadding;
    for (Widget* item : _items) length += horizontal ? scaledSize(item).width : scaledSize(item).height;
    if (count > 1) length += _itemsMargin * static_cast<float>(count - 1);
    setInnerContainerSize(horizontal ? Size(length, _contentSize.height) : Size(_contentSize.width, length));
    // Read back rather than taken from the computed length, because a vertical list is measured
    // down from the container's actual top.
    const Size inner = getInnerContainerSize();
    // The cursor is the near edge of the next item. The y axis points up, so a vertical list
    // starts at the top and counts down.
    float cursor = horizontal ? _leftPadding : inner.height - _topPadding;
    for (Widget* item : _items) {
        const Size s = scaledSize(item);
        const Vec2 ap = item->getAnchorPoint();
        Vec2 position;
        if (horizontal) {
            position.x = cursor + ap.x * s.width;
            cursor += s.width + _itemsMargin;
            // A gravity meant for the other direction falls through to the last branch, which is
            // the top here and the left in a vertical list.
            if (_gravity == Gravity::BOTTOM) position.y = _bottomPadding + ap.y * s.height;
            else if (_gravity == Gravity::CENTER_VERTICAL)
                position.y = _bottomPadding + (inner.height - _topPadding - _bottomPadding) / 2 - (0.5f - ap.y) * s.height;
            else position.y = inner.height - _topPadding - (1 - ap.y) * s.height;
        } else {
            // The cursor is the item's top edge. From 170, an item 50 high with anchor 0.5 is set
            // at 145, and with a margin of 5 the next one starts at 115.
            position.y = cursor - (1 - ap.y) * s.height;
            cursor -= s.height + _itemsMargin;
            if (_gravity == Gravity::RIGHT) position.x = inner.width - _rightPadding - (1 - ap.x) * s.width;
            else if (_gravity == Gravity::CENTER_HORIZONTAL)
                position.x = _leftPadding + (inner.width - _leftPadding - _rightPadding) / 2 - (0.5f - ap.x) * s.width;
            else position.x = _leftPadding + ap.x * s.width;
        }
        item->setPosition(position);
    }
}

// ---- Items in view ------------------------------------------------------------------

Widget* ListView::getClosestItemToPosition(const Vec2& targetPosition, const Vec2& itemAnchorPoint) const {
    // The query is const but needs up-to-date positions, so a pending arrangement is carried out
    // first.
    const_cast<ListView*>(this)->doLayout();
    Widget* closest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (Widget* item : _items) {
        const float distance = (pointOf(item, itemAnchorPoint) - targetPosition).length();
        // The strict comparison lets the earlier item win a tie. An empty list leaves the result
        // null.
        if (distance < best) {
            best = distance;
            closest = item;
        }
    }
    return closest;
}

Widget* ListView::getClosestItemToPositionInCurrentView(const Vec2& positionRatioInView, const Vec2& itemAnchorPoint) const {
    // Turns a point of the view into inner-container coordinates by taking away the container's
    // position. In a view of 200 by 300 with the container at (0, -100), the ratio (0.5, 0.5)
    // becomes (100, 250).
    const Vec2 target = times(positionRatioInView, ofSize(_contentSize)) - getInnerContainerPosition();
    return getClosestItemToPosition(target, itemAnchorPoint);
}

Widget* ListView::getCenterItemInCurrentView() const { return getClosestItemToPositionInCurrentView(kCenter, kCenter); }
// The edge queries use the same ratio for view and item, so like is compared with like: here the
// middle of each left edge.
Widget* ListView::getLeftmostItemInCurrentView() const {
    return getClosestItemToPositionInCurrentView(Vec2(0, 0.5f), Vec2(0, 0.5f));
}
Widget* ListView::getRightmostItemInCurrentView() const {
    return getClosestItemToPositionInCurrentView(Vec2(1, 0.5f), Vec2(1, 0.5f));
}
Widget* ListView::getTopmostItemInCurrentView() const {
    return getClosestItemToPositionInCurrentView(Vec2(0.5f, 1), Vec2(0.5f, 1));
}
Widget* ListView::getBottommostItemInCurrentView() const {
    return getClosestItemToPositionInCurrentView(Vec2(0.5f, 0), Vec2(0.5f, 0));
}

// Gives the container position at which the item's anchor point lies on the view's ratio point.
// With the item's point at y 250 in a view 300 high, the ratio 0.5 gives 150 - 250 = -100.
Vec2 ListView::itemDestination(Widget* item, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint) const {
    Vec2 destination = times(positionRatioInView, ofSize(_contentSize)) - pointOf(item, itemAnchorPoint);
    const Vec2 current = getInnerContainerPosition();
    // A list that scrolls one way keeps its present position on the other axis.
    if (_direction == Direction::VERTICAL) destination.x = current.x;
    if (_direction == Direction::HORIZONTAL) destination.y = current.y;
    return _magneticAllowedOutOfBoundary ? destination : clampToBoundary(destination);
}

void ListView::jumpToItem(ssize_t index, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint) {
    // The destination is worked out from item positions, so these must be arranged first.
    doLayout();
    if (indexRefused(index, _items.size(), "item")) return;
    // A scroll still running would carry the container away from the place set next. A refused
    // index returns earlier and leaves that scroll alone.
    stopAutoScroll();
    setInnerContainerPosition(itemDestination(_items.at(index), positionRatioInView, itemAnchorPoint));
}

void ListView::scrollToItem(ssize_t index, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint) {
    scrollToItem(index, positionRatioInView, itemAnchorPoint, _scrollTime);
}

void ListView::scrollToItem(ssize_t index, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint, float time) {
    doLayout();
    if (indexRefused(index, _items.size(), "item")) return;
    startAutoScrollTo(itemDestination(_items.at(index), positionRatioInView, itemAnchorPoint), time, true);
}

// ---- Magnetic alignment -------------------------------------------------------------

Vec2 ListView::magneticAnchor() const {
    const bool horizontal = _direction == Direction::HORIZONTAL;
    switch (_magneticType) {
    case MagneticType::LEFT: return Vec2(0, 0.5f);
    case MagneticType::RIGHT: return Vec2(1, 0.5f);
    case MagneticType::TOP: return Vec2(0.5f, 1);
    case MagneticType::BOTTOM: return Vec2(0.5f, 0);
    // At 30 percent a vertical list aligns by its top, at 51 percent by its bottom; exactly 50
    // counts as the start.
    case MagneticType::BOTH_END:
        // The end the view is nearer to.
        if (horizontal) return getScrolledPercentHorizontal() <= 50 ? Vec2(0, 0.5f) : Vec2(1, 0.5f);
        return getScrolledPercentVertical() <= 50 ? Vec2(0.5f, 1) : Vec2(0.5f, 0);
    default: return kCenter;
    }
}

void ListView::startMagneticScroll() {
    if (_magneticType == MagneticType::NONE || _items.empty()) return;
    const Vec2 anchor = magneticAnchor();
    // One anchor serves for the view and the item, so a LEFT list brings an item's left edge to
    // the view's left edge.
    Widget* item = getClosestItemToPositionInCurrentView(anchor, anchor);
    if (!item) return;
    const Vec2 destination = itemDestination(item, anchor, anchor);
    // Within the epsilon the item counts as aligned and no scroll is started.
    if ((destination - getInnerContainerPosition()).length() > _autoScrollStopEpsilon)
        startAutoScrollTo(destination, _scrollTime, true);
}

void ListView::onReleased(const Vec2& velocity, bool heldLong) {
    // The base goes first because it decides whether a glide or bounce follows, which
    // _autoScrolling then tells.
    ScrollView::onReleased(velocity, heldLong);
    if (_magneticType == MagneticType::NONE) return;
    if (_autoScrolling) _magneticPending = true; // after the glide or bounce
    else startMagneticScroll();
}

void ListView::onAutoScrollEnded() {
    if (!_magneticPending) return;
    // Cleared before the magnetic scroll starts, since the end of that scroll also arrives here
    // and must not start another.
    _magneticPending = false;
    startMagneticScroll();
}

// ---- Selection ----------------------------------------------------------------------

// A touch on an item (or inside one) selects it: START when it begins, END when it ends.
void ListView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
    // The handlers called below may release the list, so it is held until this method is done.
    RefKeeper keep(this);
    ScrollView::interceptTouchEvent(event, sender, touch);
    if (!_touchEnabled || event == TouchEventType::MOVED) return;
    // Climbs from the touched widget to the direct child of the inner container, so a touch on a
    // button inside an item selects the item. If the climb runs out, item is null and its index
    // -1.
    Widget* item = sender;
    while (item && item->getParent() != _innerContainer) item = dynamic_cast<Widget*>(item->getParent());
    const ssize_t index = getIndex(item);
    if (index < 0) return;
    // Set before the event is raised, so that a listener can read the new selection.
    _curSelectedIndex = index;
    raiseEvent(event == TouchEventType::BEGAN ? kSelectionStarted : kSelectionEnded);
}

void ListView::callHandlers(int event) {
    // Numbers below kScrollEvents belong to the scroll view, and the two selection events follow
    // directly after them.
    if (event < kScrollEvents) return ScrollView::callHandlers(event);
    if (!_listViewCallback || event > kSelectionEnded) return;
    // A copy is called because the handler may replace the listener while it runs.
    ccListViewCallback callback = _listViewCallback;
    callback(this, event == kSelectionStarted ? EventType::ON_SELECTED_ITEM_START : EventType::ON_SELECTED_ITEM_END);
}

std::string ListView::getDescription() const { return "<ListView | tag = " + std::to_string(getTag()) + ">"; }

// ---- Cloning ------------------------------------------------------------------------

Widget* ListView::createCloneInstance() { return create(); }

void ListView::copySpecialProperties(Widget* model) {
    ScrollView::copySpecialProperties(model);
    auto* list = dynamic_cast<ListView*>(model);
    if (!list) return;
    // The model is shared, not cloned: each list holds its own reference to the same widget.
    setItemModel(list->_model);
    _gravity = list->_gravity;
    _itemsMargin = list->_itemsMargin;
    _leftPadding = list->_leftPadding;
    _topPadding = list->_topPadding;
    _rightPadding = list->_rightPadding;
    _bottomPadding = list->_bottomPadding;
    _scrollTime = list->_scrollTime;
    _magneticType = list->_magneticType;
    _magneticAllowedOutOfBoundary = list->_magneticAllowedOutOfBoundary;
    _listViewCallback = list->_listViewCallback;
    requestDoLayout();
}

void ListView::copyClonedWidgetChildren(Widget* model) {
    auto* list = dynamic_cast<ListView*>(model);
    if (!list) return;
    // Clones go through the normal insertion, in order, so they are listed, parented and arranged
    // like any other item.
    for (Widget* item : list->_items) pushBackCustomItem(item->clone());
}

} // namespace ui
} // namespace cc
