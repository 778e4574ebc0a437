// WebSocket against a server written here on plain sockets, which sends exactly the bytes a
// case gives (right behind its handshake answer) and then reads what the client sends back:
// frames a client must refuse fail the connection with the right close code, the delegate
// hears error then close and no message; sound frames in pieces arrive whole.
#include "modules/websocket/WebSocket.h"
#include "engine/scene/Director.h"
#include "tests/modules/http/LoopbackPeer.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using cc::network::WebSocket;

namespace {

std::string frame(int firstByte, const std::string& payload, bool masked = false) {
    std::string f(1, static_cast<char>(firstByte));
    const size_t n = payload.size();
    const char maskBit = masked ? char(0x80) : char(0);
    if (n < 126) {
        f.push_back(static_cast<char>(maskBit | static_cast<char>(n)));
    } else if (n < 65536) {
        f.push_back(static_cast<char>(maskBit | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    } else {
        f.push_back(static_cast<char>(maskBit | 127));
        for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>((uint64_t(n) >> s) & 0xff));
    }
    if (!masked) return f + payload;
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < n; ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return f;
}

std::string code(int c) { return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xff)}; }

// A frame header alone declaring `length` bytes of payload (a final binary frame unless given).
std::string header64(uint64_t length, int firstByte = 0x82) {
    std::string f{static_cast<char>(firstByte), static_cast<char>(127)};
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>((length >> s) & 0xff));
    return f;
}

// What the client sent back: its close code (-1: no close frame before the connection ended),
// the payloads of its pongs, and whether every frame it sent was masked.
struct Seen {
    int closeCode = -1;
    std::vector<std::string> pongs;
    bool allMasked = true;
};

class OneShotServer {
public:
    // `answer` replaces the handshake answer when not empty (the accept key is appended to it
    // when it ends in "Sec-WebSocket-Accept: ").
    explicit OneShotServer(std::string script, std::string answer = "") : _script(std::move(script)), _answer(std::move(answer)) {
        _listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(_listener, 1);
        getsockname(_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        _quit = true;
        if (_thread.joinable()) _thread.join();
        close(_listener);
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(_port) + "/"; }
    // The client's side of the exchange, once the server is done with it.
    const Seen& seen() {
        if (_thread.joinable()) _thread.join();
        return _seen;
    }

private:
    bool readable(int fd, int ms = 50) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    // Reads exactly n bytes within 20 s; false when the client went away.
    bool readExact(int fd, unsigned char* out, size_t n) {
        for (int waited = 0; n > 0 && waited < 400 && !_quit;) {
            if (!readable(fd)) {
                ++waited;
                continue;
            }
            ssize_t got = recv(fd, out, n, 0);
            if (got <= 0) return false;
            out += got;
            n -= static_cast<size_t>(got);
        }
        return n == 0;
    }
    void serve() {
        int fd = -1;
        for (int waited = 0; fd < 0 && waited < 600 && !_quit; ++waited)
            if (readable(_listener)) fd = accept(_listener, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && readable(fd, 20000)) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        std::string key;
        size_t at = request.find("Sec-WebSocket-Key: ");
        if (at != std::string::npos) key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
        const std::string keyed = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest);
        char accept[64] = {0};
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(accept), digest, sizeof digest);
        std::string answer = _answer.empty() ? "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                               "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                                             : _answer;
        if (answer.size() >= 22 && strcasecmp(answer.c_str() + answer.size() - 22, "Sec-WebSocket-Accept: ") == 0)
            answer += std::string(accept) + "\r\n\r\n";
        const std::string out = answer + _script; // the frames come in the same write as the answer
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        // Reads the client's frames until its close, which is answered.
        for (;;) {
            unsigned char h[2];
            if (!readExact(fd, h, 2)) break;
            uint64_t n = h[1] & 0x7f;
            unsigned char ext[8];
            if (n == 126 && readExact(fd, ext, 2)) n = (uint64_t(ext[0]) << 8) | ext[1];
            else if (n == 127 && readExact(fd, ext, 8)) {
                n = 0;
                for (unsigned char b : ext) n = (n << 8) | b;
            }
            unsigned char mask[4] = {0, 0, 0, 0};
            if (h[1] & 0x80) {
                if (!readExact(fd, mask, 4)) break;
            } else {
                _seen.allMasked = false;
            }
            std::string payload(static_cast<size_t>(n), '\0');
            if (n && !readExact(fd, reinterpret_cast<unsigned char*>(&payload[0]), payload.size())) break;
            for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
            const int opcode = h[0] & 0x0f;
            if (opcode == 10) _seen.pongs.push_back(payload);
            if (opcode == 8) {
                _seen.closeCode = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]) : 1005;
                const std::string reply = frame(0x88, payload.substr(0, 2));
                send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                break;
            }
        }
        close(fd);
    }

    std::string _script, _answer;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _quit{false};
    std::thread _thread;
    Seen _seen;
};

