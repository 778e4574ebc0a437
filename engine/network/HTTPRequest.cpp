// HTTPRequest: libcurl easy transfer on a detached worker; the main thread polls state
// once per frame and tells the observer and the listener.
#include "engine/network/HTTPRequest.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "platform/Thread.h"
#include <curl/curl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace cc {
namespace extra {

namespace {

HTTPRequest::ListenerCalls s_listenerCalls;
std::atomic<size_t> s_responseSizeLimit{size_t(256) << 20};

constexpr size_t kBodyGrowStep = 32768;
constexpr long kMaxRedirects = 10;
const char kReleaseKey[] = "HTTPRequest::releaseWhenDone";

void ensureCurlReady() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Scheduler* scheduler() { return Scheduler::getMain(); }

} // namespace

void HTTPRequest::setListenerCalls(ListenerCalls calls) { s_listenerCalls = std::move(calls); }
void HTTPRequest::setResponseSizeLimit(size_t bytes) { s_responseSizeLimit.store(bytes); }
size_t HTTPRequest::getResponseSizeLimit() { return s_responseSizeLimit.load(); }

HTTPRequest* HTTPRequest::createWithUrl(int listener, const std::string& url, int method) {
    auto* request = new HTTPRequest();
    request->initForListener(listener, url, method);
    request->autorelease();
    return request;
}

HTTPRequest* HTTPRequest::createWithUrlForDelegate(HTTPRequestObserver* observer, const std::string& url,
                                                   int method) {
    auto* request = new HTTPRequest();
    request->initForDelegate(observer, url, method);
    request->autorelease();
    return request;
}

bool HTTPRequest::initForListener(int listener, const std::string& url, int method) {
    _listener = listener;
    return setupEasyHandle(url, method);
}

bool HTTPRequest::initForDelegate(HTTPRequestObserver* observer, const std::string& url, int method) {
    _observer = observer;
    return setupEasyHandle(url, method);
}

bool HTTPRequest::setupEasyHandle(const std::string& url, int method) {
    ensureCurlReady();
    _curl = curl_easy_init();
    if (!_curl) return true; // start() reports it
    curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(_curl, CURLOPT_USERAGENT, "libcurl");
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(_curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(_curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect loop would otherwise run until the timeout, thousands of requests.
    curl_easy_setopt(_curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A server's redirect must not lead the transfer to local files or other schemes.
    curl_easy_setopt(_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (method == kMethodPOST) {
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, "");
    }
    return true;
}

bool HTTPRequest::configurable() const {
    if (_workerFlag.load(std::memory_order_acquire) == 0 && _state.load() != kStateCleared) return true;
    cc::log("HTTPRequest: configuration after start() is ignored");
    return false;
}

void HTTPRequest::setRequestUrl(const std::string& url) {
    if (!configurable()) return;
    _url = url;
    if (_curl) curl_easy_setopt(_curl, CURLOPT_URL, _url.c_str());
}

void HTTPRequest::addRequestHeader(const std::string& line) {
    if (configurable()) _headers.push_back(line);
}

void HTTPRequest::addPOSTValue(const std::string& key, const std::string& value) {
    if (configurable()) _postFields[key] = value;
}

void HTTPRequest::setPOSTData(const char* data, size_t length) {
    if (!configurable()) return;
    _postFields.clear();
    if (!data) return;
    if (length == 0) length = strlen(data);
    if (length == 0) return;
    char* copy = static_cast<char*>(calloc(length + 1, 1));
    if (!copy) {
        cc::log("HTTPRequest: no memory for %zu bytes of POST data", length);
        return;
    }
    memcpy(copy, data, length);
    free(_postData);
    _postData = copy;
    _postDataLength = length;
    if (_curl) {
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, _postData);
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_postDataLength));
    }
}

void HTTPRequest::addFormFile(const std::string& name, const std::string& filePath, const std::string& contentType) {
    if (!configurable() || !_curl) return;
    if (!_form) _form = curl_mime_init(_curl);
    curl_mimepart* part = _form ? curl_mime_addpart(_form) : nullptr;
    if (!part) return;
    curl_mime_name(part, name.c_str());
    // The library opens the file itself when the transfer runs; performTransfer checks it first.
    curl_mime_filedata(part, filePath.c_str());
    _formFiles.push_back(filePath);
    curl_mime_type(part, contentType.c_str());
}

void HTTPRequest::addFormContents(const std::string& name, const std::string& value) {
    if (!configurable() || !_curl) return;
    if (!_form) _form = curl_mime_init(_curl);
    curl_mimepart* part = _form ? curl_mime_addpart(_form) : nullptr;
    if (!part) return;
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.data(), value.size());
}

