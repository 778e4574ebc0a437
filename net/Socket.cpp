// The game client. A receive thread owns its connection's descriptor until it
// ends, so a closed descriptor's number is never reused under it; closing shuts
// the connection down, which wakes the thread at once.
#include "net/Socket.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "net/SocketConnector.h"
#include "net/SocketIo.h"
#include "platform/Thread.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

struct Socket::Connection {
    Connection(int fd, uint64_t generation) : fd(fd), generation(generation) {}
    ~Connection() { sockio::closeFd(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    const int fd;
    const uint64_t generation;
};

struct Socket::Core {
    // Guards callback, connection, ip, nextGeneration.
    std::mutex lock;
    SocketCallback* callback = nullptr;
    std::shared_ptr<Connection> connection;
    std::string ip;
    uint64_t nextGeneration = 1;

    std::atomic<int> fd{-1};
    std::atomic<int> port{-1};
    // Generation of the held connection, 0 when none: a receive thread whose
    // generation differs no longer serves the socket.
    std::atomic<uint64_t> generation{0};

    std::mutex threadsLock;
    std::condition_variable threadsEnded;
    int receiveThreads = 0; // guarded by threadsLock
    std::atomic<bool> recvThreadAlive{false};

    // Main thread only: null once the socket is gone, so late reports do nothing.
    Socket* owner = nullptr;

    void threadStarted() {
        std::lock_guard<std::mutex> guard(threadsLock);
        ++receiveThreads;
        recvThreadAlive = true;
    }
    void threadEnded() {
        std::lock_guard<std::mutex> guard(threadsLock);
        recvThreadAlive = --receiveThreads > 0;
        threadsEnded.notify_all();
    }

    // With `lock` held, after the held connection changed: a receive thread waiting
    // for room in the queue checks again whether it still serves.
    void wakeReceiverLocked() {
        if (callback) callback->room()->wake();
    }
};

namespace {

Socket* s_instance = nullptr;

cc::Scheduler* scheduler() { return cc::Director::getInstance()->getScheduler(); }

// A receive thread's end, handed to the main thread.
void postEnd(const std::shared_ptr<Socket::Core>& core, uint64_t generation, int code, const char* line);

void receiveLoop(std::shared_ptr<Socket::Core> core, std::shared_ptr<Socket::Connection> conn) {
    char buffer[Socket::kReceiveBufferSize];
    const uint64_t mine = conn->generation;
    auto serving = [&] { return core->generation.load(std::memory_order_acquire) == mine; };
    while (serving()) {
        // While the queue is over its limit nothing is read: the peer's sends
        // then wait in TCP flow control instead of in this process's memory.
        std::shared_ptr<SocketQueueRoom> room;
        {
            std::lock_guard<std::mutex> guard(core->lock);
            if (core->callback) room = core->callback->room();
        }
        if (room) {
            room->waitForRoom([&] { return !serving(); });
            if (!serving()) break;
        }
        pollfd p{conn->fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 1000);
        if (!serving()) break;
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue; // interrupted, not failed
            postEnd(core, mine, kSocketClosed, "Select error... && post");
            cc::log("Select error...");
            break;
        }
        int empty = 0;
        bool ended = false;
        for (;;) {
            ssize_t n = ::recv(conn->fd, buffer, sizeof buffer, 0);
            if (!serving()) {
                ended = true;
                break;
            }
            if (n > 0) {
                SocketMessage m = SocketMessage::received(buffer, static_cast<std::size_t>(n));
                bool queued = false;
                {
                    std::lock_guard<std::mutex> guard(core->lock);
                    if (core->callback && serving()) {
                        core->callback->push(m);
                        queued = true;
                    }
                }
                if (!queued) m.releasePayload();
                break;
            }
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) break; // wait again
                postEnd(core, mine, kSocketReceiveError, "Recv data cause en error... && post");
                cc::log("Recv data cause en error...");
                ended = true;
                break;
            }
            cc::log("No data to recv, it will try one more times...");
            if (++empty == 10) {
                postEnd(core, mine, kSocketClosed, "Server close the socket... && post");
                cc::log("Server close the socket...");
                ended = true;
                break;
            }
        }
        if (ended) break;
    }
    conn.reset(); // closes the descriptor unless the socket still holds it
    core->threadEnded();
}

