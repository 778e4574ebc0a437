// The Lua extension modules that scripts open with require: "pack" and "cjson".
#pragma once

struct lua_State;

// Sets package.preload["pack"] and package.preload["cjson"]; leaves the stack as found.
void preloadLuaExtensions(lua_State* L);

// Opens lua-cjson's error-returning form with the setting "decode_lua_nil" added
// to the module and to every instance its "new" makes; returns the module table.
int lua_cjson_open(lua_State* L);
