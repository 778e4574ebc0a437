// HTTPRequest end to end against a loopback peer: results, events, failures, cancel, lifetime.
#include "engine/network/HTTPRequest.h"
#include "tests/modules/http/LoopbackPeer.h"
#include "tests/support/TempDir.h"
#include <condition_variable>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using cc::extra::HTTPRequest;
using cc::extra::HTTPRequestEvent;
using cc::extra::HTTPRequestObserver;
using cc::extra::Network;

namespace {

// Runs real HTTP requests against the shared loopback peer and checks what the listener, the
// observer and the request itself report afterwards. The callbacks installed in SetUp append to
// `events` and `released`, which the tests read without a lock, so those calls have to come from
// the frames the test drives. A typical test takes a fresh listener number, builds and configures
// a request, starts it and runs frames until the newest event is something other than "progress".
// Requests the tests look at later are retained and listed in `held`, which the fixture's
// destructor releases after TearDown has removed the callbacks.
struct Seen {
    std::string name;
    double total, dltotal;
};

// Logs observer calls as text in order of arrival, so comparing the whole vector with one entry
// checks both which call came and that it came once.
struct Recorder : HTTPRequestObserver {
    std::vector<std::string> calls;
    void onRequestCompleted(HTTPRequest*) override { calls.push_back("completed"); }
    void onRequestFailed(HTTPRequest*) override { calls.push_back("failed"); }
};

// GoogleTest builds a new fixture object for each test, so the maps, lists and listener numbers
// start fresh; only the static peer pointer carries over.
class HttpRequestTest : public ::testing::Test {
protected:
    // The pointer is borrowed from the static object in sharedPeer(), so the script is started
    // once per program and nothing here deletes it.
    static void SetUpTestSuite() { peer = &sharedPeer(); }
    void SetUp() override {
        events.clear();
        released.clear();
        // Both callbacks capture this fixture, so they must be replaced before it is destroyed;
        // TearDown does that.
        HTTPRequest::setListenerCalls({[this](int listener, const HTTPRequestEvent& e) {
                                           // The number passed to the callback and the one stored
                                           // in the request must agree, since `events` is keyed by
                                           // the first and run() looks up by the second.
                                           EXPECT_EQ(e.request->getListener(), listener);
                                           events[listener].push_back({e.name, e.total, e.dltotal});
                                       },
                                       [this](int listener) { released.push_back(listener); }});
    }
    void TearDown() override {
        // Let finished requests drop their last references before the next test.
        runFramesUntil([] { return false; }, 0.05);
        // Empty callbacks take the place of those that captured the fixture. The destructor
        // releases the held requests after this point, so a release notice can no longer reach the
        // fixture's members.
        HTTPRequest::setListenerCalls({});
    }

    // Starts `request` (retained by the test) and runs frames until its final event.
    HTTPRequest* run(HTTPRequest* request) {
        // Must come before any frame runs: a request that is neither retained nor started dies
        // with the frame it was made in, as the lifetime test shows.
        request->retain();
        held.push_back(request);
        // A request runs once, so one that the test has already started is only waited for.
        if (request->getState() == HTTPRequest::kStateIdle) request->start();
        int id = request->getListener();
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void. After a timeout the caller still gets the request and its own checks go
        // on.
        EXPECT_TRUE(runFramesUntil([&] { return finalEvent(id) != nullptr; })) << "no final event";
        return request;
    }
    // Returns null for an unknown listener, an empty list or a list that ends in "progress"; for
    // progress, progress, completed it returns the third entry. The pointer leads into the vector,
    // so a later event may invalidate it: use it before running more frames.
    const Seen* finalEvent(int listener) const {
        auto it = events.find(listener);
        if (it == events.end() || it->second.empty() || it->second.back().name == "progress") return nullptr;
        return &it->second.back();
    }
    // The placeholder turns a missing final event into a readable mismatch instead of a null
    // dereference.
    std::string finalName(int listener) const {
        const Seen* e = finalEvent(listener);
        return e ? e->name : "<none>";
    }
    // Built from pointer and length so that zero bytes inside the body survive;
    // getResponseString() stops at the first one.
    static std::string body(HTTPRequest* r) { return std::string(r->getResponseBytes(), r->getResponseDataLength()); }
    // Numbers begin at 1 and never repeat within a test, which keeps the events of several
    // requests apart.
    int nextListener() { return ++lastListener; }

