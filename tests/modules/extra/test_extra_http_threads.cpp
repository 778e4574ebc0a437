// HTTPRequest from Lua against a loopback peer: events, bodies, failures, cancel, lifetime.
#include "tests/modules/extra/LuaFixture.h"
#include "tests/modules/http/LoopbackPeer.h"
#include "tests/support/TempDir.h"

namespace {

// Tests follow one order: start requests from Lua, pump frames with settle(), then assert on what
// the listeners stored in globals. The counter `pending` ties this together. fetch raises it
// before start(), and the listener lowers it on any event other than "progress". A test that
// creates a request without fetch has to raise it by hand.
class ExtraHttp : public LuaFixture {
protected:
    // Runs once before the first test of the suite, so the tests share one peer. The pointer does
    // not own it.
    static void SetUpTestSuite() { peer = &sharedPeer(); }
    // The base SetUp must come first, since it creates the Lua state that the globals and helper
    // functions go into. The listener keeps the first progress event with 0 < dltotal < total as
    // rec.midway, evidence that progress was reported before the body was complete.
    void SetUp() override {
        LuaFixture::SetUp();
        lua_pushstring(L, peer->url("").c_str());
        lua_setglobal(L, "base");
        lua_pushstring(L, dir.path().c_str());
        lua_setglobal(L, "tmp");
        // fetch(path, method, configure) starts a request whose events land in rec.events.
        run(R"(
            pending = 0
            traces = {}
            function __G__TRACKBACK__(message) traces[#traces + 1] = tostring(message) end
            function listen(rec)
                return function(event)
                    rec.events[#rec.events + 1] = event.name
                    rec.last = event
                    if event.name == "progress" then
                        rec.midway = rec.midway or (event.dltotal > 0 and event.dltotal < event.total and event)
                    else
                        pending = pending - 1
                    end
                    if rec.onEvent then rec.onEvent(event) end
                end
            end
            function fetch(path, method, configure)
                local rec = { events = {} }
                pending = pending + 1
                rec.request = cc.HTTPRequest:createWithUrl(listen(rec), base .. path, method)
                if configure then configure(rec.request, rec) end
                assert(rec.request:start() == true)
                return rec
            end
        )");
    }
    // Runs frames until every started request has had its final event.
    void settle() {
        // Listeners lower `pending` while frames run, so waiting means running frames. The test is
        // for exactly zero: each raise must be matched by one final event, or the wait runs out
        // and fails here.
        EXPECT_TRUE(runFramesUntil([&] {
            lua_getglobal(L, "pending");
            int pending = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            return pending == 0;
        })) << "requests still pending";
    }
    void TearDown() override {
        // The condition is never true, so frames run for the whole interval. This has to precede
        // the base TearDown, which closes the state that late work may still refer to.
        runFramesUntil([] { return false; }, 0.05); // lets finished workers hand back their references
        LuaFixture::TearDown();
    }
    static LoopbackPeer* peer;
    // Each test gets its own folder. As a member it outlives TearDown, so a request still
    // finishing there can reach its files.
    testsupport::TempDir dir;
};
LoopbackPeer* ExtraHttp::peer = nullptr;

} // namespace

TEST_F(ExtraHttp, CompletedRequestsWithStatusBodyAndEventShape) {
    // The POST values are added as b then a, yet the echoed body below is "a=x%20y&b=2&": fields
    // go out sorted by name, with a '&' after each one and a space encoded as %20.
    run(R"(
        missing = fetch("/status/404")
        post = fetch("/echo", cc.kCCHTTPRequestMethodPOST, function(r)
            r:addPOSTValue("b", "2")
            r:addPOSTValue("a", "x y")
        end)
        zipped = fetch("/gzip", nil, function(r) r:setAcceptEncoding(cc.kCCHTTPRequestAcceptEncodingGzip) end)
        zero = fetch("/zero")
    )");
    settle();
    // A 404 counts as completed with error code 0; only the status code tells it apart. For the
    // five-byte body "ab\0cd", getResponseString stops at the zero byte, while getResponseData,
    // the length and the saved file keep all of it. The loop at the end checks that nothing but
    // progress comes before the last event.
    run(R"(
        assert(missing.last.name == "completed", missing.last.name)
        assert(missing.last.request == missing.request, "the event carries the same userdata")
        assert(tolua.type(missing.last.request) == "HTTPRequest")
        local r = missing.request
        assert(r:getState() == cc.kCCHTTPRequestStateCompleted)
        assert(r:getResponseStatusCode() == 404)
        assert(r:getErrorCode() == 0 and r:getErrorMessage() == "")
        assert(r:getResponseString() == "status 404")
        assert(r:getResponseHeadersString():find("^HTTP/1.0 404"))

        assert(post.request:getResponseString() == "a=x%20y&b=2&", post.request:getResponseString())
        assert(zipped.request:getResponseString() == string.rep("unpacked text ", 50))

        local z = zero.request
        assert(z:getResponseString() == "ab")
        assert(z:getResponseData() == "ab\0cd")
        assert(z:getResponseDataLength() == 5)
        assert(z:saveResponseData(tmp .. "/lua_saved.bin") == 5)
        for _, rec in ipairs({missing, post, zipped, zero}) do
            for i = 1, #rec.events - 1 do assert(rec.events[i] == "progress") end
        end
    )");
    EXPECT_EQ(testsupport::TempDir::read(dir / "lua_saved.bin"), std::string("ab\0cd", 5));
}

TEST_F(ExtraHttp, PostDataZeroBytesAndFormDefaults) {
    std::string path = dir.write("lua_upload.txt", "upload body");
    lua_pushstring(L, path.c_str());
    lua_setglobal(L, "upload");
    // The raw body is four bytes and ends in a zero, so both an inner and a trailing zero must
    // survive the trip. The form file is added without a content type, which brings in the default
    // asserted below. Method 99 is no known constant and falls back to GET.
    run(R"(
        raw = fetch("/echo", cc.kCCHTTPRequestMethodPOST, function(r) r:setPOSTData("a\0b\0") end)
        form = fetch("/echo", cc.kCCHTTPRequestMethodPOST, function(r)
            r:addFormFile("file", upload)
            r:addFormContents("k", "v")
        end)
        get = fetch("/echo", 99)
    )");
    settle();
    run(R"(
        assert(raw.request:getResponseData() == "a\0b\0")
        local body = form.request:getResponseData()
        assert(body:find("Content-Type: application/octet-stream", 1, true), body)
        assert(body:find("upload body", 1, true))
        assert(body:find('name="k"\r\n\r\nv', 1, true))
        assert(get.request:getResponseHeadersString():find("X-Method: GET", 1, true), "any other method is GET")
    )");
}

// The script never calls start() on the `dead` request, yet settle() waits for its final event, so
// createHTTPRequest has to start it. The `slow` request is cancelled from within its own listener
// on the third event. It must end with four events in all: three progress and then "cancelled",
// with no further progress between.
TEST_F(ExtraHttp, FailedCancelledAndProgress) {
    lua_pushinteger(L, deadLoopbackPort());
    lua_setglobal(L, "deadPort");
    run(R"(
        dead = { events = {} }
        pending = pending + 1
        dead.request = cc.Network:createHTTPRequest(listen(dead), "http://127.0.0.1:" .. deadPort .. "/")

        slow = fetch("/slow", nil, function(r, rec)
            rec.onEvent = function(event)
                if event.name == "progress" and #rec.events == 3 then event.request:cancel() end
            end
        end)
        large = fetch("/large?n=3145728")
    )");
    settle();
    run(R"(
        assert(dead.last.name == "failed", dead.last.name)
        assert(dead.request:getErrorCode() == 7, dead.request:getErrorCode())
        assert(dead.request:getErrorMessage() ~= "")

        assert(slow.last.name == "cancelled", slow.last.name)
        assert(#slow.events == 4, table.concat(slow.events, ","))

        assert(large.last.name == "completed")
        assert(large.midway, "a progress event while the body arrived: " .. #large.events .. " events")
        assert(large.midway.total == 3145728)
        assert(large.request:getResponseDataLength() == 3145728)
    )");
    // The "cancelled" event can arrive before the transfer has stopped and left its error code.
    // Frames run until that code is nonzero, so the state is checked after the late result, which
    // must not overwrite it.
    runFramesUntil([&] {
        // State and code are read in one chunk with no frame between them, so the state checked
        // below belongs to the moment the code was first seen.
        run("slowState = slow.request:getState(); slowCode = slow.request:getErrorCode()");
        lua_getglobal(L, "slowCode");
        bool done = lua_tointeger(L, -1) != 0;
        lua_pop(L, 1);
        return done;
    }, 10);
    run(R"(
        assert(slowState == cc.kCCHTTPRequestStateCancelled,
               "a cancelled request stays cancelled; state " .. slowState .. ", code " .. slowCode)
    )");
}

TEST_F(ExtraHttp, ListenerErrorsDoNotDisturbTheRequest) {
    // The listener lowers `pending` before it raises its error; the other way round settle() would
    // never see zero. The `silent` request passes 42 as its listener, so it gets no events and is
    // left out of the count.
    run(R"(
        rec = { events = {} }
        pending = pending + 1
        rec.request = cc.HTTPRequest:createWithUrl(function(event)
            rec.events[#rec.events + 1] = event.name
            if event.name ~= "progress" then pending = pending - 1 end
            error("listener fails on " .. event.name)
        end, base .. "/text")
        rec.request:start()
        silent = cc.HTTPRequest:createWithUrl(42, base .. "/text")
        silent:start()
    )");
    settle();
    // Errors end up in `traces` through __G__TRACKBACK__. The last entry must come from
    // "completed", which shows that an error on an earlier progress event did not stop later
    // events from being delivered.
    run(R"(
        assert(rec.events[#rec.events] == "completed")
        assert(rec.request:getResponseString() == "hello")
        assert(#traces >= 1 and traces[#traces]:find("listener fails on completed", 1, true), traces[#traces])
    )");
    // With no listener there is no event to count, so the test polls the state itself.
    runFramesUntil([&] {
        run("silentDone = silent:getState() == cc.kCCHTTPRequestStateCompleted");
        return globalTrue("silentDone");
    });
    run("assert(silent:getResponseString() == 'hello', 'a request without listener still works')");
}

TEST_F(ExtraHttp, HeldRequestStaysReadableAfterTheEngineLetsGo) {
    // The listener refers to its own request: a cycle through the handler registry.
    run(R"(
        kept = fetch('/text')
        weak = setmetatable({ kept.request }, { __mode = "v" })
    )");
    settle();
    // `kept` still holds the request here, so this release cannot come from the request being
    // destroyed. It has to happen at the final event, and it is what breaks the cycle of registry,
    // listener, rec and request.
    EXPECT_EQ(released.size(), 1u) << "the listener is let go with the final event";
    // Frames in which the engine drops its own references to the finished request.
    runFramesUntil([] { return false; }, 0.1);
    // The getters work after the engine's references are gone because the userdata keeps the
    // object alive. The weak table does not count as a holder, so an empty slot after collection
    // proves that neither the registry nor anything else in Lua still refers to the request.
    run(R"(
        assert(kept.request:getResponseString() == "hello")
        assert(kept.request:getState() == cc.kCCHTTPRequestStateCompleted)
        kept = nil
        collectgarbage()
        collectgarbage()
        assert(weak[1] == nil, "the request is collectable once the script drops it")
    )");
}
