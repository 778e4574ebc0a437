-- os.exit while the host's threads work: an HTTP request held by a peer that never answers,
-- open WebSockets (plain and TLS) receiving streams of messages or answering pings, a TLS
-- WebSocket that has just closed (its thread ending), a scheduled function and the debug log
-- being written. tests/lua/exit_threads/run_exit_threads.py checks how the process ends.
local waitFor = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/wait.lua")
local director = cc.Director:getInstance()
local function openSocket(url, ...)
    local ws = cc.WebSocket:create(url, ...)
    local log = {opened = 0, closed = 0, messages = {}}
    ws:registerScriptHandler(function() log.opened = log.opened + 1 end, 0)
    ws:registerScriptHandler(function(m) log.messages[#log.messages + 1] = m end, 1)
    ws:registerScriptHandler(function() log.closed = log.closed + 1 end, 2)
    return ws, log
end

local ticks = 0
director:getScheduler():scheduleScriptFunc(function() ticks = ticks + 1 end, 0, false)

local held = cc.XMLHttpRequest:new()
held.timeout = 60000
held:open("GET", "http://127.0.0.1:" .. os.getenv("HOST_TEST_HTTP_PORT") .. "/never")
held:registerScriptHandler(function() end)
held:send()

local open, olog = openSocket("ws://127.0.0.1:" .. os.getenv("HOST_TEST_WS_PORT") .. "/")
assert(waitFor(function() return olog.opened == 1 end), "the WebSocket opens")
open:sendString("flood 100000 64") -- the peer keeps sending while the process ends
local pinged, plog = openSocket("ws://127.0.0.1:" .. os.getenv("HOST_TEST_WS_PORT") .. "/")
assert(waitFor(function() return plog.opened == 1 end), "the second WebSocket opens")
pinged:sendString("pings 1000000") -- and this one keeps answering pings (each answer masked with random bytes)

local wssPort = os.getenv("HOST_TEST_WSS_PORT")
if wssPort ~= "0" then
    local tls, tlog = openSocket("wss://127.0.0.1:" .. wssPort .. "/", {}, os.getenv("HOST_TEST_WSS_CERT"))
    assert(waitFor(function() return tlog.opened == 1 end), "the TLS WebSocket opens")
    tls:sendString("secure")
    assert(waitFor(function() return tlog.messages[1] == "secure" end), "the TLS echo")
    tls:close()
    assert(waitFor(function() return tlog.closed == 1 end), "the TLS WebSocket closes")
    -- Another one stays open, its thread decrypting a stream of messages.
    local busy, blog = openSocket("wss://127.0.0.1:" .. wssPort .. "/", {}, os.getenv("HOST_TEST_WSS_CERT"))
    assert(waitFor(function() return blog.opened == 1 end), "the second TLS WebSocket opens")
    busy:sendString("flood 100000 64")
    assert(waitFor(function() return #blog.messages > 0 end), "the TLS stream starts")
end
assert(ticks > 0, "the scheduled function ran")
for i = 1, 200 do release_print("exit_threads: line " .. i) end

local code = os.getenv("HOST_TEST_EXIT_CODE") or "none"
if code == "3 close" then
    -- The state closes before the process ends: everything below holds a script function or a
    -- script object that the engine lets go of when it goes, some of it only at the very end.
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    for i = 1, 20 do
        local node = cc.Node:create()
        node:registerScriptHandler(function() end)
        node:scheduleUpdateWithPriorityLua(function() end, i)
        node:runAction(cc.Sequence:create(cc.DelayTime:create(100), cc.CallFunc:create(function() end)))
        local listener = cc.EventListenerCustom:create("exit_threads", function() end)
        node:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, node)
        scene:addChild(node)
        local loose = cc.Node:create() -- in no tree: only Lua holds it
        loose:registerScriptHandler(function() end)
        loose:retain() -- and one held by the engine past the state
        director:getScheduler():scheduleScriptFunc(function() end, i, false)
    end
    local request = cc.XMLHttpRequest:new()
    request:open("GET", "http://127.0.0.1:" .. os.getenv("HOST_TEST_HTTP_PORT") .. "/never")
    request:registerScriptHandler(function() end)
    request:send()
    -- A sound still playing: its finish callback is dropped unheard when the audio ends.
    local sounds = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/sounds.lua")
    local tone = os.getenv("HOST_TEST_SCRATCH") .. "/tone.wav"
    local f = assert(io.open(tone, "wb"))
    f:write(sounds.wav_tone(2))
    f:close()
    local playing = ccexp.AudioEngine:play2d(tone, true)
    assert(playing >= 0, "the sound plays")
    ccexp.AudioEngine:setFinishCallback(playing, function() end)
    director:mainLoop(1 / 60)
    cc.FileUtils:getInstance():setWritablePath(os.getenv("HOST_TEST_SCRATCH") .. "/")
    cc.UserDefault:getInstance():setStringForKey("exit_threads", "closed")
    release_print("exit_threads: exit " .. code)
    os.exit(3, true)
end
release_print("exit_threads: exit " .. code)
if code == "none" then os.exit()
elseif code == "true" then os.exit(true)
elseif code == "false" then os.exit(false)
else os.exit(tonumber(code)) end
