// WebSocket against a loopback echo peer: frames both ways, close codes, the end of a
// socket while its thread still delivers, and TLS peer verification.
#include "modules/websocket/WebSocket.h"
#include "engine/scene/Director.h"
#include "tests/modules/http/LoopbackPeer.h"
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using cc::network::WebSocket;

namespace {

struct Ports {
    int ws = 0, wss = 0;
    std::string cert;
};

Ports peerPorts() {
    static LoopbackPeer peer("tests/lua/network/peers.py", "serve");
    std::istringstream in(peer.line());
    int http = 0;
    Ports p;
    in >> http >> p.ws >> p.wss >> p.cert;
    return p;
}

std::string wsUrl() { return "ws://127.0.0.1:" + std::to_string(peerPorts().ws) + "/"; }

// Records what the socket tells it, in order.
struct Recorder : WebSocket::Delegate {
    std::vector<std::string> events;
    std::vector<std::string> messages;
    void onOpen(WebSocket*) override { events.push_back("open"); }
    void onMessage(WebSocket*, const WebSocket::Data& data) override {
        events.push_back(data.isBinary ? "binary" : "text");
        messages.emplace_back(data.bytes, static_cast<size_t>(data.len));
    }
    void onClose(WebSocket*) override { events.push_back("close"); }
    void onError(WebSocket*, const WebSocket::ErrorCode&) override { events.push_back("error"); }
    bool has(const std::string& e) const {
        for (const auto& x : events)
            if (x == e) return true;
        return false;
    }
};

// Opens a socket to the echo peer and waits for it to open.
std::unique_ptr<WebSocket> openSocket(Recorder& rec, const std::string& url = wsUrl(), const std::string& ca = "") {
    auto ws = std::make_unique<WebSocket>();
    ws->init(rec, url, nullptr, ca);
    runFramesUntil([&] { return rec.has("open") || rec.has("close"); }, 30);
    return ws;
}

} // namespace

TEST(WebSocket, FramesBothWaysKeepTheirBytes) {
    Recorder rec;
    auto ws = openSocket(rec);
    ASSERT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
    const unsigned char bytes[] = {'a', 0, 'b', 0xff};
    ws->send("hello");
    ws->send(bytes, sizeof bytes);
    ASSERT_TRUE(runFramesUntil([&] { return rec.messages.size() == 2; }, 30));
    EXPECT_EQ(rec.messages[0], "hello");
    EXPECT_EQ(rec.messages[1], std::string("a\0b\xff", 4));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "text", "binary"}));
}

TEST(WebSocket, CloseSendsItsCodeAndReason) {
    Recorder rec;
    auto ws = openSocket(rec);
    ws->closeAsync(4321, "bye");
    ASSERT_TRUE(runFramesUntil([&] { return rec.has("close"); }, 30));
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    EXPECT_FALSE(rec.has("error"));
    ws->send("after close"); // dropped, never sent

    Recorder probe;
    auto asker = openSocket(probe);
    asker->send("last-close");
    ASSERT_TRUE(runFramesUntil([&] { return !probe.messages.empty(); }, 30));
    EXPECT_EQ(probe.messages[0], "4321 bye");
}

TEST(WebSocket, DestroyedWhileDeliveringHearsNothingMore) {
    for (int round = 0; round < 3; ++round) {
        Recorder rec;
        auto ws = openSocket(rec);
        ws->send("flood 3000");
        ASSERT_TRUE(runFramesUntil([&] { return !rec.messages.empty(); }, 30));
        ws.reset(); // joins the service thread while messages are still arriving
        size_t heard = rec.events.size();
        for (int i = 0; i < 20; ++i) cc::Director::getInstance()->mainLoop(0.016f);
        EXPECT_EQ(rec.events.size(), heard);
    }
}

TEST(WebSocket, CloseWaitsForTheThreadAndEndsTheEvents) {
    Recorder rec;
    auto ws = openSocket(rec);
    ws->send("flood 1000");
    ws->close();
    size_t heard = rec.events.size();
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    for (int i = 0; i < 20; ++i) cc::Director::getInstance()->mainLoop(0.016f);
    EXPECT_EQ(rec.events.size(), heard);
}

TEST(WebSocket, UnusableTargetsReportErrorThenClose) {
    const std::vector<std::string> urls = {"http://127.0.0.1/",
                                           "ws://127.0.0.1:" + std::to_string(deadLoopbackPort()) + "/",
                                           "ws://user@127.0.0.1:1/", "ws://127.0.0.1:99999/"};
    for (const std::string& url : urls) {
        Recorder rec;
        WebSocket ws;
        ws.init(rec, url);
        ASSERT_TRUE(runFramesUntil([&] { return rec.has("close"); }, 30)) << url;
        EXPECT_EQ(rec.events, (std::vector<std::string>{"error", "close"})) << url;
        EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
    }
}

TEST(WebSocket, TlsPeersAreVerifiedUnlessTurnedOff) {
    Ports ports = peerPorts();
    if (ports.wss == 0) GTEST_SKIP() << "no openssl tool to make the peer's certificate";
    std::string url = "wss://127.0.0.1:" + std::to_string(ports.wss) + "/";
    ASSERT_TRUE(WebSocket::peerVerification());
    {
        Recorder rec;
        auto ws = openSocket(rec, url);
        EXPECT_EQ(rec.events, (std::vector<std::string>{"error", "close"}));
    }
    {
        Recorder rec;
        auto ws = openSocket(rec, url, ports.cert);
        EXPECT_EQ(rec.events, (std::vector<std::string>{"open"}));
    }
    WebSocket::setPeerVerification(false);
    {
        Recorder rec;
        auto ws = openSocket(rec, url);
        EXPECT_EQ(rec.events, (std::vector<std::string>{"open"}));
        ws->send("secure");
        EXPECT_TRUE(runFramesUntil([&] { return !rec.messages.empty(); }, 30));
    }
    WebSocket::setPeerVerification(true);
}