    // Pays back the one retain that goes with each entry of `held`, whether run() or the test
    // itself added it.
    ~HttpRequestTest() override {
        for (HTTPRequest* r : held) r->release();
    }

    static LoopbackPeer* peer;
    // Events by listener number, in order of arrival; the last entry decides whether a request has
    // ended.
    std::map<int, std::vector<Seen>> events;
    // Listener numbers in the order in which they were given up.
    std::vector<int> released;
    // Each entry owes exactly one release, so add a request only together with a retain.
    std::vector<HTTPRequest*> held;
    int lastListener = 0;
};
LoopbackPeer* HttpRequestTest::peer = nullptr;

} // namespace

TEST_F(HttpRequestTest, GetCompletesWithBodyHeadersAndOneObserverCall) {
    Recorder observer;
    HTTPRequest* r = HTTPRequest::createWithUrlForDelegate(&observer, peer->url("/text"), HTTPRequest::kMethodGET);
    r->retain();
    // This test waits on the observer, not on a listener event, so it does by hand what run() does
    // for others.
    held.push_back(r);
    ASSERT_TRUE(r->start());
    ASSERT_TRUE(runFramesUntil([&] { return !observer.calls.empty(); }));
    // Another 50 ms of frames gives an unwanted second observer call time to show up before the
    // count is checked.
    runFramesUntil([] { return false; }, 0.05);
    EXPECT_EQ(observer.calls, std::vector<std::string>{"completed"});
    EXPECT_EQ(r->getState(), HTTPRequest::kStateCompleted);
    EXPECT_EQ(r->getResponseStatusCode(), 200);
    EXPECT_EQ(r->getResponseString(), "hello");
    EXPECT_EQ(r->getErrorCode(), 0);
    EXPECT_EQ(r->getErrorMessage(), "");
    EXPECT_EQ(r->getRequestUrl(), "") << "the creation URL is not the stored URL";
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // status line comes first.
    EXPECT_EQ(r->getResponseHeadersString().rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(r->getResponseHeadersString().find("Content-Length: 5\r\n"), std::string::npos);
    // The blank line that ends the header block is kept as a line of its own.
    EXPECT_EQ(r->responseHeaderLines().back(), "\r\n");
    EXPECT_FALSE(r->start()) << "a request runs once";
}

TEST_F(HttpRequestTest, StatusesRedirectsAndEncodings) {
    struct Row {
        const char* name;
        std::string path;
        int encoding; // -1: not set
        int status;
        std::string body;
    } rows[] = {
        {"404 is a completed request", "/status/404", -1, 404, "status 404"},
        {"500 too", "/status/500", -1, 500, "status 500"},
        {"redirect followed", "/redirect", -1, 200, "hello"},
        {"ten redirects followed", "/redirect-chain?n=10", -1, 200, "hello"},
        {"gzip body arrives decoded", "/gzip", HTTPRequest::kAcceptEncodingGzip, 200,
         [] { std::string s; for (int i = 0; i < 50; ++i) s += "unpacked text "; return s; }()},
        {"no encoding asked: plain", "/gzip", -1, 200, "plain"},
        {"unknown encoding kind means identity", "/gzip", 7, 200, "plain"},
    };
    // The status does not decide the outcome: 404 and 500 end in "completed" with error code 0,
    // just as 200 does. The chain of ten redirects is the longest one followed; the failure table
    // tries eleven.
    for (const Row& row : rows) {
        int id = nextListener();
        HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url(row.path), HTTPRequest::kMethodGET);
        // With -1 the setter is not called at all, which is a different case from passing it an
        // unknown kind such as 7.
        if (row.encoding >= 0) r->setAcceptEncoding(row.encoding);
        run(r);
        EXPECT_EQ(finalName(id), "completed") << row.name;
        EXPECT_EQ(r->getResponseStatusCode(), row.status) << row.name;
        EXPECT_EQ(body(r), row.body) << row.name;
        EXPECT_EQ(r->getErrorCode(), 0) << row.name;
        EXPECT_EQ(r->getErrorMessage(), "") << row.name;
    }
}

