// The local server against real loopback peers: names, data, broken and silent peers, stop, restarts.
#include "NetTestSupport.h"
#include "net/ManagerMainExport.h"
#include "net/ManagerSubExport.h"
#include "engine/base/Log.h"
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <cstring>

using nettest::openDescriptors;
using nettest::pumpFor;
using nettest::pumpUntil;
using nettest::Recorder;
using nettest::threadCount;

namespace {

const int kAccept = 7;

// Records the accept handler's calls.
struct Announcements {
    Announcements() {
        ManagerMainExport::setAcceptInvoker([this](int handler, const std::string& name) {
            handlers.push_back(handler);
            names.push_back(name);
        });
    }
    ~Announcements() { ManagerMainExport::setAcceptInvoker(nullptr); }
    std::vector<int> handlers;
    std::vector<std::string> names;
};

// A peer connection from the test's side.
class Peer {
public:
    explicit Peer(int port) { _fd = nettest::connectLoopback(port, &connected); }
    ~Peer() { close(); }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `count` bytes arrived, the peer closed, or `seconds` passed.
    std::string receive(std::size_t count, double seconds = 10) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[65536];
            ssize_t n = ::recv(_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                closedByServer = true;
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Closes with a reset, so that the server's next send to it fails.
    void reset() {
        linger l{1, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    void close() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    int fd() const { return _fd; }
    bool connected = false;
    bool closedByServer = false;

private:
    int _fd = -1;
};

struct Started {
    Started() : manager(ManagerMainExport::create()) {
        manager->registerLuaCallbackForAcceptClient(kAccept);
        EXPECT_TRUE(manager->start("ignored", 0)) << manager->lastError();
        port = manager->getServer()->boundPort();
    }
    ~Started() {
        manager->releaseSelf();
        pumpFor(0.05);  // finishes the peers' callbacks on the main thread
    }
    ManagerMainExport* manager;
    int port = 0;
};

bool announced(const Announcements& a, std::size_t n) {
    return pumpUntil([&] { return a.names.size() >= n; });
}

TEST(LocalServer, PeersAreAnnouncedInOrderWithTheirNames) {
    Announcements ann;
    Started s;
    std::vector<std::unique_ptr<Peer>> peers;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        peers.push_back(std::make_unique<Peer>(s.port));
        ASSERT_TRUE(peers.back()->connected);
        peers.back()->send(name);
        // Each name is in before the next peer connects, so accept order is announce order.
        ASSERT_TRUE(pumpUntil([&] { return s.manager->getServer()->clientCount() == peers.size(); }));
    }
    ASSERT_TRUE(announced(ann, 3));
    EXPECT_EQ(ann.names, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(ann.handlers, (std::vector<int>{kAccept, kAccept, kAccept}));
}

TEST(LocalServer, LongFirstPacketGivesA24ByteNameAndTheRestAsData) {
    Announcements ann;
    Recorder rec;
    Started s;
    Peer peer(s.port);
    const std::string packet = "abcdefghijklmnopqrstuvwx" + std::string("12\0" "456", 6);
    ASSERT_EQ(packet.size(), 30u);
    peer.send(packet);
    ASSERT_TRUE(announced(ann, 1));
    EXPECT_EQ(ann.names[0], packet.substr(0, 24));

    s.manager->registerLuaCallbackForRecvData(packet.substr(0, 24), 11);
    ASSERT_TRUE(pumpUntil([&] { return rec.count(1000) >= 1; }));
    EXPECT_EQ(rec.calls[0].code, 0);
    EXPECT_EQ(rec.calls[0].bytes, "");
    EXPECT_EQ(rec.receivedBytes(), packet.substr(24));
    EXPECT_EQ(rec.calls[1].handler, 11);

    // A second registration replaces the handler; the same thread keeps receiving.
    s.manager->registerLuaCallbackForRecvData(packet.substr(0, 24), 12);
    peer.send("more");
    ASSERT_TRUE(pumpUntil([&] { return rec.count(1000) >= 2; }));
    EXPECT_EQ(rec.calls.back().handler, 12);
    EXPECT_EQ(rec.calls.back().bytes, "more");
    EXPECT_EQ(rec.count(0), 1);
    EXPECT_FALSE(rec.offMainThread);
}

TEST(LocalServer, SilentPeerDoesNotHoldUpOthersAndIsAnnouncedWithoutAName) {
    ManagerMainExport::setNameTimeoutMs(1500);
    Announcements ann;
    Started s;
    Peer silent(s.port);
    Peer closing(s.port);
    closing.close();  // connects and closes at once: the empty name
    Peer talker(s.port);
    talker.send("talker");
    ASSERT_TRUE(announced(ann, 2));
    EXPECT_NE(std::find(ann.names.begin(), ann.names.end(), "talker"), ann.names.end());
    ASSERT_TRUE(announced(ann, 3));
    std::sort(ann.names.begin(), ann.names.end());
    EXPECT_EQ(ann.names, (std::vector<std::string>{"", "", "talker"}));
    ManagerMainExport::setNameTimeoutMs(5000);
}

TEST(LocalServer, SendToAllDropsOnlyTheBrokenPeer) {
    Announcements ann;
    Started s;
    Peer a(s.port), b(s.port), c(s.port);
    a.send("a");
    b.send("b");
    c.send("c");
    ASSERT_TRUE(announced(ann, 3));
    b.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.manager->sendMsgToAll("hello", 5);
    s.manager->sendMsgToAll("again", 5);
    EXPECT_EQ(a.receive(10), "helloagain");
    EXPECT_EQ(c.receive(10), "helloagain");
    EXPECT_EQ(s.manager->getServer()->clientCount(), 2u);
    EXPECT_EQ(s.manager->getServer()->findClient("b"), nullptr);
}

TEST(LocalServer, SendsByNameRenameAndOthers) {
    Announcements ann;
    Started s;
    Peer a(s.port), b(s.port);
    a.send("a");
    b.send("b");
    ASSERT_TRUE(announced(ann, 2));
    s.manager->changeId("a", "first");
    s.manager->sendMsg("a", "lost", 4);  // the old name no longer resolves
    s.manager->sendMsg("first", "to-a", 4);
    s.manager->sendMsgToOther("first", "to-b", 4);
    s.manager->sendMsg(std::string("b\0x", 3), "zero", 4);  // looked up as "b"
    EXPECT_EQ(a.receive(4), "to-a");
    EXPECT_EQ(b.receive(8), "to-bzero");
    EXPECT_EQ(a.receive(1, 0.1), "");
    EXPECT_NE(s.manager->getServer()->listClients().find(": first"), std::string::npos);
}

TEST(LocalServer, LargeSendArrivesWhole) {
    Announcements ann;
    Started s;
    Peer peer(s.port);
    peer.send("big");
    ASSERT_TRUE(announced(ann, 1));
    std::string data(4 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131);
    std::string got;
    std::thread reader([&] { got = peer.receive(data.size(), 20); });
    s.manager->sendMsg("big", data.data(), static_cast<int>(data.size()));
    reader.join();
    EXPECT_TRUE(got == data) << got.size();
    EXPECT_EQ(s.manager->getServer()->clientCount(), 1u);
}

TEST(LocalServer, StopTellsEveryReceivingPeer) {
    Announcements ann;
    Recorder rec;
    Started s;
    Peer a(s.port), b(s.port);
    a.send("a");
    b.send("b");
    ASSERT_TRUE(announced(ann, 2));
    s.manager->registerLuaCallbackForRecvData("a", 21);
    s.manager->registerLuaCallbackForRecvData("b", 22);
    ASSERT_TRUE(pumpUntil([&] { return rec.count(0) == 2; }));
    s.manager->stop();
    ASSERT_TRUE(pumpUntil([&] { return rec.count(-3) == 2; }));
    std::vector<int> closedHandlers;
    for (auto& c : rec.calls)
        if (c.code == -3) closedHandlers.push_back(c.handler);
    std::sort(closedHandlers.begin(), closedHandlers.end());
    EXPECT_EQ(closedHandlers, (std::vector<int>{21, 22}));
    a.receive(1, 2);
    EXPECT_TRUE(a.closedByServer);
    EXPECT_FALSE(Peer(s.port).connected);
}

TEST(LocalServer, PeerCloseReachesItsHandler) {
    Announcements ann;
    Recorder rec;
    Started s;
    Peer a(s.port);
    a.send("a");
    ASSERT_TRUE(announced(ann, 1));
    s.manager->registerLuaCallbackForRecvData("a", 5);
    a.send("x");
    ASSERT_TRUE(pumpUntil([&] { return rec.count(1000) == 1; }));
    a.close();
    ASSERT_TRUE(pumpUntil([&] { return rec.count(-3) == 1; }));
    EXPECT_EQ(rec.codes(), (std::vector<int>{0, 1000, -3}));
    EXPECT_EQ(s.manager->getServer()->clientCount(), 0u);
}

TEST(LocalServer, PortInUseIsReportedAndSecondStartStopsTheFirst) {
    Started s;
    ManagerMainExport* other = ManagerMainExport::create();
    EXPECT_FALSE(other->start("", s.port));
    EXPECT_NE(other->lastError().find("bind"), std::string::npos);
    other->stop();
    other->releaseSelf();

    const int firstPort = s.port;
    ASSERT_TRUE(s.manager->start("", 0));
    EXPECT_NE(s.manager->getServer()->boundPort(), firstPort);
    EXPECT_FALSE(Peer(firstPort).connected);
    EXPECT_TRUE(Peer(s.manager->getServer()->boundPort()).connected);
}

TEST(LocalServer, BindsLoopbackUnlessWidenedAndIdsKeepCounting) {
    Announcements ann;
    auto boundAddress = [](server* srv) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(srv->state()->listenSocket, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohl(a.sin_addr.s_addr);
    };
    int firstId;
    {
        Started s;
        EXPECT_EQ(boundAddress(s.manager->getServer()), INADDR_LOOPBACK);
        Peer p(s.port);
        p.send("p");
        ASSERT_TRUE(announced(ann, 1));
        firstId = s.manager->getServer()->findClient("p")->id();
    }
    ManagerMainExport::setListenAddress("0.0.0.0");
    {
        Started s;
        EXPECT_EQ(boundAddress(s.manager->getServer()), INADDR_ANY);
        Peer p(s.port);
        p.send("q");
        ASSERT_TRUE(announced(ann, 2));
        EXPECT_GT(s.manager->getServer()->findClient("q")->id(), firstId);
    }
    ManagerMainExport::setListenAddress("127.0.0.1");
    ManagerMainExport::setListenAddress("not an address");
    ManagerMainExport* m = ManagerMainExport::create();
    EXPECT_FALSE(m->start("", 0));
    m->releaseSelf();
    ManagerMainExport::setListenAddress("127.0.0.1");
}

TEST(ManagerSubExport, DefaultsDoNothingAndTestCbCallsTheFirstHandler) {
    Recorder rec;
    ManagerSubExport sub;
    EXPECT_FALSE(sub.startTcp("127.0.0.1", 1));
    EXPECT_FALSE(sub.stopTcp());
    EXPECT_FALSE(sub.sendMsgToMain("x", 1));
    sub.testCb();
    EXPECT_TRUE(rec.calls.empty());
    sub.registerLuaCallback(9, 10);
    sub.testCb();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].handler, 9);
    EXPECT_EQ(rec.calls[0].code, 2);
    EXPECT_EQ(rec.calls[0].bytes, "Ha ha ha");
}

// Larger than what the kernel buffers of a loopback connection to a peer that reads
// nothing hold (the send buffer grows to 4 MiB at most, the receive buffer stays small).
std::string bigMessage() {
    std::string data(12u << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131);
    return data;
}

TEST(LocalServer, APeerThatNeverReadsIsRemovedAtTheSendLimit) {
    {
        ManagerMainExport* fresh = ManagerMainExport::create();
        EXPECT_EQ(fresh->sendLimitMs(), 5000);
        fresh->releaseSelf();
    }
    Announcements ann;
    Started s;
    s.manager->setSendLimitMs(50);
    Peer stalled(s.port), reader(s.port);
    stalled.send("stalled");
    reader.send("reader");
    ASSERT_TRUE(announced(ann, 2));
    int removedLines = 0;
    int observer = cc::addLogObserver([&](const std::string& l) { removedLines += l.find("failed; it is removed") != std::string::npos; });
    const std::string data = bigMessage();
    s.manager->sendMsg("stalled", data.data(), static_cast<int>(data.size()));
    cc::removeLogObserver(observer);
    EXPECT_EQ(removedLines, 1);
    EXPECT_EQ(s.manager->getServer()->findClient("stalled"), nullptr);
    s.manager->sendMsg("reader", "still here", 10);
    EXPECT_EQ(reader.receive(10), "still here");
}

// Four peers that read nothing until the fifth has its whole message: sends run
// side by side and without the server's lock, so nobody waits for a stalled peer.
TEST(LocalServer, StalledPeersCostTheOthersNothing) {
    Announcements ann;
    Started s;
    s.manager->setSendLimitMs(60000); // one after another, the stalled peers would time out and be removed
    std::vector<std::unique_ptr<Peer>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(std::make_unique<Peer>(s.port));
        stalled.back()->send("stalled" + std::to_string(i));
        ASSERT_TRUE(pumpUntil([&] { return s.manager->getServer()->clientCount() == stalled.size(); }));
    }
    Peer reader(s.port);
    reader.send("reader");
    ASSERT_TRUE(announced(ann, 5));

