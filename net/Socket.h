// The game's TCP client: one server connection, a receive thread, and statuses and data for one script handler.
#pragma once
#include "net/SocketCallback.h"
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
    // kConnectLimitMs. 0 connected, -1 refused or not started, -2 connect failed
    // (also for an address or port that is not valid); the handler gets 0 or -1.
    int startSocket(const std::string& ip, int port, int handler);
    // Races the "host:port" entries (see SocketConnector::splitEntries). 0 when the
    // race started, -1 when refused or no entry is usable; the outcome arrives as 0 or -1.
    int startSocketAsyn(const std::vector<std::string>& entries, int handler, bool useDns);
    int setCallback(int handler);
    // Sends every byte; 0 sent, -1 failed (the handler also gets -1).
    int sendMsg(const char* bytes, int length);
    int closeSocket();
    int reset();
    // Delivers the queued messages now; returns how many were queued.
    int executeAllCallback();
    std::string getIp() const;
    int getPort() const;
    void setConnectTimeout(double seconds) { _connectTimeout = seconds; }
    void setIsWaitForThreadFinishWhenConnect(bool wait) { _waitForThreadFinishWhenConnect = wait; }

    int getFd() const;
    bool isRecvThreadAlive() const;
    SocketCallback* getCallback() const;

    // Bound of the single-address connect, which runs on the main thread.
    static constexpr int kConnectLimitMs = 3000;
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
    SocketConnector* _currentConnector = nullptr;
};
