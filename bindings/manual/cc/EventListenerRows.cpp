// Listener rows that give listeners Lua functions: create, registerScriptHandler and clone of the
// keyboard, mouse and touch listeners, create of the acceleration and custom listeners.
//
// A Lua function becomes a handler id kept by ScriptHandlerMgr under (listener, kind); the
// listener's callback slot only forwards the event to LuaEngine::dispatchHandlerEvent, which
// looks the handler up again, so the handler lives exactly as long as the listener.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaEngine.h"
#include "engine/scene/Events.h"
#include "bridge/ScriptHandlerMgr.h"

namespace {

using cc::Event;
using cc::EventListener;
using Kind = ScriptHandlerKind;

int dispatch(const HandlerEvent& event) { return LuaEngine::getInstance()->dispatchHandlerEvent(event); }

// One listener class: its Lua type, the handler kinds it takes and how a slot of each is set.
struct ListenerClass {
    const char* luaType;
    const BindClass* cls;
    int firstKind, lastKind;
    // The handler kinds in the order a clone copies them.
    std::vector<int> cloneOrder;
    EventListener* (*create)();
    void (*assignSlot)(EventListener* listener, int kind);
};

void assignKeyboard(EventListener* base, int kind) {
    auto* l = static_cast<cc::EventListenerKeyboard*>(base);
    auto forward = [l](KeyHandlerKind k) {
        return [l, k](cc::EventKeyboard::KeyCode code, Event* event) {
            dispatch(KeyboardHandlerEvent{l, k, static_cast<int>(code), event});
        };
    };
    if (kind == static_cast<int>(Kind::KeyPressedHandler))
        l->onKeyPressed = forward(KeyHandlerKind::Pressed);
    else
        l->onKeyReleased = forward(KeyHandlerKind::Released);
}

void assignMouse(EventListener* base, int kind) {
    auto* l = static_cast<cc::EventListenerMouse*>(base);
    auto forward = [l](MouseHandlerKind k) {
        return [l, k](cc::EventMouse* event) { dispatch(MouseHandlerEvent{l, k, event}); };
    };
    switch (static_cast<Kind>(kind)) {
    case Kind::MouseDownHandler: l->onMouseDown = forward(MouseHandlerKind::Down); break;
    case Kind::MouseUpHandler: l->onMouseUp = forward(MouseHandlerKind::Up); break;
    case Kind::MouseMoveHandler: l->onMouseMove = forward(MouseHandlerKind::Move); break;
    default: l->onMouseScroll = forward(MouseHandlerKind::Scroll); break;
    }
}

void assignOneByOne(EventListener* base, int kind) {
    auto* l = static_cast<cc::EventListenerTouchOneByOne*>(base);
    auto forward = [l](TouchHandlerKind k) {
        return [l, k](cc::Touch* touch, Event* event) { return dispatch(TouchHandlerEvent{l, k, touch, event}) != 0; };
    };
    switch (static_cast<Kind>(kind)) {
    case Kind::TouchBeganHandler: l->onTouchBegan = forward(TouchHandlerKind::Began); break;
    case Kind::TouchMovedHandler: l->onTouchMoved = forward(TouchHandlerKind::Moved); break;
    case Kind::TouchEndedHandler: l->onTouchEnded = forward(TouchHandlerKind::Ended); break;
    default: l->onTouchCancelled = forward(TouchHandlerKind::Cancelled); break;
    }
}

void assignAllAtOnce(EventListener* base, int kind) {
    auto* l = static_cast<cc::EventListenerTouchAllAtOnce*>(base);
    auto forward = [l](TouchesHandlerKind k) {
        return [l, k](const std::vector<cc::Touch*>& touches, Event* event) {
            dispatch(TouchesHandlerEvent{l, k, touches, event});
        };
    };
    switch (static_cast<Kind>(kind)) {
    case Kind::TouchesBeganHandler: l->onTouchesBegan = forward(TouchesHandlerKind::Began); break;
    case Kind::TouchesMovedHandler: l->onTouchesMoved = forward(TouchesHandlerKind::Moved); break;
    case Kind::TouchesEndedHandler: l->onTouchesEnded = forward(TouchesHandlerKind::Ended); break;
    default: l->onTouchesCancelled = forward(TouchesHandlerKind::Cancelled); break;
    }
}

const ListenerClass kKeyboard{"cc.EventListenerKeyboard", &bind_class_cc_EventListenerKeyboard, 38, 39, {38, 39},
                              [] { return static_cast<EventListener*>(cc::EventListenerKeyboard::create()); },
                              assignKeyboard};
const ListenerClass kMouse{"cc.EventListenerMouse", &bind_class_cc_EventListenerMouse, 48, 51, {48, 50, 51, 49},
                           [] { return static_cast<EventListener*>(cc::EventListenerMouse::create()); }, assignMouse};
const ListenerClass kOneByOne{"cc.EventListenerTouchOneByOne", &bind_class_cc_EventListenerTouchOneByOne, 40, 43,
                              {40, 41, 42, 43},
                              [] { return static_cast<EventListener*>(cc::EventListenerTouchOneByOne::create()); },
                              assignOneByOne};
const ListenerClass kAllAtOnce{"cc.EventListenerTouchAllAtOnce", &bind_class_cc_EventListenerTouchAllAtOnce, 44, 47,
                               {44, 45, 46, 47},
                               [] { return static_cast<EventListener*>(cc::EventListenerTouchAllAtOnce::create()); },
                               assignAllAtOnce};

std::string rowName(const ListenerClass& c, const char* row) { return std::string(c.luaType) + ":" + row; }
std::string bindingName(const ListenerClass& c, const char* row) {
    return std::string("lua_cc_") + (c.luaType + 3) + "_" + row;
}

int pushListener(lua_State* L, EventListener* listener, const char* luaType) {
    if (!listener) return 0;
    lua_push_ref_object(L, listener->_ID, &listener->_luaID, listener, luaType);
    return 1;
}

int createRow(lua_State* L, const ListenerClass& c) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, MANUAL_COUNT_PLAIN, rowName(c, "create").c_str(), argc, 0);
    return pushListener(L, c.create(), c.luaType);
}