void HTTPRequest::setCookieString(const std::string& cookie) {
    if (configurable() && _curl) curl_easy_setopt(_curl, CURLOPT_COOKIE, cookie.c_str());
}

void HTTPRequest::setAcceptEncoding(int kind) {
    if (!configurable() || !_curl) return;
    const char* encoding = kind == kAcceptEncodingGzip      ? "gzip"
                           : kind == kAcceptEncodingDeflate ? "deflate"
                                                            : "identity";
    curl_easy_setopt(_curl, CURLOPT_ACCEPT_ENCODING, encoding);
}

void HTTPRequest::setTimeout(int seconds) {
    if (!configurable() || !_curl) return;
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds));
    curl_easy_setopt(_curl, CURLOPT_TIMEOUT, static_cast<long>(seconds));
}

void HTTPRequest::setTimeoutMs(long milliseconds) {
    if (!configurable() || !_curl) return;
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
    curl_easy_setopt(_curl, CURLOPT_TIMEOUT_MS, milliseconds);
}

void HTTPRequest::setConnectTimeout(long seconds) {
    if (!configurable() || !_curl) return;
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, seconds);
}

bool HTTPRequest::setMethodName(const std::string& method) {
    // A method is sent as it is in the request line: only token characters may pass.
    static const char kTokenMarks[] = "!#$%&'*+-.^_`|~";
    bool token = !method.empty();
    for (char c : method)
        token = token && (isalnum(static_cast<unsigned char>(c)) || (c && strchr(kTokenMarks, c)));
    if (!token) {
        cc::log("HTTPRequest: '%s' is not a method name", method.c_str());
        return false;
    }
    if (!configurable() || !_curl) return true;
    if (method == "HEAD") curl_easy_setopt(_curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    return true;
}

bool HTTPRequest::start() {
    if (_workerFlag.load(std::memory_order_acquire) != 0 || _state.load() == kStateCleared) {
        cc::log("HTTPRequest: start() on a request that was already started");
        return false;
    }
    _state.store(kStateInProgress, std::memory_order_release);
    _workerFlag.store(1, std::memory_order_release);
    retain(); // held until releaseWhenDone sees the worker finished
    scheduler()->scheduleUpdate(this, 0, false);
    if (!_curl) {
        _errorCode = CURLE_FAILED_INIT;
        _errorMessage = curl_easy_strerror(CURLE_FAILED_INIT);
        finish(CURLE_FAILED_INIT);
        return false;
    }
    curl_easy_setopt(_curl, CURLOPT_HTTP_CONTENT_DECODING, 1L);
    curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, &HTTPRequest::writeBodyCallback);
    curl_easy_setopt(_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, &HTTPRequest::writeHeaderCallback);
    curl_easy_setopt(_curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(_curl, CURLOPT_XFERINFOFUNCTION, &HTTPRequest::progressCallback);
    curl_easy_setopt(_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(_curl, CURLOPT_COOKIEFILE, "");
    try {
        platform::startThread([this] { performTransfer(); }).detach();
    } catch (const std::system_error& e) {
        cc::log("HTTPRequest: cannot start a worker thread: %s", e.what());
        curl_easy_cleanup(_curl);
        _curl = nullptr;
        _errorCode = CURLE_FAILED_INIT;
        _errorMessage = e.what();
        finish(CURLE_FAILED_INIT);
        return false;
    }
    return true;
}

void HTTPRequest::performTransfer() {
    if (!_postFields.empty()) {
        std::string body;
        for (const auto& field : _postFields) {
            char* key = curl_easy_escape(_curl, field.first.data(), static_cast<int>(field.first.size()));
            char* value = curl_easy_escape(_curl, field.second.data(), static_cast<int>(field.second.size()));
            if (key) body += key;
            body += '=';
            if (value) body += value;
            body += '&';
            curl_free(key);
            curl_free(value);
        }
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    curl_slist* headers = nullptr;
    for (const std::string& line : _headers) {
        if (curl_slist* next = curl_slist_append(headers, line.c_str())) headers = next;
    }
    if (_form) curl_easy_setopt(_curl, CURLOPT_MIMEPOST, _form);
    curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, headers);

    // The library would send an unreadable file as an empty part and call that a success.
    CURLcode result = CURLE_OK;
    for (const std::string& path : _formFiles) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) {
            cc::log("HTTPRequest: cannot read the form file '%s'", path.c_str());
            result = CURLE_READ_ERROR;
            break;
        }
        fclose(f);
    }
    if (result == CURLE_OK) result = curl_easy_perform(_curl);

    long status = 0;
    curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &status);
    _responseCode = static_cast<int>(status);
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(_curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK && cookies) {
        for (curl_slist* c = cookies; c; c = c->next) {
            _cookies += c->data;
            _cookies += '\n';
        }
        curl_slist_free_all(cookies);
    }
    curl_easy_cleanup(_curl);
    _curl = nullptr;
    if (_form) {
        curl_mime_free(_form);
        _form = nullptr;
    }
    curl_slist_free_all(headers);
    _errorCode = result;
    _errorMessage = result == CURLE_OK ? std::string() : std::string(curl_easy_strerror(result));
    finish(result);
}

