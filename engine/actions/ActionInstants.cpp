// Instant actions, and the two actions outside the finite-time tree: Speed and Follow.
#include "engine/actions/Actions.h"
#include "engine/scene/Director.h"
#include "engine/nodes/Sprite.h"
#include "engine/base/internal/Making.h"
#include <algorithm>

namespace cc {

using making::autoreleased;

// Applies one-shot changes to a node, such as visibility, flipping, position or removal, and holds
// two wrappers driven by step instead. The instant actions ignore the time passed to update and do
// nothing without a suitable target. Speed forwards scaled time to an inner action, while Follow
// moves its target against another node's position, within optional limits. The create methods
// hand the new object to autoreleased, and Speed and Follow release what they hold in their
// destructors.
Show* Show::create() { return autoreleased(new Show()); }
void Show::update(float) {
    if (_target) _target->setVisible(true);
}
ActionInstant* Show::reverse() const { return Hide::create(); }
Show* Show::clone() const { return create(); }

Hide* Hide::create() { return autoreleased(new Hide()); }
void Hide::update(float) {
    if (_target) _target->setVisible(false);
}
ActionInstant* Hide::reverse() const { return Show::create(); }
Hide* Hide::clone() const { return create(); }

ToggleVisibility* ToggleVisibility::create() { return autoreleased(new ToggleVisibility()); }
void ToggleVisibility::update(float) {
    if (_target) _target->setVisible(!_target->isVisible());
}
ToggleVisibility* ToggleVisibility::clone() const { return create(); }

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp) {
    auto* a = new RemoveSelf();
    a->init(isNeedCleanUp);
    return autoreleased(a);
}
bool RemoveSelf::init(bool isNeedCleanUp) {
    _isNeedCleanUp = isNeedCleanUp;
    return true;
}
void RemoveSelf::update(float) {
    if (_target) _target->removeFromParentAndCleanup(_isNeedCleanUp);
}
RemoveSelf* RemoveSelf::clone() const { return create(_isNeedCleanUp); }

FlipX* FlipX::create(bool x) {
    auto* a = new FlipX();
    a->initWithFlipX(x);
    return autoreleased(a);
}
bool FlipX::initWithFlipX(bool x) {
    _flipX = x;
    return true;
}
void FlipX::update(float) {
    if (auto* sprite = dynamic_cast<Sprite*>(_target)) sprite->setFlippedX(_flipX);
}
// Reverses to the opposite flip state, not to whatever state the sprite had before the action ran.
FlipX* FlipX::reverse() const { return create(!_flipX); }
FlipX* FlipX::clone() const { return create(_flipX); }

FlipY* FlipY::create(bool y) {
    auto* a = new FlipY();
    a->initWithFlipY(y);
    return autoreleased(a);
}
bool FlipY::initWithFlipY(bool y) {
    _flipY = y;
    return true;
}
void FlipY::update(float) {
    if (auto* sprite = dynamic_cast<Sprite*>(_target)) sprite->setFlippedY(_flipY);
}
FlipY* FlipY::reverse() const { return create(!_flipY); }
FlipY* FlipY::clone() const { return create(_flipY); }

Place* Place::create(const Vec2& pos) {
    auto* a = new Place();
    a->initWithPosition(pos);
    return autoreleased(a);
}
bool Place::initWithPosition(const Vec2& pos) {
    _position = pos;
    return true;
}
void Place::update(float) {
    if (_target) _target->setPosition(_position);
}
Place* Place::clone() const { return create(_position); }

// ---- Speed --------------------------------------------------------------------

Speed* Speed::create(ActionInterval* action, float speed) {
    auto* a = new Speed();
    if (!a->initWithAction(action, speed)) {
        delete a;
        return nullptr;
    }
    return autoreleased(a);
}

Speed::~Speed() {
    if (_innerAction) _innerAction->release();
}

bool Speed::initWithAction(ActionInterval* action, float speed) {
    if (!action) return false;
    setInnerAction(action);
    _speed = speed;
    return true;
}

// The inner action is cloned too, so the copy and the original do not share running state.
Speed* Speed::clone() const { return _innerAction ? Speed::create(_innerAction->clone(), _speed) : autoreleased(new Speed()); }

