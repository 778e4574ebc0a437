-- Controls driven by touches through the view: a slider's value from an injected touch, the
-- events its Lua handler hears, and a button whose handler removes it during its own event.
-- Run by tests/bindings/test_extension_touch.cpp, which provides inject_touch and step;
-- returns the failures, one a line.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end

local BEGAN, MOVED, ENDED = 0, 1, 2
local VALUE_CHANGED, TOUCH_DOWN, TOUCH_UP_INSIDE = 256, 1, 32
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local height = director:getWinSize().height

local function at(phase, x, y)
    inject_touch(phase, {1, x, height - y})
    step()
end

local function blank(w, h)
    local sprite = cc.Sprite:create()
    sprite:setTextureRect({x = 0, y = 0, width = w, height = h})
    return sprite
end

-- A 200-wide slider centred at (240, 160): its track runs from x = 140 to 340.
local slider = cc.ControlSlider:create(blank(200, 20), blank(200, 20), blank(10, 10))
slider:setMinimumValue(0)
slider:setMaximumValue(100)
slider:setPosition({x = 240, y = 160})
scene:addChild(slider)
step()
local heard = {}
slider:registerControlEventHandler(function(sender, mask)
    heard[#heard + 1] = string.format("%d@%g", mask, sender:getValue())
end, VALUE_CHANGED)

local cases = {
    {"began a quarter along", BEGAN, 190, 25, true},
    {"moved to three quarters", MOVED, 290, 75, true},
    {"moved past the end", MOVED, 500, 100, true},
    {"ended", ENDED, 500, 100, false},
}
for _, c in ipairs(cases) do
    at(c[2], c[3], 160)
    check(c[1] .. ": value", slider:getValue(), c[4])
    check(c[1] .. ": selected", slider:isSelected(), c[5])
end
check("handler heard each change", table.concat(heard, " "), "256@25 256@75 256@100")

-- Outside the track nothing is claimed.
heard = {}
at(BEGAN, 240, 300)
at(ENDED, 240, 300)
check("touch outside", #heard, 0)

-- A button whose handler removes it while it reports its own touch.
local button = cc.ControlButton:create("Go", "", 12)
button:setPreferredSize({width = 80, height = 40})
button:setPosition({x = 100, y = 60})
scene:addChild(button)
step()
local events = {}
button:registerControlEventHandler(function(sender, mask)
    events[#events + 1] = mask
    sender:removeFromParent()
end, TOUCH_DOWN + TOUCH_UP_INSIDE)
at(BEGAN, 100, 60)
at(ENDED, 100, 60)
check("handler removing its button ran once", table.concat(events, " "), tostring(TOUCH_DOWN))
check("button left the scene", scene:getChildrenCount(), 1)

return table.concat(failures, "\n")