    const std::string data = bigMessage();
    std::mutex lock;
    std::condition_variable changed;
    bool readerDone = false;
    std::size_t countSeenByReader = 0;
    std::string readerGot;
    std::vector<std::string> stalledGot(stalled.size());
    int threadsSeenByReader = 0;
    server* srv = s.manager->getServer();
    std::thread readerThread([&] {
        readerGot = reader.receive(data.size(), 60);
        std::size_t count = srv->clientCount(); // the list is not locked while sends wait
        const int threads = threadCount();       // the stalled sends still wait
        std::lock_guard<std::mutex> guard(lock);
        countSeenByReader = count;
        threadsSeenByReader = threads;
        readerDone = true;
        changed.notify_all();
    });
    std::vector<std::thread> stalledThreads;
    for (std::size_t i = 0; i < stalled.size(); ++i)
        stalledThreads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return readerDone; });
            }
            stalledGot[i] = stalled[i]->receive(data.size(), 60);
        });
    const int threadsAtSend = threadCount();
    s.manager->sendMsgToAll(data.data(), static_cast<int>(data.size()));
    readerThread.join();
    for (auto& t : stalledThreads) t.join();
    EXPECT_TRUE(readerGot == data) << readerGot.size();
    EXPECT_EQ(countSeenByReader, 5u);
    // The stalled peers are finished side by side in one wait, not on a thread each.
    EXPECT_LE(threadsSeenByReader, threadsAtSend);
    for (auto& got : stalledGot) EXPECT_TRUE(got == data) << got.size();
    EXPECT_EQ(srv->clientCount(), 5u);
}

