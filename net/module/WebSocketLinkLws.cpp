// The network module's WebSocket connection: a libwebsockets client context per socket,
// serviced by the socket's own thread; events go to the main thread through the host's post
// and reach the delegate only while the socket still exists. The library makes the connection
// (TCP and TLS) as a raw socket; the upgrade and the frames are read and written here
// (FrameCodec), since the library's own frame reader unmasks a server's masked frames
// without a word.
#include "modules/websocket/WebSocket.h"
#include "net/module/ModuleLog.h"
#include "modules/websocket/FrameCodec.h"
#include <libwebsockets.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cc {
namespace network {

namespace {

struct Core;
using State = WebSocket::State;
using ErrorCode = WebSocket::ErrorCode;

const char kProtocolName[] = "host-websocket";
// A peer that sends faster than the game handles must not hold the frame loop or fill the
// memory, and neither must several peers together. All sockets of the process share one pass a
// frame on the main thread, which hands over at most this many events and this many bytes of
// messages, the sockets taking turns an event at a time; a connection stops reading while more
// messages or bytes than these wait, until the frames have taken half of them. A binary message
// larger than a piece goes in pieces (each an event), so its delegate can make what it makes of
// it over several frames; a larger text message goes alone, in a frame that has its whole share,
// and the frames after it hand over nothing until their shares have paid for it: over any run of
// frames the game gets at most a share a frame and one text message.
constexpr size_t kEventsPerFrame = 512;
constexpr size_t kBytesPerFrame = size_t(256) << 10;
constexpr size_t kPieceBytes = size_t(64) << 10;
constexpr size_t kPauseMessages = 4 * kEventsPerFrame;
constexpr size_t kPauseBytes = size_t(1) << 20;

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
    WebSocket::ErrorCode error = ErrorCode::UNKNOWN;
};

// The handshake deadline's timer; the library hands back the timer alone.
struct HandshakeTimer {
    lws_sorted_usec_list_t sul; // first: the timer's address is this record's
    const std::shared_ptr<Core>* core = nullptr;
};

// The library's errors become engine log lines; its chatter is left out.
void routeLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        lws_set_log_level(LLL_ERR, [](int, const char* line) {
            size_t n = strlen(line);
            while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
            moduleLog("libwebsockets: %.*s", static_cast<int>(n), line);
        });
    });
}

// An OpenSSL session whose records pass through memory buffers: what the socket reads goes
// into `in`, what TLS wants sent comes out of `out`.
struct TlsLink {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;  // owned by ssl
    BIO* out = nullptr; // owned by ssl
    bool ready = false; // the TLS handshake is done
    TlsLink() = default;
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;
    ~TlsLink() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
    }
};

struct Core {
    using Delegate = WebSocket::Delegate;
    using Data = WebSocket::Data;

    // Set before the thread starts, read-only afterwards.
    std::string host, path, hostHeader, caFile, requestedProtocols;
    int port = 0;
    bool tls = false;
    bool verify = true;
    int handshakeTimeoutMs = 0;
    size_t messageSizeLimit = 0, binaryMessageSizeLimit = 0;
    WebSocketLink::MainThreadPost mainThread;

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
    bool inTurn = false; // among the sockets whose events the frames' pass hands over
    bool receivePaused = false;
    bool resumeWanted = false;
    std::atomic<int> state{static_cast<int>(State::CONNECTING)};

    // Service thread only.
    lws* wsi = nullptr; // set once open
    bool finished = false;
    HandshakeTimer handshakeTimer;
    // The opening handshake: our key, whether the request went out, the answer so far.
    std::string handshakeKey;
    bool requestSent = false;
    bool handshakeDone = false;
    std::string answer;
    // Frames: what the server sends is read by our own reader, not the library's, so that a
    // masked frame, bad UTF-8 or a message over the limit fails the connection.
    std::unique_ptr<wsframe::Reader> reader;
    std::string sending; // the frame being written
    size_t sendingAt = 0;
    std::deque<std::string> pongs; // answers to pings, sent between frames
    int failCode = 0;              // the connection fails with this close code
    bool closeSent = false, closeReceived = false;
    std::string closeReply; // the code the server closed with, sent back
    std::string held;       // frame bytes not read yet because receiving is paused
    // wss: TLS over the raw socket through memory buffers (the library's own TLS for raw
    // client sockets starts before the socket exists); `tlsOut` is what waits to be written.
    std::unique_ptr<TlsLink> link;
    std::string tlsOut;