struct Recorder : WebSocket::Delegate {
    std::vector<std::string> events, messages;
    void onOpen(WebSocket*) override { events.push_back("open"); }
    void onMessage(WebSocket*, const WebSocket::Data& data) override {
        events.push_back(data.isBinary ? "binary" : "text");
        messages.emplace_back(data.bytes, static_cast<size_t>(data.len));
    }
    void onClose(WebSocket*) override { events.push_back("close"); }
    void onError(WebSocket*, const WebSocket::ErrorCode&) override { events.push_back("error"); }
    bool closed() const { return !events.empty() && events.back() == "close"; }
};

} // namespace

TEST(WebSocketServerFaults, FramesAClientMustRefuseFailTheConnection) {
    const size_t limit = WebSocket::messageSizeLimit(), binaryLimit = WebSocket::binaryMessageSizeLimit();
    ASSERT_EQ(binaryLimit, size_t(4) << 20) << "what a script takes as a table of byte values";
    const struct {
        const char* what;
        std::string bytes;
        int closeCode;
        std::vector<std::string> delivered; // before the fault
    } cases[] = {
        {"masked text", frame(0x81, "hi", true), 1002, {}},
        {"masked after a sound one", frame(0x81, "one") + frame(0x82, "two", true), 1002, {"one"}},
        {"masked close", frame(0x88, code(1000), true), 1002, {}},
        {"text not UTF-8", frame(0x81, "caf\xc3 \xed\xa0\x80"), 1007, {}},
        {"surrogate split over fragments", frame(0x01, "a\xed") + frame(0x80, "\xa0\x80"), 1007, {}},
        {"overlong form", frame(0x81, "\xc0\xaf"), 1007, {}},
        {"reserved bit", frame(0xC1, "x"), 1002, {}},
        {"unknown opcode", frame(0x83, "x"), 1002, {}},
        {"continuation with nothing under way", frame(0x80, "x"), 1002, {}},
        {"new message inside a fragmented one", frame(0x01, "a") + frame(0x81, "b"), 1002, {}},
        {"fragmented ping", frame(0x09, "x"), 1002, {}},
        {"control frame over 125 bytes", frame(0x89, std::string(126, 'p')), 1002, {}},
        {"close of one byte", frame(0x88, "x"), 1002, {}},
        {"close code nobody may send", frame(0x88, code(1005)), 1002, {}},
        {"close reason not UTF-8", frame(0x88, code(1000) + "\xff"), 1007, {}},
        // Refused from the header: no payload follows it at all.
        {"message over the limit", header64(uint64_t(limit) + 1), 1009, {}},
        {"length with the top bit set", header64(uint64_t(1) << 63), 1002, {}},
        {"fragments adding up past the limit", frame(0x02, std::string(100, 'z')) + header64(uint64_t(limit) - 99, 0x80), 1009, {}},
        // Binary messages have a lower limit of their own; text ones keep the higher one.
        {"binary message over its limit", header64(uint64_t(binaryLimit) + 1), 1009, {}},
        {"binary fragments past its limit", frame(0x02, std::string(100, 'z')) + header64(uint64_t(binaryLimit) - 99, 0x80), 1009, {}},
        {"text over the binary limit, then a fault", frame(0x81, std::string(binaryLimit + 1, 't')) + frame(0x83, "x"), 1002,
         {std::string(binaryLimit + 1, 't')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneShotServer server(c.bytes);
        Recorder rec;
        WebSocket ws;
        ws.init(rec, server.url());
        ASSERT_TRUE(runFramesUntil([&] { return rec.closed(); }, 30));
        std::vector<std::string> expected{"open"};
        for (size_t i = 0; i < c.delivered.size(); ++i) expected.push_back("text");
        expected.push_back("error");
        expected.push_back("close");
        EXPECT_EQ(rec.events, expected);
        EXPECT_EQ(rec.messages, c.delivered);
        EXPECT_EQ(server.seen().closeCode, c.closeCode);
        EXPECT_TRUE(server.seen().allMasked);
        EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
    }
}

TEST(WebSocketServerFaults, SoundFramesInPiecesArriveWhole) {
    const std::string big(200000, 'q');
    // The text's middle fragment ends inside "é": its second byte comes in the last one; a ping
    // comes between the fragments.
    const std::string script = frame(0x01, "Hel") + frame(0x89, "are you there") + frame(0x00, "lo, caf\xc3") +
                               frame(0x80, "\xa9") + frame(0x82, big) + frame(0x02, "") + frame(0x80, "empty first") +
                               frame(0x81, "") + frame(0x8A, "unasked pong") + frame(0x88, code(4000) + "bye");
    OneShotServer server(script);
    Recorder rec;
    WebSocket ws;
    ws.init(rec, server.url());
    ASSERT_TRUE(runFramesUntil([&] { return rec.closed(); }, 30));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "text", "binary", "binary", "text", "close"}));
    ASSERT_EQ(rec.messages.size(), 4u);
    EXPECT_EQ(rec.messages[0], "Hello, caf\xc3\xa9");
    EXPECT_EQ(rec.messages[1], big);
    EXPECT_EQ(rec.messages[2], "empty first");
    EXPECT_EQ(rec.messages[3], "");
    EXPECT_EQ(server.seen().pongs, (std::vector<std::string>{"are you there"}));
    EXPECT_EQ(server.seen().closeCode, 4000); // the server's close code comes back
    EXPECT_TRUE(server.seen().allMasked);
}

