// nativeCallback: protected, one result popped again; a failure of a defined function is reported.
#include "host/NativeCallbackBridge.h"
#include "bridge/LuaErrorReport.h"
#include <lua.hpp>

static lua_State* s_state = nullptr;

NativeCallbackBridge* NativeCallbackBridge::getInstance() {
    static NativeCallbackBridge bridge;
    return &bridge;
}

void NativeCallbackBridge::setLuaState(lua_State* L) { s_state = L; }
lua_State* NativeCallbackBridge::luaState() { return s_state; }

int NativeCallbackBridge::invoke(const char* name, const char* text, bool withText) {
    lua_State* L = luaState();
    if (!L) return LUA_ERRRUN;
    lua_getglobal(L, "nativeCallback");
    // A game need not define the function; one it defines that fails is reported (no
    // script handler ever sees these errors).
    const bool defined = !lua_isnil(L, -1);
    lua_pushstring(L, name ? name : "");
    if (withText) lua_pushstring(L, text ? text : "");
    const int numArgs = withText ? 2 : 1;
    int status = defined ? lua_pcall_reported(L, numArgs, 1) : lua_pcall(L, numArgs, 1, 0);
    lua_pop(L, 1);
    return status;
}

void NativeCallbackBridge::call(const char* name) { invoke(name, nullptr, false); }
void NativeCallbackBridge::callWithString(const char* name, const char* text) { invoke(name, text, true); }
int NativeCallbackBridge::callProtected(const char* name) { return invoke(name, nullptr, false); }