TEST_F(HttpRequestTest, RequestHeadersUserAgentCookiesAndIdentityEncoding) {
    int id = nextListener();
    HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url("/headers"), HTTPRequest::kMethodGET);
    r->addRequestHeader("X-Game: seven");
    r->setCookieString("token=42");
    r->setAcceptEncoding(HTTPRequest::kAcceptEncodingIdentity);
    run(r);
    // The peer answers with the request as it received it, so the checks look at what was really
    // sent and not at what was configured.
    std::string seen = r->getResponseString();
    EXPECT_NE(seen.find("GET /headers HTTP/1.1"), std::string::npos) << seen;
    for (const char* line : {"User-Agent: libcurl", "X-Game: seven", "Cookie: token=42", "Accept-Encoding: identity"})
        EXPECT_NE(seen.find(line), std::string::npos) << line << " in\n" << seen;

    int id2 = nextListener();
    HTTPRequest* c = run(HTTPRequest::createWithUrl(id2, peer->url("/cookie"), HTTPRequest::kMethodGET));
    // The cookie string puts a tab between name and value and ends in a newline, hence the search
    // for both parts joined by a tab.
    EXPECT_NE(c->getCookieString().find("session\tabc123"), std::string::npos) << c->getCookieString();
    EXPECT_EQ(c->getCookieString().back(), '\n');
}

TEST_F(HttpRequestTest, PostBodies) {
    struct Row {
        const char* name;
        std::function<void(HTTPRequest*)> configure;
        std::string body;
    } rows[] = {
        {"fields in key order, escaped, trailing &",
         [](HTTPRequest* r) { r->addPOSTValue("b", "2"); r->addPOSTValue("a", "x y"); }, "a=x%20y&b=2&"},
        {"a repeated key replaces", [](HTTPRequest* r) { r->addPOSTValue("k", "1"); r->addPOSTValue("k", "2"); },
         "k=2&"},
        {"fields after data win", [](HTTPRequest* r) { r->setPOSTData("raw", 0); r->addPOSTValue("f", "v"); },
         "f=v&"},
        {"data after fields wins", [](HTTPRequest* r) { r->addPOSTValue("f", "v"); r->setPOSTData("raw", 0); },
         "raw"},
        {"empty data drops fields, keeps earlier data",
         [](HTTPRequest* r) { r->setPOSTData("first", 0); r->addPOSTValue("f", "v"); r->setPOSTData("", 0); },
         "first"},
        {"data with zero bytes", [](HTTPRequest* r) { r->setPOSTData("a\0b\0c", 5); }, std::string("a\0b\0c", 5)},
        {"POST without data sends an empty body", [](HTTPRequest*) {}, ""},
    };
    // A length of 0 makes setPOSTData take the text up to its terminating zero, so "raw" goes out
    // whole; binary data needs its real length, as with the 5 bytes that hold two zeros. Fields
    // and data do not mix: the later call decides which of them is sent, except that empty data
    // only drops the fields.
    for (const Row& row : rows) {
        int id = nextListener();
        HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url("/echo"), HTTPRequest::kMethodPOST);
        row.configure(r);
        run(r);
        EXPECT_EQ(body(r), row.body) << row.name;
        // The peer reports the method in a header, which proves a POST even for the row whose body
        // is empty.
        EXPECT_NE(r->getResponseHeadersString().find("X-Method: POST"), std::string::npos) << row.name;
    }
}

