// The optional binding modules the script engine registers after the stack's set-up.
#pragma once
#include <lua.hpp>

// Runs every install_*_module below in its fixed order; returns 1.
int register_all_module_bindings(lua_State* L);

// Each registers its module only when the global _G is a table; returns 1.
int install_simpleaudio_module(lua_State* L);
int install_network_module(lua_State* L);
int install_builder_module(lua_State* L);
int install_studio_module(lua_State* L);
int install_ui_module(lua_State* L);
int install_extension_module(lua_State* L);
int install_spine_module(lua_State* L);
int install_3d_module(lua_State* L);
int install_audioengine_module(lua_State* L);
int install_physics3d_module(lua_State* L);
int install_navmesh_module(lua_State* L);
