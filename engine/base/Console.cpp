// The debug console's server thread, its hand-over to the main thread and the command table.
#include "engine/base/Console.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "platform/Thread.h"
#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace cc {

// A console thread polls the listening socket and the clients, while commands run on the main
// thread. Bytes received collect in `partial`; finished lines go into the shared `pending` queue,
// and a posted function has dispatchPendingLines() run them there. Replies go back through `out`,
// which the console's thread writes when the socket can take them. Core::mutex guards the state
// both threads touch, and since poll() waits without a timeout, the main thread must call wake()
// after changing it. startServing() builds this state and stop() takes it down in the reverse
// direction, joining the thread before closing what it polls.
struct Console::Client {
    explicit Client(int socket) : fd(socket) {}
    const int fd; // closed by the console's thread only, after `closed` is set
    // Atomic because Connection::isOpen() reads it without taking the mutex.
    std::atomic<bool> closed{false};
    // Guarded by Core::mutex.
    std::string out;
    // Once set, no more input is read and no more output accepted; the session ends when `out` is
    // empty.
    bool closeAfterFlush = false;
    // The peer has finished sending but may still be reading, so replies to lines already queued
    // are delivered before the session ends.
    bool readEnded = false;
    // Lines of this client handed over but not yet dealt with. It drops after a line has run, not
    // when it leaves `pending`, so a reply still being produced keeps the session alive.
    std::size_t queuedLines = 0;
    // The console's thread only.
    std::string partial;
    // True from the byte that made a line too long up to its line feed; the bytes between are
    // thrown away.
    bool discarding = false;
};

// Held by shared_ptr by the console and its thread, and weakly by connections and posted
// functions, so those may outlive a stop() and merely find it gone. Each start makes a new one,
// which keeps handles from an earlier run dead.
struct Console::Core {
    std::mutex mutex;
    int wakeFd = -1;
    bool stopping = false;
    std::vector<std::shared_ptr<Client>> clients;
    // Each line keeps its client alive, so a line may safely be taken out after its session has
    // ended.
    std::deque<std::pair<std::shared_ptr<Client>, std::string>> pending;
    bool drainPosted = false;
    // Where lines go; the console keeps it retained while its thread runs.
    Scheduler* scheduler = nullptr;
    // Main thread only: the console the lines are for, null once it stopped.
    Console* owner = nullptr;

    void wake() const {
        const uint64_t one = 1;
        // The eventfd adds up what is written and one read resets it, so several wakes before the
        // next poll cost one round. The result can be ignored: a write refused because the counter
        // is full leaves the descriptor readable anyway.
        if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
    }
    // Queues `text` for `client` with the lock held; false when that is over the limit.
    bool queueOutput(Client& client, const char* text, std::size_t size) {
        // Output for a session that is ending is dropped and still counts as success, so the
        // caller does not treat it as an overflow.
        if (client.closed || client.closeAfterFlush) return true;
        // Text is taken whole or not at all: with 1,048,000 bytes waiting, 600 more would make
        // 1,048,600, above the limit of 1,048,576, and none of them is added.
        if (client.out.size() + size > kOutputLimit) return false;
        client.out.append(text, size);
        return true;
    }
};

struct Console::Thread {
    std::thread thread;
    int listenFd = -1;
};

