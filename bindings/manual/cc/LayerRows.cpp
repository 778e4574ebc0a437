// Hand-written layer rows: touch, keypad and accelerometer input through a layer (its
// settings kept in a dictionary that is the layer's user object, real listeners made and
// replaced as they change), and cc.LayerMultiplex:create with its layers as arguments.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/EngineClasses.h"
#include "engine/legacy/LegacyContainers.h"
#include "engine/scene/EventDispatcher.h"

namespace {

using cc::__Bool;
using cc::__Dictionary;
using cc::__Integer;

constexpr const char* kTouchEnabled = "touchEnabled";
constexpr const char* kTouchMode = "touchMode";
constexpr const char* kSwallow = "swallowTouches";
constexpr const char* kPriority = "priority";
constexpr const char* kAllAtOnce = "touchListenerAllAtOnce";
constexpr const char* kOneByOne = "touchListenerOneByOne";
constexpr const char* kKeyboardEnabled = "keyboardEnabled";
constexpr const char* kKeyboardListener = "keyboardListener";
constexpr const char* kAccEnabled = "accelerometerEnabled";
constexpr const char* kAccListener = "accListener";

// The layer's settings, or null when no row wrote one yet.
__Dictionary* settingsOf(cc::Layer* layer) { return dynamic_cast<__Dictionary*>(layer->getUserObject()); }

// The settings record. It unhooks the listeners it holds when it goes, with its layer: a
// fixed-priority listener is not tied to the layer in the dispatcher and would otherwise
// call into a layer that is gone.
class LayerInputSettings : public __Dictionary {
public:
    explicit LayerInputSettings(cc::EventDispatcher* dispatcher) : _dispatcher(dispatcher) {
        if (_dispatcher) _dispatcher->retain();
    }
    ~LayerInputSettings() override {
        if (!_dispatcher) return;
        for (const char* key : {kAllAtOnce, kOneByOne, kKeyboardListener, kAccListener})
            if (auto* listener = dynamic_cast<cc::EventListener*>(objectForKey(key)))
                _dispatcher->removeEventListener(listener);
        _dispatcher->release();
    }

private:
    cc::EventDispatcher* _dispatcher;
};

__Dictionary* settingsFor(cc::Layer* layer) {
    if (__Dictionary* settings = settingsOf(layer)) return settings;
    auto* settings = new LayerInputSettings(layer->getEventDispatcher());
    settings->autorelease();
    layer->setUserObject(settings);
    return settings;
}

template <class T>
T* entry(__Dictionary* settings, const char* key) {
    return settings ? dynamic_cast<T*>(settings->objectForKey(key)) : nullptr;
}

int intSetting(__Dictionary* settings, const char* key) {
    const __Integer* value = entry<__Integer>(settings, key);
    return value ? value->getValue() : 0;
}

bool boolSetting(__Dictionary* settings, const char* key) {
    const __Bool* value = entry<__Bool>(settings, key);
    return value && value->getValue();
}

// The swallow flag is kept as an integer read through its lowest byte.
bool swallowSetting(__Dictionary* settings) { return (intSetting(settings, kSwallow) & 0xff) != 0; }

void removeListener(cc::Layer* layer, cc::EventListener* listener) {
    if (listener && layer->getEventDispatcher()) layer->getEventDispatcher()->removeEventListener(listener);
}

// Makes the layer's touch listener anew from its settings (none while touch is off).
void setTouchEnabled(cc::Layer* layer, bool enabled) {
    if (!layer) return;
    __Dictionary* settings = settingsFor(layer);
    settings->setObject(__Bool::create(enabled), kTouchEnabled);
    auto* allAtOnce = entry<cc::EventListener>(settings, kAllAtOnce);
    auto* oneByOne = entry<cc::EventListener>(settings, kOneByOne);
    if (layer->getEventDispatcher() && (allAtOnce || oneByOne)) {
        removeListener(layer, allAtOnce);
        removeListener(layer, oneByOne);
        settings->removeObjectForKey(kAllAtOnce);
        settings->removeObjectForKey(kOneByOne);
    }
    if (!enabled) return;
    cc::EventListener* listener = nullptr;
    const char* key = nullptr;
    if (intSetting(settings, kTouchMode) != 0) {
        auto* one = cc::EventListenerTouchOneByOne::create();
        one->setSwallowTouches(swallowSetting(settings));
        one->onTouchBegan = [layer](cc::Touch* t, cc::Event* e) { return layer->onTouchBegan(t, e); };
        one->onTouchMoved = [layer](cc::Touch* t, cc::Event* e) { layer->onTouchMoved(t, e); };
        one->onTouchEnded = [layer](cc::Touch* t, cc::Event* e) { layer->onTouchEnded(t, e); };
        one->onTouchCancelled = [layer](cc::Touch* t, cc::Event* e) { layer->onTouchCancelled(t, e); };
        listener = one;
        key = kOneByOne;
    } else {
        auto* all = cc::EventListenerTouchAllAtOnce::create();
        using Touches = const std::vector<cc::Touch*>&;
        all->onTouchesBegan = [layer](Touches t, cc::Event* e) { layer->onTouchesBegan(t, e); };
        all->onTouchesMoved = [layer](Touches t, cc::Event* e) { layer->onTouchesMoved(t, e); };
        all->onTouchesEnded = [layer](Touches t, cc::Event* e) { layer->onTouchesEnded(t, e); };
        all->onTouchesCancelled = [layer](Touches t, cc::Event* e) { layer->onTouchesCancelled(t, e); };
        listener = all;
        key = kAllAtOnce;
    }
    if (cc::EventDispatcher* dispatcher = layer->getEventDispatcher()) {
        const int priority = intSetting(settings, kPriority);
        if (priority != 0)
            dispatcher->addEventListenerWithFixedPriority(listener, priority);
        else
            dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    }
    settings->setObject(listener, key);
}

// Stores an integer setting that changed and rebuilds the listener while touch is on.
void changeTouchSetting(cc::Layer* layer, const char* key, int value, int stored) {
    if (value == stored) return;
    __Dictionary* settings = settingsFor(layer);
    settings->setObject(__Integer::create(value), key);
    if (boolSetting(settings, kTouchEnabled)) {
        setTouchEnabled(layer, false);
        setTouchEnabled(layer, true);
    }
}

cc::Layer* receiver(lua_State* L, const char* row) {
    return bind_self<cc::Layer>(L, bind_class_cc_Layer, row);
}

// Raises the count error of "cc.Layer:<row>" unless argc is within [least, most].
bool countOk(lua_State* L, const char* name, int least, int most, int expected) {
    const int argc = lua_gettop(L) - 1;
    if (argc >= least && argc <= most) return true;
    lua_raise_error(L, MANUAL_COUNT_PLAIN, name, argc, expected);
    return false;
}

// @lua cc.Layer:registerScriptTouchHandler(handler: function[, multiTouch: bool[, priority: int[, swallow: bool]]]) -> nothing
// @does Gives the layer one function for its touches (setTouchEnabled(true) switches them on):
//    one touch at a time unless multiTouch; priority 0 orders the layer by the scene graph,
//    another number is a fixed priority; swallow (true) keeps claimed touches from layers below.
// @calls handler(phase, x, y) one touch at a time, or handler(phase, touches) with multiTouch,
//    where phase is "began", "moved", "ended" or "cancelled", x and y the touch in the scene's
//    points and touches a flat array {x1, y1, id1, x2, y2, id2, ...}. One touch at a time, the
//    "began" call returns true to claim the touch (only claimed touches are heard further);
//    every other return value is ignored.
int registerTouchHandler(lua_State* L) {
    cc::Layer* layer = receiver(L, "cc.Layer:registerScriptTouchHandler");
    if (!countOk(L, "cc.Layer:registerScriptTouchHandler", 1, 4, 1)) return 0;
    const int argc = lua_gettop(L) - 1;
    const int handler = lua_ref_function(L, 2);
    const bool multi = argc >= 2 && tolua_toboolean(L, 3, 0) != 0;
    const int priority = argc >= 3 ? static_cast<int>(tolua_tonumber(L, 4, 0)) : 0;
    const bool swallow = argc == 4 ? tolua_toboolean(L, 5, 1) != 0 : true;
    __Dictionary* settings = settingsFor(layer);
    changeTouchSetting(layer, kTouchMode, multi ? 0 : 1, intSetting(settings, kTouchMode));
    changeTouchSetting(layer, kPriority, priority, intSetting(settings, kPriority));
    changeTouchSetting(layer, kSwallow, swallow ? 1 : 0, swallowSetting(settings) ? 1 : 0);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(layer, handler, ScriptHandlerKind::LayerTouchHandler);
    return 0;
}

// The unregister rows: unhook the listeners under `keys`, then drop the handler of `kind`.
template <ScriptHandlerKind Kind>
int unregisterHandler(lua_State* L, const char* name, std::initializer_list<const char*> keys) {
    cc::Layer* layer = receiver(L, name);
    if (!countOk(L, name, 0, 0, 0)) return 0;
    if (__Dictionary* settings = settingsOf(layer))
        for (const char* key : keys) removeListener(layer, entry<cc::EventListener>(settings, key));
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(layer, Kind);
    return 0;
}

// @lua cc.Layer:unregisterScriptTouchHandler() -> nothing
// @does Removes the layer's touch listener and lets go of its touch function.
int unregisterTouchHandler(lua_State* L) {
    return unregisterHandler<ScriptHandlerKind::LayerTouchHandler>(L, "cc.Layer:unregisterScriptTouchHandler",
                                                                   {kAllAtOnce, kOneByOne});
}

// @lua cc.Layer:unregisterScriptKeypadHandler() -> nothing
// @does Removes the layer's keyboard listener and lets go of its keypad function.
int unregisterKeypadHandler(lua_State* L) {
    return unregisterHandler<ScriptHandlerKind::LayerKeypadHandler>(L, "cc.Layer:unregisterScriptKeypadHandler",
                                                                    {kKeyboardListener});
}

// @lua cc.Layer:unregisterScriptAccelerateHandler() -> nothing
// @does Removes the layer's acceleration listener and lets go of its function.
int unregisterAccelerateHandler(lua_State* L) {
    return unregisterHandler<ScriptHandlerKind::LayerAccelerometerHandler>(
        L, "cc.Layer:unregisterScriptAccelerateHandler", {kAccListener});
}

template <ScriptHandlerKind Kind>
int registerHandler(lua_State* L, const char* name) {
    cc::Layer* layer = receiver(L, name);
    if (!countOk(L, name, 1, 1, 1)) return 0;
    ScriptHandlerMgr::getInstance()->registerScriptHandler(layer, lua_ref_function(L, 2), Kind);
    return 0;
}

// @lua cc.Layer:registerScriptKeypadHandler(handler: function) -> nothing
// @does Gives the layer a function for the back and menu keys (setKeyboardEnabled(true) switches them on).
// @calls handler(key) when a key is released: "backClicked" for Escape (code 6), "menuClicked"
//    for the menu key (18), nothing for other keys. Its return value is ignored.
int registerKeypadHandler(lua_State* L) {
    return registerHandler<ScriptHandlerKind::LayerKeypadHandler>(L, "cc.Layer:registerScriptKeypadHandler");
}

// @lua cc.Layer:registerScriptAccelerateHandler(handler: function) -> nothing
// @does Gives the layer a function for acceleration readings (setAccelerometerEnabled(true)
//    switches them on; no device here makes them).
// @calls handler(x, y, z, timestamp) for each reading; its return value is ignored.
int registerAccelerateHandler(lua_State* L) {
    return registerHandler<ScriptHandlerKind::LayerAccelerometerHandler>(L, "cc.Layer:registerScriptAccelerateHandler");
}

// @lua cc.Layer:setTouchEnabled(enabled: bool) -> nothing
// @does Switches the layer's touches on or off (its touch listener is made or removed).
int setTouchEnabledRow(lua_State* L) {
    cc::Layer* layer = receiver(L, "cc.Layer:setTouchEnabled");
    if (!countOk(L, "cc.Layer:setTouchEnabled", 1, 1, 1)) return 0;
    setTouchEnabled(layer, tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

// @lua cc.Layer:setTouchMode(mode: int) -> nothing
// @does 0: all touches at once; any other number: one touch at a time.
int setTouchMode(lua_State* L) {
    cc::Layer* layer = receiver(L, "cc.Layer:setTouchMode");
    if (!countOk(L, "cc.Layer:setTouchMode", 1, 1, 1)) return 0;
    changeTouchSetting(layer, kTouchMode, static_cast<int>(tolua_tonumber(L, 2, 0)),
                       intSetting(settingsOf(layer), kTouchMode));
    return 0;
}

// @lua cc.Layer:setSwallowsTouches(swallow: bool) -> nothing
// @does One touch at a time: whether a touch the layer claims is kept from the layers below.
int setSwallowsTouches(lua_State* L) {
    cc::Layer* layer = receiver(L, "cc.Layer:setSwallowsTouches");
    if (!countOk(L, "cc.Layer:setSwallowsTouches", 1, 1, 1)) return 0;
    changeTouchSetting(layer, kSwallow, tolua_toboolean(L, 2, 0) != 0 ? 1 : 0,
                       swallowSetting(settingsOf(layer)) ? 1 : 0);
    return 0;
}

// The getters answer nothing for a layer without settings.
template <class Read>
int getter(lua_State* L, const char* name, Read&& read) {
    cc::Layer* layer = receiver(L, name);
    if (!countOk(L, name, 0, 0, 0)) return 0;
    __Dictionary* settings = settingsOf(layer);
    if (!settings) return 0;
    read(settings);
    return 1;
}

// @lua cc.Layer:isTouchEnabled() -> bool or nil
// @does Whether touches are on; nil before any touch, keyboard or accelerometer setting.
int isTouchEnabled(lua_State* L) {
    return getter(L, "cc.Layer:isTouchEnabled",
                  [L](__Dictionary* s) { lua_pushboolean(L, boolSetting(s, kTouchEnabled)); });
}

// @lua cc.Layer:getTouchMode() -> number or nil
// @does The touch mode (0 all at once, 1 one at a time); nil before any setting.
int getTouchMode(lua_State* L) {
    return getter(L, "cc.Layer:getTouchMode",
                  [L](__Dictionary* s) { lua_pushnumber(L, intSetting(s, kTouchMode)); });
}

// @lua cc.Layer:isSwallowsTouches() -> bool or nil
// @does Whether claimed touches are swallowed; nil before any setting.
int isSwallowsTouches(lua_State* L) {
    return getter(L, "cc.Layer:isSwallowsTouches", [L](__Dictionary* s) { lua_pushboolean(L, swallowSetting(s)); });
}

// @lua cc.Layer:isKeyboardEnabled() -> bool or nil
// @does Whether the keypad function hears keys; nil before any setting.
int isKeyboardEnabled(lua_State* L) {
    return getter(L, "cc.Layer:isKeyboardEnabled",
                  [L](__Dictionary* s) { lua_pushboolean(L, boolSetting(s, kKeyboardEnabled)); });
}

// @lua cc.Layer:isAccelerometerEnabled() -> bool or nil
// @does Whether the accelerometer function hears readings; nil before any setting.
int isAccelerometerEnabled(lua_State* L) {
    return getter(L, "cc.Layer:isAccelerometerEnabled",
                  [L](__Dictionary* s) { lua_pushboolean(L, boolSetting(s, kAccEnabled)); });
}

// Keyboard and accelerometer: store the flag, unhook the listener in use, and with the flag
// on hook a new one; `beforeNew` runs between the two (the device switch).
template <class Make, class Between>
int switchInput(lua_State* L, const char* name, const char* flagKey, const char* listenerKey, Make&& make,
                Between&& beforeNew) {
    cc::Layer* layer = receiver(L, name);
    if (!countOk(L, name, 1, 1, 1)) return 0;
    const bool enabled = tolua_toboolean(L, 2, 0) != 0;
    __Dictionary* settings = settingsFor(layer);
    settings->setObject(__Bool::create(enabled), flagKey);
    removeListener(layer, entry<cc::EventListener>(settings, listenerKey));
    beforeNew(enabled);
    if (!enabled) return 0;
    cc::EventListener* listener = make(layer);
    if (cc::EventDispatcher* dispatcher = layer->getEventDispatcher())
        dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    settings->setObject(listener, listenerKey);
    return 0;
}

// @lua cc.Layer:setKeyboardEnabled(enabled: bool) -> nothing
// @does Switches the layer's keyboard listener (for registerScriptKeypadHandler) on or off.
int setKeyboardEnabled(lua_State* L) {
    return switchInput(
        L, "cc.Layer:setKeyboardEnabled", kKeyboardEnabled, kKeyboardListener,
        [](cc::Layer* layer) {
            auto* keyboard = cc::EventListenerKeyboard::create();
            keyboard->onKeyPressed = [](cc::EventKeyboard::KeyCode, cc::Event*) {};
            keyboard->onKeyReleased = [layer](cc::EventKeyboard::KeyCode code, cc::Event* e) {
                layer->onKeyReleased(static_cast<int>(code), e);
            };
            return static_cast<cc::EventListener*>(keyboard);
        },
        [](bool) {});
}

// @lua cc.Layer:setAccelerometerEnabled(enabled: bool) -> nothing
// @does Switches the layer's acceleration listener (for registerScriptAccelerateHandler) on or off.
int setAccelerometerEnabled(lua_State* L) {
    return switchInput(
        L, "cc.Layer:setAccelerometerEnabled", kAccEnabled, kAccListener,
        [](cc::Layer* layer) {
            return static_cast<cc::EventListener*>(cc::EventListenerAcceleration::create(
                [layer](cc::Acceleration* acc, cc::Event* e) { layer->onAcceleration(acc, e); }));
        },
        [](bool enabled) { cc::Device::setAccelerometerEnabled(enabled); });
}

// @lua cc.Layer:setAccelerometerInterval(seconds: number) -> nothing
// @does Sets how often the device would report acceleration.
int setAccelerometerInterval(lua_State* L) {
    receiver(L, "cc.Layer:setAccelerometerInterval");
    if (!countOk(L, "cc.Layer:setAccelerometerInterval", 1, 1, 1)) return 0;
    cc::Device::setAccelerometerInterval(static_cast<float>(tolua_tonumber(L, 2, 0)));
    return 0;
}

const ManualRow kLayerRows[] = {
    {"registerScriptTouchHandler", registerTouchHandler},
    {"unregisterScriptTouchHandler", unregisterTouchHandler},
    {"registerScriptKeypadHandler", registerKeypadHandler},
    {"unregisterScriptKeypadHandler", unregisterKeypadHandler},
    {"registerScriptAccelerateHandler", registerAccelerateHandler},
    {"unregisterScriptAccelerateHandler", unregisterAccelerateHandler},
    {"setTouchEnabled", setTouchEnabledRow},
    {"isTouchEnabled", isTouchEnabled},
    {"setTouchMode", setTouchMode},
    {"getTouchMode", getTouchMode},
    {"setSwallowsTouches", setSwallowsTouches},
    {"isSwallowsTouches", isSwallowsTouches},
    {"setKeyboardEnabled", setKeyboardEnabled},
    {"isKeyboardEnabled", isKeyboardEnabled},
    {"setAccelerometerEnabled", setAccelerometerEnabled},
    {"isAccelerometerEnabled", isAccelerometerEnabled},
    {"setAccelerometerInterval", setAccelerometerInterval},
};

// @lua static cc.LayerMultiplex:create(layer: cc.Layer, ...) -> cc.LayerMultiplex
// @does A layer that shows one of its layers at a time (switchTo), the first to begin with.
int multiplexCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.LayerMultiplex:create", argc, 1);
    cc::Vector<cc::Layer*> layers;
    for (int i = 2; i <= lua_gettop(L); ++i) {
        if (!lua_isuserdata(L, i)) continue;
        tolua_Error err;
        if (!tolua_isusertype(L, i, "cc.Ref", 0, &err)) return lua_raise_error(L, "error in tolua_cc_LayerMultiplex_create \n");
        // A live object of another class than a layer is skipped rather than taken for one.
        auto* layer = dynamic_cast<cc::Layer*>(static_cast<cc::Ref*>(tolua_tousertype(L, i, nullptr)));
        if (layer) layers.pushBack(layer);
    }
    cc::LayerMultiplex* multiplex = cc::LayerMultiplex::createWithArray(layers);
    lua_push_object<cc::LayerMultiplex>(L, "cc.LayerMultiplex", multiplex);
    return 1;
}

const ManualRow kMultiplexRows[] = {
    {"create", multiplexCreate},
};

} // namespace

void extend_cc_Layer(lua_State* L) { extend_class(L, "cc.Layer", kLayerRows); }
void extend_cc_LayerMultiplex(lua_State* L) { extend_class(L, "cc.LayerMultiplex", kMultiplexRows); }
