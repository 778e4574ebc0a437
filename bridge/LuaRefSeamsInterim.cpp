// Minimal reference maps the Lua stack runs on until the full reference-map layer replaces this file.
#include "bridge/LuaRefSeams.h"

#ifndef HOST_BRIDGE_HAS_REF_MAPS

#include "engine/Ref.h"

#include <tolua++.h>

// Keeps three registry tables keyed by integer ids: an object's pointer and type name share the id
// stored through luaId, while functions take theirs from a counter. lua_open_ref_maps has to run
// first, because the object calls index their tables unchecked. A first push fills both object
// tables, and removal clears both.
std::unordered_map<std::string, std::string> lua_type_by_rtti_name;

namespace {
const char* const kPtrMapping = "toluafix_refid_ptr_mapping";
const char* const kTypeMapping = "toluafix_refid_type_mapping";
const char* const kFunctionMapping = "toluafix_refid_function_mapping";
// Incremented before use, so the first id is 1 and 0 stays free to mean "no function".
int s_functionRefCounter = 0;

void push_registry_table(lua_State* L, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
}
} // namespace

void lua_open_ref_maps(lua_State* L) {
    for (const char* key : {kPtrMapping, kTypeMapping, kFunctionMapping}) {
        lua_pushstring(L, key);
        lua_newtable(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

int lua_push_ref_object(lua_State* L, unsigned int objectId, int* luaId, cc::Ref* object, const char* typeName) {
    if (!object || !luaId) {
        lua_pushnil(L);
        return -1;
    }
    // Only a zero id is recorded: objectId 7 fills slot 7 in both maps, and later pushes leave the
    // recorded type name alone.
    if (*luaId == 0) {
        *luaId = static_cast<int>(objectId);
        push_registry_table(L, kPtrMapping);
        lua_pushlightuserdata(L, object);
        lua_rawseti(L, -2, *luaId);
        lua_pop(L, 1);
        push_registry_table(L, kTypeMapping);
        lua_pushstring(L, typeName);
        lua_rawseti(L, -2, *luaId);
        lua_pop(L, 1);
    }
    tolua_pushusertype(L, static_cast<void*>(object), typeName);
    return 0;
}

int lua_remove_ref_object(lua_State* L, int luaId) {
    if (luaId == 0) return -1;
    push_registry_table(L, kPtrMapping);
    lua_rawgeti(L, -1, luaId);
    // An absent slot reads as nil, so removing the same id twice gives 0, then -2.
    const bool known = lua_islightuserdata(L, -1);
    lua_pop(L, 1);
    if (!known) {
        lua_pop(L, 1);
        return -2;
    }
    lua_pushnil(L);
    lua_rawseti(L, -2, luaId);
    lua_pop(L, 1);
    push_registry_table(L, kTypeMapping);
    lua_pushnil(L);
    lua_rawseti(L, -2, luaId);
    lua_pop(L, 1);
    return 0;
}

int lua_ref_function(lua_State* L, int index) {
    if (!lua_isfunction(L, index)) return 0;
    const int id = ++s_functionRefCounter;
    push_registry_table(L, kFunctionMapping);
    // The map now sits on top, so index must be absolute; -1 would store the map itself.
    lua_pushvalue(L, index);
    lua_rawseti(L, -2, id);
    lua_pop(L, 1);
    return id;
}

void lua_push_function_by_ref(lua_State* L, int handler) {
    push_registry_table(L, kFunctionMapping);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, handler);
    // Drops the map from under the result, leaving one value, nil for an unknown handler.
    lua_remove(L, -2);
}

void lua_remove_function_ref(lua_State* L, int handler) {
    push_registry_table(L, kFunctionMapping);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_rawseti(L, -2, handler);
    }
    lua_pop(L, 1);
}

#endif
