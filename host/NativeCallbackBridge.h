// Calls of the scripts' global function nativeCallback with an event name and
// optionally a text.
#pragma once

struct lua_State;

class NativeCallbackBridge {
public:
    static NativeCallbackBridge* getInstance();
    static void call(const char* name);
    static void callWithString(const char* name, const char* text);
    // The status of the protected call: 0 on success.
    static int callProtected(const char* name);

    // The Lua state the calls run on (the script engine's state).
    static void setLuaState(lua_State* L);
    static lua_State* luaState();

private:
    static int invoke(const char* name, const char* text, bool withText);
};
