// The race: attempts report under the race's lock; the first success is handed
// over, later connections are closed, and a result is reported at most once.
#include "net/SocketConnector.h"
#include "engine/base/Log.h"
#include "net/SocketIo.h"
#include "platform/Thread.h"
#include <mutex>
#include <thread>

struct SocketConnector::Race {
    mutable std::mutex lock;
    bool decided = false;
    bool active = true;
    std::vector<std::unique_ptr<Connector>> connectors;
    ResultFn onResult;

    bool allFinishedLocked() const {
        for (auto& c : connectors)
            if (c->result == -1) return false;
        return true;
    }

    void onConnectorFinished(int fd, Connector* attempt) {
        std::lock_guard<std::mutex> guard(lock);
        attempt->result = fd >= 0 ? 0 : 1;
        if (decided || fd < 0) {
            sockio::closeFd(fd);
            if (!decided && allFinishedLocked()) {
                decided = true;
                if (active) onResult(false, -1, attempt);
            }
            return;
        }
        decided = true;
        if (!active) {
            sockio::closeFd(fd);
            return;
        }
        onResult(true, fd, attempt);
        // The connection now belongs to the socket; the race reports nothing more.
        active = false;
    }
};

Connector::Connector(std::string host, int port, Report report, bool useDns, std::shared_ptr<void> keepAlive)
    : _host(std::move(host)), _port(port), _report(std::move(report)), _useDns(useDns) {
    platform::startThread([this, keepAlive] { attempt(); }).detach();
}

void Connector::attempt() {
    in_addr address{};
    bool ok = _useDns ? sockio::resolveIPv4(_host, &address) : sockio::parseIPv4(_host, &address);
    int fd = -1;
    if (ok) {
        fd = sockio::openTcp();
        if (fd >= 0 && !sockio::connectTcp(fd, sockio::makeAddress(address, static_cast<uint16_t>(_port)), -1)) {
            sockio::closeFd(fd);
            fd = -1;
        }
    }
    _report(fd, this);
}

SocketConnector* SocketConnector::create() { return new SocketConnector(); }

SocketConnector::SocketConnector() : _race(std::make_shared<Race>()) {}

SocketConnector::~SocketConnector() {
    stopTimeoutTick();
    // Attempts still running keep the race's shared state; they report nothing.
    deactivate();
}

std::vector<std::string> SocketConnector::splitEntries(const std::string& list) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (std::size_t semi; (semi = list.find(';', start)) != std::string::npos; start = semi + 1)
        entries.push_back(list.substr(start, semi - start));
    if (start < list.size()) entries.push_back(list.substr(start));
    return entries;
}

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
    int started = 0;
    {
        std::lock_guard<std::mutex> guard(race->lock);
        race->onResult = std::move(onResult);
        for (const auto& text : entries) {
            Entry entry;
            std::string why;
            if (!parseEntry(text, useDns, &entry, &why)) {
                cc::log("Connect entry skipped (%s): %s", why.c_str(), sockio::printable(text).c_str());
                continue;
            }
            // The attempt's report waits for this lock, so no report is judged
            // before the list is complete.
            race->connectors.push_back(std::make_unique<Connector>(
                entry.host, entry.port, [race](int fd, Connector* self) { race->onConnectorFinished(fd, self); },
                useDns, _race));
            ++started;
        }
        if (started == 0) {
            race->decided = true;
            if (race->active) race->onResult(false, -1, nullptr);
        }
    }
    _elapsed = 0;
    if (started > 0 && _timeout > 0) startTimeoutTick();
    return started;
}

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
    std::lock_guard<std::mutex> guard(_race->lock);
    if (!_race->active || _race->decided || _timeout <= 0 || static_cast<double>(_elapsed) <= _timeout) return;
    cc::log("Connect timeout: %f/%f", static_cast<double>(_elapsed), _timeout);
    _timeout = -1.0;
    stopTimeoutTick();
    _race->active = false;
    _race->onResult(false, -1, nullptr);
}