int registerRow(lua_State* L, const ListenerClass& c) {
    auto* listener = bind_self<EventListener>(L, *c.cls, bindingName(c, "registerScriptHandler").c_str());
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, MANUAL_COUNT_PLAIN, rowName(c, "registerScriptHandler").c_str(), argc, 2);
    const int handler = lua_ref_function(L, 2);
    const int kind = static_cast<int>(tolua_tonumber(L, 3, 0));
    if (kind < c.firstKind || kind > c.lastKind) {
        // A kind of another listener class: nothing is recorded, and the reference is not kept.
        if (handler) lua_remove_function_ref(L, handler);
        return 0;
    }
    ScriptHandlerMgr::getInstance()->registerScriptHandler(listener, handler, static_cast<Kind>(kind));
    c.assignSlot(listener, kind);
    return 0;
}

int cloneRow(lua_State* L, const ListenerClass& c) {
    // A nil receiver clones nothing: the result is a fresh listener.
    EventListener* source =
        lua_isnil(L, 1) ? nullptr : bind_self<EventListener>(L, *c.cls, bindingName(c, "clone").c_str());
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, MANUAL_COUNT_PLAIN, rowName(c, "clone").c_str(), argc, 0);
    EventListener* copy = c.create();
    if (!copy) return 0;
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    cc::ScriptEngineProtocol* engine = cc::ScriptEngineManager::getInstance()->getScriptEngine();
    for (int kind : c.cloneOrder) {
        if (!source || !engine) break;
        const int id = handlers->findScriptHandler(source, static_cast<Kind>(kind));
        if (id == 0) continue;
        handlers->registerScriptHandler(copy, engine->cloneHandler(id), static_cast<Kind>(kind));
        c.assignSlot(copy, kind);
    }
    if (source && &c == &kOneByOne)
        static_cast<cc::EventListenerTouchOneByOne*>(copy)->setSwallowTouches(
            static_cast<cc::EventListenerTouchOneByOne*>(source)->isSwallowTouches());
    return pushListener(L, copy, c.luaType);
}

