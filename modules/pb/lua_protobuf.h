// The Lua module "protobuf.c": the codec's functions for the game's protocol-buffer layer.
#pragma once

#include <lua.hpp>

// Registers the module's functions as package.loaded["protobuf.c"] and the global
// protobuf.c; leaves the module table on the stack and returns 1.
int register_protobuf_c_module(lua_State* L);
