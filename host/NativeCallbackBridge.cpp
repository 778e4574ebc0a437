// nativeCallback: protected, no message handler, one result popped again.
#include "host/NativeCallbackBridge.h"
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
    lua_pushstring(L, name ? name : "");
    if (withText) lua_pushstring(L, text ? text : "");
    int status = lua_pcall(L, withText ? 2 : 1, 1, 0);
    lua_pop(L, 1);
    return status;
}

void NativeCallbackBridge::call(const char* name) { invoke(name, nullptr, false); }
void NativeCallbackBridge::callWithString(const char* name, const char* text) { invoke(name, text, true); }
int NativeCallbackBridge::callProtected(const char* name) { return invoke(name, nullptr, false); }