    // Main thread only: the socket the events are for, null once it is gone.
    WebSocket* owner = nullptr;
    Delegate* delegate = nullptr;
    // The binary message being handed over in pieces (still counted as queued), and how much
    // of it has gone.
    std::unique_ptr<Incoming> inPieces;
    size_t piecesHanded = 0;

    void setState(State s) { state.store(static_cast<int>(s), std::memory_order_release); }
    State getState() const { return static_cast<State>(state.load(std::memory_order_acquire)); }

    // Queues `event` for the main thread, where it reaches the delegate while the socket exists.
    // On the service thread (or before it starts).
    void post(const std::shared_ptr<Core>& self, Incoming event);

    // What one turn of the frames' pass did with the socket.
    enum class Turn {
        Handed,  // handed an event or a piece; more may wait
        Drained, // nothing waits: the socket leaves the turns until its next event
        Wait,    // its next message is larger than what is left of the frame's share
        Later,   // its next message goes in pieces, and one such message has begun in this frame
    };
    // Hands the socket's next event, or the next piece of a large binary message, to its
    // delegate, paying for it from `share`. A message in pieces begins only while `begun` is
    // false (and sets it): what a delegate makes of a whole large message at its first piece
    // (a script's table of millions of entries) is made for one message a frame. Main thread.
    Turn takeTurn(long long& share, bool& begun);

    // Once a message has left the queue: reading resumes when the frames have taken enough.
    // Under `mutex`.
    void dequeued(size_t bytes) {
        --queuedMessages;
        queuedBytes -= bytes;
        if (receivePaused && !resumeWanted && queuedMessages <= kPauseMessages / 2 && queuedBytes <= kPauseBytes / 2) {
            resumeWanted = true;
            if (context) lws_cancel_service(context);
        }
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

// The frames' pass: every socket's events reach the main thread through it, one pass a frame
// sharing the frame's budget among the sockets with events waiting, each taking a turn of one
// event (or piece) in order, so no socket starves another.
struct Handover {
    std::mutex mutex;
    std::deque<std::weak_ptr<Core>> turns; // sockets with events waiting, each once
    // Passes run so far. A pass is asked for with the number it should be; the main thread
    // runs the first asked for of each number and lets the others go, so that a pass lost
    // with the scheduler that held it (one replaced) never stops the next one being asked.
    size_t passes = 0;
    // Main thread only.
    long long share = 0; // below zero: what a large text message took beyond its frame's share
    bool running = false;
    bool begun = false; // a message in pieces has begun in this frame

    // A pass at the main thread's next frame.
    void schedule(const WebSocketLink::MainThreadPost& post) {
        size_t number = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            number = passes;
        }
        WebSocketLink::MainThreadPost again = post;
        post([again, number] { handover().pass(again, number); });
    }

    void join(const std::shared_ptr<Core>& core, const WebSocketLink::MainThreadPost& post) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            turns.push_back(core);
        }
        schedule(post);
    }

    void pass(const WebSocketLink::MainThreadPost& post, size_t number) {
        // A handler that steps a frame itself: this pass waits for the frame after the one it is in.
        if (running) {
            schedule(post);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (number != passes) return; // that pass has run
            ++passes;
        }
        running = true;
        constexpr long long kShare = static_cast<long long>(kBytesPerFrame);
        share = std::min(share + kShare, kShare);
        begun = false;
        std::vector<std::shared_ptr<Core>> later; // sockets whose large message begins in a later frame
        for (size_t handed = 0; handed < kEventsPerFrame && share > 0; ++handed) {
            std::shared_ptr<Core> core;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (turns.empty()) break;
                core = turns.front().lock();
                turns.pop_front();
            }
            if (!core) continue;
            const Core::Turn turn = core->takeTurn(share, begun);
            std::lock_guard<std::mutex> lock(mutex);
            if (turn == Core::Turn::Wait) {
                turns.push_front(core); // first in the next frame, which has its whole share
                break;
            }
            if (turn == Core::Turn::Later) later.push_back(core);
            if (turn == Core::Turn::Handed) turns.push_back(core);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            turns.insert(turns.begin(), later.begin(), later.end());
        }
        running = false;
        bool again = share < 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            again = again || !turns.empty();
        }
        if (again) schedule(post);
    }

    static Handover& handover() {
        static Handover* shared = new Handover(); // never destroyed: service threads may post at exit
        return *shared;
    }
};