TEST(WebSocketServerFaults, HandshakeAnswersThatDoNotUpgradeFail) {
    const char* answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: d3Jvbmc=\r\n\r\n",
        "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ",
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Extensions: permessage-deflate\r\nSec-WebSocket-Accept: ",
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Protocol: unasked\r\nSec-WebSocket-Accept: ",
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        OneShotServer server(frame(0x81, "never seen"), answer);
        Recorder rec;
        WebSocket ws;
        ws.init(rec, server.url());
        ASSERT_TRUE(runFramesUntil([&] { return rec.closed(); }, 30));
        EXPECT_EQ(rec.events, (std::vector<std::string>{"error", "close"}));
    }
    // A sound answer with extra headers and any letter case opens.
    OneShotServer server(frame(0x81, "seen"), "HTTP/1.1 101 Switching Protocols\r\nX-Extra: 1\r\nupgrade: WebSocket\r\n"
                                              "connection: keep-alive, upgrade\r\nsec-websocket-accept: ");
    Recorder rec;
    WebSocket ws;
    ws.init(rec, server.url());
    ASSERT_TRUE(runFramesUntil([&] { return !rec.messages.empty() || rec.closed(); }, 30));
    EXPECT_EQ(rec.messages, (std::vector<std::string>{"seen"}));
    ws.close();
}

// A server that sends many messages at once: each frame hands over at most 256 KiB of them (a
// larger message alone), and every message arrives, in order.
TEST(WebSocketServerFaults, AFrameHandsOverABoundedShareOfTheBytes) {
    const size_t size = 64 << 10, count = 16;
    std::string script;
    for (size_t i = 0; i < count; ++i) script += frame(0x82, std::string(size, static_cast<char>('a' + i)));
    script += frame(0x82, std::string(600 << 10, 'L')) + frame(0x88, code(1000));
    OneShotServer server(script);
    Recorder rec;
    WebSocket ws;
    ws.init(rec, server.url());
    // Nothing is handed over until every message waits.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ws.getQueuedMessageCount() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(ws.getQueuedMessageCount(), count);
    std::vector<size_t> perFrame;
    while (!rec.closed() && perFrame.size() < 1000) {
        const size_t before = rec.messages.size();
        cc::Director::getInstance()->mainLoop();
        size_t bytes = 0;
        for (size_t i = before; i < rec.messages.size(); ++i) bytes += rec.messages[i].size();
        if (bytes) perFrame.push_back(bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(rec.closed());
    ASSERT_EQ(rec.messages.size(), count + 1);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(rec.messages[i], std::string(size, static_cast<char>('a' + i)));
    for (size_t bytes : perFrame) EXPECT_TRUE(bytes <= (256u << 10) || bytes == (600u << 10)) << bytes;
    EXPECT_EQ(perFrame.front(), 256u << 10) << "a frame takes as much as its share";
}

// Messages larger than a frame's share: each goes alone, and the frames after it hand over
// nothing until their shares have paid for it, so over any run of frames the game gets at most
// a share a frame and one message. A frame runs only while a message waits (or all are in):
// what is measured is the frames' share, not the pace of the network.
TEST(WebSocketServerFaults, LargeMessagesArePaidForByTheFramesAfterThem) {
    const size_t size = size_t(1) << 20, count = 6, share = size_t(256) << 10;
    std::string script;
    for (size_t i = 0; i < count; ++i) script += frame(0x82, std::string(size, static_cast<char>('a' + i)));
    script += frame(0x88, code(1000));
    OneShotServer server(script);
    Recorder rec;
    WebSocket ws;
    ws.init(rec, server.url());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t frames = 0, bytes = 0;
    while (!rec.closed() && std::chrono::steady_clock::now() < deadline) {
        while (ws.getQueuedMessageCount() == 0 && rec.messages.size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const size_t before = rec.messages.size();
        cc::Director::getInstance()->mainLoop();
        ++frames;
        for (size_t i = before; i < rec.messages.size(); ++i) bytes += rec.messages[i].size();
        ASSERT_LE(bytes, frames * share + size) << "after frame " << frames;
    }
    ASSERT_TRUE(rec.closed());
    ASSERT_EQ(rec.messages.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(rec.messages[i], std::string(size, static_cast<char>('a' + i)));
    EXPECT_GE(frames, (count - 1) * size / share) << "the frames paid for every message but the last";
}
