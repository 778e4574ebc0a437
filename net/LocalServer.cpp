// The local server. Descriptors are shut down, never closed, while a thread may
// still use them: a peer's descriptor closes with its last holder, the listening
// one once the serving thread has let it go. Accepting, names and peer data are the
// serving thread's (net/LocalServerLoop); sends run on the caller's thread.
#include "net/LocalServer.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "net/SocketIo.h"
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> s_nextClientId{0};

cc::Scheduler* scheduler() { return cc::Director::getInstance()->getScheduler(); }

using localserver::sameName;
using localserver::writeOut;

// Peers whose send fails (or times out) leave the list.
void removeFailed(server::State& state, const std::vector<std::shared_ptr<Client>>& failed) {
    for (auto& c : failed) {
        cc::log("[server] send to peer %d failed; it is removed.", c->id());
        state.removeClient(c.get());
    }
}

// The SocketCallback of a destroyed peer, finished on the main thread: what the
// serving thread queued last (the closed status) is still delivered.
void retireCallback(cc::Scheduler* scheduler, SocketCallback* callback) {
    scheduler->performFunctionInMainThread([callback] {
        if (callback->isEnabled()) callback->deliverAll();
        callback->setEnabled(false);
        callback->setHandler(-1);
        callback->stopTicking();
        callback->release();
    });
}

} // namespace

bool localserver::sameName(const Client& client, const std::string& name) {
    return client.name() == std::string(name.c_str());
}

// ---- server::State ----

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
    do n = ::recv(client->fd(), buffer, kReceiveSize, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    removeClient(client);
    return n == 0 ? -1 : -2;
}

// Without the lock: a peer that stalls holds up neither the list nor the other
// peers. What each socket takes at once goes out first; the peers left over are
// finished side by side in one wait on all their sockets, so the call waits at most
// one send limit in all and starts no thread.
void server::State::sendToPeers(const std::vector<std::shared_ptr<Client>>& peers, const char* bytes,
                                std::size_t length) {
    std::vector<std::shared_ptr<Client>> failed;
    struct Rest {
        const std::shared_ptr<Client>* client;
        std::size_t sent;
    };
    std::vector<Rest> rest;
    for (auto& c : peers) {
        long sent = sockio::sendAvailable(c->fd(), bytes, length);
        if (sent < 0)
            failed.push_back(c);
        else if (static_cast<std::size_t>(sent) < length)
            rest.push_back({&c, static_cast<std::size_t>(sent)});
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sendLimitMs.load());
    std::vector<pollfd> fds;
    while (!rest.empty()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        fds.clear();
        for (auto& r : rest) fds.push_back({(*r.client)->fd(), POLLOUT, 0});
        if (::poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) break;
        std::vector<Rest> still;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            Rest& r = rest[i];
            if (!fds[i].revents) {
                still.push_back(r);
                continue;
            }
            const long sent = sockio::sendAvailable(fds[i].fd, bytes + r.sent, length - r.sent);
            // An error or hang-up that lets nothing through fails the peer rather than waking the wait again.
            if (sent < 0 || (sent == 0 && (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)))) {
                failed.push_back(*r.client);
                continue;
            }
            r.sent += static_cast<std::size_t>(sent);
            if (r.sent < length) still.push_back(r);
        }
        rest.swap(still);
    }
    for (auto& r : rest) failed.push_back(*r.client);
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

server::~server() { stop(); }

bool server::startAccepting(Announce announce, int nameTimeoutMs) {
    if (!_active || _serving) return _active;
    std::string error;
    if (!localserver::addServer(_state, std::move(announce), nameTimeoutMs, &error)) {
        _error = "no serving thread: " + error;
        _active = false;
        return false;
    }
    _serving = true;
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
    // The serving thread tells the receiving peers they ended and lets the listening socket go.
    if (_serving) localserver::removeServer(_state);
    _serving = false;
    sockio::closeFd(_state->listenSocket);
    _state->listenSocket = -1;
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
    // The serving thread sees the shutdown, or hears of it from the queue's room while
    // it does not watch the peer; the descriptor closes with the last holder.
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
    localserver::startReceiving(state, self);
}
