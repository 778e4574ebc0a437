// The network module entry's registrars: the socket-module preloads, "cc.WebSocket"
// and "cc.XMLHttpRequest".
#pragma once
#include "bindings/manual/network/LuaMinXmlHttpRequest.h"
#include "bindings/manual/network/LuaWebSocket.h"

struct lua_State;

// package.preload of "socket.core", "mime.core" and LuaSocket's ten Lua modules.
void register_socket_preloads(lua_State* L);
// The ten Lua modules alone, compiled from their embedded text.
int luaopen_luasocket_scripts(lua_State* L);
