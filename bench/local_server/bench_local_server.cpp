// sendMsgToAll to 8 loopback peers beside bare send() calls to 8 loopback connections
// (same bytes, same draining readers): the cost of the peer list, its lock and the
// complete-send loop.
// BM_ReceiveFromPeers: N named peers spread over N / 256 servers (the peer limit of one),
// each with a data handler, each sending one 64-byte block; timed until every block has
// reached its handler on the main thread. Beside it BM_BareReceives, the same blocks on
// the same kind of connections read by one epoll loop with no server. Compare
// t(8N)/t(N): about 8 where an event costs the same however many peers there are (one
// serving thread for them all).
#include "engine/scene/Director.h"
#include "net/ManagerMainExport.h"
#include "tests/net/NetTestSupport.h"
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <sys/epoll.h>
#include <thread>
#include <vector>

namespace {

// Measures sending to a few loopback connections and receiving from many, once through the server
// and once with bare socket calls. DrainedPeer is the client end in every case, and both ends live
// in this process. The server cases connect their peers, send each name as the first message, and
// wait until the server counts them all before the timed loop. Teardown order matters because
// reader threads and the handler invoker use sockets and locals of the running case.
constexpr int kPeers = 8;

// A connection whose reader thread throws away what arrives until the other side closes.
class DrainedPeer {
public:
    explicit DrainedPeer(int port) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // MSG_NOSIGNAL turns a send to a closed connection into an error return instead of a SIGPIPE
    // that would end the process.
    void send(const std::string& bytes) { ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Optional, and at most once per peer: assigning over a running std::thread terminates the
    // program. The receiving cases never call it, since nothing is sent back to their peers. The
    // thread copies the descriptor, not the object.
    void drain() {
        _reader = std::thread([fd = _fd] {
            char buf[65536];
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
        });
    }
    // Shutdown comes first because it wakes a reader blocked in recv, without which the join could
    // wait forever. Closing comes last, so the descriptor number cannot be reused while the reader
    // still holds it.
    ~DrainedPeer() {
        ::shutdown(_fd, SHUT_RDWR);
        if (_reader.joinable()) _reader.join();
        ::close(_fd);
    }
    int fd() const { return _fd; }

private:
    int _fd = -1;
    std::thread _reader;
};

void BM_SendMsgToAll(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
    cc::Director::getInstance();
    ManagerMainExport* manager = ManagerMainExport::create();
    // Port 0 lets the system pick a free port, which is why the real one is read back below.
    manager->start("", 0);
    const int port = manager->getServer()->boundPort();
    std::vector<std::unique_ptr<DrainedPeer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<DrainedPeer>(port));
        peers.back()->send("peer" + std::to_string(i));
    }
    // With fewer than 8 peers counted, a pass would send less than the byte total below claims.
    nettest::pumpUntil([&] { return manager->getServer()->clientCount() == kPeers; });
    // Without readers the receive buffers would fill up, and the sends would measure that instead.
    for (auto& p : peers) p->drain();
    for (auto _ : state) manager->sendMsgToAll(data.data(), static_cast<int>(data.size()));
    // Each pass counts the data once per peer: 64 bytes to 8 peers is 512.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()) * kPeers);
    manager->releaseSelf();
    peers.clear();
    nettest::pumpFor(0.01);
}

void BM_BareSends(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
    int port = 0;
    int listenFd = nettest::listenLoopback(kPeers, &port);
    std::vector<std::unique_ptr<DrainedPeer>> peers;
    std::vector<int> accepted;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<DrainedPeer>(port));
        // The kernel completes the connection from the listen queue, so connect and accept can
        // follow each other on one thread.
        accepted.push_back(::accept(listenFd, nullptr, nullptr));
        peers.back()->drain();
    }
    for (auto _ : state)
        for (int fd : accepted) benchmark::DoNotOptimize(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()) * kPeers);
    // Ends the stream towards each peer, so its reader's recv returns 0 before the destructors
    // join the threads.
    for (int fd : accepted) ::shutdown(fd, SHUT_RDWR);
    peers.clear();
    for (int fd : accepted) ::close(fd);
    ::close(listenFd);
}

constexpr std::size_t kBlock = 64;

