// The local server. Descriptors are shut down, never closed, while a thread may
// still use them: a peer's descriptor closes with its last holder, the listening
// one once the accept thread has been joined. One accept thread per server accepts,
// reads the names of new peers and watches the peers that have no receive thread,
// all in one poll, so a flood of connections costs descriptors up to the peer limit
// and no thread.
#include "net/ManagerMainExport.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "net/SocketIo.h"
#include "platform/Thread.h"
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> s_nextClientId{0};

std::mutex s_settingsLock;
std::string s_listenAddress = "127.0.0.1";
std::atomic<int> s_nameTimeoutMs{5000};

ManagerMainExport::AcceptInvoker& acceptInvoker() {
    static ManagerMainExport::AcceptInvoker s_invoker;
    return s_invoker;
}

cc::Scheduler* scheduler() { return cc::Director::getInstance()->getScheduler(); }

// The peers are looked up by the given name up to its first zero byte.
bool sameName(const Client& client, const std::string& name) { return client.name() == std::string(name.c_str()); }

void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Peers whose send fails (or times out) leave the list.
void removeFailed(server::State& state, const std::vector<std::shared_ptr<Client>>& failed) {
    for (auto& c : failed) {
        cc::log("[server] send to peer %d failed; it is removed.", c->id());
        state.removeClient(c.get());
    }
}

// The SocketCallback of a destroyed peer, finished on the main thread: what its
// receive thread queued last (the closed status) is still delivered.
void retireCallback(cc::Scheduler* scheduler, SocketCallback* callback) {
    scheduler->performFunctionInMainThread([callback] {
        if (callback->isEnabled()) callback->deliverAll();
        callback->setEnabled(false);
        callback->setHandler(-1);
        callback->stopTicking();
        callback->release();
    });
}

using Clock = std::chrono::steady_clock;

// The accept thread's work: new connections, the names they send, and the end of
// peers that nothing else reads from. Everything waits in one poll.
class AcceptLoop {
public:
    AcceptLoop(std::shared_ptr<server::State> state, server::Announce announce, int nameTimeoutMs)
        : _state(std::move(state)), _announce(std::move(announce)), _timeout(std::chrono::milliseconds(nameTimeoutMs)) {}
    ~AcceptLoop() {
        for (auto& w : _waiting) sockio::closeFd(w.fd);
    }

    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            const Clock::time_point now = Clock::now();
            expire(now);
            if (stopped()) break;
            fds.clear();
            fds.push_back({_state->wakeFd, POLLIN, 0});
            fds.push_back({now >= _listenPausedUntil ? _state->listenSocket : -1, POLLIN, 0});
            for (auto& w : _waiting) fds.push_back({w.fd, POLLIN, 0});
            for (auto& p : _idle) fds.push_back({p.ended ? -1 : p.client->fd(), POLLRDHUP, 0});
            const int ready = ::poll(fds.data(), fds.size(), waitMs(now));
            if (ready < 0) {
                if (errno == EINTR) continue;
                cc::log("[server] poll: %s", std::strerror(errno));
                break;
            }
            if (fds[0].revents) {
                eventfd_t drained;
                ::eventfd_read(_state->wakeFd, &drained);
            }
            if (stopped()) break;
            const Clock::time_point after = Clock::now();
            const std::size_t firstIdle = 2 + _waiting.size();
            for (std::size_t i = 0; i < _idle.size(); ++i)
                if (fds[firstIdle + i].revents) ended(_idle[i], after);
            readNames(fds.data() + 2, after);
            if (fds[1].revents && !acceptNew(after)) break;
        }
    }

