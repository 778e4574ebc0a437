// LuaWebSocket and the rows of "cc.WebSocket" (tolua++'s checking style).
#include "bindings/manual/network/LuaWebSocket.h"
#include "bindings/manual/network/NetworkHandlerCalls.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaValueConverters.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/legacy/LegacyContainers.h"
#include <lua.hpp>
#include <tolua++.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kType[] = "cc.WebSocket";

int handlerOf(void* socket, ScriptHandlerKind kind) {
    return ScriptHandlerMgr::getInstance()->findScriptHandler(socket, kind);
}

} // namespace

LuaWebSocket::~LuaWebSocket() {
    close();
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

void LuaWebSocket::onOpen(cc::network::WebSocket* ws) {
    if (auto* socket = dynamic_cast<LuaWebSocket*>(ws))
        network_bindings::callNamedHandler(handlerOf(socket, ScriptHandlerKind::WebSocketOpenHandler));
}

void LuaWebSocket::onMessage(cc::network::WebSocket* ws, const cc::network::WebSocket::Data& data) {
    auto* socket = dynamic_cast<LuaWebSocket*>(ws);
    if (!socket || !data.bytes) return;
    int handler = handlerOf(socket, ScriptHandlerKind::WebSocketMessageHandler);
    size_t length = data.len > 0 ? static_cast<size_t>(data.len) : 0;
    if (data.isBinary)
        network_bindings::callWithByteArray(handler, data.bytes, length);
    else
        network_bindings::callWithString(handler, data.bytes, length);
}

void LuaWebSocket::onMessagePiece(cc::network::WebSocket* ws, const cc::network::WebSocket::Data& data, size_t offset,
                                  size_t count) {
    auto* socket = dynamic_cast<LuaWebSocket*>(ws);
    if (!socket || !data.bytes || data.len < 0) return;
    socket->_pieces.add(handlerOf(socket, ScriptHandlerKind::WebSocketMessageHandler), data.bytes,
                        static_cast<size_t>(data.len), offset, count);
}

void LuaWebSocket::onClose(cc::network::WebSocket* ws) {
    if (auto* socket = dynamic_cast<LuaWebSocket*>(ws))
        network_bindings::callNamedHandler(handlerOf(socket, ScriptHandlerKind::WebSocketCloseHandler));
}

void LuaWebSocket::onError(cc::network::WebSocket* ws, const cc::network::WebSocket::ErrorCode&) {
    if (auto* socket = dynamic_cast<LuaWebSocket*>(ws))
        network_bindings::callNamedHandler(handlerOf(socket, ScriptHandlerKind::WebSocketErrorHandler));
}

// ---- rows ----

namespace {

// Makes the socket, starts it and hands it to Lua, whatever the start gave.
int pushNewSocket(lua_State* L, const std::string& url, const std::vector<std::string>& protocols,
                  const std::string& caFile) {
    auto* socket = new LuaWebSocket();
    socket->init(*socket, url, &protocols, caFile);
    tolua_pushusertype(L, socket, kType);
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

// @lua static cc.WebSocket:create(url: string[, protocols: array of string][, caFile: string]) -> cc.WebSocket
// @does Opens a WebSocket connection ("ws://" or "wss://", TLS peers verified against the
//    system's certificates or caFile) on a thread of its own; the socket comes back at once,
//    and its handlers hear how the connection goes. The Lua value owns it.
int ws_create(lua_State* L) {
    tolua_Error err;
    memset(&err, 0, sizeof err);
    int n = lua_gettop(L);
    if (n < 2) {
        err.index = n + 1;
        err.array = 0;
        err.type = "string";
        return bind_type_error(L, "create", &err);
    }
    if (!tolua_isusertable(L, 1, kType, 0, &err) || !tolua_isstring(L, 2, 0, &err)) return bind_type_error(L, "create", &err);
    std::vector<std::string> protocols;
    std::string caFile;
    if (n == 3) {
        if (lua_istable(L, 3))
            lua_read_string_vector(L, 3, &protocols, "cc.WebSocket.create");
        else if (lua_type(L, 3) == LUA_TSTRING || lua_type(L, 3) == LUA_TNUMBER)
            lua_read_string(L, 3, &caFile);
        else
            return lua_raise_error(L, "The second parameter should be a table contains protocols of string type or a string "
                                      "indicates ca certificate path!");
    } else if (n == 4) {
        if (!tolua_istable(L, 3, 0, &err) || !tolua_isstring(L, 4, 0, &err)) return bind_type_error(L, "create", &err);
        lua_read_string_vector(L, 3, &protocols, "cc.WebSocket.create");
        lua_read_string(L, 4, &caFile);
    }
    std::string url;
    lua_read_string(L, 2, &url);
    return pushNewSocket(L, url, protocols, caFile);
}

// @lua static cc.WebSocket:createByAProtocol(url: string, protocol: string) -> cc.WebSocket
// @does As create, asking for one subprotocol.
int ws_createByAProtocol(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertable(L, 1, kType, 0, &err) || !tolua_isstring(L, 2, 0, &err) || !tolua_isstring(L, 3, 0, &err) ||
        !tolua_isnoobj(L, 4, &err))
        return bind_type_error(L, "createByAProtocol", &err);
    std::string url, protocol;
    lua_read_string(L, 2, &url);
    lua_read_string(L, 3, &protocol);
    return pushNewSocket(L, url, {protocol}, "");
}

// @lua static cc.WebSocket:createByProtocolArray(url: string, protocols: CCArray) -> cc.WebSocket
// @does As create, the subprotocols given as a CCArray of CCString.
int ws_createByProtocolArray(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertable(L, 1, kType, 0, &err) || !tolua_isstring(L, 2, 0, &err) ||
        !tolua_isusertype(L, 3, "CCArray", 0, &err) || !tolua_isnoobj(L, 4, &err))
        return bind_type_error(L, "createByProtocolArray", &err);
    std::string url;
    lua_read_string(L, 2, &url);
    std::vector<std::string> protocols;
    if (auto* array = static_cast<cc::__Array*>(tolua_tousertype(L, 3, nullptr))) {
        for (cc::Ref* element : array->data()) {
            if (!element) break;
            // Only text elements are protocols; other objects are skipped.
            if (auto* text = dynamic_cast<cc::__String*>(element)) protocols.emplace_back(text->getCString());
        }
    }
    return pushNewSocket(L, url, protocols, "");
}

LuaWebSocket* socketArg(lua_State* L, const char* row, bool noMoreAt2) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kType, 0, &err) || (noMoreAt2 && !tolua_isnoobj(L, 2, &err))) {
        bind_type_error(L, row, &err);
        return nullptr;
    }
    return static_cast<LuaWebSocket*>(tolua_tousertype(L, 1, nullptr));
}

