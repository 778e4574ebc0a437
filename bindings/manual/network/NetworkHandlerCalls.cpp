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

size_t s_entriesMade = 0;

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

// Sets elements first + 1 .. first + count of the array on the top of the stack to the bytes.
void fillByteArray(lua_State* L, const char* bytes, size_t first, size_t count) {
    for (size_t i = first; i < first + count && i < INT_MAX; ++i) {
        lua_pushinteger(L, static_cast<unsigned char>(bytes[i - first]));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    s_entriesMade += count;
}

} // namespace

void pushByteArray(lua_State* L, const char* bytes, size_t length) {
    lua_createtable(L, length > INT_MAX ? INT_MAX : static_cast<int>(length), 0);
    fillByteArray(L, bytes, 0, length);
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

ByteArrayInPieces::~ByteArrayInPieces() { drop(); }

void ByteArrayInPieces::drop() {
    LuaStack* stack = luaStack();
    // A state that has been closed took the array with it.
    if (stack && stack->state() == _state && _array != LUA_NOREF) luaL_unref(_state, LUA_REGISTRYINDEX, _array);
    _state = nullptr;
    _array = LUA_NOREF;
    _filled = 0;
    _made = 0;
}

void ByteArrayInPieces::add(int handler, const char* bytes, size_t length, size_t offset, size_t count) {
    if (offset == 0) drop();
    LuaStack* stack = luaStack();
    if (!bytes || offset + count > length) return;
    if (offset == 0) {
        if (!stack || handler <= 0 || !lua_checkstack(stack->state(), 4)) return;
        _state = stack->state();
        const long before = heapKilobytes(_state);
        lua_createtable(_state, length > INT_MAX ? INT_MAX : static_cast<int>(length), 0);
        _array = luaL_ref(_state, LUA_REGISTRYINDEX);
        _made = heapKilobytes(_state) - before;
    }
    // Not begun (no handler at its first piece), or the state is gone or a piece went missing.
    if (_array == LUA_NOREF || !stack || stack->state() != _state || offset != _filled) return;
    lua_State* L = _state;
    const int base = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, _array);
    fillByteArray(L, bytes + offset, offset, count);
    _filled += count;
    if (_filled < length) {
        lua_settop(L, base);
        return;
    }
    luaL_unref(L, LUA_REGISTRYINDEX, _array);
    const long made = _made;
    _array = LUA_NOREF;
    _state = nullptr;
    _filled = 0;
    _made = 0;
    if (handler > 0) stack->callHandler(handler, 1);
    lua_settop(L, base);
    // The collector's work comes with the last piece: a step that reaches an array of
    // millions of entries goes over all of it at once, so steps with every piece would go
    // over the unfinished arrays again and again.
    collectInProportion(L, made, length);
}

size_t byteArrayEntriesMade() { return s_entriesMade; }

} // namespace network_bindings