private:
    // A connection whose name is awaited.
    struct Waiting {
        int fd;
        Clock::time_point deadline;
    };
    // A peer without a receive thread. It is removed at `expires` unless the script
    // gives it a data handler first.
    struct Idle {
        std::shared_ptr<Client> client;
        bool ended;  // the peer closed (or failed); no longer polled
        Clock::time_point expires;
    };

    static constexpr int kAcceptsPerPass = 64;

    bool stopped() const {
        std::lock_guard<std::mutex> guard(_state->lock);
        return _state->stopped;
    }

    void ended(Idle& peer, Clock::time_point now) {
        peer.ended = true;
        peer.expires = now + _timeout;
    }

    // Names that did not come in time, peers kept long enough, refusals not yet said.
    void expire(Clock::time_point now) {
        for (std::size_t i = 0; i < _waiting.size();) {
            if (_waiting[i].deadline > now) {
                ++i;
                continue;
            }
            const int fd = _waiting[i].fd;
            _waiting.erase(_waiting.begin() + static_cast<std::ptrdiff_t>(i));
            addPeer(fd, std::string(), false, now + _timeout);
        }
        for (std::size_t i = 0; i < _idle.size();) {
            Idle& peer = _idle[i];
            const bool gone = peer.client->removed() || peer.client->hasReceiveThread();
            if (!gone && peer.expires > now) {
                ++i;
                continue;
            }
            if (!gone) _state->removeClient(peer.client.get());
            _idle.erase(_idle.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (_refusedUnsaid > 0 && now >= _refusalSaid + std::chrono::seconds(1)) sayRefusals(now);
    }

    // Until the next deadline, or -1 when there is none.
    int waitMs(Clock::time_point now) const {
        Clock::time_point next = Clock::time_point::max();
        for (auto& w : _waiting) next = std::min(next, w.deadline);
        for (auto& p : _idle) next = std::min(next, p.expires);
        if (_refusedUnsaid > 0) next = std::min(next, _refusalSaid + std::chrono::seconds(1));
        if (now < _listenPausedUntil) next = std::min(next, _listenPausedUntil);
        if (next == Clock::time_point::max()) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
    }

    // `polled` holds the waiting connections' poll results, in order.
    void readNames(const pollfd* polled, Clock::time_point now) {
        std::vector<Waiting> still;
        std::vector<Waiting> waiting;
        waiting.swap(_waiting);
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            const int fd = waiting[i].fd;
            if (!polled[i].revents) {
                still.push_back(waiting[i]);
                continue;
            }
            char name[server::kMaxNameLength];
            const ssize_t n = ::recv(fd, name, sizeof name, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                still.push_back(waiting[i]);
                continue;
            }
            // Nothing received (the peer closed or failed): the empty name, as the
            // peer is still announced; it is removed once it has been kept long enough.
            if (n > 0)
                addPeer(fd, std::string(name, static_cast<std::size_t>(n)), false, Clock::time_point::max());
            else
                addPeer(fd, std::string(), true, now + _timeout);
        }
        _waiting.swap(still);
    }

    void addPeer(int fd, const std::string& name, bool ended, Clock::time_point expires) {
        std::shared_ptr<Client> client;
        {
            std::lock_guard<std::mutex> guard(_state->lock);
            if (!_state->stopped) {
                client = std::make_shared<Client>(fd, name, _state->scheduler);
                _state->clients.push_back(client);
            }
        }
        if (!client) {
            sockio::closeFd(fd);
            return;
        }
        writeOut(sockio::printable(name) + " has connected to the Chat.\n>");
        _announce(client, name);
        _idle.push_back({std::move(client), ended, expires});
    }

    // False when the listening socket fails for good.
    bool acceptNew(Clock::time_point now) {
        for (int i = 0; i < kAcceptsPerPass; ++i) {
            const int fd = ::accept4(_state->listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                // Out of descriptors or similar: try again shortly rather than spin or give up.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    _listenPausedUntil = now + std::chrono::milliseconds(50);
                    return true;
                }
                return false;
            }
            std::size_t held = _waiting.size();
            {
                std::lock_guard<std::mutex> guard(_state->lock);
                held += _state->clients.size();
            }
            if (held >= static_cast<std::size_t>(std::max(0, _state->peerLimit.load()))) {
                sockio::closeFd(fd);
                ++_refusedUnsaid;
                if (!_refusalsSaidOnce || now >= _refusalSaid + std::chrono::seconds(1)) sayRefusals(now);
                continue;
            }
            _waiting.push_back({fd, now + _timeout});
            writeOut("A client has joined the server.\n>" + std::to_string(fd) + std::to_string(fd) +
                     " is wait for name.\n>");
        }
        return true;
    }

    void sayRefusals(Clock::time_point now) {
        cc::log("[server] %zu new connection(s) refused: %d peers is the limit", _refusedUnsaid,
                _state->peerLimit.load());
        _refusedUnsaid = 0;
        _refusalsSaidOnce = true;
        _refusalSaid = now;
    }

    std::shared_ptr<server::State> _state;
    server::Announce _announce;
    const Clock::duration _timeout;
    std::vector<Waiting> _waiting;
    std::vector<Idle> _idle;
    Clock::time_point _listenPausedUntil{};
    std::size_t _refusedUnsaid = 0;
    bool _refusalsSaidOnce = false;
    Clock::time_point _refusalSaid{};
};

} // namespace

// ---- server::State ----

server::State::~State() {
    if (wakeFd >= 0) ::close(wakeFd);
}