void Core::post(const std::shared_ptr<Core>& self, Incoming event) {
    bool join = false, pause = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (event.kind == Incoming::Message) {
            ++queuedMessages;
            queuedBytes += event.bytes.size();
        }
        incoming.push_back(std::move(event));
        join = !inTurn;
        inTurn = true;
        pause = wsi && !receivePaused && (queuedMessages >= kPauseMessages || queuedBytes >= kPauseBytes);
        if (pause) receivePaused = true;
    }
    if (pause) lws_rx_flow_control(wsi, 0);
    if (join) Handover::handover().join(self, mainThread);
}

Core::Turn Core::takeTurn(long long& share, bool& begun) {
    constexpr long long kShare = static_cast<long long>(kBytesPerFrame);
    Incoming event;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A socket that is gone hears nothing more.
        if (!owner || !delegate) {
            incoming.clear();
            inPieces.reset();
            inTurn = false;
            return Turn::Drained;
        }
        if (!inPieces) {
            if (incoming.empty()) {
                inTurn = false;
                return Turn::Drained;
            }
            Incoming& next = incoming.front();
            const auto size = static_cast<long long>(next.bytes.size());
            const bool pieces = next.kind == Incoming::Message && next.binary && next.bytes.size() > kPieceBytes;
            if (next.kind == Incoming::Message && !pieces && size > share && share < kShare) return Turn::Wait;
            if (pieces && begun) return Turn::Later;
            if (pieces) {
                begun = true;
                inPieces.reset(new Incoming(std::move(next)));
                piecesHanded = 0;
            } else {
                event = std::move(next);
                if (event.kind == Incoming::Message) {
                    share -= size;
                    dequeued(event.bytes.size());
                }
            }
            incoming.pop_front();
        }
    }
    if (inPieces) {
        // The message's bytes stay where they are until its last piece has been handed.
        const size_t size = inPieces->bytes.size(), offset = piecesHanded;
        const size_t count = std::min({kPieceBytes, size - offset, static_cast<size_t>(std::max(share, 1LL))});
        piecesHanded += count;
        share -= static_cast<long long>(count);
        std::unique_ptr<Incoming> whole;
        if (piecesHanded == size) whole = std::move(inPieces);
        Incoming& message = whole ? *whole : *inPieces;
        Data data;
        data.bytes = &message.bytes[0];
        data.len = static_cast<ssize_t>(size);
        data.issued = static_cast<ssize_t>(piecesHanded);
        data.isBinary = true;
        delegate->onMessagePiece(owner, data, offset, count);
        if (whole) {
            std::lock_guard<std::mutex> lock(mutex);
            dequeued(size);
        }
    } else {
        // A delegate call may destroy the socket: its next turn finds it gone.
        switch (event.kind) {
        case Incoming::Open: delegate->onOpen(owner); break;
        case Incoming::Message: {
            Data data;
            data.bytes = &event.bytes[0];
            data.len = static_cast<ssize_t>(event.bytes.size());
            data.issued = data.len;
            data.isBinary = event.binary;
            delegate->onMessage(owner, data);
            break;
        }
        case Incoming::Error: delegate->onError(owner, event.error); break;
        case Incoming::Close: delegate->onClose(owner); break;
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (inPieces || !incoming.empty()) return Turn::Handed;
    inTurn = false;
    return Turn::Drained;
}

using wsframe::Received;

constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr size_t kMaxAnswerBytes = 16384;   // the server's handshake answer
constexpr size_t kWriteChunk = 64 * 1024;    // bytes handed to the socket per writable turn
constexpr size_t kMaxPendingPongs = 16;      // pings beyond these wait for no answer
constexpr int kCloseWaitSeconds = 5;         // after our close frame, for the server's

std::string base64(const unsigned char* bytes, size_t length) {
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes, static_cast<int>(length));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

void randomBytes(unsigned char* out, size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) == 1) return;
    // OpenSSL's generator failing is next to impossible; the mask must still differ per frame.
    static std::atomic<uint32_t> counter{0x9e3779b9u};
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(counter.fetch_add(0x6b43a9b5u) >> 13);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool hasToken(const std::string& list, const std::string& token) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (lower(trim(list.substr(start, comma - start))) == token) return true;
        start = comma + 1;
    }
    return false;
}

