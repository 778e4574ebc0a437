// What the net unit's generated rows call beyond the engine classes: the objects' lifetimes
// (lua_detach_object, the one rule for a native object that goes while Lua may hold it) and
// the conversions of the client's own.
#pragma once
#include "net/ManagerMainExport.h"
#include "net/ManagerSubExport.h"
#include "net/Socket.h"
#include "net/SocketConnector.h"
#include <lua.hpp>
#include <string>

// Collectors of the Lua-owned objects: a Socket from "new_local" (or "Socket()") is
// deleted, a ManagerMainExport from "new" destroyed as releaseSelf does.
int net_collect_socket(lua_State* L);
int net_collect_manager(lua_State* L);
// Socket:delete and Socket:purgeInstance: the userdata is detached before the object goes,
// and deleting the process-wide client forgets it as purgeInstance does.
void net_delete_socket(lua_State* L, Socket* socket);
void net_purge_socket(lua_State* L);
// ManagerMainExport:releaseSelf, once: its userdata is detached, then the object released.
void net_release_manager(lua_State* L, ManagerMainExport* manager);
// ManagerSubExport:create: the object lives until the process ends.
ManagerSubExport* net_new_sub_export();
// ManagerSubExport:testCb, which leaves `self` at index 1 for the row to return although
// the handler it calls runs through the Lua stack, which empties the stack.
void net_test_callback(lua_State* L, ManagerSubExport* sub);

// The port of Socket:startSocket: the number truncated to an integer, its low 16 bits.
int net_socket_port(double number);
// The bytes a send row sends: the length argument, never more than the string holds.
int net_send_length(const std::string& data, int length);
