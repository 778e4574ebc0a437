-- The preloads "pack" and "cjson" through require, and the "MYLog" class on the same state.
local check = dofile(TEST_DIR .. "/check.lua")

check.eq(package.loaded.cjson, nil, "cjson is only preloaded")
local cjson = require("cjson")
check.eq(cjson.decode_lua_nil(), true, "decode_lua_nil on by default")
local t = cjson.decode("[1,null,3]")
check.ok(t[1] == 1 and t[2] == nil and t[3] == 3, "a hole at 2")
check.raises("found too many arguments", "two arguments", function() cjson.decode_lua_nil(true, false) end)
local v, err = cjson.decode("[1,")
check.ok(v == nil and type(err) == "string", "invalid JSON gives nil and a text")

require("pack")
local next, value = string.unpack(string.pack(">H", 258), ">H")
check.ok(next == 3 and value == 258, "pack round trip")

check.ok(MYLog:getInstance() == MYLog:getInstance(), "one logger")
check.raises("MYLog::setSyncInterval has wrong number of arguments: 0, was expecting 1 \n", "setSyncInterval()",
  function() MYLog:getInstance():setSyncInterval() end)
check.done()