std::string upgradeRequest(Core& core) {
    unsigned char nonce[16];
    randomBytes(nonce, sizeof nonce);
    core.handshakeKey = base64(nonce, sizeof nonce);
    std::string request = "GET " + core.path + " HTTP/1.1\r\nHost: " + core.hostHeader +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + core.handshakeKey +
                          "\r\nSec-WebSocket-Version: 13\r\nOrigin: http://" + core.hostHeader + "\r\n";
    if (!core.requestedProtocols.empty()) request += "Sec-WebSocket-Protocol: " + core.requestedProtocols + "\r\n";
    return request + "\r\n";
}

// Checks the server's answer (up to its blank line); empty when it accepts the upgrade, else
// what is wrong with it. The accepted subprotocol goes to `protocol`.
std::string checkAnswer(const Core& core, const std::string& answer, std::string& protocol) {
    size_t lineEnd = answer.find("\r\n");
    const std::string status = answer.substr(0, lineEnd);
    if (status.compare(0, 13, "HTTP/1.1 101 ") != 0 && status != "HTTP/1.1 101")
        return "the server answered '" + status.substr(0, 80) + "' instead of switching to WebSocket";
    bool upgrade = false, connection = false, accepted = false;
    unsigned char digest[SHA_DIGEST_LENGTH];
    const std::string keyed = core.handshakeKey + kAcceptGuid;
    SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest);
    const std::string expected = base64(digest, sizeof digest);
    for (size_t at = lineEnd + 2; at < answer.size();) {
        size_t end = answer.find("\r\n", at);
        if (end == std::string::npos) end = answer.size();
        const std::string line = answer.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = lower(trim(line.substr(0, colon))), value = trim(line.substr(colon + 1));
        if (name == "upgrade") upgrade = lower(value) == "websocket";
        else if (name == "connection") connection = hasToken(value, "upgrade");
        else if (name == "sec-websocket-accept") accepted = value == expected;
        else if (name == "sec-websocket-extensions") return "the server turned on extensions nobody asked for";
        else if (name == "sec-websocket-protocol") {
            if (!hasToken(core.requestedProtocols, lower(value))) return "the server chose a subprotocol nobody asked for";
            protocol = value;
        }
    }
    if (!upgrade || !connection) return "the server's answer does not upgrade the connection";
    if (!accepted) return "the server's Sec-WebSocket-Accept does not match the key";
    return std::string();
}

// The connection fails with `code`: reading stops, the close frame goes out next.
void failConnection(lws* wsi, const std::shared_ptr<Core>& core, int code, const char* why) {
    if (core->failCode || core->closeSent) return;
    moduleLog("WebSocket: %s closes the connection (%d)", why, code);
    core->failCode = code;
    std::string().swap(core->held); // nothing more is read from it
    bool resume = false;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        resume = core->receivePaused;
        core->receivePaused = core->resumeWanted = false;
    }
    if (resume) lws_rx_flow_control(wsi, 1); // the rest is read and dropped until the server closes
    lws_callback_on_writable(wsi);
}

bool receivingPaused(Core& core) {
    std::lock_guard<std::mutex> lock(core.mutex);
    return core.receivePaused;
}

// Frame bytes from the server, once the connection is open. While receiving is paused
// they wait in `held` (the socket is not read meanwhile, so little gathers there).
void readFrames(lws* wsi, const std::shared_ptr<Core>& core, const unsigned char* bytes, size_t length) {
    size_t at = 0;
    while (at < length) {
        if (core->failCode || core->closeReceived) return; // the rest is dropped
        if (!core->held.empty() || receivingPaused(*core)) {
            core->held.append(reinterpret_cast<const char*>(bytes) + at, length - at);
            return;
        }
        std::vector<Received> got;
        at += core->reader->read(bytes + at, length - at, got, 1);
        for (Received& frame : got) {
            switch (frame.opcode) {
            case wsframe::Text:
            case wsframe::Binary:
                if (!core->closeSent)
                    core->post(core, Incoming{Incoming::Message, std::move(frame.payload), frame.opcode == wsframe::Binary});
                break;
            case wsframe::Ping:
                if (core->pongs.size() < kMaxPendingPongs && !core->closeSent) {
                    unsigned char mask[4];
                    randomBytes(mask, 4);
                    core->pongs.push_back(wsframe::encode(wsframe::Pong, frame.payload, mask));
                    lws_callback_on_writable(wsi);
                }
                break;
            case wsframe::Close:
                core->closeReceived = true;
                core->closeReply = frame.payload.substr(0, 2);
                core->setState(State::CLOSING);
                lws_callback_on_writable(wsi);
                return; // nothing after the close frame counts
            default: break;
            }
        }
        if (core->reader->failed()) failConnection(wsi, core, core->reader->failed(), core->reader->failure());
    }
}