// Names are the peers' own bytes: log lines show them escaped, handlers get them exact.
TEST(LocalServer, PeerNamesReachStandardOutputEscaped) {
    Announcements ann;
    Started s;
    const std::string names[] = {"\x1b]0;owned\x07" "evil\r\nFAKE", std::string("z\0\x1b[2J", 6)};
    testing::internal::CaptureStdout();
    Peer a(s.port);
    a.send(names[0]);
    ASSERT_TRUE(announced(ann, 1));
    Peer b(s.port);
    b.send(names[1]);
    ASSERT_TRUE(announced(ann, 2));
    s.manager->registerLuaCallbackForRecvData(names[0], 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ann.names, (std::vector<std::string>{names[0], names[1]}));
    const std::string shown[] = {"\\x1b]0;owned\\x07evil\\x0d\\x0aFAKE", "z\\x00\\x1b[2J"};
    for (const auto& name : shown) {
        EXPECT_NE(out.find(name + " has connected to the Chat."), std::string::npos) << name;
        EXPECT_NE(out.find(name + " id "), std::string::npos) << name;
        EXPECT_NE(out.find(name + " accepted "), std::string::npos) << name;
    }
    EXPECT_NE(out.find("registerLuaCallbackForRecvData   " + shown[0] + "\n"), std::string::npos);
    for (char c : {'\x1b', '\0', '\x07', '\r'}) EXPECT_EQ(out.find(c), std::string::npos) << int(c);
}

