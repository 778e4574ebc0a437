-- Touches through the view reach menus and layers. Run by tests/bindings/test_cc_events_input.cpp,
-- which provides touch(phase, {id, x, y}...) and step(); returns the failures, one a line.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end

local BEGAN, MOVED, ENDED, CANCELLED = 0, 1, 2, 3
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local win = director:getWinSize()
-- Injected input is delivered in the next frame.
local function touch(phase, ...)
    inject_touch(phase, ...)
    step()
end
-- A tap at a point of the window (GL coordinates: y upwards).
local function tap(id, x, y, moveTo)
    touch(BEGAN, {id, x, win.height - y})
    if moveTo then touch(MOVED, {id, moveTo[1], win.height - moveTo[2]}) end
    touch(ENDED, {id, (moveTo or {x})[1], win.height - (moveTo or {x, y})[2]})
end

-- A menu centred on the window; its one item 100 x 40 at the centre.
local taps = {}
local item = cc.MenuItem:new()
item:setContentSize({width = 100, height = 40})
item:registerScriptTapHandler(function(tag, sender)
    taps[#taps + 1] = tostring(tag) .. ":" .. tostring(sender == item)
end)
item:setTag(7)
local menu = cc.Menu:create(item)
scene:addChild(menu)
step()
local cx, cy = win.width / 2, win.height / 2

tap(1, cx, cy)
check("a tap on the item activates it once", table.concat(taps, " "), "7:true")
check("unselected after the tap", item:isSelected(), false)

taps = {}
touch(BEGAN, {1, cx, win.height - cy})
check("selected under the touch", item:isSelected(), true)
touch(MOVED, {1, cx, win.height - (cy + 200)})
check("moving off unselects", item:isSelected(), false)
touch(ENDED, {1, cx, win.height - (cy + 200)})
check("released outside: no activation", #taps, 0)

tap(1, cx + 60, cy)
check("a tap beside the item", #taps, 0)

item:setEnabled(false)
tap(1, cx, cy)
check("a disabled item is not activated", #taps, 0)
item:setEnabled(true)
menu:setEnabled(false)
tap(1, cx, cy)
check("a disabled menu takes no touch", #taps, 0)
menu:setEnabled(true)

-- An item that leaves the menu under the touch is not called back.
touch(BEGAN, {1, cx, win.height - cy})
item:removeFromParent()
item = nil
collectgarbage()
step()
touch(ENDED, {1, cx, win.height - cy})
check("a removed item hears nothing", #taps, 0)

-- The toggle switches on each tap.
local a, b = cc.MenuItem:new(), cc.MenuItem:new()
a:setContentSize({width = 50, height = 50})
b:setContentSize({width = 50, height = 50})
local toggle = cc.MenuItemToggle:create(a, b)
menu:addChild(toggle)
toggle:setPosition(0, 0)
tap(1, cx, cy)
check("toggle moved on", toggle:getSelectedIndex(), 1)
tap(1, cx, cy)
check("toggle wrapped", toggle:getSelectedIndex(), 0)
menu:removeFromParent()

-- Layer touches through the layer's own rows.
local layer = cc.Layer:create()
scene:addChild(layer)
local heard = {}
layer:registerScriptTouchHandler(function(phase, x, y)
    heard[#heard + 1] = phase .. "@" .. math.floor(x) .. "," .. math.floor(y)
    return true
end)
tap(1, 100, 200)
check("registered but off", #heard, 0)
layer:setTouchEnabled(true)
tap(1, 100, 200, {110, 200})
check("one at a time", table.concat(heard, " "), "began@100,200 moved@110,200 ended@110,200")
heard = {}
layer:registerScriptTouchHandler(function(phase, points)
    heard[#heard + 1] = phase .. ":" .. table.concat(points, ",")
end, true)
touch(BEGAN, {3, 10, win.height - 20}, {4, 30, win.height - 40})
touch(ENDED, {3, 10, win.height - 20}, {4, 30, win.height - 40})
check("all at once", table.concat(heard, " "), "began:10,20,3,30,40,4 ended:10,20,3,30,40,4")
heard = {}
layer:unregisterScriptTouchHandler()
tap(1, 100, 200)
check("unregistered: nothing arrives", #heard, 0)
layer:registerScriptTouchHandler(function() heard[#heard + 1] = "x" end, true)
tap(1, 100, 200)
check("a new handler with the same settings brings no listener back", #heard, 0)
layer:setTouchEnabled(true)
tap(1, 100, 200)
check("setTouchEnabled brings it back", #heard, 2)

-- A fixed-priority layer that goes away takes its listener with it.
local gone = cc.Layer:create()
gone:registerScriptTouchHandler(function() return true end, false, 5)
gone:setTouchEnabled(true)
gone = nil
collectgarbage()
step()
tap(1, 100, 200)
layer:removeFromParent()
step()
return table.concat(failures, "\n")
