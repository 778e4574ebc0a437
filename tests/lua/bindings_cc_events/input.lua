-- Input through the view: touches, keys and the mouse reach the listeners' Lua functions in
-- the dispatcher's order. Run by tests/bindings/test_cc_events_input.cpp, which provides
-- inject_touch(phase, {id, x, y}...), inject_mouse(kind, button, x, y[, scrollX, scrollY]),
-- inject_key(code, pressed) and step() (one frame); returns the failures, one a line.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end

local BEGAN, MOVED, ENDED, CANCELLED = 0, 1, 2, 3
local director = cc.Director:getInstance()
local dispatcher = director:getEventDispatcher()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local height = director:getWinSize().height

local log = {}
local function record(entry) log[#log + 1] = entry end
local function take()
    local text = table.concat(log, " ")
    log = {}
    return text
end

local back, front = cc.Node:create(), cc.Node:create()
scene:addChild(back, 0)
scene:addChild(front, 1)
local listeners = {}

-- A one-by-one listener that records its calls; `claims` is its began answer (a value or a function of the touch).
local function one_by_one(name, target, claims, swallow, onBegan)
    local l = cc.EventListenerTouchOneByOne:create()
    l:setSwallowTouches(swallow or false)
    l:registerScriptHandler(function(touch, event)
        record(name .. ":began:" .. touch:getId())
        if onBegan then onBegan(touch, event) end
        if type(claims) == "function" then return claims(touch) end
        return claims
    end, 40)
    for kind, phase in pairs({[41] = "moved", [42] = "ended", [43] = "cancelled"}) do
        l:registerScriptHandler(function(touch) record(name .. ":" .. phase .. ":" .. touch:getId()) end, kind)
    end
    if type(target) == "number" then
        dispatcher:addEventListenerWithFixedPriority(l, target)
    else
        dispatcher:addEventListenerWithSceneGraphPriority(l, target)
    end
    listeners[name] = l
    return l
end

local function all_at_once(name, target)
    local l = cc.EventListenerTouchAllAtOnce:create()
    for kind, phase in pairs({[44] = "began", [45] = "moved", [46] = "ended", [47] = "cancelled"}) do
        l:registerScriptHandler(function(touches, event)
            local ids = {}
            for i, t in ipairs(touches) do ids[i] = t:getId() end
            record(name .. ":" .. phase .. ":" .. table.concat(ids, ","))
        end, kind)
    end
    dispatcher:addEventListenerWithSceneGraphPriority(l, target)
end

local function touch(phase, ...)
    inject_touch(phase, ...)
    step()
    return take()
end

local cases = {
    {"a claimed touch moves and ends at its claimer only",
     function() one_by_one("front", front, true); one_by_one("back", back, false) end,
     {{BEGAN, "front:began:1 back:began:1"}, {MOVED, "front:moved:1"}, {ENDED, "front:ended:1"}}},
    {"a swallowed touch stops at its claimer",
     function() one_by_one("front", front, true, true); one_by_one("back", back, true) end,
     {{BEGAN, "front:began:1"}, {MOVED, "front:moved:1"}, {ENDED, "front:ended:1"}}},
    {"a listener that does not claim lets the touch pass",
     function() one_by_one("front", front, false, true); one_by_one("back", back, true, true) end,
     {{BEGAN, "front:began:1 back:began:1"}, {MOVED, "back:moved:1"}, {CANCELLED, "back:cancelled:1"}}},
    {"fixed priorities around the scene graph",
     function()
         one_by_one("plus", 1, true); one_by_one("minus", -1, true)
         one_by_one("back", back, true); one_by_one("front", front, true)
     end,
     {{BEGAN, "minus:began:1 front:began:1 back:began:1 plus:began:1"},
      {ENDED, "minus:ended:1 front:ended:1 back:ended:1 plus:ended:1"}}},
    {"a disabled listener hears nothing",
     function()
         one_by_one("front", front, true):setEnabled(false)
         one_by_one("back", back, true)
     end,
     {{BEGAN, "back:began:1"}, {ENDED, "back:ended:1"}}},
    {"a paused node's listener hears nothing",
     function() one_by_one("front", front, true); one_by_one("back", back, true); front:pause() end,
     {{BEGAN, "back:began:1"}, {ENDED, "back:ended:1"}}},
    {"a listener removed inside a dispatch hears nothing more",
     function()
         one_by_one("front", front, true, false, function() dispatcher:removeEventListener(listeners.back) end)
         one_by_one("back", back, true)
     end,
     {{BEGAN, "front:began:1"}, {ENDED, "front:ended:1"}}},
    {"a listener added inside a dispatch hears the next touch",
     function()
         one_by_one("front", front, true, false, function()
             if not listeners.late then one_by_one("late", back, true) end
         end)
     end,
     {{BEGAN, "front:began:1"}, {ENDED, "front:ended:1"}, {BEGAN, "front:began:1 late:began:1"}}},
}

for _, case in ipairs(cases) do
    listeners = {}
    case[2]()
    for i, step_ in ipairs(case[3]) do
        check(case[1] .. " (" .. i .. ")", touch(step_[1], {1, 100, 50}), step_[2])
    end
    touch(CANCELLED, {1, 100, 50}) -- lets go of a touch still down
    take()
    dispatcher:removeAllEventListeners()
    front:resume()
end

-- Touches that one-by-one listeners swallow do not reach the all-at-once listeners.
one_by_one("front", front, function(t) return t:getId() == 1 end, true)
all_at_once("all", back)
check("all-at-once gets the others", touch(BEGAN, {1, 10, 10}, {2, 20, 20}), "front:began:1 front:began:2 all:began:2")
check("claimed moves stay with their claimer", touch(MOVED, {1, 11, 11}, {2, 21, 21}), "front:moved:1 all:moved:2")
check("all end", touch(ENDED, {1, 11, 11}, {2, 21, 21}), "front:ended:1 all:ended:2")
dispatcher:removeAllEventListeners()

-- Where the touch is: view coordinates become GL coordinates through the director.
local where = {}
local located = cc.EventListenerTouchOneByOne:create()
located:registerScriptHandler(function(t, event)
    where.x, where.y, where.viewY = t:getLocation().x, t:getLocation().y, t:getLocationInView().y
    where.target, where.event = event:getCurrentTarget(), tolua.type(event)
    return true
end, 40)
dispatcher:addEventListenerWithSceneGraphPriority(located, front)
touch(BEGAN, {7, 30, 40})
check("touch x", where.x, 30)
check("touch y in GL", where.y, height - 40)
check("touch y in view", where.viewY, 40)
check("touch target", where.target, front)
check("touch event type", where.event, "cc.EventTouch")
touch(ENDED, {7, 30, 40})
dispatcher:removeAllEventListeners()

-- Keys.
local keys = cc.EventListenerKeyboard:create()
keys:registerScriptHandler(function(code, event) record("pressed:" .. code .. ":" .. tolua.type(event)) end, 38)
keys:registerScriptHandler(function(code) record("released:" .. code) end, 39)
dispatcher:addEventListenerWithSceneGraphPriority(keys, front)
inject_key(6, true)
inject_key(6, false)
inject_key(140, true)
step()
check("keys", take(), "pressed:6:cc.EventKeyboard released:6 pressed:140:cc.EventKeyboard")
dispatcher:removeAllEventListeners()

-- The mouse: buttons, movement with its delta, the wheel.
local mouse = cc.EventListenerMouse:create()
local function describe(name)
    return function(e)
        record(string.format("%s:%d:%g,%g:%g,%g:%g", name, e:getMouseButton(), e:getCursorX(), e:getCursorY(),
            e:getDelta().x, e:getDelta().y, e:getScrollY()))
        check(name .. " location in GL", e:getLocation().y, height - e:getCursorY())
    end
end
mouse:registerScriptHandler(describe("down"), 48)
mouse:registerScriptHandler(describe("up"), 49)
mouse:registerScriptHandler(describe("move"), 50)
mouse:registerScriptHandler(describe("scroll"), 51)
dispatcher:addEventListenerWithFixedPriority(mouse, 1)
inject_mouse(2, -1, 100, 50)
inject_mouse(0, 0, 100, 50)
inject_mouse(2, 0, 110, 60)
inject_mouse(3, -1, 110, 60, 0, 2)
inject_mouse(1, 0, 110, 60)
step()
check("mouse", take(), "move:-1:100,50:100,-50:0 down:0:100,50:0,0:0 move:0:110,60:10,-10:0 scroll:-1:110,60:0,0:2 up:0:110,60:0,0:0")
dispatcher:removeAllEventListeners()

return table.concat(failures, "\n")