// Publishes the response, then the final state, then the end of the worker; nothing
// of the request is touched after the last store.
void HTTPRequest::finish(int result) {
    _responseReady.store(true, std::memory_order_release);
    // A cancel stays a cancel: the abort it causes is not reported as a separate failure.
    int expected = kStateInProgress;
    _state.compare_exchange_strong(expected, result == CURLE_OK ? kStateCompleted : kStateFailed,
                                   std::memory_order_acq_rel);
    _workerFlag.store(2, std::memory_order_release);
}

size_t HTTPRequest::writeBodyCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* request = static_cast<HTTPRequest*>(userdata);
    size_t n = size * count;
    size_t needed = request->_bodyLength + n + 1;
    if (needed - 1 > s_responseSizeLimit.load()) return 0; // aborts with a write error
    if (request->_bodyCapacity < needed) {
        // Geometric growth keeps large bodies linear; 32 KiB is the smallest step.
        size_t capacity = request->_bodyCapacity + std::max(kBodyGrowStep, request->_bodyCapacity / 2);
        if (capacity < needed) capacity = needed;
        char* grown = static_cast<char*>(realloc(request->_body, capacity));
        if (!grown) return 0;
        request->_body = grown;
        request->_bodyCapacity = capacity;
    }
    memcpy(request->_body + request->_bodyLength, data, n);
    request->_bodyLength += n;
    request->_body[request->_bodyLength] = '\0';
    return n;
}

size_t HTTPRequest::writeHeaderCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* request = static_cast<HTTPRequest*>(userdata);
    request->_responseHeaders.emplace_back(data, size * count);
    return size * count;
}

int HTTPRequest::progressCallback(void* userdata, long long dltotal, long long dlnow, long long, long long) {
    auto* request = static_cast<HTTPRequest*>(userdata);
    request->_dlTotal.store(static_cast<double>(dltotal), std::memory_order_relaxed);
    request->_dlNow.store(static_cast<double>(dlnow), std::memory_order_relaxed);
    return request->_state.load(std::memory_order_acquire) == kStateCancelled ? 1 : 0;
}

void HTTPRequest::cancel() {
    _observer = nullptr;
    int state = _state.load();
    while ((state == kStateIdle || state == kStateInProgress) &&
           !_state.compare_exchange_weak(state, kStateCancelled, std::memory_order_acq_rel)) {
    }
}

