// The net unit's entry points, the handler calls of its objects, and the helpers its
// generated rows call (lifetimes, the port and send lengths, ManagerMainExport:start).
#include "bindings/manual/net/ManualRows.h"
#include "bindings/manual/net/lua_net_bindings.h"

#include "bindings/runtime/BindingRuntime.h"
#include "bindings_net.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaValueConverters.h"

#include <tolua++.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

const char kSocket[] = "Socket";
const char kMain[] = "ManagerMainExport";

void installHandlerCalls(lua_State* L) {
    SocketCallback::setHandlerInvoker([L](int handler, const SocketHandlerArgs& a) {
        LuaStack* stack = LuaStack::fromState(L);
        if (!stack) return;
        stack->pushInteger(a.code);
        if (a.argc == 4) {
            stack->pushInteger(a.value1);
            stack->pushInteger(a.value2);
        }
        stack->pushSizedString(a.bytes, a.length);
        stack->callHandler(handler, a.argc);
    });
    ManagerMainExport::setAcceptInvoker([L](int handler, const std::string& name) {
        LuaStack* stack = LuaStack::fromState(L);
        if (!stack) return;
        stack->pushSizedString(name.data(), name.size());
        stack->pushInteger(1);
        stack->callHandler(handler, 2);
    });
}

// Registers one generated class in the globals table.
int registerGlobally(lua_State* L, int (*registrar)(lua_State*)) {
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    registrar(L);
    tolua_endmodule(L);
    return 0;
}

} // namespace

int net_collect_socket(lua_State* L) {
    if (auto* socket = static_cast<Socket*>(tolua_tousertype(L, 1, nullptr))) net_delete_socket(L, socket);
    return 0;
}

void net_delete_socket(lua_State* L, Socket* socket) {
    lua_detach_object(L, socket, kSocket);
    if (socket == Socket::existingInstance())
        Socket::purgeInstance();
    else
        delete socket;
}

void net_purge_socket(lua_State* L) {
    if (Socket* shared = Socket::existingInstance()) lua_detach_object(L, shared, kSocket);
    Socket::purgeInstance();
}

int net_collect_manager(lua_State* L) {
    if (auto* manager = static_cast<ManagerMainExport*>(tolua_tousertype(L, 1, nullptr))) net_release_manager(L, manager);
    return 0;
}

void net_release_manager(lua_State* L, ManagerMainExport* manager) {
    // An object from "create" is known by its id; one from "new" only by its userdata.
    if (manager->_luaID != 0) {
        lua_remove_ref_object(L, manager->_luaID);
        manager->_luaID = 0;
    } else {
        lua_detach_object(L, manager, kMain);
    }
    manager->releaseSelf();
}

ManagerSubExport* net_new_sub_export() {
    static std::vector<std::unique_ptr<ManagerSubExport>> s_created;
    s_created.push_back(std::make_unique<ManagerSubExport>());
    return s_created.back().get();
}

void net_test_callback(lua_State* L, ManagerSubExport* sub) {
    lua_pushvalue(L, 1);
    const int self = luaL_ref(L, LUA_REGISTRYINDEX);
    sub->testCb();
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, self);
    luaL_unref(L, LUA_REGISTRYINDEX, self);
}

int net_socket_port(double number) {
    const double whole = std::trunc(number);
    const int64_t value = std::isfinite(whole) && std::fabs(whole) < 9.0e18 ? static_cast<int64_t>(whole) : 0;
    return static_cast<int>(static_cast<uint16_t>(value & 0xFFFF));
}

int net_send_length(const std::string& data, int length) {
    return std::max(0, std::min(length, static_cast<int>(std::min<size_t>(data.size(), INT32_MAX))));
}

