// A usage event, once turned on, is one form POST to the configured endpoint: a loopback
// listener takes it and the test reads its fields.
#include "engine/scene/Director.h"
#include "host/DeviceIdentity.h"
#include "runtime/RuntimeEngine.h"
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Accepts one connection, reads one request with its body and answers 200.
class OneRequestListener {
public:
    // The port is left at zero, so the kernel picks a free one and getsockname reads it back. The
    // socket is already listening before the thread starts, so a client that connects early waits
    // in the backlog instead of being refused.
    OneRequestListener() {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(_fd, 4), 0);
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        // Started in the constructor's body, when the members declared after _thread, which
        // serve() also uses, already exist.
        _thread = std::thread([this] { serve(); });
    }
    ~OneRequestListener() {
        ::shutdown(_fd, SHUT_RDWR);
        // The shutdown before this wakes a thread still waiting for a connection, so the join need
        // not sit out the 60 second poll. The descriptor is closed only after the join, because
        // serve() uses it until it returns.
        _thread.join();
        ::close(_fd);
    }
    int port() const { return _port; }
    bool done() const { return _done.load(); }
    // Returns a copy made under the lock; it is empty until serve() has stored the request.
    std::string request() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _request;
    }

private:
    void serve() {
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) return;
        int peer = ::accept(_fd, nullptr, nullptr);
        if (peer < 0) return;
        std::string got;
        char buffer[4096];
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            // The request is complete once the blank line and the announced body have arrived.
            // With the blank line found at 200 and "Content-Length: 90", that takes 200 + 4 + 90 =
            // 294 bytes. The 16 skipped below is the length of "Content-Length: ", and without
            // that header the body counts as empty.
            size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t at = got.find("Content-Length: ");
                size_t body = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
                if (got.size() >= end + 4 + body) break;
            }
            pollfd q{peer, POLLIN, 0};
            // Waits in slices of 100 ms so that the 60 second limit is checked again even when the
            // peer sends nothing.
            if (::poll(&q, 1, 100) <= 0) continue;
            ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            // Zero means the peer closed and a negative value is an error; what was read so far is
            // still answered and stored.
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(peer, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::close(peer);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _request = got;
        }
        // Set only after the request is stored, so whoever sees done() return true can read the
        // request at once.
        _done = true;
    }

    int _fd = -1;
    int _port = 0;
    std::thread _thread;
    std::atomic<bool> _done{false};
    std::mutex _mutex;
    std::string _request;
};

// The threads of this process.
size_t threadCount() {
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

TEST(UsageEvent, OnceTurnedOnAnEventIsOneFormPostWithTheHashedMachineId) {
    // Counted before the listener starts its thread, so the wait at the end of the test covers
    // that thread as well as the sender's.
    const size_t threadsBefore = threadCount();
    OneRequestListener listener;
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    engine->setUsageEndpoint("http://127.0.0.1:" + std::to_string(listener.port()) + "/collect", "track-1");
    engine->setUsageReporting(true);
    ASSERT_TRUE(engine->sendUsageEvent("ccs"));
    // Reporting goes off again right after the event is accepted; the event already on its way
    // must still arrive.
    engine->setUsageReporting(false);

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Frames keep running while the request is in flight, with a deadline so that a lost request
    // fails the test instead of hanging it.
    while (!listener.done() && std::chrono::steady_clock::now() < until) {
        cc::Director::getInstance()->mainLoop(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(listener.done());
    const std::string request = listener.request();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(request.rfind("POST /collect HTTP/1.1\r\n", 0), 0u) << request;

    const std::string machine = DeviceIdentity::getInstance()->machineGuid();
    // A 32-bit hash needs at most 8 hex digits and the terminator. "%x" writes no leading zeros,
    // so a hash of 0x00ab12cd is expected as "ab12cd".
    char clientId[16];
    std::snprintf(clientId, sizeof clientId, "%x", xxHash32(machine.data(), machine.size(), 0));
    std::string av = engineVersionText();
    // A space in a form field may be sent as "+" or "%20". Both the expected text and the received
    // body are brought to "+" before they are compared.
    for (char& c : av)
        if (c == ' ') c = '+';
    std::string body = request.substr(request.find("\r\n\r\n") + 4);
    for (size_t at; (at = body.find("%20")) != std::string::npos;) body.replace(at, 3, "+");
    // The request object sends its form fields in its own order.
    std::set<std::string> fields;
    // Splits at "&" and skips empty pieces: "v=1&t=event" gives [0, 3) and then [4, 11), after
    // which start is 12 and the loop ends.
    for (size_t start = 0; start < body.size();) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        if (end > start) fields.insert(body.substr(start, end - start));
        start = end + 1;
    }
    const std::set<std::string> expected{"v=1",     "tid=track-1",   "cid=" + std::string(clientId),
                                         "t=event", "an=simulator",  "av=" + av,
                                         "ec=win",  "ea=ccs"};
    EXPECT_EQ(fields, expected) << body;
    // Let the request finish and be released: its worker thread ends, then the next frames
    // run what it handed to the main thread.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Running out of time here only ends the wait; it does not fail the test.
    while (threadCount() > threadsBefore && std::chrono::steady_clock::now() < until) {
        cc::Director::getInstance()->mainLoop(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 3; ++i) cc::Director::getInstance()->mainLoop(0.016f);
}

} // namespace
