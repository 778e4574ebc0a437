-- Touches through the view on ccui widgets: the touch event sequence, clicks, the click model's
-- distance, disabled widgets, clipping ancestors, swallowing, and a handler that removes its own
-- widget. Run by tests/bindings/test_ui_touch.cpp, which provides inject_touch and step;
-- returns the failures, one a line.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end

local BEGAN, MOVED, ENDED, CANCELLED = 0, 1, 2, 3
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local height = director:getWinSize().height

-- A touch at world points (GL coordinates): began at the first, moved through the middle, ended at the last.
local touches = dofile(source_dir .. "/tests/lua/common/touches.lua")
local function touch(...) touches.touch(height, false, ...) end

local log = {}
local function take()
    local text = table.concat(log, " ")
    log = {}
    return text
end

local panel = ccui.Layout:create()
panel:setAnchorPoint({x = 0, y = 0})
panel:setContentSize({width = 200, height = 100})
panel:setPosition({x = 100, y = 100})
scene:addChild(panel)
local button = ccui.Widget:create()
button:setContentSize({width = 50, height = 30})
button:setPosition({x = 60, y = 40}) -- world 135..185 x 125..155
button:setTouchEnabled(true)
panel:addChild(button)
button:addTouchEventListener(function(sender, event)
    log[#log + 1] = tostring(event)
    if event == BEGAN then
        check("sender class", tolua.type(sender), "ccui.Widget")
        check("sender is the button", rawequal(sender, button), true)
        check("highlighted while pressed", sender:isHighlighted(), true)
    end
end)
button:addClickEventListener(function(...)
    log[#log + 1] = "click/" .. select("#", ...)
end)
step()

touch({150, 140})
check("tap", take(), "0 2 click/1")
local bx, by = button:getTouchBeganPosition().x, button:getTouchBeganPosition().y
check("began position", bx .. "," .. by, "150,140")
touch({150, 140}, {300, 140}, {300, 140})
check("leaving before the end", take(), "0 1 3")
check("not highlighted after", button:isHighlighted(), false)
touch({150, 140}, {155, 140}, {155, 140})
check("moving inside", take(), "0 1 2 click/1")

button:setControlTouchDistanceEnabled(true)
button:setControlTouchDistance(3)
touch({150, 140}, {155, 140}, {155, 140})
check("a move past the touch distance ends the click", take(), "0 1 3")
check("click model after", button:isClickModel(), false)
button:setControlTouchDistanceEnabled(false)

button:setEnabled(false)
touch({150, 140})
check("disabled widget", take(), "")
button:setEnabled(true)
panel:setEnabled(false)
touch({150, 140})
check("disabled ancestor", take(), "")
panel:setEnabled(true)
touch({120, 140})
check("beside the button", take(), "")

panel:setClippingEnabled(true)
button:setPosition({x = 190, y = 40}) -- world 265..315: its right part is outside the panel
touch({310, 140})
check("outside the clipping panel", take(), "")
touch({290, 140})
check("inside the clipping panel", take(), "0 2 click/1")
panel:setClippingEnabled(false)
touch({310, 140})
check("without clipping", take(), "0 2 click/1")
button:setPosition({x = 60, y = 40})

local over = ccui.Widget:create()
over:setContentSize({width = 50, height = 30})
over:setPosition({x = 60, y = 40})
over:setTouchEnabled(true)
over:addTouchEventListener(function(_, event) log[#log + 1] = "over" .. event end)
panel:addChild(over)
touch({150, 140})
check("the top widget swallows", take(), "over0 over2")
over:setSwallowTouches(false)
touch({150, 140})
check("without swallowing both hear", take(), "over0 0 over2 2 click/1")
over:removeFromParent()
over = nil

-- A handler that removes its own widget in the middle of the touch.
button:addTouchEventListener(function(sender, event)
    log[#log + 1] = tostring(event)
    if event == ENDED then sender:removeFromParent() end
end)
button = nil
touch({150, 140})
check("removed by its own handler", take(), "0 2 click/1")
check("widget gone from the panel", panel:getChildrenCount(), 0)
collectgarbage("collect")
step()
touch({150, 140})
check("nothing after removal", take(), "")

scene:removeAllChildren()
step()
return table.concat(failures, "\n")
