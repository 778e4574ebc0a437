// Calling a handler whose results are collected into an engine array.
#include "bridge/LuaStack.h"
#include "bridge/LuaRefSeams.h"

#include "engine/legacy/LegacyContainers.h"

int LuaStack::callHandlerIntoArray(int handler, int numArgs, int numResults, cc::__Array* array) {
    if (!_state) return 0;
    const int height = lua_gettop(_state);
    if (!pushHandlerFunction(handler)) {
        lua_settop(_state, height);
        return 1;
    }
    if (numArgs > 0) lua_insert(_state, -(numArgs + 1));
    const int funcIndex = -(numArgs + 1);
    if (!lua_isfunction(_state, funcIndex)) {
        lua_pop(_state, numArgs + 1);
        lua_settop(_state, height);
        return 0;
    }
    const int handlerIndex = insertMessageHandler(funcIndex);
    const int results = numResults > 0 ? numResults : 0;
    if (protectedCall(numArgs, results, handlerIndex) != 0 || results == 0) {
        lua_settop(_state, height);
        return 0;
    }
    for (int i = 0; i < results; ++i) {
        cc::Ref* value = nullptr;
        switch (lua_type(_state, -1)) {
        case LUA_TBOOLEAN: value = cc::__Bool::create(lua_toboolean(_state, -1) != 0); break;
        case LUA_TNUMBER: value = cc::__Double::create(lua_tonumber(_state, -1)); break;
        case LUA_TSTRING: value = cc::__String::create(lua_tostring(_state, -1)); break;
        // Only userdata the reference maps hold for engine objects; a file handle
        // or a proxy is no engine object.
        case LUA_TUSERDATA: value = lua_to_ref_object(_state, -1); break;
        default: break;
        }
        // The array holds no nulls: results that carry no object are skipped.
        if (value && array) array->addObject(value);
        lua_pop(_state, 1);
    }
    lua_settop(_state, height);
    return 1;
}
