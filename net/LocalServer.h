// The local server's core: the listening socket, its peers and the one thread of the process
// that serves every server (accepts, names, peer data). The server and its peers are in
// net/LocalServer.cpp, the serving thread in net/LocalServerLoop.cpp; ManagerMainExport is
// the script's face of it.
#pragma once
#include "net/SocketCallback.h"
#include "net/SocketIo.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Client;
namespace cc {
class Scheduler;
}

// The listening socket and the list of peers. One thread of the process serves every
// server (net/LocalServerLoop): it accepts, reads new peers' names, watches peers
// without a data handler and reads those with one. It shares `State`, so it cannot
// outlive what it uses.
class server {
public:
    struct State;

    // Called on the serving thread once a peer is in the list, with its name; the
    // callee hands the news to the main thread.
    using Announce = std::function<void(const std::shared_ptr<Client>& client, const std::string& name)>;

    // Opens the listening socket on `address` (IPv4 text) and `port`; see isActive and lastError.
    server(const std::string& address, int port);
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    bool isActive() const { return _active; }
    // Why the socket does not listen; empty when it does.
    const std::string& lastError() const { return _error; }
    // The port actually bound (useful with port 0).
    int boundPort() const { return _port; }

    // Hands the listening socket to the serving thread (started with the process's
    // first server). It waits for the names of all new peers at once, each at most
    // `nameTimeoutMs`, so a silent peer holds up nobody else; a peer without a data
    // handler whose connection ended, or that sent no name in time, is removed
    // `nameTimeoutMs` later unless the script gives it a data handler first. At most
    // the peer limit of connections (named or not) are held; further ones are closed
    // at once. False (see lastError) when no thread could be started.
    bool startAccepting(Announce announce, int nameTimeoutMs);

    std::shared_ptr<Client> findClient(const std::string& name);
    void removeClient(Client* client);
    // Sends complete every byte, waiting at most the send limit in all however many
    // peers stall, with no lock held and no thread started; a peer whose send fails or
    // times out is removed.
    void sendTo(const std::string& name, const char* bytes, std::size_t length);
    void sendToAll(const char* bytes, std::size_t length);
    void sendToOthers(const std::string& name, const char* bytes, std::size_t length);
    void stop();
    std::string listClients() const;
    std::size_t clientCount() const;

    const std::shared_ptr<State>& state() const { return _state; }

    static constexpr int kReceiveSize = 4096;
    static constexpr std::size_t kMaxNameLength = 24;
    // Connections held at once: peers in the list and those whose name is awaited.
    static constexpr int kMaxPeers = 256;

private:
    template <class Pick>
    std::vector<std::shared_ptr<Client>> selectPeers(Pick pick, bool firstOnly) const;

    std::shared_ptr<State> _state;
    bool _serving = false;  // the serving thread has the listening socket
    bool _active = false;
    int _port = 0;
    std::string _error;
};

struct server::State {
    // Taken on the main thread when the server opens: threads never create the director.
    cc::Scheduler* scheduler = nullptr;
    int listenSocket = -1;  // non-blocking: the serving thread waits for it
    mutable std::mutex lock;  // guards clients, stopped
    std::vector<std::shared_ptr<Client>> clients;
    bool stopped = false;
    // Connections held at once (kMaxPeers unless lowered).
    std::atomic<int> peerLimit{kMaxPeers};

    // How long a send may wait for peers that do not read.
    std::atomic<int> sendLimitMs{sockio::kDefaultSendLimitMs};

    // A peer's receive: one recv of at most kReceiveSize bytes, without waiting; 0
    // when nothing has come; on end or an error the peer is removed and -1 (closed)
    // or -2 (failed) returned.
    int receive(Client* client, char* buffer);
    void removeClient(Client* client);
    void removeLocked(Client* client);
    // Without the lock held.
    void sendToPeers(const std::vector<std::shared_ptr<Client>>& peers, const char* bytes, std::size_t length);
};

// One connected peer. Shared (std::shared_ptr) between the server's list and the
// serving thread: engine reference counts are not atomic, so a peer that threads
// hold is not a cc::Ref. Its destruction hands the SocketCallback to the main
// thread, which alone may stop and release it.
class Client {
public:
    // `scheduler` finishes the peer's SocketCallback on the main thread.
    Client(int fd, std::string name, cc::Scheduler* scheduler);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int id() const { return _id; }
    int fd() const { return _fd; }
    // Guarded by the server's lock.
    const std::string& name() const { return _name; }
    void rename(const std::string& name) { _name = name; }

    int handler() const { return _handler; }
    SocketCallback* callback() const { return _callback.load(std::memory_order_acquire); }

    // Main thread.
    void setHandler(int handler);
    void startReceiving(const std::shared_ptr<server::State>& state, const std::shared_ptr<Client>& self, int handler);
    // Any thread.
    void postStatus(int code);
    // Any thread, under the server's lock when it leaves the list: shuts the
    // connection down, which the serving thread sees.
    void disconnect();

    // Out of the server's list (its connection shut down).
    bool removed() const { return _removed.load(std::memory_order_acquire); }


private:
    const int _id;
    std::string _name;
    const int _fd;
    cc::Scheduler* _scheduler;
    // Set on the main thread; read by whichever thread removes the peer.
    std::atomic<SocketCallback*> _callback{nullptr};
    int _handler = 0;
    bool _receiving = false;  // main thread
    std::atomic<bool> _removed{false};
};


namespace localserver {

// Main thread. The server's listening socket is served from now on (the thread starts
// with the first server); false, with the reason in `error`, when no thread could be started.
bool addServer(const std::shared_ptr<server::State>& state, server::Announce announce, int nameTimeoutMs,
               std::string* error);
// Main thread, after the server's peers have been taken out of its list: returns once the
// thread no longer uses the server, its listening socket or its peers (every receiving
// peer has been told it is closed). The thread ends with the last server.
void removeServer(const std::shared_ptr<server::State>& state);
// Main thread: the peer's data now goes to its SocketCallback, after the opened status.
void startReceiving(const std::shared_ptr<server::State>& state, const std::shared_ptr<Client>& client);

// Text to standard output at once (the server's traces).
void writeOut(const std::string& text);

// Peers are looked up by the given name up to its first zero byte.
bool sameName(const Client& client, const std::string& name);

} // namespace localserver
