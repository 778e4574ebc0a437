-- cc.XMLHttpRequest, cc.WebSocket and the LuaSocket preloads against loopback peers
-- (tests/lua/network/peers.py passes their ports). Frames are stepped from here.
package.path = ""
package.cpath = ""
local socket = require "socket" -- nothing on the search path: the preloads alone
local failures = {}
local function check(name, got, want)
    if got ~= want then
        failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want)
    end
end
local function raises(name, text, fn, ...)
    local ok, err = pcall(fn, ...)
    check(name, not ok and string.find(tostring(err), text, 1, true) ~= nil, true)
    if ok or not string.find(tostring(err), text, 1, true) then release_print("  (" .. name .. ": " .. tostring(err) .. ")") end
end

local director = cc.Director:getInstance()
-- Steps frames until done() holds; the bound is generous, events end the wait.
local waitFor = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/wait.lua")

local httpBase = "http://127.0.0.1:" .. os.getenv("HOST_TEST_HTTP_PORT")
local wsBase = "ws://127.0.0.1:" .. os.getenv("HOST_TEST_WS_PORT")

local function preloads()
    local names = {"socket.core", "mime.core", "ltn12", "mime", "socket.ftp", "socket.headers", "socket.http",
                   "socket.mbox", "socket.smtp", "socket.tp", "socket.url", "socket"}
    for _, name in ipairs(names) do check("preload " .. name, type(package.preload[name]), "function") end
    check("socket works", type(socket.gettime()), "number")
    check("url module", require("socket.url").parse("http://a.b/c").host, "a.b")
    check("mime module", (require("mime").b64("hi")), "aGk=")
    -- LuaSocket's own HTTP client over the embedded scripts, against the loopback peer.
    local body, code = require("socket.http").request(httpBase .. "/text")
    check("socket.http body", body, "hello")
    check("socket.http code", code, 200)
end