bool isAddress(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Sets up TLS for a wss:// connection: the peer's certificate is checked against the system's
// (or the given) authorities and the host name or address, unless verification is off.
bool startTls(Core& core) {
    auto link = std::make_unique<TlsLink>();
    link->ctx = SSL_CTX_new(TLS_client_method());
    if (!link->ctx) return false;
    SSL_CTX_set_min_proto_version(link->ctx, TLS1_2_VERSION);
    if (core.verify) {
        SSL_CTX_set_verify(link->ctx, SSL_VERIFY_PEER, nullptr);
        if (!core.caFile.empty()) {
            if (SSL_CTX_load_verify_locations(link->ctx, core.caFile.c_str(), nullptr) != 1)
                moduleLog("WebSocket: cannot read the certificate file %s", core.caFile.c_str());
        } else {
            SSL_CTX_set_default_verify_paths(link->ctx);
        }
    } else {
        SSL_CTX_set_verify(link->ctx, SSL_VERIFY_NONE, nullptr);
    }
    link->ssl = SSL_new(link->ctx);
    link->in = BIO_new(BIO_s_mem());
    link->out = BIO_new(BIO_s_mem());
    if (!link->ssl || !link->in || !link->out) {
        if (link->in) BIO_free(link->in);
        if (link->out) BIO_free(link->out);
        return false;
    }
    SSL_set_bio(link->ssl, link->in, link->out);
    if (isAddress(core.host)) {
        if (core.verify) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(link->ssl), core.host.c_str());
    } else {
        SSL_set_tlsext_host_name(link->ssl, core.host.c_str());
        if (core.verify) SSL_set1_host(link->ssl, core.host.c_str());
    }
    SSL_set_connect_state(link->ssl);
    core.link = std::move(link);
    return true;
}

// Moves what TLS wants sent into `tlsOut`; true when something waits there.
bool takeTlsOutput(Core& core) {
    char buffer[16384];
    int n;
    while ((n = BIO_read(core.link->out, buffer, sizeof buffer)) > 0) core.tlsOut.append(buffer, static_cast<size_t>(n));
    return !core.tlsOut.empty();
}

