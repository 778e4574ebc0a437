// Handler calls of the network classes: through the installed script engine, leaving
// the Lua stack as it was (a frame may be stepped from inside a script).
#include "bindings/manual/network/NetworkHandlerCalls.h"
#include "bridge/LuaEngine.h"
#include "engine/base/ScriptEngine.h"
#include <climits>

namespace network_bindings {

namespace {

// The stack of the installed Lua engine, or null.
LuaStack* luaStack() {
    if (!cc::ScriptEngineManager::getInstance()->getScriptEngine()) return nullptr;
    LuaEngine* engine = LuaEngine::existingInstance();
    return engine && engine->stack() && engine->stack()->state() ? engine->stack() : nullptr;
}

} // namespace

void pushByteArray(lua_State* L, const char* bytes, size_t length) {
    lua_createtable(L, length > INT_MAX ? INT_MAX : static_cast<int>(length), 0);
    for (size_t i = 0; i < length && i < INT_MAX; ++i) {
        lua_pushinteger(L, static_cast<unsigned char>(bytes[i]));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

void callNamedHandler(int handler) {
    cc::ScriptEngineProtocol* engine = cc::ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine || handler == 0) return;
    cc::NamedHandlerEvent event{};
    event.handler = handler;
    engine->dispatchScriptEvent(event);
}

void callWithString(int handler, const char* bytes, size_t length) {
    LuaStack* stack = luaStack();
    if (!stack || handler <= 0) return;
    lua_State* L = stack->state();
    int base = lua_gettop(L);
    stack->pushSizedString(bytes, length);
    stack->callHandler(handler, 1);
    lua_settop(L, base);
}

void callWithByteArray(int handler, const char* bytes, size_t length) {
    LuaStack* stack = luaStack();
    if (!stack || handler <= 0 || !bytes) return;
    lua_State* L = stack->state();
    int base = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return;
    pushByteArray(L, bytes, length);
    stack->callHandler(handler, 1);
    lua_settop(L, base);
}

} // namespace network_bindings
