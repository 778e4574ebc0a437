-- Scheduling from scripts: the hand-written node and scheduler rows, the scheduler's time
-- scale, timers and touches, stepped frame by frame through the director.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scheduler = director:getScheduler()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local plain_count_error = checks.plain_count_error

local function near(a, b) return math.abs(a - b) < 1e-4 end

-- Node rows: two-number results, either argument shape, transforms.
local function node_shapes()
    local node = cc.Node:create()
    node:setPosition(3, 4)
    local x, y = node:getPosition()
    check("getPosition x", x, 3)
    check("getPosition y", y, 4)
    local a, b = node:getPosition(5, 6)
    check("seeds are overwritten", a == 3 and b == 4, true)
    raises("getPosition count", "cc.Node:getPosition function in Node has wrong number of arguments: 3, was expecting 0\n",
        node.getPosition, node, 1, 2, 3)

    check("anchor from numbers returns the node", node:setAnchorPoint(0.5, 0.25), node)
    local ap = node:getAnchorPoint()
    check("anchor numbers", ap.x == 0.5 and ap.y == 0.25, true)
    check("anchor from a table returns the node", node:setAnchorPoint({x = 0.25, y = 0.5}), node)
    ap = node:getAnchorPoint()
    check("anchor table", ap.x == 0.25 and ap.y == 0.5, true)
    check("unreadable anchor returns nothing", select("#", node:setAnchorPoint("a", {})), 0)
    raises("anchor count", count_error("cc.Node:setAnchorPoint", 3, 1), node.setAnchorPoint, node, 1, 2, 3)

    check("size from numbers", node:setContentSize(10, 20), node)
    local size = node:getContentSize()
    check("size numbers", size.width == 10 and size.height == 20, true)
    node:setContentSize({width = 5, height = 6})
    size = node:getContentSize()
    check("size table", size.width == 5 and size.height == 6, true)
    check("unreadable size returns nothing", select("#", node:setContentSize(false)), 0)
    raises("size count", count_error("cc.Node:setContentSize", 0, 1), node.setContentSize, node)

    -- The additional transform moves what the node shows on top of its own transform.
    local moved = cc.Node:create()
    check("affine transform", moved:setAdditionalTransform({a = 1, b = 0, c = 0, d = 1, tx = 5, ty = 7}), moved)
    local p = moved:convertToWorldSpace({x = 0, y = 0})
    check("affine moves", p.x == 5 and p.y == 7, true)
    moved:setAdditionalTransform({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 9, 0, 0, 1})
    p = moved:convertToWorldSpace({x = 1, y = 1})
    check("matrix form", p.x == 10 and p.y == 2, true)
    raises("neither shape", count_error("cc.Node:setAdditionalTransform", 1, 1), moved.setAdditionalTransform, moved, 5)
    check("quaternion", moved:setRotationQuat({x = 0, y = 0, z = 0, w = 1}), moved)
    raises("quaternion unreadable", count_error("cc.Node:setRotationQuat", 1, 1), moved.setRotationQuat, moved, 5)
    raises("receiver of a hand-written row", "invalid 'self' in function 'lua_cc_Node_getPosition'",
        node.getPosition, scheduler)
end

