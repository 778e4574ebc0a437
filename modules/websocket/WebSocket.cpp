// WebSocket: the script-facing socket. Its connection is the network module's (loaded when
// the first socket is made); the settings below are the process's and are read by init.
// Without the module a socket fails as one whose connection failed: init is false, and the
// error and the close reach the delegate on the main thread.
#include "modules/websocket/WebSocket.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace cc {
namespace network {

namespace {

// HOST_WEBSOCKET_INSECURE_TLS=1 in the environment turns verification off for a
// development server; it is said once here and again with every connection.
bool verificationFromEnvironment() {
    const char* value = getenv("HOST_WEBSOCKET_INSECURE_TLS");
    if (!value || strcmp(value, "1") != 0) return true;
    cc::log("WebSocket: HOST_WEBSOCKET_INSECURE_TLS=1: TLS peers are not verified");
    return false;
}

std::atomic<int> s_verifyPeers{-1}; // -1: the environment not read yet

bool currentVerification() {
    static std::once_flag once;
    std::call_once(once, [] {
        int unread = -1;
        s_verifyPeers.compare_exchange_strong(unread, verificationFromEnvironment() ? 1 : 0);
    });
    return s_verifyPeers.load() == 1;
}

std::atomic<size_t> s_messageSizeLimit{size_t(64) << 20};
std::atomic<size_t> s_binaryMessageSizeLimit{size_t(4) << 20};
// The opening (connection, TLS and the upgrade) must end within this long; the library
// itself would wait for ever on a server that accepts and says nothing.
std::atomic<int> s_handshakeTimeoutMs{20000};

WebSocketLink* newLink(std::string& why) {
    auto make = reinterpret_cast<NewWebSocketLink>(networkModuleEntry(kNewWebSocketLinkEntry, &why));
    return make ? make(&moduleLogLine) : nullptr;
}

} // namespace

void WebSocket::setPeerVerification(bool on) {
    currentVerification();
    s_verifyPeers.store(on ? 1 : 0);
    if (!on) cc::log("WebSocket: TLS peer verification turned off");
}
bool WebSocket::peerVerification() { return currentVerification(); }

void WebSocket::setHandshakeTimeout(int milliseconds) { s_handshakeTimeoutMs.store(std::max(1, milliseconds)); }
int WebSocket::handshakeTimeout() { return s_handshakeTimeoutMs.load(); }
void WebSocket::setMessageSizeLimit(size_t bytes) { s_messageSizeLimit.store(bytes); }
size_t WebSocket::messageSizeLimit() { return s_messageSizeLimit.load(); }
void WebSocket::setBinaryMessageSizeLimit(size_t bytes) { s_binaryMessageSizeLimit.store(bytes); }
size_t WebSocket::binaryMessageSizeLimit() { return s_binaryMessageSizeLimit.load(); }

WebSocket::WebSocket() : _link(newLink(_linkError)) {}

WebSocket::~WebSocket() { platform::removeExitStep(_exitStep); }

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols,
                     const std::string& caFilePath) {
    _url = url;
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    if (!_link) {
        // As a connection that failed: the error, then the close, while the socket exists.
        cc::log("WebSocket: no connection to '%s': %s", url.c_str(), _linkError.c_str());
        _unlinkedState = State::CLOSED;
        std::weak_ptr<bool> alive = _alive;
        Delegate* told = &delegate;
        scheduler->performFunctionInMainThread([this, alive, told] {
            if (alive.expired()) return;
            told->onError(this, ErrorCode::CONNECTION_FAILURE);
            if (!alive.expired()) told->onClose(this); // the error's handler may have destroyed the socket
        });
        return false;
    }
    WebSocketLink::Settings settings;
    settings.caFile = caFilePath;
    settings.verify = currentVerification();
    settings.handshakeTimeoutMs = s_handshakeTimeoutMs.load();
    settings.messageSizeLimit = s_messageSizeLimit.load();
    settings.binaryMessageSizeLimit = s_binaryMessageSizeLimit.load();
    const bool started = _link->init(this, delegate, url, protocols, settings, [scheduler](std::function<void()> task) {
        scheduler->performFunctionInMainThread(std::move(task));
    });
    if (!_exitStep) _exitStep = platform::addExitStep([this] { _link->close(); });
    return started;
}

void WebSocket::send(const std::string& text) {
    if (_link) _link->send(text, false);
}

void WebSocket::send(const unsigned char* bytes, unsigned int length) {
    if (_link) _link->send(std::string(reinterpret_cast<const char*>(bytes), length), true);
}

void WebSocket::closeAsync() { closeAsync(1000, ""); }

void WebSocket::closeAsync(int code, const std::string& reason) {
    if (_link) _link->closeAsync(code, reason);
}

void WebSocket::close() {
    _alive.reset();
    if (_link) _link->close();
    _unlinkedState = State::CLOSED;
}

WebSocket::State WebSocket::getReadyState() const { return _link ? _link->state() : _unlinkedState; }

size_t WebSocket::getQueuedMessageCount() const { return _link ? _link->queuedMessageCount() : 0; }

bool WebSocket::isReceivePaused() const { return _link && _link->receivePaused(); }

std::string WebSocket::getProtocol() const { return _link ? _link->protocol() : std::string(); }

} // namespace network
} // namespace cc
