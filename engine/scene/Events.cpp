// The input events and their listeners: the listener ids, the listeners' create, init and
// clone forms, and the mouse event's locations.
#include "engine/scene/Events.h"
#include "engine/scene/Director.h"
#include <utility>

namespace cc {

// Gives the input listener kinds their creation, event handling and copying. A create() goes
// through createListener, which builds the object, runs its init and hands it back autoreleased.
// Each init passes EventListener::init a type, a listener id and a function for arriving events.
// For keyboard, mouse, acceleration, focus and controller that function casts the event to its own
// class and picks a callback from it; the two touch kinds pass an empty one. Mouse positions are
// stored in view coordinates and converted through the Director when a location is asked for.
const char* const kListenerIdTouchOneByOne = "__cc_touch_one_by_one";
const char* const kListenerIdTouchAllAtOnce = "__cc_touch_all_at_once";
const char* const kListenerIdKeyboard = "__cc_keyboard";
const char* const kListenerIdMouse = "__cc_mouse";
const char* const kListenerIdAcceleration = "__cc_acceleration";
const char* const kListenerIdFocus = "__cc_focus_event";
const char* const kListenerIdController = "__cc_controller";

// Each call moves the point history on by one step, so the number of calls matters:
// GLView::handleMouse calls this twice per event, first with the old cursor and then with the new
// one.
void EventMouse::setCursorPosition(float x, float y) {
    _x = x;
    _y = y;
    _points.moveTo(Vec2(x, y));
}

// The conversion runs on every call, with the Director's state at that moment; the stored points
// are left in view coordinates for the InView getters.
Vec2 EventMouse::getLocation() const { return Director::getInstance()->convertToGL(_points.current); }
Vec2 EventMouse::getPreviousLocation() const { return Director::getInstance()->convertToGL(_points.previous); }
Vec2 EventMouse::getStartLocation() const { return Director::getInstance()->convertToGL(_points.start); }

// The create form every listener kind shares: construct, init, autorelease.
template <class L, class... Args>
static L* createListener(Args&&... args) {
    auto* listener = new L();
    // The init called is the one of L itself, which lets the acceleration listener take a callback
    // here while the others take no arguments. On failure the object is not yet autoreleased, so
    // it must be deleted by hand.
    if (!listener->init(std::forward<Args>(args)...)) {
        delete listener;
        return nullptr;
    }
    // The caller gets no reference of its own: a listener that nothing retains goes away when the
    // autorelease pool drains.
    listener->autorelease();
    return listener;
}

EventListenerKeyboard* EventListenerKeyboard::create() { return createListener<EventListenerKeyboard>(); }

bool EventListenerKeyboard::init() {
    // The callbacks are looked up when an event arrives, so they can be set or replaced after
    // create().
    return EventListener::init(Type::KEYBOARD, kListenerIdKeyboard, [this](Event* event) {
        auto* key = static_cast<EventKeyboard*>(event);
        // Both members have the same type, so this binds to the member itself and copies nothing.
        // With just onKeyPressed set, a release finds an empty callback and is ignored.
        auto& callback = key->isPressed() ? onKeyPressed : onKeyReleased;
        if (callback) callback(key->getKeyCode(), event);
    });
}

// One of the two callbacks is enough. A listener fresh from create() has neither and answers
// false.
bool EventListenerKeyboard::checkAvailable() {
    return _type == Type::KEYBOARD && (onKeyPressed || onKeyReleased);
}

// The event lambda captures its own listener's this, so the copy needs a lambda of its own; going
// through create() provides it. The other clone() methods follow the same pattern. The result is
// autoreleased, or null if create() fails.
EventListenerKeyboard* EventListenerKeyboard::clone() {
    auto* copy = create();
    if (copy) {
        copy->onKeyPressed = onKeyPressed;
        copy->onKeyReleased = onKeyReleased;
    }
    return copy;
}

EventListenerMouse* EventListenerMouse::create() { return createListener<EventListenerMouse>(); }

bool EventListenerMouse::init() {
    return EventListener::init(Type::MOUSE, kListenerIdMouse, [this](Event* event) {
        auto* mouse = static_cast<EventMouse*>(event);
        switch (mouse->getMouseEventType()) {
        case EventMouse::MouseEventType::MOUSE_DOWN: if (onMouseDown) onMouseDown(mouse); break;
        case EventMouse::MouseEventType::MOUSE_UP: if (onMouseUp) onMouseUp(mouse); break;
        case EventMouse::MouseEventType::MOUSE_MOVE: if (onMouseMove) onMouseMove(mouse); break;
        case EventMouse::MouseEventType::MOUSE_SCROLL: if (onMouseScroll) onMouseScroll(mouse); break;
        // MOUSE_NONE ends up here and reaches no callback.
        default: break;
        }
    });
}

// Unlike the keyboard listener, this one counts as available with no callback set; missing ones
// are skipped at dispatch.
bool EventListenerMouse::checkAvailable() { return _type == Type::MOUSE; }

EventListenerMouse* EventListenerMouse::clone() {
    auto* copy = create();
    if (copy) {
        copy->onMouseDown = onMouseDown;
        copy->onMouseUp = onMouseUp;
        copy->onMouseMove = onMouseMove;
        copy->onMouseScroll = onMouseScroll;
    }
    return copy;
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() { return createListener<EventListenerTouchOneByOne>(); }

// Touch listeners are called by the dispatcher's touch pass, not through onEvent.
bool EventListenerTouchOneByOne::init() {
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, kListenerIdTouchOneByOne, [](Event*) {});
}

// onTouchBegan is required because its answer decides whether a touch is claimed. With
// onTouchMoved alone the result is false.
bool EventListenerTouchOneByOne::checkAvailable() {
    return _type == Type::TOUCH_ONE_BY_ONE && static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone() {
    auto* copy = create();
    if (copy) {
        copy->onTouchBegan = onTouchBegan;
        copy->onTouchMoved = onTouchMoved;
        copy->onTouchEnded = onTouchEnded;
        copy->onTouchCancelled = onTouchCancelled;
        // The swallow setting goes along, but _claimedTouches does not: the copy starts without
        // any touch in progress.
        copy->_needSwallow = _needSwallow;
    }
    return copy;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create() { return createListener<EventListenerTouchAllAtOnce>(); }

bool EventListenerTouchAllAtOnce::init() {
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, kListenerIdTouchAllAtOnce, [](Event*) {});
}

// Any one callback will do, since this kind has no claiming step that the later phases depend on.
bool EventListenerTouchAllAtOnce::checkAvailable() {
    return _type == Type::TOUCH_ALL_AT_ONCE && (onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled);
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone() {
    auto* copy = create();
    if (copy) {
        copy->onTouchesBegan = onTouchesBegan;
        copy->onTouchesMoved = onTouchesMoved;
        copy->onTouchesEnded = onTouchesEnded;
        copy->onTouchesCancelled = onTouchesCancelled;
    }
    return copy;
}

EventListenerAcceleration* EventListenerAcceleration::create(const std::function<void(Acceleration*, Event*)>& callback) {
    return createListener<EventListenerAcceleration>(callback);
}

bool EventListenerAcceleration::init(const std::function<void(Acceleration*, Event*)>& callback) {
    // The lambda below calls this member and not the parameter, which is a reference that may be
    // gone by the time an event arrives.
    onAccelerationEvent = callback;
    return EventListener::init(Type::ACCELERATION, kListenerIdAcceleration, [this](Event* event) {
        auto* acc = static_cast<EventAcceleration*>(event);
        // The callback gets a pointer to this local copy: writing through it leaves the event
        // unchanged, and the pointer is dead once the callback returns.
        Acceleration reading;
        reading.x = acc->getAcceleration().x;
        reading.y = acc->getAcceleration().y;
        reading.z = acc->getAcceleration().z;
        reading.timestamp = acc->getAcceleration().timestamp;
        if (onAccelerationEvent) onAccelerationEvent(&reading, event);
    });
}

bool EventListenerAcceleration::checkAvailable() {
    // Creation does not test the callback, so an empty one shows up here, as false.
    return _type == Type::ACCELERATION && static_cast<bool>(onAccelerationEvent);
}

// The callback is an argument of init, so create() does the whole copy and a null result passes
// straight through.
EventListenerAcceleration* EventListenerAcceleration::clone() { return create(onAccelerationEvent); }

EventListenerFocus* EventListenerFocus::create() { return createListener<EventListenerFocus>(); }

bool EventListenerFocus::init() {
    return EventListener::init(Type::FOCUS, kListenerIdFocus, [this](Event* event) {
        auto* focus = static_cast<EventFocus*>(event);
        // The widget losing focus comes first, the one gaining it second. Both are passed on
        // without a null test.
        if (onFocusChanged) onFocusChanged(focus->getWidgetLoseFocus(), focus->getWidgetGetFocus());
    });
}

bool EventListenerFocus::checkAvailable() { return _type == Type::FOCUS && static_cast<bool>(onFocusChanged); }

EventListenerFocus* EventListenerFocus::clone() {
    auto* copy = create();
    if (copy) copy->onFocusChanged = onFocusChanged;
    return copy;
}

EventListenerController* EventListenerController::create() { return createListener<EventListenerController>(); }

bool EventListenerController::init() {
    return EventListener::init(Type::GAME_CONTROLLER, kListenerIdController, [this](Event* event) {
        auto* e = static_cast<EventController*>(event);
        switch (e->getControllerEventType()) {
        case EventController::ControllerEventType::CONNECTION: {
            // One event type covers both directions; the connected flag picks the callback.
            auto& callback = e->isConnected() ? onConnected : onDisconnected;
            if (callback) callback(e->getController(), event);
            break;
        }
        case EventController::ControllerEventType::BUTTON_STATUS_CHANGED:
            // A key event carries its key code; the controller tells no pressed state here.
            if (onKeyDown) onKeyDown(e->getController(), e->getKeyCode(), event);
            break;
        case EventController::ControllerEventType::AXIS_STATUS_CHANGED:
            // The int handed over is the event's key code field; no axis position is passed with
            // it.
            if (onAxisEvent) onAxisEvent(e->getController(), e->getKeyCode(), event);
            break;
        }
    });
}

bool EventListenerController::checkAvailable() { return _type == Type::GAME_CONTROLLER; }

EventListenerController* EventListenerController::clone() {
    auto* copy = create();
    if (copy) {
        copy->onConnected = onConnected;
        copy->onDisconnected = onDisconnected;
        copy->onKeyDown = onKeyDown;
        copy->onKeyUp = onKeyUp;
        copy->onKeyRepeat = onKeyRepeat;
        copy->onAxisEvent = onAxisEvent;
    }
    return copy;
}

} // namespace cc
