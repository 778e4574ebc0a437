// WebSocket against a loopback echo peer: frames both ways, close codes, the end of a
// socket while its thread still delivers, TLS peer verification, and hostile peers (an
// oversized message, a handshake that never comes, a flood).
#include "modules/websocket/WebSocket.h"
#include "engine/scene/Director.h"
#include "tests/modules/websocket/EchoPeer.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using cc::network::WebSocket;

namespace {

// Records what the socket tells it, in order.
struct Recorder : WebSocket::Delegate {
    // Order matters here: several tests compare the whole list, so an extra, missing or swapped
    // event fails them.
    std::vector<std::string> events;
    std::vector<std::string> messages;
    void onOpen(WebSocket*) override { events.push_back("open"); }
    void onMessage(WebSocket*, const WebSocket::Data& data) override {
        events.push_back(data.isBinary ? "binary" : "text");
        // Built from pointer and length, so zero bytes inside a binary message are kept.
        messages.emplace_back(data.bytes, static_cast<size_t>(data.len));
    }
    void onClose(WebSocket*) override { events.push_back("close"); }
    void onError(WebSocket*, const WebSocket::ErrorCode& code) override {
        events.push_back("error");
        errors.push_back(code);
    }
    std::vector<WebSocket::ErrorCode> errors;
    // Tells whether an event has come at any time so far. The list is never cleared, so a test
    // that needs a fresh answer uses a new Recorder.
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
    // Stopping on "close" as well lets a refused connection return without using up the wait. The
    // result isn't checked, so the socket handed back may be closed or still connecting; callers
    // look at its state or at the recorded events.
    runFramesUntil([&] { return rec.has("open") || rec.has("close"); }, 30);
    return ws;
}

} // namespace

TEST(WebSocket, FramesBothWaysKeepTheirBytes) {
    // Declared before the socket, here and in the other tests, so that it is destroyed after it:
    // the socket reports to this object until it is gone.
    Recorder rec;
    auto ws = openSocket(rec);
    ASSERT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
    // The zero would cut the data short if it were handled as a C string, and 0xff can't occur in
    // UTF-8, so these four bytes come back intact only if length and content are left alone.
    const unsigned char bytes[] = {'a', 0, 'b', 0xff};
    ws->send("hello");
    ws->send(bytes, sizeof bytes);
    ASSERT_TRUE(runFramesUntil([&] { return rec.messages.size() == 2; }, 30));
    EXPECT_EQ(rec.messages[0], "hello");
    // The explicit length 4 is needed; without it the expected string would end at the zero, after
    // "a".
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

    // What went over the wire is visible only to the peer, so a second connection asks it for the
    // last close it received. The first socket must have finished closing before this question is
    // put.
    Recorder probe;
    auto asker = openSocket(probe);
    asker->send("last-close");
    ASSERT_TRUE(runFramesUntil([&] { return !probe.messages.empty(); }, 30));
    EXPECT_EQ(probe.messages[0], "4321 bye");
}

// Destroying the socket in the middle of a flood must silence it at once, including for whatever
// its thread has already passed towards the main thread.
TEST(WebSocket, DestroyedWhileDeliveringHearsNothingMore) {
    for (int round = 0; round < 3; ++round) {
        Recorder rec;
        auto ws = openSocket(rec);
        ws->send("flood 3000");
        // The first message proves that delivery is under way, so the reset below doesn't merely
        // end an idle socket.
        ASSERT_TRUE(runFramesUntil([&] { return !rec.messages.empty(); }, 30));
        ws.reset(); // joins the service thread while messages are still arriving
        size_t heard = rec.events.size();
        // Work still queued for the main thread would run in these frames and reach rec, which is
        // still alive to count it.
        for (int i = 0; i < 20; ++i) cc::Director::getInstance()->mainLoop(0.016f);
        EXPECT_EQ(rec.events.size(), heard);
    }
}

TEST(WebSocket, CloseWaitsForTheThreadAndEndsTheEvents) {
    Recorder rec;
    auto ws = openSocket(rec);
    ws->send("flood 1000");
    ws->close();
    // Counted after close() returns, so events delivered during the call are allowed and only
    // later ones fail the test. No frame has run since the flood was asked for.
    size_t heard = rec.events.size();
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    for (int i = 0; i < 20; ++i) cc::Director::getInstance()->mainLoop(0.016f);
    EXPECT_EQ(rec.events.size(), heard);
}

