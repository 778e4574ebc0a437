-- "Socket" from Lua: an echo round trip through the handler, instances, and rows on deleted objects.
local check = dofile(TEST_DIR .. "/check.lua")

local codes, received = {}, ""
local s = Socket()
check.eq(s:startSocket("127.0.0.1", ECHO_PORT, function(code, data)
  codes[#codes + 1] = code
  if code == 1000 then received = received .. data end
end), 0, "startSocket")
check.ok(pump_until(function() return codes[1] == 0 end), "connected status")
local payload = "ab\0cd" .. string.rep("z", 100)
check.eq(s:sendMsg(payload), 0, "sendMsg")
check.ok(pump_until(function() return #received >= #payload end), "echo arrives")
check.eq(received, payload, "echoed bytes, zero byte included")
check.eq(s:getPort(), -1, "getPort of a single connect")
check.eq(s:getIp(), "", "getIp of a single connect")

-- Optional arguments come back unchanged; without one the socket itself.
check.eq(s:setConnectTimeout(3), 3, "setConnectTimeout(3)")
check.eq(s:setConnectTimeout(), s, "setConnectTimeout()")
check.eq(s:setIsWaitForThreadFinishWhenConnect(true), true, "setIsWaitForThreadFinishWhenConnect")
check.eq(s:setCallback(), 0, "setCallback without a handler")
check.eq(s:setCallback(5), 0, "setCallback with a number")
check.eq(s:executeAllCallback(), 0, "nothing queued")
check.eq(s:closeSocket(), 0, "closeSocket")
check.eq(s:reset(), 0, "reset")

-- The process-wide instance: one userdata; purge detaches it.
local a, b = Socket:getInstance(), Socket:getInstance()
check.ok(a == b, "getInstance gives one userdata")
Socket:purgeInstance()
check.raises("invalid 'self' in function 'getPort'", "row on a purged instance", function() return a:getPort() end)
check.ok(Socket:getInstance() ~= a, "a new instance after purge")
local inst = Socket:getInstance()
inst:delete()  -- deleting the instance forgets it
check.raises("invalid 'self' in function 'getPort'", "row on the deleted instance", function() return inst:getPort() end)
check.ok(Socket:getInstance() ~= inst, "another instance after delete")

-- Objects Lua owns are deleted once, whether or not the script deleted them first.
local owned = Socket:new_local()
owned:delete()
check.raises("invalid 'self' in function 'sendMsg'", "row on a deleted socket", function() return owned:sendMsg("x") end)
owned = nil
for _ = 1, 3 do Socket:new_local() end
local plain = Socket:new()
plain:delete()
collectgarbage()
collectgarbage()

-- A race over two entries reports through the handler.
local raced = {}
local r = Socket()
check.eq(r:startSocketAsyn("127.0.0.1:" .. ECHO_PORT .. ";127.0.0.1:" .. ECHO_PORT, function(code) raced[#raced + 1] = code end), 0,
  "startSocketAsyn")
check.ok(pump_until(function() return raced[1] ~= nil end), "race outcome")
check.eq(raced[1], 0, "race connected")
r:closeSocket()

-- The port is the number's low 16 bits.
local wrapped = {}
local w = Socket()
check.eq(w:startSocket("127.0.0.1", ECHO_PORT + 65536, function(code) wrapped[#wrapped + 1] = code end), 0,
  "port beyond 65535 wraps")
check.ok(pump_until(function() return wrapped[1] == 0 end), "wrapped port connects")
w:delete()

-- The use-DNS flag is read only from a third argument.
local byName = {}
local n = Socket()
check.eq(n:startSocketAsyn("localhost:" .. ECHO_PORT, function(code) byName[#byName + 1] = code end), -1,
  "names are not looked up by default")
check.eq(n:startSocketAsyn("localhost:" .. ECHO_PORT, function(code) byName[#byName + 1] = code end, true), 0,
  "names are looked up with the flag")
check.ok(pump_until(function() return byName[#byName] == 0 end), "race by name connects")
n:delete()

check.done()
