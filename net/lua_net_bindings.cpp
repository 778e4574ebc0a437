// Lua rows of the game client ("Socket", tolua++'s check-first style) and of the
// local server's two sides ("ManagerMainExport", "ManagerSubExport", the engine
// generator's count-and-convert style).
#include "net/lua_net_bindings.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"
#include "net/ManagerMainExport.h"
#include "net/ManagerSubExport.h"
#include "net/Socket.h"
#include "net/SocketConnector.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <lua.hpp>
#include <memory>
#include <string>
#include <tolua++.h>
#include <typeinfo>
#include <vector>

namespace {

const char kCountText[] = "%s has wrong number of arguments: %d, was expecting %d \n";
const char kStaticCountText[] = "%s has wrong number of arguments: %d, was expecting %d\n ";

// ---- userdata of destroyed objects ----

// Before an object is destroyed: its userdata (if Lua has one) holds null from now
// on, so every row raises instead of reaching freed memory, the collector skips it,
// and a later object at the same address gets a userdata of its own.
void detachUserdata(lua_State* L, void* object, const char* type) {
    if (!object) return;
    const int top = lua_gettop(L);
    tolua_push_ubox(L, type);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        if (void** box = static_cast<void**>(lua_touserdata(L, -1))) {
            if (*box == object) *box = nullptr;
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
}

std::string functionError(const char* row) { return std::string("#ferror in function '") + row + "'."; }

int raiseCheck(lua_State* L, const char* row, tolua_Error* err) {
    tolua_error(L, functionError(row).c_str(), err);
    return 0;
}

int raiseConversion(lua_State* L, const char* fn) {
    tolua_Error err{};
    tolua_error(L, (std::string("invalid arguments in function '") + fn + "'").c_str(), &err);
    return 0;
}

// ---- handler calls ----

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

// =========================== Socket ===========================

const char kSocket[] = "Socket";

void deleteSocket(lua_State* L, Socket* socket) {
    detachUserdata(L, socket, kSocket);
    if (socket == Socket::existingInstance())
        Socket::purgeInstance();
    else
        delete socket;
}

int tolua_collect_Socket(lua_State* L) {
    if (auto* socket = static_cast<Socket*>(tolua_tousertype(L, 1, nullptr))) deleteSocket(L, socket);
    return 0;
}

// Class table at 1 and nothing at 2, as every static row of "Socket" checks.
bool staticArgs(lua_State* L, tolua_Error* err) {
    return tolua_isusertable(L, 1, kSocket, 0, err) && tolua_isnoobj(L, 2, err);
}

// `self` after the row's checks passed; raises when it holds no object.
Socket* socketSelf(lua_State* L, const char* row) {
    auto* socket = static_cast<Socket*>(tolua_tousertype(L, 1, nullptr));
    if (!socket) luaL_error(L, "invalid 'self' in function '%s'", row);
    return socket;
}

int pushNewSocket(lua_State* L, bool collected) {
    tolua_Error err;
    if (!staticArgs(L, &err)) return raiseCheck(L, "new", &err);
    auto* socket = new Socket();
    tolua_pushusertype(L, socket, kSocket);
    if (collected) tolua_register_gc(L, lua_gettop(L));
    return 1;
}

// @lua static Socket:new() -> Socket
// @does A game-server client that the script deletes itself (Socket:delete).
int tolua_Socket_new(lua_State* L) { return pushNewSocket(L, false); }
// @lua static Socket:new_local() -> Socket
// @does A game-server client that Lua collects; Socket() does the same.
int tolua_Socket_new_local(lua_State* L) { return pushNewSocket(L, true); }

// @lua Socket:delete() -> nothing
// @does Closes and destroys the client.
int tolua_Socket_delete(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kSocket, 0, &err) || !tolua_isnoobj(L, 2, &err)) return raiseCheck(L, "delete", &err);
    deleteSocket(L, socketSelf(L, "delete"));
    return 0;
}