TEST_F(HttpRequestTest, MultipartFormWithFileAndText) {
    testsupport::TempDir dir;
    // The length is explicit because the literal holds a zero byte: 4 + 1 + 5 = 10.
    std::string path = dir.write("upload.bin", std::string("file\0bytes", 10));
    int id = nextListener();
    HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url("/echo"), HTTPRequest::kMethodPOST);
    r->addFormFile("upload", path, "application/octet-stream");
    r->addFormContents("note", "hi there");
    run(r);
    std::string echoed = body(r);
    const std::string headers = r->getResponseHeadersString();
    // The boundary is not known beforehand, so it is read back from the content type that the peer
    // repeats in its answer.
    const std::string typeLine = "X-Content-Type: multipart/form-data; boundary=";
    const size_t at = headers.find(typeLine);
    // Fatal, because the boundary is cut out relative to this position and npos would make that
    // arithmetic meaningless.
    ASSERT_NE(at, std::string::npos) << headers;
    const std::string boundary =
        "--" + headers.substr(at + typeLine.size(), headers.find("\r\n", at) - at - typeLine.size());
    // The whole body, byte for byte: the part's name, file name, type and bytes.
    EXPECT_EQ(echoed, boundary + "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"upload.bin\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                          std::string("file\0bytes", 10) + "\r\n" + boundary +
                          "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi there\r\n" + boundary +
                          "--\r\n");

    // A file that is missing, a FIFO without a writer (libcurl would wait on it for good), a
    // device that never ends, a folder and a file past the cap (sparse: it costs nothing) fail
    // the request; none is waited on or sent.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    const std::string large = dir.write("large.bin", "");
    // One byte more than 256 MiB, the smallest size that has to be refused.
    ASSERT_EQ(::truncate(large.c_str(), 256ll * 1024 * 1024 + 1), 0);
    for (const std::string& unsent :
         {dir / "no-such-file", dir / "pipe", std::string("/dev/zero"), dir / "folder", large}) {
        int id2 = nextListener();
        HTTPRequest* refused = HTTPRequest::createWithUrl(id2, peer->url("/echo"), HTTPRequest::kMethodPOST);
        refused->addFormFile("upload", unsent, "text/plain");
        // addFormFile returns nothing the test could check; the refusal shows up as the final
        // event once the request has been started.
        run(refused);
        EXPECT_EQ(finalName(id2), "failed") << unsent;
        EXPECT_EQ(refused->getErrorCode(), CURLE_READ_ERROR) << unsent;
    }
}

namespace {

// Opens `fifo` for writing, which only succeeds while someone waits to read it, once `after`
// has passed and until stopped: a transfer stuck on the FIFO then reads its end instead of
// holding the test for good, and the watchdog says so.
class FifoWatchdog {
public:
    // The thread is started in the body and not in the initializer list, so the path, mutex and
    // flags exist before it uses them.
    FifoWatchdog(std::string fifo, std::chrono::seconds after) : _fifo(std::move(fifo)) {
        _thread = std::thread([this, after] {
            std::unique_lock<std::mutex> lock(_mutex);
            // With a predicate, wait_for returns true once stop() was called, and the thread ends
            // without touching the FIFO. False means the whole delay has passed. The mutex is free
            // during the wait, so stop() and rescued() can get in.
            if (_stop.wait_for(lock, after, [this] { return _stopped; })) return;
            while (!_stopped) {
                // Without O_NONBLOCK this open would itself wait for a reader and stop() could not
                // end the thread. With it the call fails at once when nobody has the FIFO open for
                // reading.
                const int fd = ::open(_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    // A successful open proves that somebody was reading. Closing the descriptor
                    // again, with nothing written, gives that reader its end of file.
                    _rescued = true;
                    ::close(fd);
                }
                // Tries again every 10 ms, since a reader may turn up later; stop() cuts the pause
                // short.
                _stop.wait_for(lock, std::chrono::milliseconds(10), [this] { return _stopped; });
            }
        });
    }
    // Destroying a thread that is still joinable ends the program, so an early return from a test
    // must pass through stop() too.
    ~FifoWatchdog() { stop(); }
    // May be called more than once: the test calls it and the destructor does so again, when the
    // thread is no longer joinable.
    void stop() {
        {
            // The lock covers only the flag. Joining while holding it would deadlock, as the
            // thread needs the mutex to return from its wait.
            std::lock_guard<std::mutex> lock(_mutex);
            _stopped = true;
        }
        _stop.notify_all();
        if (_thread.joinable()) _thread.join();
    }
    // The answer is final only after stop(); before that the thread may still set the flag.
    bool rescued() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _rescued;
    }

private:
    std::string _fifo;
    std::mutex _mutex;
    std::condition_variable _stop;
    // Guarded by _mutex, as is _rescued.
    bool _stopped = false;
    bool _rescued = false;
    std::thread _thread;
};

} // namespace

