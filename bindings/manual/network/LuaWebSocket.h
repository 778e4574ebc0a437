// "cc.WebSocket": a WebSocket that is its own delegate and turns its four
// notifications into calls of the Lua handlers recorded for it.
#pragma once
#include "modules/websocket/WebSocket.h"

class LuaWebSocket : public cc::network::WebSocket, public cc::network::WebSocket::Delegate {
public:
    // Stops the service thread, then lets the handlers go: no event reaches a freed socket.
    ~LuaWebSocket() override;

    void onOpen(cc::network::WebSocket* ws) override;
    void onMessage(cc::network::WebSocket* ws, const cc::network::WebSocket::Data& data) override;
    void onClose(cc::network::WebSocket* ws) override;
    void onError(cc::network::WebSocket* ws, const cc::network::WebSocket::ErrorCode& error) override;
};

struct lua_State;
int register_network_WebSocket(lua_State* L);
int extend_network_WebSocket(lua_State* L);
