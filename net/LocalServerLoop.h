// The one thread that serves every local server of the process: accepts, names, peer data.
#pragma once
#include "net/ManagerMainExport.h"
#include <memory>
#include <string>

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

} // namespace localserver