// @lua cc.WebSocket:getReadyState() -> number
// @does 0 connecting, 1 open, 2 closing, 3 closed.
int ws_getReadyState(lua_State* L) {
    LuaWebSocket* socket = socketArg(L, "getReadyState", true);
    lua_pushinteger(L, socket ? static_cast<int>(socket->getReadyState()) : -1);
    return 1;
}

// @lua cc.WebSocket:close() -> nothing
// @does Starts closing the connection; the close function hears when it is closed.
int ws_close(lua_State* L) {
    if (LuaWebSocket* socket = socketArg(L, "close", true)) socket->closeAsync();
    return 0;
}

// @lua cc.WebSocket:sendString(text: string) -> nothing
// @does Sends a text frame, or a binary frame when the string holds a zero byte.
int ws_sendString(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kType, 0, &err) || !tolua_isstring(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err))
        return bind_type_error(L, "sendString", &err);
    auto* socket = static_cast<LuaWebSocket*>(tolua_tousertype(L, 1, nullptr));
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    if (!socket || !text) return 0;
    // Text without a zero byte goes as a text frame; anything else as a binary frame.
    if (strlen(text) == length)
        socket->send(std::string(text, length));
    else
        socket->send(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(length));
    return 0;
}

int ws_getUrl(lua_State* L) {
    LuaWebSocket* socket = socketArg(L, "url", false);
    lua_pushstring(L, socket ? socket->getUrl().c_str() : "");
    return 1;
}