// Returns self; when the port cannot be bound also false and the reason, so a script that
// asks can tell (one that does not sees self as before). Three results: no template row.
int net_ManagerMainExport_start(lua_State* L) {
    static const char fn[] = "lua_lua_binding_ManagerMainExport_ManagerMainExport_start";
    ManagerMainExport* self = bind_self_tolua<ManagerMainExport>(L, kMain, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return bind_count_error(L, BIND_COUNT_METHOD, "ManagerMainExport:start", argc, 2);
    std::string host;
    int port = 0;
    if (!lua_read_string(L, 2, &host, fn) || !lua_read_int32(L, 3, &port, fn)) return bind_invalid_arguments(L, fn);
    const bool listening = self->start(host, port);
    lua_settop(L, 1);
    if (listening) return 1;
    lua_pushboolean(L, 0);
    lua_pushlstring(L, self->lastError().data(), self->lastError().size());
    return 3;
}

// ---- What scripts see of the three classes (the reference's declarations; the rows
// themselves are generated from bindings/net/) ----

// @lua static Socket:new() -> Socket
// @does A game-server client that the script deletes itself (Socket:delete).

// @lua static Socket:new_local() -> Socket
// @does A game-server client that Lua collects; Socket() does the same.

// @lua Socket:delete() -> nothing
// @does Closes and destroys the client.

// @lua static Socket:getInstance() -> Socket
// @does The shared client.

// @lua static Socket:purgeInstance() -> nothing
// @does Destroys the shared client.

// @lua Socket:startSocket(ip: string, port: number, handler: function) -> number
// @does Connects to an IPv4 address (waiting at most 3 s) and starts receiving: 0 connected,
//    -1 refused or not started, -2 the connect failed.
// @calls handler(code, data) on the main thread at a frame: 0 and "" once connected, 1000 and
//    the bytes of each receive (up to 2048; the script reassembles messages), -1 and "" for a
//    failed send or connect, -2 and "" for a failed receive, -3 and "" when the server closed
//    the connection. Its return value is ignored.

// @lua Socket:startSocketAsyn(addresses: string, handler: function[, useDns: bool]) -> number
// @does Races connections to every "host:port" entry of a ";"-separated list at once; the first
//    to connect wins. 0 when the race started, -1 when refused.
// @calls handler(code, data) as for startSocket: 0 when an address connected, -1 when all failed
//    or the race timed out, then the data and the ends of the winning connection.

// @lua Socket:closeSocket() -> number
// @does Closes the connection (its receive thread ends); 0.

// @lua Socket:reset() -> number
// @does Closes the connection and forgets the queued messages; 0.

// @lua Socket:executeAllCallback() -> number
// @does Hands every queued message to the handler now, instead of at the next frame.

// @lua Socket:setCallback([handler: function]) -> number
// @does Replaces the handler (as given to startSocket); without one, queued messages wait for one.
// @calls handler(code, data) as for startSocket.

// @lua Socket:sendMsg(data: string) -> number
// @does Sends every byte (waiting at most 5 s for a server that does not read): 0 sent, -1 failed
//    (the handler then hears -1).

// @lua Socket:setIsWaitForThreadFinishWhenConnect(wait: bool) -> self
// @does Whether a connect is refused (-1) while the previous connection's receive thread still runs.

// @lua Socket:getPort() -> number
// @does The port of a connection made by startSocketAsyn; -1 otherwise.

// @lua Socket:getIp() -> string
// @does The host of a connection made by startSocketAsyn; "" otherwise.

// @lua Socket:setConnectTimeout(seconds: number) -> self
// @does How long the next startSocketAsyn race may take (0 or less: no limit).

// @lua static ManagerMainExport:new() -> ManagerMainExport
// @does A local server for other running instances, owned by its Lua value.

// @lua ManagerMainExport:registerLuaCallbackForRecvData(name: string, handler: function) -> self
// @does Starts receiving from the peer of that name (nothing for a name no peer has).
// @calls handler(code, data) on the main thread: 0 and "" when receiving starts, 1000 and the
//    bytes of each receive (up to 4096), -3 and "" when the connection ended. Its return value is ignored.

// @lua ManagerMainExport:registerLuaCallbackForAcceptClient(handler: function) -> self
// @does Calls a function for every peer that connects and names itself.
// @calls handler(name, 1) on the main thread with the peer's name (its first packet, at most 24
//    bytes; "" when it sent none within 5 s). Its return value is ignored.

// @lua ManagerMainExport:stop() -> self
// @does Stops the server; every receiving peer's handler hears -3.

// @lua ManagerMainExport:releaseSelf() -> self
// @does Stops and destroys the server; later rows on it raise an error.

// @lua ManagerMainExport:changeId(oldName: string, newName: string) -> self
// @does Renames a peer.

// @lua ManagerMainExport:start(host: string, port: int) -> self[, false, reason: string]
// @does Listens on 127.0.0.1 at the port (a second start stops the first); when the port cannot
//    be bound, also false and the reason.

// @lua ManagerMainExport:sendMsgToOther(name: string, data: string, length: int) -> self
// @does Sends the first length bytes to every peer but the named one.

// @lua ManagerMainExport:sendMsgToAll(data: string, length: int) -> self
// @does Sends the first length bytes to every peer.

// @lua ManagerMainExport:sendMsg(name: string, data: string, length: int) -> self
// @does Sends the first length bytes to the named peer.

// @lua static ManagerMainExport:create() -> ManagerMainExport
// @does A local server for other running instances (released with releaseSelf).

// @lua ManagerSubExport:setUId(id: int) -> self
// @does The peer side's id (this host's peer side keeps no state for it).

// @lua ManagerSubExport:releaseInstance() -> self
// @does Does nothing on this host's peer side.

// @lua ManagerSubExport:stopTcp() -> bool
// @does This host's peer side has no connection: false.

// @lua ManagerSubExport:testCb() -> self
// @does Calls the first function of registerLuaCallback with (2, "Ha ha ha"), to try it.

// @lua ManagerSubExport:sendMsgToMain(data: string, length: int) -> bool
// @does This host's peer side has no connection: false.

// @lua ManagerSubExport:startTcp(host: string, port: int) -> bool
// @does This host's peer side does not connect: false.

// @lua ManagerSubExport:registerLuaCallback(handler: function, other: function) -> self
// @does Keeps the first function (the second is not used).
// @calls handler(code, data): on this host only testCb calls it, with (2, "Ha ha ha").

// @lua static ManagerSubExport:create() -> ManagerSubExport
// @does The peer side of the local server (a stand-in on this host: it never connects).

// @lua static ManagerSubExport:getStartUpJsonParams() -> string
// @does Always "aaa".

// @class Socket The TCP client for the game servers: one connection, received blocks handed to a function at each frame.
// @class ManagerMainExport The local TCP server through which other running instances talk to this one.
// @class ManagerSubExport The peer side of the local server (a stand-in here: it never connects).

int register_Socket_bindings(lua_State* L) {
    tolua_open(L);
    // Declared with the client, for scripts that name it; no class and no rows.
    tolua_usertype(L, "Variant");
    return registerGlobally(L, register_net_Socket);
}

int register_Socket_module(lua_State* L) {
    installHandlerCalls(L);
    return register_Socket_bindings(L);
}

int register_ManagerSubExport_class(lua_State* L) { return register_net_ManagerSubExport(L); }

int register_ManagerSubExport_module(lua_State* L) {
    installHandlerCalls(L);
    return registerGlobally(L, register_net_ManagerSubExport);
}

int register_ManagerMainExport_class(lua_State* L) { return register_net_ManagerMainExport(L); }

int register_ManagerMainExport_module(lua_State* L) {
    installHandlerCalls(L);
    return registerGlobally(L, register_net_ManagerMainExport);
}

void unregister_net_handler_calls() {
    SocketCallback::setHandlerInvoker(nullptr);
    ManagerMainExport::setAcceptInvoker(nullptr);
}