// Gives null when there is no inner action or when the inner action has no reverse.
Speed* Speed::reverse() const {
    ActionInterval* back = _innerAction ? _innerAction->reverse() : nullptr;
    return back ? Speed::create(back, _speed) : nullptr;
}

void Speed::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    if (_innerAction) _innerAction->startWithTarget(target);
}

void Speed::stop() {
    if (_innerAction) _innerAction->stop();
    Action::stop();
}

void Speed::step(float dt) {
    // A speed of 2 turns a step of 0.5 into 1.0 for the inner action, which alone decides when the
    // end is reached.
    if (_innerAction) _innerAction->step(dt * _speed);
}

bool Speed::isDone() const { return !_innerAction || _innerAction->isDone(); }

// ---- Follow -------------------------------------------------------------------

Follow* Follow::create(Node* followedNode, const Rect& rect) { return createWithOffset(followedNode, 0, 0, rect); }

Follow* Follow::createWithOffset(Node* followedNode, float xOffset, float yOffset, const Rect& rect) {
    auto* a = new Follow();
    if (!a->initWithTargetAndOffset(followedNode, xOffset, yOffset, rect)) {
        delete a;
        return nullptr;
    }
    return autoreleased(a);
}

Follow::~Follow() {
    if (_followedNode) _followedNode->release();
}

bool Follow::initWithTarget(Node* followedNode, const Rect& rect) { return initWithTargetAndOffset(followedNode, 0, 0, rect); }

bool Follow::initWithTargetAndOffset(Node* followedNode, float xOffset, float yOffset, const Rect& rect) {
    if (!followedNode) return false;
    replaceRetained(_followedNode, followedNode);
    _worldRect = rect;
    // A zero rectangle stands for no limits; step then follows the node without clamping.
    _boundarySet = !(rect == Rect::ZERO);
    _boundaryFullyCovered = false;
    Size win = Director::getInstance()->getWinSize();
    _fullScreenSize = Vec2(win.width, win.height);
    _halfScreenSize = Vec2(win.width * 0.5f + xOffset, win.height * 0.5f + yOffset);
    _offsetX = xOffset;
    _offsetY = yOffset;
    if (_boundarySet) {
        // The limits are positions of the moved target. For a world from x = 0 to 1000 and a
        // screen 480 wide, left is -520 and right is 0.
        _leftBoundary = -((rect.origin.x + rect.size.width) - _fullScreenSize.x);
        _rightBoundary = -rect.origin.x;
        _topBoundary = -rect.origin.y;
        _bottomBoundary = -((rect.origin.y + rect.size.height) - _fullScreenSize.y);
        // A world narrower than the screen makes the limits cross, so both become their middle.
        // With a width of 400 on a 480 screen they are 80 and 0, giving 40, which centres the
        // world.
        if (_rightBoundary < _leftBoundary) _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) / 2;
        if (_topBoundary < _bottomBoundary) _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) / 2;
        // Both axes have collapsed to a single value, and step then leaves the target where it is.
        _boundaryFullyCovered = _topBoundary == _bottomBoundary && _leftBoundary == _rightBoundary;
    }
    return true;
}

Follow* Follow::clone() const {
    if (!_followedNode) return autoreleased(new Follow());
    Follow* copy = createWithOffset(_followedNode, _offsetX, _offsetY, _worldRect);
    copy->_boundarySet = _boundarySet;
    return copy;
}

Follow* Follow::reverse() const { return clone(); }

void Follow::step(float) {
    if (!_target || !_followedNode) return;
    // The target's and the followed node's positions add up to _halfScreenSize, offsets included.
    // With a half width of 240 and the node at x = 1000 this gives -760, which the limits above
    // would raise to -520.
    Vec2 pos = _halfScreenSize - _followedNode->getPosition();
    if (_boundarySet) {
        if (_boundaryFullyCovered) return;
        pos.x = std::max(_leftBoundary, std::min(pos.x, _rightBoundary));
        pos.y = std::max(_bottomBoundary, std::min(pos.y, _topBoundary));
    }
    _target->setPosition(pos);
}

// Ends by itself once the followed node stops running; there is no duration.
bool Follow::isDone() const { return !_followedNode || !_followedNode->isRunning(); }

void Follow::stop() { Action::stop(); }

} // namespace cc
