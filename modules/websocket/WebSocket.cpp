// WebSocket: a libwebsockets client context per socket, serviced by the socket's own
// thread; events go to the main thread through performFunctionInMainThread and reach
// the delegate only while the socket still exists.
#include "modules/websocket/WebSocket.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include <libwebsockets.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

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
const char kProtocolName[] = "host-websocket";
std::atomic<size_t> s_messageSizeLimit{size_t(64) << 20};
// A peer that sends faster than the game handles must not hold the frame loop or fill the
// memory: one frame hands over at most this many events, and the connection stops reading
// while more messages or bytes than these wait, until the frames have taken half of them.
constexpr size_t kEventsPerFrame = 512;
constexpr size_t kPauseMessages = 4 * kEventsPerFrame;
constexpr size_t kPauseBytes = size_t(1) << 20;

// The opening (connection, TLS and the upgrade) must end within this long; the library
// itself would wait for ever on a server that accepts and says nothing.
std::atomic<int> s_handshakeTimeoutMs{20000};

int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);

const lws_protocols kProtocols[] = {
    {kProtocolName, serviceCallback, 0, 65536, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

struct Outgoing {
    std::string bytes;
    bool binary;
};

// What the service thread tells the main thread, in the order it happened.
struct Incoming {
    enum Kind { Open, Message, Error, Close } kind;
    std::string bytes;
    bool binary = false;
    WebSocket::ErrorCode error = WebSocket::ErrorCode::UNKNOWN;
};

// The handshake deadline's timer; the library hands back the timer alone.
struct HandshakeTimer {
    lws_sorted_usec_list_t sul; // first: the timer's address is this record's
    const std::shared_ptr<WebSocket::Core>* core = nullptr;
};

// The library's errors become engine log lines; its chatter is left out.
void routeLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        lws_set_log_level(LLL_ERR, [](int, const char* line) {
            size_t n = strlen(line);
            while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
            cc::log("libwebsockets: %.*s", static_cast<int>(n), line);
        });
    });
}

} // namespace

struct WebSocket::Core {
    // Set before the thread starts, read-only afterwards.
    std::string host, path, hostHeader, caFile, requestedProtocols;
    int port = 0;
    bool tls = false;
    bool verify = true;
    int handshakeTimeoutMs = 0;
    size_t messageSizeLimit = 0;
    Scheduler* scheduler = nullptr;

    std::mutex mutex; // guards the fields below it up to `state`
    lws_context* context = nullptr;
    std::deque<Outgoing> outgoing;
    bool closeRequested = false;
    int closeCode = 1000;
    std::string closeReason;
    bool stop = false;
    std::string acceptedProtocol;
    // Events for the main thread, and what the receive pause looks at.
    std::deque<Incoming> incoming;
    size_t queuedMessages = 0;
    size_t queuedBytes = 0;
    bool deliveryPosted = false; // a delivery pass is on the scheduler's list
    bool receivePaused = false;
    bool resumeWanted = false;
    std::atomic<int> state{static_cast<int>(State::CONNECTING)};

    // Service thread only.
    lws* wsi = nullptr;
    std::string message;
    bool messageRefused = false; // a message over the limit or a text that is no UTF-8: the connection is closing
    lws_close_status refusedStatus = LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE;
    bool finished = false;
    HandshakeTimer handshakeTimer;

    // Main thread only: the socket the events are for, null once it is gone.
    WebSocket* owner = nullptr;
    Delegate* delegate = nullptr;

    void setState(State s) { state.store(static_cast<int>(s), std::memory_order_release); }
    State getState() const { return static_cast<State>(state.load(std::memory_order_acquire)); }