std::string tlsError(Core& core) {
    const long verified = SSL_get_verify_result(core.link->ssl);
    if (verified != X509_V_OK) return X509_verify_cert_error_string(verified);
    const unsigned long e = ERR_get_error();
    if (!e) return "the TLS handshake failed";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

// Writes bytes of the connection: on wss they are encrypted first, and what TLS makes of them
// goes out over the next writable turns. <0 when the socket cannot take them.
int sendBytes(lws* wsi, Core& core, const char* bytes, size_t length) {
    if (core.link) {
        if (length && SSL_write(core.link->ssl, bytes, static_cast<int>(length)) <= 0) return -1;
        takeTlsOutput(core);
        lws_callback_on_writable(wsi);
        return 0;
    }
    std::vector<unsigned char> buffer(LWS_PRE + length);
    memcpy(buffer.data() + LWS_PRE, bytes, length);
    return lws_write(wsi, buffer.data() + LWS_PRE, length, LWS_WRITE_RAW) < static_cast<int>(length) ? -1 : 0;
}

// One writable turn: a piece of the frame under way, else the next frame, in this order: a
// close for a failed connection, answers to pings, the reply to the server's close, the
// script's messages, then the script's close. -1 closes the socket.
int writeFrames(lws* wsi, const std::shared_ptr<Core>& core) {
    for (;;) {
        if (core->sendingAt < core->sending.size()) {
            const size_t n = std::min(kWriteChunk, core->sending.size() - core->sendingAt);
            if (sendBytes(wsi, *core, core->sending.data() + core->sendingAt, n) < 0) return -1;
            core->sendingAt += n;
            lws_callback_on_writable(wsi); // the rest, or the next frame
            return 0;
        }
        std::string().swap(core->sending);
        core->sendingAt = 0;
        unsigned char mask[4];
        randomBytes(mask, 4);
        if (core->closeSent) {
            // Both close frames have crossed: the socket closes (else the server closes it, or the timeout).
            return core->closeReceived ? -1 : 0;
        }
        if (core->failCode) {
            const std::string code{static_cast<char>(core->failCode >> 8), static_cast<char>(core->failCode & 0xFF)};
            core->sending = wsframe::encode(wsframe::Close, code, mask);
            core->closeSent = true;
            core->setState(State::CLOSING);
            lws_set_timeout(wsi, PENDING_TIMEOUT_CLOSE_ACK, kCloseWaitSeconds);
            continue;
        }
        if (!core->pongs.empty()) {
            core->sending = std::move(core->pongs.front());
            core->pongs.pop_front();
            continue;
        }
        if (core->closeReceived) {
            core->sending = wsframe::encode(wsframe::Close, core->closeReply, mask);
            core->closeSent = true;
            lws_set_timeout(wsi, PENDING_TIMEOUT_CLOSE_ACK, kCloseWaitSeconds);
            continue;
        }
        std::lock_guard<std::mutex> lock(core->mutex);
        if (core->closeRequested && core->outgoing.empty()) {
            std::string payload{static_cast<char>((core->closeCode >> 8) & 0xFF), static_cast<char>(core->closeCode & 0xFF)};
            payload += core->closeReason;
            core->sending = wsframe::encode(wsframe::Close, payload, mask);
            core->closeSent = true;
            core->setState(State::CLOSING);
            lws_set_timeout(wsi, PENDING_TIMEOUT_CLOSE_ACK, kCloseWaitSeconds);
            continue;
        }
        if (core->outgoing.empty()) return 0;
        Outgoing next = std::move(core->outgoing.front());
        core->outgoing.pop_front();
        core->sending = wsframe::encode(next.binary ? wsframe::Binary : wsframe::Text, next.bytes, mask);
    }
}

// The server's handshake answer, up to its blank line; what follows it is frames.
int readAnswer(lws* wsi, const std::shared_ptr<Core>& core, const char* bytes, size_t length) {
    const size_t had = core->answer.size();
    core->answer.append(bytes, std::min(length, kMaxAnswerBytes + 4 - std::min(had, kMaxAnswerBytes + 4)));
    size_t end = core->answer.find("\r\n\r\n", had >= 3 ? had - 3 : 0);
    if (end == std::string::npos) {
        if (core->answer.size() <= kMaxAnswerBytes) return 0;
        moduleLog("WebSocket: the handshake answer from %s runs past %zu bytes", core->host.c_str(), kMaxAnswerBytes);
        core->finish(core, true);
        return -1;
    }
    std::string protocol;
    const std::string wrong = checkAnswer(*core, core->answer.substr(0, end + 2), protocol);
    if (!wrong.empty()) {
        moduleLog("WebSocket: connection to %s failed: %s", core->host.c_str(), wrong.c_str());
        core->finish(core, true);
        return -1;
    }
    const size_t frameStart = end + 4 - had; // within `bytes`
    std::string().swap(core->answer);
    lws_sul_cancel(&core->handshakeTimer.sul);
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->acceptedProtocol = protocol;
    }
    core->handshakeDone = true;
    core->wsi = wsi;
    core->reader.reset(new wsframe::Reader(core->messageSizeLimit, core->binaryMessageSizeLimit));
    core->setState(State::OPEN);
    core->post(core, Incoming{Incoming::Open, {}, false, ErrorCode::UNKNOWN});
    lws_callback_on_writable(wsi);
    if (frameStart < length)
        readFrames(wsi, core, reinterpret_cast<const unsigned char*>(bytes) + frameStart, length - frameStart);
    return 0;
}

// Plain bytes of the connection: the handshake answer, then frames. -1 closes the socket.
int readPlain(lws* wsi, const std::shared_ptr<Core>& core, const char* bytes, size_t length) {
    if (!core->handshakeDone) return readAnswer(wsi, core, bytes, length);
    readFrames(wsi, core, reinterpret_cast<const unsigned char*>(bytes), length);
    return 0;
}

// Reads what TLS has decrypted, until it has no more or receiving pauses. -1 closes the socket.
int readTls(lws* wsi, const std::shared_ptr<Core>& core) {
    char buffer[16384];
    while (core->handshakeDone ? !receivingPaused(*core) && core->held.empty() : core->requestSent) {
        const int n = SSL_read(core->link->ssl, buffer, sizeof buffer);
        if (n > 0) {
            if (readPlain(wsi, core, buffer, static_cast<size_t>(n)) < 0) return -1;
            continue;
        }
        const int error = SSL_get_error(core->link->ssl, n);
        if (error == SSL_ERROR_WANT_READ) break;
        if (error == SSL_ERROR_ZERO_RETURN) return -1; // the server ended TLS: the connection ends
        moduleLog("WebSocket: TLS with %s failed: %s", core->host.c_str(), tlsError(*core).c_str());
        return -1;
    }
    if (takeTlsOutput(*core)) lws_callback_on_writable(wsi);
    return 0;
}

