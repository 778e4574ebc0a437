// HTTPRequest: the network module's transfer on a worker thread; the main thread polls
// state once per frame and tells the observer and the listener.
#include "engine/network/HTTPRequest.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "platform/ProcessEnd.h"
#include "platform/Thread.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace cc {
namespace extra {

namespace {

// Runs one HTTP transfer per request off the main thread and brings its outcome back.
// Configuration calls fill in the transfer object or lists kept beside it; start() takes an extra
// reference, schedules update() and hands performTransfer() to a worker, which fills the response
// fields through onHeader(), onBody() and onProgress(). The threads meet in three atomics:
// _responseReady opens the response getters, _state carries the outcome and _workerFlag tells when
// the worker has let go of the request. update() reports progress until _state leaves InProgress,
// sends the final event, then leaves releaseWhenDone() to drop the extra reference once the worker
// has finished.
HTTPRequest::ListenerCalls s_listenerCalls;
// 256 shifted left by 20 is 268,435,456 bytes (256 MiB). It is atomic because onBody() reads it on
// worker threads while the setter may run elsewhere.
std::atomic<size_t> s_responseSizeLimit{size_t(256) << 20};

constexpr size_t kBodyGrowStep = 32768;
const char kReleaseKey[] = "HTTPRequest::releaseWhenDone";

using Transfer = network::HttpTransfer;

Scheduler* scheduler() { return Scheduler::getMain(); }

// The workers of every transfer, kept joinable: a worker's thread must be gone before the
// process's exit handlers run (the TLS library frees its global state there, and an ending
// thread still calls into it). A finished worker is joined when the next one starts; at the
// end of the process an exit step aborts the transfers still running and joins them all.
class Workers {
public:
    // Never destroyed: workers may still be running while static objects are.
    static Workers& get() {
        static auto* workers = new Workers();
        return *workers;
    }

    // Runs `work` on a new worker; false when the process is ending (nothing started then).
    bool start(std::function<void()> work) {
        // The exit step is registered once, with the first worker, so a process that never starts
        // a transfer adds none.
        std::call_once(_stepOnce, [this] { platform::addExitStep([this] { stopAll(); }); });
        std::lock_guard<std::mutex> lock(_mutex);
        // Checked under the same lock stopAll() sets it under: a worker is either in the list
        // before the swap and gets joined, or is not started at all.
        if (_stopping.load()) return false;
        for (auto it = _running.begin(); it != _running.end();) {
            if (!it->done.load(std::memory_order_acquire)) {
                ++it;
                continue;
            }
            it->thread.join(); // its work is over: the thread is at most ending
            it = _running.erase(it);
        }
        // The thread's lambda keeps a reference to this entry, so entries must not move. A
        // std::list keeps them in place through other insertions and erasures, and through the
        // swap in stopAll().
        Worker& worker = _running.emplace_back();
        try {
            worker.thread = platform::startThread([&worker, work = std::move(work)] {
                work();
                // The worker's last act. The release store pairs with the acquire load in start(),
                // which joins only entries marked done and so does not wait for a running
                // transfer.
                worker.done.store(true, std::memory_order_release);
            });
        } catch (...) {
            // No thread came to life, and the lock is still held, so the last entry is the one
            // just added. Left in the list, it would never be marked done, and stopAll() would try
            // to join a thread that doesn't exist.
            _running.pop_back();
            throw;
        }
        return true;
    }

    bool stopping() const { return _stopping.load(std::memory_order_relaxed); }

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void stopAll() {
        std::list<Worker> running;
        {
            // The lock covers only the flag and the swap. The joins come after it, so a concurrent
            // start() can take the lock and return false at once instead of waiting for every
            // transfer to end.
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping.store(true); // running transfers abort at their next progress call
            running.swap(_running);
        }
        for (Worker& worker : running) worker.thread.join();
    }

