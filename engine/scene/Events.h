// Input events and the listeners that receive them, beside the custom ones of engine/scene/Event.h.
#pragma once
#include "engine/scene/Event.h"
#include "engine/scene/Touch.h"
#include "engine/base/Types.h"
#include <string>
#include <vector>

namespace cc {

namespace ui {
// The focus events name the two widgets involved (engine/ui/UIWidget.h).
class Widget;
} // namespace ui

// The listener ids the dispatcher files input listeners under.
extern const char* const kListenerIdTouchOneByOne;
// A const pointer at namespace scope is private to its source file by default; the extern
// declarations here give the definitions in Events.cpp external linkage, so that all users share
// them.
extern const char* const kListenerIdTouchAllAtOnce;
extern const char* const kListenerIdKeyboard;
extern const char* const kListenerIdMouse;
extern const char* const kListenerIdAcceleration;
extern const char* const kListenerIdFocus;
extern const char* const kListenerIdController;

// Touches the view dispatches: the touches of one event and their phase.
class EventTouch : public Event {
public:
    // The order is fixed by GLView::handleTouches, which casts a TouchPhase to this enum by
    // number: BEGAN to CANCELLED must stay 0 to 3 in step with it.
    enum class EventCode { BEGAN, MOVED, ENDED, CANCELLED };
    EventTouch() : Event(Type::TOUCH) {}
    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode code) { _eventCode = code; }
    const std::vector<Touch*>& getTouches() const { return _touches; }
    // Copies the list of pointers and takes no reference to the touches. The sender keeps them
    // alive while the event is in use, as GLView::handleTouches does by retaining each one until
    // the dispatch returns.
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};