// The name wait for one test (5 s is the default the others rely on).
struct NameTimeout {
    explicit NameTimeout(int ms) { ManagerMainExport::setNameTimeoutMs(ms); }
    ~NameTimeout() { ManagerMainExport::setNameTimeoutMs(5000); }
};

// Peers that close after a name already in use, close without a name or never send
// one are removed, whatever their names, and their descriptors closed; the first
// peer of that name is left alone.
TEST(LocalServer, DeadAndNamelessPeersAreRemovedWithTheirDescriptors) {
    NameTimeout timeout(200);
    Announcements ann;
    Recorder rec;
    Started s;
    Peer keeper(s.port);
    keeper.send("dup");
    ASSERT_TRUE(announced(ann, 1));
    const int descriptorsBefore = openDescriptors();

    constexpr int kEach = 70;
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < kEach; ++i) {
        Peer dup(s.port);
        ASSERT_TRUE(dup.connected);
        dup.send("dup");
        Peer nameless(s.port);
        ASSERT_TRUE(nameless.connected);
        silent.push_back(std::make_unique<Peer>(s.port));
        ASSERT_TRUE(silent.back()->connected);
    }
    // The silent ones are announced without a name when their time is up, then dropped.
    EXPECT_TRUE(pumpUntil([&] {
        bool all = true;
        for (auto& p : silent)
            if (!p->closedByServer) all = p->receive(1, 0.001).empty() && p->closedByServer && all;
        return all;
    })) << "the server closed every silent connection";
    silent.clear();
    EXPECT_TRUE(pumpUntil([&] { return s.manager->getServer()->clientCount() == 1; }))
        << s.manager->getServer()->clientCount() << " peers left";
    EXPECT_TRUE(pumpUntil([&] { return openDescriptors() <= descriptorsBefore; }))
        << openDescriptors() - descriptorsBefore << " descriptors more than before";
    EXPECT_TRUE(pumpUntil([&] { return ann.names.size() == 1 + 3 * kEach; })) << ann.names.size();

    // The peer that came first with the name still talks both ways.
    s.manager->sendMsg("dup", "kept", 4);
    EXPECT_EQ(keeper.receive(4), "kept");
    s.manager->registerLuaCallbackForRecvData("dup", 4);
    keeper.send("back");
    ASSERT_TRUE(pumpUntil([&] { return rec.count(1000) >= 1; }));
    EXPECT_EQ(rec.receivedBytes(), "back");
}

