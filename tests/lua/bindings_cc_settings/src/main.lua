-- cc.UserDefault and cc.Properties: typed settings written to the store's file (read back by
-- bindings_cc_settings_reread in a second run), and the property parsers.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local ok, err = pcall(function()

local fu = cc.FileUtils:getInstance()
local base = os.getenv("HOST_TEST_BINARY_DIR") .. "/lua_settings/"
fu:setWritablePath(base)
os.remove(base .. "UserDefault.xml")
check("destroyInstance", cc.UserDefault:destroyInstance(), cc.UserDefault)
check("getXMLFilePath", cc.UserDefault:getXMLFilePath(), base .. "UserDefault.xml")
check("isXMLFileExist before", cc.UserDefault:isXMLFileExist(), false)

local ud = cc.UserDefault:getInstance()
check("getInstance", tolua.type(ud), "cc.UserDefault")
raises("getInstance with one", "cc.UserDefault:getInstance has wrong number of arguments: 1, was expecting 0\n",
    cc.UserDefault.getInstance, cc.UserDefault, 1)
local setters = {
    {"setIntegerForKey", "int", -42}, {"setBoolForKey", "bool", true}, {"setFloatForKey", "float", 0.1},
    {"setDoubleForKey", "double", 0.1}, {"setStringForKey", "text", "h\195\169llo <&> \0 zero"},
    {"setStringForKey", "gone", "x"}, {"setIntegerForKey", "key\0tail", 7},
}
for _, s in ipairs(setters) do check(s[1] .. " " .. s[2], ud[s[1]](ud, s[2], s[3]), ud) end
check("deleteValueForKey", ud:deleteValueForKey("gone"), ud)
check("flush", ud:flush(), ud)
check("isXMLFileExist after", cc.UserDefault:isXMLFileExist(), true)

local getters = {
    {"int", ud:getIntegerForKey("int"), -42}, {"int with default", ud:getIntegerForKey("none", 9), 9},
    {"bool", ud:getBoolForKey("bool"), true}, {"bool with false", ud:getBoolForKey("none", false), false},
    {"float through single precision", ud:getFloatForKey("float"), 0.10000000149011612},
    {"float default", ud:getFloatForKey("none", 2.5), 2.5},
    {"double", ud:getDoubleForKey("double"), 0.1}, {"double default", ud:getDoubleForKey("none", 0.25), 0.25},
    {"string whole", ud:getStringForKey("text"), "h\195\169llo <&> \0 zero"},
    {"string default whole", ud:getStringForKey("none", "a\0b"), "a\0b"}, {"string missing", ud:getStringForKey("none"), ""},
    {"deleted", ud:getStringForKey("gone", "dflt"), "dflt"},
    {"key ends at its zero byte", ud:getIntegerForKey("key"), 7},
}
for _, g in ipairs(getters) do check(g[1], g[2], g[3]) end

raises("getBoolForKey with three", count_error("cc.UserDefault:getBoolForKey", 3, 1), ud.getBoolForKey, ud, "a", false, 1)
raises("getFloatForKey with a word", count_error("cc.UserDefault:getFloatForKey", 2, 1), ud.getFloatForKey, ud, "a", "word")
raises("setIntegerForKey with a table", "invalid arguments in function 'lua_cc_UserDefault_setIntegerForKey'",
    ud.setIntegerForKey, ud, "a", {})
raises("flush on a number", "invalid 'self' in function 'lua_cc_UserDefault_flush'", cc.UserDefault.flush, 5)
raises("getXMLFilePath with one", count_error("cc.UserDefault:getXMLFilePath", 1, 0, true), cc.UserDefault.getXMLFilePath, cc.UserDefault, 1)

-- A new instance reads the file again.
cc.UserDefault:destroyInstance()
check("read again", cc.UserDefault:getInstance():getIntegerForKey("int"), -42)

-- Values set in a frame reach the file at its end, all at once.
ud = cc.UserDefault:getInstance()
os.remove(base .. "UserDefault.xml")
ud:setIntegerForKey("framed", 5)
ud:setStringForKey("framed text", "x")
check("not written before the frame ends", cc.UserDefault:isXMLFileExist(), false)
cc.Director:getInstance():mainLoop(0.016)
check("written at the frame's end", cc.UserDefault:isXMLFileExist(), true)
local written = assert(io.open(base .. "UserDefault.xml", "rb")):read("*a")
check("both values in one write", written:find("<key>framed</key>", 1, true) ~= nil and
    written:find("<key>framed text</key>", 1, true) ~= nil, true)

-- Properties: a file read into a tree that its Lua value owns (createNonRefCounted), then the parsers.
local function write(name, text)
    local f = assert(io.open(base .. name, "wb"))
    f:write(text)
    f:close()
    return base .. name
end
local good = write("game.properties", "game main\n{\n    title = Orchard\n    lives = 3\n    level first\n    {\n        speed = 2.5\n    }\n}\n")
local props = cc.Properties:createNonRefCounted(good)
check("createNonRefCounted", tolua.type(props), "cc.Properties")
if props then
    check("namespace", props:getNamespace(), "game")
    check("id", props:getId(), "main")
    check("string", props:getString("title"), "Orchard")
    check("int", props:getInt("lives"), 3)
    local level = props:getNamespace("first")
    check("inner namespace", level and level:getFloat("speed"), 2.5)
    check("owned: its class collects it", type(getmetatable(props)[".collector"]), "function")
end
local inner = cc.Properties:createNonRefCounted(good .. "#first")
check("a namespace by its id", inner and inner:getFloat("speed"), 2.5)
check("missing file", cc.Properties:createNonRefCounted(base .. "none.properties"), nil)
check("malformed file", cc.Properties:createNonRefCounted(write("bad.properties", "game main\n{\n    title = x\n")), nil)
check("missing namespace", cc.Properties:createNonRefCounted(good .. "#second"), nil)
raises("createNonRefCounted with two", "cc.Properties:createNonRefCounted has wrong number of arguments: 2, was expecting 1\n ",
    cc.Properties.createNonRefCounted, cc.Properties, good, 1)
raises("createNonRefCounted with a table", "invalid arguments in function 'lua_cc_Properties_createNonRefCounted'",
    cc.Properties.createNonRefCounted, cc.Properties, {})
-- A namespace keeps its tree alive: the tree's value may go first.
local orphan = cc.Properties:createNonRefCounted(good):getNamespace("first")
local walked = cc.Properties:createNonRefCounted(good)
walked:rewind()
local nextSpace = walked:getNextNamespace()
walked = nil
collectgarbage("collect")
collectgarbage("collect")
check("a namespace outlives its tree's value", orphan:getFloat("speed"), 2.5)
check("getNextNamespace keeps it too", nextSpace and nextSpace:getId(), "first")
raises("getNamespace wrapped keeps its errors", "invalid 'self' in function 'lua_cc_Properties_getNamespace'",
    cc.Properties.getNamespace, 5)
orphan, nextSpace = nil, nil
-- Values made and dropped are freed by their collector (the sanitizer build would see a
-- second free or a use after it).
for _ = 1, 20 do cc.Properties:createNonRefCounted(good) end
props, inner = nil, nil
collectgarbage("collect")
collectgarbage("collect")
check("read again after collection", cc.Properties:createNonRefCounted(good):getString("title"), "Orchard")

-- The parsers.
local parsers = {
    {"parseVec2", cc.Properties:parseVec2("1.5, -2", nil), true}, {"parseVec2 bad", cc.Properties:parseVec2("1, x", nil), false},
    {"parseVec3", cc.Properties:parseVec3("1,2,3", nil), true}, {"parseVec4", cc.Properties:parseVec4("1,2,3", nil), false},
    {"parseAxisAngle", cc.Properties:parseAxisAngle("0, 1, 0, 45", nil), true},
    {"parseColor nil takes the Vec4 form", cc.Properties:parseColor("#102030", nil), false},
    {"parseColor rgba", cc.Properties:parseColor("#10203040", nil), true},
}
for _, p in ipairs(parsers) do check(p[1], p[2], p[3]) end
raises("parseColor with three", "cc.Properties:parseColor has wrong number of arguments: 3, was expecting 2",
    cc.Properties.parseColor, cc.Properties, "#102030", nil, 1)
raises("parseVec2 with a table", "invalid arguments in function 'lua_cc_Properties_parseVec2'", cc.Properties.parseVec2, cc.Properties, "1,2", {})
raises("parseVec3 with one", count_error("cc.Properties:parseVec3", 1, 2, true), cc.Properties.parseVec3, cc.Properties, "1")
raises("getId on a number", "invalid 'self' in function 'lua_cc_Properties_getId'", cc.Properties.getId, 5)
raises("getString on the class", "invalid 'self' in function 'lua_cc_Properties_getString'", cc.Properties.getString, cc.Properties)

-- Set with no frame after it: os.exit (in checks.finish) writes it; the second run reads it.
cc.UserDefault:getInstance():setIntegerForKey("at exit", 77)
end)
if not ok then fail("script error", err) end
checks.finish("bindings_cc_settings")