// One change of one key. Both values are fixed at construction, so a press and its release are two
// separate events.
class EventKeyboard : public Event {
public:
    // Key numbers shared with the scripts; 6 is the back (escape) key and 18 the menu key.
    enum class KeyCode : int {
        // Most values come from counting up, so inserting or removing a name shifts every one
        // after it up to the next explicit number. KEY_BREAK is 5 here, which leads into the 6
        // below without a gap.
        KEY_NONE = 0, KEY_PAUSE, KEY_SCROLL_LOCK, KEY_PRINT, KEY_SYSREQ, KEY_BREAK,
        KEY_ESCAPE = 6, KEY_BACKSPACE, KEY_TAB, KEY_BACK_TAB, KEY_RETURN, KEY_CAPS_LOCK,
        KEY_LEFT_SHIFT, KEY_RIGHT_SHIFT, KEY_LEFT_CTRL, KEY_RIGHT_CTRL, KEY_LEFT_ALT, KEY_RIGHT_ALT,
        // The explicit 18 is also what counting gives, as KEY_RIGHT_ALT is 17. From here to the
        // end nothing is pinned, so a change in the middle would renumber the rest.
        KEY_MENU = 18, KEY_HYPER, KEY_INSERT, KEY_HOME, KEY_PG_UP, KEY_DELETE, KEY_END, KEY_PG_DOWN,
        KEY_LEFT_ARROW, KEY_RIGHT_ARROW, KEY_UP_ARROW, KEY_DOWN_ARROW, KEY_NUM_LOCK,
        KEY_KP_PLUS, KEY_KP_MINUS, KEY_KP_MULTIPLY, KEY_KP_DIVIDE, KEY_KP_ENTER,
        KEY_KP_HOME, KEY_KP_UP, KEY_KP_PG_UP, KEY_KP_LEFT, KEY_KP_FIVE, KEY_KP_RIGHT, KEY_KP_END, KEY_KP_DOWN,
        KEY_KP_PG_DOWN, KEY_KP_INSERT, KEY_KP_DELETE,
        // The function keys run from 47 to 58 without a gap, so F-key n is 46 + n.
        KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
        KEY_SPACE, KEY_EXCLAM, KEY_QUOTE, KEY_NUMBER, KEY_DOLLAR, KEY_PERCENT, KEY_CIRCUMFLEX, KEY_AMPERSAND,
        KEY_APOSTROPHE, KEY_LEFT_PARENTHESIS, KEY_RIGHT_PARENTHESIS, KEY_ASTERISK, KEY_PLUS, KEY_COMMA,
        KEY_MINUS, KEY_PERIOD, KEY_SLASH,
        // These are not character codes: KEY_0 is 76 and KEY_9 is 85, so a digit is the key code
        // minus 76.
        KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
        KEY_COLON, KEY_SEMICOLON, KEY_LESS_THAN, KEY_EQUAL, KEY_GREATER_THAN, KEY_QUESTION, KEY_AT,
        // The capitals run from 93 to 118 and have codes apart from the small letters, so a test
        // for one letter key may need both.
        KEY_CAPITAL_A, KEY_CAPITAL_B, KEY_CAPITAL_C, KEY_CAPITAL_D, KEY_CAPITAL_E, KEY_CAPITAL_F, KEY_CAPITAL_G,
        KEY_CAPITAL_H, KEY_CAPITAL_I, KEY_CAPITAL_J, KEY_CAPITAL_K, KEY_CAPITAL_L, KEY_CAPITAL_M, KEY_CAPITAL_N,
        KEY_CAPITAL_O, KEY_CAPITAL_P, KEY_CAPITAL_Q, KEY_CAPITAL_R, KEY_CAPITAL_S, KEY_CAPITAL_T, KEY_CAPITAL_U,
        KEY_CAPITAL_V, KEY_CAPITAL_W, KEY_CAPITAL_X, KEY_CAPITAL_Y, KEY_CAPITAL_Z,
        KEY_LEFT_BRACKET, KEY_BACK_SLASH, KEY_RIGHT_BRACKET, KEY_UNDERSCORE, KEY_GRAVE,
        // The small letters run from 124 to 149, each 31 above its capital: KEY_A is 124 and
        // KEY_CAPITAL_A is 93.
        KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M, KEY_N,
        KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
        KEY_LEFT_BRACE, KEY_BAR, KEY_RIGHT_BRACE, KEY_TILDE, KEY_EURO, KEY_POUND, KEY_YEN, KEY_MIDDLE_DOT, KEY_SEARCH,
        // KEY_ENTER is 164, a different code from KEY_RETURN (10) and KEY_KP_ENTER (35); code that
        // accepts any enter key has to test all three. The list ends with KEY_PLAY at 165.
        KEY_DPAD_LEFT, KEY_DPAD_RIGHT, KEY_DPAD_UP, KEY_DPAD_DOWN, KEY_DPAD_CENTER, KEY_ENTER, KEY_PLAY,
    };
    EventKeyboard(KeyCode keyCode, bool isPressed) : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed) {}
    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

// Mouse input: buttons, movement and the scroll wheel. Cursor positions are in view
// coordinates (design points, origin top-left); the locations in GL coordinates.
class EventMouse : public Event {
public:
    // MOUSE_NONE takes 0, which puts MOUSE_DOWN at 1. GLView::handleMouse therefore goes through a
    // table, where input kind 0 gives MOUSE_DOWN, and does not cast.
    enum class MouseEventType { MOUSE_NONE, MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, MOUSE_SCROLL };
    enum class MouseButton : int { BUTTON_UNSET = -1, BUTTON_LEFT = 0, BUTTON_RIGHT = 1, BUTTON_MIDDLE = 2 };
    explicit EventMouse(MouseEventType mouseEventCode) : Event(Type::MOUSE), _mouseEventType(mouseEventCode) {}
    MouseEventType getMouseEventType() const { return _mouseEventType; }
    // GLView::handleMouse calls this for scroll input alone, so other mouse events report 0 for
    // both values.
    void setScrollData(float scrollX, float scrollY) { _scrollX = scrollX; _scrollY = scrollY; }
    float getScrollX() const { return _scrollX; }
    float getScrollY() const { return _scrollY; }
    void setCursorPosition(float x, float y);
    // The raw number last given to setCursorPosition, in view coordinates, with no Director
    // conversion.
    float getCursorX() const { return _x; }
    float getCursorY() const { return _y; }
    // Takes a plain int without checking it, so a button number outside MouseButton is kept as it
    // is.
    void setMouseButton(int button) { _mouseButton = button; }
    int getMouseButton() const { return _mouseButton; }
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    // Both ends are converted before subtracting, so the result is in GL coordinates: moving up in
    // the view, where y shrinks, gives a positive y.
    Vec2 getDelta() const { return getLocation() - getPreviousLocation(); }
    Vec2 getLocationInView() const { return _points.current; }
    Vec2 getPreviousLocationInView() const { return _points.previous; }
    Vec2 getStartLocationInView() const { return _points.start; }

private:
    MouseEventType _mouseEventType;
    // Starts at -1 because 0 already means the left button.
    int _mouseButton = static_cast<int>(MouseButton::BUTTON_UNSET);
    float _x = 0, _y = 0, _scrollX = 0, _scrollY = 0;
    PointHistory _points;
};

