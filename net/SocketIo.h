// Small POSIX socket helpers shared by the game client and its connect attempts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>

namespace sockio {

// Dotted IPv4 text (the forms inet_aton accepts) to an address; false when it does not convert.
bool parseIPv4(const std::string& host, in_addr* out);
// First IPv4 address of a name; false when it does not resolve.
bool resolveIPv4(const std::string& host, in_addr* out);
// The port's decimal value as atoi reads its leading digits, or -1 when it is not 1..65535.
int parsePort(const std::string& text);

sockaddr_in makeAddress(in_addr address, uint16_t port);

// A new blocking TCP socket, or -1.
int openTcp();
// Connects `fd`; waits at most `limitMs` (a negative limit waits as long as the
// system does). Leaves the socket blocking. Returns true when connected.
bool connectTcp(int fd, const sockaddr_in& address, int limitMs);
// How long a send on the main thread may wait for a peer that does not read.
constexpr int kDefaultSendLimitMs = 5000;

// Writes every byte unless the connection fails; retries interrupted and short
// writes. A non-negative `limitMs` bounds the whole send, so a peer that stops
// reading cannot hold the caller. `sent`, when given, receives the bytes written.
bool sendAll(int fd, const char* bytes, std::size_t length, int limitMs = -1, std::size_t* sent = nullptr);
// Writes what the socket takes at once, without waiting: the count written, or -1
// when the connection failed.
long sendAvailable(int fd, const char* bytes, std::size_t length);
void closeFd(int fd);

// `text` fit for one log line: control characters (C0, DEL, C1) and bytes that are
// not UTF-8 become \xNN escapes and a backslash becomes \\, so text a peer chose
// can neither end a line nor drive the terminal.
std::string printable(const std::string& text);

} // namespace sockio