// @lua static Socket:getInstance() -> Socket
// @does The shared client.
int tolua_Socket_getInstance(lua_State* L) {
    tolua_Error err;
    if (!staticArgs(L, &err)) return raiseCheck(L, "getInstance", &err);
    tolua_pushusertype(L, Socket::getInstance(), kSocket);
    return 1;
}

// @lua static Socket:purgeInstance() -> nothing
// @does Destroys the shared client.
int tolua_Socket_purgeInstance(lua_State* L) {
    tolua_Error err;
    if (!staticArgs(L, &err)) return raiseCheck(L, "purgeInstance", &err);
    detachUserdata(L, Socket::existingInstance(), kSocket);
    Socket::purgeInstance();
    return 0;
}

// Rows with `self` alone: "Socket" at 1, nothing at 2.
Socket* selfOnly(lua_State* L, const char* row) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kSocket, 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        raiseCheck(L, row, &err);
        return nullptr;
    }
    return socketSelf(L, row);
}

Socket* selfFirst(lua_State* L, const char* row) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kSocket, 0, &err)) {
        raiseCheck(L, row, &err);
        return nullptr;
    }
    return socketSelf(L, row);
}

// @lua Socket:startSocket(ip: string, port: number, handler: function) -> number
// @does Connects to an IPv4 address (waiting at most 3 s) and starts receiving: 0 connected,
//    -1 refused or not started, -2 the connect failed.
// @calls handler(code, data) on the main thread at a frame: 0 and "" once connected, 1000 and
//    the bytes of each receive (up to 2048; the script reassembles messages), -1 and "" for a
//    failed send or connect, -2 and "" for a failed receive, -3 and "" when the server closed
//    the connection. Its return value is ignored.
int tolua_Socket_startSocket(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kSocket, 0, &err) || !tolua_isstring(L, 2, 0, &err) ||
        !tolua_isnumber(L, 3, 0, &err) || !(tolua_isvaluenil(L, 4, &err) == 0 && lua_check_function_arg(L, 4, "LUA_FUNCTION", 0, &err)))
        return raiseCheck(L, "startSocket", &err);
    Socket* socket = socketSelf(L, "startSocket");
    const char* ip = tolua_tostring(L, 2, "");
    // The number truncated to an integer; its low 16 bits are the port.
    const double number = std::trunc(static_cast<double>(tolua_tonumber(L, 3, 0)));
    const int64_t whole = std::isfinite(number) && std::fabs(number) < 9.0e18 ? static_cast<int64_t>(number) : 0;
    const int port = static_cast<int>(static_cast<uint16_t>(whole & 0xFFFF));
    const int handler = lua_ref_function(L, 4);
    tolua_pushnumber(L, socket->startSocket(ip ? ip : "", port, handler));
    return 1;
}

// @lua Socket:startSocketAsyn(addresses: string, handler: function[, useDns: bool]) -> number
// @does Races connections to every "host:port" entry of a ";"-separated list at once; the first
//    to connect wins. 0 when the race started, -1 when refused.
// @calls handler(code, data) as for startSocket: 0 when an address connected, -1 when all failed
//    or the race timed out, then the data and the ends of the winning connection.
int tolua_Socket_startSocketAsyn(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kSocket, 0, &err) || !tolua_isstring(L, 2, 0, &err) ||
        !(tolua_isvaluenil(L, 3, &err) == 0 && lua_check_function_arg(L, 3, "LUA_FUNCTION", 0, &err)))
        return raiseCheck(L, "startSocketAsyn", &err);
    Socket* socket = socketSelf(L, "startSocketAsyn");
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    std::vector<std::string> entries = SocketConnector::splitEntries(text ? std::string(text, length) : std::string());
    const int handler = lua_ref_function(L, 3);
    const bool useDns = lua_gettop(L) - 1 > 2 ? tolua_toboolean(L, 4, 0) != 0 : false;
    tolua_pushnumber(L, socket->startSocketAsyn(entries, handler, useDns));
    return 1;
}