int ws_getProtocol(lua_State* L) {
    LuaWebSocket* socket = socketArg(L, "protocol", false);
    lua_pushstring(L, socket ? socket->getProtocol().c_str() : "");
    return 1;
}

int kindArg(lua_State* L, int index) {
    double v = std::trunc(lua_tonumber(L, index));
    int offset = v >= -1e6 && v <= 1e6 ? static_cast<int>(v) : -1;
    return static_cast<int>(ScriptHandlerKind::WebSocketOpenHandler) + offset;
}

// @lua cc.WebSocket:registerScriptHandler(handler: function, kind: int) -> nothing
// @does Gives the socket a function for the connection opening (kind 0), each message (1), its
//    closing (2) or an error (3); a second function for a kind replaces the first.
// @calls open, close, error: handler("") with one empty string; message: handler(data), a
//    string for a text message, an array of byte numbers (0-255) for a binary one. Return
//    values are ignored. All calls come on the main thread at a frame.
int ws_registerScriptHandler(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kType, 0, &err) || !lua_check_function_arg(L, 2, "LUA_FUNCTION", 0, &err) ||
        !tolua_isnumber(L, 3, 0, &err) || !tolua_isnoobj(L, 4, &err))
        return bind_type_error(L, "registerScriptHandler", &err);
    auto* socket = static_cast<LuaWebSocket*>(tolua_tousertype(L, 1, nullptr));
    if (!socket) return 0;
    int handler = lua_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(socket, handler, static_cast<ScriptHandlerKind>(kindArg(L, 3)));
    return 0;
}

// @lua cc.WebSocket:unregisterScriptHandler(kind: int) -> nothing
// @does Lets go of the function of one kind (0-3).
int ws_unregisterScriptHandler(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kType, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err))
        return bind_type_error(L, "unregisterScriptHandler", &err);
    auto* socket = static_cast<LuaWebSocket*>(tolua_tousertype(L, 1, nullptr));
    if (socket)
        ScriptHandlerMgr::getInstance()->unregisterScriptHandler(socket, static_cast<ScriptHandlerKind>(kindArg(L, 2)));
    return 0;
}

int ws_collect(lua_State* L) {
    delete static_cast<LuaWebSocket*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

} // namespace

// @class cc.WebSocket A WebSocket client; its read-only fields `url` and `protocol` tell where it connected.
int register_network_WebSocket(lua_State* L) {
    tolua_open(L);
    tolua_usertype(L, kType);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, "WebSocket", kType, "", ws_collect);
    tolua_beginmodule(L, "WebSocket");
    tolua_function(L, "create", ws_create);
    tolua_function(L, "createByAProtocol", ws_createByAProtocol);
    tolua_function(L, "createByProtocolArray", ws_createByProtocolArray);
    tolua_function(L, "getReadyState", ws_getReadyState);
    tolua_function(L, "close", ws_close);
    tolua_function(L, "sendString", ws_sendString);
    tolua_variable(L, "url", ws_getUrl, nullptr);
    tolua_variable(L, "protocol", ws_getProtocol, nullptr);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}

int extend_network_WebSocket(lua_State* L) {
    if (!L) return 0;
    lua_pushstring(L, kType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "registerScriptHandler");
        lua_pushcclosure(L, ws_registerScriptHandler, 0);
        lua_rawset(L, -3);
        lua_pushstring(L, "unregisterScriptHandler");
        lua_pushcclosure(L, ws_unregisterScriptHandler, 0);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return 1;
}