-- Sends `xhr` and waits for its handler; returns the handler's arguments.
local function sendAndWait(xhr, body)
    local calls = {}
    xhr:registerScriptHandler(function(...) calls[#calls + 1] = {n = select("#", ...), ...} end)
    if body then xhr:send(body) else xhr:send() end
    check("handler called", waitFor(function() return #calls > 0 end), true)
    return calls[1] or {n = -1}
end

local function xhrCases()
    local xhr = cc.XMLHttpRequest:new()
    check("new state", xhr.readyState, 0)
    xhr:open("GET", httpBase .. "/text")
    check("opened", xhr.readyState, 1)
    local args = sendAndWait(xhr)
    check("one argument", args.n, 1)
    check("empty string argument", args[1], "")
    check("GET status", xhr.status, 200)
    check("GET statusText", xhr.statusText, "200 OK\r")
    check("GET readyState", xhr.readyState, 4)
    check("GET responseText", xhr.responseText, "hello")
    check("GET response", xhr.response, "hello")
    check("header value as sent", xhr:getResponseHeader("Content-Type"), " text/html\r")
    raises("header names are exact", "'getResponseHeader' function of XMLHttpRequest wrong number of arguments: 1, was expecting 1",
        xhr.getResponseHeader, xhr, "content-type")
    check("all headers", string.find(xhr:getAllResponseHeaders(), "Content-Type:  text/html\r\n", 1, true) ~= nil, true)

    -- A 404 is reported with its code; the body of the earlier 200 stays.
    xhr:open("GET", httpBase .. "/status/404")
    sendAndWait(xhr)
    check("404 status", xhr.status, 404)
    check("404 statusText", xhr.statusText, "404 Not Found\r")
    check("404 readyState", xhr.readyState, 1)
    check("404 keeps earlier text", xhr.responseText, "hello")

    -- POST with a body (zero byte kept), PUT, a body not sent for GET, DELETE.
    xhr:open("POST", httpBase .. "/echo")
    sendAndWait(xhr, "a\0b=c")
    check("POST echo", xhr.responseText, "a\0b=c")
    check("POST method", xhr:getResponseHeader("X-Method"), " POST\r")
    xhr:open("PUT", httpBase .. "/echo")
    sendAndWait(xhr, "put body")
    check("PUT echo", xhr.responseText, "put body")
    check("PUT method", xhr:getResponseHeader("X-Method"), " PUT\r")
    xhr:open("GET", httpBase .. "/echo")
    sendAndWait(xhr, "not sent")
    check("GET sends no body", xhr.responseText, "")
    xhr:open("DELETE", httpBase .. "/echo")
    sendAndWait(xhr)
    check("DELETE method", xhr:getResponseHeader("X-Method"), " DELETE\r")
    -- The four methods all in lower case are the same methods; any other is of no known type:
    -- never sent, the transfer fails (the handler still hears it once).
    for _, method in ipairs({"post", "put", "delete", "get"}) do
        xhr:open(method, httpBase .. "/echo")
        sendAndWait(xhr)
        check(method .. " method", xhr:getResponseHeader("X-Method"), " " .. method:upper() .. "\r")
    end
    for _, method in ipairs({"Post", "Get", "PATCH", "patch", "GET\r\nX-Injected: 1", ""}) do
        xhr:open("GET", httpBase .. "/text")
        sendAndWait(xhr)
        xhr:open(method, httpBase .. "/echo")
        local args = sendAndWait(xhr)
        check(string.format("%q is not sent", method), xhr.status .. "|" .. xhr.statusText .. "|" .. args.n, "0||1")
    end
    -- A body belongs to its request: the next open starts without it.
    xhr:open("POST", httpBase .. "/echo")
    sendAndWait(xhr, "first")
    check("body sent", xhr.responseText, "first")
    sendAndWait(xhr)
    check("same request sends its body again", xhr.responseText, "first")
    xhr:open("POST", httpBase .. "/echo")
    sendAndWait(xhr)
    check("no body leak", xhr.responseText, "")

    -- Response types: JSON (by the URL), array buffer.
    local j = cc.XMLHttpRequest:new()
    j:open("GET", httpBase .. "/data.json")
    check("json type from url", j.responseType, 4)
    check("json before answer", j.response, nil)
    sendAndWait(j)
    check("json response", j.response, '{"a":1}')
    j:open("GET", httpBase .. "/bytes")
    check("json type stays", j.responseType, 4)
    j.responseType = 1
    sendAndWait(j)
    local bytes = j.response
    check("array buffer", type(bytes) == "table" and #bytes == 2 and bytes[1] == 0 and bytes[2] == 255, true)
    j.responseType = 0
    check("string type", j.response, "\0\255")

    -- Timeout against a peer that never answers: a failure with code 0.
    local slow = cc.XMLHttpRequest:new()
    slow.timeout = 300
    check("timeout kept", slow.timeout, 300)
    slow:open("GET", httpBase .. "/never")
    slow.responseType = 4
    sendAndWait(slow)
    check("timed out status", slow.status, 0)
    check("timed out statusText", slow.statusText, "")
    check("timed out state", slow.readyState, 1)
    check("no json after failure", slow.response, nil)

    -- A redirect to itself is followed a few times, then fails like a broken transfer.
    local loop = cc.XMLHttpRequest:new()
    loop:open("GET", httpBase .. "/redirect-loop")
    sendAndWait(loop)
    check("redirect loop status", loop.status, 0)
    check("redirect loop statusText", loop.statusText, "")
    loop:open("GET", httpBase .. "/redirect-chain?n=10")
    sendAndWait(loop)
    check("ten redirects followed", loop.status .. "|" .. loop.responseText, "200|hello")

    -- Abort: the transfer stops and its handler never runs.
    local aborted = cc.XMLHttpRequest:new()
    local heard = 0
    aborted:registerScriptHandler(function() heard = heard + 1 end)
    aborted:open("GET", httpBase .. "/never")
    aborted:send()
    aborted:abort(1)
    check("abort with an argument does nothing", aborted.readyState, 1)
    aborted:abort()
    check("aborted state", aborted.readyState, 0)
    local later = cc.XMLHttpRequest:new()
    later:open("GET", httpBase .. "/text")
    sendAndWait(later)
    for _ = 1, 10 do director:mainLoop(0.016) end
    check("aborted handler silent", heard, 0)

    -- Request headers: joined within one request, gone with the next open.
    local h = cc.XMLHttpRequest:new()
    h:open("GET", httpBase .. "/headers")
    h:setRequestHeader("X-A", "1")
    h:setRequestHeader("X-A", "2")
    h:setRequestHeader("Authorization", "Bearer secret")
    sendAndWait(h)
    check("joined header", string.find(h.responseText, "X-A: 1,2\n", 1, true) ~= nil, true)
    check("authorization sent", string.find(h.responseText, "Authorization: Bearer secret", 1, true) ~= nil, true)
    h:open("GET", httpBase .. "/headers")
    sendAndWait(h)
    check("no header leak", string.find(h.responseText, "Authorization", 1, true), nil)
    check("no joined header leak", string.find(h.responseText, "X-A", 1, true), nil)
    local refused = {
        {"X-B", "v\r\nX-Injected: 1"}, {"X-B", "v\nw"}, {"X-B\r\nX-C", "v"}, {"X-B", "a\0b"}, {"", "v"}, {"X:B", "v"},
    }
    for i, case in ipairs(refused) do
        raises("header refused " .. i, "refuses", h.setRequestHeader, h, case[1], case[2])
    end
    sendAndWait(h)
    check("refused headers not sent", string.find(h.responseText, "X-B", 1, true), nil)

    raises("open count", "'open' function of XMLHttpRequest wrong number of arguments: 1, was expecting 2\n", h.open, h, "GET")
    raises("setRequestHeader count", "'setRequestHeader' function of XMLHttpRequest wrong number of arguments: 1, was expecting 2\n",
        h.setRequestHeader, h, "X")
    raises("new count", "XMLHttpRequest has wrong number of arguments: 1, was expecting 0 \n", cc.XMLHttpRequest.new, cc.XMLHttpRequest, 1)
    raises("nil self", "invalid 'self' in function 'send'", h.send, nil)

    -- A request whose Lua value goes while it is in flight lives until its answer.
    local gone = cc.XMLHttpRequest:new()
    local answered = false
    gone:registerScriptHandler(function() answered = true end)
    gone:open("GET", httpBase .. "/text")
    gone:send()
    gone = nil
    collectgarbage("collect")
    check("collected request answers", waitFor(function() return answered end), true)
end

-- cc.HTTPRequest is reference-counted like every engine object: a script's retain is released
-- by its release before, during and after the transfer, and keeps the request past its final
-- event; a release past the retains is refused.
local function requestReferenceCases()
    local overRelease = "cc.Ref:release: the script releases more than it retained of this object; releasing it "
        .. "would free what the engine still uses (release only what retain kept)"
    local function refused(name, request)
        local before = request:getReferenceCount()
        local ok, err = pcall(request.release, request)
        check(name .. " refused", not ok and err == overRelease, true)
        if ok or err ~= overRelease then release_print("  (" .. name .. ": " .. tostring(err) .. ")") end
        check(name .. " leaves the count", request:getReferenceCount(), before)
    end
    local events = {}
    local request = cc.HTTPRequest:createWithUrl(function(event)
        if event.name ~= "progress" then events[#events + 1] = event end
    end, httpBase .. "/text", cc.kCCHTTPRequestMethodGET)
    refused("release never retained", request)
    local held = request:getReferenceCount()
    request:retain()
    request:retain()
    check("retains counted", request:getReferenceCount(), held + 2)
    request:release()
    request:release()
    check("released before the transfer", request:getReferenceCount(), held)
    refused("release past the retains", request)
    check("starts", request:start(), true)
    check("in progress", request:getState(), cc.kCCHTTPRequestStateInProgress)
    request:retain()
    request:release()
    -- Held by the script alone: its Lua value goes while the transfer runs.
    request:retain()
    request = nil
    collectgarbage("collect")
    collectgarbage("collect")
    check("final event", waitFor(function() return #events > 0 end), true)
    local final = events[1] and events[1].request
    events = nil
    for _ = 1, 10 do director:mainLoop(0.016) end
    collectgarbage("collect")
    check("completed", final and final:getState(), cc.kCCHTTPRequestStateCompleted)
    check("answer kept", final and final:getResponseString(), "hello")
    -- The script's retain and the event's Lua value hold it; the engine let go of its own.
    check("held past its final event", final and final:getReferenceCount(), 2)
    if final then
        final:release()
        check("released after the transfer", final:getReferenceCount(), 1)
        refused("release past the retains after the transfer", final)
        final:retain()
        final:release()
        check("still answers", final:getResponseStatusCode(), 200)
    end
    final = nil
    collectgarbage("collect")
end

-- Opens a socket with handlers recording every event; returns the socket and its log.
local function openSocket(url, ...)
    local ws = cc.WebSocket:create(url, ...)
    local log = {opened = 0, closed = 0, errors = 0, messages = {}, args = {}}
    ws:registerScriptHandler(function(...) log.opened = log.opened + 1; log.args.open = {n = select("#", ...), ...} end, 0)
    ws:registerScriptHandler(function(m) log.messages[#log.messages + 1] = m end, 1)
    ws:registerScriptHandler(function() log.closed = log.closed + 1 end, 2)
    ws:registerScriptHandler(function() log.errors = log.errors + 1 end, 3)
    return ws, log
end

local function webSocketCases()
    local ws, log = openSocket(wsBase .. "/echo", {"chat", true, "game"})
    check("connecting", ws:getReadyState(), 0)
    check("opens", waitFor(function() return log.opened == 1 end), true)
    check("open handler argument", log.args.open.n == 1 and log.args.open[1] == "", true)
    check("open state", ws:getReadyState(), 1)
    check("url", ws.url, wsBase .. "/echo")
    check("accepted protocol", ws.protocol, "chat")
    ws:sendString("hello")
    ws:sendString("a\0b")
    check("two echoes", waitFor(function() return #log.messages == 2 end), true)
    check("text message", log.messages[1], "hello")
    local b = log.messages[2]
    check("binary message", type(b) == "table" and #b == 3 and b[1] == 97 and b[2] == 0 and b[3] == 98, true)
    ws:close()
    check("closes", waitFor(function() return log.closed == 1 end), true)
    check("closed state", ws:getReadyState(), 3)
    check("no error on close", log.errors, 0)

    -- One protocol by name; an array that is nil asks for none.
    local one = cc.WebSocket:createByAProtocol(wsBase, "game")
    local oneOpen = false
    one:registerScriptHandler(function() oneOpen = true end, 0)
    check("createByAProtocol opens", waitFor(function() return oneOpen end), true)
    check("createByAProtocol protocol", one.protocol, "game")
    local none = cc.WebSocket:createByProtocolArray(wsBase, nil)
    local noneOpen = false
    none:registerScriptHandler(function() noneOpen = true end, 0)
    check("createByProtocolArray opens", waitFor(function() return noneOpen end), true)
    check("no protocol", none.protocol, "")
    one:close()
    none:close()

    -- The peer saw the close code of the client's close frame.
    local probe, plog = openSocket(wsBase)
    waitFor(function() return plog.opened == 1 end)
    probe:sendString("last-close")
    check("close code seen", waitFor(function() return #plog.messages == 1 end), true)
    check("close code", plog.messages[1], "1000 ")
    -- The peer closes with a code; then a peer that drops the connection.
    probe:sendString("close 4001")
    check("peer close", waitFor(function() return plog.closed == 1 end), true)
    check("peer close state", probe:getReadyState(), 3)
    local drop, dlog = openSocket(wsBase)
    waitFor(function() return dlog.opened == 1 end)
    drop:sendString("drop")
    check("drop closes", waitFor(function() return dlog.closed == 1 end), true)
    check("drop state", drop:getReadyState(), 3)

    -- A server that masks its frames, or sends text that is not UTF-8: the connection fails,
    -- the script hears the error then the close and no message; the peer saw the close code.
    for _, case in ipairs({{"masked", "1002 "}, {"bad-utf8", "1007 "}}) do
        local f, flog = openSocket(wsBase)
        waitFor(function() return flog.opened == 1 end)
        local order = {}
        f:registerScriptHandler(function() order[#order + 1] = "close" end, 2)
        f:registerScriptHandler(function() order[#order + 1] = "error" end, 3)
        f:sendString(case[1])
        check(case[1] .. " fails", waitFor(function() return #order == 2 end), true)
        check(case[1] .. " error then close", table.concat(order, " "), "error close")
        check(case[1] .. " delivers nothing", #flog.messages, 0)
        check(case[1] .. " closed state", f:getReadyState(), 3)
        local p, pl = openSocket(wsBase)
        waitFor(function() return pl.opened == 1 end)
        p:sendString("last-close")
        waitFor(function() return #pl.messages == 1 end)
        check(case[1] .. " close code", pl.messages[1], case[2])
        p:close()
        waitFor(function() return pl.closed == 1 end)
    end

    -- Nothing listens: error, then close.
    local dead, xlog = openSocket("ws://127.0.0.1:1/")
    check("error then close", waitFor(function() return xlog.closed == 1 end), true)
    check("error heard", xlog.errors, 1)
    local bad, blog = openSocket("http://127.0.0.1/")
    check("not a ws url", waitFor(function() return blog.closed == 1 and blog.errors == 1 end), true)

    -- A socket collected while its thread still delivers: nothing reaches freed memory.
    local flood, flog = openSocket(wsBase)
    waitFor(function() return flog.opened == 1 end)
    flood:sendString("flood 2000")
    waitFor(function() return #flog.messages > 0 end)
    flood = nil
    collectgarbage("collect")
    collectgarbage("collect")
    for _ = 1, 50 do director:mainLoop(0.016) end
    check("no message after collection", #flog.messages < 2000, true)

    -- Replacing a handler; nil receivers; checks.
    local r, rlog = openSocket(wsBase)
    local second = 0
    r:registerScriptHandler(function() second = second + 1 end, 1)
    waitFor(function() return rlog.opened == 1 end)
    r:sendString("x")
    waitFor(function() return second == 1 end)
    check("handler replaced", #rlog.messages, 0)
    r:unregisterScriptHandler(1)
    r:close()
    waitFor(function() return rlog.closed == 1 end)
    check("nil ready state", cc.WebSocket.getReadyState(nil), -1)
    cc.WebSocket.close(nil)
    raises("create needs a url", "error in function 'create'.", cc.WebSocket.create, cc.WebSocket, {})
    raises("create's third value", "The second parameter should be a table contains protocols of string type or a string indicates ca certificate path!",
        cc.WebSocket.create, cc.WebSocket, wsBase, true)
    raises("sendString check", "error in function 'sendString'.", r.sendString, r, {})

    -- TLS: the peer's certificate is made for this run and not trusted by the system.
    local wssPort, cert = os.getenv("HOST_TEST_WSS_PORT"), os.getenv("HOST_TEST_WSS_CERT")
    if wssPort ~= "0" then
        local wssUrl = "wss://127.0.0.1:" .. wssPort .. "/"
        local untrusted, ulog = openSocket(wssUrl)
        check("unverified peer refused", waitFor(function() return ulog.closed == 1 end), true)
        check("unverified peer error", ulog.errors == 1 and ulog.opened == 0, true)
        local trusted, tlog = openSocket(wssUrl, {}, cert)
        check("peer verified with its certificate", waitFor(function() return tlog.opened == 1 end), true)
        trusted:sendString("secure")
        check("tls echo", waitFor(function() return tlog.messages[1] == "secure" end), true)
        trusted:close()
        waitFor(function() return tlog.closed == 1 end)
    else
        release_print("network: no openssl tool, TLS cases left out")
    end
end

local ok, err = xpcall(function()
    preloads()
    xhrCases()
    requestReferenceCases()
    webSocketCases()
end, debug.traceback)
if not ok then failures[#failures + 1] = "error: " .. tostring(err) end
if #failures > 0 then
    for _, f in ipairs(failures) do release_print("FAIL " .. f) end
    os.exit(1)
end
release_print("network: all passed")
os.exit(0)
