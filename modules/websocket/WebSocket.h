// A WebSocket client on libwebsockets (in the network module, loaded with the first socket):
// one service thread per socket makes the connection and the frames; the delegates hear of them
// on the main thread only, all sockets of the process together at most 512 events and 256 KiB
// of messages a frame, taking turns (a large binary message in pieces, a larger text message
// alone, paid for by the frames after it), and a socket stops reading while too many messages
// or bytes wait.
#pragma once
#include "engine/network/NetworkModule.h"
#include "platform/ProcessEnd.h"
#include <functional>
#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cc {
namespace network {

class WebSocketLink;

class WebSocket {
public:
    // Ready-state numbers as scripts see them.
    enum class State { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
    enum class ErrorCode { TIME_OUT = 0, CONNECTION_FAILURE = 1, UNKNOWN = 2 };

    // A received message: `bytes` holds `len` bytes followed by a zero byte.
    struct Data {
        char* bytes = nullptr;
        ssize_t len = 0;
        ssize_t issued = 0;
        bool isBinary = false;
    };

    // Every call comes on the main thread, from the frame loop, in the order the
    // service thread saw the events; none comes after the socket is destroyed.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* ws) = 0;
        virtual void onMessage(WebSocket* ws, const Data& data) = 0;
        // A binary message larger than 64 KiB comes in pieces over one or more frames, in order,
        // with no other event of the socket between them: bytes [offset, offset + count) of
        // `data`, which is the whole message each time (`issued` the bytes handed so far). A
        // delegate that makes something of every byte (a script's table) builds it a piece at a
        // time; by default the last piece hands the whole message to onMessage.
        virtual void onMessagePiece(WebSocket* ws, const Data& data, size_t offset, size_t count) {
            if (offset + count == static_cast<size_t>(data.len)) onMessage(ws, data);
        }
        virtual void onClose(WebSocket* ws) = 0;
        virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
    };

    // TLS peers are verified against the system's certificates (or the file given to
    // init). A development server with a self-made certificate needs this turned off;
    // every connection made so then says so in the log. Default: on, unless the
    // environment holds HOST_WEBSOCKET_INSECURE_TLS=1 (said in the log at start).
    static void setPeerVerification(bool on);
    static bool peerVerification();

    // A connection not open within this many milliseconds of init ends with the error
    // TIME_OUT and the close (default 20 s); read by init.
    static void setHandshakeTimeout(int milliseconds);
    static int handshakeTimeout();
    // A message (all its fragments) beyond this many bytes closes the connection with
    // 1009, the error and the close (default 64 MiB); read by init.
    static void setMessageSizeLimit(size_t bytes);
    static size_t messageSizeLimit();
    // The same for binary messages alone (default 4 MiB: a script takes one as a table of byte
    // values, 8 bytes a byte, and making a table of 4 million entries already costs a frame
    // tens of milliseconds); read by init.
    static void setBinaryMessageSizeLimit(size_t bytes);
    static size_t binaryMessageSizeLimit();

    WebSocket();
    virtual ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Starts connecting to a ws:// or wss:// URL. False (with onError and onClose to
    // follow) when the URL cannot be used or the service thread cannot start.
    bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr,
              const std::string& caFilePath = "");

    // Queued and sent in order while the connection is open; dropped otherwise.
    void send(const std::string& text);
    void send(const unsigned char* bytes, unsigned int length);

    // Asks for the closing handshake (code 1000 unless given); onClose follows.
    void closeAsync();
    void closeAsync(int code, const std::string& reason);
    // Closes and waits for the service thread to end; no delegate call follows.
    void close();

    State getReadyState() const;
    const std::string& getUrl() const { return _url; }
    // The subprotocol the server accepted once open; before that, the ones asked for.
    std::string getProtocol() const;
    // Received messages waiting for the frames, and whether reading has stopped for them.
    size_t getQueuedMessageCount() const;
    bool isReceivePaused() const;

private:
    std::string _url;
    std::string _linkError;               // why there is no link (before it: filled while it is made)
    std::unique_ptr<WebSocketLink> _link; // null without the network module
    // Without a link: the state, and what a pending failure report checks the socket by.
    State _unlinkedState = State::CONNECTING;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // Closes the link (its service thread joined) when the process ends with the socket open.
    platform::ExitStepId _exitStep = 0;
};

// A connection as the network module makes it (libwebsockets and OpenSSL, one service thread):
// what a WebSocket holds once the module is loaded.
class WebSocketLink {
public:
    // What init reads, fixed for the connection's life.
    struct Settings {
        std::string caFile;
        bool verify = true;
        int handshakeTimeoutMs = 0;
        size_t messageSizeLimit = 0;
        size_t binaryMessageSizeLimit = 0;
    };
    // Runs a task on the main thread, at its next frame; callable from any thread.
    using MainThreadPost = std::function<void(std::function<void()>)>;

    // Closes and waits for the service thread; no delegate call follows.
    virtual ~WebSocketLink() = default;
    // As WebSocket::init; the delegate hears of `owner` through `post` only.
    virtual bool init(WebSocket* owner, WebSocket::Delegate& delegate, const std::string& url,
                      const std::vector<std::string>* protocols, const Settings& settings, MainThreadPost post) = 0;
    virtual void send(std::string bytes, bool binary) = 0;
    virtual void closeAsync(int code, const std::string& reason) = 0;
    virtual void close() = 0;
    virtual WebSocket::State state() const = 0;
    virtual std::string protocol() const = 0;
    virtual size_t queuedMessageCount() const = 0;
    virtual bool receivePaused() const = 0;
};

// The module's entry point "host_network_websocket_link": a new link (deleted by the caller).
using NewWebSocketLink = WebSocketLink* (*)(ModuleLog log);
constexpr const char kNewWebSocketLinkEntry[] = "host_network_websocket_link";

} // namespace network
} // namespace cc