// @lua Socket:closeSocket() -> number
// @does Closes the connection (its receive thread ends); 0.
int tolua_Socket_closeSocket(lua_State* L) {
    selfOnly(L, "closeSocket")->closeSocket();
    tolua_pushnumber(L, 0);
    return 1;
}

// @lua Socket:reset() -> number
// @does Closes the connection and forgets the queued messages; 0.
int tolua_Socket_reset(lua_State* L) {
    selfOnly(L, "reset")->reset();
    tolua_pushnumber(L, 0);
    return 1;
}

// @lua Socket:executeAllCallback() -> number
// @does Hands every queued message to the handler now, instead of at the next frame.
int tolua_Socket_executeAllCallback(lua_State* L) {
    tolua_pushnumber(L, selfOnly(L, "executeAllCallback")->executeAllCallback());
    return 1;
}

// @lua Socket:setCallback([handler: function]) -> number
// @does Replaces the handler (as given to startSocket); without one, queued messages wait for one.
// @calls handler(code, data) as for startSocket.
int tolua_Socket_setCallback(lua_State* L) {
    Socket* socket = selfFirst(L, "setCallback");
    const int handler = lua_gettop(L) >= 2 ? lua_ref_function(L, 2) : -1;
    socket->setCallback(handler);
    tolua_pushnumber(L, 0);
    return 1;
}

// @lua Socket:sendMsg(data: string) -> number
// @does Sends every byte (waiting at most 5 s for a server that does not read): 0 sent, -1 failed
//    (the handler then hears -1).
int tolua_Socket_sendMsg(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kSocket, 0, &err) || !tolua_isstring(L, 2, 0, &err))
        return raiseCheck(L, "sendMsg", &err);
    Socket* socket = socketSelf(L, "sendMsg");
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 2, &length);
    tolua_pushnumber(L, socket->sendMsg(bytes ? bytes : "", static_cast<int>(length)));
    return 1;
}

// @lua Socket:setIsWaitForThreadFinishWhenConnect(wait: bool) -> self
// @does Whether a connect is refused (-1) while the previous connection's receive thread still runs.
int tolua_Socket_setIsWaitForThreadFinishWhenConnect(lua_State* L) {
    Socket* socket = selfFirst(L, "setIsWaitForThreadFinishWhenConnect");
    socket->setIsWaitForThreadFinishWhenConnect(tolua_toboolean(L, 2, 0) != 0);
    return 1;
}

// @lua Socket:getPort() -> number
// @does The port of a connection made by startSocketAsyn; -1 otherwise.
int tolua_Socket_getPort(lua_State* L) {
    tolua_pushnumber(L, selfFirst(L, "getPort")->getPort());
    return 1;
}

// @lua Socket:getIp() -> string
// @does The host of a connection made by startSocketAsyn; "" otherwise.
int tolua_Socket_getIp(lua_State* L) {
    const std::string ip = selfFirst(L, "getIp")->getIp();
    lua_pushlstring(L, ip.data(), ip.size());
    return 1;
}

// @lua Socket:setConnectTimeout(seconds: number) -> self
// @does How long the next startSocketAsyn race may take (0 or less: no limit).
int tolua_Socket_setConnectTimeout(lua_State* L) {
    Socket* socket = selfFirst(L, "setConnectTimeout");
    if (lua_gettop(L) >= 2) socket->setConnectTimeout(tolua_tonumber(L, 2, 0));
    return 1;
}

// ====================== generator-style rows ======================

template <class T>
T* generatedSelf(lua_State* L, const char* type, const char* fn) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, type, 0, &err)) {
        raiseCheck(L, fn, &err);
        return nullptr;
    }
    auto* object = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    if (!object) luaL_error(L, "invalid 'cobj' in function '%s'", fn);
    return object;
}

int countError(lua_State* L, const char* text, const char* row, int argc, int expected) {
    return luaL_error(L, text, row, argc, expected);
}

