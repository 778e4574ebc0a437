// The script's face of the local server (net/LocalServer): settings shared by every
// server of the process, and the peers' handlers.
#include "net/ManagerMainExport.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include <mutex>

namespace {

// Guards s_listenAddress only, since a string can't be read while another thread assigns it; the
// timeout is a single atomic and needs no lock.
std::mutex s_settingsLock;
std::string s_listenAddress = "127.0.0.1";
std::atomic<int> s_nameTimeoutMs{5000};

// The invoker is built on first call, so setAcceptInvoker works even during static initialisation.
ManagerMainExport::AcceptInvoker& acceptInvoker() {
    static ManagerMainExport::AcceptInvoker s_invoker;
    return s_invoker;
}

using localserver::sameName;
using localserver::writeOut;

} // namespace

// ---- ManagerMainExport ----

void ManagerMainExport::setAcceptInvoker(AcceptInvoker invoker) { acceptInvoker() = std::move(invoker); }

// startServer takes a copy when it builds a server, so a new address counts from the next start.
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

// -1 stands for no accept handler. The value is shared because the announce callback keeps its own
// hold on it.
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

// The two failures end differently: when listening fails, the inactive server stays in _server
// until the next start resets it; when accepting fails, _server is emptied.
bool ManagerMainExport::startServer(int port) {
    _lastError.clear();
    _server = std::make_unique<server>(listenAddress(), port);
    // Set before startAccepting, so the limit is in place before the first peer can appear.
    _server->state()->sendLimitMs = _sendLimitMs;
    if (!_server->isActive()) {
        _lastError = _server->lastError();
        cc::log("[ManagerMainExport] cannot listen on port %d: %s", port, _lastError.c_str());
        return false;
    }
    writeOut("Server is active.\n");
    // The callback runs on the serving thread, so it captures these two instead of `this` and
    // never touches the manager.
    std::shared_ptr<std::atomic<int>> acceptHandler = _acceptHandler;
    cc::Scheduler* mainScheduler = _server->state()->scheduler;
    const bool accepting = _server->startAccepting(
        [acceptHandler, mainScheduler](const std::shared_ptr<Client>&, const std::string& name) {
            // Read at the announcement: a handler changed before the queued function runs counts
            // only for later peers.
            const int handler = acceptHandler->load();
            cc::log("%s id ", sockio::printable(name).c_str());
            mainScheduler->performFunctionInMainThread([handler, name] {
                cc::log("%s accepted ", sockio::printable(name).c_str());
                if (handler > 0 && acceptInvoker()) acceptInvoker()(handler, name);
            });
        },
        s_nameTimeoutMs.load());
    if (!accepting) {
        // Copied first, because the reset destroys the server that holds the text.
        _lastError = _server->lastError();
        cc::log("[ManagerMainExport] cannot accept on port %d: %s", port, _lastError.c_str());
        _server.reset();
        return false;
    }
    return true;
}

// Negative values become 0, so -5 is stored as 0. The member keeps the limit for later servers,
// while a present one gets it at once.
void ManagerMainExport::setSendLimitMs(int milliseconds) {
    _sendLimitMs = milliseconds < 0 ? 0 : milliseconds;
    if (_server) _server->state()->sendLimitMs = _sendLimitMs;
}

// The stopped server object stays in _server until the next start or the destructor.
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

// Only the first match in list order is renamed: with two peers called "A", the second keeps its
// name. The lock is held throughout, so the list can't change during the search.
void ManagerMainExport::changeId(const std::string& oldName, const std::string& newName) {
    if (!_server) return;
    std::lock_guard<std::mutex> guard(_server->state()->lock);
    for (auto& c : _server->state()->clients)
        if (sameName(*c, oldName)) {
            c->rename(newName);
            return;
        }
}

// The check on length comes before the cast, which would turn -1 into a huge size.
void ManagerMainExport::sendMsg(const std::string& name, const char* bytes, int length) {
    if (_server && length > 0) _server->sendTo(name, bytes, static_cast<std::size_t>(length));
}

void ManagerMainExport::sendMsgToAll(const char* bytes, int length) {
    if (_server && length > 0) _server->sendToAll(bytes, static_cast<std::size_t>(length));
}

void ManagerMainExport::sendMsgToOther(const std::string& name, const char* bytes, int length) {
    if (_server && length > 0) _server->sendToOthers(name, bytes, static_cast<std::size_t>(length));
}