TEST_F(HttpRequestTest, FormFileIsSentFromTheFileCheckedWhenItWasAdded) {
    testsupport::TempDir dir;
    const std::string path = dir.write("upload.txt", "checked bytes");
    int id = nextListener();
    HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url("/echo"), HTTPRequest::kMethodPOST);
    r->addFormFile("upload", path, "text/plain");
    // Between building and running, the path comes to name a FIFO without a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The rename replaces the file under the same name, so opening the path again would now reach
    // the FIFO. Only a descriptor taken in addFormFile still leads to the checked bytes.
    ASSERT_EQ(::rename((dir / "pipe").c_str(), path.c_str()), 0);
    // 20 seconds is well below the 60 that run() waits, so a stuck transfer is freed and reported
    // before run() gives up.
    FifoWatchdog watchdog(path, std::chrono::seconds(20));
    run(r);
    // Stopping joins the thread, so the flag read next can no longer change.
    watchdog.stop();
    EXPECT_FALSE(watchdog.rescued()) << "the transfer waited on the FIFO";
    EXPECT_EQ(finalName(id), "completed");
    EXPECT_NE(body(r).find("filename=\"upload.txt\"\r\nContent-Type: text/plain\r\n\r\nchecked bytes\r\n"),
              std::string::npos)
        << body(r);
}

TEST_F(HttpRequestTest, FormFileThatShrinksWhileSentFailsTheRequest) {
    testsupport::TempDir dir;
    const std::string path = dir.write("upload.bin", "");
    // Growing an empty file this way gives 8 MiB of zeros without writing them.
    ASSERT_EQ(::truncate(path.c_str(), 8 * 1024 * 1024), 0);
    int id = nextListener();
    // The peer takes the headers, then waits for "go" before it reads a byte of the body.
    HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url("/hold?dir=" + dir.path()), HTTPRequest::kMethodPOST);
    r->addFormFile("upload", path, "application/octet-stream");
    // run() would wait for the end, but this test has to act in the middle of the transfer, so it
    // retains and starts the request itself.
    r->retain();
    held.push_back(r);
    ASSERT_TRUE(r->start());
    // Once this file exists the headers have arrived at the peer, so the declared body length can
    // no longer be changed. Shrinking the file earlier would test another case.
    ASSERT_TRUE(runFramesUntil([&] { return ::access((dir / "headers-seen").c_str(), F_OK) == 0; }));
    // The part declared 8 MiB; only 1 MiB is left to send.
    ASSERT_EQ(::truncate(path.c_str(), 1024 * 1024), 0);
    // Comes after the truncation, so the peer starts to read the body only when the file is
    // already short.
    dir.write("go", "");
    ASSERT_TRUE(runFramesUntil([&] { return finalEvent(id) != nullptr; }));
    EXPECT_EQ(finalName(id), "failed") << body(r);
    EXPECT_EQ(r->getErrorCode(), CURLE_READ_ERROR) << body(r);
}