TEST(WebSocket, UnusableTargetsReportErrorThenClose) {
    // In turn: a scheme that isn't WebSocket, a port where nobody listens, user information in the
    // address, and a port above 65535. All of them must fail through the delegate, with the same
    // two events.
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

// Three connections to one peer: refused with no CA given, accepted when its certificate is passed
// as the CA, and accepted with no CA once verification is off.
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
    // The setting is static and so outlives this test. Only EXPECT checks stand between here and
    // the line that turns it back on, because a failing ASSERT would return early and leave it off
    // for later tests.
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

TEST(WebSocket, MessagesBeyondTheLimitCloseTheConnection) {
    // fullLimit is 64 MiB, 67108864 bytes, so the first case's 68000000 is just over it. With
    // small at 1048576, chunks of small / 64 are 16384 bytes: 64 of them reach the limit exactly
    // and the 65th crosses it. In the fourth case the first chunk of 786432 fits and the second
    // would make 1572864.
    const size_t fullLimit = WebSocket::messageSizeLimit(), small = 1 << 20;
    ASSERT_EQ(fullLimit, size_t(64) << 20);
    const struct {
        size_t limit, total, chunk; // chunk 0: one frame
        bool delivered;
    } cases[] = {
        {fullLimit, 68000000, 0, false},
        {small, small + 1, 0, false},
        {small, small + small / 10, small / 64, false}, // many fragments below the limit
        {small, 2 * small, small * 3 / 4, false},       // a fragment that crosses it
        {small, small, small / 64, true},               // the limit itself passes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " in " + std::to_string(c.chunk));
        WebSocket::setMessageSizeLimit(c.limit);
        Recorder rec;
        auto ws = openSocket(rec);
        // Put back before any ASSERT can leave the test. The small cases therefore also rely on
        // the socket keeping the limit that was set when it opened.
        WebSocket::setMessageSizeLimit(fullLimit);
        ASSERT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
        // The request reads "big 1048577" for one frame, or "big 1048576 16384" for fragments.
        ws->send("big " + std::to_string(c.total) + (c.chunk ? " " + std::to_string(c.chunk) : ""));
        if (c.delivered) {
            // Waiting for "close" too makes a wrongly refused message fail at the size check below
            // instead of running out the wait.
            ASSERT_TRUE(runFramesUntil([&] { return !rec.messages.empty() || rec.has("close"); }, 60));
            ASSERT_EQ(rec.messages.size(), 1u);
            EXPECT_EQ(rec.messages[0], std::string(c.total, '\x5a'));
            EXPECT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
            continue;
        }
        ASSERT_TRUE(runFramesUntil([&] { return rec.has("close"); }, 60));
        EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "error", "close"}));
        EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
        // Nothing of an oversized message may reach the delegate, not even the fragments that
        // still fitted.
        EXPECT_TRUE(rec.messages.empty());
    }
}

