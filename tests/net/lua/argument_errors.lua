-- Count, conversion and self errors of the rows, with their exact texts.
local check = dofile(TEST_DIR .. "/check.lua")

local main = ManagerMainExport:create()
local sub = ManagerSubExport:create()
local s = Socket()

local rows = {
  { "ManagerMainExport:sendMsg has wrong number of arguments: 2, was expecting 3 \n", function() main:sendMsg("a", "abc") end },
  { "ManagerMainExport:registerLuaCallbackForRecvData has wrong number of arguments: 1, was expecting 2 \n",
    function() main:registerLuaCallbackForRecvData("a") end },
  { "ManagerMainExport:start has wrong number of arguments: 0, was expecting 2 \n", function() main:start() end },
  { "ManagerMainExport:stop has wrong number of arguments: 1, was expecting 0 \n", function() main:stop(1) end },
  { "ManagerMainExport:create has wrong number of arguments: 1, was expecting 0\n ", function() ManagerMainExport:create(1) end },
  { "ManagerMainExport:ManagerMainExport has wrong number of arguments: 1, was expecting 0 \n",
    function() ManagerMainExport:new(1) end },
  { "invalid arguments in function 'lua_lua_binding_ManagerMainExport_ManagerMainExport_start'",
    function() main:start({}, 1) end },
  { "invalid arguments in function 'lua_lua_binding_ManagerMainExport_ManagerMainExport_sendMsgToAll'",
    function() main:sendMsgToAll("x", "many") end },
  { "error in function 'lua_lua_binding_ManagerMainExport_ManagerMainExport_stop'.",
    function() ManagerMainExport.stop(s) end },
  { "ManagerSubExport:setUId has wrong number of arguments: 0, was expecting 1 \n", function() sub:setUId() end },
  { "ManagerSubExport:getStartUpJsonParams has wrong number of arguments: 1, was expecting 0\n ",
    function() ManagerSubExport:getStartUpJsonParams(1) end },
  { "ManagerSubExport:create has wrong number of arguments: 2, was expecting 0\n ", function() ManagerSubExport:create(1, 2) end },
  { "invalid arguments in function 'lua_ManagerSubExport1_ManagerSubExport_startTcp'", function() sub:startTcp("h", {}) end },
  { "error in function 'getInstance'.\n     argument #1", function() Socket.getInstance() end },
  { "error in function 'startSocket'.", function() s:startSocket("127.0.0.1", ECHO_PORT, nil) end },
  { "error in function 'startSocket'.", function() s:startSocket("127.0.0.1", "x", function() end) end },
  { "error in function 'startSocketAsyn'.", function() s:startSocketAsyn("127.0.0.1:1", 5) end },
  { "error in function 'setCallback'.", function() Socket.setCallback(main) end },
  { "error in function 'closeSocket'.", function() s:closeSocket(1) end },
  { "error in function 'new'.", function() Socket:new_local(1) end },
  { "error in function 'new'.", function() Socket.new(1) end },
  { "error in function 'sendMsg'.", function() s:sendMsg({}) end },
}
for i, row in ipairs(rows) do check.raises(row[1], "row " .. i, row[2]) end

-- The peer side's defaults.
check.eq(ManagerSubExport:getStartUpJsonParams(), "aaa", "getStartUpJsonParams")
check.eq(sub:startTcp("anything", 1), false, "startTcp")
check.eq(sub:stopTcp(), false, "stopTcp")
check.eq(sub:sendMsgToMain("abc", 3), false, "sendMsgToMain")
check.ok(sub:setUId(3) == sub and sub:releaseInstance() == sub, "rows returning self")
local heard = {}
check.ok(sub:registerLuaCallback(function(code, text) heard[#heard + 1] = code .. ":" .. text end, function() end) == sub,
  "registerLuaCallback returns self")
check.ok(sub:testCb() == sub, "testCb returns self")
check.eq(heard[1], "2:Ha ha ha", "testCb calls the first handler")
check.eq(tolua and tolua.type and tolua.type(sub) or "ManagerSubExport", "ManagerSubExport", "create's class")

main:releaseSelf()
s:delete()
check.done()
