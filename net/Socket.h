// The game's TCP client: one server connection, a receive thread, and statuses and data for one script handler.
#pragma once
#include "net/SocketCallback.h"
#include "net/SocketIo.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Connector;
class SocketConnector;

// All public operations run on the main thread.
class Socket {
public:
    static Socket* getInstance();
    static void purgeInstance();
    // The process-wide instance when one exists; never creates it.
    static Socket* existingInstance();

    Socket();
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects to dotted IPv4 text and a port in 1..65535, waiting at most
    // the connect limit (3 s unless set). 0 connected, -1 refused or not started, -2 connect failed
    // (also for an address or port that is not valid); the handler gets 0 or -1.
    int startSocket(const std::string& ip, int port, int handler);
    // Races the "host:port" entries (see SocketConnector::splitEntries). 0 when the
    // race started, -1 when refused or no entry is usable; the outcome arrives as 0 or -1.
    int startSocketAsyn(const std::vector<std::string>& entries, int handler, bool useDns);
    int setCallback(int handler);
    // Sends every byte, waiting at most the send limit for a server that does not
    // read; 0 sent, -1 failed or timed out (the handler also gets -1). A send that
    // failed after part of the message went out closes the connection.
    int sendMsg(const char* bytes, int length);
    int closeSocket();
    int reset();
    // Delivers the queued messages now; returns how many were queued.
    int executeAllCallback();
    std::string getIp() const;
    int getPort() const;
    void setConnectTimeout(double seconds) { _connectTimeout = seconds; }
    void setIsWaitForThreadFinishWhenConnect(bool wait) { _waitForThreadFinishWhenConnect = wait; }
    // How long startSocket and sendMsg may hold the main thread.
    void setConnectLimitMs(int ms) { _connectLimitMs = ms < 0 ? 0 : ms; }
    int connectLimitMs() const { return _connectLimitMs; }
    void setSendLimitMs(int ms) { _sendLimitMs = ms < 0 ? 0 : ms; }
    int sendLimitMs() const { return _sendLimitMs; }

    int getFd() const;
    bool isRecvThreadAlive() const;
    SocketCallback* getCallback() const;

    // Default bounds of the single-address connect and of a send, which run on the main thread.
    static constexpr int kConnectLimitMs = 3000;
    static constexpr int kSendLimitMs = sockio::kDefaultSendLimitMs;
    static constexpr int kReceiveBufferSize = 2048;

    struct Core;       // shared with the receive threads
    struct Connection; // one adopted descriptor

private:
    void postStatus(int code);
    bool refusedWhileReceiving();
    void onConnected(bool connected, int fd, const Connector* attempt);
    void resetConnectors();
    void adopt(int fd, const std::string& ip, int port);

    std::shared_ptr<Core> _core;
    double _connectTimeout = -1.0;
    bool _waitForThreadFinishWhenConnect = false;
    int _connectLimitMs = kConnectLimitMs;
    int _sendLimitMs = kSendLimitMs;
    SocketConnector* _currentConnector = nullptr;
};