    // Queues `event` for the main thread, where it reaches the delegate while the socket exists.
    // On the service thread (or before it starts).
    void post(const std::shared_ptr<Core>& self, Incoming event) {
        bool schedule = false, pause = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (event.kind == Incoming::Message) {
                ++queuedMessages;
                queuedBytes += event.bytes.size();
            }
            incoming.push_back(std::move(event));
            schedule = !deliveryPosted;
            deliveryPosted = true;
            pause = wsi && !receivePaused && (queuedMessages >= kPauseMessages || queuedBytes >= kPauseBytes);
            if (pause) receivePaused = true;
        }
        if (pause) lws_rx_flow_control(wsi, 0);
        if (schedule) scheduleDelivery(self);
    }

    void scheduleDelivery(const std::shared_ptr<Core>& self) {
        std::weak_ptr<Core> weak = self;
        scheduler->performFunctionInMainThread([weak] {
            if (std::shared_ptr<Core> core = weak.lock()) core->deliver(core);
        });
    }

    // One frame's pass on the main thread: at most kEventsPerFrame events; the rest wait
    // for the next frame.
    void deliver(const std::shared_ptr<Core>& self) {
        for (size_t handed = 0;; ++handed) {
            Incoming event;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (incoming.empty() || handed == kEventsPerFrame) {
                    deliveryPosted = !incoming.empty();
                    if (!deliveryPosted) return;
                    break;
                }
                event = std::move(incoming.front());
                incoming.pop_front();
                if (event.kind == Incoming::Message) {
                    --queuedMessages;
                    queuedBytes -= event.bytes.size();
                }
                if (receivePaused && !resumeWanted && queuedMessages <= kPauseMessages / 2 &&
                    queuedBytes <= kPauseBytes / 2) {
                    resumeWanted = true;
                    if (context) lws_cancel_service(context);
                }
            }
            // A delegate call may destroy the socket: nothing more is told then.
            if (!owner || !delegate) return;
            switch (event.kind) {
            case Incoming::Open: delegate->onOpen(owner); break;
            case Incoming::Message: {
                Data data;
                data.bytes = &event.bytes[0];
                data.len = static_cast<ssize_t>(event.bytes.size());
                data.isBinary = event.binary;
                delegate->onMessage(owner, data);
                break;
            }
            case Incoming::Error: delegate->onError(owner, event.error); break;
            case Incoming::Close: delegate->onClose(owner); break;
            }
        }
        scheduleDelivery(self); // the rest waits for the next frame
    }

    // The end of the connection, told once; the thread then stops servicing.
    void finish(const std::shared_ptr<Core>& self, bool failed, ErrorCode code = ErrorCode::CONNECTION_FAILURE) {
        if (finished) return;
        finished = true;
        setState(State::CLOSED);
        if (failed) post(self, Incoming{Incoming::Error, {}, false, code});
        post(self, Incoming{Incoming::Close, {}, false, ErrorCode::UNKNOWN});
    }
};

namespace {

using Core = WebSocket::Core;

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c == 0xE0) extra = 2, low = 0xA0;
        else if (c == 0xED) extra = 2, high = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) extra = 2;
        else if (c == 0xF0) extra = 3, low = 0x90;
        else if (c == 0xF4) extra = 3, high = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) extra = 3;
        else return false;
        if (i + extra >= n) return false;  // cut short
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k <= extra; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += extra + 1;
    }
    return true;
}

int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    lws_context* context = lws_get_context(wsi);
    auto* holder = context ? static_cast<std::shared_ptr<Core>*>(lws_context_user(context)) : nullptr;
    if (!holder || !*holder) return lws_callback_http_dummy(wsi, reason, user, in, len);
    const std::shared_ptr<Core>& core = *holder;
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        // After a handshake timeout the library reports the abandoned attempt too.
        if (in && len && !core->finished)
            cc::log("WebSocket: connection to %s failed: %.*s", core->host.c_str(), static_cast<int>(len),
                    static_cast<const char*>(in));
        core->wsi = nullptr;
        core->finish(core, true);
        return 0;
    case LWS_CALLBACK_CLIENT_FILTER_PRE_ESTABLISH: {
        // The handshake's headers are readable here only.
        char protocol[256] = {0};
        if (lws_hdr_copy(wsi, protocol, sizeof protocol, WSI_TOKEN_PROTOCOL) < 0) protocol[0] = 0;
        std::lock_guard<std::mutex> lock(core->mutex);
        core->acceptedProtocol = protocol;
        return 0;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        lws_sul_cancel(&core->handshakeTimer.sul);
        core->wsi = wsi;
        core->setState(WebSocket::State::OPEN);
        core->post(core, Incoming{Incoming::Open, {}, false, WebSocket::ErrorCode::UNKNOWN});
        lws_callback_on_writable(wsi);
        return 0;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE: {
        if (core->messageRefused) return 0; // the rest of a refused message, until the close
        if (core->message.size() + len > core->messageSizeLimit) {
            // Closed from the writable callback: failing the receive callback leaves the
            // library writing past its buffer.
            cc::log("WebSocket: a message beyond %zu bytes closes the connection", core->messageSizeLimit);
            core->messageRefused = true;
            core->refusedStatus = LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE;
            std::string().swap(core->message);
            lws_callback_on_writable(wsi);
            return 0;
        }
        core->message.append(static_cast<const char*>(in), len);
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0) return 0;
        const bool binary = lws_frame_is_binary(wsi) != 0;
        if (!binary && !isUtf8(core->message)) {
            // A text message must be UTF-8: the connection fails (closed from the writable callback).
            cc::log("WebSocket: a text message that is not UTF-8 closes the connection");
            core->messageRefused = true;
            core->refusedStatus = LWS_CLOSE_STATUS_INVALID_PAYLOAD;
            std::string().swap(core->message);
            lws_callback_on_writable(wsi);
            return 0;
        }
        Incoming event{Incoming::Message, std::move(core->message), binary};
        core->message.clear();
        core->post(core, std::move(event));
        return 0;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (core->messageRefused) {
            core->setState(WebSocket::State::CLOSING);
            lws_close_reason(wsi, core->refusedStatus, nullptr, 0);
            return -1;
        }
        Outgoing next;
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            if (core->closeRequested && core->outgoing.empty()) {
                core->setState(WebSocket::State::CLOSING);
                lws_close_reason(wsi, static_cast<lws_close_status>(core->closeCode),
                                 reinterpret_cast<unsigned char*>(&core->closeReason[0]), core->closeReason.size());
                return -1;
            }
            if (core->outgoing.empty()) return 0;
            next = std::move(core->outgoing.front());
            core->outgoing.pop_front();
            more = !core->outgoing.empty() || core->closeRequested;
        }
        std::vector<unsigned char> frame(LWS_PRE + next.bytes.size());
        memcpy(frame.data() + LWS_PRE, next.bytes.data(), next.bytes.size());
        int written = lws_write(wsi, frame.data() + LWS_PRE, next.bytes.size(),
                                next.binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT);
        if (written < static_cast<int>(next.bytes.size())) return -1;
        if (more) lws_callback_on_writable(wsi);
        return 0;
    }
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED: {
        // A send or close from the main thread, or the frames have taken enough messages.
        if (!core->wsi) return 0;
        bool resume = false;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            resume = core->resumeWanted;
            if (resume) core->resumeWanted = core->receivePaused = false;
        }
        if (resume) lws_rx_flow_control(core->wsi, 1);
        lws_callback_on_writable(core->wsi);
        return 0;
    }
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
        core->setState(WebSocket::State::CLOSING);
        return 0;
    case LWS_CALLBACK_CLIENT_CLOSED:
        core->wsi = nullptr;
        core->finish(core, core->messageRefused);
        return 0;
    default:
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

