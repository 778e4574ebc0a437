// The Lua classes "Socket", "ManagerMainExport" and "ManagerSubExport" of the networking objects.
#pragma once

struct lua_State;

// The *_module functions run once per state at start-up (a repeat replaces the
// rows with equal ones), install the calls through which the network objects reach
// script handlers on the main thread, and return 0. The *_bindings / *_class
// functions only add the class rows (inside an open module for *_class). The rows
// are generated from bindings/net/.
int register_Socket_module(lua_State* L);
int register_Socket_bindings(lua_State* L);
int register_ManagerSubExport_module(lua_State* L);
int register_ManagerSubExport_class(lua_State* L);
int register_ManagerMainExport_module(lua_State* L);
int register_ManagerMainExport_class(lua_State* L);

// Removes the handler calls installed by the registrations (before their state is closed).
void unregister_net_handler_calls();