namespace {

using Client = Console::Client;
using Core = Console::Core;

void postDrain(const std::shared_ptr<Core>& core, Scheduler* scheduler);

// Reads what the client sent; complete lines go to the main thread. False when the
// session is over (the peer closed or failed).
bool readFrom(const std::shared_ptr<Core>& core, const std::shared_ptr<Client>& held, char* buffer, std::size_t size) {
    Client& client = *held;
    ssize_t n = ::recv(client.fd, buffer, size, MSG_DONTWAIT);
    // Having nothing to read right now, or being interrupted by a signal, is no failure; the next
    // poll reports the socket again.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    std::unique_lock<std::mutex> lock(core->mutex);
    if (n == 0) {
        // Text in `partial` that never got its line feed is not run.
        client.readEnded = true; // answer what it asked, then end the session
        return true;
    }
    bool post = false;
    for (ssize_t i = 0; i < n; ++i) {
        char c = buffer[i];
        if (c == '\n') {
            if (!client.discarding) {
                std::string line;
                line.swap(client.partial);
                // Accepts both "\n" and "\r\n" endings. An empty line is queued too, and runLine()
                // ignores it.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                ++client.queuedLines;
                core->pending.emplace_back(held, std::move(line));
                // Only a line that finds the flag down asks for a drain, so ten lines in one read
                // lead to at most one post.
                post = post || !core->drainPosted;
                core->drainPosted = true;
            }
            client.discarding = false;
            continue;
        }
        if (client.discarding) continue;
        // The check comes before the byte is added, so a line of exactly 4096 bytes passes and the
        // next byte drops it. A carriage return counts: 4096 characters followed by "\r\n" are too
        // long.
        if (client.partial.size() >= Console::kMaxLineLength) {
            client.partial.clear();
            client.discarding = true;
            static const char kTooLong[] = "error: a command line is at most 4096 bytes; this one is dropped\n";
            if (!core->queueOutput(client, kTooLong, sizeof kTooLong - 1)) return false;
            continue;
        }
        client.partial.push_back(c);
    }
    Scheduler* scheduler = core->scheduler;
    // The scheduler is called without the lock, so its own locking never nests inside Core::mutex.
    lock.unlock();
    if (post) postDrain(core, scheduler);
    return true;
}

// Writes what is queued for the client; false when the connection failed.
bool writeTo(Core& core, Client& client) {
    std::lock_guard<std::mutex> lock(core.mutex);
    while (!client.out.empty()) {
        // MSG_DONTWAIT keeps the time under the lock short, and MSG_NOSIGNAL turns a vanished peer
        // into an error instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // A send may take only part of the text; the rest stays queued and goes out when the
        // socket is writable again.
        client.out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

void dropClient(Core& core, const std::shared_ptr<Client>& client) {
    {
        std::lock_guard<std::mutex> lock(core.mutex);
        // Set before the descriptor is closed, because the system may give the same number to a
        // new socket at once and getFd() must not hand it out for this client.
        client->closed = true;
        client->out.clear();
        core.clients.erase(std::remove(core.clients.begin(), core.clients.end(), client), core.clients.end());
    }
    ::close(client->fd);
}

// Takes connections until none is waiting, which relies on the listening socket being
// non-blocking.
void acceptClients(Core& core, int listenFd) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return; // drained (or a failure the next poll reports again)
        std::lock_guard<std::mutex> lock(core.mutex);
        if (core.clients.size() >= Console::kMaxClients) {
            static const char kBusy[] = "error: too many console sessions\n";
            (void)!::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        core.clients.push_back(std::make_shared<Client>(fd));
    }
}

// Takes the core by value, so the shared state lives as long as the thread does.
void serve(std::shared_ptr<Core> core, int listenFd) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Client>> polled;
    char buffer[Console::kMaxLineLength];
    for (;;) {
        fds.clear();
        polled.clear();
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            if (core->stopping) break;
            // Checked once per round. With 256 or more lines waiting no client is polled for
            // input, while output still flows; the wake at the end of a dispatch has this worked
            // out anew.
            const bool reading = core->pending.size() < Console::kPendingLineLimit;
            fds.push_back(pollfd{core->wakeFd, POLLIN, 0});
            fds.push_back(pollfd{listenFd, POLLIN, 0});
            for (const auto& client : core->clients) {
                short events = 0;
                if (reading && !client->readEnded && !client->closeAfterFlush) events |= POLLIN;
                // Write readiness is asked for only when there is something to write; an idle
                // socket is nearly always writable and would make poll() return at once, round
                // after round.
                if (!client->out.empty()) events |= POLLOUT;
                fds.push_back(pollfd{client->fd, events, 0});
                // A snapshot parallel to `fds`, shifted by its two leading entries: client 0 is at
                // fds[2]. Accepting or dropping clients below changes core->clients but not this
                // pairing.
                polled.push_back(client);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            cc::log("Console: the server stopped: %s", std::strerror(errno));
            break;
        }
        if (fds[0].revents) {
            uint64_t count;
            (void)!::read(core->wakeFd, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) acceptClients(*core, listenFd);
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Client& client = *polled[i];
            const short revents = fds[i + 2].revents;
            bool open = true;
            // The connection is gone in both directions, so queued output is not attempted.
            if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
                open = false;
            } else {
                if (revents & POLLIN) open = readFrom(core, polled[i], buffer, sizeof buffer);
                if (open && (revents & POLLOUT)) open = writeTo(*core, client);
            }
            if (open) {
                std::lock_guard<std::mutex> lock(core->mutex);
                // Example: a peer sends "help" and a line feed, then shuts down its sending side.
                // queuedLines is 1, so the session stays; after the dispatch it is 0, and the
                // session ends once the listing has been written.
                const bool finished = client.closeAfterFlush || (client.readEnded && client.queuedLines == 0);
                if (finished && client.out.empty()) open = false;
            }
            if (!open) dropClient(*core, polled[i]);
        }
    }
    // The list is emptied and the clients flagged under the lock first, so the main thread sees
    // the sessions as ended before their descriptors close.
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        clients.swap(core->clients);
        for (const auto& client : clients) client->closed = true;
    }
    for (const auto& client : clients) ::close(client->fd);
}

