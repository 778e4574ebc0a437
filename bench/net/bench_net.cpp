// Loopback peer to Lua handler: messages/s and MB/s beside a bare recv loop;
// frame cost of 100 idle connections beside an empty frame and 100 no-op ticks.
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include "net/Socket.h"
#include "tests/net/NetTestSupport.h"
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Times a 16 MiB stream from a peer thread on the loopback, once through a plain recv loop and
// once through the Socket client into a Lua handler, then the cost of a frame with nothing to do,
// with 100 no-op callbacks or with 100 silent connections. The peer starts its thread on
// construction, serves one connection after another and ends when destroyed. Frames are driven by
// hand through the shared director. The handler invoker is set by a static call, so the two cases
// that set it clear it before they end.
constexpr std::size_t kRecord = 8;               // one script message
// 16 x 1,048,576 = 16,777,216 bytes, which is 2,097,152 records of 8 bytes.
constexpr std::size_t kTransfer = 16u << 20;     // bytes per iteration

// Accepts connections; each gets `perConnection` bytes of 8-byte records, or stays idle when 0.
class Peer {
public:
    // The socket and port are filled in before the thread starts, because run() accepts on _listen
    // at once.
    explicit Peer(std::size_t perConnection) : _bytes(perConnection) {
        _listen = nettest::listenLoopback(256, &_port);
        _thread = std::thread([this] { run(); });
    }
    // Shutting the listening socket down makes the blocked accept fail, which ends run(). The
    // descriptors are closed after the join, so _idle is read here when no other thread can still
    // add to it.
    ~Peer() {
        ::shutdown(_listen, SHUT_RDWR);
        _thread.join();
        ::close(_listen);
        for (int fd : _idle) ::close(fd);
    }
    int port() const { return _port; }

private:
    void run() {
        std::vector<char> chunk(64 * 1024);
        // 8 divides 64 KiB evenly, so the chunk holds 8192 whole records and the last memcpy stops
        // at its end.
        for (std::size_t i = 0; i < chunk.size(); i += kRecord) std::memcpy(&chunk[i], "rec-8-b!", kRecord);
        for (;;) {
            int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) return;
            if (_bytes == 0) {
                // Held open with nothing sent, because closing it would end the connection the
                // idle case wants to keep.
                _idle.push_back(fd);
                continue;
            }
            for (std::size_t sent = 0; sent < _bytes;) {
                // The min trims the last send to what is left, so the total stops at _bytes: 16
                // MiB is 256 full chunks when each send takes all it is given. MSG_NOSIGNAL turns
                // a client that hung up into an error return where SIGPIPE would end the process.
                ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), _bytes - sent), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    }
    std::size_t _bytes;
    int _listen;
    int _port;
    std::thread _thread;
    std::vector<int> _idle;
};

// Baseline: the same stream read by a bare loop with the client's 2048-byte reads.
void BM_BareRecvLoop(benchmark::State& state) {
    Peer peer(kTransfer);
    char buffer[2048];
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(peer.port()));
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        std::size_t got = 0;
        // The peer closes after its last byte, so a return of 0 marks the end of the stream.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got += static_cast<std::size_t>(n);
        ::close(fd);
        if (got != kTransfer) state.SkipWithError("short stream");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTransfer / kRecord));
}
// Wall time, because part of the work is done by the peer's thread, which this thread's CPU time
// leaves out.
BENCHMARK(BM_BareRecvLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client: receive thread, queue, per-frame drain, and a Lua handler that
// takes (code, bytes) and counts the bytes, called the way the binding calls it.
void BM_SocketToLuaHandler(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "received = 0; calls = 0; return function(code, data) "
                    "calls = calls + 1; if code == 1000 then received = received + #data end end");
    int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    SocketCallback::setHandlerInvoker([L, handlerRef](int, const SocketHandlerArgs& a) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        lua_pushinteger(L, a.code);
        // The pushes must add up to a.argc, which lua_pcall takes off the stack with the function:
        // code and bytes make 2, the two values between them make 4.
        if (a.argc == 4) {
            lua_pushinteger(L, a.value1);
            lua_pushinteger(L, a.value2);
        }
        lua_pushlstring(L, a.bytes, a.length);
        lua_pcall(L, a.argc, 1, 0);
        // Drops the result, or the error message of a failed call. It empties the whole stack, so
        // nothing may be left on L across a frame.
        lua_settop(L, 0);
    });
    auto received = [L] {
        lua_getglobal(L, "received");
        auto n = static_cast<std::size_t>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return n;
    };
    Peer peer(kTransfer);
    cc::Director* director = cc::Director::getInstance();
    Socket socket;
    double calls = 0;
    for (auto _ : state) {
        // Only the byte count starts again at each iteration; calls keeps adding up, and its rate
        // is taken over the whole run.
        lua_pushinteger(L, 0);
        lua_setglobal(L, "received");
        if (socket.startSocket("127.0.0.1", peer.port(), 1) != 0) state.SkipWithError("connect failed");
        while (received() < kTransfer) director->mainLoop();
    }
    lua_getglobal(L, "calls");
    calls = lua_tonumber(L, -1);
    lua_pop(L, 1);
    state.counters["handler_calls_per_second"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTransfer / kRecord));
    // The invoker captures L and the handler's registry reference, so it has to be gone before
    // lua_close.
    socket.reset();
    SocketCallback::setHandlerInvoker(nullptr);
    lua_close(L);
}
BENCHMARK(BM_SocketToLuaHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frame cost: an empty frame, 100 no-op per-frame callbacks, 100 idle connections.
void BM_FrameEmpty(benchmark::State& state) {
    cc::Director* director = cc::Director::getInstance();
    for (auto _ : state) director->mainLoop();
}
BENCHMARK(BM_FrameEmpty);

void BM_Frame100NoopTicks(benchmark::State& state) {
    cc::Director* director = cc::Director::getInstance();
    std::vector<int> targets(100);
    // Each int lends only its address, which makes 100 separate targets under one name. The vector
    // must not grow before the unschedule calls, which pass the same addresses.
    for (int& t : targets) director->getScheduler()->schedule([](float) {}, &t, 0.0f, false, "noop");
    for (auto _ : state) director->mainLoop();
    for (int& t : targets) director->getScheduler()->unschedule("noop", &t);
}
BENCHMARK(BM_Frame100NoopTicks);

void BM_Frame100IdleConnections(benchmark::State& state) {
    SocketCallback::setHandlerInvoker([](int, const SocketHandlerArgs&) {});
    Peer peer(0);
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < 100; ++i) {
        sockets.push_back(std::make_unique<Socket>());
        if (sockets.back()->startSocket("127.0.0.1", peer.port(), 1) != 0) state.SkipWithError("connect failed");
    }
    cc::Director* director = cc::Director::getInstance();
    director->mainLoop(); // deliver the connected statuses
    for (auto _ : state) director->mainLoop();
    // The clients go while the peer still lives; it closes its own ends when it leaves scope after
    // this.
    sockets.clear();
    SocketCallback::setHandlerInvoker(nullptr);
}
BENCHMARK(BM_Frame100IdleConnections);

} // namespace

BENCHMARK_MAIN();
