-- The network module loaded on first use. The empty start maps none of the network libraries;
-- a request and a socket to a port where nothing listens fail, and then the module and the
-- libraries are mapped, or (HOST_TEST_NO_MODULE=1: the executable alone in its folder) the
-- same calls fail in the same way and nothing is mapped. run_network_module.py compares the
-- two runs' "seen" lines.
package.path = ""
package.cpath = ""
local socket = require "socket"
local noModule = os.getenv("HOST_TEST_NO_MODULE") == "1"
local failures = {}
local function check(name, got, want)
    if got ~= want then
        failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want)
    end
end

-- Which of the network libraries the process maps now.
local libraries = {"host_network.so", "libcurl", "libssl", "libcrypto", "libwebsockets", "libgnutls", "libnghttp2"}
local function mapped()
    local f = assert(io.open("/proc/self/maps"))
    local maps = f:read("*a")
    f:close()
    local found = {}
    for _, name in ipairs(libraries) do
        if maps:find("/" .. name, 1, true) then found[#found + 1] = name end
    end
    return table.concat(found, " ")
end

local waitFor = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/wait.lua")

check("the empty start maps none", mapped(), "")

-- A port where nothing listens: bound, then closed.
local closed = socket.bind("127.0.0.1", 0)
local _, port = closed:getsockname()
closed:close()

local xhr = cc.XMLHttpRequest:new()
xhr:open("GET", "http://127.0.0.1:" .. port .. "/")
local xhrCalls = 0
xhr:registerScriptHandler(function() xhrCalls = xhrCalls + 1 end)
xhr:send()
check("request ends", waitFor(function() return xhrCalls > 0 end), true)
release_print("seen xhr: status " .. tostring(xhr.status) .. ", statusText '" .. tostring(xhr.statusText) ..
              "', readyState " .. tostring(xhr.readyState) .. ", response '" .. tostring(xhr.response) .. "'")

local events = {}
local request = cc.Network:createHTTPRequest(function(event)
    if event.name ~= "progress" then events[#events + 1] = event.name end
end, "http://127.0.0.1:" .. port .. "/", 0)
check("HTTPRequest ends", waitFor(function() return #events > 0 end), true)
release_print("seen HTTPRequest: " .. table.concat(events, " ") .. ", state " .. request:getState() ..
              ", status " .. request:getResponseStatusCode())
check("HTTPRequest failed", events[1], "failed")
check("an error code", request:getErrorCode() ~= 0, true)
check("an error text", request:getErrorMessage() ~= "", true)

local order = {}
local ws = cc.WebSocket:create("ws://127.0.0.1:" .. port .. "/")
ws:registerScriptHandler(function() order[#order + 1] = "open" end, 0)
ws:registerScriptHandler(function() order[#order + 1] = "message" end, 1)
ws:registerScriptHandler(function() order[#order + 1] = "close" end, 2)
ws:registerScriptHandler(function() order[#order + 1] = "error" end, 3)
check("socket ends", waitFor(function() return #order >= 2 end), true)
release_print("seen WebSocket: " .. table.concat(order, " ") .. ", readyState " .. ws:getReadyState())
ws:sendString("dropped")
ws:close()

if noModule then
    check("without the module nothing is mapped", mapped(), "")
else
    local now = mapped()
    for _, name in ipairs({"host_network.so", "libcurl", "libssl", "libcrypto", "libwebsockets"}) do
        check("first use maps " .. name, now:find(name, 1, true) ~= nil, true)
    end
end

if #failures > 0 then
    for _, f in ipairs(failures) do release_print("FAIL " .. f) end
    os.exit(1)
end
release_print("network module: all passed")
os.exit(0)
