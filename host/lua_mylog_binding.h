// The Lua class "MYLog": the hourly file log as the game's scripts reach it.
#pragma once

struct lua_State;

// Registers the usertype and the global class "MYLog" with its rows; returns 0.
int register_MYLog_bindings(lua_State* L);
