// Hand-written rows of the controls: the control event handlers of cc.Control, stored by
// event mask in the script handler manager and called when a control reports its events.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/extension/lua_extension_bindings.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_extension.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/extension/Control.h"

namespace {

// Bits 0 to 8 of a control event mask stand for handler kinds 7 to 15; higher bits for none.
constexpr int kControlEventBits = 9;

ScriptHandlerKind controlKind(int bit) { return ScriptHandlerKind::ControlEventHandler0 + bit; }

// The mask argument truncated toward zero; what is no number, or lies beyond an int, is 0.
int mask_argument(lua_State* L, int lo) {
    const double value = lua_tonumber(L, lo);
    return value > -2147483649.0 && value < 2147483648.0 ? static_cast<int>(value) : 0;
}

// @lua cc.Control:registerControlEventHandler(handler: function, events: int) -> nothing
// @does Calls a function for the control events of a mask (numbers.md, Control events: touch
//    down 1, drag inside 2, ... touch up inside 32, value changed 256); each event of the mask
//    replaces its earlier function.
// @calls handler(control, events) with the control and the mask of the events that happened.
//    Its return value is ignored.
int registerControlEventHandler(lua_State* L) {
    auto* self = bind_self<cc::Control>(L, bind_class_cc_Control, "lua_cc_extension_Control_registerControlEventHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return lua_raise_error(L, "%s function of Control has wrong number of arguments: %d, was expecting %d\n",
                               "cc.Control:registerControlEventHandler", argc, 2);
    const int handler = lua_ref_function(L, 2);
    const int mask = mask_argument(L, 3);
    // One handler id under every kind of the mask; each kind drops its earlier entry first.
    for (int bit = 0; bit < kControlEventBits; ++bit)
        if (mask & (1 << bit))
            ScriptHandlerMgr::getInstance()->registerScriptHandler(static_cast<cc::Ref*>(self), handler,
                                                                   controlKind(bit));
    return 0;
}

// @lua cc.Control:unregisterControlEventHandler(events: int) -> nothing
// @does Lets go of the function of the lowest event of the mask.
int unregisterControlEventHandler(lua_State* L) {
    auto* self =
        bind_self<cc::Control>(L, bind_class_cc_Control, "lua_cc_extension_Control_unregisterControlEventHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return lua_raise_error(L, "%s function of Control  has wrong number of arguments: %d, was expecting %d\n",
                               "cc.Control:unregisterControlEventHandler", argc, 1);
    const int mask = mask_argument(L, 2);
    // Only the lowest kind of the mask is removed.
    for (int bit = 0; bit < kControlEventBits; ++bit) {
        if (mask & (1 << bit)) {
            ScriptHandlerMgr::getInstance()->unregisterScriptHandler(static_cast<cc::Ref*>(self), controlKind(bit));
            break;
        }
    }
    return 0;
}

const ManualRow kControlRows[] = {
    {"registerControlEventHandler", registerControlEventHandler},
    {"unregisterControlEventHandler", unregisterControlEventHandler},
};

} // namespace

void extend_extension_Control(lua_State* L) { extend_class(L, "cc.Control", kControlRows); }
