// Registration of the Lua classes Crypto, HTTPRequest and Network (module "cc") and
// the seam through which they keep and call Lua handler functions.
#pragma once
#include <functional>

struct lua_State;

namespace cc {
namespace extra {

// The handler machinery as this module needs it. By default: lua_ref_function,
// LuaStack::callHandler of the stack that owns the state (no stack: no call) and
// lua_remove_function_ref. The script engine may install its own.
struct LuaHandlerBridge {
    // Keeps the function at `index` and returns its handler id (> 0).
    std::function<int(lua_State* L, int index)> refFunction;
    // Calls handler `id`, protected, with the `nargs` values on top of the stack as its
    // arguments, and takes those arguments off the stack.
    std::function<void(lua_State* L, int id, int nargs)> callHandler;
    // Drops handler `id`.
    std::function<void(lua_State* L, int id)> releaseHandler;
};
void setLuaHandlerBridge(LuaHandlerBridge bridge);
LuaHandlerBridge defaultLuaHandlerBridge();

} // namespace extra
} // namespace cc

// Registers the classes and the fourteen constants in module "cc" of `L`, which becomes
// the state that request events are delivered to. Returns 1.
int register_extra_module(lua_State* L);
int register_extra_bindings(lua_State* L);
void register_extra_usertypes(lua_State* L);
