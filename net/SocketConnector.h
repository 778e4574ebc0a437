// Racing connect: one blocking connect attempt per address on its own thread; the first connection wins.
#pragma once
#include "engine/base/Ref.h"
#include "net/FrameTick.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Connector;

class SocketConnector : public cc::Ref {
public:
    // (connected, descriptor or -1, the winning attempt or null). Called once per
    // race, with the race's lock held: on the attempt's thread, or on the main
    // thread for a timeout or a race without usable entries
    // or without a thread for any attempt.
    using ResultFn = std::function<void(bool connected, int fd, const Connector* attempt)>;

    // A usable "host:port" entry.
    struct Entry {
        std::string host;
        int port = 0;
    };

    // Main thread; one reference for the caller.
    static SocketConnector* create();

    // Splits a ";"-separated list: every ";" ends an entry (which may be empty);
    // text after the last ";" is one more entry when not empty. Nothing is trimmed.
    static std::vector<std::string> splitEntries(const std::string& list);
    // Splits an entry at its first ":"; false (with the reason) when it cannot be
    // used: no ":", a port outside 1..65535, or, without `useDns`, a host that is
    // not IPv4 text.
    static bool parseEntry(const std::string& entry, bool useDns, Entry* out, std::string* why);

    void setTimeout(double seconds) { _timeout = seconds; }
    double getTimeout() const { return _timeout; }
    // How long one attempt's connect may wait (wall-clock), whatever the race's timeout.
    void setAttemptLimitMs(int milliseconds) { _attemptLimitMs = milliseconds < 0 ? 0 : milliseconds; }
    int attemptLimitMs() const { return _attemptLimitMs; }

    // Starts one attempt per usable entry, for the first kMaxAttempts of them; returns
    // how many attempts were made. Skipped entries are logged (the first few each, then
    // a count); with none usable the failure is reported at once. An attempt that gets
    // no thread (kMaxRunningAttempts already run in the process, or the system has none
    // to give) fails at once; when every attempt failed so, the failure is reported at once.
    int connect(const std::vector<std::string>& entries, ResultFn onResult, bool useDns);

    // Usable entries raced at once; later ones are not tried (one log line says how many).
    static constexpr int kMaxAttempts = 32;
    // Attempt threads running at once in the whole process, abandoned races' included.
    static constexpr int kMaxRunningAttempts = 128;
    // One attempt's connect waits at most this long.
    static constexpr int kAttemptLimitMs = 30000;
    // Attempt threads running now, in the whole process.
    static int runningAttempts();
    // The process's limit of attempt threads at once (kMaxRunningAttempts unless set).
    static void setMaxRunningAttempts(int count);
    static int maxRunningAttempts();

    // Main thread: nothing more is reported once this returns.
    void deactivate();
    bool isActive() const;
    bool isDecided() const;
    bool allFinished() const;
    int attemptCount() const;

    void startTimeoutTick();
    void stopTimeoutTick();
    void tickTimeout(float dt);

    ~SocketConnector() override;

    struct Race; // shared with the attempt threads, which may outlive this object

private:
    SocketConnector();

    std::shared_ptr<Race> _race;
    FrameTick _tick{"SocketConnector::tickTimeout"};
    float _elapsed = 0;
    double _timeout = -1.0;
    int _attemptLimitMs = kAttemptLimitMs;
};

// One connect attempt of a race; owned by the race's shared state.
class Connector {
public:
    using Report = std::function<void(int fd, Connector* self)>;

    Connector(std::string host, int port, Report report, bool useDns, int limitMs);

    // Starts a detached thread running attempt(); `keepAlive` holds the owner of
    // `report` until the thread has left it. False, with `result` left to the caller,
    // when no thread could be had: the process runs its most attempts, or the system
    // refused one.
    bool start(std::shared_ptr<void> keepAlive);

    const std::string& host() const { return _host; }
    int port() const { return _port; }
    bool useDns() const { return _useDns; }

    // -1 running, 0 connected, 1 failed; guarded by the race's lock.
    int result = -1;

private:
    void attempt();

    std::string _host;
    int _port;
    Report _report;
    bool _useDns;
    int _limitMs;
};