void HTTPRequest::update(float) {
    int state = _state.load(std::memory_order_acquire);
    if (state == kStateInProgress) {
        if (_listener && s_listenerCalls.deliver) {
            HTTPRequestEvent event{"progress", true, std::trunc(_dlTotal.load(std::memory_order_relaxed)),
                                   std::trunc(_dlNow.load(std::memory_order_relaxed)), this};
            s_listenerCalls.deliver(_listener, event);
        }
        return;
    }
    scheduler()->unscheduleAllForTarget(this);
    scheduler()->schedule([this](float) { releaseWhenDone(); }, this, 0.0f, false, kReleaseKey);
    if (_observer) {
        if (state == kStateCompleted)
            _observer->onRequestCompleted(this);
        else
            _observer->onRequestFailed(this);
    }
    if (_listener && s_listenerCalls.deliver) {
        const char* name = state == kStateCompleted   ? "completed"
                           : state == kStateCancelled ? "cancelled"
                           : state == kStateFailed    ? "failed"
                                                      : "unknown";
        s_listenerCalls.deliver(_listener, HTTPRequestEvent{name, false, 0, 0, this});
        // Nothing follows the final event. Letting the listener go now also breaks the
        // cycle of a listener that refers to its own request.
        int listener = _listener;
        _listener = 0;
        if (s_listenerCalls.release) s_listenerCalls.release(listener);
    }
}

void HTTPRequest::releaseWhenDone() {
    if (_workerFlag.load(std::memory_order_acquire) == 1) return;
    scheduler()->unscheduleAllForTarget(this);
    release();
}

int HTTPRequest::getResponseStatusCode() const {
    return _responseReady.load(std::memory_order_acquire) ? _responseCode : 0;
}

std::string HTTPRequest::getResponseHeadersString() const {
    std::string all;
    for (const std::string& line : responseHeaderLines()) all += line;
    return all;
}

const std::vector<std::string>& HTTPRequest::responseHeaderLines() const {
    static const std::vector<std::string> kNone;
    return _responseReady.load(std::memory_order_acquire) ? _responseHeaders : kNone;
}

std::string HTTPRequest::getResponseString() const { return std::string(getResponseBytes()); }

const char* HTTPRequest::getResponseBytes() const {
    return _responseReady.load(std::memory_order_acquire) && _body ? _body : "";
}

size_t HTTPRequest::getResponseDataLength() const {
    return _responseReady.load(std::memory_order_acquire) ? _bodyLength : 0;
}

unsigned char* HTTPRequest::copyResponseData() const {
    size_t length = getResponseDataLength();
    auto* copy = static_cast<unsigned char*>(malloc(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, getResponseBytes(), length);
    copy[length] = '\0';
    return copy;
}

long long HTTPRequest::saveResponseData(const std::string& path) const {
    size_t length = getResponseDataLength();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        cc::log("HTTPRequest: cannot open '%s' for writing", path.c_str());
        return -1;
    }
    bool ok = length == 0 || fwrite(getResponseBytes(), 1, length, f) == length;
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        cc::log("HTTPRequest: writing '%s' failed", path.c_str());
        return -1;
    }
    return static_cast<long long>(length);
}

std::string HTTPRequest::getCookieString() const {
    return _responseReady.load(std::memory_order_acquire) ? _cookies : std::string();
}

int HTTPRequest::getErrorCode() const { return _responseReady.load(std::memory_order_acquire) ? _errorCode : 0; }

std::string HTTPRequest::getErrorMessage() const {
    return _responseReady.load(std::memory_order_acquire) ? _errorMessage : std::string();
}

HTTPRequest::~HTTPRequest() {
    _state.store(kStateCleared);
    free(_postData);
    _postData = nullptr;
    _postDataLength = 0;
    free(_body);
    _body = nullptr;
    _bodyLength = _bodyCapacity = 0;
    if (_form) curl_mime_free(_form);
    if (_curl) curl_easy_cleanup(_curl);
    if (_listener && s_listenerCalls.release) s_listenerCalls.release(_listener);
}

HTTPRequest* Network::createHTTPRequest(int listener, const std::string& url, int method) {
    HTTPRequest* request = HTTPRequest::createWithUrl(listener, url, method);
    request->start();
    return request;
}

HTTPRequest* Network::createHTTPRequestForDelegate(HTTPRequestObserver* observer, const std::string& url,
                                                   int method) {
    HTTPRequest* request = HTTPRequest::createWithUrlForDelegate(observer, url, method);
    request->start();
    return request;
}

} // namespace extra
} // namespace cc