TEST(WebSocket, HandshakeThatNeverComesTimesOut) {
    // The kernel accepts the connection into the backlog; nobody ever answers it.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port was left at zero, so the system picks a free one; getsockname then reads it back
    // for the URL.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int before = WebSocket::handshakeTimeout();
    WebSocket::setHandshakeTimeout(200);
    Recorder rec;
    WebSocket ws;
    ws.init(rec, "ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
    // Restored straight after init, so the short timeout must already have been taken over by this
    // socket.
    WebSocket::setHandshakeTimeout(before);
    EXPECT_EQ(ws.getReadyState(), WebSocket::State::CONNECTING);
    EXPECT_TRUE(runFramesUntil([&] { return rec.has("close"); }, 30));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error", "close"}));
    EXPECT_EQ(rec.errors, (std::vector<WebSocket::ErrorCode>{WebSocket::ErrorCode::TIME_OUT}));
    EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
    // Held open until now because closing the listener earlier would reset the waiting connection,
    // and the error would no longer be a timeout.
    close(listener);
}

TEST(WebSocket, FloodIsHandedOverInBoundedFramesWhileReceivePauses) {
    const size_t perFrame = 512;
    // The queue sizes at which reading should pause are 4 * 512 = 2048 small messages, or 1048576
    // / 65536 = 16 large ones.
    const struct {
        size_t count, size; // size 0: "message <i>" alone
        size_t queuedAtPause;
    } cases[] = {
        {20000, 0, 4 * perFrame},     // many small messages: bounded by their count
        {200, 65536, (1 << 20) / 65536}, // large ones: bounded by their bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.size));
        Recorder rec;
        auto ws = openSocket(rec);
        ASSERT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
        ws->send("flood " + std::to_string(c.count) + " " + std::to_string(c.size));
        // No frames run: the messages pile up until reading stops.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ws->isReceivePaused() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(ws->isReceivePaused());
        // Nothing more is taken in while paused (beyond what the library had already parsed).
        size_t most = 0;
        for (int i = 0; i < 100; ++i) {
            // Sampled for about 200 ms to catch a queue that keeps growing after the pause.
            most = std::max(most, ws->getQueuedMessageCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GE(most, c.queuedAtPause);
        EXPECT_LE(most, c.queuedAtPause + 64);

        size_t heard = rec.messages.size();
        cc::Director::getInstance()->mainLoop(0.016f);
        // One frame hands over at most 512 messages and 256 KiB of them. (Reading may resume
        // during the frame and bring more.)
        const size_t frameShare = std::min(perFrame, (size_t(256) << 10) / std::max<size_t>(c.size, 13));
        // For small messages the share is min(512, 262144 / 13) = 512, for large ones 262144 /
        // 65536 = 4. The 13 is the length of "message 19999" and also avoids dividing by a size of
        // zero.
        EXPECT_GE(rec.messages.size() - heard, std::min(most, frameShare));
        EXPECT_LE(rec.messages.size() - heard, frameShare);
        // Reading resumes as the frames take the messages; all arrive, in order.
        ASSERT_TRUE(runFramesUntil([&] { return rec.messages.size() == c.count; }, 60));
        // Only the start is compared, since the large messages are longer than their "message <i>"
        // label.
        for (size_t i = 0; i < c.count; i += 97) EXPECT_EQ(rec.messages[i].find("message " + std::to_string(i)), 0u);
        EXPECT_EQ(rec.messages.back().size(), std::max<size_t>(c.size, 13));
        EXPECT_FALSE(ws->isReceivePaused());
        EXPECT_EQ(ws->getQueuedMessageCount(), 0u);
    }
}

TEST(WebSocket, TextThatIsNotUtf8FailsTheConnection) {
    Recorder rec;
    auto ws = openSocket(rec);
    ASSERT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
    // Asks the peer to answer with a text message that isn't valid UTF-8; the request itself is
    // plain ASCII.
    ws->send("bad-utf8");
    ASSERT_TRUE(runFramesUntil([&] { return rec.has("close"); }, 60));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "error", "close"}));
    EXPECT_TRUE(rec.messages.empty());
}

// Over TLS the frames pass through the same reader: a flood pauses and resumes reading with
// nothing lost, and a masked frame fails the connection.
TEST(WebSocket, TlsConnectionsPauseAndFailAsPlainOnes) {
    Ports ports = peerPorts();
    if (ports.wss == 0) GTEST_SKIP() << "no openssl tool to make the peer's certificate";
    const std::string url = "wss://127.0.0.1:" + std::to_string(ports.wss) + "/";
    {
        Recorder rec;
        auto ws = openSocket(rec, url, ports.cert);
        ASSERT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
        ws->send("flood 6000");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // No frames run in this loop, so nothing empties the queue and the pause has to come.
        while (!ws->isReceivePaused() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(ws->isReceivePaused());
        ASSERT_TRUE(runFramesUntil([&] { return rec.messages.size() == 6000; }, 60));
        // With no size in the request the messages carry no padding, so whole strings can be
        // compared.
        for (size_t i = 0; i < 6000; i += 101) EXPECT_EQ(rec.messages[i], "message " + std::to_string(i));
        EXPECT_EQ(ws->getQueuedMessageCount(), 0u);
    }
    {
        Recorder rec;
        // The failure ends its connection, so it gets a socket of its own, apart from the flood.
        auto ws = openSocket(rec, url, ports.cert);
        ws->send("masked");
        ASSERT_TRUE(runFramesUntil([&] { return rec.has("close"); }, 30));
        EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "error", "close"}));
    }
}
