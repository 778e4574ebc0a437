// The reference-map and type-name operations the Lua stack relies on, declared in one place.
#pragma once
// The reference-map layer's own headers win once they are part of the tree.
#if __has_include("bridge/LuaRefMaps.h") && __has_include("bridge/LuaTypeNames.h")
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
#define HOST_BRIDGE_HAS_REF_MAPS 1
#else
#include <lua.hpp>
#include <string>
#include <unordered_map>

namespace cc {
class Ref;
}

// Registry tables that tie object ids to userdata and handler ids to functions.
void lua_open_ref_maps(lua_State* L);
int lua_push_ref_object(lua_State* L, unsigned int objectId, int* luaId, cc::Ref* object, const char* typeName);
int lua_remove_ref_object(lua_State* L, int luaId);
int lua_ref_function(lua_State* L, int lo);
void lua_push_function_by_ref(lua_State* L, int handler);
void lua_remove_function_ref(lua_State* L, int handler);

// Run-time type name -> Lua class name; emptied before the core registrations run.
extern std::unordered_map<std::string, std::string> lua_type_by_rtti_name;
#endif