void server::State::threadStarted() {
    std::lock_guard<std::mutex> guard(threadsLock);
    ++threads;
}

void server::State::threadEnded() {
    std::lock_guard<std::mutex> guard(threadsLock);
    --threads;
    threadsEnded.notify_all();
}

void server::State::removeLocked(Client* client) {
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        if (it->get() != client) continue;
        client->disconnect();
        clients.erase(it);
        return;
    }
}

void server::State::removeClient(Client* client) {
    std::shared_ptr<Client> keep;  // destroyed after the lock is released
    std::lock_guard<std::mutex> guard(lock);
    for (auto& c : clients)
        if (c.get() == client) keep = c;
    removeLocked(client);
}

int server::State::receive(Client* client, char* buffer) {
    ssize_t n;
    do n = ::recv(client->fd(), buffer, kReceiveSize, 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) return static_cast<int>(n);
    removeClient(client);
    return n == 0 ? -1 : -2;
}

// Without the lock: a peer that stalls holds up neither the list nor the other
// peers. What each socket takes at once goes out first; the peers left over are
// finished side by side, so the call waits at most one send limit in all.
void server::State::sendToPeers(const std::vector<std::shared_ptr<Client>>& peers, const char* bytes,
                                std::size_t length) {
    std::vector<std::shared_ptr<Client>> failed;
    struct Rest {
        Client* client;
        std::size_t sent;
        bool ok;
    };
    std::vector<Rest> rest;
    for (auto& c : peers) {
        long sent = sockio::sendAvailable(c->fd(), bytes, length);
        if (sent < 0)
            failed.push_back(c);
        else if (static_cast<std::size_t>(sent) < length)
            rest.push_back({c.get(), static_cast<std::size_t>(sent), false});
    }
    const int limitMs = sendLimitMs.load();
    auto finish = [&](Rest& r) { r.ok = sockio::sendAll(r.client->fd(), bytes + r.sent, length - r.sent, limitMs); };
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        try {
            helpers.push_back(platform::startThread(finish, std::ref(rest[i])));
        } catch (const std::system_error&) {
            finish(rest[i]); // no thread to spare: this one waits its turn
        }
    }
    if (!rest.empty()) finish(rest[0]);
    for (auto& t : helpers) t.join();
    for (auto& r : rest)
        if (!r.ok)
            for (auto& c : peers)
                if (c.get() == r.client) failed.push_back(c);
    removeFailed(*this, failed);
}

// ---- server ----

server::server(const std::string& address, int port) : _state(std::make_shared<State>()) {
    _state->scheduler = scheduler();
    in_addr bindAddress{};
    if (!sockio::parseIPv4(address, &bindAddress)) {
        _error = "listen address is not IPv4 text: " + address;
        return;
    }
    if (port < 0 || port > 65535) {
        _error = "port out of range: " + std::to_string(port);
        return;
    }
    _state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_state->wakeFd < 0) {
        _error = std::string("eventfd: ") + std::strerror(errno);
        return;
    }
    int fd = sockio::openTcp();
    if (fd < 0) {
        _error = std::string("socket: ") + std::strerror(errno);
        return;
    }
    // A restarted main instance must not wait for its old connections' TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = sockio::makeAddress(bindAddress, static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        _error = std::string("bind: ") + std::strerror(errno);
        sockio::closeFd(fd);
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 || ::listen(fd, SOMAXCONN) < 0) {
        _error = std::string("listen: ") + std::strerror(errno);
        sockio::closeFd(fd);
        return;
    }
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) _port = ntohs(a.sin_port);
    _state->listenSocket = fd;
    _active = true;
}

server::~server() {
    stop();
    // Shut-down descriptors wake every thread at once; they only need their State,
    // which they share, but a clean shutdown waits for them.
    std::unique_lock<std::mutex> guard(_state->threadsLock);
    _state->threadsEnded.wait_for(guard, std::chrono::seconds(3), [&] { return _state->threads == 0; });
}

bool server::startAccepting(Announce announce, int nameTimeoutMs) {
    if (!_active || _acceptThread.joinable()) return _active;
    auto loop = std::make_shared<AcceptLoop>(_state, std::move(announce), nameTimeoutMs);
    try {
        _acceptThread = platform::startThread([loop] {
            loop->run();
            cc::log("waitForClients -exit");
        });
    } catch (const std::system_error& e) {
        _error = std::string("no accept thread: ") + e.what();
        _active = false;
        return false;
    }
    return true;
}