// Connections that never send a name wait in the accept thread's poll, not on a
// thread each.
TEST(LocalServer, SilentConnectionsCostNoThreadEach) {
    NameTimeout timeout(60000);
    Announcements ann;
    Started s;
    const int threadsBefore = threadCount();
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(std::make_unique<Peer>(s.port));
        ASSERT_TRUE(silent.back()->connected);
    }
    Peer talker(s.port);
    talker.send("talker");
    ASSERT_TRUE(announced(ann, 1)); // accepted after every silent one
    EXPECT_EQ(ann.names[0], "talker");
    EXPECT_LE(threadCount(), threadsBefore + 2);
    EXPECT_EQ(s.manager->getServer()->clientCount(), 1u);
}

// Past the peer limit a connection is closed at once, with one line a second; once the
// peers held have gone, a new peer is served again.
TEST(LocalServer, ConnectionsPastThePeerLimitAreRefused) {
    EXPECT_EQ(server::kMaxPeers, 256);
    NameTimeout timeout(2000);
    Announcements ann;
    std::mutex lock;
    std::vector<std::string> refusals;
    int observer = cc::addLogObserver([&](const std::string& l) {
        std::lock_guard<std::mutex> guard(lock);
        if (l.find("refused") != std::string::npos) refusals.push_back(l);
    });
    Started s;
    constexpr int kLimit = 8;
    s.manager->getServer()->state()->peerLimit = kLimit;
    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < kLimit; ++i) held.push_back(std::make_unique<Peer>(s.port));
    for (int i = 0; i < 5; ++i) {
        Peer extra(s.port);
        ASSERT_TRUE(extra.connected); // the system's backlog takes it; the server closes it
        EXPECT_EQ(extra.receive(1, 10), "");
        EXPECT_TRUE(extra.closedByServer) << i;
    }
    EXPECT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        int said = 0;
        for (auto& l : refusals) said += std::atoi(l.c_str() + l.find("] ") + 2);
        return said == 5;
    })) << "every refusal is counted in a line";
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(refusals.at(0), "[server] 1 new connection(s) refused: 8 peers is the limit");
        EXPECT_LT(refusals.size(), 5u);
    }
    cc::removeLogObserver(observer);
    held.clear(); // closed: announced without a name, then removed
    ASSERT_TRUE(pumpUntil([&] { return ann.names.size() == kLimit && s.manager->getServer()->clientCount() == 0; }));

    Peer late(s.port);
    late.send("late");
    ASSERT_TRUE(announced(ann, kLimit + 1));
    EXPECT_EQ(ann.names.back(), "late");
    s.manager->sendMsg("late", "welcome", 7);
    EXPECT_EQ(late.receive(7), "welcome");
}

