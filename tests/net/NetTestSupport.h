// Shared by the network tests: a loopback TCP peer, a recording script-handler invoker and a frame pump.
#pragma once
#include "engine/scene/Director.h"
#include "net/SocketCallback.h"
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nettest {

// One handler call as the script would see it.
struct Call {
    int handler;
    int argc;
    int code;
    int value1;
    int value2;
    std::string bytes;
};

// Installs an invoker that records every call; checks that calls happen on the main thread.
class Recorder {
public:
    Recorder() : _main(std::this_thread::get_id()) {
        SocketCallback::setHandlerInvoker([this](int handler, const SocketHandlerArgs& a) {
            if (std::this_thread::get_id() != _main) offMainThread = true;
            calls.push_back({handler, a.argc, a.code, a.value1, a.value2, std::string(a.bytes, a.length)});
            if (onCall) onCall(calls.back());
        });
    }
    ~Recorder() { SocketCallback::setHandlerInvoker(nullptr); }

    std::vector<int> codes() const {
        std::vector<int> out;
        for (auto& c : calls) out.push_back(c.code);
        return out;
    }
    int count(int code) const {
        int n = 0;
        for (auto& c : calls) n += c.code == code;
        return n;
    }
    std::string receivedBytes() const {
        std::string all;
        for (auto& c : calls)
            if (c.code == 1000) all += c.bytes;
        return all;
    }

    std::vector<Call> calls;
    std::function<void(const Call&)> onCall;
    bool offMainThread = false;

private:
    std::thread::id _main;
};

// Runs frames until `done` holds or `seconds` pass; returns `done()`.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        cc::Director::getInstance()->mainLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
}

// Entries in a /proc folder of this process: its open descriptors or its threads.
inline int procEntries(const char* folder) {
    DIR* dir = ::opendir(folder);
    if (!dir) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
    return n;
}
// Without the listing's own descriptor.
inline int openDescriptors() { return procEntries("/proc/self/fd") - 1; }
inline int threadCount() { return procEntries("/proc/self/task"); }

inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A client socket connected to 127.0.0.1:port; `connected` says whether the connect succeeded.
inline int connectLoopback(int port, bool* connected = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopbackAddress(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (connected) *connected = ok;
    return fd;
}

// A port on 127.0.0.1 where nothing listens (bound once, then released).
inline int deadPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A listening socket on 127.0.0.1 with a port the system chose.
inline int listenLoopback(int backlog, int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// A TCP peer on 127.0.0.1: accepts connections and runs `serve` for each on its
// own thread (echo by default). Stops and joins everything on destruction.
class LoopbackServer {
public:
    using Serve = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    explicit LoopbackServer(Serve serve = echo) : _serve(std::move(serve)) {
        _listen = listenLoopback(16, &_port);
        _acceptor = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackServer() {
        _stopping = true;
        _acceptor.join();
        closeClients();
        for (auto& t : _workers) t.join();
        ::close(_listen);
        for (int fd : _clients) ::close(fd);
    }

    int port() const { return _port; }
    int accepted() const { return _accepted; }

    // Shuts the accepted connections down: the client sees the server close.
    void closeClients() {
        std::lock_guard<std::mutex> guard(_lock);
        for (int fd : _clients) ::shutdown(fd, SHUT_RDWR);
    }

    static void echo(int fd, const std::atomic<bool>& stopping) {
        char buf[4096];
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            for (ssize_t sent = 0; sent < n;) {
                ssize_t k = ::send(fd, buf + sent, n - sent, MSG_NOSIGNAL);
                if (k <= 0) return;
                sent += k;
            }
        }
    }

private:
    void acceptLoop() {
        while (!_stopping) {
            pollfd p{_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> guard(_lock);
            _clients.push_back(fd);
            ++_accepted;
            _workers.emplace_back([this, fd] { _serve(fd, _stopping); });
        }
    }

    Serve _serve;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<int> _accepted{0};
    std::thread _acceptor;
    std::mutex _lock;
    std::vector<int> _clients;
    std::vector<std::thread> _workers;
};

} // namespace nettest