void handshakeTimedOut(lws_sorted_usec_list_t* sul) {
    const std::shared_ptr<Core>& core = *reinterpret_cast<HandshakeTimer*>(sul)->core;
    if (core->getState() != WebSocket::State::CONNECTING) return;
    cc::log("WebSocket: no handshake from %s within %d ms", core->host.c_str(), core->handshakeTimeoutMs);
    core->finish(core, true, WebSocket::ErrorCode::TIME_OUT);
}

void serviceLoop(std::shared_ptr<Core> core) {
    lws_context_creation_info info;
    memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.user = &core;
    if (!core->caFile.empty()) info.client_ssl_ca_filepath = core->caFile.c_str();
    lws_context* context = lws_create_context(&info);
    if (!context) {
        cc::log("WebSocket: cannot set up a client for %s", core->host.c_str());
        core->finish(core, true);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->context = context;
    }
    lws_client_connect_info connect;
    memset(&connect, 0, sizeof connect);
    connect.context = context;
    connect.address = core->host.c_str();
    connect.port = core->port;
    connect.path = core->path.c_str();
    connect.host = core->hostHeader.c_str();
    connect.origin = core->hostHeader.c_str();
    connect.protocol = core->requestedProtocols.empty() ? nullptr : core->requestedProtocols.c_str();
    connect.local_protocol_name = kProtocolName;
    if (core->tls) {
        connect.ssl_connection = LCCSCF_USE_SSL;
        if (!core->verify)
            connect.ssl_connection |= LCCSCF_ALLOW_SELFSIGNED | LCCSCF_SKIP_SERVER_CERT_HOSTNAME_CHECK |
                                      LCCSCF_ALLOW_EXPIRED | LCCSCF_ALLOW_INSECURE;
    }
    lws* connecting = nullptr;
    connect.pwsi = &connecting;
    core->handshakeTimer.core = &core;
    lws_sul_schedule(context, 0, &core->handshakeTimer.sul, handshakeTimedOut,
                     static_cast<lws_usec_t>(core->handshakeTimeoutMs) * LWS_US_PER_MS);
    if (!lws_client_connect_via_info(&connect)) core->finish(core, true);
    while (!core->finished) {
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            if (core->stop) break;
        }
        if (lws_service(context, 0) < 0) break;
    }
    lws_sul_cancel(&core->handshakeTimer.sul);
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->context = nullptr;
    }
    lws_context_destroy(context);
    core->finish(core, false);
}