TEST_F(HttpRequestTest, FormFilesHeldOpenByWaitingRequestsAreBounded) {
    testsupport::TempDir dir;
    const std::string path = dir.write("small.txt", "small");
    // Each request built and not yet run holds its form file's descriptor.
    std::vector<HTTPRequest*> waiting;
    // 256 requests reach the bound exactly; the next one has to be refused.
    for (int i = 0; i < 256; ++i) {
        HTTPRequest* r = HTTPRequest::createWithUrl(nextListener(), peer->url("/echo"), HTTPRequest::kMethodPOST);
        // Keeps the request alive through the frames that run() drives below. These requests stay
        // out of `held` because the test releases them halfway.
        r->retain();
        r->addFormFile("upload", path, "text/plain");
        waiting.push_back(r);
    }
    int over = nextListener();
    HTTPRequest* refused = HTTPRequest::createWithUrl(over, peer->url("/echo"), HTTPRequest::kMethodPOST);
    refused->addFormFile("upload", path, "text/plain");
    run(refused);
    EXPECT_EQ(finalName(over), "failed");
    // Hitting the bound is reported with the same code as a file that cannot be read.
    EXPECT_EQ(refused->getErrorCode(), CURLE_READ_ERROR);

    // Requests that go give their descriptors back.
    for (HTTPRequest* r : waiting) r->release();
    // Runs some frames so that cleanup still under way can end before the next file is added.
    runFramesUntil([] { return false; }, 0.05);
    int id = nextListener();
    HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url("/echo"), HTTPRequest::kMethodPOST);
    r->addFormFile("upload", path, "text/plain");
    run(r);
    EXPECT_EQ(finalName(id), "completed");
    // The file's content in the echo shows that a descriptor was available again, not merely that
    // the request ended.
    EXPECT_NE(body(r).find("\r\n\r\nsmall\r\n"), std::string::npos) << body(r);
}

TEST_F(HttpRequestTest, BodyWithZeroByteAndSaving) {
    int id = nextListener();
    HTTPRequest* r = run(HTTPRequest::createWithUrl(id, peer->url("/zero"), HTTPRequest::kMethodGET));
    // The body is the 5 bytes ab, zero, cd; as a string it ends at the zero, while the length, the
    // copy and the saved file keep all five.
    EXPECT_EQ(r->getResponseString(), "ab");
    EXPECT_EQ(r->getResponseDataLength(), 5u);
    unsigned char* copy = r->copyResponseData();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), 5), std::string("ab\0cd", 5));
    // The copy belongs to the caller and is given back with free, not delete.
    free(copy);
    testsupport::TempDir dir;
    EXPECT_EQ(r->saveResponseData(dir / "saved.bin"), 5);
    EXPECT_EQ(testsupport::TempDir::read(dir / "saved.bin"), std::string("ab\0cd", 5));
    // Missing folders are not created; the save returns -1 instead of a byte count.
    EXPECT_EQ(r->saveResponseData(dir / "no/such/folder/x"), -1);
}

