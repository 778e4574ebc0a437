// One HTTP(S) transfer: configured on the main thread, performed on its own worker
// thread, reported back by its per-frame update on the main thread.
#pragma once
#include "engine/base/Ref.h"
#include "engine/network/NetworkModule.h"
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cc {
namespace extra {

class HTTPRequest;

// Native users of a request; called once, just before the listener's final event.
class HTTPRequestObserver {
public:
    virtual ~HTTPRequestObserver() = default;
    virtual void onRequestCompleted(HTTPRequest* request) = 0;
    virtual void onRequestFailed(HTTPRequest* request) = 0;
};

// What a listener is told: "progress" every frame while the transfer runs, then one
// of "completed", "cancelled", "failed" or "unknown". total and dltotal are only
// meaningful for "progress" (bytes, truncated toward zero).
struct HTTPRequestEvent {
    const char* name;
    bool progress;
    double total;
    double dltotal;
    HTTPRequest* request;
};

// The transfer itself is the network module's (loaded when the first request is made): a
// request made without it fails at start() as one whose transfer could not be set up.
class HTTPRequest : public Ref, private network::HttpTransfer::Sink {
public:
    enum State {
        kStateIdle = 0,
        kStateCleared = 1,
        kStateInProgress = 2,
        kStateCompleted = 3,
        kStateCancelled = 4,
        kStateFailed = 5,
    };
    enum Method { kMethodGET = 0, kMethodPOST = 1 };
    enum AcceptEncoding { kAcceptEncodingIdentity = 0, kAcceptEncodingGzip = 1, kAcceptEncodingDeflate = 2 };

    // How listener ids reach script code; the Lua binding installs these. Main thread only.
    struct ListenerCalls {
        std::function<void(int listener, const HTTPRequestEvent& event)> deliver;
        std::function<void(int listener)> release;
    };
    static void setListenerCalls(ListenerCalls calls);

    // Bodies beyond this size fail the transfer ("Failed writing received data...").
    static void setResponseSizeLimit(size_t bytes);
    static size_t getResponseSizeLimit();

    // Autoreleased; `listener` (0: none) is owned by the request from here on.
    static HTTPRequest* createWithUrl(int listener, const std::string& url, int method);
    static HTTPRequest* createWithUrlForDelegate(HTTPRequestObserver* observer, const std::string& url, int method);

    // Configuration: only before start(); afterwards the transfer belongs to the worker
    // and these calls change nothing.
    void setRequestUrl(const std::string& url);
    const std::string& getRequestUrl() const { return _url; }
    void addRequestHeader(const std::string& line);
    void addPOSTValue(const std::string& key, const std::string& value);
    // A length of 0 means "up to the first zero byte"; always drops the POST fields.
    void setPOSTData(const char* data, size_t length);
    void addFormFile(const std::string& name, const std::string& filePath, const std::string& contentType);
    void addFormContents(const std::string& name, const std::string& value);
    void setCookieString(const std::string& cookie);
    void setAcceptEncoding(int kind);
    void setTimeout(int seconds);
    // Both the connect and the whole-transfer limit, in milliseconds.
    void setTimeoutMs(long milliseconds);
    // The connect limit alone (seconds; 0: the library's own), for downloads of any length.
    void setConnectTimeout(long seconds);
    // Sends `method` in place of GET or POST (the body set for POST goes along);
    // "HEAD" asks for no body. False, changing nothing, for text that is not an HTTP token.
    bool setMethodName(const std::string& method);

    // Starts the worker and the per-frame update; false when already started or when
    // the transfer could not be set up (the request then ends as Failed).
    bool start();
    // Drops the observer; an idle or running request becomes Cancelled and stays so.
    void cancel();

    int getState() const { return _state.load(std::memory_order_acquire); }
    // Response accessors read nothing until the worker has published the response;
    // before that they give 0 or empty values.
    int getResponseStatusCode() const;
    std::string getResponseHeadersString() const;
    const std::vector<std::string>& responseHeaderLines() const;
    std::string getResponseString() const;
    // The body bytes (always followed by a zero byte) and their count.
    const char* getResponseBytes() const;
    size_t getResponseDataLength() const;
    // A malloc'd copy of the body with a zero byte after it; the caller frees it.
    unsigned char* copyResponseData() const;
    // Writes the body to `path` (created or truncated); the body size, or -1 when the
    // file cannot be written.
    long long saveResponseData(const std::string& path) const;
    std::string getCookieString() const;
    // Bytes received so far and the size the peer announced (0 when unknown); any thread.
    double getDownloadedBytes() const { return _dlNow.load(std::memory_order_relaxed); }
    double getExpectedBytes() const { return _dlTotal.load(std::memory_order_relaxed); }
    int getErrorCode() const;
    std::string getErrorMessage() const;
    HTTPRequestObserver* getObserver() const { return _observer; }
    int getListener() const { return _listener; }

    virtual void update(float dt);

    ~HTTPRequest() override;

private:
    HTTPRequest() = default;
    bool initForListener(int listener, const std::string& url, int method);
    bool initForDelegate(HTTPRequestObserver* observer, const std::string& url, int method);
    bool setupEasyHandle(const std::string& url, int method);
    bool configurable() const;
    void performTransfer();
    void releaseWhenDone();
    void finish(int result);

    size_t onBody(const char* data, size_t length) override;
    void onHeader(const char* line, size_t length) override;
    bool onProgress(long long total, long long now) override;

    std::string _url;
    HTTPRequestObserver* _observer = nullptr;
    int _listener = 0;
    std::atomic<int> _workerFlag{0}; // 0 not started, 1 running, 2 finished
    std::unique_ptr<network::HttpTransfer> _transfer;
    std::atomic<int> _state{kStateIdle};
    std::atomic<bool> _responseReady{false};
    int _errorCode = 0;
    std::string _errorMessage;
    std::map<std::string, std::string> _postFields;
    std::vector<std::string> _headers;
    char* _postData = nullptr;
    size_t _postDataLength = 0;
    int _responseCode = 0;
    std::vector<std::string> _responseHeaders;
    char* _body = nullptr;
    size_t _bodyCapacity = 0;
    size_t _bodyLength = 0;
    std::string _cookies;
    std::atomic<double> _dlTotal{0};
    std::atomic<double> _dlNow{0};
};

// Network status with this system's fixed answers, and request factories that start.
class Network {
public:
    static bool isLocalWiFiAvailable() { return true; }
    static bool isInternetConnectionAvailable() { return true; }
    static bool isHostNameReachable(const std::string&) { return true; }
    // 2: reachable through a wide-area network.
    static int getInternetConnectionStatus() { return 2; }
    static HTTPRequest* createHTTPRequest(int listener, const std::string& url, int method);
    static HTTPRequest* createHTTPRequestForDelegate(HTTPRequestObserver* observer, const std::string& url,
                                                     int method);
};

} // namespace extra
} // namespace cc
