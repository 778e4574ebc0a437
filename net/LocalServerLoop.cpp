// Every local server of the process is served by one thread waiting in one epoll set:
// listening sockets, connections whose name is awaited, peers without a data handler
// (watched for their end) and receiving peers (read a block at a time). Threads stay
// at one however many servers and peers there are, and each event costs the same
// however many are idle. Each peer has one producer of its queue, this thread, so its
// handler gets the opened status, its blocks in order and the closed status last.
#include "net/LocalServer.h"
#include "engine/base/Log.h"
#include "net/SocketIo.h"
#include "platform/Thread.h"
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace localserver {

void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

namespace {

using Clock = std::chrono::steady_clock;

class Loop {
public:
    // Never destroyed: a server may still be stopped while the process exits.
    static Loop& instance() {
        static Loop* loop = new Loop;
        return *loop;
    }

    bool addServer(const std::shared_ptr<server::State>& state, server::Announce announce, int nameTimeoutMs,
                   std::string* error) {
        std::lock_guard<std::mutex> life(_lifeLock);
        if (!_thread.joinable() && !startThread(error)) return false;
        ++_servers;
        Command c{Command::AddServer};
        c.state = state;
        c.announce = std::move(announce);
        c.timeout = std::chrono::milliseconds(nameTimeoutMs);
        post(std::move(c));
        return true;
    }

    void removeServer(const std::shared_ptr<server::State>& state) {
        std::lock_guard<std::mutex> life(_lifeLock);
        if (!_thread.joinable()) return;
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        Command c{Command::RemoveServer};
        c.state = state;
        c.done = done;
        post(std::move(c));
        finished.wait();
        if (--_servers > 0) return;
        post(Command{Command::Quit});
        _thread.join();
        {
            std::lock_guard<std::mutex> guard(_commandsLock);
            _running = false;
            _commands.clear();
            ::close(_wakeFd);
            _wakeFd = -1;
        }
        ::close(_epoll);
        _epoll = -1;
    }

    void startReceiving(const std::shared_ptr<server::State>& state, const std::shared_ptr<Client>& client) {
        Command c{Command::Receive};
        c.state = state;
        c.client = client;
        if (!post(std::move(c))) {
            // No server is served: the peer can only be told that it ended.
            client->postStatus(kSocketConnected);
            client->postStatus(kSocketClosed);
        }
    }

private:
    struct Command {
        enum Kind { AddServer, RemoveServer, Receive, Room, Quit } kind;
        explicit Command(Kind k) : kind(k) {}
        std::shared_ptr<server::State> state;
        std::shared_ptr<Client> client;
        server::Announce announce;
        Clock::duration timeout{};
        std::shared_ptr<std::promise<void>> done;
        std::uint64_t key = 0;
    };

    // What the thread keeps of one server.
    struct Served {
        std::shared_ptr<server::State> state;
        server::Announce announce;
        Clock::duration timeout{};
        std::uint64_t listenKey = 0;
        std::unordered_set<std::uint64_t> keys;  // its awaited names and peers
        std::size_t waiting = 0;                 // connections whose name is awaited
        bool accepting = true;                   // false once its listening socket failed for good
        Clock::time_point listenPausedUntil{};
        std::size_t refusedUnsaid = 0;
        bool refusalsSaidOnce = false;
        bool refusalTimerSet = false;
        Clock::time_point refusalSaid{};
    };

    // One descriptor in the epoll set (or out of it for a while), under its own key:
    // an event for a key already gone is skipped, so nothing is used after it went.
    struct Entry {
        enum Kind { Listen, Waiting, Peer } kind;
        Entry(Kind k, Served* s, int descriptor) : kind(k), served(s), fd(descriptor) {}
        Served* served;
        int fd;
        std::uint32_t events = 0;  // what the set watches; 0 when out of it
        // Waiting: when the name is given up; an idle peer: when it is removed.
        Clock::time_point due = Clock::time_point::max();
        std::shared_ptr<Client> client;  // Peer
        bool receiving = false;          // Peer: has a data handler
    };

    using Timer = std::pair<Clock::time_point, std::uint64_t>;

    static constexpr std::uint64_t kWakeKey = 0;
    static constexpr int kAcceptsPerPass = 64;
    static constexpr int kEventsPerWait = 256;

    Loop() = default;

    // Under _lifeLock.
    bool startThread(std::string* error) {
        _epoll = ::epoll_create1(EPOLL_CLOEXEC);
        _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeKey;
        if (_epoll < 0 || _wakeFd < 0 || ::epoll_ctl(_epoll, EPOLL_CTL_ADD, _wakeFd, &wake) < 0) {
            *error = std::string("epoll: ") + std::strerror(errno);
            closeSet();
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(_commandsLock);
            _running = true;
        }
        try {
            _thread = platform::startThread([this] { run(); });
        } catch (const std::system_error& e) {
            *error = e.what();
            {
                std::lock_guard<std::mutex> guard(_commandsLock);
                _running = false;
                _commands.clear();
            }
            closeSet();
            return false;
        }
        return true;
    }

    void closeSet() {
        sockio::closeFd(_epoll);
        sockio::closeFd(_wakeFd);
        _epoll = _wakeFd = -1;
    }

    // Any thread. False when no thread serves (the command is dropped).
    bool post(Command command) {
        std::lock_guard<std::mutex> guard(_commandsLock);
        if (!_running) return false;
        _commands.push_back(std::move(command));
        ::eventfd_write(_wakeFd, 1);
        return true;
    }

    // ---- the thread ----

    void run() {
        std::vector<epoll_event> ready(kEventsPerWait);
        std::vector<Command> commands;
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(_commandsLock);
                commands.swap(_commands);
            }
            bool quit = false;
            for (auto& c : commands) quit = handle(c) || quit;
            commands.clear();
            if (quit) break;
            fireTimers(Clock::now());
            dropUnwatchable();
            const int n = ::epoll_wait(_epoll, ready.data(), kEventsPerWait, waitMs(Clock::now()));
            if (n < 0) {
                // Only EINTR is expected; anything else is said and waited out, never spun on.
                if (errno != EINTR) {
                    cc::log("[server] epoll_wait: %s", std::strerror(errno));
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                continue;
            }
            const Clock::time_point now = Clock::now();
            for (int i = 0; i < n; ++i) {
                const std::uint64_t key = ready[i].data.u64;
                if (key == kWakeKey) {
                    eventfd_t drained;
                    ::eventfd_read(_wakeFd, &drained);
                    continue;
                }
                auto it = _entries.find(key);
                if (it == _entries.end()) continue;
                Entry& e = it->second;
                switch (e.kind) {
                case Entry::Listen:
                    acceptNew(*e.served, now);
                    break;
                case Entry::Waiting:
                    readName(key, e, now);
                    break;
                case Entry::Peer:
                    if (e.receiving)
                        receiveFrom(key, e);
                    else
                        idlePeerEvent(key, e, now);
                    break;
                }
            }
        }
    }

    // True for Quit.
    bool handle(Command& c) {
        switch (c.kind) {
        case Command::AddServer: {
            Served& s = _served[c.state.get()];
            s.state = c.state;
            s.announce = std::move(c.announce);
            s.timeout = c.timeout;
            s.listenKey = ++_lastKey;
            Entry& e = _entries.emplace(s.listenKey, Entry{Entry::Listen, &s, s.state->listenSocket}).first->second;
            watch(s.listenKey, e, EPOLLIN);
            break;
        }
        case Command::RemoveServer: {
            auto it = _served.find(c.state.get());
            if (it != _served.end()) forget(it->second);
            c.done->set_value();
            break;
        }
        case Command::Receive:
            receiveStarts(c.state, c.client);
            break;
        case Command::Room: {
            auto it = _entries.find(c.key);
            if (it == _entries.end() || !it->second.receiving) break;
            Entry& e = it->second;
            if (e.client->removed())
                finishReceiving(c.key, e);
            else if (e.events == 0 && e.client->callback()->room()->hasRoom())
                watch(c.key, e, EPOLLIN | EPOLLRDHUP);
            break;
        }
        case Command::Quit:
            return true;
        }
        return false;
    }

    // Puts `fd` in the set with `events`, changes them, or takes it out (0).
    void watch(std::uint64_t key, Entry& e, std::uint32_t events) {
        if (events == e.events) return;
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = key;
        const int op = events == 0 ? EPOLL_CTL_DEL : e.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        if (::epoll_ctl(_epoll, op, e.fd, &ev) < 0 && op != EPOLL_CTL_DEL) {
            // Out of watches (or memory): what cannot be watched is let go at the next pass
            // rather than left unserved.
            cc::log("[server] cannot watch descriptor %d: %s", e.fd, std::strerror(errno));
            _unwatchable.push_back(key);
            return;
        }
        e.events = events;
    }

    void dropUnwatchable() {
        std::vector<std::uint64_t> keys;
        keys.swap(_unwatchable);
        for (std::uint64_t key : keys) {
            auto it = _entries.find(key);
            if (it == _entries.end()) continue;
            Entry& e = it->second;
            if (e.kind == Entry::Listen) {
                if (e.served->accepting) cc::log("waitForClients -exit");
                e.served->accepting = false;
            } else if (e.kind == Entry::Waiting) {
                const int fd = e.fd;
                dropWaiting(key, e);
                sockio::closeFd(fd);
            } else {
                if (!e.client->removed()) e.served->state->removeClient(e.client.get());
                if (e.receiving)
                    finishReceiving(key, e);
                else
                    erase(key, e);
            }
        }
    }

    void setTimer(Clock::time_point when, std::uint64_t key) { _timers.push({when, key}); }

    // Until the next timer (perhaps one whose entry has gone), or -1 when there is none;
    // 0 while something the set refused waits to be let go.
    int waitMs(Clock::time_point now) const {
        if (!_unwatchable.empty()) return 0;
        if (_timers.empty()) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(_timers.top().first - now).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
    }

    // Names that did not come in time, idle peers kept long enough, refusals not yet said.
    void fireTimers(Clock::time_point now) {
        while (!_timers.empty() && _timers.top().first <= now) {
            const std::uint64_t key = _timers.top().second;
            _timers.pop();
            auto it = _entries.find(key);
            if (it == _entries.end()) continue;
            Entry& e = it->second;
            Served& s = *e.served;
            switch (e.kind) {
            case Entry::Listen:
                if (s.accepting && s.listenPausedUntil != Clock::time_point{} && s.listenPausedUntil <= now) {
                    s.listenPausedUntil = {};
                    watch(key, e, EPOLLIN);
                }
                if (s.refusalTimerSet && now >= s.refusalSaid + std::chrono::seconds(1)) {
                    s.refusalTimerSet = false;
                    if (s.refusedUnsaid > 0) sayRefusals(s, now);
                }
                break;
            case Entry::Waiting:
                if (e.due <= now) {
                    const int fd = e.fd;
                    dropWaiting(key, e);
                    addPeer(s, fd, std::string(), false, now + s.timeout);
                }
                break;
            case Entry::Peer:
                if (!e.receiving && e.due <= now) {
                    if (!e.client->removed()) s.state->removeClient(e.client.get());
                    erase(key, e);
                }
                break;
            }
        }
    }

    void acceptNew(Served& s, Clock::time_point now) {
        for (int i = 0; i < kAcceptsPerPass; ++i) {
            const int fd = ::accept4(s.state->listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                Entry& listen = _entries.at(s.listenKey);
                watch(s.listenKey, listen, 0);
                // Out of descriptors or similar: try again shortly rather than spin or give up.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    s.listenPausedUntil = now + std::chrono::milliseconds(50);
                    setTimer(s.listenPausedUntil, s.listenKey);
                    return;
                }
                cc::log("[server] accept: %s", std::strerror(errno));
                s.accepting = false;
                cc::log("waitForClients -exit");
                return;
            }
            std::size_t held = s.waiting;
            {
                std::lock_guard<std::mutex> guard(s.state->lock);
                held += s.state->clients.size();
            }
            if (held >= static_cast<std::size_t>(std::max(0, s.state->peerLimit.load()))) {
                sockio::closeFd(fd);
                ++s.refusedUnsaid;
                if (!s.refusalsSaidOnce || now >= s.refusalSaid + std::chrono::seconds(1))
                    sayRefusals(s, now);
                else if (!s.refusalTimerSet) {
                    s.refusalTimerSet = true;
                    setTimer(s.refusalSaid + std::chrono::seconds(1), s.listenKey);
                }
                continue;
            }
            const std::uint64_t key = ++_lastKey;
            Entry& e = _entries.emplace(key, Entry{Entry::Waiting, &s, fd}).first->second;
            e.due = now + s.timeout;
            s.keys.insert(key);
            ++s.waiting;
            watch(key, e, EPOLLIN);
            setTimer(e.due, key);
            writeOut("A client has joined the server.\n>" + std::to_string(fd) + std::to_string(fd) +
                     " is wait for name.\n>");
        }
    }

    void sayRefusals(Served& s, Clock::time_point now) {
        cc::log("[server] %zu new connection(s) refused: %d peers is the limit", s.refusedUnsaid,
                s.state->peerLimit.load());
        s.refusedUnsaid = 0;
        s.refusalsSaidOnce = true;
        s.refusalSaid = now;
    }

    void readName(std::uint64_t key, Entry& e, Clock::time_point now) {
        char name[server::kMaxNameLength];
        const ssize_t n = ::recv(e.fd, name, sizeof name, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        Served& s = *e.served;
        const int fd = e.fd;
        dropWaiting(key, e);
        // Nothing received (the peer closed or failed): the empty name, as the peer is
        // still announced; it is removed once it has been kept long enough.
        if (n > 0)
            addPeer(s, fd, std::string(name, static_cast<std::size_t>(n)), false, Clock::time_point::max());
        else
            addPeer(s, fd, std::string(), true, now + s.timeout);
    }

    // The connection's descriptor goes on to its peer.
    void dropWaiting(std::uint64_t key, Entry& e) {
        watch(key, e, 0);
        --e.served->waiting;
        e.served->keys.erase(key);
        _entries.erase(key);
    }

    // A peer that has ended, or whose name did not come, is removed at `expires` unless
    // the script gives it a data handler first.
    void addPeer(Served& s, int fd, const std::string& name, bool ended, Clock::time_point expires) {
        std::shared_ptr<Client> client;
        {
            std::lock_guard<std::mutex> guard(s.state->lock);
            if (!s.state->stopped) {
                client = std::make_shared<Client>(fd, name, s.state->scheduler);
                s.state->clients.push_back(client);
            }
        }
        if (!client) {
            sockio::closeFd(fd);
            return;
        }
        writeOut(sockio::printable(name) + " has connected to the Chat.\n>");
        s.announce(client, name);
        const std::uint64_t key = ++_lastKey;
        Entry& e = addPeerEntry(s, key, client);
        e.due = expires;
        if (!ended) watch(key, e, EPOLLRDHUP);
        if (expires != Clock::time_point::max()) setTimer(expires, key);
    }

    Entry& addPeerEntry(Served& s, std::uint64_t key, const std::shared_ptr<Client>& client) {
        Entry& e = _entries.emplace(key, Entry{Entry::Peer, &s, client->fd()}).first->second;
        e.client = client;
        s.keys.insert(key);
        _peerKeys[client.get()] = key;
        return e;
    }

    // An idle peer's connection ended (or was shut down by a removal).
    void idlePeerEvent(std::uint64_t key, Entry& e, Clock::time_point now) {
        if (e.client->removed()) {
            erase(key, e);
            return;
        }
        watch(key, e, 0);
        e.due = now + e.served->timeout;
        setTimer(e.due, key);
    }

    void receiveStarts(const std::shared_ptr<server::State>& state, const std::shared_ptr<Client>& client) {
        auto served = _served.find(state.get());
        auto known = _peerKeys.find(client.get());
        std::uint64_t key;
        Entry* e;
        if (known != _peerKeys.end()) {
            key = known->second;
            e = &_entries.at(key);
        } else if (served != _served.end()) {
            // Removed already (its end is read at once) or never watched.
            key = ++_lastKey;
            e = &addPeerEntry(served->second, key, client);
        } else {
            client->postStatus(kSocketConnected);
            client->postStatus(kSocketClosed);
            return;
        }
        if (e->receiving) return;
        e->receiving = true;
        client->postStatus(kSocketConnected);
        client->callback()->room()->setWatcher([key] {
            Command c{Command::Room};
            c.key = key;
            instance().post(std::move(c));
        });
        watch(key, *e, EPOLLIN | EPOLLRDHUP);
    }

    // One receive of at most the receive size, as long as the peer's queue has room;
    // while it has none the peer is not watched (TCP holds it back) until the queue's
    // watcher says there is room again.
    void receiveFrom(std::uint64_t key, Entry& e) {
        Client* client = e.client.get();
        if (client->removed()) {
            finishReceiving(key, e);
            return;
        }
        SocketCallback* callback = client->callback();
        if (!callback->room()->hasRoom()) {
            watch(key, e, 0);
            return;
        }
        const int n = e.served->state->receive(client, _buffer);
        if (n == 0) return;
        if (n < 0) {
            finishReceiving(key, e);
            return;
        }
        callback->push(SocketMessage::received(_buffer, static_cast<std::size_t>(n)));
        if (!callback->room()->hasRoom()) watch(key, e, 0);
    }

    void finishReceiving(std::uint64_t key, Entry& e) {
        e.client->postStatus(kSocketClosed);
        erase(key, e);
    }

    // Out of the set and of the thread's books; the last holder of the peer closes it.
    void erase(std::uint64_t key, Entry& e) {
        watch(key, e, 0);
        if (e.receiving) e.client->callback()->room()->setWatcher(nullptr);
        if (e.client) _peerKeys.erase(e.client.get());
        e.served->keys.erase(key);
        _entries.erase(key);
    }

    // The server stops: its awaited connections are closed, its receiving peers told.
    void forget(Served& s) {
        for (std::uint64_t key : std::vector<std::uint64_t>(s.keys.begin(), s.keys.end())) {
            Entry& e = _entries.at(key);
            if (e.kind == Entry::Waiting) {
                const int fd = e.fd;
                dropWaiting(key, e);
                sockio::closeFd(fd);
            } else if (e.receiving) {
                finishReceiving(key, e);
            } else {
                erase(key, e);
            }
        }
        Entry& listen = _entries.at(s.listenKey);
        watch(s.listenKey, listen, 0);
        _entries.erase(s.listenKey);
        if (s.accepting) cc::log("waitForClients -exit");
        _served.erase(s.state.get());
    }

    // Main thread only.
    std::mutex _lifeLock;
    std::thread _thread;
    int _servers = 0;

    // Set up before the thread starts and closed after it has been joined.
    int _epoll = -1;
    int _wakeFd = -1;

    std::mutex _commandsLock;
    bool _running = false;  // guarded by _commandsLock
    std::vector<Command> _commands;

    // The thread's own.
    std::unordered_map<server::State*, Served> _served;
    std::unordered_map<std::uint64_t, Entry> _entries;
    std::unordered_map<const Client*, std::uint64_t> _peerKeys;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> _timers;
    std::vector<std::uint64_t> _unwatchable;  // entries the set refused
    std::uint64_t _lastKey = kWakeKey;
    char _buffer[server::kReceiveSize];
};

} // namespace

bool addServer(const std::shared_ptr<server::State>& state, server::Announce announce, int nameTimeoutMs,
               std::string* error) {
    return Loop::instance().addServer(state, std::move(announce), nameTimeoutMs, error);
}

void removeServer(const std::shared_ptr<server::State>& state) { Loop::instance().removeServer(state); }

void startReceiving(const std::shared_ptr<server::State>& state, const std::shared_ptr<Client>& client) {
    Loop::instance().startReceiving(state, client);
}

} // namespace localserver