-- Lifecycle handlers: a second registration replaces the first.
local function lifecycle()
    local first, second = {}, {}
    local node = cc.Node:create()
    node:registerScriptHandler(function(event) first[#first + 1] = event end)
    node:registerScriptHandler(function(event) second[#second + 1] = event end)
    scene:addChild(node)
    node:removeFromParent()
    check("first handler never runs", #first, 0)
    check("events", table.concat(second, ","), "enter,enterTransitionFinish,exitTransitionStart,exit,cleanup")
    node:unregisterScriptHandler()
    scene:addChild(node)
    check("unregistered", #second, 5)
    node:removeFromParent()
    raises("register count", plain_count_error("cc.Node:registerScriptHandler", 0, 1), node.registerScriptHandler, node)
    raises("unregister count", plain_count_error("cc.Node:unregisterScriptHandler", 1, 0), node.unregisterScriptHandler, node, 1)
end

-- Per-frame script updates of a node and script functions of the scheduler.
local function updates()
    local node = cc.Node:create()
    scene:addChild(node)
    local seen = {}
    node:scheduleUpdateWithPriorityLua(function(dt) seen[#seen + 1] = dt end, 0)
    director:mainLoop(0.25)
    director:mainLoop(0.5)
    check("update calls", #seen, 2)
    check("update dt", seen[1] == 0.25 and seen[2] == 0.5, true)
    node:unscheduleUpdate()
    director:mainLoop(0.25)
    check("unscheduled update", #seen, 2)
    node:scheduleUpdateWithPriorityLua(function() seen[#seen + 1] = "bad" end, "high")
    director:mainLoop(0.25)
    check("non-number priority schedules nothing", #seen, 2)
    raises("update count", plain_count_error("cc.Node:scheduleUpdateWithPriorityLua", 1, 2),
        node.scheduleUpdateWithPriorityLua, node, print)
    raises("unscheduleUpdate count", plain_count_error("cc.Node:unscheduleUpdate", 1, 0), node.unscheduleUpdate, node, 1)
    node:removeFromParent()

    local ticks = {}
    local id = scheduler:scheduleScriptFunc(function(dt) ticks[#ticks + 1] = dt end, 0.5, false)
    check("entry id is a number", type(id), "number")
    for _ = 1, 4 do director:mainLoop(0.25) end
    check("interval ticks", #ticks, 2)
    check("tick gets its interval", near(ticks[1], 0.5), true)
    scheduler:unscheduleScriptEntry(id)
    director:mainLoop(1)
    check("unscheduled entry", #ticks, 2)
    local paused = 0
    local pid = scheduler:scheduleScriptFunc(function() paused = paused + 1 end, 0, true)
    director:mainLoop(0.1)
    check("paused entry waits", paused, 0)
    scheduler:unscheduleScriptEntry(pid)
    -- A handler that is no function schedules nothing: entry 0, which names no entry.
    local wrong, wrongCalls = checks.not_functions()
    for _, c in ipairs(wrong) do
        check("scheduleScriptFunc with a " .. c[1], scheduler:scheduleScriptFunc(c[2], 0, false), 0)
    end
    local kept = 0
    local kid = scheduler:scheduleScriptFunc(function() kept = kept + 1 end, 0, false)
    scheduler:unscheduleScriptEntry(0)
    for _ = 1, 3 do director:mainLoop(0.25) end
    check("nothing ticks through a value that is no function", wrongCalls.count, 0)
    check("entry 0 stops no real entry", kept, 3)
    scheduler:unscheduleScriptEntry(kid)
    raises("scheduleScriptFunc count", plain_count_error("cc.Scheduler:scheduleScriptFunc", 2, 3),
        scheduler.scheduleScriptFunc, scheduler, print, 0)
    raises("unscheduleScriptEntry count", plain_count_error("cc.Scheduler:unscheduleScriptEntry", 0, 1),
        scheduler.unscheduleScriptEntry, scheduler)
end

-- Child enumeration: regular expressions on names, paths, early stop.
local function enumeration()
    local root = cc.Node:create()
    for _, name in ipairs({"a1", "a2", "b"}) do
        local child = cc.Node:create()
        child:setName(name)
        root:addChild(child)
    end
    local deep = cc.Node:create()
    deep:setName("b")
    root:getChildByName("a1"):addChild(deep)

    local function names(pattern, stopAt)
        local found = {}
        check("enumerate returns the receiver " .. pattern, root:enumerateChildren(pattern, function(node)
            found[#found + 1] = node:getName()
            return #found == stopAt
        end), root)
        return table.concat(found, ",")
    end
    local cases = {
        {"a.*", nil, "a1,a2"},
        {"a.*", 1, "a1"},
        {"b", nil, "b"},
        {"//b", nil, "b,b"},
        {"a1/b", nil, "b"},
        {"a1/b/..", nil, "a1"},
        {"x", nil, ""},
        {"[", nil, ""},
    }
    for _, case in ipairs(cases) do check("enumerate " .. case[1], names(case[1], case[2]), case[3]) end
    local numbered = 0
    root:enumerateChildren("a.*", function() numbered = numbered + 1 return 1 end)
    check("a non-zero number stops", numbered, 1)
    raises("enumerate count", "enumerateChildren has wrong number of arguments: 1, was expecting 2 \n",
        root.enumerateChildren, root, "a")
end

-- The time scale scales every delta the scheduler hands out.
local function time_scale()
    check("default scale", scheduler:getTimeScale(), 1)
    check("setTimeScale returns the receiver", scheduler:setTimeScale(0.5), scheduler)
    check("scale read back", scheduler:getTimeScale(), 0.5)
    scheduler:setTimeScale(2)
    local ticks = 0
    local id = scheduler:scheduleScriptFunc(function() ticks = ticks + 1 end, 0.5, false)
    local node = cc.Node:create()
    scene:addChild(node)
    local seen = {}
    node:scheduleUpdateWithPriorityLua(function(dt) seen[#seen + 1] = dt end, 0)
    for _ = 1, 4 do director:mainLoop(0.25) end
    scheduler:setTimeScale(1)
    check("interval function at scale 2", ticks, 4)
    check("update delta at scale 2", seen[1], 0.5)
    for _ = 1, 4 do director:mainLoop(0.25) end
    check("interval function at scale 1", ticks, 6)
    check("update delta at scale 1", seen[#seen], 0.25)
    scheduler:unscheduleScriptEntry(id)
    node:removeFromParent()

    -- Actions take the scaled delta too: at scale 2 a one-second move ends in half a second.
    local mover = cc.Node:create()
    scene:addChild(mover)
    mover:runAction(cc.MoveBy:create(1, {x = 100, y = 0}))
    director:mainLoop(0) -- the first step starts the action's clock
    scheduler:setTimeScale(2)
    director:mainLoop(0.25)
    check("move at scale 2 after a quarter second", near(mover:getPositionX(), 50), true)
    director:mainLoop(0.25)
    check("move done after half a second", near(mover:getPositionX(), 100), true)
    check("move finished", mover:getNumberOfRunningActions(), 0)
    scheduler:setTimeScale(1)
    mover:removeFromParent()

    local own = cc.Scheduler:new()
    check("new scheduler", tolua.type(own), "cc.Scheduler")
    check("its own scale", own:getTimeScale(), 1)
    check("queue emptied", own:removeAllFunctionsToBePerformedInMainThread(), own)
    raises("setTimeScale count", count_error("cc.Scheduler:setTimeScale", 0, 1), scheduler.setTimeScale, scheduler)
    raises("setTimeScale conversion", "invalid arguments in function 'lua_cc_Scheduler_setTimeScale'",
        scheduler.setTimeScale, scheduler, "fast")

    -- Timers exist only inside the engine; their rows still test the receiver.
    check("timer rows", type(cc.Timer.setupTimerWithInterval), "function")
    check("no timer constructor", cc.Timer.new, nil)
    raises("timer receiver", "invalid 'self' in function 'lua_cc_Timer_update'", cc.Timer.update, own, 1)
end

-- Touch points: view coordinates as given, engine coordinates through the director.
local function touches()
    local touch = cc.Touch:new()
    check("setTouchInfo returns the touch", touch:setTouchInfo(3, 10, 20), touch)
    check("id", touch:getId(), 3)
    local function xy(v) return v.x .. "," .. v.y end
    check("location in view", xy(touch:getLocationInView()), "10,20")
    check("start in view", xy(touch:getStartLocationInView()), "10,20")
    touch:setTouchInfo(3, 15, 30, 0.5, 2)
    check("force", touch:getCurrentForce(), 0.5)
    check("max force", touch:getMaxForce(), 2)
    check("previous in view", xy(touch:getPreviousLocationInView()), "10,20")
    check("start stays", xy(touch:getStartLocationInView()), "10,20")
    local height = director:getWinSize().height
    check("location", xy(touch:getLocation()), "15," .. (height - 30))
    check("previous location", xy(touch:getPreviousLocation()), "10," .. (height - 20))
    check("start location", xy(touch:getStartLocation()), "10," .. (height - 20))
    check("delta", xy(touch:getDelta()), "5,-10")
    raises("getId keeps the engine's name", count_error("cc.Touch:getID", 1, 0), touch.getId, touch, 1)
    raises("setTouchInfo count", count_error("cc.Touch:setTouchInfo", 4, 3), touch.setTouchInfo, touch, 1, 2, 3, 4)
end

local ok, err = pcall(function()
    time_scale()
    touches()
    node_shapes()
    lifecycle()
    updates()
    enumeration()
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("bindings_cc_scheduling")