// Captures the core weakly: a function still waiting in the scheduler after stop() finds either no
// core or no owner, and does nothing.
void postDrain(const std::shared_ptr<Core>& core, Scheduler* scheduler) {
    std::weak_ptr<Core> weak = core;
    scheduler->performFunctionInMainThread([weak] {
        std::shared_ptr<Core> held = weak.lock();
        if (held && held->owner) held->owner->dispatchPendingLines();
    });
}

// Splits "name rest" at the first run of blanks.
std::pair<std::string, std::string> splitWord(const std::string& text) {
    // "  go  north now" gives "go" and "north now". Blanks at the end of the rest are kept, which
    // is why runLine() trims first.
    const char* blanks = " \t";
    std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return {};
    std::size_t end = text.find_first_of(blanks, start);
    if (end == std::string::npos) return {text.substr(start), std::string()};
    std::size_t rest = text.find_first_not_of(blanks, end);
    return {text.substr(start, end - start), rest == std::string::npos ? std::string() : text.substr(rest)};
}

std::string trimEnd(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

} // namespace

// ---- Connection -------------------------------------------------------------

int Console::Connection::getFd() const { return isOpen() ? _client->fd : -1; }

// Stays true after close() until the console's thread has written the remaining output and dropped
// the client.
bool Console::Connection::isOpen() const { return _client && !_client->closed && !_core.expired(); }

void Console::Connection::send(const std::string& text) const {
    std::shared_ptr<Core> core = _core.lock();
    if (!core || !_client) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    if (!core->queueOutput(*_client, text.data(), text.size())) {
        cc::log("Console: a client reads too slowly; its session ends");
        // Discarding the backlog lets the session end in the thread's next rounds; waiting for a
        // peer that does not read could take forever.
        _client->out.clear();
        _client->closeAfterFlush = true;
    }
    core->wake();
}

void Console::Connection::close() const {
    std::shared_ptr<Core> core = _core.lock();
    if (!core || !_client) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    _client->closeAfterFlush = true;
    core->wake();
}

// ---- Commands ---------------------------------------------------------------

const Console::Command* Console::Command::getSubCommand(const std::string& subName) const {
    // The pointer returned points into the vector and is good only until the sub-commands change.
    for (const Command& sub : subCommands)
        if (sub.name == subName) return &sub;
    return nullptr;
}

Console::Console() {
    // Capturing `this` is sound because a console cannot be copied, so the table never moves to
    // another object.
    addCommand({"help", "lists the commands", [this](Connection& client, const std::string&) {
                    std::string text;
                    for (const Command& command : _commands) text += command.name + " - " + command.help + "\n";
                    client.send(text);
                },
                {}});
    addCommand({"exit", "ends this session", [](Connection& client, const std::string&) { client.close(); }, {}});
}

// The thread must be joined before its std::thread is destroyed, which would otherwise terminate
// the program.
Console::~Console() { stop(); }

Console::Command* Console::findCommand(const std::string& name) {
    for (Command& command : _commands)
        if (command.name == name) return &command;
    return nullptr;
}

