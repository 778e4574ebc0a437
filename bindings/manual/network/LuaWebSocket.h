// "cc.WebSocket": a WebSocket that is its own delegate and turns its four
// notifications into calls of the Lua handlers recorded for it.
#pragma once
#include "bindings/manual/network/NetworkHandlerCalls.h"
#include "modules/websocket/WebSocket.h"

class LuaWebSocket : public cc::network::WebSocket, public cc::network::WebSocket::Delegate {
public:
    // Stops the service thread, then lets the handlers go: no event reaches a freed socket.
    ~LuaWebSocket() override;

    void onOpen(cc::network::WebSocket* ws) override;
    void onMessage(cc::network::WebSocket* ws, const cc::network::WebSocket::Data& data) override;
    // A large binary message's array is made a piece at a time; its last piece calls the handler.
    void onMessagePiece(cc::network::WebSocket* ws, const cc::network::WebSocket::Data& data, size_t offset,
                        size_t count) override;
    void onClose(cc::network::WebSocket* ws) override;
    void onError(cc::network::WebSocket* ws, const cc::network::WebSocket::ErrorCode& error) override;

private:
    network_bindings::ByteArrayInPieces _pieces;
};

struct lua_State;
int register_network_WebSocket(lua_State* L);
int extend_network_WebSocket(lua_State* L);
