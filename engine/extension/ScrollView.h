// The extension module's scroll view: a layer that moves a container under its view window by
// touches or by code, with bounce, deceleration and zoom stepped over frames.
#pragma once
#include "engine/nodes/ClipDrawing.h"
#include "engine/nodes/Layer.h"
#include "engine/scene/Node.h"
#include <string>
#include <vector>

namespace cc {
class EventListenerTouchOneByOne;
}

namespace cc::extension {

class ScrollView;

// Told when a scroll view's content moved or its zoom changed.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) {}
    virtual void scrollViewDidZoom(ScrollView*) {}
};

class ScrollView : public Layer, public ChildClipArea {
public:
    enum Direction { NONE = -1, HORIZONTAL = 0, VERTICAL = 1, BOTH = 2 };
    // Seconds of the animated moves (setContentOffset and setZoomScale with animation, bounce).
    static constexpr float kAnimationDuration = 0.15f;
    // How far (a share of the view size) a bounceable view lets its content be dragged past an edge.
    static constexpr float kInsetRatio = 0.2f;
    // A touch must move this far (points) before the content follows it.
    static constexpr float kMoveThreshold = 7.f;

    static ScrollView* create();
    static ScrollView* create(Size size, Node* container = nullptr);
    ScrollView();
    ~ScrollView() override;
    bool init() override;
    // A null container gets a plain node of the view's size.
    virtual bool initWithViewSize(Size size, Node* container = nullptr);

    // The container's position: (0, 0) shows its bottom-left corner at the view's.
    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset() const;
    void setContentOffsetInDuration(Vec2 offset, float dt);
    // Stops an animated move and the deceleration after a drag.
    void stopAnimatedContentOffset();

    // Zoom scales the container about the view's centre (the touches' centre while pinching).
    // Between distinct limits (setMinScale/setMaxScale) the scale is clamped and pinching zooms.
    void setZoomScale(float s);
    void setZoomScale(float s, bool animated);
    float getZoomScale() const;
    void setZoomScaleInDuration(float s, float dt);
    void setMinScale(float minScale) { _minScale = minScale; }
    void setMaxScale(float maxScale) { _maxScale = maxScale; }
    // Extra room the content can be scrolled by past its start and its end.
    void setContentInset(float start, float end);

    Vec2 minContainerOffset() const;
    Vec2 maxContainerOffset() const;
    // Whether the node's bounding box overlaps the view window.
    bool isNodeVisible(Node* node) const;
    // Pauses and resumes the container and its children (their actions and schedules).
    using Node::pause;
    using Node::resume;
    void pause(Ref* sender);
    void resume(Ref* sender);

    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchListener != nullptr; }
    void setSwallowTouches(bool swallow);
    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }
    bool isBounceable() const { return _bounceable; }
    void setBounceable(bool bounceable) { _bounceable = bounceable; }
    Size getViewSize() const { return _viewSize; }
    void setViewSize(Size size);
    Node* getContainer() const { return _container; }
    void setContainer(Node* container);
    Direction getDirection() const { return _direction; }
    virtual void setDirection(Direction direction) { _direction = direction; }
    ScrollViewDelegate* getDelegate() const { return _delegate; }
    // A delegate that is also reference counted is kept alive while it is the delegate.
    void setDelegate(ScrollViewDelegate* delegate);
    // The edges past which a bounceable view lets the content be dragged; computed when asked.
    void updateInset();
    // Clipping to bounds draws the container only inside the view rectangle (the box around
    // it on screen) and keeps touches outside it from widgets in the container.
    bool isClippingToBounds() const { return _clippingToBounds; }
    void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }
    bool clipAreaContains(const Vec2& worldPoint) const override;
    // Whether this view and every ancestor are visible.
    bool hasVisibleParents() const;
    // The step of a tween: "zoomScale" sets the zoom.
    virtual void updateTweenAction(float value, const std::string& key);

    // The scroll view's content size is its container's.
    void setContentSize(const Size& size) override;
    // Cleaning up drops the scheduled motion with the node's schedules.
    void cleanup() override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    // Clipping to bounds: the view and its container go inside the scissor clip.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;
    void notifyScrolled();
    // Brings the content back within its edges (animated: over kAnimationDuration).
    void relocateContainer(bool animated);
    Vec2 clampOffset(Vec2 offset, Vec2 lo, Vec2 hi) const;
    bool viewContains(const Vec2& localPoint) const;
    // The frame step of the deceleration and the tweens; unscheduled when nothing moves.
    void step(float dt);
    void startStepping();
    void forgetTouch(Touch* touch);

    struct Tween {
        bool active = false;
        Vec2 from, to;
        float duration = 0, elapsed = 0;
        float progress(float dt);
    };

    Node* _container = nullptr;
    Size _viewSize;
    Direction _direction = BOTH;
    ScrollViewDelegate* _delegate = nullptr;
    Ref* _delegateRef = nullptr;
    EventListenerTouchOneByOne* _touchListener = nullptr;
    bool _swallowTouches = true;
    bool _bounceable = true;
    bool _clippingToBounds = true;
    ScissorClipper _clipper;
    bool _dragging = false;
    bool _touchMoved = false;
    bool _decelerating = false;
    bool _stepping = false;
    float _minScale = 1.f, _maxScale = 1.f;
    float _insetStart = 0.f, _insetEnd = 0.f;
    std::vector<Touch*> _touches;
    Vec2 _touchPoint;       // in the view's space
    float _touchLength = 0; // between two touches, in the container's space
    Vec2 _scrollDistance;   // the last drag step, per 1/60 s
    Tween _offsetTween, _zoomTween;
    Vec2 _minInset, _maxInset;
};

} // namespace cc::extension