void Console::addCommand(const Command& command) {
    // The whole entry is replaced, including sub-commands added to the old one.
    if (Command* existing = findCommand(command.name)) {
        *existing = command;
        return;
    }
    // Keeps the table sorted by name, the order "help" prints: "fps" would go between "exit" and
    // "help". Inserting moves entries, so pointers from getCommand() do not survive it.
    auto at = std::lower_bound(_commands.begin(), _commands.end(), command.name,
                               [](const Command& c, const std::string& name) { return c.name < name; });
    _commands.insert(at, command);
}

void Console::addSubCommand(const std::string& commandName, const Command& subCommand) {
    Command* command = findCommand(commandName);
    // An unknown command is ignored without a message, so the command has to be added before its
    // sub-commands.
    if (!command) return;
    for (Command& sub : command->subCommands) {
        if (sub.name == subCommand.name) {
            sub = subCommand;
            return;
        }
    }
    command->subCommands.push_back(subCommand);
}

const Console::Command* Console::getCommand(const std::string& name) const {
    // The cast only shares the search; findCommand() changes nothing.
    return const_cast<Console*>(this)->findCommand(name);
}

const Console::Command* Console::getSubCommand(const std::string& commandName, const std::string& subName) const {
    const Command* command = getCommand(commandName);
    return command ? command->getSubCommand(subName) : nullptr;
}

void Console::delCommand(const std::string& name) {
    _commands.erase(std::remove_if(_commands.begin(), _commands.end(), [&](const Command& c) { return c.name == name; }),
                    _commands.end());
}

void Console::delSubCommand(const std::string& commandName, const std::string& subName) {
    Command* command = findCommand(commandName);
    if (!command) return;
    auto& subs = command->subCommands;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const Command& c) { return c.name == subName; }), subs.end());
}

// With a command "fps" that has a sub-command "on", "fps on 5" runs the sub-command with "5",
// while "fps 30" matches none and runs the callback of "fps" with "30". Without a callback the
// sub-commands are listed instead.
void Console::runLine(Connection& client, const std::string& line) {
    auto [name, args] = splitWord(trimEnd(line));
    if (name.empty()) return;
    const Command* command = findCommand(name);
    if (!command) {
        client.send("unknown command '" + name + "'; 'help' lists the commands\n");
        return;
    }
    if (!command->subCommands.empty()) {
        auto [subName, subArgs] = splitWord(args);
        if (const Command* sub = command->getSubCommand(subName)) {
            Handler handler = sub->callback; // the handler may change the table
            if (handler) handler(client, subArgs);
            return;
        }
    }
    // Called through a copy, since a handler that deletes or replaces its own command would
    // otherwise destroy the function while it runs.
    Handler handler = command->callback;
    if (handler) {
        handler(client, args);
        return;
    }
    std::string text;
    for (const Command& sub : command->subCommands) text += name + " " + sub.name + " - " + sub.help + "\n";
    client.send(text);
}

void Console::dispatchPendingLines() {
    // A local reference, because a handler may call stop(), which resets `_core` in the middle of
    // the batch.
    std::shared_ptr<Core> core = _core;
    if (!core) return;
    std::vector<std::pair<std::shared_ptr<Client>, std::string>> batch;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        // Lines are moved out so that handlers run without the lock, which Connection::send()
        // takes itself. With 150 lines waiting, three calls run 64, 64 and 22.
        while (!core->pending.empty() && batch.size() < kLinesPerFrame) {
            batch.push_back(std::move(core->pending.front()));
            core->pending.pop_front();
        }
        more = !core->pending.empty();
        core->drainPosted = more;
    }
    // Posted before any handler runs, since a handler that stops the console also clears
    // `_scheduler`.
    if (more) postDrain(core, _scheduler);
    for (auto& [client, line] : batch) {
        Connection connection;
        connection._client = client;
        connection._core = core;
        // Lines of a session that has ended are skipped, but still counted off below.
        if (connection.isOpen()) runLine(connection, line);
        std::lock_guard<std::mutex> lock(core->mutex);
        --client->queuedLines;
    }
    // Reading may go on, and a session whose peer is done may end.
    std::lock_guard<std::mutex> lock(core->mutex);
    // The thread may be asleep with reading switched off or with a session ready to end; neither
    // would wake it by itself.
    core->wake();
}