class EventAcceleration : public Event {
public:
    explicit EventAcceleration(const Acceleration& acc) : Event(Type::ACCELERATION) { setAcceleration(acc); }
    const Acceleration& getAcceleration() const { return _acc; }
    // Copies field by field: a field added to Acceleration has to be added here and in the lambda
    // of EventListenerAcceleration::init, or it is lost on the way to the callback.
    void setAcceleration(const Acceleration& acc) {
        _acc.x = acc.x;
        _acc.y = acc.y;
        _acc.z = acc.z;
        _acc.timestamp = acc.timestamp;
    }

private:
    Acceleration _acc;
};

// Carries the two widgets as plain pointers and takes no reference to them, so they must outlive
// the dispatch. Widget is just declared here, which is enough to pass the pointers along.
class EventFocus : public Event {
public:
    EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
        : Event(Type::FOCUS), _widgetLoseFocus(widgetLoseFocus), _widgetGetFocus(widgetGetFocus) {}
    ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }
    ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }

private:
    ui::Widget* _widgetLoseFocus;
    ui::Widget* _widgetGetFocus;
};

// A game controller as its events name it.
class Controller {
public:
    Controller() = default;
    int getDeviceId() const { return _deviceId; }
    void setDeviceId(int id) { _deviceId = id; }

private:
    // Stays 0 until setDeviceId is called, so 0 alone does not show that an id was assigned.
    int _deviceId = 0;
};

class EventController : public Event {
public:
    // Tells which field counts: the connected flag for CONNECTION, the key code for the other two.
    enum class ControllerEventType { CONNECTION, BUTTON_STATUS_CHANGED, AXIS_STATUS_CHANGED };
    // The third argument's type chooses the constructor: true or false lands here and leaves the
    // key code at 0, while an int goes to the one below. Passing 1 for "connected" would set the
    // key code.
    EventController(ControllerEventType type, Controller* controller, bool isConnected)
        : Event(Type::GAME_CONTROLLER), _controllerEventType(type), _controller(controller), _isConnected(isConnected) {}
    // The connected flag keeps its default of true, so button and axis events report a connected
    // controller.
    EventController(ControllerEventType type, Controller* controller, int keyCode)
        : Event(Type::GAME_CONTROLLER), _controllerEventType(type), _controller(controller), _keyCode(keyCode) {}
    ControllerEventType getControllerEventType() const { return _controllerEventType; }
    Controller* getController() const { return _controller; }
    int getKeyCode() const { return _keyCode; }
    void setKeyCode(int keyCode) { _keyCode = keyCode; }
    void setConnectStatus(bool isConnected) { _isConnected = isConnected; }
    bool isConnected() const { return _isConnected; }

private:
    ControllerEventType _controllerEventType;
    // Held without a reference; whoever sends the event keeps the controller alive through the
    // dispatch.
    Controller* _controller;
    int _keyCode = 0;
    bool _isConnected = true;
};

class EventListenerKeyboard : public EventListener {
public:
    static EventListenerKeyboard* create();
    // An object made this way has not run init, which sets its type, id and event function.
    // create() does both steps and autoreleases the result.
    EventListenerKeyboard() = default;
    bool init();
    // Returns the listener's own type, so a caller holding that type needs no cast, while the
    // override still fits the base class.
    EventListenerKeyboard* clone() override;
    bool checkAvailable() override;