std::shared_ptr<Client> server::findClient(const std::string& name) {
    std::lock_guard<std::mutex> guard(_state->lock);
    for (auto& c : _state->clients) {
        writeOut(sockio::printable(c->name()));
        if (sameName(*c, name)) return c;
    }
    return nullptr;
}

void server::removeClient(Client* client) { _state->removeClient(client); }

// The peers `pick` selects, taken under the lock; the sends run after it is released.
template <class Pick>
std::vector<std::shared_ptr<Client>> server::selectPeers(Pick pick, bool firstOnly) const {
    std::vector<std::shared_ptr<Client>> peers;
    std::lock_guard<std::mutex> guard(_state->lock);
    for (auto& c : _state->clients)
        if (pick(*c)) {
            peers.push_back(c);
            if (firstOnly) break;
        }
    return peers;
}

void server::sendTo(const std::string& name, const char* bytes, std::size_t length) {
    _state->sendToPeers(selectPeers([&](const Client& c) { return sameName(c, name); }, true), bytes, length);
}

void server::sendToAll(const char* bytes, std::size_t length) {
    _state->sendToPeers(selectPeers([](const Client&) { return true; }, false), bytes, length);
}

void server::sendToOthers(const std::string& name, const char* bytes, std::size_t length) {
    _state->sendToPeers(selectPeers([&](const Client& c) { return !sameName(c, name); }, false), bytes, length);
}

void server::stop() {
    std::vector<std::shared_ptr<Client>> dropped;
    {
        std::lock_guard<std::mutex> guard(_state->lock);
        _state->stopped = true;
        for (auto& c : _state->clients) c->disconnect();
        dropped.swap(_state->clients);
    }
    dropped.clear();
    if (_state->listenSocket >= 0) {
        ::eventfd_write(_state->wakeFd, 1);  // the accept thread sees `stopped` and ends
        if (_acceptThread.joinable()) _acceptThread.join();
        sockio::closeFd(_state->listenSocket);
        _state->listenSocket = -1;
    }
}

std::string server::listClients() const {
    std::lock_guard<std::mutex> guard(_state->lock);
    std::string text = ">Listing all clients connected:";
    for (auto& c : _state->clients) text += "\n>" + std::to_string(c->id()) + ": " + c->name();
    return text;
}

std::size_t server::clientCount() const {
    std::lock_guard<std::mutex> guard(_state->lock);
    return _state->clients.size();
}

// ---- Client ----

Client::Client(int fd, std::string name, cc::Scheduler* scheduler)
    : _id(s_nextClientId++), _name(std::move(name)), _fd(fd), _scheduler(scheduler) {}

Client::~Client() {
    sockio::closeFd(_fd);
    if (SocketCallback* callback = _callback.load()) retireCallback(_scheduler, callback);
}

void Client::setHandler(int handler) {
    _handler = handler;
    SocketCallback* callback = _callback.load();
    if (callback)
        callback->setHandler(handler);
    else
        _callback.store(callback = SocketCallback::create(handler), std::memory_order_release);
    if (callback) callback->startTicking();
}

void Client::disconnect() {
    // Wakes the peer's receive thread, in a receive or waiting for room; the
    // descriptor closes with the last holder.
    _removed.store(true, std::memory_order_release);
    ::shutdown(_fd, SHUT_RDWR);
    if (SocketCallback* callback = _callback.load(std::memory_order_acquire)) callback->room()->wake();
}

void Client::postStatus(int code) {
    if (SocketCallback* callback = _callback.load(std::memory_order_acquire)) callback->push(SocketMessage::status(code));
}

void Client::startReceiving(const std::shared_ptr<server::State>& state, const std::shared_ptr<Client>& self,
                            int handler) {
    setHandler(handler);
    if (_receiving || !callback()) return;
    _receiving = true;
    state->threadStarted();
    try {
        platform::startThread(receiveLoop, state, self).detach();
    } catch (const std::system_error& e) {
        cc::log("[server] no receive thread for peer %d: %s", _id, e.what());
        _receiving = false;
        state->threadEnded();
    }
}

void Client::receiveLoop(std::shared_ptr<server::State> state, std::shared_ptr<Client> self) {
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    self->postStatus(kSocketConnected);
    SocketCallback* callback = self->callback();
    const std::shared_ptr<SocketQueueRoom> room = callback->room();
    for (;;) {
        // Nothing is read while the queue is over its limit: TCP holds the peer back.
        room->waitForRoom([&] { return self->_removed.load(std::memory_order_acquire); });
        std::memset(buffer.get(), 0, kBufferSize);
        int n = state->receive(self.get(), buffer.get());
        if (n < 1) break;
        callback->push(SocketMessage::received(buffer.get(), static_cast<std::size_t>(n)));
    }
    self->postStatus(kSocketClosed);
    self.reset();
    state->threadEnded();
}

