// The race: attempts report under the race's lock; the first success is handed
// over, later connections are closed, and a result is reported at most once.
#include "net/SocketConnector.h"
#include "engine/base/Log.h"
#include "net/SocketIo.h"
#include "platform/Thread.h"
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Attempt threads running in the process, and how many may.
std::atomic<int> s_runningAttempts{0};
std::atomic<int> s_maxRunningAttempts{SocketConnector::kMaxRunningAttempts};

// Skipped entries logged one by one per race; the rest are counted in one line.
constexpr int kLoggedSkips = 8;

} // namespace

// Shared by the connector and its attempt threads. `decided` means an outcome has been settled;
// `active` means a result may still be reported. A timeout clears `active` and leaves `decided`
// false, so both have to be checked.
struct SocketConnector::Race {
    mutable std::mutex lock;
    bool decided = false;
    bool active = true;
    std::vector<std::unique_ptr<Connector>> connectors;
    ResultFn onResult;

    // Needs `lock` held by the caller. An empty list counts as finished.
    bool allFinishedLocked() const {
        for (auto& c : connectors)
            if (c->result == -1) return false;
        return true;
    }

    // Runs on the attempt's thread and keeps the lock while onResult runs, so the callback must
    // not call anything that takes this lock again, such as isActive().
    void onConnectorFinished(int fd, Connector* attempt) {
        std::lock_guard<std::mutex> guard(lock);
        // Recorded before the check below, which would otherwise still count this attempt as
        // running.
        attempt->result = fd >= 0 ? 0 : 1;
        // A failure, or a connection that came after the decision: closeFd ignores -1 and closes a
        // late descriptor. With three attempts, two failures pass silently and the third reports.
        if (decided || fd < 0) {
            sockio::closeFd(fd);
            if (!decided && allFinishedLocked()) {
                decided = true;
                if (active) onResult(false, -1, attempt);
            }
            return;
        }
        decided = true;
        // The race timed out or was deactivated before any success, so nobody will take this
        // descriptor and it is closed here.
        if (!active) {
            sockio::closeFd(fd);
            return;
        }
        onResult(true, fd, attempt);
        // The connection now belongs to the socket; the race reports nothing more.
        active = false;
    }
};

Connector::Connector(std::string host, int port, Report report, bool useDns, int limitMs)
    : _host(std::move(host)), _port(port), _report(std::move(report)), _useDns(useDns), _limitMs(limitMs) {}

bool Connector::start(std::shared_ptr<void> keepAlive) {
    // fetch_add claims the slot and returns the count before it, so two callers cannot both take
    // the last one. With a limit of 128 and 128 running it returns 128, and the claim is undone.
    if (s_runningAttempts.fetch_add(1) >= s_maxRunningAttempts.load()) {
        --s_runningAttempts;
        return false;
    }
    try {
        // The lambda's copy of `keepAlive` keeps this object alive, since the race owns it; the
        // thread is detached and nobody joins it.
        platform::startThread([this, keepAlive] {
            attempt();
            --s_runningAttempts;
        }).detach();
    } catch (const std::system_error&) {
        // No thread runs to give the slot back, so it is returned here.
        --s_runningAttempts;
        return false;
    }
    return true;
}

// Calls `_report` once on every path, with -1 for a failed lookup, socket or connect. `_limitMs`
// bounds the connect and not the name lookup before it.
void Connector::attempt() {
    in_addr address{};
    bool ok = _useDns ? sockio::resolveIPv4(_host, &address) : sockio::parseIPv4(_host, &address);
    int fd = -1;
    if (ok) {
        fd = sockio::openTcp();
        if (fd >= 0 && !sockio::connectTcp(fd, sockio::makeAddress(address, static_cast<uint16_t>(_port)), _limitMs)) {
            sockio::closeFd(fd);
            fd = -1;
        }
    }
    _report(fd, this);
}

SocketConnector* SocketConnector::create() { return new SocketConnector(); }

int SocketConnector::runningAttempts() { return s_runningAttempts.load(); }

void SocketConnector::setMaxRunningAttempts(int count) { s_maxRunningAttempts = count < 0 ? 0 : count; }

int SocketConnector::maxRunningAttempts() { return s_maxRunningAttempts.load(); }

SocketConnector::SocketConnector() : _race(std::make_shared<Race>()) {}

SocketConnector::~SocketConnector() {
    // The tick's callback captures `this`, so it is stopped first.
    stopTimeoutTick();
    // Attempts still running keep the race's shared state; they report nothing.
    deactivate();
}