TEST_F(HttpRequestTest, FailuresCarryLibcurlCodes) {
    struct Row {
        const char* name;
        std::string url;
        int timeout;
        int code;
    } rows[] = {
        {"dead port", "http://127.0.0.1:" + std::to_string(deadLoopbackPort()) + "/", 0, CURLE_COULDNT_CONNECT},
        {"timeout", peer->url("/slow"), 1, CURLE_OPERATION_TIMEDOUT},
        {"redirect to a local file is refused", peer->url("/redirect-file"), 0, CURLE_UNSUPPORTED_PROTOCOL},
        {"an eleventh redirect is refused", peer->url("/redirect-chain?n=11"), 0, CURLE_TOO_MANY_REDIRECTS},
        {"a redirect to itself ends", peer->url("/redirect-loop"), 0, CURLE_TOO_MANY_REDIRECTS},
        {"scheme other than http(s)", "file:///etc/hostname", 0, CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const Row& row : rows) {
        Recorder observer;
        HTTPRequest* r = HTTPRequest::createWithUrlForDelegate(&observer, row.url, HTTPRequest::kMethodGET);
        // A timeout of 0 in the table means that the setter is not called.
        if (row.timeout) r->setTimeout(row.timeout);
        r->retain();
        held.push_back(r);
        // The result is not checked because even a refused scheme has to be reported through the
        // observer.
        r->start();
        ASSERT_TRUE(runFramesUntil([&] { return !observer.calls.empty(); })) << row.name;
        EXPECT_EQ(observer.calls, std::vector<std::string>{"failed"}) << row.name;
        EXPECT_EQ(r->getState(), HTTPRequest::kStateFailed) << row.name;
        EXPECT_EQ(r->getErrorCode(), row.code) << row.name;
        // The message is libcurl's general text for the code, with no details of the single
        // transfer.
        EXPECT_EQ(r->getErrorMessage(), curl_easy_strerror(static_cast<CURLcode>(row.code))) << row.name;
    }
}

TEST_F(HttpRequestTest, ResponseSizeLimitFailsTheTransfer) {
    // The limit is static and so applies to later tests as well. It is put back right after the
    // run, before any check.
    size_t before = HTTPRequest::getResponseSizeLimit();
    HTTPRequest::setResponseSizeLimit(100000);
    int id = nextListener();
    HTTPRequest* r = run(HTTPRequest::createWithUrl(id, peer->url("/large?n=300000"), HTTPRequest::kMethodGET));
    HTTPRequest::setResponseSizeLimit(before);
    EXPECT_EQ(finalName(id), "failed");
    EXPECT_EQ(r->getErrorCode(), CURLE_WRITE_ERROR);
    // A failed transfer may keep the part it received, but never more than the limit.
    EXPECT_LE(r->getResponseDataLength(), 100000u);
}

TEST_F(HttpRequestTest, ProgressEventsThenCompletedForALargeBody) {
    // 3 << 20 is 3145728 bytes, meant to be large enough for progress to be seen before the end.
    const size_t size = 3 << 20;
    int id = nextListener();
    HTTPRequest* r = run(HTTPRequest::createWithUrl(id, peer->url("/large?n=" + std::to_string(size)),
                                                    HTTPRequest::kMethodGET));
    const auto& seen = events[id];
    // The least that satisfies the test is one progress event and the final one.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().name, "completed");
    bool midway = false;
    double last = 0;
    // Leaves out the last entry, the final event: with four events the loop visits 0 to 2.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].name, "progress");
        EXPECT_GE(seen[i].dltotal, last) << "received bytes never go back";
        last = seen[i].dltotal;
        // Neither 0 nor the full size counts as midway, as both could be reported without any
        // event during the transfer. The expected total is compared only here, when part of the
        // body has arrived.
        if (seen[i].dltotal > 0 && seen[i].dltotal < size) {
            midway = true;
            EXPECT_EQ(seen[i].total, static_cast<double>(size));
        }
    }
    EXPECT_TRUE(midway) << "a progress event while the body arrived";
    EXPECT_EQ(r->getResponseDataLength(), size);
}

