-- The networking classes, the logger class and the extension preloads from a game project run by the real host.
-- Frames do not run while main.lua does: its first part takes deliveries with
-- executeAllCallback, the second goes on in the handlers and ends the process.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end
local function raises(name, text, fn, ...)
    local ok, err = pcall(fn, ...)
    check(name, not ok and string.find(tostring(err), text, 1, true) ~= nil, true)
end
-- Spins until done() holds, at most about `seconds`.
local function within(seconds, done)
    local deadline = os.time() + seconds
    repeat
        if done() then return true end
    until os.time() > deadline
    return false
end

local function run()
    -- A main instance's server with a "Socket" as the other instance.
    local main = ManagerMainExport:create()
    local port
    for _ = 1, 40 do
        port = math.random(20000, 60000)
        local _, refused = main:start("", port)
        if refused == nil then break end
        port = nil
    end
    check("a port to listen on", port ~= nil, true)

    local codes, received = {}, ""
    local s = Socket()
    check("connect", s:startSocket("127.0.0.1", port, function(code, data)
        codes[#codes + 1] = code
        if code == 1000 then received = received .. data end
    end), 0)
    check("name sent", s:sendMsg("peer"), 0)
    -- The peer is listed once its name is in; until then sends by name do nothing.
    check("bytes by name", within(5, function()
        if received == "" then main:sendMsg("peer", "ab\0cd", 10) end
        s:executeAllCallback()
        return received ~= ""
    end), true)
    -- Sends repeat until the first arrives: the bytes come once or more, never cut.
    check("exact bytes", received:sub(1, 5), "ab\0cd")
    check("connected status first", codes[1], 0)

    check("timeout back", s:setConnectTimeout(3), 3)
    check("socket back", s:setConnectTimeout(), s)
    check("one instance", Socket:getInstance() == Socket:getInstance(), true)
    raises("getInstance needs its class", "error in function 'getInstance'.", Socket.getInstance)

    raises("count of sendMsg", "ManagerMainExport:sendMsg has wrong number of arguments: 2, was expecting 3 \n",
        function() main:sendMsg("peer", "abc") end)
    raises("count of registerLuaCallbackForRecvData",
        "ManagerMainExport:registerLuaCallbackForRecvData has wrong number of arguments: 1, was expecting 2 \n",
        function() main:registerLuaCallbackForRecvData("peer") end)
    local a, b = ManagerMainExport:create(), ManagerMainExport:create()
    check("two objects", a ~= b, true)
    a:releaseSelf()
    b:releaseSelf()

    local sub = ManagerSubExport:create()
    check("startTcp", sub:startTcp("any", 1), false)
    check("getStartUpJsonParams", ManagerSubExport:getStartUpJsonParams(), "aaa")
    local heard
    sub:registerLuaCallback(function(code, text) heard = code .. ":" .. text end, function() end)
    sub:testCb()
    check("testCb", heard, "2:Ha ha ha")

    raises("setSyncInterval without an argument", "MYLog::setSyncInterval has wrong number of arguments: 0, was expecting 1 \n",
        function() MYLog:getInstance():setSyncInterval() end)

    local cjson = require("cjson")
    check("decode_lua_nil default", cjson.decode_lua_nil(), true)
    local t = cjson.decode("[1,null,3]")
    check("hole at 2", t[2] == nil and t[3] == 3, true)
    raises("two arguments", "found too many arguments", cjson.decode_lua_nil, true, false)
    local v, err = cjson.decode("{")
    check("invalid JSON", v == nil and type(err) == "string", true)
    require("pack")
    check("pack", type(string.pack), "function")

    s:delete()
    main:releaseSelf()
end

local function finish()
    if #failures > 0 then
        for _, f in ipairs(failures) do release_print("FAIL " .. f) end
        os.exit(1, true)
    end
    release_print("net_classes: all passed")
    -- Closing the state frees what lua-cjson allocated for its instances.
    os.exit(0, true)
end

-- The rest runs in the handlers, one frame after another: a main instance, three
-- peers announced in order, a 30-byte first packet, a broken peer, and stop.
local function serve()
    local main = ManagerMainExport:create()
    local port
    for _ = 1, 40 do
        port = math.random(20000, 60000)
        local _, refused = main:start("", port)
        if refused == nil then break end
        port = nil
    end
    if not port then return check("a port to listen on", nil, "a port") end

    local order = { "one", "two", "three", "long" }
    local firstPackets = { long = "abcdefghijklmnopqrstuvwx123456" }
    local peers, got, ended, accepted, fromLong = {}, {}, {}, {}, {}
    local stopped = false

    local function step(fn)
        local ok, e = xpcall(fn, debug.traceback)
        if not ok then
            failures[#failures + 1] = "error: " .. tostring(e)
            finish()
        end
    end
    local function allEnded() return ended.one and ended.three and ended.long and fromLong[#fromLong] == "-3:" end
    local function maybeFinish()
        if stopped and allEnded() then
            main:releaseSelf()
            for _, s in pairs(peers) do s:delete() end
            finish()
        end
    end
    local function afterBroadcast()
        if got.one == "xy" and got.three == "xy" and got.long == "xy" and not stopped then
            stopped = true
            main:stop()
        end
    end
    local function connect(name)
        local s = Socket:new_local()
        got[name] = ""
        peers[name] = s
        check("peer connects: " .. name, s:startSocket("127.0.0.1", port, function(code, data)
            step(function()
                if code == 1000 then
                    got[name] = got[name] .. data
                    -- The second broadcast finds the broken peer's reset.
                    if name == "one" and got.one == "x" then main:sendMsgToAll("y", 1) end
                    afterBroadcast()
                elseif code == -3 then
                    ended[name] = true
                    maybeFinish()
                end
            end)
        end), 0)
        s:sendMsg(firstPackets[name] or name)
    end

    main:registerLuaCallbackForAcceptClient(function(name, n)
        step(function()
            accepted[#accepted + 1] = name
            check("accept's second argument", n, 1)
            if #accepted < #order then return connect(order[#accepted + 1]) end
            check("announced in order with their names", table.concat(accepted, ","),
                "one,two,three,abcdefghijklmnopqrstuvwx")
            main:registerLuaCallbackForRecvData("abcdefghijklmnopqrstuvwx", function(code, data)
                step(function()
                    fromLong[#fromLong + 1] = code .. ":" .. data
                    if #fromLong == 2 then
                        check("a 24-byte name, the rest as data", table.concat(fromLong, "|"), "0:|1000:123456")
                        peers.two:closeSocket()
                        main:sendMsgToAll("x", 1)
                    end
                    maybeFinish()
                end)
            end)
        end)
    end)
    connect(order[1])
end

local ok, err = xpcall(run, debug.traceback)
if not ok then failures[#failures + 1] = "error: " .. tostring(err) end
if #failures > 0 then finish() end
ok, err = xpcall(serve, debug.traceback)
if not ok then failures[#failures + 1] = "error: " .. tostring(err) end
if #failures > 0 then finish() end