bool generatedStatic(lua_State* L, const char* type, const char* fn) {
    tolua_Error err;
    if (tolua_isusertable(L, 1, type, 0, &err)) return true;
    raiseCheck(L, fn, &err);
    return false;
}

// The bytes a send row sends: the length argument, never more than the string holds.
int sendLength(const std::string& data, int length) {
    return std::max(0, std::min(length, static_cast<int>(std::min<size_t>(data.size(), INT32_MAX))));
}

int returnSelf(lua_State* L) {
    lua_settop(L, 1);
    return 1;
}

// ====================== ManagerMainExport ======================

const char kMain[] = "ManagerMainExport";
#define MAIN_ROW(name) "lua_lua_binding_ManagerMainExport_ManagerMainExport_" name

ManagerMainExport* mainSelf(lua_State* L, const char* fn) { return generatedSelf<ManagerMainExport>(L, kMain, fn); }

// Destroys a manager as releaseSelf does, once: its userdata is detached first.
void releaseManager(lua_State* L, ManagerMainExport* manager) {
    if (manager->_luaID != 0) {
        lua_remove_ref_object(L, manager->_luaID);
        manager->_luaID = 0;
    }
    detachUserdata(L, manager, kMain);
    manager->releaseSelf();
}

int tolua_collect_ManagerMainExport(lua_State* L) {
    if (auto* manager = static_cast<ManagerMainExport*>(tolua_tousertype(L, 1, nullptr))) releaseManager(L, manager);
    return 0;
}

// @lua static ManagerMainExport:new() -> ManagerMainExport
// @does A local server for other running instances, owned by its Lua value.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_constructor(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kCountText, "ManagerMainExport:ManagerMainExport", argc, 0);
    auto* manager = new ManagerMainExport();
    tolua_pushusertype(L, manager, kMain);
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

// @lua ManagerMainExport:registerLuaCallbackForRecvData(name: string, handler: function) -> self
// @does Starts receiving from the peer of that name (nothing for a name no peer has).
// @calls handler(code, data) on the main thread: 0 and "" when receiving starts, 1000 and the
//    bytes of each receive (up to 4096), -3 and "" when the connection ended. Its return value is ignored.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_registerLuaCallbackForRecvData(lua_State* L) {
    static const char fn[] = MAIN_ROW("registerLuaCallbackForRecvData");
    ManagerMainExport* self = mainSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, kCountText, "ManagerMainExport:registerLuaCallbackForRecvData", argc, 2);
    std::string name;
    if (!lua_read_string(L, 2, &name, fn)) return raiseConversion(L, fn);
    self->registerLuaCallbackForRecvData(name, lua_ref_function(L, 3));
    return returnSelf(L);
}

// @lua ManagerMainExport:registerLuaCallbackForAcceptClient(handler: function) -> self
// @does Calls a function for every peer that connects and names itself.
// @calls handler(name, 1) on the main thread with the peer's name (its first packet, at most 24
//    bytes; "" when it sent none within 5 s). Its return value is ignored.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_registerLuaCallbackForAcceptClient(lua_State* L) {
    static const char fn[] = MAIN_ROW("registerLuaCallbackForAcceptClient");
    ManagerMainExport* self = mainSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, kCountText, "ManagerMainExport:registerLuaCallbackForAcceptClient", argc, 1);
    self->registerLuaCallbackForAcceptClient(lua_ref_function(L, 2));
    return returnSelf(L);
}

// @lua ManagerMainExport:stop() -> self
// @does Stops the server; every receiving peer's handler hears -3.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_stop(lua_State* L) {
    ManagerMainExport* self = mainSelf(L, MAIN_ROW("stop"));
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kCountText, "ManagerMainExport:stop", argc, 0);
    self->stop();
    return returnSelf(L);
}

// @lua ManagerMainExport:releaseSelf() -> self
// @does Stops and destroys the server; later rows on it raise an error.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_releaseSelf(lua_State* L) {
    ManagerMainExport* self = mainSelf(L, MAIN_ROW("releaseSelf"));
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kCountText, "ManagerMainExport:releaseSelf", argc, 0);
    releaseManager(L, self);
    return returnSelf(L);
}

