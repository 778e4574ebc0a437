-- A value set just before the game ends by closing the director (no os.exit): the host's normal
-- end writes it (bindings_cc_settings_reread reads it in the next run).
local base = os.getenv("HOST_TEST_BINARY_DIR") .. "/lua_settings_close/"
cc.FileUtils:getInstance():setWritablePath(base)
cc.FileUtils:getInstance():createDirectory(base)
os.remove(base .. "UserDefault.xml")
cc.UserDefault:destroyInstance()
cc.UserDefault:getInstance():setStringForKey("closed", "yes")
if cc.UserDefault:isXMLFileExist() then
    release_print("FAIL written before the end: the end's own write is not what this checks")
    os.exit(1)
end
release_print("bindings_cc_settings_close: ending")
cc.Director:getInstance():endToLua()