// The calls one data handler received.
std::vector<nettest::Call> callsOf(const Recorder& rec, int handler) {
    std::vector<nettest::Call> out;
    for (auto& c : rec.calls)
        if (c.handler == handler) out.push_back(c);
    return out;
}

std::string bytesOf(const Recorder& rec, int handler) {
    std::string all;
    for (auto& c : callsOf(rec, handler))
        if (c.code == 1000) all += c.bytes;
    return all;
}

// Bytes that tell where they came from and in what order.
std::string patterned(const std::string& tag, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; out.size() < size; ++i) out += tag + ":" + std::to_string(i) + ";";
    out.resize(size);
    return out;
}

// Several servers, each with many peers that have data handlers: every peer of every
// server is read by the same few threads of the process, so the count of threads does
// not grow with peers or servers. Each peer's handler still gets the opened status,
// its data in order and the closed status, and each descriptor goes at disconnect.
TEST(LocalServer, ManyNamedPeersOfManyServersCostNoThreadEach) {
    constexpr int kServers = 4;
    constexpr int kPeersEach = 48;
    constexpr int kPieces = 4;
    Announcements ann;
    Recorder rec;
    const int threadsBefore = threadCount();
    int threadsMost = threadsBefore;
    auto countThreads = [&] {
        threadsMost = std::max(threadsMost, threadCount());
        return false;
    };
    std::vector<std::unique_ptr<Started>> servers;
    for (int i = 0; i < kServers; ++i) servers.push_back(std::make_unique<Started>());
    const int descriptorsServing = openDescriptors();

    struct Named {
        std::unique_ptr<Peer> peer;
        std::string name;
        int server;
        int handler;
        std::string sent;
    };
    std::vector<Named> peers;
    for (int s = 0; s < kServers; ++s)
        for (int p = 0; p < kPeersEach; ++p) {
            Named n{std::make_unique<Peer>(servers[s]->port), "s" + std::to_string(s) + "p" + std::to_string(p), s,
                    100 + static_cast<int>(peers.size()), ""};
            ASSERT_TRUE(n.peer->connected);
            n.peer->send(n.name);
            peers.push_back(std::move(n));
        }
    ASSERT_TRUE(pumpUntil([&] { return countThreads() || ann.names.size() == peers.size(); })) << ann.names.size();
    for (auto& n : peers) servers[n.server]->manager->registerLuaCallbackForRecvData(n.name, n.handler);
    ASSERT_TRUE(pumpUntil([&] { return countThreads() || rec.count(0) == static_cast<int>(peers.size()); }));

    for (int k = 0; k < kPieces; ++k)
        for (auto& n : peers) {
            const std::string piece = patterned(n.name + "/" + std::to_string(k), 1000 + 1500 * k);
            n.peer->send(piece);
            n.sent += piece;
        }
    auto allArrived = [&] {
        for (auto& n : peers)
            if (bytesOf(rec, n.handler).size() < n.sent.size()) return false;
        return true;
    };
    ASSERT_TRUE(pumpUntil([&] { return countThreads() || allArrived(); }, 30));
    EXPECT_LE(threadsMost, threadsBefore + 2) << "threads for " << peers.size() << " peers of " << kServers
                                              << " servers";

    // Sends reach every peer of each server.
    for (int s = 0; s < kServers; ++s) {
        const std::string word = "to all of " + std::to_string(s);
        servers[s]->manager->sendMsgToAll(word.data(), static_cast<int>(word.size()));
    }
    for (auto& n : peers) EXPECT_EQ(n.peer->receive(11), "to all of " + std::to_string(n.server)) << n.name;

    for (auto& n : peers) n.peer->close();
    ASSERT_TRUE(pumpUntil([&] { return countThreads() || rec.count(-3) == static_cast<int>(peers.size()); }))
        << rec.count(-3);
    for (auto& n : peers) {
        const std::vector<nettest::Call> calls = callsOf(rec, n.handler);
        ASSERT_GE(calls.size(), 3u) << n.name;
        EXPECT_EQ(calls.front().code, 0) << n.name;
        EXPECT_EQ(calls.back().code, -3) << n.name;
        for (std::size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].code, 1000) << n.name;
        EXPECT_TRUE(bytesOf(rec, n.handler) == n.sent) << n.name;
    }
    for (auto& s : servers) EXPECT_TRUE(pumpUntil([&] { return s->manager->getServer()->clientCount() == 0; }));
    EXPECT_TRUE(pumpUntil([&] { return openDescriptors() <= descriptorsServing; }))
        << openDescriptors() - descriptorsServing << " descriptors more than before the peers came";
    EXPECT_LE(threadsMost, threadsBefore + 2);
    EXPECT_FALSE(rec.offMainThread);

    servers.clear();
    EXPECT_TRUE(pumpUntil([&] { return threadCount() <= threadsBefore; })) << threadCount() - threadsBefore;
}