// @lua ManagerMainExport:changeId(oldName: string, newName: string) -> self
// @does Renames a peer.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_changeId(lua_State* L) {
    static const char fn[] = MAIN_ROW("changeId");
    ManagerMainExport* self = mainSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, kCountText, "ManagerMainExport:changeId", argc, 2);
    std::string oldName, newName;
    if (!lua_read_string(L, 2, &oldName, fn) || !lua_read_string(L, 3, &newName, fn)) return raiseConversion(L, fn);
    self->changeId(oldName, newName);
    return returnSelf(L);
}

// Returns self; when the port cannot be bound also false and the reason, so a
// script that asks can tell (one that does not sees self as before).
// @lua ManagerMainExport:start(host: string, port: int) -> self[, false, reason: string]
// @does Listens on 127.0.0.1 at the port (a second start stops the first); when the port cannot
//    be bound, also false and the reason.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_start(lua_State* L) {
    static const char fn[] = MAIN_ROW("start");
    ManagerMainExport* self = mainSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, kCountText, "ManagerMainExport:start", argc, 2);
    std::string host;
    int port;
    if (!lua_read_string(L, 2, &host, fn) || !lua_read_int32(L, 3, &port, fn)) return raiseConversion(L, fn);
    const bool listening = self->start(host, port);
    lua_settop(L, 1);
    if (listening) return 1;
    lua_pushboolean(L, 0);
    lua_pushlstring(L, self->lastError().data(), self->lastError().size());
    return 3;
}

// @lua ManagerMainExport:sendMsgToOther(name: string, data: string, length: int) -> self
// @does Sends the first length bytes to every peer but the named one.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_sendMsgToOther(lua_State* L) {
    static const char fn[] = MAIN_ROW("sendMsgToOther");
    ManagerMainExport* self = mainSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return countError(L, kCountText, "ManagerMainExport:sendMsgToOther", argc, 3);
    std::string name, data;
    int length;
    if (!lua_read_string(L, 2, &name, fn) || !lua_read_string(L, 3, &data, fn) || !lua_read_int32(L, 4, &length, fn))
        return raiseConversion(L, fn);
    self->sendMsgToOther(name, data.data(), sendLength(data, length));
    return returnSelf(L);
}

// @lua ManagerMainExport:sendMsgToAll(data: string, length: int) -> self
// @does Sends the first length bytes to every peer.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_sendMsgToAll(lua_State* L) {
    static const char fn[] = MAIN_ROW("sendMsgToAll");
    ManagerMainExport* self = mainSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, kCountText, "ManagerMainExport:sendMsgToAll", argc, 2);
    std::string data;
    int length;
    if (!lua_read_string(L, 2, &data, fn) || !lua_read_int32(L, 3, &length, fn)) return raiseConversion(L, fn);
    self->sendMsgToAll(data.data(), sendLength(data, length));
    return returnSelf(L);
}

// @lua ManagerMainExport:sendMsg(name: string, data: string, length: int) -> self
// @does Sends the first length bytes to the named peer.
int lua_lua_binding_ManagerMainExport_ManagerMainExport_sendMsg(lua_State* L) {
    static const char fn[] = MAIN_ROW("sendMsg");
    ManagerMainExport* self = mainSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return countError(L, kCountText, "ManagerMainExport:sendMsg", argc, 3);
    std::string name, data;
    int length;
    if (!lua_read_string(L, 2, &name, fn) || !lua_read_string(L, 3, &data, fn) || !lua_read_int32(L, 4, &length, fn))
        return raiseConversion(L, fn);
    self->sendMsg(name, data.data(), sendLength(data, length));
    return returnSelf(L);
}