// For example, "a;;b;" gives "a", "" and "b".
std::vector<std::string> SocketConnector::splitEntries(const std::string& list) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (std::size_t semi; (semi = list.find(';', start)) != std::string::npos; start = semi + 1)
        entries.push_back(list.substr(start, semi - start));
    if (start < list.size()) entries.push_back(list.substr(start));
    return entries;
}

// `out` is written only on success. As parsePort reads leading digits only, "h:80:9" with `useDns`
// gives host "h" and port 80.
bool SocketConnector::parseEntry(const std::string& entry, bool useDns, Entry* out, std::string* why) {
    std::size_t colon = entry.find(':');
    if (entry.empty() || colon == std::string::npos) {
        *why = "no host:port";
        return false;
    }
    std::string host = entry.substr(0, colon);
    int port = sockio::parsePort(entry.substr(colon + 1));
    if (port < 0) {
        *why = "port is not in 1..65535";
        return false;
    }
    in_addr unused{};
    if (host.empty() || (!useDns && !sockio::parseIPv4(host, &unused))) {
        *why = "host is not an IPv4 address";
        return false;
    }
    out->host = std::move(host);
    out->port = port;
    return true;
}

int SocketConnector::connect(const std::vector<std::string>& entries, ResultFn onResult, bool useDns) {
    Race* race = _race.get();
    int made = 0, unstarted = 0, skipped = 0, untried = 0;
    {
        std::lock_guard<std::mutex> guard(race->lock);
        race->onResult = std::move(onResult);
        for (const auto& text : entries) {
            Entry entry;
            std::string why;
            if (!parseEntry(text, useDns, &entry, &why)) {
                if (++skipped <= kLoggedSkips)
                    cc::log("Connect entry skipped (%s): %s", why.c_str(), sockio::printable(text).c_str());
                continue;
            }
            if (made == kMaxAttempts) {
                ++untried;
                continue;
            }
            // The attempt's report waits for this lock, so no report is judged
            // before the list is complete.
            race->connectors.push_back(std::make_unique<Connector>(
                entry.host, entry.port, [race](int fd, Connector* self) { race->onConnectorFinished(fd, self); },
                useDns, _attemptLimitMs));
            ++made;
            if (!race->connectors.back()->start(_race)) {
                // No thread will report for this attempt, so it is marked failed here; otherwise
                // allFinishedLocked() would stay false and the last real failure would go
                // unreported.
                race->connectors.back()->result = 1;
                ++unstarted;
            }
        }
        if (skipped > kLoggedSkips) cc::log("Connect: %d more entries skipped", skipped - kLoggedSkips);
        if (untried > 0)
            cc::log("Connect: %d usable entries past the first %d are not tried", untried, kMaxAttempts);
        if (unstarted > 0)
            cc::log("Connect: %d of %d attempts failed at once (no thread for them)", unstarted, made);
        // Nothing started (no usable entry, or no thread for any): no attempt will report.
        if (made == 0 || (!race->decided && race->allFinishedLocked())) {
            race->decided = true;
            if (race->active) race->onResult(false, -1, nullptr);
        }
    }
    _elapsed = 0;
    if (made > unstarted && _timeout > 0) startTimeoutTick();
    return made;
}

// Waits for the lock, so a report already under way finishes first and later ones find `active`
// false.
void SocketConnector::deactivate() {
    std::lock_guard<std::mutex> guard(_race->lock);
    _race->active = false;
}

bool SocketConnector::isActive() const {
    std::lock_guard<std::mutex> guard(_race->lock);
    return _race->active;
}

bool SocketConnector::isDecided() const {
    std::lock_guard<std::mutex> guard(_race->lock);
    return _race->decided;
}

bool SocketConnector::allFinished() const {
    std::lock_guard<std::mutex> guard(_race->lock);
    return _race->allFinishedLocked();
}

int SocketConnector::attemptCount() const {
    std::lock_guard<std::mutex> guard(_race->lock);
    return static_cast<int>(_race->connectors.size());
}

void SocketConnector::startTimeoutTick() {
    _tick.start(this, [this](float dt) { tickTimeout(dt); });
}

void SocketConnector::stopTimeoutTick() { _tick.stop(this); }

void SocketConnector::tickTimeout(float dt) {
    _elapsed += dt;
    // Held across the check and the report, so a connection and the timeout cannot both be
    // reported.
    std::lock_guard<std::mutex> guard(_race->lock);
    if (!_race->active || _race->decided || _timeout <= 0 || static_cast<double>(_elapsed) <= _timeout) return;
    cc::log("Connect timeout: %f/%f", static_cast<double>(_elapsed), _timeout);
    // The timeout is used up: a later connect() has no limit unless setTimeout() is called again.
    _timeout = -1.0;
    stopTimeoutTick();
    _race->active = false;
    _race->onResult(false, -1, nullptr);
}
