-- A second run reads the user defaults that bindings_cc_settings and bindings_cc_settings_close wrote.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check = checks.fail, checks.check

local ok, err = pcall(function()
cc.FileUtils:getInstance():setWritablePath(os.getenv("HOST_TEST_BINARY_DIR") .. "/lua_settings/")
cc.UserDefault:destroyInstance()
check("file there", cc.UserDefault:isXMLFileExist(), true)
local ud = cc.UserDefault:getInstance()
local rows = {
    {"int", ud:getIntegerForKey("int"), -42}, {"bool", ud:getBoolForKey("bool", false), true},
    {"float", ud:getFloatForKey("float"), 0.10000000149011612}, {"double", ud:getDoubleForKey("double"), 0.1},
    {"string", ud:getStringForKey("text"), "h\195\169llo <&> \0 zero"}, {"deleted", ud:getStringForKey("gone", "d"), "d"},
}
for _, r in ipairs(rows) do check(r[1], r[2], r[3]) end
check("set before os.exit", ud:getIntegerForKey("at exit"), 77)
check("set in a frame", ud:getIntegerForKey("framed"), 5)
-- bindings_cc_settings_close set this and ended by closing the director, without os.exit.
cc.FileUtils:getInstance():setWritablePath(os.getenv("HOST_TEST_BINARY_DIR") .. "/lua_settings_close/")
cc.UserDefault:destroyInstance()
check("set before a normal close", cc.UserDefault:getInstance():getStringForKey("closed"), "yes")
end)
if not ok then fail("script error", err) end
checks.finish("bindings_cc_settings_reread")