// ws[s]://host[:port][/path]; false for anything else.
bool parseUrl(const std::string& url, Core& core) {
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return false;
    std::string scheme = url.substr(0, schemeEnd);
    for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (scheme == "wss") core.tls = true;
    else if (scheme != "ws") return false;
    size_t hostStart = schemeEnd + 3;
    size_t pathStart = url.find_first_of("/?#", hostStart);
    std::string authority = url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    core.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (core.path[0] != '/') core.path.insert(0, "/");
    size_t hash = core.path.find('#');
    if (hash != std::string::npos) core.path.erase(hash);
    if (authority.find('@') != std::string::npos) return false;
    core.port = core.tls ? 443 : 80;
    std::string host = authority;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            core.port = atoi(authority.c_str() + close + 2);
        }
    } else {
        size_t colon = authority.rfind(':');
        if (colon != std::string::npos) {
            host = authority.substr(0, colon);
            core.port = atoi(authority.c_str() + colon + 1);
        }
    }
    if (host.empty() || core.port <= 0 || core.port > 65535) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    core.host = host;
    core.hostHeader = authority;
    return true;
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

WebSocket::WebSocket() : _core(std::make_shared<Core>()) { _core->owner = this; }

WebSocket::~WebSocket() { stopThread(); }

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols,
                     const std::string& caFilePath) {
    routeLibraryLog();
    _url = url;
    Core& core = *_core;
    core.delegate = &delegate;
    core.scheduler = Director::getInstance()->getScheduler();
    core.caFile = caFilePath;
    core.verify = currentVerification();
    core.handshakeTimeoutMs = s_handshakeTimeoutMs.load();
    core.messageSizeLimit = s_messageSizeLimit.load();
    if (protocols) {
        for (const std::string& p : *protocols) {
            if (p.empty() || p.find_first_of(", \r\n\t") != std::string::npos) continue;
            if (!core.requestedProtocols.empty()) core.requestedProtocols += ", ";
            core.requestedProtocols += p;
        }
    }
    if (_thread.joinable()) {
        cc::log("WebSocket: init on a socket that is already in use");
        return false;
    }
    if (!parseUrl(url, core)) {
        cc::log("WebSocket: '%s' is not a ws:// or wss:// URL", url.c_str());
        core.finish(_core, true);
        return false;
    }
    if (core.tls && !core.verify)
        cc::log("WebSocket: TLS peer verification is off: %s is not checked", url.c_str());
    try {
        _thread = std::thread(serviceLoop, _core);
    } catch (const std::system_error& e) {
        cc::log("WebSocket: cannot start a service thread: %s", e.what());
        core.finish(_core, true);
        return false;
    }
    return true;
}

void WebSocket::send(const std::string& text) {
    std::lock_guard<std::mutex> lock(_core->mutex);
    if (getReadyState() != State::OPEN || _core->closeRequested) return;
    _core->outgoing.push_back(Outgoing{text, false});
    if (_core->context) lws_cancel_service(_core->context);
}

void WebSocket::send(const unsigned char* bytes, unsigned int length) {
    std::lock_guard<std::mutex> lock(_core->mutex);
    if (getReadyState() != State::OPEN || _core->closeRequested) return;
    _core->outgoing.push_back(Outgoing{std::string(reinterpret_cast<const char*>(bytes), length), true});
    if (_core->context) lws_cancel_service(_core->context);
}

void WebSocket::closeAsync() { closeAsync(1000, ""); }

void WebSocket::closeAsync(int code, const std::string& reason) {
    std::lock_guard<std::mutex> lock(_core->mutex);
    if (_core->closeRequested) return;
    _core->closeRequested = true;
    _core->closeCode = code;
    _core->closeReason = reason.substr(0, 123); // a close frame's payload is at most 125 bytes
    if (_core->context) lws_cancel_service(_core->context);
}

void WebSocket::close() {
    stopThread();
    _core->setState(WebSocket::State::CLOSED);
}

void WebSocket::stopThread() {
    _core->owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        _core->stop = true;
        if (_core->context) lws_cancel_service(_core->context);
    }
    if (_thread.joinable()) _thread.join();
}

WebSocket::State WebSocket::getReadyState() const {
    return _core->getState();
}

size_t WebSocket::getQueuedMessageCount() const {
    std::lock_guard<std::mutex> lock(_core->mutex);
    return _core->queuedMessages;
}

bool WebSocket::isReceivePaused() const {
    std::lock_guard<std::mutex> lock(_core->mutex);
    return _core->receivePaused;
}

std::string WebSocket::getProtocol() const {
    std::lock_guard<std::mutex> lock(_core->mutex);
    return _core->acceptedProtocol.empty() ? _core->requestedProtocols : _core->acceptedProtocol;
}

} // namespace network
} // namespace cc
