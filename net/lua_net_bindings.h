// The Lua classes "Socket", "ManagerMainExport" and "ManagerSubExport" of the networking objects.
#pragma once

struct lua_State;

// Each runs once per state at start-up (a repeat replaces the rows with equal
// ones) and installs the calls through which the network objects reach script
// handlers on the main thread. Each returns 0.
int register_Socket_module(lua_State* L);
int register_Socket_bindings(lua_State* L);
int register_ManagerSubExport_module(lua_State* L);
int register_ManagerSubExport_class(lua_State* L);
int register_ManagerMainExport_module(lua_State* L);
int register_ManagerMainExport_class(lua_State* L);

// Removes the handler calls installed by the registrations (before their state is closed).
void unregister_net_handler_calls();