// ---- ManagerMainExport ----

void ManagerMainExport::setAcceptInvoker(AcceptInvoker invoker) { acceptInvoker() = std::move(invoker); }

void ManagerMainExport::setListenAddress(const std::string& ipv4) {
    std::lock_guard<std::mutex> guard(s_settingsLock);
    s_listenAddress = ipv4;
}

std::string ManagerMainExport::listenAddress() {
    std::lock_guard<std::mutex> guard(s_settingsLock);
    return s_listenAddress;
}

void ManagerMainExport::setNameTimeoutMs(int milliseconds) { s_nameTimeoutMs = milliseconds < 0 ? 0 : milliseconds; }

ManagerMainExport* ManagerMainExport::create() {
    auto* manager = new ManagerMainExport();
    cc::log("[ManagerMainExport] new.");
    return manager;
}

ManagerMainExport::ManagerMainExport() : _acceptHandler(std::make_shared<std::atomic<int>>(-1)) {}

ManagerMainExport::~ManagerMainExport() {
    cc::log("[ManagerMainExport] delete.");
    _server.reset();
}

bool ManagerMainExport::start(const std::string& host, int port) {
    if (_server) {
        cc::log("[ManagerMainExport] start: the running server is stopped first.");
        _server.reset();
    }
    return startServer(port);
}

bool ManagerMainExport::startServer(int port) {
    _lastError.clear();
    _server = std::make_unique<server>(listenAddress(), port);
    _server->state()->sendLimitMs = _sendLimitMs;
    if (!_server->isActive()) {
        _lastError = _server->lastError();
        cc::log("[ManagerMainExport] cannot listen on port %d: %s", port, _lastError.c_str());
        return false;
    }
    writeOut("Server is active.\n");
    std::shared_ptr<std::atomic<int>> acceptHandler = _acceptHandler;
    cc::Scheduler* mainScheduler = _server->state()->scheduler;
    const bool accepting = _server->startAccepting(
        [acceptHandler, mainScheduler](const std::shared_ptr<Client>&, const std::string& name) {
            const int handler = acceptHandler->load();
            cc::log("%s id ", sockio::printable(name).c_str());
            mainScheduler->performFunctionInMainThread([handler, name] {
                cc::log("%s accepted ", sockio::printable(name).c_str());
                if (handler > 0 && acceptInvoker()) acceptInvoker()(handler, name);
            });
        },
        s_nameTimeoutMs.load());
    if (!accepting) {
        _lastError = _server->lastError();
        cc::log("[ManagerMainExport] cannot accept on port %d: %s", port, _lastError.c_str());
        _server.reset();
        return false;
    }
    return true;
}

void ManagerMainExport::setSendLimitMs(int milliseconds) {
    _sendLimitMs = milliseconds < 0 ? 0 : milliseconds;
    if (_server) _server->state()->sendLimitMs = _sendLimitMs;
}

void ManagerMainExport::stop() {
    if (_server) _server->stop();
}

void ManagerMainExport::releaseSelf() {
    stop();
    release();
}

void ManagerMainExport::registerLuaCallbackForRecvData(const std::string& name, int handler) {
    if (!_server) return;
    std::shared_ptr<Client> client = _server->findClient(name);
    if (!client) return;
    writeOut("registerLuaCallbackForRecvData   " + sockio::printable(name) + "\n");
    client->startReceiving(_server->state(), client, handler);
}

void ManagerMainExport::changeId(const std::string& oldName, const std::string& newName) {
    if (!_server) return;
    std::lock_guard<std::mutex> guard(_server->state()->lock);
    for (auto& c : _server->state()->clients)
        if (sameName(*c, oldName)) {
            c->rename(newName);
            return;
        }
}

void ManagerMainExport::sendMsg(const std::string& name, const char* bytes, int length) {
    if (_server && length > 0) _server->sendTo(name, bytes, static_cast<std::size_t>(length));
}

void ManagerMainExport::sendMsgToAll(const char* bytes, int length) {
    if (_server && length > 0) _server->sendToAll(bytes, static_cast<std::size_t>(length));
}

void ManagerMainExport::sendMsgToOther(const std::string& name, const char* bytes, int length) {
    if (_server && length > 0) _server->sendToOthers(name, bytes, static_cast<std::size_t>(length));
}