// The callback the acceleration and custom listeners are initialised with.
template <class L>
auto makeForward(L* listener);

template <>
auto makeForward(cc::EventListenerAcceleration* listener) {
    return std::function<void(cc::Acceleration*, Event*)>([listener](cc::Acceleration* acc, Event* event) {
        dispatch(AccelerationHandlerEvent{listener, acc, event});
    });
}

template <>
auto makeForward(cc::EventListenerCustom* listener) {
    return std::function<void(cc::EventCustom*)>(
        [listener](cc::EventCustom* event) { dispatch(CustomHandlerEvent{listener, event}); });
}

template <const ListenerClass& C>
int create(lua_State* L) { return createRow(L, C); }
template <const ListenerClass& C>
int registerHandler(lua_State* L) { return registerRow(L, C); }
template <const ListenerClass& C>
int clone(lua_State* L) { return cloneRow(L, C); }

template <const ListenerClass& C>
void extendListener(lua_State* L) {
    const ManualRow rows[] = {
        {"create", create<C>},
        {"registerScriptHandler", registerHandler<C>},
        {"clone", clone<C>},
    };
    extend_class(L, C.luaType, rows);
}

// The acceleration and custom listeners: made with a forwarding callback for one kind, the
// handler recorded (a failed init records nothing) and the listener pushed (nil when it failed).
template <class L, class... Args>
int createWithHandler(lua_State* L_, int handler, Kind kind, const char* luaType, Args&&... args) {
    auto* listener = new L();
    if (listener->init(std::forward<Args>(args)..., makeForward<L>(listener))) {
        listener->autorelease();
    } else {
        delete listener;
        listener = nullptr;
    }
    ScriptHandlerMgr::getInstance()->registerScriptHandler(listener, handler, kind);
    if (!listener) {
        lua_pushnil(L_);
        return 1;
    }
    return pushListener(L_, listener, luaType);
}

// (fn): the listener calls fn with the event and the acceleration's x, y, z and timestamp.
// @lua static cc.EventListenerAcceleration:create(handler: function) -> cc.EventListenerAcceleration
// @does A listener for acceleration readings (no device here makes them; scripts may dispatch them).
// @calls handler(event, x, y, z, timestamp) with the cc.Event and the reading; its return
//    value is ignored.
int createAcceleration(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.EventListenerAcceleration:create", argc, 1);
    return createWithHandler<cc::EventListenerAcceleration>(L, lua_ref_function(L, 2), Kind::AccelerationListenerHandler,
                                                            "cc.EventListenerAcceleration");
}

// (eventName, fn): nil as the name listens for the event named "".
// @lua static cc.EventListenerCustom:create(eventName: string, handler: function) -> cc.EventListenerCustom
// @does A listener for custom events of that name (dispatchCustomEvent, or the host's
//    "APP.EVENT" and "APP.EVENT.DROP"); add it to an event dispatcher.
// @calls handler(event) with the cc.EventCustom; its return value is ignored.
int createCustom(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.EventListenerCustom:create", argc, 2);
    const char* name = tolua_tostring(L, 2, nullptr);
    const std::string eventName = name ? name : "";
    return createWithHandler<cc::EventListenerCustom>(L, lua_ref_function(L, 3), Kind::CustomEventListenerHandler,
                                                      "cc.EventListenerCustom", eventName);
}

} // namespace