// Bytes read from the socket. -1 closes it.
int readSocket(lws* wsi, const std::shared_ptr<Core>& core, const char* bytes, size_t length) {
    if (!core->link) return core->requestSent ? readPlain(wsi, core, bytes, length) : -1;
    if (BIO_write(core->link->in, bytes, static_cast<int>(length)) != static_cast<int>(length)) return -1;
    if (!core->link->ready) {
        const int r = SSL_do_handshake(core->link->ssl);
        if (r != 1) {
            const int error = SSL_get_error(core->link->ssl, r);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                moduleLog("WebSocket: connection to %s failed: %s", core->host.c_str(), tlsError(*core).c_str());
                core->finish(core, true);
                return -1;
            }
            if (takeTlsOutput(*core)) lws_callback_on_writable(wsi);
            return 0;
        }
        core->link->ready = true;
        lws_callback_on_writable(wsi); // the upgrade request goes next
    }
    return readTls(wsi, core);
}

// Reading resumes once the frames have taken enough messages: what waited is read first.
void resumeReceiving(lws* wsi, const std::shared_ptr<Core>& core) {
    std::string waiting;
    waiting.swap(core->held);
    readFrames(wsi, core, reinterpret_cast<const unsigned char*>(waiting.data()), waiting.size());
    if (receivingPaused(*core) || !core->held.empty()) return;
    if (core->link && readTls(wsi, core) < 0) {
        lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        return;
    }
    if (!receivingPaused(*core)) lws_rx_flow_control(wsi, 1);
}

// The library makes the connection (TCP) as a raw socket and services it; TLS, the upgrade
// and the frames are ours.
int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    lws_context* context = lws_get_context(wsi);
    auto* holder = context ? static_cast<std::shared_ptr<Core>*>(lws_context_user(context)) : nullptr;
    if (!holder || !*holder) return lws_callback_http_dummy(wsi, reason, user, in, len);
    const std::shared_ptr<Core>& core = *holder;
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        // After a handshake timeout the library reports the abandoned attempt too.
        if (in && len && !core->finished)
            moduleLog("WebSocket: connection to %s failed: %.*s", core->host.c_str(), static_cast<int>(len),
                    static_cast<const char*>(in));
        core->wsi = nullptr;
        core->finish(core, true);
        return 0;
    case LWS_CALLBACK_RAW_CONNECTED:
        if (core->tls) {
            if (!startTls(*core)) {
                moduleLog("WebSocket: cannot set up TLS for %s", core->host.c_str());
                core->finish(core, true);
                return -1;
            }
            SSL_do_handshake(core->link->ssl); // the first flight
            takeTlsOutput(*core);
        }
        lws_callback_on_writable(wsi);
        return 0;
    case LWS_CALLBACK_RAW_RX:
        if (core->finished) return -1;
        return readSocket(wsi, core, static_cast<const char*>(in), len);
    case LWS_CALLBACK_RAW_WRITEABLE: {
        if (core->finished) return -1;
        if (!core->tlsOut.empty()) {
            // TLS records first, a piece a turn.
            const size_t n = std::min(kWriteChunk, core->tlsOut.size());
            std::vector<unsigned char> buffer(LWS_PRE + n);
            memcpy(buffer.data() + LWS_PRE, core->tlsOut.data(), n);
            if (lws_write(wsi, buffer.data() + LWS_PRE, n, LWS_WRITE_RAW) < static_cast<int>(n)) return -1;
            core->tlsOut.erase(0, n);
            lws_callback_on_writable(wsi);
            return 0;
        }
        if (core->link && !core->link->ready) return 0;
        if (!core->handshakeDone) {
            if (core->requestSent) return 0;
            core->requestSent = true;
            const std::string request = upgradeRequest(*core);
            return sendBytes(wsi, *core, request.data(), request.size()) < 0 ? -1 : 0;
        }
        return writeFrames(wsi, core);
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
        if (resume) resumeReceiving(core->wsi, core);
        lws_callback_on_writable(core->wsi);
        return 0;
    }
    case LWS_CALLBACK_RAW_CLOSE:
        // A connection that never opened, or one that failed, ends with the error first.
        core->wsi = nullptr;
        core->finish(core, !core->handshakeDone || core->failCode != 0);
        return 0;
    default:
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

