// Handler calls of the network classes: through the installed script engine, leaving
// the Lua stack as it was (a frame may be stepped from inside a script).
#include "bindings/manual/network/NetworkHandlerCalls.h"
#include "bridge/LuaEngine.h"
#include "engine/base/ScriptEngine.h"
#include <algorithm>
#include <climits>

namespace network_bindings {

namespace {

// The stack of the installed Lua engine, or null.
LuaStack* luaStack() {
    if (!cc::ScriptEngineManager::getInstance()->getScriptEngine()) return nullptr;
    LuaEngine* engine = LuaEngine::existingInstance();
    return engine && engine->stack() && engine->stack()->state() ? engine->stack() : nullptr;
}

// The kilobytes the Lua heap holds now.
long heapKilobytes(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0); }

// A peer decides how much a message makes in Lua (a binary message of 16 MiB is a table of
// 128 MiB), and the frames hand messages over faster than the incremental collector, which
// steps with the script's own allocations, gets round to them. After each message the
// collector does work in proportion to what the message made (`made` kilobytes, at least its
// bytes), so the garbage of earlier messages goes as fast as new messages come.
void collectInProportion(lua_State* L, long made, size_t length) {
    made = std::max(made, static_cast<long>(std::min<size_t>(length >> 10, INT_MAX)));
    if (made > 0) lua_gc(L, LUA_GCSTEP, static_cast<int>(std::min<long>(made, INT_MAX)));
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
    const long before = heapKilobytes(L);
    stack->pushSizedString(bytes, length);
    const long made = heapKilobytes(L) - before;
    stack->callHandler(handler, 1);
    lua_settop(L, base);
    collectInProportion(L, made, length);
}

void callWithByteArray(int handler, const char* bytes, size_t length) {
    LuaStack* stack = luaStack();
    if (!stack || handler <= 0 || !bytes) return;
    lua_State* L = stack->state();
    int base = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return;
    const long before = heapKilobytes(L);
    pushByteArray(L, bytes, length);
    const long made = heapKilobytes(L) - before;
    stack->callHandler(handler, 1);
    lua_settop(L, base);
    collectInProportion(L, made, length);
}

} // namespace network_bindings
