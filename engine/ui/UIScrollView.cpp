// The scroll view: an inner container moved by touches, timed scrolls and jumps, with bounce,
// inertia, edge events and scroll bar state.
#include "engine/ui/UIScrollView.h"

#include "engine/ui/internal/ScrollBars.h"

#include "engine/scene/Events.h"
#include "engine/base/RefKeeper.h"
#include "engine/scene/Touch.h"
#include "engine/base/internal/Making.h"
#include <algorithm>
#include <cmath>

namespace cc {
namespace ui {

using making::autoreleasedIf;

namespace {
// Inertia slows the container evenly at this rate (points per second squared).
constexpr float kInertiaDeceleration = 3000.f;
// The cap takes over at 6000 points per second (6000 / 3000 = 2 s); a faster release still travels
// farther, but in the same two seconds.
constexpr float kMaxInertiaTime = 2.f;
// Slower releases do not glide.
constexpr float kMinInertiaSpeed = 50.f;
constexpr float kBounceBackTime = 0.3f;
// A touch that moved the container this far no longer clicks the child it began on.
constexpr float kChildFocusCancelOffset = 5.f;
// Only moves of the last moments count for the release velocity.
constexpr size_t kVelocitySamples = 5;
// Counted back from the release in seconds. The sample that crosses the limit is still included,
// the ones before it are not.
constexpr float kVelocityWindow = 0.5f;
// The floor for the divisor in handleRelease: press, moves and release can all arrive between two
// updates, which leaves a measured time of 0.
constexpr float kFrame = 1.f / 60;
} // namespace

ScrollView* ScrollView::create() {
    auto* view = new ScrollView();
    return autoreleasedIf(view, view->init());
}

Ref* ScrollView::createInstance() { return create(); }

ScrollView::ScrollView() = default;
ScrollView::~ScrollView() = default;

// Builds the two internal children. They go in with addProtectedChild because addChild is
// redirected to the inner container, which would put the container inside itself.
bool ScrollView::init() {
    if (!Layout::init()) return false;
    _innerContainer = Layout::create();
    _innerContainer->setAnchorPoint(Vec2(0, 0));
    _innerContainer->setContentSize(_contentSize);
    addProtectedChild(_innerContainer, 1);
    addProtectedChild(ScrollBars::create(), 2);  // over the scrolled items
    setClippingEnabled(true);
    setTouchEnabled(true);
    // The frame update drives timed scrolls, the delivery of waiting events, the touch clocks and
    // the bars' auto-hide timer; without it none of these advance.
    scheduleUpdate();
    return true;
}

// ---- Geometry -----------------------------------------------------------------------

const Size& ScrollView::getInnerContainerSize() const { return _innerContainer->getContentSize(); }
const Vec2& ScrollView::getInnerContainerPosition() const { return _innerContainer->getPosition(); }

// With a view 300 high and content 1000 high the lowest y is -700. Content no larger than the view
// gives 0, so the range shrinks to the single position 0 and never turns inside out.
Vec2 ScrollView::minContainerPosition() const {
    const Size& inner = getInnerContainerSize();
    return Vec2(std::min(0.f, _contentSize.width - inner.width), std::min(0.f, _contentSize.height - inner.height));
}

// Signed excess per axis. With a lowest y of -700, position 20 gives 20, -730 gives -30 and -300
// gives 0, so subtracting the result lands on the nearest bound.
Vec2 ScrollView::outOfBoundary(const Vec2& position) const {
    const Vec2 low = minContainerPosition();
    const auto axis = [](float p, float lo) { return p > 0 ? p : (p < lo ? p - lo : 0.f); };
    return Vec2(axis(position.x, low.x), axis(position.y, low.y));
}

Vec2 ScrollView::clampToBoundary(const Vec2& position) const { return position - outOfBoundary(position); }

// Drops the part of a drag that the direction does not allow. NONE yields a zero vector, so
// touches leave the container in place.
Vec2 ScrollView::directionMask(const Vec2& delta) const {
    switch (_direction) {
    case Direction::VERTICAL: return Vec2(0, delta.y);
    case Direction::HORIZONTAL: return Vec2(delta.x, 0);
    case Direction::BOTH: return delta;
    default: return Vec2();
    }
}

// Resizes without raising events, since the container is placed directly and not through
// moveInnerContainer. Neither side can become smaller than the view, which keeps the bounds valid.
void ScrollView::setInnerContainerSize(const Size& size) {
    const Size old = getInnerContainerSize();
    const Size next(std::max(size.width, _contentSize.width), std::max(size.height, _contentSize.height));
    // The top-left corner stays where it was.
    const Vec2 position = getInnerContainerPosition();
    // y grows upward, so the top edge is position plus height. Growing from 500 to 1000 at y =
    // -200 keeps the top at 300 and moves y to -700.
    const float top = position.y + old.height;
    _innerContainer->setContentSize(next);
    _innerContainer->setPosition(clampToBoundary(Vec2(position.x, top - next.height)));
}

// Goes through moveInnerContainer, so listeners hear about it like any scroll. The position is not
// clamped here; callers choose one within the bounds.
void ScrollView::setInnerContainerPosition(const Vec2& position) {
    moveInnerContainer(position - getInnerContainerPosition());
}

void ScrollView::onSizeChanged() {
    Layout::onSizeChanged();
    // The container exists only once init has created it; a size change before that has nothing to
    // refit.
    if (!_innerContainer) return;
    const Size inner = getInnerContainerSize();
    _innerContainer->setContentSize(Size(std::max(inner.width, _contentSize.width), std::max(inner.height, _contentSize.height)));
    // Resizing the view returns it to the top-left of the content, whatever was scrolled before: a
    // view 400 high over content 1000 high gets y = -600. No events are raised.
    _innerContainer->setPosition(Vec2(0, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::setDirection(Direction direction) { _direction = direction; }

// ---- Moving the container -----------------------------------------------------------

void ScrollView::raiseEvent(int event) {
    // An event raised from inside a handler is queued once, however often it recurs, and is sent
    // after the running handler returns.
    if (_inHandler) {
        if (std::find(_waitingEvents.begin(), _waitingEvents.end(), event) == _waitingEvents.end())
            _waitingEvents.push_back(event);
        return;
    }
    // The lines after the handlers still touch members, so the view has to outlive a handler that
    // releases it. The same holds wherever this guard stands before a dispatch.
    RefKeeper keep(this);
    _inHandler = true;
    callHandlers(event);
    _inHandler = false;
    deliverWaitingEvents();
}

// Sends one batch of queued events. Whatever its handlers raise lands in the emptied queue and
// goes out with the next update or after the next event raised outside a handler, whichever comes
// first.
void ScrollView::deliverWaitingEvents() {
    if (_waitingEvents.empty() || _inHandler) return;
    RefKeeper keep(this);
    std::vector<int> round;
    // Swapping first leaves the loop its own list; a handler that raises an event would otherwise
    // grow the vector being walked.
    round.swap(_waitingEvents);
    _inHandler = true; // what these raise waits for the next frame
    for (int event : round) callHandlers(event);
    _inHandler = false;
}

void ScrollView::callHandlers(int event) {
    // Numbers from kScrollEvents (13) up have no EventType value, so they must not reach the cast
    // below.
    if (!_eventCallback || event >= kScrollEvents) return;
    // Called through a copy, because a handler may set a new listener and so destroy the function
    // object while it is running.
    ccScrollViewCallback callback = _eventCallback;
    callback(this, static_cast<EventType>(event));
}

// The path by which drags, timed scrolls and jumps move the container. It reports SCROLLING, then
// CONTAINER_MOVED, then the edges met by this step.
void ScrollView::moveInnerContainer(const Vec2& delta) {
    const Vec2 before = getInnerContainerPosition();
    const Vec2 after = before + delta;
    // A step that changes nothing raises no events and does not restart the auto-hide timer.
    if (after == before) return;
    RefKeeper keep(this);
    _innerContainer->setPosition(after);
    _scrollBarStill = 0;
    dispatchEvent(EventType::SCROLLING);
    dispatchEvent(EventType::CONTAINER_MOVED);
    // An edge reached from inside is a scroll to it; from outside, a bounce back to it.
    const Vec2 low = minContainerPosition();
    // With direction NONE both flags are false, so a move set by code still reports SCROLLING and
    // CONTAINER_MOVED but no edges.
    const bool vertical = _direction == Direction::VERTICAL || _direction == Direction::BOTH;
    const bool horizontal = _direction == Direction::HORIZONTAL || _direction == Direction::BOTH;
    // One edge test, written for either sense of travel: the top and right edges lie at the low
    // bound and are met by a falling coordinate, the bottom and left lie at 0 and are met by a
    // rising one.
    struct Edge {
        bool axisOn;
        float from, to, edge;
        bool reachedDownward; // the edge is reached by a decreasing coordinate
        EventType reached, bounced;
    };
    const Edge edges[] = {
        {vertical, before.y, after.y, low.y, true, EventType::SCROLL_TO_TOP, EventType::BOUNCE_TOP},
        {vertical, before.y, after.y, 0, false, EventType::SCROLL_TO_BOTTOM, EventType::BOUNCE_BOTTOM},
        {horizontal, before.x, after.x, 0, false, EventType::SCROLL_TO_LEFT, EventType::BOUNCE_LEFT},
        {horizontal, before.x, after.x, low.x, true, EventType::SCROLL_TO_RIGHT, EventType::BOUNCE_RIGHT},
    };
    for (const Edge& e : edges) {
        if (!e.axisOn || e.from == e.to) continue;
        // Strict, so a move that starts on the edge does not report it again. With the top at
        // -700, going from -650 to -700 raises SCROLL_TO_TOP, -700 to -720 raises nothing, and
        // -720 back to -700 raises BOUNCE_TOP.
        const bool inside = e.reachedDownward ? e.from > e.edge : e.from < e.edge;
        const bool atOrPast = e.reachedDownward ? e.to <= e.edge : e.to >= e.edge;
        const bool backFromOutside = e.reachedDownward ? (e.from < e.edge && e.to >= e.edge) : (e.from > e.edge && e.to <= e.edge);
        if (inside && atOrPast) dispatchEvent(e.reached);
        else if (backFromOutside) dispatchEvent(e.bounced);
    }
}

// Records the start and the way to go; update does the moving. A scroll already under way is
// replaced without AUTOSCROLL_ENDED, and the destination is taken as given, without clamping.
void ScrollView::startAutoScrollTo(const Vec2& destination, float time, bool attenuated) {
    _autoScrollStart = getInnerContainerPosition();
    _autoScrollDelta = destination - _autoScrollStart;
    _autoScrollTime = time;
    _autoScrollElapsed = 0;
    _autoScrollAttenuated = attenuated;
    _autoScrolling = true;
    // With no duration update computes t = 1, so the container arrives before this call returns.
    if (time <= 0) update(0);
}

// Leaves the container where the last frame put it and raises no AUTOSCROLL_ENDED; that event is
// kept for scrolls that arrive.
void ScrollView::stopAutoScroll() { _autoScrolling = false; }

void ScrollView::update(float dt) {
    // Events left over from the last frame go out before this frame's move adds new ones.
    deliverWaitingEvents();
    _sinceLastMove += dt;
    if (_pressed) _touchHeldTime += dt;
    if (!_autoScrolling) {
        // The auto-hide clock runs only between timed scrolls, and moveInnerContainer sets it back
        // to 0.
        _scrollBarStill += dt;
        return;
    }
    RefKeeper keep(this);
    _autoScrollElapsed += dt;
    const float t = _autoScrollTime > 0 ? std::min(1.f, _autoScrollElapsed / _autoScrollTime) : 1.f;
    // Attenuated: an even slowing to rest at the destination.
    const float progress = _autoScrollAttenuated ? 1 - (1 - t) * (1 - t) : t;
    const Vec2 destination = _autoScrollStart + _autoScrollDelta;
    // Halfway through the time a linear scroll has covered 0.5 of the way, an attenuated one 1 -
    // 0.5 * 0.5 = 0.75; over -400 points that is -200 against -300.
    Vec2 target = _autoScrollStart + _autoScrollDelta * progress;
    const bool done = t >= 1 || (destination - target).length() <= _autoScrollStopEpsilon;
    // The last step aims at the destination itself, so no rounding from the progress formula
    // remains and the edge tests see the bound.
    if (done) target = destination;
    // Measured from the present position, so a position set from outside during a timed scroll is
    // overridden on the next frame.
    moveInnerContainer(target - getInnerContainerPosition());
    // A handler run by the move may have called stopAutoScroll; then no end is reported.
    if (done && _autoScrolling) {
        // Cleared before the event goes out, so a handler can start the next scroll from
        // AUTOSCROLL_ENDED and have it keep running.
        _autoScrolling = false;
        dispatchEvent(EventType::AUTOSCROLL_ENDED);
        onAutoScrollEnded();
    }
}

// ---- Timed scrolls and jumps --------------------------------------------------------

namespace {
// Destinations by corner: the container's lowest position shows the top and the right edge.
enum Side { kKeep, kLow, kHigh };
} // namespace

// One row per edge or corner: the name, then the side wanted on x and on y. kKeep leaves that axis
// at its current position.
#define SCROLL_VIEW_EDGES(X)                                                                                   \
    X(Bottom, kKeep, kHigh) X(Top, kKeep, kLow) X(Left, kHigh, kKeep) X(Right, kLow, kKeep)                    \
    X(TopLeft, kHigh, kLow) X(TopRight, kLow, kLow) X(BottomLeft, kHigh, kHigh) X(BottomRight, kLow, kHigh)

// With the low bound at (-200, -700) and the container at (-50, -100), Top gives (-50, -700) and
// BottomRight gives (-200, 0).
static Vec2 edgeDestination(const Vec2& current, const Vec2& low, Side x, Side y) {
    const auto pick = [](Side side, float keep, float lo) { return side == kKeep ? keep : (side == kLow ? lo : 0.f); };
    return Vec2(pick(x, current.x, low.x), pick(y, current.y, low.y));
}

// Makes a scrollTo and a jumpTo member from one row. The jump ends a running timed scroll first;
// otherwise the next update would pull the container back onto the old path.
#define SCROLL_VIEW_EDGE_MEMBERS(Name, X, Y)                                                                   \
    void ScrollView::scrollTo##Name(float time, bool attenuated) {                                             \
        startAutoScrollTo(edgeDestination(getInnerContainerPosition(), minContainerPosition(), X, Y), time,    \
                          attenuated);                                                                         \
    }                                                                                                          \
    void ScrollView::jumpTo##Name() {                                                                          \
        stopAutoScroll();                                                                                      \
        setInnerContainerPosition(edgeDestination(getInnerContainerPosition(), minContainerPosition(), X, Y)); \
    }
SCROLL_VIEW_EDGES(SCROLL_VIEW_EDGE_MEMBERS)
#undef SCROLL_VIEW_EDGE_MEMBERS
#undef SCROLL_VIEW_EDGES

namespace {
// Percent 0 is the top (the lowest position) and the left (position 0).
float verticalAt(float low, float percent) { return low * (1 - percent / 100); }
// With a low bound of -200, 25 percent gives -50.
float horizontalAt(float low, float percent) { return low * percent / 100; }
} // namespace

// Percent 25 with a low bound of -700 gives -700 * 0.75 = -525. Percentages are not clamped: 110
// would give 70, past the bottom edge.
void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated) {
    const Vec2 p = getInnerContainerPosition();
    startAutoScrollTo(Vec2(p.x, verticalAt(minContainerPosition().y, percent)), time, attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated) {
    const Vec2 p = getInnerContainerPosition();
    startAutoScrollTo(Vec2(horizontalAt(minContainerPosition().x, percent), p.y), time, attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated) {
    const Vec2 low = minContainerPosition();
    startAutoScrollTo(Vec2(horizontalAt(low.x, percent.x), verticalAt(low.y, percent.y)), time, attenuated);
}

void ScrollView::jumpToPercentVertical(float percent) {
    stopAutoScroll();
    const Vec2 p = getInnerContainerPosition();
    setInnerContainerPosition(Vec2(p.x, verticalAt(minContainerPosition().y, percent)));
}

void ScrollView::jumpToPercentHorizontal(float percent) {
    stopAutoScroll();
    const Vec2 p = getInnerContainerPosition();
    setInnerContainerPosition(Vec2(horizontalAt(minContainerPosition().x, percent), p.y));
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent) {
    stopAutoScroll();
    const Vec2 low = minContainerPosition();
    setInnerContainerPosition(Vec2(horizontalAt(low.x, percent.x), verticalAt(low.y, percent.y)));
}

// The inverse of the percent scrolls: -525 of -700 gives (1 - 0.75) * 100 = 25. While the
// container is dragged past an edge the result runs below 0 or above 100.
float ScrollView::getScrolledPercentVertical() const {
    const float low = minContainerPosition().y;
    // Content that fits the view has a low bound of 0; the test avoids dividing by it and reports
    // 0.
    return low < 0 ? (1 - getInnerContainerPosition().y / low) * 100 : 0;
}

float ScrollView::getScrolledPercentHorizontal() const {
    const float low = minContainerPosition().x;
    return low < 0 ? getInnerContainerPosition().x / low * 100 : 0;
}

Vec2 ScrollView::getScrolledPercentBothDirection() const {
    return Vec2(getScrolledPercentHorizontal(), getScrolledPercentVertical());
}

// ---- Scroll bars --------------------------------------------------------------------

void ScrollView::setScrollBarPositionFromCorner(const Vec2& position) {
    _verticalBarCorner = position;
    _horizontalBarCorner = position;
}

uint8_t ScrollView::getScrollBarShownOpacity() const {
    if (!_scrollBarEnabled) return 0;
    // A resting finger or a running timed scroll keeps the bars visible even when the container is
    // still. The value goes from full to 0 in one step.
    if (_scrollBarAutoHide && !_pressed && !_autoScrolling && _scrollBarStill >= _scrollBarAutoHideTime) return 0;
    return _scrollBarOpacity;
}

// ---- Touches ------------------------------------------------------------------------

void ScrollView::handlePress(Touch* touch) {
    // A touch catches a gliding container where it is.
    stopAutoScroll();
    _pressed = true;
    _touchInterrupted = false;
    // Points are kept in the view's own space, not the container's, so moving the container under
    // the finger does not alter the next delta.
    _lastTouchPoint = convertToNodeSpace(touch->getLocation());
    _touchStartPoint = _lastTouchPoint;
    _moves.clear();
    _sinceLastMove = 0;
    _touchHeldTime = 0;
}

void ScrollView::handleMove(Touch* touch) {
    if (!_pressed || _touchInterrupted) return;
    const Vec2 point = convertToNodeSpace(touch->getLocation());
    const Vec2 delta = point - _lastTouchPoint;
    if (delta == Vec2()) return; // the same move heard twice (a child's and our own listener)
    // Stored before the angle test, so a move rejected there is dropped and does not build up into
    // a jump later.
    _lastTouchPoint = point;
    if (_strictAngleControl) {
        const bool mostlyVertical = std::fabs(delta.y) >= std::fabs(delta.x);
        // A move along the other axis is ignored outright; an exact diagonal counts as vertical.
        // Direction BOTH is not filtered.
        if ((_direction == Direction::VERTICAL && !mostlyVertical) || (_direction == Direction::HORIZONTAL && mostlyVertical))
            return;
    }
    Vec2 move = directionMask(delta);
    const Vec2 position = getInnerContainerPosition();
    if (!_bounceEnabled) {
        // The move is cut to what still fits: at -695 with a low bound of -700, a move of -20
        // becomes -5.
        move = clampToBoundary(position + move) - position;
    } else {
        // Past the bounds the container follows the finger at half speed.
        const Vec2 past = outOfBoundary(position + move);
        // Each axis is judged by where the full move would lead, and the whole move on that axis
        // is halved: from -4 a move of 10 would reach 6, so 5 is applied.
        if (past.x != 0) move.x *= 0.5f;
        if (past.y != 0) move.y *= 0.5f;
    }
    // Stores the move as applied, after masking and damping, so the release velocity is that of
    // the container. The time beside it is the frame time since the move before.
    _moves.emplace_back(move, _sinceLastMove);
    _sinceLastMove = 0;
    if (_moves.size() > kVelocitySamples) _moves.pop_front();
    RefKeeper keep(this);
    // Announced at the first move, not at the press, so a tap raises neither SCROLLING_BEGAN nor
    // SCROLLING_ENDED.
    if (!_scrolling) {
        _scrolling = true;
        dispatchEvent(EventType::SCROLLING_BEGAN);
    }
    moveInnerContainer(move);
}

void ScrollView::handleRelease(Touch*) {
    // A release heard a second time, through a child and through the view's own listener, stops
    // here.
    if (!_pressed) return;
    _pressed = false;
    // The velocity of the last moves; moves heard within one frame count as one frame.
    Vec2 distance;
    // Starts with the pause since the last move, so a finger that rested for half a second before
    // lifting skips the loop and leaves no velocity.
    float time = _sinceLastMove;
    for (auto it = _moves.rbegin(); it != _moves.rend() && time < kVelocityWindow; ++it) {
        distance = distance + it->first;
        time += it->second;
    }
    // Five moves of 20 points, one per 1/60 s frame and released in the frame of the last, give
    // 100 / 0.083 = 1200 points per second.
    const Vec2 velocity = distance * (1 / std::max(time, kFrame));
    _moves.clear();
    const bool wasScrolling = _scrolling;
    _touchInterrupted = false;
    if (!wasScrolling) return;
    RefKeeper keep(this);
    // Cleared before the event, so its handler sees isScrolling() false.
    _scrolling = false;
    dispatchEvent(EventType::SCROLLING_ENDED);
    onReleased(velocity, _touchHeldTime > _touchTotalTimeThreshold);
}

// Heads for the nearest bound. Arriving there from outside is what makes moveInnerContainer report
// a bounce.
void ScrollView::startBounceBack() {
    startAutoScrollTo(clampToBoundary(getInnerContainerPosition()), kBounceBackTime, true);
}

void ScrollView::onReleased(const Vec2& velocity, bool heldLong) {
    const Vec2 position = getInnerContainerPosition();
    // Returning to the bounds takes precedence over inertia, however fast the release was.
    if (outOfBoundary(position) != Vec2()) {
        startBounceBack();
        return;
    }
    const float speed = velocity.length();
    if (!_inertiaScrollEnabled || heldLong || speed < kMinInertiaSpeed) return;
    // An even slowing from the release velocity: over time T it travels v * T / 2.
    const float time = std::min(speed / kInertiaDeceleration, kMaxInertiaTime);
    // 1200 points per second glides for 0.4 s and 240 points. The attenuated curve starts at twice
    // its average speed, which is the release velocity, so the container leaves the finger without
    // a jolt. A destination cut at an edge keeps the full time and starts slower.
    startAutoScrollTo(clampToBoundary(position + velocity * (time / 2)), time, true);
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event) {
    RefKeeper keep(this);
    const bool hit = Layout::onTouchBegan(touch, event);
    // Only a touch the base accepts starts a drag; later moves are ignored by handleMove while
    // _pressed is false.
    if (hit) handlePress(touch);
    return hit;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event) {
    RefKeeper keep(this);
    Layout::onTouchMoved(touch, event);
    handleMove(touch);
}

void ScrollView::onTouchEnded(Touch* touch, Event* event) {
    RefKeeper keep(this);
    Layout::onTouchEnded(touch, event);
    handleRelease(touch);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event) {
    RefKeeper keep(this);
    Layout::onTouchCancelled(touch, event);
    // A cancelled touch ends like a lifted one, including the bounce back or glide.
    handleRelease(touch);
}

// A touch that began on a child widget scrolls the view as well; once it has moved the
// container, the child's click is off.
void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
    RefKeeper keep(this);
    if (_touchEnabled && isEnabled()) {
        switch (event) {
        case TouchEventType::BEGAN: handlePress(touch); break;
        case TouchEventType::MOVED:
            handleMove(touch);
            // Measured as the finger's straight distance from the press, so small trembling keeps
            // the click and a drag against an edge still ends it.
            if (sender && (convertToNodeSpace(touch->getLocation()) - _touchStartPoint).length() > kChildFocusCancelOffset)
                sender->interruptClickModel();
            break;
        case TouchEventType::ENDED:
        case TouchEventType::CANCELED: handleRelease(touch); break;
        }
    }
    // Handed on to the base even if this view is disabled or has touch turned off.
    Layout::interceptTouchEvent(event, sender, touch);
}

// ---- Children -----------------------------------------------------------------------

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name) {
    _innerContainer->addChild(child, localZOrder, name);
}

void ScrollView::removeChild(Node* child, bool cleanup) {
    // A child not held by the inner container, null included, is left to the base.
    if (child && child->getParent() == _innerContainer) _innerContainer->removeChild(child, cleanup);
    else Layout::removeChild(child, cleanup);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup) {
    // Clears the scrolled items; the container and the bars themselves stay.
    if (_innerContainer) _innerContainer->removeAllChildrenWithCleanup(cleanup);
}

std::string ScrollView::getDescription() const { return "<ScrollView | tag = " + std::to_string(getTag()) + ">"; }

// ---- Cloning ------------------------------------------------------------------------

Widget* ScrollView::createCloneInstance() { return create(); }

void ScrollView::copySpecialProperties(Widget* model) {
    Layout::copySpecialProperties(model);
    auto* view = dynamic_cast<ScrollView*>(model);
    if (!view) return;
    setInnerContainerSize(view->getInnerContainerSize());
    // Comes after the size, which may shift and clamp the position. Set directly, so cloning
    // raises no scroll events.
    _innerContainer->setPosition(view->getInnerContainerPosition());
    _direction = view->_direction;
    _bounceEnabled = view->_bounceEnabled;
    _inertiaScrollEnabled = view->_inertiaScrollEnabled;
    _strictAngleControl = view->_strictAngleControl;
    _touchTotalTimeThreshold = view->_touchTotalTimeThreshold;
    _scrollBarEnabled = view->_scrollBarEnabled;
    _scrollBarAutoHide = view->_scrollBarAutoHide;
    _verticalBarCorner = view->_verticalBarCorner;
    _horizontalBarCorner = view->_horizontalBarCorner;
    _scrollBarWidth = view->_scrollBarWidth;
    _scrollBarAutoHideTime = view->_scrollBarAutoHideTime;
    _scrollBarColor = view->_scrollBarColor;
    _scrollBarOpacity = view->_scrollBarOpacity;
    // The clone calls a copy of the model's listener with itself as the sender. A drag or timed
    // scroll under way is not copied; the clone starts at rest.
    _eventCallback = view->_eventCallback;
}

void ScrollView::copyClonedWidgetChildren(Widget* model) {
    auto* view = dynamic_cast<ScrollView*>(model);
    if (!view) return;
    for (Node* child : view->_innerContainer->getChildren()) {
        // The model's items live in its inner container, and addChild places the clones in this
        // view's own. Children that are not widgets are skipped.
        if (auto* widget = dynamic_cast<Widget*>(child)) addChild(widget->clone(), widget->getLocalZOrder());
    }
}

} // namespace ui
} // namespace cc