TEST_F(HttpRequestTest, CancelDuringTransferStaysCancelled) {
    Recorder observer;
    int id = nextListener();
    HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url("/slow"), HTTPRequest::kMethodGET);
    r->retain();
    held.push_back(r);
    r->start();
    // Three events before the cancel show that the transfer was really under way.
    ASSERT_TRUE(runFramesUntil([&] { return events[id].size() >= 3; }));
    r->cancel();
    ASSERT_TRUE(runFramesUntil([&] { return finalEvent(id) != nullptr; }));
    EXPECT_EQ(finalName(id), "cancelled");
    // The worker aborts at its next progress call; the state must still say what happened.
    runFramesUntil([&] { return r->getErrorCode() != 0; }, 5);
    EXPECT_EQ(r->getState(), HTTPRequest::kStateCancelled);
    EXPECT_EQ(r->getErrorCode(), CURLE_ABORTED_BY_CALLBACK);
    // The count is taken after the worker has reported its error code, so the frames that follow
    // would expose a late event from it.
    size_t count = events[id].size();
    runFramesUntil([] { return false; }, 0.1);
    EXPECT_EQ(events[id].size(), count) << "nothing after the final event";
}

TEST_F(HttpRequestTest, CancelBeforeStartOnlyDropsTheObserverAndAfterEndChangesNothing) {
    Recorder observer;
    HTTPRequest* r = HTTPRequest::createWithUrlForDelegate(&observer, peer->url("/text"), HTTPRequest::kMethodGET);
    r->retain();
    held.push_back(r);
    r->cancel();
    // Cancelling an idle request removes its observer but does not use up its single start.
    EXPECT_EQ(r->getObserver(), nullptr);
    r->start();
    // With the observer gone and no listener number given, the state is the only thing left to
    // wait on.
    ASSERT_TRUE(runFramesUntil([&] { return r->getState() != HTTPRequest::kStateInProgress; }));
    EXPECT_EQ(r->getState(), HTTPRequest::kStateCompleted) << "start runs the transfer normally";
    EXPECT_EQ(r->getResponseString(), "hello");
    runFramesUntil([] { return false; }, 0.05);
    EXPECT_TRUE(observer.calls.empty());

    int id = nextListener();
    HTTPRequest* done = run(HTTPRequest::createWithUrl(id, peer->url("/text"), HTTPRequest::kMethodGET));
    done->cancel();
    EXPECT_EQ(done->getState(), HTTPRequest::kStateCompleted);
}

TEST_F(HttpRequestTest, LifetimeOfUnstartedAndFinishedRequests) {
    int idle = nextListener();
    // The result is dropped on purpose: without a retain or a start nothing keeps the request
    // beyond the next frame.
    HTTPRequest::createWithUrl(idle, peer->url("/text"), HTTPRequest::kMethodGET);
    cc::Director::getInstance()->mainLoop();
    EXPECT_EQ(released, std::vector<int>{idle}) << "an unstarted request dies with its frame";
    EXPECT_TRUE(events[idle].empty());

    int started = nextListener();
    // The test neither starts nor retains this request, so createHTTPRequest has to start it, and
    // it must stay alive by itself until its final event.
    Network::createHTTPRequest(started, peer->url("/text"), HTTPRequest::kMethodGET);
    // Two entries: the idle request from above and this one.
    ASSERT_TRUE(runFramesUntil([&] { return released.size() == 2; }));
    EXPECT_EQ(released.back(), started) << "the listener goes with the final event";
    EXPECT_EQ(finalName(started), "completed");
    EXPECT_EQ(events[started].back().name, "completed");
}

TEST_F(HttpRequestTest, ConfigurationAfterStartIsIgnored) {
    int id = nextListener();
    HTTPRequest* r = HTTPRequest::createWithUrl(id, peer->url("/echo"), HTTPRequest::kMethodPOST);
    r->setPOSTData("before", 0);
    // Started by hand so that the setters below hit a request in progress; run() then sees that it
    // is not idle and only retains it and waits. No frame runs in between, so the late retain is
    // in time.
    r->start();
    r->setPOSTData("after", 0);
    r->addPOSTValue("late", "1");
    // If this were obeyed, the body would be "hello" from /text and the stored URL would no longer
    // be empty.
    r->setRequestUrl(peer->url("/text"));
    run(r);
    EXPECT_EQ(body(r), "before");
    EXPECT_EQ(r->getRequestUrl(), "");
}