    std::once_flag _stepOnce;
    // Guards _running, and orders the setting of _stopping against start(). Workers read _stopping
    // without the lock, through stopping().
    std::mutex _mutex;
    std::list<Worker> _running;
    std::atomic<bool> _stopping{false};
};

} // namespace

void HTTPRequest::setListenerCalls(ListenerCalls calls) { s_listenerCalls = std::move(calls); }
void HTTPRequest::setResponseSizeLimit(size_t bytes) { s_responseSizeLimit.store(bytes); }
size_t HTTPRequest::getResponseSizeLimit() { return s_responseSizeLimit.load(); }

HTTPRequest* HTTPRequest::createWithUrl(int listener, const std::string& url, int method) {
    auto* request = new HTTPRequest();
    request->initForListener(listener, url, method);
    // Hands the creating reference to the autorelease pool. To outlive it, the request needs a
    // retain() by the caller or a start(), which takes its own reference.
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
    // The module sets the fixed options (user agent, 10 s limits, redirects over HTTP(S) only).
    std::string why;
    auto make =
        reinterpret_cast<network::NewHttpTransfer>(network::networkModuleEntry(network::kNewHttpTransferEntry, &why));
    if (!make) cc::log("HTTPRequest: no transfer for '%s': %s", url.c_str(), why.c_str());
    // Without the module's entry _transfer stays null. The setters check for that, and start()
    // turns it into a failed request.
    _transfer.reset(make ? make(&network::moduleLogLine) : nullptr);
    if (!_transfer) return true; // start() reports it
    _transfer->setText(Transfer::kUrl, url);
    if (method == kMethodPOST) {
        _transfer->setNumber(Transfer::kPost, 1);
        // A POST begins with empty body text; setPOSTData() hands over other bytes later.
        _transfer->setText(Transfer::kCopyPostFields, "");
    }
    return true;
}

bool HTTPRequest::configurable() const {
    // The flag leaves 0 in start() before the worker exists and never returns to it, so once a
    // worker can be using the transfer, the header list or the POST fields, no setter touches
    // them.
    if (_workerFlag.load(std::memory_order_acquire) == 0 && _state.load() != kStateCleared) return true;
    cc::log("HTTPRequest: configuration after start() is ignored");
    return false;
}

void HTTPRequest::setRequestUrl(const std::string& url) {
    if (!configurable()) return;
    _url = url;
    if (_transfer) _transfer->setText(Transfer::kUrl, _url);
}

void HTTPRequest::addRequestHeader(const std::string& line) {
    // Header lines and POST fields are only collected here; performTransfer() passes them to the
    // transfer when it runs.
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
    // One byte more than the data, zeroed by calloc, so a zero byte follows the copy.
    char* copy = static_cast<char*>(calloc(length + 1, 1));
    if (!copy) {
        cc::log("HTTPRequest: no memory for %zu bytes of POST data", length);
        return;
    }
    memcpy(copy, data, length);
    // The old copy goes only after the new one exists, so running out of memory leaves the earlier
    // data in place.
    free(_postData);
    _postData = copy;
    _postDataLength = length;
    // The request owns these bytes and frees them only in a later call before start() or in its
    // destructor, so the pointer stays valid while the worker runs.
    if (_transfer) _transfer->setPostData(_postData, _postDataLength);
}

void HTTPRequest::addFormFile(const std::string& name, const std::string& filePath, const std::string& contentType) {
    if (configurable() && _transfer) _transfer->addFormFile(name, filePath, contentType);
}

void HTTPRequest::addFormContents(const std::string& name, const std::string& value) {
    if (configurable() && _transfer) _transfer->addFormContents(name, value);
}

void HTTPRequest::setCookieString(const std::string& cookie) {
    if (configurable() && _transfer) _transfer->setText(Transfer::kCookie, cookie);
}

void HTTPRequest::setAcceptEncoding(int kind) {
    if (!configurable() || !_transfer) return;
    // A kind other than gzip or deflate falls back to "identity".
    const char* encoding = kind == kAcceptEncodingGzip      ? "gzip"
                           : kind == kAcceptEncodingDeflate ? "deflate"
                                                            : "identity";
    _transfer->setText(Transfer::kAcceptEncoding, encoding);
}

void HTTPRequest::setTimeout(int seconds) {
    if (!configurable() || !_transfer) return;
    _transfer->setNumber(Transfer::kConnectTimeoutSeconds, seconds);
    _transfer->setNumber(Transfer::kTimeoutSeconds, seconds);
}

void HTTPRequest::setTimeoutMs(long milliseconds) {
    if (!configurable() || !_transfer) return;
    _transfer->setNumber(Transfer::kConnectTimeoutMs, milliseconds);
    _transfer->setNumber(Transfer::kTimeoutMs, milliseconds);
}

void HTTPRequest::setConnectTimeout(long seconds) {
    if (!configurable() || !_transfer) return;
    _transfer->setNumber(Transfer::kConnectTimeoutSeconds, seconds);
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
    // The name was checked first, so a valid one gives true even when it comes too late or there
    // is no transfer to set it on.
    if (!configurable() || !_transfer) return true;
    if (method == "HEAD") _transfer->setNumber(Transfer::kNoBody, 1);
    _transfer->setText(Transfer::kCustomMethod, method);
    return true;
}

bool HTTPRequest::start() {
    if (_workerFlag.load(std::memory_order_acquire) != 0 || _state.load() == kStateCleared) {
        cc::log("HTTPRequest: start() on a request that was already started");
        return false;
    }
    _state.store(kStateInProgress, std::memory_order_release);
    // Set before the worker is created: stored afterwards, it could overwrite the 2 of a transfer
    // that had already finished, and releaseWhenDone() would wait forever.
    _workerFlag.store(1, std::memory_order_release);
    retain(); // held until releaseWhenDone sees the worker finished
    scheduler()->scheduleUpdate(this, 0, false);
    if (!_transfer) {
        _errorCode = network::kHttpFailedInit;
        _errorMessage = network::kHttpFailedInitText;
        // No worker will run, so the main thread finishes the request itself. update() is already
        // scheduled and reports the failure like any other, even though start() returns false.
        finish(network::kHttpFailedInit);
        return false;
    }
    std::string why;
    try {
        if (Workers::get().start([this] { performTransfer(); })) return true;
        why = "the process is ending";
    } catch (const std::system_error& e) {
        // A thread that cannot be created arrives here as an exception, after Workers::start() has
        // taken its entry back.
        why = e.what();
    }
    cc::log("HTTPRequest: cannot start a worker thread: %s", why.c_str());
    _transfer.reset();
    _errorCode = network::kHttpFailedInit;
    _errorMessage = why;
    finish(network::kHttpFailedInit);
    return false;
}

void HTTPRequest::performTransfer() {
    // Blocks this worker until the transfer ends, calling onHeader(), onBody() and onProgress() on
    // the way.
    Transfer::Result result = _transfer->perform(_postFields, _headers, *this);
    _transfer.reset(); // the connection and its buffers go now, not with the request
    _responseCode = result.status;
    _cookies = std::move(result.cookies);
    _errorCode = result.code;
    _errorMessage = std::move(result.message);
    finish(result.code);
}

// Publishes the response, then the final state, then the end of the worker; nothing
// of the request is touched after the last store.
void HTTPRequest::finish(int result) {
    // Comes before the state, so whoever sees Completed or Failed finds the getters open. The
    // release store also makes the plain response fields written earlier visible to a getter that
    // loads the flag with acquire.
    _responseReady.store(true, std::memory_order_release);
    // A cancel stays a cancel: the abort it causes is not reported as a separate failure.
    int expected = kStateInProgress;
    _state.compare_exchange_strong(expected, result == network::kHttpOk ? kStateCompleted : kStateFailed,
                                   std::memory_order_acq_rel);
    // After this store the main thread may drop the last reference and delete the request.
    _workerFlag.store(2, std::memory_order_release);
}

size_t HTTPRequest::onBody(const char* data, size_t n) {
    // One byte extra for the closing zero; the limit test takes it off again, so a body of exactly
    // the limit still passes.
    size_t needed = _bodyLength + n + 1;
    if (needed - 1 > s_responseSizeLimit.load()) return 0; // aborts with a write error
    // With small chunks the capacity goes 0, 32768, 65536, 98304, then 147456, as half of 98304 is
    // now more than the fixed step.
    if (_bodyCapacity < needed) {
        // Geometric growth keeps large bodies linear; 32 KiB is the smallest step.
        size_t capacity = _bodyCapacity + std::max(kBodyGrowStep, _bodyCapacity / 2);
        if (capacity < needed) capacity = needed;
        char* grown = static_cast<char*>(realloc(_body, capacity));
        // After a failed realloc the old block is still valid; _body keeps it and the destructor
        // frees it.
        if (!grown) return 0;
        _body = grown;
        _bodyCapacity = capacity;
    }
    memcpy(_body + _bodyLength, data, n);
    _bodyLength += n;
    _body[_bodyLength] = '\0';
    return n;
}

void HTTPRequest::onHeader(const char* line, size_t length) { _responseHeaders.emplace_back(line, length); }

bool HTTPRequest::onProgress(long long total, long long now) {
    _dlTotal.store(static_cast<double>(total), std::memory_order_relaxed);
    _dlNow.store(static_cast<double>(now), std::memory_order_relaxed);
    // Returning false asks the transfer to abort, either because cancel() changed the state or
    // because the process is ending.
    return _state.load(std::memory_order_acquire) != kStateCancelled && !Workers::get().stopping();
}

void HTTPRequest::cancel() {
    // Only the observer is silenced; a listener of a started request still hears "cancelled".
    _observer = nullptr;
    int state = _state.load();
    // A failed exchange reloads state, so the loop ends if the worker finishes first and that
    // outcome stands.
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
    // Removing update() first makes the final event come once. The release is polled separately
    // because a cancelled request gets here while its worker may still be running.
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
        // Cleared before the release call, so the destructor does not release the same id again.
        _listener = 0;
        if (s_listenerCalls.release) s_listenerCalls.release(listener);
    }
}

