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
    // inet_aton reads a C string and would stop at an embedded zero byte, accepting the text
    // before it as the whole host.
    if (host.empty() || host.find('\0') != std::string::npos) return false;
    return inet_aton(host.c_str(), out) != 0;
}

bool resolveIPv4(const std::string& host, in_addr* out) {
    if (host.empty() || host.find('\0') != std::string::npos) return false;
    addrinfo hints{};
    // IPv4 only, which is what lets the first result be read as a sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    *out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}

// "80abc" gives 80 and " +443" gives 443, while "-5", "0" and "abc" give -1.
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
        // Once past 65535 the value stops growing, at 655359 at most, so a long digit run cannot
        // overflow and still fails the range check.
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
        // With a limit the connect is started without blocking, and the old flags go back before
        // the wait, which poll alone then does.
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
            // The deadline is fixed, so an interrupted poll waits only for the rest: with 3000 ms
            // and a signal at 1200, the next wait is 1800. A limit of 0 succeeds only if the
            // connect finished at once.
            if (left.count() <= 0) return false;
            waitMs = static_cast<int>(left.count());
        }
        pollfd p{fd, POLLOUT, 0};
        int rc = ::poll(&p, 1, waitMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        // A refused connect also makes the socket writable; SO_ERROR tells the two apart.
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0) return false;
        return error == 0;
    }
}

bool sendAll(int fd, const char* bytes, std::size_t length, int limitMs, std::size_t* sentOut) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
    // A closed peer gives an error instead of SIGPIPE. With a limit no send may block, so the
    // waiting is left to poll and the deadline.
    const int flags = MSG_NOSIGNAL | (limitMs >= 0 ? MSG_DONTWAIT : 0);
    std::size_t sent = 0;
    bool ok = true;
    while (sent < length) {
        ssize_t n = ::send(fd, bytes + sent, length - sent, flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                int waitMs = 1000;
                if (limitMs >= 0) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) {
                        ok = false;
                        break;
                    }
                    waitMs = static_cast<int>(left.count());
                }
                pollfd p{fd, POLLOUT, 0};
                // A poll that times out is no failure here: the loop tries the send again, and a
                // deadline, if set, is checked there.
                if (::poll(&p, 1, waitMs) < 0 && errno != EINTR) {
                    ok = false;
                    break;
                }
                continue;
            }
            ok = false;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    // Filled in after a failure too, so the caller can tell a partial send from none.
    if (sentOut) *sentOut = sent;
    return ok;
}

long sendAvailable(int fd, const char* bytes, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::send(fd, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The socket's buffer is full: the count so far is returned, possibly 0, which is not
            // an error.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<long>(sent);
}

void closeFd(int fd) {
    if (fd >= 0) ::close(fd);
}

namespace {

// Length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), or 0.
std::size_t utf8Length(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    std::size_t n;
    unsigned min;
    // C0 and C1 could only start overlong forms, and bytes above F4 only values past 0x10FFFF.
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    if (n > left) return 0;
    // Drops the length bits of the lead byte: E2 82 AC has n = 3 and mask 0x0F, so cp goes 0x2,
    // 0x82, 0x20AC.
    unsigned cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past the
    // Unicode range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp >= 0x80 && cp <= 0x9F) return 0; // C1 controls
    return n;
}

} // namespace

std::string printable(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (std::size_t n = c >= 0x80 ? utf8Length(p + i, text.size() - i) : 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        // One byte at a time, so valid text after a bad byte survives; a newline becomes \x0a.
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        ++i;
    }
    return out;
}

} // namespace sockio