// @lua static ManagerMainExport:create() -> ManagerMainExport
// @does A local server for other running instances (released with releaseSelf).
int lua_lua_binding_ManagerMainExport_ManagerMainExport_create(lua_State* L) {
    if (!generatedStatic(L, kMain, MAIN_ROW("create"))) return 0;
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kStaticCountText, "ManagerMainExport:create", argc, 0);
    ManagerMainExport* manager = ManagerMainExport::create();
    lua_push_ref_object(L, manager->_ID, &manager->_luaID, manager, kMain);
    return 1;
}

// ====================== ManagerSubExport ======================

const char kSub[] = "ManagerSubExport";
#define SUB_ROW(name) "lua_ManagerSubExport1_ManagerSubExport_" name

ManagerSubExport* subSelf(lua_State* L, const char* fn) { return generatedSelf<ManagerSubExport>(L, kSub, fn); }

// @lua ManagerSubExport:setUId(id: int) -> self
// @does The peer side's id (this host's peer side keeps no state for it).
int lua_ManagerSubExport1_ManagerSubExport_setUId(lua_State* L) {
    static const char fn[] = SUB_ROW("setUId");
    ManagerSubExport* self = subSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, kCountText, "ManagerSubExport:setUId", argc, 1);
    int id;
    if (!lua_read_int32(L, 2, &id, fn)) return raiseConversion(L, fn);
    self->setUId(id);
    return returnSelf(L);
}

// @lua ManagerSubExport:releaseInstance() -> self
// @does Does nothing on this host's peer side.
int lua_ManagerSubExport1_ManagerSubExport_releaseInstance(lua_State* L) {
    ManagerSubExport* self = subSelf(L, SUB_ROW("releaseInstance"));
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kCountText, "ManagerSubExport:releaseInstance", argc, 0);
    self->releaseInstance();
    return returnSelf(L);
}

// @lua ManagerSubExport:stopTcp() -> bool
// @does This host's peer side has no connection: false.
int lua_ManagerSubExport1_ManagerSubExport_stopTcp(lua_State* L) {
    ManagerSubExport* self = subSelf(L, SUB_ROW("stopTcp"));
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kCountText, "ManagerSubExport:stopTcp", argc, 0);
    tolua_pushboolean(L, self->stopTcp());
    return 1;
}

// @lua ManagerSubExport:testCb() -> self
// @does Calls the first function of registerLuaCallback with (2, "Ha ha ha"), to try it.
int lua_ManagerSubExport1_ManagerSubExport_testCb(lua_State* L) {
    ManagerSubExport* self = subSelf(L, SUB_ROW("testCb"));
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kCountText, "ManagerSubExport:testCb", argc, 0);
    // The handler runs through the Lua stack, which empties the stack: keep self.
    lua_pushvalue(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "ManagerSubExport.testCb.self");
    self->testCb();
    lua_getfield(L, LUA_REGISTRYINDEX, "ManagerSubExport.testCb.self");
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "ManagerSubExport.testCb.self");
    return 1;
}

// @lua ManagerSubExport:sendMsgToMain(data: string, length: int) -> bool
// @does This host's peer side has no connection: false.
int lua_ManagerSubExport1_ManagerSubExport_sendMsgToMain(lua_State* L) {
    static const char fn[] = SUB_ROW("sendMsgToMain");
    ManagerSubExport* self = subSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, kCountText, "ManagerSubExport:sendMsgToMain", argc, 2);
    std::string data;
    int length;
    if (!lua_read_string(L, 2, &data, fn) || !lua_read_int32(L, 3, &length, fn)) return raiseConversion(L, fn);
    tolua_pushboolean(L, self->sendMsgToMain(data.data(), sendLength(data, length)));
    return 1;
}

// @lua ManagerSubExport:startTcp(host: string, port: int) -> bool
// @does This host's peer side does not connect: false.
int lua_ManagerSubExport1_ManagerSubExport_startTcp(lua_State* L) {
    static const char fn[] = SUB_ROW("startTcp");
    ManagerSubExport* self = subSelf(L, fn);
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, kCountText, "ManagerSubExport:startTcp", argc, 2);
    std::string host;
    int port;
    if (!lua_read_string(L, 2, &host, fn) || !lua_read_int32(L, 3, &port, fn)) return raiseConversion(L, fn);
    tolua_pushboolean(L, self->startTcp(host, port));
    return 1;
}

