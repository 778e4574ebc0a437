// The core registrars that LuaStack::setupState runs, in its fixed order.
#pragma once
#include <lua.hpp>

int register_cc_bindings(lua_State* L);
int register_gl_bindings(lua_State* L);
int extend_cc_bindings(lua_State* L);
int register_utils_bindings(lua_State* L);
int register_math_bindings(lua_State* L);
int register_experimental_bindings(lua_State* L);
int extend_experimental_bindings(lua_State* L);
int extend_gl_GLNode(lua_State* L);
int register_physics_bindings(lua_State* L);
int extend_physics_bindings(lua_State* L);
int register_deprecated_bindings(lua_State* L);
int extend_deprecated_bindings(lua_State* L);
int register_script_handler_mgr_bindings(lua_State* L);
