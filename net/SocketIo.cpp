// POSIX socket helpers: no SIGPIPE, interrupted calls retried, connects bounded.
#include "net/SocketIo.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>

namespace sockio {

bool parseIPv4(const std::string& host, in_addr* out) {
    if (host.empty() || host.find('\0') != std::string::npos) return false;
    return inet_aton(host.c_str(), out) != 0;
}

bool resolveIPv4(const std::string& host, in_addr* out) {
    if (host.empty() || host.find('\0') != std::string::npos) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    *out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}

int parsePort(const std::string& text) {
    if (text.empty()) return -1;
    // Leading digits only, as atoi reads them, but without its overflow.
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        if (value <= 65535) value = value * 10 + (*p - '0');
    }
    if (!digits || negative || value < 1 || value > 65535) return -1;
    return static_cast<int>(value);
}

sockaddr_in makeAddress(in_addr address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = address;
    a.sin_port = htons(port);
    return a;
}

int openTcp() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

bool connectTcp(int fd, const sockaddr_in& address, int limitMs) {
    const auto* sa = reinterpret_cast<const sockaddr*>(&address);
    if (limitMs < 0) {
        int rc;
        do rc = ::connect(fd, sa, sizeof address);
        while (rc < 0 && errno == EINTR);
        // An interrupted blocking connect goes on in the background: wait for it.
        if (rc < 0 && errno != EALREADY && errno != EINPROGRESS) return false;
        if (rc == 0) return true;
    } else {
        int flags = fcntl(fd, F_GETFL, 0);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
        int rc = ::connect(fd, sa, sizeof address);
        if (rc < 0 && errno != EINPROGRESS && errno != EINTR) return false;
        if (fcntl(fd, F_SETFL, flags) < 0) return false;
        if (rc == 0) return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
    for (;;) {
        int waitMs = -1;
        if (limitMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            waitMs = static_cast<int>(left.count());
        }
        pollfd p{fd, POLLOUT, 0};
        int rc = ::poll(&p, 1, waitMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0) return false;
        return error == 0;
    }
}

bool sendAll(int fd, const char* bytes, std::size_t length, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
    const int flags = MSG_NOSIGNAL | (limitMs >= 0 ? MSG_DONTWAIT : 0);
    std::size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::send(fd, bytes + sent, length - sent, flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                int waitMs = 1000;
                if (limitMs >= 0) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) return false;
                    waitMs = static_cast<int>(left.count());
                }
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, waitMs) < 0 && errno != EINTR) return false;
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void closeFd(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace sockio