void HTTPRequest::releaseWhenDone() {
    // Only a running worker (1) delays the release.
    if (_workerFlag.load(std::memory_order_acquire) == 1) return;
    scheduler()->unscheduleAllForTarget(this);
    // Balances the retain() in start() and may delete the request, so nothing may follow it.
    release();
}

int HTTPRequest::getResponseStatusCode() const {
    return _responseReady.load(std::memory_order_acquire) ? _responseCode : 0;
}

std::string HTTPRequest::getResponseHeadersString() const {
    std::string all;
    // Lines are joined as they were received, with no separator added.
    for (const std::string& line : responseHeaderLines()) all += line;
    return all;
}

const std::vector<std::string>& HTTPRequest::responseHeaderLines() const {
    // The return type is a reference, so the empty answer needs an object that outlives the call.
    static const std::vector<std::string> kNone;
    return _responseReady.load(std::memory_order_acquire) ? _responseHeaders : kNone;
}

// Built from a C string, so the text ends at the first zero byte. For binary bodies use
// getResponseBytes() with getResponseDataLength().
std::string HTTPRequest::getResponseString() const { return std::string(getResponseBytes()); }

const char* HTTPRequest::getResponseBytes() const {
    return _responseReady.load(std::memory_order_acquire) && _body ? _body : "";
}

size_t HTTPRequest::getResponseDataLength() const {
    return _responseReady.load(std::memory_order_acquire) ? _bodyLength : 0;
}

unsigned char* HTTPRequest::copyResponseData() const {
    size_t length = getResponseDataLength();
    // The extra byte also keeps the size above zero for an empty body, so null means only that
    // memory ran out.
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
    // fclose comes first in the expression so that the file is closed even after a failed write;
    // buffered data may also fail to reach the disk only at this point.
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
    _transfer.reset();
    // Still set only when no final event was delivered, for example when the request was never
    // started.
    if (_listener && s_listenerCalls.release) s_listenerCalls.release(_listener);
}

HTTPRequest* Network::createHTTPRequest(int listener, const std::string& url, int method) {
    HTTPRequest* request = HTTPRequest::createWithUrl(listener, url, method);
    // The result is not needed here: a failed start still ends in a final event from update().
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
