// The scroll view's offsets, bounce, deceleration and zoom.
#include "engine/extension/ScrollView.h"
#include "engine/extension/internal/KeptRefs.h"
#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/TouchListeners.h"
#include "engine/scene/Touch.h"
#include <algorithm>
#include <cmath>

namespace cc::extension {

namespace {

// Scrolls and zooms a container node under a fixed window, the container's position being the
// scroll offset. One finger drags it, a second finger turns the gesture into a pinch, and a
// released drag leaves its last move in _scrollDistance for the deceleration. Deceleration,
// animated moves and animated zoom share one scheduled step, which starts with the first motion
// and unschedules itself when none is left. The delegate hears of a move after the container has
// its new position. The offset limits follow from view size, container size, scale and insets, so
// they are worked out again before a drag or a decelerating step uses them.
const char* const kStepKey = "scrollview.step";

// Deceleration after a drag: the step shrinks by this share each 1/60 s and stops below kStopSpeed.
constexpr float kDecelerationRate = 0.95f;
// In points per 1/60 s. A fling that starts at 20 ends after 59 such steps, about one second,
// since 20 * 0.95^59 is about 0.97.
constexpr float kStopSpeed = 1.f;

// If lo is greater than hi the result is lo, because the max is taken last.
float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Converts two opposite corners; min and fabs keep the size from going negative when a flipped
// node swaps them.
Rect worldRect(const Node* node, const Rect& local) {
    const Vec2 a = node->convertToWorldSpace(local.origin);
    const Vec2 b = node->convertToWorldSpace(Vec2(local.getMaxX(), local.getMaxY()));
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

// The comparisons are strict, so rectangles that only share an edge do not overlap.
bool overlaps(const Rect& a, const Rect& b) {
    return a.getMinX() < b.getMaxX() && b.getMinX() < a.getMaxX() && a.getMinY() < b.getMaxY() && b.getMinY() < a.getMaxY();
}

} // namespace

// ---- ScrollView -------------------------------------------------------------------------

float ScrollView::Tween::progress(float dt) {
    elapsed += dt;
    // A duration of zero completes on the first call. With a duration of 0.2 s and steps of 0.1 s
    // the results are 0.5 and then 1.
    const float t = duration > 0 ? std::min(1.f, elapsed / duration) : 1.f;
    // Cleared before the caller applies the last value, so a tween that the delegate starts while
    // hearing of that value stays active.
    if (t >= 1.f) active = false;
    return t;
}

ScrollView* ScrollView::create() {
    auto* view = new ScrollView();
    if (!view->init()) {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

ScrollView* ScrollView::create(Size size, Node* container) {
    auto* view = new ScrollView();
    if (!view->initWithViewSize(size, container)) {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

// A scroll view is placed by its bottom-left corner, whatever its anchor point.
ScrollView::ScrollView() {
    setIgnoreAnchorPointForPosition(true);
    useVisitHooks(kAroundHook);
}

ScrollView::~ScrollView() {
    // The scheduled lambda holds a bare pointer to this view, so it has to go before the view
    // does.
    if (_stepping) unschedule(kStepKey);
    if (_touchListener && getEventDispatcher()) getEventDispatcher()->removeEventListener(_touchListener);
    if (_touchListener) _touchListener->release();
    if (_delegateRef) _delegateRef->release();
}

void ScrollView::cleanup() {
    Layer::cleanup();
    // The schedule went with the node's cleanup. With _stepping left true, startStepping would
    // return early and no later motion would run.
    _stepping = _decelerating = false;
    _offsetTween.active = _zoomTween.active = false;
}

bool ScrollView::init() { return initWithViewSize(Size(200, 200), nullptr); }

bool ScrollView::initWithViewSize(Size size, Node* container) {
    if (!Layer::init()) return false;
    if (!container) {
        container = Layer::create();
        container->setIgnoreAnchorPointForPosition(false);
        container->setAnchorPoint(Vec2(0, 0));
    }
    // The size comes before the container, because setContainer applies _viewSize again.
    setViewSize(size);
    setContainer(container);
    setTouchEnabled(true);
    return true;
}

void ScrollView::setContainer(Node* container) {
    // Null and the current container are ignored, so a container can be replaced but not taken
    // away through this method.
    if (!container || container == _container) return;
    if (_container) removeChild(_container, true);
    _container = container;
    // The offset limits take the container's position to be its bottom-left corner, so a caller's
    // own anchor settings are overridden here.
    _container->setIgnoreAnchorPointForPosition(false);
    _container->setAnchorPoint(Vec2(0, 0));
    addChild(_container);
    setViewSize(_viewSize);
}

void ScrollView::setViewSize(Size size) {
    _viewSize = size;
    // Named with Node:: because this class's own setContentSize would resize the container instead
    // of the view.
    Node::setContentSize(size);
}

void ScrollView::setContentSize(const Size& size) {
    // Until there is a container, a content size can only go to the view itself.
    if (_container) {
        _container->setContentSize(size);
        updateInset();
    } else {
        Node::setContentSize(size);
    }
}

void ScrollView::setContentInset(float start, float end) {
    _insetStart = start;
    _insetEnd = end;
}

// The largest offset: the content's left and bottom edges lie _insetStart inside the view, or on
// its edges with no inset.
Vec2 ScrollView::maxContainerOffset() const { return Vec2(_insetStart, _insetStart); }

Vec2 ScrollView::minContainerOffset() const {
    if (!_container) return maxContainerOffset();
    const Size& s = _container->getContentSize();
    // Content smaller than the view rests at its start.
    const float x = std::min(0.f, _viewSize.width - s.width * _container->getScaleX());
    // The scaled size counts. A view of 200 over content of 500 gives -300 at scale 1 and -800 at
    // scale 2; content of 100 gives 0.
    const float y = std::min(0.f, _viewSize.height - s.height * _container->getScaleY());
    return Vec2(x - _insetEnd, y - _insetEnd);
}

// Adds a fifth of the view size on both sides. A view of 200 over content of 500 rests between
// -300 and 0 but can be dragged between -340 and 40.
void ScrollView::updateInset() {
    const Vec2 room(_viewSize.width * kInsetRatio, _viewSize.height * kInsetRatio);
    _maxInset = maxContainerOffset() + room;
    _minInset = minContainerOffset() - room;
}

Vec2 ScrollView::clampOffset(Vec2 offset, Vec2 lo, Vec2 hi) const {
    return Vec2(clampf(offset.x, lo.x, hi.x), clampf(offset.y, lo.y, hi.y));
}

Vec2 ScrollView::getContentOffset() const { return _container ? _container->getPosition() : Vec2(); }

void ScrollView::notifyScrolled() {
    if (_delegate) _delegate->scrollViewDidScroll(this);
}

void ScrollView::setContentOffset(Vec2 offset, bool animated) {
    if (animated) {
        setContentOffsetInDuration(offset, kAnimationDuration);
        return;
    }
    if (!_container) return;
    // A bounceable view takes the offset as given, even past its edges. A running tween is not
    // stopped here and sets its own position at the next step.
    if (!_bounceable) offset = clampOffset(offset, minContainerOffset(), maxContainerOffset());
    _container->setPosition(offset);
    notifyScrolled();
}

void ScrollView::setContentOffsetInDuration(Vec2 offset, float dt) {
    if (!_container) return;
    if (!_bounceable) offset = clampOffset(offset, minContainerOffset(), maxContainerOffset());
    // Deceleration and the tween would both move the container in the same step, so the new move
    // ends the deceleration.
    _decelerating = false;
    if (dt <= 0) {
        _offsetTween.active = false;
        setContentOffset(offset, false);
        return;
    }
    // Starts from where the container is now, so replacing a tween halfway causes no jump.
    _offsetTween = Tween{true, getContentOffset(), offset, dt, 0};
    startStepping();
}

void ScrollView::stopAnimatedContentOffset() {
    _offsetTween.active = false;
    _decelerating = false;
}

float ScrollView::getZoomScale() const { return _container ? _container->getScale() : 1.f; }

void ScrollView::setZoomScale(float s) { setZoomScale(s, false); }

void ScrollView::setZoomScale(float s, bool animated) {
    if (animated) {
        setZoomScaleInDuration(s, kAnimationDuration);
        return;
    }
    // Written as !(s > 0) so that NaN is refused along with zero and negative scales.
    if (!_container || !(s > 0)) return;
    if (_minScale < _maxScale) s = clampf(s, _minScale, _maxScale);
    if (s == _container->getScale() && _container->getScaleY() == s) return;
    // The point under the zoom's centre stays where it is.
    const Vec2 center = (_touches.size() == 2) ? convertToWorldSpace(_touchPoint)
                                               : convertToWorldSpace(Vec2(_viewSize.width / 2, _viewSize.height / 2));
    // Keeps the centre fixed by noting which container point lies under it, scaling, and moving
    // the container back by the distance that point travelled. With offset 0 and a view 200 wide,
    // going from scale 1 to 2 sends the point at 100 to 200, so the offset becomes -100.
    const Vec2 before = _container->convertToNodeSpace(center);
    _container->setScale(s);
    const Vec2 after = _container->convertToWorldSpace(before);
    updateInset();
    // The delegate hears of the zoom before the offset is corrected; the scroll notice from
    // setContentOffset below follows with the final position.
    if (_delegate) _delegate->scrollViewDidZoom(this);
    const Vec2 shift = convertToNodeSpace(center) - convertToNodeSpace(after);
    setContentOffset(getContentOffset() + shift, false);
}

void ScrollView::setZoomScaleInDuration(float s, float dt) {
    if (dt <= 0 || !_container) {
        _zoomTween.active = false;
        setZoomScale(s, false);
        return;
    }
    const float now = getZoomScale();
    if (s == now) return;
    // A tween holds vectors, so the scale travels in x. The limits are not applied to the target
    // here but by setZoomScale at each step.
    _zoomTween = Tween{true, Vec2(now, 0), Vec2(s, 0), dt, 0};
    startStepping();
}

void ScrollView::updateTweenAction(float value, const std::string& key) {
    if (key == "zoomScale") setZoomScale(value, false);
}

void ScrollView::setDelegate(ScrollViewDelegate* delegate) {
    // The cast gives null for a delegate that is not a Ref. Such a delegate is held by a bare
    // pointer and must outlive its use here.
    _delegateRef = swapKept(_delegateRef, dynamic_cast<Ref*>(delegate), this);
    _delegate = delegate;
}

void ScrollView::startStepping() {
    // One schedule serves all motions; a motion that begins while another runs joins the same
    // step.
    if (_stepping) return;
    _stepping = true;
    schedule([this](float dt) { step(dt); }, 0, kStepKey);
}

void ScrollView::step(float dt) {
    // A delegate's script may remove the view during the step.
    retain();
    if (_decelerating && _container && !_dragging) {
        // Scales the motion to the frame time. At 1/60 s the container moves by the whole
        // distance, which then shrinks to 0.95 of itself; at 1/30 s it moves by twice the
        // distance, which shrinks to about 0.90.
        const float frames = dt * 60.f;
        updateInset();
        const Vec2 lo = _bounceable ? _minInset : minContainerOffset();
        const Vec2 hi = _bounceable ? _maxInset : maxContainerOffset();
        const Vec2 old = getContentOffset();
        const Vec2 moved = clampOffset(old + _scrollDistance * frames, lo, hi);
        _scrollDistance = _scrollDistance * std::pow(kDecelerationRate, frames);
        if (moved != old) {
            _container->setPosition(moved);
            notifyScrolled();
        }
        // Stopped by its speed or by an edge.
        if (_scrollDistance.length() <= kStopSpeed || moved == old) {
            _decelerating = false;
            // If the content lies past an edge, this starts an offset tween. The block below
            // already advances it in this same step, and the active tween keeps the schedule
            // alive.
            relocateContainer(true);
        }
    }
    if (_offsetTween.active) {
        Tween& t = _offsetTween;
        const float p = t.progress(dt);
        if (_container) {
            _container->setPosition(t.from + (t.to - t.from) * p);
            notifyScrolled();
        }
    }
    if (_zoomTween.active) {
        Tween& t = _zoomTween;
        const float p = t.progress(dt);
        updateTweenAction(t.from.x + (t.to.x - t.from.x) * p, "zoomScale");
    }
    // _stepping is tested as well because a cleanup during a callback may have cleared it and
    // dropped the schedule.
    if (!_decelerating && !_offsetTween.active && !_zoomTween.active && _stepping) {
        _stepping = false;
        unschedule(kStepKey);
    }
    release();
}

void ScrollView::relocateContainer(bool animated) {
    if (!_container) return;
    const Vec2 old = getContentOffset();
    Vec2 fixed = clampOffset(old, minContainerOffset(), maxContainerOffset());
    // An axis the view does not scroll keeps its offset, even one outside the limits.
    if (_direction == HORIZONTAL) fixed.y = old.y;
    if (_direction == VERTICAL) fixed.x = old.x;
    if (fixed != old) setContentOffset(fixed, animated);
}

// Compares positions only; a node whose visible flag is off still counts when its box overlaps the
// window.
bool ScrollView::isNodeVisible(Node* node) const {
    if (!node) return false;
    const Rect view = worldRect(this, Rect(0, 0, _viewSize.width, _viewSize.height));
    const Size& s = node->getContentSize();
    return overlaps(view, worldRect(node, Rect(0, 0, s.width, s.height)));
}

void ScrollView::pause(Ref*) {
    if (!_container) return;
    _container->pause();
    // Reaches the container and its direct children, not the nodes below them.
    for (Node* child : _container->getChildren()) child->pause();
}

void ScrollView::resume(Ref*) {
    if (!_container) return;
    for (Node* child : _container->getChildren()) child->resume();
    _container->resume();
}

bool ScrollView::hasVisibleParents() const {
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

void ScrollView::setTouchEnabled(bool enabled) {
    if (enabled == isTouchEnabled()) return;
    if (!enabled) {
        if (getEventDispatcher()) getEventDispatcher()->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
        // The removed listener will not report the end of these touches, so they are forgotten
        // now; left in the list, they would block new ones.
        _touches.clear();
        _dragging = _touchMoved = false;
        return;
    }
    _touchListener = makeRetainedTouchListener(this, _swallowTouches);
    if (getEventDispatcher()) getEventDispatcher()->addEventListenerWithSceneGraphPriority(_touchListener, this);
}

void ScrollView::setSwallowTouches(bool swallow) {
    _swallowTouches = swallow;
    if (_touchListener) _touchListener->setSwallowTouches(swallow);
}

bool ScrollView::viewContains(const Vec2& localPoint) const {
    return Rect(0, 0, _viewSize.width, _viewSize.height).containsPoint(localPoint);
}

void ScrollView::visitAround(const NodeVisit& visiting, const Mat4&, const Mat4& transform) {
    if (!_clippingToBounds) {
        visitContent(visiting, transform);
        return;
    }
    _clipper.queue(visiting.renderer, getGlobalZOrder(), this, Rect(0, 0, _viewSize.width, _viewSize.height), transform,
                   [&] { visitContent(visiting, transform); });
}

bool ScrollView::clipAreaContains(const Vec2& worldPoint) const {
    return !_clippingToBounds || viewContains(convertToNodeSpace(worldPoint));
}

bool ScrollView::onTouchBegan(Touch* touch, Event*) {
    if (!touch || !_container || !hasVisibleParents()) return false;
    // Refuses a third finger, and also a second one once the drag has moved, so a scroll cannot
    // turn into a pinch.
    if (_touches.size() >= 2 || _touchMoved || !viewContains(convertTouchToNodeSpace(touch))) return false;
    // Nor where a clipping ancestor hides the view.
    if (!clippingAncestorsContain(this, touch->getLocation())) return false;
    _touches.push_back(touch);
    if (_touches.size() == 1) {
        _touchPoint = convertTouchToNodeSpace(touch);
        _touchMoved = false;
        _dragging = true;
        _decelerating = false;
        _scrollDistance = Vec2();
        _touchLength = 0;
    } else {
        const Vec2 a = convertTouchToNodeSpace(_touches[0]), b = convertTouchToNodeSpace(_touches[1]);
        _touchPoint = (a + b) * 0.5f;
        // Measured in the container's space, where the distance shrinks as the scale grows. The
        // pinch in onTouchMoved relies on this.
        _touchLength = (_container->convertTouchToNodeSpace(_touches[0]) - _container->convertTouchToNodeSpace(_touches[1])).length();
        _dragging = false;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*) {
    if (!_container || std::find(_touches.begin(), _touches.end(), touch) == _touches.end()) return;
    if (_touches.size() == 1 && _dragging) {
        const Vec2 point = convertTouchToNodeSpace(touch);
        Vec2 move = point - _touchPoint;
        if (_direction == VERTICAL) move.x = 0;
        if (_direction == HORIZONTAL) move.y = 0;
        if (_direction == NONE) move = Vec2();
        // _touchPoint stays at the start until the threshold is passed, so small moves add up: 3,
        // 3 and 2 points in one direction reach 8 and start the drag. Motion across the scroll
        // direction was zeroed above and does not count.
        if (!_touchMoved && move.length() < kMoveThreshold) return;
        _touchMoved = true;
        // Updated even when the finger is outside the view, so the content does not jump by the
        // skipped distance when it returns.
        _touchPoint = point;
        if (!viewContains(point)) return;
        updateInset();
        const Vec2 old = getContentOffset();
        const Vec2 lo = _bounceable ? _minInset : minContainerOffset();
        const Vec2 hi = _bounceable ? _maxInset : maxContainerOffset();
        const Vec2 moved = clampOffset(old + move, lo, hi);
        // Taken after clamping, so a drag held against its limit leaves no speed for the
        // deceleration.
        _scrollDistance = moved - old;
        _container->setPosition(moved);
        notifyScrolled();
    } else if (_touches.size() == 2 && !_dragging && _touchLength > 0 && _minScale < _maxScale) {
        const float length =
            (_container->convertTouchToNodeSpace(_touches[0]) - _container->convertTouchToNodeSpace(_touches[1])).length();
        // Starting at scale 1 with fingers 100 apart, spreading them to 150 gives 1 * 150 / 100 =
        // 1.5. At that scale the same fingers measure 100 again, so the next event keeps 1.5 and
        // _touchLength needs no update.
        setZoomScale(getZoomScale() * length / _touchLength);
    }
}

// The flags are reset only with the last touch. After a pinch the remaining finger therefore does
// not drag, since _dragging is still false.
void ScrollView::forgetTouch(Touch* touch) {
    _touches.erase(std::remove(_touches.begin(), _touches.end(), touch), _touches.end());
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event*) {
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end()) return;
    // Read before forgetTouch, which clears both values. A pinch cannot fling, because _touchMoved
    // stays false while two fingers are down.
    const bool fling = _touches.size() == 1 && _touchMoved;
    forgetTouch(touch);
    if (fling) {
        // This also serves a release past an edge without speed: the first step finds no movement
        // and starts the way back.
        _decelerating = true;
        startStepping();
    } else if (_touches.empty()) {
        relocateContainer(true);
    }
}

void ScrollView::onTouchCancelled(Touch* touch, Event*) {
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end()) return;
    forgetTouch(touch);
    // A cancelled drag does not fling; the content only returns within its edges.
    if (_touches.empty()) relocateContainer(true);
}

} // namespace cc::extension
