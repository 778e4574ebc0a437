// The network module: HTTP transfers (libcurl) and WebSocket connections (libwebsockets and
// OpenSSL) are built as a shared module of ours, host_network.so, beside the executable. It is
// loaded the first time a game makes a request or opens a socket, so a game that does neither
// maps none of those libraries. The module's entry points hand out objects behind the small
// interfaces below (and WebSocketLink in modules/websocket); nothing in it calls back into the
// executable except through the functions it is given.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace cc {
namespace network {

// The module's file name, looked for in the executable's folder.
constexpr const char kNetworkModuleFile[] = "host_network.so";

// How the module writes to the host's log: one line, without its newline.
using ModuleLog = void (*)(const char* line);

// The address of the module's entry point `name`, loading the module on the first call (any
// thread). Null when the module is missing or cannot be loaded, and `why` (when given) says so
// in a sentence for the caller's log line.
void* networkModuleEntry(const char* name, std::string* why = nullptr);

// Result codes of a transfer: libcurl's.
constexpr int kHttpOk = 0;
constexpr int kHttpFailedInit = 2;   // "Failed initialization"
constexpr const char kHttpFailedInitText[] = "Failed initialization";

// One HTTP transfer: set up on one thread, performed on another (never at once).
class HttpTransfer {
public:
    // What the running transfer hands over, on the thread that performs it.
    class Sink {
    public:
        virtual ~Sink() = default;
        // Fewer bytes taken than given ends the transfer with a write error.
        virtual size_t onBody(const char* data, size_t length) = 0;
        virtual void onHeader(const char* line, size_t length) = 0;
        // False ends the transfer (aborted by the callback).
        virtual bool onProgress(long long total, long long now) = 0;
    };
    struct Result {
        int code = kHttpOk;
        std::string message; // "" when code is kHttpOk
        int status = 0;      // the last response's status
        std::string cookies; // the cookie engine's lines, each ended by "\n"
    };
    enum Number { kPost, kNoBody, kConnectTimeoutSeconds, kTimeoutSeconds, kConnectTimeoutMs, kTimeoutMs };
    enum Text { kUrl, kCopyPostFields, kCookie, kAcceptEncoding, kCustomMethod };

    virtual ~HttpTransfer() = default;
    // The options in the order given, each as the library takes it.
    virtual void setNumber(Number option, long value) = 0;
    virtual void setText(Text option, const std::string& value) = 0;
    // POSTs these bytes (the caller's: they must stay until the transfer has run).
    virtual void setPostData(const char* data, size_t length) = 0;
    virtual void addFormFile(const std::string& name, const std::string& path, const std::string& contentType) = 0;
    virtual void addFormContents(const std::string& name, const std::string& value) = 0;
    // Runs the transfer on the calling thread; `fields`, when any, are sent URL-encoded as the
    // body. Once only.
    virtual Result perform(const std::map<std::string, std::string>& fields, const std::vector<std::string>& headers,
                           Sink& sink) = 0;
};

// The module's entry point "host_network_http_transfer": a new transfer (deleted by the
// caller), or null when the library cannot make one.
using NewHttpTransfer = HttpTransfer* (*)(ModuleLog log);
constexpr const char kNewHttpTransferEntry[] = "host_network_http_transfer";

// The host's log line for the module's `log`.
void moduleLogLine(const char* line);

} // namespace network
} // namespace cc