// @lua static cc.EventListenerKeyboard:create() -> cc.EventListenerKeyboard
// @does A keyboard listener; add it to an event dispatcher to hear keys.
// @lua cc.EventListenerKeyboard:registerScriptHandler(handler: function, kind: int) -> nothing
// @does Gives the listener a function for key presses (kind 38) or releases (39); other kinds
//    are ignored. A second function for a kind replaces the first.
// @calls handler(keyCode, event): the key's code (numbers.md, Key codes) and the cc.Event.
//    Its return value is ignored.
// @lua cc.EventListenerKeyboard:clone() -> cc.EventListenerKeyboard
// @does A new listener with the same functions, not yet added to a dispatcher.
void extend_cc_EventListenerKeyboard(lua_State* L) { extendListener<kKeyboard>(L); }
// @lua static cc.EventListenerMouse:create() -> cc.EventListenerMouse
// @does A mouse listener; add it to an event dispatcher to hear the mouse.
// @lua cc.EventListenerMouse:registerScriptHandler(handler: function, kind: int) -> nothing
// @does Gives the listener a function for button downs (kind 48), ups (49), moves (50) or
//    wheel scrolls (51); other kinds are ignored. A second function for a kind replaces the first.
// @calls handler(event) with the cc.EventMouse (its location, button and scroll amounts).
//    Its return value is ignored.
// @lua cc.EventListenerMouse:clone() -> cc.EventListenerMouse
// @does A new listener with the same functions, not yet added to a dispatcher.
void extend_cc_EventListenerMouse(lua_State* L) { extendListener<kMouse>(L); }
// @lua static cc.EventListenerTouchOneByOne:create() -> cc.EventListenerTouchOneByOne
// @does A listener that hears each touch on its own; add it to an event dispatcher.
// @lua cc.EventListenerTouchOneByOne:registerScriptHandler(handler: function, kind: int) -> nothing
// @does Gives the listener a function for touches that begin (kind 40), move (41), end (42) or
//    are cancelled (43); other kinds are ignored. A second function for a kind replaces the first.
// @calls handler(touch, event) with the cc.Touch and the cc.Event. The began function returns
//    true to claim the touch: only a claimed touch's moves, end and cancel reach this listener,
//    and with swallowing on (setSwallowTouches) listeners below it no longer hear that touch.
//    false or nothing lets the touch go by. The other functions' return values are ignored.
// @lua cc.EventListenerTouchOneByOne:clone() -> cc.EventListenerTouchOneByOne
// @does A new listener with the same functions and swallowing, not yet added to a dispatcher.
void extend_cc_EventListenerTouchOneByOne(lua_State* L) { extendListener<kOneByOne>(L); }
// @lua static cc.EventListenerTouchAllAtOnce:create() -> cc.EventListenerTouchAllAtOnce
// @does A listener that hears all touches of a phase at once; add it to an event dispatcher.
// @lua cc.EventListenerTouchAllAtOnce:registerScriptHandler(handler: function, kind: int) -> nothing
// @does Gives the listener a function for touches that begin (kind 44), move (45), end (46) or
//    are cancelled (47); other kinds are ignored. A second function for a kind replaces the first.
// @calls handler(touches, event): an array of the cc.Touch objects of the phase and the
//    cc.Event. Its return value is ignored.
// @lua cc.EventListenerTouchAllAtOnce:clone() -> cc.EventListenerTouchAllAtOnce
// @does A new listener with the same functions, not yet added to a dispatcher.
void extend_cc_EventListenerTouchAllAtOnce(lua_State* L) { extendListener<kAllAtOnce>(L); }

void extend_cc_EventListenerAcceleration(lua_State* L) {
    const ManualRow rows[] = {{"create", createAcceleration}};
    extend_class(L, "cc.EventListenerAcceleration", rows);
}

void extend_cc_EventListenerCustom(lua_State* L) {
    const ManualRow rows[] = {{"create", createCustom}};
    extend_class(L, "cc.EventListenerCustom", rows);
}
