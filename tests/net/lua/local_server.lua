-- A main instance's server driven from Lua, with "Socket" objects as the other instances.
local check = dofile(TEST_DIR .. "/check.lua")

local main = ManagerMainExport:create()
local accepted = {}
main:registerLuaCallbackForAcceptClient(function(name, n)
  accepted[#accepted + 1] = name
  check.eq(n, 1, "accept handler's second argument")
end)

-- A port that can be bound: a refused one is reported as false and a reason.
local port
for _ = 1, 40 do
  port = math.random(20000, 60000)
  local self, ok = main:start("any host", port)
  check.ok(self == main, "start returns self")
  if ok == nil then break end
  port = nil
end
check.ok(port ~= nil, "a free port")
local other = ManagerMainExport:create()
local self, ok, reason = other:start("", port)
check.ok(self == other and ok == false and type(reason) == "string", "a port in use is reported")
other:releaseSelf()

-- Peers: each connects and sends its name.
local peers, got, ended = {}, {}, {}
local function connect(name, firstPacket)
  local s = Socket:new_local()
  got[name] = ""
  check.eq(s:startSocket("127.0.0.1", port, function(code, data)
    if code == 1000 then got[name] = got[name] .. data elseif code == -3 then ended[name] = true end
  end), 0, "peer connects: " .. name)
  s:sendMsg(firstPacket or name)
  peers[name] = s
  return s
end
for i, name in ipairs({ "one", "two", "three" }) do
  connect(name)
  check.ok(pump_until(function() return #accepted == i end), "announced: " .. name)
end
check.eq(table.concat(accepted, ","), "one,two,three", "announced in order with their names")

-- A 30-byte first packet: a 24-byte name, the rest is the first data.
local long = "abcdefghijklmnopqrstuvwx"
connect("long", long .. "123456")
check.ok(pump_until(function() return #accepted == 4 end), "long name announced")
check.eq(accepted[4], long, "name cut at 24 bytes")
local fromLong = {}
main:registerLuaCallbackForRecvData(long, function(code, data) fromLong[#fromLong + 1] = code .. ":" .. data end)
check.ok(pump_until(function() return #fromLong >= 2 end), "long's data")
check.eq(table.concat(fromLong, "|"), "0:|1000:123456", "stream opened, then the rest of the packet")

local fromOne = {}
main:registerLuaCallbackForRecvData("one", function(code, data) fromOne[#fromOne + 1] = code .. ":" .. data end)
peers.one:sendMsg("hello")
check.ok(pump_until(function() return #fromOne >= 2 end), "one's data")
check.eq(fromOne[2], "1000:hello", "data from a peer")

-- Sends by name: the length never goes past the string.
main:sendMsg("two", "abc", 10)
check.ok(pump_until(function() return got.two == "abc" end), "sendMsg by name sends three bytes")
main:changeId("two", "zwei")
main:sendMsgToOther("zwei", "o", 1)
check.ok(pump_until(function() return got.one == "o" and got.three == "o" and got.long == "o" end), "sendMsgToOther")
check.eq(got.two, "abc", "the named peer is skipped")

-- One broken peer among the others: only it is dropped.
peers.zwei = peers.two
peers.two:closeSocket()
pump_until(function() return false end, 0.1)
main:sendMsgToAll("x", 1)
pump_until(function() return false end, 0.1)
main:sendMsgToAll("y", 1)
check.ok(pump_until(function() return got.one == "oxy" and got.three == "oxy" and got.long == "oxy" end),
  "sendMsgToAll reaches every other peer")

-- stop tells every peer, and the receiving handlers hear the end.
main:stop()
check.ok(pump_until(function() return ended.one and ended.three and ended.long end), "peers see the server close")
check.ok(pump_until(function() return fromOne[#fromOne] == "-3:" and fromLong[#fromLong] == "-3:" end),
  "receiving handlers get -3")

main:releaseSelf()
check.raises("invalid 'cobj'", "rows after releaseSelf", function() main:stop() end)

-- Objects from new belong to Lua; releaseSelf then collection destroys once.
local a, b = ManagerMainExport:create(), ManagerMainExport:create()
check.ok(a ~= b, "two create give two objects")
a:releaseSelf()
b:releaseSelf()
local owned = ManagerMainExport:new()
owned:releaseSelf()
owned = nil
ManagerMainExport:new():start("", 0)
collectgarbage()
collectgarbage()

for _, s in pairs(peers) do s:closeSocket() end
check.done()