// @lua ManagerSubExport:registerLuaCallback(handler: function, other: function) -> self
// @does Keeps the first function (the second is not used).
// @calls handler(code, data): on this host only testCb calls it, with (2, "Ha ha ha").
int lua_ManagerSubExport1_ManagerSubExport_registerLuaCallback(lua_State* L) {
    ManagerSubExport* self = subSelf(L, SUB_ROW("registerLuaCallback"));
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, kCountText, "ManagerSubExport:registerLuaCallback", argc, 2);
    const int first = lua_ref_function(L, 2);
    const int second = lua_ref_function(L, 3);
    self->registerLuaCallback(first, second);
    return returnSelf(L);
}

// @lua static ManagerSubExport:create() -> ManagerSubExport
// @does The peer side of the local server (a stand-in on this host: it never connects).
int lua_ManagerSubExport1_ManagerSubExport_create(lua_State* L) {
    if (!generatedStatic(L, kSub, SUB_ROW("create"))) return 0;
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kStaticCountText, "ManagerSubExport:create", argc, 0);
    // Lives until the process ends.
    static std::vector<std::unique_ptr<ManagerSubExport>> s_created;
    s_created.push_back(std::make_unique<ManagerSubExport>());
    ManagerSubExport* sub = s_created.back().get();
    tolua_pushusertype(L, sub, lua_type_name_of(sub, kSub));
    return 1;
}

// @lua static ManagerSubExport:getStartUpJsonParams() -> string
// @does Always "aaa".
int lua_ManagerSubExport1_ManagerSubExport_getStartUpJsonParams(lua_State* L) {
    if (!generatedStatic(L, kSub, SUB_ROW("getStartUpJsonParams"))) return 0;
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, kStaticCountText, "ManagerSubExport:getStartUpJsonParams", argc, 0);
    tolua_pushstring(L, "aaa");
    return 1;
}

} // namespace

// ====================== registrations ======================

// @class Socket The TCP client for the game servers: one connection, received blocks handed to a function at each frame.
// @class ManagerMainExport The local TCP server through which other running instances talk to this one.
// @class ManagerSubExport The peer side of the local server (a stand-in here: it never connects).
int register_Socket_bindings(lua_State* L) {
    tolua_open(L);
    tolua_usertype(L, kSocket);
    tolua_usertype(L, "Variant");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, kSocket, kSocket, "", tolua_collect_Socket);
    tolua_beginmodule(L, kSocket);
    tolua_function(L, "new", tolua_Socket_new);
    tolua_function(L, "new_local", tolua_Socket_new_local);
    tolua_function(L, ".call", tolua_Socket_new_local);
    tolua_function(L, "delete", tolua_Socket_delete);
    tolua_function(L, "getInstance", tolua_Socket_getInstance);
    tolua_function(L, "purgeInstance", tolua_Socket_purgeInstance);
    tolua_function(L, "startSocket", tolua_Socket_startSocket);
    tolua_function(L, "startSocketAsyn", tolua_Socket_startSocketAsyn);
    tolua_function(L, "closeSocket", tolua_Socket_closeSocket);
    tolua_function(L, "reset", tolua_Socket_reset);
    tolua_function(L, "executeAllCallback", tolua_Socket_executeAllCallback);
    tolua_function(L, "setCallback", tolua_Socket_setCallback);
    tolua_function(L, "sendMsg", tolua_Socket_sendMsg);
    tolua_function(L, "setIsWaitForThreadFinishWhenConnect", tolua_Socket_setIsWaitForThreadFinishWhenConnect);
    tolua_function(L, "getPort", tolua_Socket_getPort);
    tolua_function(L, "getIp", tolua_Socket_getIp);
    tolua_function(L, "setConnectTimeout", tolua_Socket_setConnectTimeout);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 0;
}