void Console::log(const char* text) {
    if (!_core) return;
    std::string line = text ? text : "";
    if (line.empty() || line.back() != '\n') line += '\n';
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        // A copy of the list, because send() locks the same non-recursive mutex and would deadlock
        // if called while it is held here.
        clients = _core->clients;
    }
    for (const auto& client : clients) {
        Connection connection;
        connection._client = client;
        connection._core = _core;
        connection.send(line);
    }
}

// ---- Listening --------------------------------------------------------------

void Console::setBindAddress(const std::string& address) { _bindAddress = address.empty() ? "127.0.0.1" : address; }

bool Console::listenOnTCP(int port) {
    if (isListening()) {
        cc::log("Console: already listening on port %d", _port);
        return false;
    }
    if (port < 0 || port > 65535) {
        cc::log("Console: port %d is not a TCP port", port);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only, so getaddrinfo() never waits for a name server.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(_bindAddress.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        cc::log("Console: '%s' is not a numeric address", _bindAddress.c_str());
        return false;
    }
    const bool ipv6 = found->ai_family == AF_INET6;
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0;
    if (ok) {
        // Lets the port be bound again soon after a stop, while old connections still linger in
        // TIME_WAIT.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ok = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 8) == 0;
    }
    ::freeaddrinfo(found);
    if (!ok) {
        cc::log("Console: cannot listen on %s port %d: %s", _bindAddress.c_str(), port, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    return startServing(fd, ipv6);
}

bool Console::listenOnFileDescriptor(int fd) {
    if (isListening()) {
        cc::log("Console: already listening on port %d", _port);
        return false;
    }
    int accepting = 0;
    socklen_t length = sizeof accepting;
    // Asks the kernel whether the socket is listening, which also rejects descriptors that are not
    // sockets.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 || !accepting) {
        cc::log("Console: descriptor %d is not a listening socket", fd);
        return false;
    }
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0 || ::getsockname(own, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
        cc::log("Console: cannot use descriptor %d: %s", fd, std::strerror(errno));
        if (own >= 0) ::close(own);
        return false;
    }
    // Accepting must never block the console's thread (the flag is shared with `fd`).
    ::fcntl(own, F_SETFL, ::fcntl(own, F_GETFL) | O_NONBLOCK);
    return startServing(own, address.ss_family == AF_INET6);
}

// Takes over `listenFd`: it is closed here on failure, and by stop() after success.
bool Console::startServing(int listenFd, bool ipv6) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int port = 0;
    char text[INET6_ADDRSTRLEN] = "?";
    // Asks the socket for its address, since with port 0 only the system knows the port picked.
    // For families other than IPv4 and IPv6 the port stays 0.
    if (::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        if (address.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            port = ntohs(in6->sin6_port);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        } else if (address.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            port = ntohs(in->sin_port);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        }
    }
    auto core = std::make_shared<Core>();
    core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core->wakeFd < 0) {
        cc::log("Console: cannot start: %s", std::strerror(errno));
        ::close(listenFd);
        return false;
    }
    // Everything the thread reads is set before it starts; the retain keeps the scheduler valid
    // for its posts until stop() releases it.
    _scheduler = Scheduler::getMain();
    _scheduler->retain();
    core->scheduler = _scheduler;
    core->owner = this;
    _core = core;
    _ipv6 = ipv6;
    _port = port;
    _thread = std::make_unique<Thread>();
    _thread->listenFd = listenFd;
    _thread->thread = platform::startThread(serve, core, listenFd);
    cc::log("Console: listening on %s port %d", text, port);
    return true;
}

// Must not run on the console's own thread, which it joins. Calling it while not listening does
// nothing.
void Console::stop() {
    if (!_thread) return;
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        _core->stopping = true;
        _core->wake();
    }
    // Only after the join is it certain that nobody polls the two descriptors, so both are closed
    // later.
    _thread->thread.join();
    ::close(_thread->listenFd);
    _thread.reset();
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        _core->pending.clear();
        ::close(_core->wakeFd);
        // A dispatch that is under way when a handler calls stop() still holds this core; -1 makes
        // its final wake() do nothing instead of writing to a closed descriptor.
        _core->wakeFd = -1;
    }
    _core->owner = nullptr;
    _core.reset();
    _scheduler->release();
    _scheduler = nullptr;
    _ipv6 = false;
    _port = 0;
}

} // namespace cc