void handshakeTimedOut(lws_sorted_usec_list_t* sul) {
    const std::shared_ptr<Core>& core = *reinterpret_cast<HandshakeTimer*>(sul)->core;
    if (core->getState() != State::CONNECTING) return;
    moduleLog("WebSocket: no handshake from %s within %d ms", core->host.c_str(), core->handshakeTimeoutMs);
    core->finish(core, true, ErrorCode::TIME_OUT);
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
    lws_context* context = lws_create_context(&info);
    if (!context) {
        moduleLog("WebSocket: cannot set up a client for %s", core->host.c_str());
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
    connect.method = "RAW"; // the upgrade and the frames are ours
    connect.local_protocol_name = kProtocolName;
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

namespace {

class LwsLink final : public WebSocketLink {
public:
    LwsLink() : _core(std::make_shared<Core>()) {}
    ~LwsLink() override { stopThread(); }
    LwsLink(const LwsLink&) = delete;
    LwsLink& operator=(const LwsLink&) = delete;

    bool init(WebSocket* owner, WebSocket::Delegate& delegate, const std::string& url,
              const std::vector<std::string>* protocols, const Settings& settings, MainThreadPost post) override {
        routeLibraryLog();
        Core& core = *_core;
        core.owner = owner;
        core.delegate = &delegate;
        core.mainThread = std::move(post);
        core.caFile = settings.caFile;
        core.verify = settings.verify;
        core.handshakeTimeoutMs = settings.handshakeTimeoutMs;
        core.messageSizeLimit = settings.messageSizeLimit;
        core.binaryMessageSizeLimit = settings.binaryMessageSizeLimit;
        if (protocols) {
            for (const std::string& p : *protocols) {
                if (p.empty() || p.find_first_of(", \r\n\t") != std::string::npos) continue;
                if (!core.requestedProtocols.empty()) core.requestedProtocols += ", ";
                core.requestedProtocols += p;
            }
        }
        if (_thread.joinable()) {
            moduleLog("WebSocket: init on a socket that is already in use");
            return false;
        }
        if (!parseUrl(url, core)) {
            moduleLog("WebSocket: '%s' is not a ws:// or wss:// URL", url.c_str());
            core.finish(_core, true);
            return false;
        }
        if (core.tls && !core.verify)
            moduleLog("WebSocket: TLS peer verification is off: %s is not checked", url.c_str());
        try {
            _thread = std::thread(serviceLoop, _core);
        } catch (const std::system_error& e) {
            moduleLog("WebSocket: cannot start a service thread: %s", e.what());
            core.finish(_core, true);
            return false;
        }
        return true;
    }

    void send(std::string bytes, bool binary) override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (_core->getState() != State::OPEN || _core->closeRequested) return;
        _core->outgoing.push_back(Outgoing{std::move(bytes), binary});
        if (_core->context) lws_cancel_service(_core->context);
    }

    void closeAsync(int code, const std::string& reason) override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (_core->closeRequested) return;
        _core->closeRequested = true;
        _core->closeCode = code;
        _core->closeReason = reason.substr(0, 123); // a close frame's payload is at most 125 bytes
        if (_core->context) lws_cancel_service(_core->context);
    }

    void close() override {
        stopThread();
        _core->setState(State::CLOSED);
    }

    State state() const override { return _core->getState(); }

    std::string protocol() const override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        return _core->acceptedProtocol.empty() ? _core->requestedProtocols : _core->acceptedProtocol;
    }

    size_t queuedMessageCount() const override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        return _core->queuedMessages;
    }

    bool receivePaused() const override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        return _core->receivePaused;
    }

private:
    void stopThread() {
        _core->owner = nullptr;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            _core->stop = true;
            if (_core->context) lws_cancel_service(_core->context);
        }
        if (_thread.joinable()) _thread.join();
    }

    std::shared_ptr<Core> _core;
    std::thread _thread;
};

} // namespace

} // namespace network
} // namespace cc

extern "C" __attribute__((visibility("default"))) cc::network::WebSocketLink* host_network_websocket_link(
    cc::network::ModuleLog log) {
    cc::network::setModuleLog(log);
    return new cc::network::LwsLink();
}
