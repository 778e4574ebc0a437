-- cc.Director:restart: the entry scripts run again in a fresh script state, with no scene,
-- schedule or listener of the first run left. The runs share a marker file.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check = checks.fail, checks.check

local marker = os.getenv("ROWS_RESTART_MARKER")
local director = cc.Director:getInstance()
local previous = checks.read_file(marker)

if not previous then
    -- First run: a scene, a scheduled function and a listener, then the restart.
    local f = io.open(marker, "wb")
    f:write("first")
    f:close()
    FIRST_RUN_GLOBAL = true
    local scene = cc.Scene:create()
    scene:addChild(cc.Node:create())
    director:runWithScene(scene)
    director:mainLoop(1 / 60)
    director:getScheduler():scheduleScriptFunc(function()
        release_print("FAIL a function of the first run was called after the restart")
        os.exit(1)
    end, 0, false)
    local listener = cc.EventListenerCustom:create("rows.after.restart", function()
        release_print("FAIL a listener of the first run heard an event after the restart")
        os.exit(1)
    end)
    director:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
    director:restart()
    -- The application's frame loop restarts before its next frame.
    return
end

os.remove(marker)
local ok, err = pcall(function()
    check("the first run's marker", previous, "first")
    check("a fresh script state", FIRST_RUN_GLOBAL, nil)
    check("no running scene", director:getRunningScene(), nil)
    director:getEventDispatcher():dispatchCustomEvent("rows.after.restart")
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    director:mainLoop(1 / 60)
    check("a new scene runs", director:getRunningScene() ~= nil, true)
end)
if not ok then fail("fixture", err) end
checks.finish("rows_restart")