int register_Socket_module(lua_State* L) {
    installHandlerCalls(L);
    return register_Socket_bindings(L);
}

int register_ManagerSubExport_class(lua_State* L) {
    tolua_usertype(L, kSub);
    tolua_cclass(L, kSub, kSub, "", nullptr);
    tolua_beginmodule(L, kSub);
    tolua_function(L, "setUId", lua_ManagerSubExport1_ManagerSubExport_setUId);
    tolua_function(L, "releaseInstance", lua_ManagerSubExport1_ManagerSubExport_releaseInstance);
    tolua_function(L, "stopTcp", lua_ManagerSubExport1_ManagerSubExport_stopTcp);
    tolua_function(L, "testCb", lua_ManagerSubExport1_ManagerSubExport_testCb);
    tolua_function(L, "sendMsgToMain", lua_ManagerSubExport1_ManagerSubExport_sendMsgToMain);
    tolua_function(L, "startTcp", lua_ManagerSubExport1_ManagerSubExport_startTcp);
    tolua_function(L, "registerLuaCallback", lua_ManagerSubExport1_ManagerSubExport_registerLuaCallback);
    tolua_function(L, "create", lua_ManagerSubExport1_ManagerSubExport_create);
    tolua_function(L, "getStartUpJsonParams", lua_ManagerSubExport1_ManagerSubExport_getStartUpJsonParams);
    tolua_endmodule(L);
    lua_register_class_type<ManagerSubExport>(kSub, kSub);
    return 1;
}

int register_ManagerSubExport_module(lua_State* L) {
    installHandlerCalls(L);
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    register_ManagerSubExport_class(L);
    tolua_endmodule(L);
    return 0;
}

int register_ManagerMainExport_class(lua_State* L) {
    tolua_usertype(L, kMain);
    // Objects from "new" belong to Lua: collecting one destroys it as releaseSelf does.
    tolua_cclass(L, kMain, kMain, "", tolua_collect_ManagerMainExport);
    tolua_beginmodule(L, kMain);
    tolua_function(L, "new", lua_lua_binding_ManagerMainExport_ManagerMainExport_constructor);
    tolua_function(L, "registerLuaCallbackForRecvData",
                   lua_lua_binding_ManagerMainExport_ManagerMainExport_registerLuaCallbackForRecvData);
    tolua_function(L, "registerLuaCallbackForAcceptClient",
                   lua_lua_binding_ManagerMainExport_ManagerMainExport_registerLuaCallbackForAcceptClient);
    tolua_function(L, "stop", lua_lua_binding_ManagerMainExport_ManagerMainExport_stop);
    tolua_function(L, "releaseSelf", lua_lua_binding_ManagerMainExport_ManagerMainExport_releaseSelf);
    tolua_function(L, "changeId", lua_lua_binding_ManagerMainExport_ManagerMainExport_changeId);
    tolua_function(L, "start", lua_lua_binding_ManagerMainExport_ManagerMainExport_start);
    tolua_function(L, "sendMsgToOther", lua_lua_binding_ManagerMainExport_ManagerMainExport_sendMsgToOther);
    tolua_function(L, "sendMsgToAll", lua_lua_binding_ManagerMainExport_ManagerMainExport_sendMsgToAll);
    tolua_function(L, "sendMsg", lua_lua_binding_ManagerMainExport_ManagerMainExport_sendMsg);
    tolua_function(L, "create", lua_lua_binding_ManagerMainExport_ManagerMainExport_create);
    tolua_endmodule(L);
    lua_register_class_type<ManagerMainExport>(kMain, kMain);
    return 1;
}

int register_ManagerMainExport_module(lua_State* L) {
    installHandlerCalls(L);
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    register_ManagerMainExport_class(L);
    tolua_endmodule(L);
    return 0;
}

void unregister_net_handler_calls() {
    SocketCallback::setHandlerInvoker(nullptr);
    ManagerMainExport::setAcceptInvoker(nullptr);
}
