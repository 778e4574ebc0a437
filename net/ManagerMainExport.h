// The local server of a main instance: other running instances connect, announce a name and exchange raw bytes with its script.
#pragma once
#include "engine/base/Ref.h"
#include "net/LocalServer.h"
#include "net/SocketIo.h"
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class ManagerMainExport : public cc::Ref {
public:
    // The script function behind `handler` is called with the peer's name and 1.
    // The Lua binding installs it; it runs on the main thread only.
    using AcceptInvoker = std::function<void(int handler, const std::string& name)>;
    static void setAcceptInvoker(AcceptInvoker invoker);

    // The address the server binds. Other instances run on the same machine, so
    // the default is the loopback address; "0.0.0.0" opens every interface.
    static void setListenAddress(const std::string& ipv4);
    static std::string listenAddress();
    // How long a new peer may take to send its name before it is announced without
    // one (5 s unless set); also how long a peer without a data handler is kept once
    // its connection ended or its name did not come.
    static void setNameTimeoutMs(int milliseconds);
    // How long one send call may wait for peers that do not read (5 s unless set);
    // the peers it could not finish are removed.
    void setSendLimitMs(int milliseconds);
    int sendLimitMs() const { return _sendLimitMs; }

    // The caller holds the one reference.
    static ManagerMainExport* create();
    ManagerMainExport();
    ~ManagerMainExport() override;

    // Stops a running server first. Returns false when the port cannot be bound
    // (lastError says why); the script's accept handler is then never called.
    bool start(const std::string& host, int port);
    void stop();
    // Stops the server and drops the caller's reference.
    void releaseSelf();

    void registerLuaCallbackForAcceptClient(int handler) { _acceptHandler->store(handler); }
    void registerLuaCallbackForRecvData(const std::string& name, int handler);
    void changeId(const std::string& oldName, const std::string& newName);
    void sendMsg(const std::string& name, const char* bytes, int length);
    void sendMsgToAll(const char* bytes, int length);
    void sendMsgToOther(const std::string& name, const char* bytes, int length);

    int acceptHandler() const { return _acceptHandler->load(); }
    server* getServer() const { return _server.get(); }
    const std::string& lastError() const { return _lastError; }

private:
    bool startServer(int port);

    std::shared_ptr<std::atomic<int>> _acceptHandler;
    std::unique_ptr<server> _server;
    std::string _lastError;
    int _sendLimitMs = sockio::kDefaultSendLimitMs;
};
