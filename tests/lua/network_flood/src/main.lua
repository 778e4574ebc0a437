-- A server floods binary messages back to back (tests/lua/network/peers.py passes its port).
-- Each message reaches the script as a table of one number per byte, 8 bytes of Lua heap a
-- byte; the heap stays within a bound of where it started however long the flood runs, and
-- every message arrives whole. Frames are stepped from here, as fast as they run.
package.path = ""
package.cpath = ""
local socket = require "socket"
local failures = {}
local function check(name, got, want)
    if got ~= want then
        failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want)
    end
end

local director = cc.Director:getInstance()
local waitFor = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/wait.lua")
local wsBase = "ws://127.0.0.1:" .. os.getenv("HOST_TEST_WS_PORT")

local SIZE = 1024 * 1024      -- bytes a message: a table of 8 MiB
local COUNT = 16              -- 128 MiB of tables in all, twice the bound
local BOUND_KB = 64 * 1024    -- the most the heap may grow over the flood (8 messages' tables)

local ws = cc.WebSocket:create(wsBase)
local opened, closed, received, whole = false, false, 0, 0
local base, peak = 0, 0
ws:registerScriptHandler(function() opened = true end, 0)
ws:registerScriptHandler(function(bytes)
    received = received + 1
    -- The peer's payload is the bytes 0, 1, ... 255 over and over.
    if type(bytes) == "table" and #bytes == SIZE and bytes[1] == 0 and bytes[256] == 255 and bytes[SIZE] == (SIZE - 1) % 256 then
        whole = whole + 1
    end
    peak = math.max(peak, collectgarbage("count"))
end, 1)
ws:registerScriptHandler(function() closed = true end, 2)

local ok, err = xpcall(function()
    check("opens", waitFor(function() return opened end), true)
    collectgarbage("collect")
    base = collectgarbage("count")
    peak = base
    ws:sendString("binary-flood " .. COUNT .. " " .. SIZE)
    -- Stops early once past the bound: a heap that outgrows it would go on growing.
    local deadline = socket.gettime() + 120
    while received < COUNT and peak - base <= BOUND_KB and socket.gettime() < deadline do
        director:mainLoop(0.016)
        peak = math.max(peak, collectgarbage("count"))
    end
    check("every message arrives", received, COUNT)
    check("every message whole", whole, received)
    release_print(string.format("network_flood: %d messages, the heap grew by at most %.1f MiB", received, (peak - base) / 1024))
    check("the heap stays within " .. BOUND_KB / 1024 .. " MiB of where it started", peak - base <= BOUND_KB, true)
    ws:close()
    check("closes", waitFor(function() return closed end), true)
end, debug.traceback)
if not ok then failures[#failures + 1] = "error: " .. tostring(err) end
if #failures > 0 then
    for _, f in ipairs(failures) do release_print("FAIL " .. f) end
    os.exit(1)
end
release_print("network_flood: all passed")
os.exit(0)
