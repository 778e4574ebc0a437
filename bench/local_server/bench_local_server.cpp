// sendMsgToAll to 8 loopback peers beside bare send() calls to 8 loopback connections
// (same bytes, same draining readers): the cost of the peer list, its lock and the
// complete-send loop.
#include "engine/scene/Director.h"
#include "net/ManagerMainExport.h"
#include "tests/net/NetTestSupport.h"
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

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
    void send(const std::string& bytes) { ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void drain() {
        _reader = std::thread([fd = _fd] {
            char buf[65536];
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
        });
    }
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
    manager->start("", 0);
    const int port = manager->getServer()->boundPort();
    std::vector<std::unique_ptr<DrainedPeer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<DrainedPeer>(port));
        peers.back()->send("peer" + std::to_string(i));
    }
    nettest::pumpUntil([&] { return manager->getServer()->clientCount() == kPeers; });
    for (auto& p : peers) p->drain();
    for (auto _ : state) manager->sendMsgToAll(data.data(), static_cast<int>(data.size()));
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
        accepted.push_back(::accept(listenFd, nullptr, nullptr));
        peers.back()->drain();
    }
    for (auto _ : state)
        for (int fd : accepted) benchmark::DoNotOptimize(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()) * kPeers);
    for (int fd : accepted) ::shutdown(fd, SHUT_RDWR);
    peers.clear();
    for (int fd : accepted) ::close(fd);
    ::close(listenFd);
}

BENCHMARK(BM_SendMsgToAll)->Arg(64)->Arg(4096);
BENCHMARK(BM_BareSends)->Arg(64)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