void postEnd(const std::shared_ptr<Socket::Core>& core, uint64_t generation, int code, const char* line) {
    scheduler()->performFunctionInMainThread([core, generation, code, line] {
        Socket* socket = core->owner;
        if (!socket || core->generation.load() != generation) return; // closed or replaced meanwhile
        socket->closeSocket();
        {
            std::lock_guard<std::mutex> guard(core->lock);
            if (core->callback) core->callback->push(SocketMessage::status(code));
        }
        cc::log("%s", line);
    });
}

} // namespace

Socket* Socket::getInstance() {
    if (!s_instance) s_instance = new Socket();
    return s_instance;
}

Socket* Socket::existingInstance() { return s_instance; }

void Socket::purgeInstance() {
    delete s_instance;
    s_instance = nullptr;
}

Socket::Socket() : _core(std::make_shared<Core>()) { _core->owner = this; }

Socket::~Socket() {
    reset();
    cc::log("[SOCKET] delete.");
    _core->owner = nullptr;
    // Closing woke the receive threads; they end without touching this object,
    // but a clean shutdown waits for them.
    std::unique_lock<std::mutex> guard(_core->threadsLock);
    _core->threadsEnded.wait_for(guard, std::chrono::seconds(3), [&] { return _core->receiveThreads == 0; });
}

void Socket::postStatus(int code) {
    std::lock_guard<std::mutex> guard(_core->lock);
    if (_core->callback) _core->callback->push(SocketMessage::status(code));
}

int Socket::setCallback(int handler) {
    SocketCallback* cb;
    {
        std::lock_guard<std::mutex> guard(_core->lock);
        if (_core->callback)
            _core->callback->setHandler(handler);
        else
            _core->callback = SocketCallback::create(handler);
        cb = _core->callback;
    }
    if (cb) cb->startTicking();
    return 0;
}

SocketCallback* Socket::getCallback() const {
    std::lock_guard<std::mutex> guard(_core->lock);
    return _core->callback;
}

// Under the socket's lock the connected status is queued before the receive
// thread can queue data.
void Socket::adopt(int fd, const std::string& ip, int port) {
    std::lock_guard<std::mutex> guard(_core->lock);
    if (_core->connection) ::shutdown(_core->connection->fd, SHUT_RDWR);
    auto conn = std::make_shared<Connection>(fd, _core->nextGeneration++);
    _core->connection = conn;
    _core->ip = ip;
    _core->port = port;
    _core->fd = fd;
    _core->generation.store(conn->generation, std::memory_order_release);
    _core->wakeReceiverLocked();
    if (_core->callback) _core->callback->push(SocketMessage::status(kSocketConnected));
    _core->threadStarted();
    platform::startThread(receiveLoop, _core, std::move(conn)).detach();
}

// A connect is refused, when the script asks so, while an old receive thread still runs.
bool Socket::refusedWhileReceiving() {
    if (!_waitForThreadFinishWhenConnect || !isRecvThreadAlive()) return false;
    postStatus(kSocketFailed);
    cc::log("Recv thread is alive now...");
    return true;
}

