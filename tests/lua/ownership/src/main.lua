-- tolua.takeownership: Lua may own (and free) only what was made for the script. The engine's
-- singletons and objects something else holds are refused with an error and stay alive
-- through collections, frames and the closing of the Lua state; a new row's object is taken.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises = checks.fail, checks.check, checks.raises

local refused = "tolua.takeownership: this object was not made for the script (an engine singleton, an "
    .. "engine object or one something else holds); Lua cannot own and free it"
local director = cc.Director:getInstance()

local ok, err = pcall(function()

local held = {
    {"cc.FileUtils", function() return cc.FileUtils:getInstance() end},
    {"cc.UserDefault", function() return cc.UserDefault:getInstance() end},
    {"cc.SimpleAudioEngine", function() return cc.SimpleAudioEngine:getInstance() end},
    {"cc.Application", function() return cc.Application:getInstance() end},
    {"MYLog", function() return MYLog:getInstance() end},
    {"ScriptHandlerMgr", function() return ScriptHandlerMgr:getInstance() end},
    {"cc.Director", function() return cc.Director:getInstance() end},
    -- A singleton whose class has a collector for the objects its constructor makes.
    {"cc.AsyncTaskPool", function() return cc.AsyncTaskPool:getInstance() end},
    {"Socket", function() return Socket:getInstance() end},
    -- An engine object: its reference count keeps it, never its Lua value.
    {"cc.Sprite", function() local s = cc.Sprite:create() s:retain() return s end},
}
local sprite
for _, case in ipairs(held) do
    local object = case[2]()
    check(case[1] .. " is an object", tolua.isnull(object), false)
    raises(case[1] .. " refused", refused, tolua.takeownership, object)
    if case[1] == "cc.Sprite" then sprite = object end
end
-- Giving up an ownership Lua never had changes nothing either.
check("releaseownership of a singleton", tolua.releaseownership(cc.FileUtils:getInstance()), false)
raises("still refused after releaseownership", refused, tolua.takeownership, cc.FileUtils:getInstance())
-- Values that stand for no object: nothing to own, as before.
check("takeownership of a number", tolua.takeownership(5), false)
check("takeownership of a table", tolua.takeownership({}), false)
check("releaseownership of a proxy", tolua.releaseownership(newproxy(true)), false)

-- Every value dropped and collected, frames run: the singletons are alive and work.
collectgarbage("collect")
collectgarbage("collect")
for _ = 1, 3 do director:mainLoop(1 / 60) end
collectgarbage("collect")
check("FileUtils after collection", cc.FileUtils:getInstance():isFileExist(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/ownership/src/main.lua"), true)
cc.UserDefault:getInstance():setIntegerForKey("ownership.probe", 7)
check("UserDefault after collection", cc.UserDefault:getInstance():getIntegerForKey("ownership.probe"), 7)
check("Application after collection", type(cc.Application:getInstance():getTargetPlatform()), "number")
check("Director's scheduler after collection", tolua.type(cc.Director:getInstance():getScheduler()), "cc.Scheduler")
check("sprite after collection", sprite:getReferenceCount() >= 1, true)
sprite:release()

-- A new row's object is the script's: its Lua value takes it (and a second time finds it owned).
local socket = Socket:new()
check("takeownership of a new object", tolua.takeownership(socket), true)
check("a second takeownership", tolua.takeownership(socket), false)
check("releaseownership gives it up", tolua.releaseownership(socket), true)
check("and it can be taken again", tolua.takeownership(socket), true)
-- An object its Lua value owns from the start can be given up and taken back.
local request = cc.Properties:createNonRefCounted(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/ownership/game.properties")
check("a properties object", tolua.type(request), "cc.Properties")
check("owned from the start", tolua.takeownership(request), false)
check("given up", tolua.releaseownership(request), true)
check("taken back", tolua.takeownership(request), true)
check("still readable", request:getString("title"), "Orchard")
socket, request = nil, nil
collectgarbage("collect")
collectgarbage("collect")
for _ = 1, 2 do director:mainLoop(1 / 60) end

end)
if not ok then fail("script error", err) end

-- The state is closed before the process ends, so every value left is collected too.
if #checks.failures > 0 then
    for _, f in ipairs(checks.failures) do release_print("FAIL " .. f) end
    os.exit(1, true)
end
release_print("ownership: all cases passed")
os.exit(0, true)