void BM_ReceiveFromPeers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Director* director = cc::Director::getInstance();
    std::size_t received = 0;
    int opened = 0;
    // Counts payload bytes rather than calls, since TCP may merge or split blocks. The lambda
    // refers to locals of this function, so it must be unset before returning. The plain counters
    // need no lock because handlers run on the main thread.
    SocketCallback::setHandlerInvoker([&](int, const SocketHandlerArgs& a) {
        if (a.code == 1000) received += a.length;
        opened += a.code == 0;
    });
    std::vector<ManagerMainExport*> managers;
    std::vector<std::unique_ptr<DrainedPeer>> peers;
    for (int i = 0; i < n; ++i) {
        // Starts another server whenever the last is full: at a limit of 256, 2048 peers need 8
        // servers.
        if (i % server::kMaxPeers == 0) {
            managers.push_back(ManagerMainExport::create());
            managers.back()->start("", 0);
        }
        peers.push_back(std::make_unique<DrainedPeer>(managers.back()->getServer()->boundPort()));
        peers.back()->send("p" + std::to_string(i));
    }
    auto held = [&] {
        std::size_t all = 0;
        for (auto* m : managers) all += m->getServer()->clientCount();
        return all;
    };
    nettest::pumpUntil([&] { return held() == static_cast<std::size_t>(n); }, 60);
    // Division finds the server a peer was connected to: with a limit of 256, peer 300 is on
    // server 1. The name must match the one sent above.
    for (int i = 0; i < n; ++i)
        managers[static_cast<std::size_t>(i / server::kMaxPeers)]->registerLuaCallbackForRecvData("p" + std::to_string(i), 1);
    // Waits for one code 0 call per peer, so registration is over before timing starts.
    nettest::pumpUntil([&] { return opened == n; }, 60);
    const std::string block(kBlock, 'x');
    for (auto _ : state) {
        // The total is never reset, so each pass aims past its current value: 256 peers add 16384
        // bytes.
        const std::size_t goal = received + kBlock * static_cast<std::size_t>(n);
        for (auto& p : peers) p->send(block);
        while (received < goal) director->mainLoop(0);
    }
    state.SetItemsProcessed(state.iterations() * n);
    for (auto* m : managers) m->releaseSelf();
    peers.clear();
    nettest::pumpFor(0.05);
    // Runs after the last pump, so handlers called during teardown still find the counters alive.
    SocketCallback::setHandlerInvoker(nullptr);
}

void BM_BareReceives(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int port = 0;
    int listenFd = nettest::listenLoopback(SOMAXCONN, &port);
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<std::unique_ptr<DrainedPeer>> peers;
    std::vector<int> accepted;
    for (int i = 0; i < n; ++i) {
        peers.push_back(std::make_unique<DrainedPeer>(port));
        accepted.push_back(::accept(listenFd, nullptr, nullptr));
        epoll_event ev{};
        // Level-triggered: a socket with unread bytes is reported again by the next wait, so one
        // recv per event is enough.
        ev.events = EPOLLIN;
        ev.data.fd = accepted.back();
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, accepted.back(), &ev);
    }
    const std::string block(kBlock, 'x');
    // One wait returns at most 256 sockets, so 2048 peers take at least 8 waits per pass.
    std::vector<epoll_event> ready(256);
    char buffer[4096];
    for (auto _ : state) {
        for (auto& p : peers) p->send(block);
        std::size_t received = 0;
        while (received < kBlock * static_cast<std::size_t>(n)) {
            // A timeout gives 0 and an error -1; either way the inner loop is skipped and the wait
            // repeated.
            const int k = ::epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 1000);
            for (int i = 0; i < k; ++i) {
                const ssize_t got = ::recv(ready[static_cast<std::size_t>(i)].data.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0) received += static_cast<std::size_t>(got);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    // No reader threads were started here, so the peers can go without shutting down the accepted
    // ends first.
    peers.clear();
    for (int fd : accepted) ::close(fd);
    ::close(epoll);
    ::close(listenFd);
}

BENCHMARK(BM_SendMsgToAll)->Arg(64)->Arg(4096);
BENCHMARK(BM_BareSends)->Arg(64)->Arg(4096);
// Wall time, because the serving thread's work would not show in the main thread's CPU time. With
// both ends in this process, 2048 peers need over 4096 descriptors.
BENCHMARK(BM_ReceiveFromPeers)->Arg(256)->Arg(2048)->UseRealTime();
BENCHMARK(BM_BareReceives)->Arg(256)->Arg(2048)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