int Socket::startSocket(const std::string& ip, int port, int handler) {
    setCallback(handler);
    if (refusedWhileReceiving()) return -1;
    // A race still under way would otherwise replace this connection when it wins.
    resetConnectors();
    closeSocket();

    in_addr address{};
    if (port < 1 || port > 65535 || !sockio::parseIPv4(ip, &address)) {
        cc::log("Socket address is not valid: %s:%d", sockio::printable(ip).c_str(), port);
        postStatus(kSocketFailed);
        return -2;
    }
    int fd = sockio::openTcp();
    if (fd < 0) return -1;
    if (!sockio::connectTcp(fd, sockio::makeAddress(address, static_cast<uint16_t>(port)), _connectLimitMs)) {
        cc::log("client socket connect error...");
        sockio::closeFd(fd);
        postStatus(kSocketFailed);
        return -2;
    }
    adopt(fd, std::string(), -1);
    cc::log("Socket is connect finish...");
    return 0;
}

int Socket::startSocketAsyn(const std::vector<std::string>& entries, int handler, bool useDns) {
    resetConnectors();
    setCallback(handler);
    if (refusedWhileReceiving()) return -1;
    closeSocket();
    _currentConnector = SocketConnector::create();
    _currentConnector->setTimeout(_connectTimeout);
    int started = _currentConnector->connect(
        entries, [this](bool connected, int fd, const Connector* attempt) { onConnected(connected, fd, attempt); },
        useDns);
    return started > 0 ? 0 : -1;
}

// Runs with the race's lock held, so the race cannot be abandoned meanwhile.
void Socket::onConnected(bool connected, int fd, const Connector* attempt) {
    if (!connected) {
        closeSocket();
        postStatus(kSocketFailed);
        return;
    }
    adopt(fd, attempt ? attempt->host() : std::string(), attempt ? attempt->port() : -1);
}

void Socket::resetConnectors() {
    if (!_currentConnector) return;
    // Attempts still running hold the race's shared state and close what they
    // connect; nothing reaches this socket after deactivate returns.
    _currentConnector->deactivate();
    _currentConnector->stopTimeoutTick();
    _currentConnector->release();
    _currentConnector = nullptr;
}

int Socket::sendMsg(const char* bytes, int length) {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> guard(_core->lock);
        conn = _core->connection;
    }
    if (!conn || length < 0 || (!bytes && length > 0)) {
        postStatus(kSocketFailed);
        return -1;
    }
    // Bounded: the main thread waits at most the send limit for a server that does not read.
    std::size_t sent = 0;
    if (!sockio::sendAll(conn->fd, bytes, static_cast<std::size_t>(length), _sendLimitMs, &sent)) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            cc::log("[Warning] socket send gave up after %d ms: %zu of %d bytes sent.", _sendLimitMs, sent, length);
        // A stream that holds part of a message cannot carry the next one.
        if (sent > 0) closeSocket();
        postStatus(kSocketFailed);
        return -1;
    }
    return 0;
}

int Socket::closeSocket() {
    std::lock_guard<std::mutex> guard(_core->lock);
    if (!_core->connection) return 0;
    // The receive thread wakes and ends; the descriptor closes with its last holder.
    ::shutdown(_core->connection->fd, SHUT_RDWR);
    _core->connection.reset();
    _core->generation.store(0, std::memory_order_release);
    _core->wakeReceiverLocked();
    _core->fd = -1;
    _core->port = -1;
    _core->ip.clear();
    cc::log("Socket is close finish...");
    return 0;
}

int Socket::reset() {
    SocketCallback* cb;
    {
        std::lock_guard<std::mutex> guard(_core->lock);
        cb = _core->callback;
        _core->callback = nullptr;
    }
    if (cb) {
        cb->setEnabled(false);
        cb->setHandler(-1);
        cb->stopTicking();
        cb->release();
    }
    resetConnectors();
    closeSocket();
    return 0;
}

int Socket::executeAllCallback() {
    SocketCallback* cb = getCallback();
    return cb ? cb->deliverAll() : 0;
}

std::string Socket::getIp() const {
    std::lock_guard<std::mutex> guard(_core->lock);
    return _core->ip;
}

int Socket::getPort() const { return _core->port; }
int Socket::getFd() const { return _core->fd; }
bool Socket::isRecvThreadAlive() const { return _core->recvThreadAlive; }