    // The event behind the second argument is the EventKeyboard that was dispatched.
    // GLView::handleKey builds it on the stack, so the pointer must not be kept after the
    // callback.
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;
};

// Its callbacks take the EventMouse directly, already cast, so they can read button, scroll and
// location without a cast of their own.
class EventListenerMouse : public EventListener {
public:
    static EventListenerMouse* create();
    EventListenerMouse() = default;
    bool init();
    EventListenerMouse* clone() override;
    bool checkAvailable() override;

    // GLView::handleMouse builds the event on the stack: copy what is needed from it, since the
    // pointer is no good after the dispatch.
    std::function<void(EventMouse*)> onMouseDown;
    std::function<void(EventMouse*)> onMouseUp;
    std::function<void(EventMouse*)> onMouseMove;
    std::function<void(EventMouse*)> onMouseScroll;
};

class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();
    EventListenerTouchOneByOne() = default;
    bool init();
    EventListenerTouchOneByOne* clone() override;
    bool checkAvailable() override;
    // A swallowing listener keeps the touches it claims from every listener after it.
    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    // Began answers whether the listener claims the touch; only claimed touches move and end.
    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    // Ending and cancelling are separate phases, and GLView::handleTouches forgets the touch after
    // either. State set up in onTouchBegan therefore needs clearing in both callbacks.
    std::function<void(Touch*, Event*)> onTouchCancelled;

private:
    // _claimedTouches has no accessor; this is what lets the dispatcher work on it.
    friend class EventDispatcher;
    // Plain pointers: this class takes no reference when a touch is in the list.
    std::vector<Touch*> _claimedTouches;
    bool _needSwallow = false;
};

// Its callbacks receive a list of touches in one call and return nothing, so there is no claiming
// or swallowing here as in EventListenerTouchOneByOne.
class EventListenerTouchAllAtOnce : public EventListener {
public:
    static EventListenerTouchAllAtOnce* create();
    EventListenerTouchAllAtOnce() = default;
    bool init();
    EventListenerTouchAllAtOnce* clone() override;
    bool checkAvailable() override;

    // To keep touches past the call, copy the list and retain them: GLView::handleTouches drops
    // its references as soon as the dispatch returns, and ended touches have already left its map.
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;
};

class EventListenerAcceleration : public EventListener {
public:
    static EventListenerAcceleration* create(const std::function<void(Acceleration*, Event*)>& callback);
    EventListenerAcceleration() = default;
    // Takes the callback as an argument because the member is private; the other kinds have their
    // callbacks set from outside after create().
    bool init(const std::function<void(Acceleration*, Event*)>& callback);
    EventListenerAcceleration* clone() override;
    bool checkAvailable() override;

private:
    std::function<void(Acceleration*, Event*)> onAccelerationEvent;
};

class EventListenerFocus : public EventListener {
public:
    static EventListenerFocus* create();
    EventListenerFocus() = default;
    bool init();
    EventListenerFocus* clone() override;
    bool checkAvailable() override;

    // Called with the widget that loses focus, then the one that gains it.
    std::function<void(ui::Widget*, ui::Widget*)> onFocusChanged;
};

class EventListenerController : public EventListener {
public:
    static EventListenerController* create();
    EventListenerController() = default;
    bool init();
    EventListenerController* clone() override;
    bool checkAvailable() override;

    // Exactly one of onConnected and onDisconnected is chosen for a CONNECTION event, by its
    // connected flag.
    std::function<void(Controller*, Event*)> onConnected;
    std::function<void(Controller*, Event*)> onDisconnected;
    // The int is the event's key code.
    std::function<void(Controller*, int, Event*)> onKeyDown;
    std::function<void(Controller*, int, Event*)> onKeyUp;
    std::function<void(Controller*, int, Event*)> onKeyRepeat;
    // Here too the int comes from the event's key code field, so the sender has to put the axis
    // number there.
    std::function<void(Controller*, int, Event*)> onAxisEvent;
};

} // namespace cc
