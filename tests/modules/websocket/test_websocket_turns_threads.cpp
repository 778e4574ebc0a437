// Sockets of one process sharing the frames' budget, against the loopback echo peer (a program
// of its own: see CMakeLists.txt).
#include "modules/websocket/WebSocket.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Director.h"
#include "tests/modules/websocket/EchoPeer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using cc::network::WebSocket;

// Several sockets flooding large binary messages at once: the frames hand over at most 256 KiB
// of all of them together, a binary message in pieces of at most 64 KiB (one such message
// beginning a frame), and the sockets take turns (each with a message under way gets a piece
// every frame); every message arrives whole.
TEST(WebSocket, SocketsShareOneBudgetAFrame) {
    struct Pieces : WebSocket::Delegate {
        size_t* frameBytes = nullptr;
        size_t* frameBegun = nullptr;
        size_t largestPiece = 0;
        std::string building;
        std::vector<std::string> messages;
        bool open = false, closed = false, outOfOrder = false;
        void onOpen(WebSocket*) override { open = true; }
        void onMessage(WebSocket*, const WebSocket::Data& data) override {
            *frameBytes += static_cast<size_t>(data.len);
            messages.emplace_back(data.bytes, static_cast<size_t>(data.len));
        }
        void onMessagePiece(WebSocket*, const WebSocket::Data& data, size_t offset, size_t count) override {
            *frameBytes += count;
            if (offset == 0) ++*frameBegun;
            largestPiece = std::max(largestPiece, count);
            outOfOrder = outOfOrder || offset != building.size();
            building.append(data.bytes + offset, count);
            if (building.size() == static_cast<size_t>(data.len)) messages.push_back(std::move(building)), building.clear();
        }
        void onClose(WebSocket*) override { closed = true; }
        void onError(WebSocket*, const WebSocket::ErrorCode&) override {}
    };
    constexpr size_t kSockets = 4, kCount = 3, kSize = (size_t(3) << 20) + 100;
    size_t frameBytes = 0, frameBegun = 0;
    Pieces peers[kSockets];
    std::unique_ptr<WebSocket> sockets[kSockets];
    for (size_t i = 0; i < kSockets; ++i) {
        peers[i].frameBytes = &frameBytes;
        peers[i].frameBegun = &frameBegun;
        sockets[i] = std::make_unique<WebSocket>();
        sockets[i]->init(peers[i], wsUrl());
    }
    ASSERT_TRUE(runFramesUntil([&] { return std::all_of(peers, peers + kSockets, [](const Pieces& p) { return p.open; }); }, 30));
    for (auto& socket : sockets) socket->send("binary-flood " + std::to_string(kCount) + " " + std::to_string(kSize));
    const auto done = [&] {
        return std::all_of(peers, peers + kSockets, [](const Pieces& p) { return p.messages.size() == kCount; });
    };
    size_t most = 0, mostBegun = 0, frames = 0, starved = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::vector<size_t> before;
        for (const Pieces& p : peers) before.push_back(p.building.empty() ? SIZE_MAX : p.building.size());
        frameBytes = frameBegun = 0;
        cc::Director::getInstance()->mainLoop(0.016f);
        most = std::max(most, frameBytes);
        mostBegun = std::max(mostBegun, frameBegun);
        ++frames;
        // A socket in the middle of a message hands some of it over in every frame.
        for (size_t i = 0; i < kSockets; ++i)
            if (before[i] != SIZE_MAX && peers[i].building.size() == before[i]) ++starved;
    }
    ASSERT_TRUE(done());
    EXPECT_LE(most, size_t(256) << 10);
    EXPECT_EQ(mostBegun, 1u); // one message in pieces begins a frame
    EXPECT_GE(frames, kSockets * kCount * kSize / (size_t(256) << 10));
    EXPECT_EQ(starved, 0u);
    std::string payload;
    for (size_t i = 0; i < kSize; ++i) payload += static_cast<char>(i % 256);
    for (const Pieces& p : peers) {
        EXPECT_LE(p.largestPiece, size_t(64) << 10);
        EXPECT_FALSE(p.outOfOrder);
        for (const std::string& message : p.messages) EXPECT_TRUE(message == payload);
    }
}

// The frames' pass that a dropped main-thread task list took with it: the next socket's events
// ask for a pass again, and that pass serves the socket left waiting too.
TEST(WebSocket, APassLostWithItsTaskListIsAskedForAgain) {
    struct Counter : WebSocket::Delegate {
        bool open = false;
        size_t messages = 0;
        void onOpen(WebSocket*) override { open = true; }
        void onMessage(WebSocket*, const WebSocket::Data&) override { ++messages; }
        void onClose(WebSocket*) override {}
        void onError(WebSocket*, const WebSocket::ErrorCode&) override {}
    };
    Counter first, second;
    WebSocket a, b;
    a.init(first, wsUrl());
    b.init(second, wsUrl());
    ASSERT_TRUE(runFramesUntil([&] { return first.open && second.open; }, 30));
    a.send("flood 5");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (a.getQueuedMessageCount() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(a.getQueuedMessageCount(), 5u);
    cc::Director::getInstance()->getScheduler()->removeAllFunctionsToBePerformedInMainThread();
    b.send("flood 3");
    EXPECT_TRUE(runFramesUntil([&] { return first.messages == 5 && second.messages == 3; }, 30));
}