// The peer sends `name`, is announced and given the data handler `handler`.
void nameAndReceive(Started& s, Announcements& ann, Peer& peer, const std::string& name, int handler) {
    peer.send(name);
    ASSERT_TRUE(announced(ann, ann.names.size() + 1));
    s.manager->registerLuaCallbackForRecvData(name, handler);
}

// A peer whose queue is full is no longer read (TCP holds it back) while the other
// peers are: nothing it sent is lost or reordered once the frames deliver again.
TEST(LocalServer, AFloodingPeerIsHeldBackWhileTheOthersAreRead) {
    Announcements ann;
    Recorder rec;
    Started s;
    Peer flood(s.port), other(s.port);
    ASSERT_NO_FATAL_FAILURE(nameAndReceive(s, ann, flood, "flood", 1));
    ASSERT_NO_FATAL_FAILURE(nameAndReceive(s, ann, other, "other", 2));
    SocketCallback* floodQueue = s.manager->getServer()->findClient("flood")->callback();
    SocketCallback* otherQueue = s.manager->getServer()->findClient("other")->callback();
    ASSERT_TRUE(floodQueue && otherQueue);

    const std::string data = patterned("flood", 4u << 20);
    std::thread writer([&] { flood.send(data); });
    // No frames run: nothing is delivered, so the queue fills to its limit and stays there.
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return floodQueue->room()->bytes() >= SocketCallback::kByteLimit; }));
    other.send("still read");
    EXPECT_TRUE(waitFor([&] { return otherQueue->queuedCount() == 2; })) << otherQueue->queuedCount();
    EXPECT_LE(floodQueue->room()->bytes(), SocketCallback::kByteLimit + server::kReceiveSize);

    ASSERT_TRUE(pumpUntil([&] { return bytesOf(rec, 1).size() >= data.size(); }, 30)) << bytesOf(rec, 1).size();
    writer.join();
    EXPECT_TRUE(bytesOf(rec, 1) == data);
    EXPECT_EQ(bytesOf(rec, 2), "still read");
    EXPECT_EQ(callsOf(rec, 1).front().code, 0);
}

// A peer that is not read because its queue is full still hears the server stop, and
// the stop does not wait for its queue to drain.
TEST(LocalServer, StopReachesAPeerHeldBackByItsQueue) {
    Announcements ann;
    Recorder rec;
    Started s;
    Peer flood(s.port);
    ASSERT_NO_FATAL_FAILURE(nameAndReceive(s, ann, flood, "flood", 1));
    SocketCallback* queue = s.manager->getServer()->findClient("flood")->callback();
    std::thread writer([&] {
        const std::string chunk(64 << 10, 'f');
        while (::send(flood.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    for (int i = 0; i < 10000 && queue->room()->bytes() < SocketCallback::kByteLimit; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(queue->room()->bytes(), SocketCallback::kByteLimit);
    s.manager->stop();
    writer.join(); // the server shut the connection down: the writer's send fails
    ASSERT_TRUE(pumpUntil([&] { return rec.count(-3) == 1; }, 30));
    EXPECT_EQ(rec.calls.front().code, 0);
    EXPECT_EQ(rec.calls.back().code, -3);
}

} // namespace
