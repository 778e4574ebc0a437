-- Touches through the view on ccui controls: a slider dragged along its bar reports the percents
-- the table expects (and its ball events), a button shows its pressed image and zooms while
-- pressed. Run by tests/bindings/test_ui_touch.cpp, which provides inject_touch, step and
-- source_dir; returns the failures, one a line.
local png = dofile(source_dir .. "/tests/lua/common/png.lua")
local checks = dofile(source_dir .. "/tests/lua/common/checks.lua")
local check, near = checks.check, checks.near

local BEGAN, MOVED, ENDED, CANCELLED = 0, 1, 2, 3
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local height = director:getWinSize().height

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_ui_controls_touch/"
cc.FileUtils:getInstance():createDirectory(dir)
local function image(name, w, h) return png.write_solid(dir .. name, w, h) end

local log = {}
local function take()
    local text = table.concat(log, " ")
    log = {}
    return text
end
local function inject(phase, p) inject_touch(phase, {1, p[1], height - p[2]}) end

-- ---- Slider: a 100 x 10 bar at world (100, 100) ------------------------------------------
local slider = ccui.Slider:create(image("bar.png", 100, 10), image("ball.png", 10, 10))
slider:loadProgressBarTexture(image("progress.png", 100, 10))
slider:setAnchorPoint({x = 0, y = 0})
slider:setPosition({x = 100, y = 100})
scene:addChild(slider)
slider:addEventListener(function(sender, event)
    check("slider sender", rawequal(sender, slider), true)
    log[#log + 1] = event == 0 and ("percent " .. sender:getPercent()) or ("event " .. event)
end)
step()

-- Each drag: the points of one touch (began, moves, ended at the last) and what the listener hears.
for _, case in ipairs({
    {"press and drag", {{130, 105}, {155, 105}, {155, 106}, {162.4, 104}, {162.4, 104}},
     "percent 30 event 1 percent 55 percent 62 event 2"},
    {"past both ends", {{110, 105}, {250, 105}, {20, 105}, {20, 105}}, "percent 10 event 1 percent 100 percent 0 event 2"},
    {"the same percent again", {{100.2, 105}, {100.2, 105}}, "event 1 event 2"},
    {"beside the bar", {{130, 130}, {150, 130}}, ""},
}) do
    local points = case[2]
    for i, p in ipairs(points) do inject(i == 1 and BEGAN or (i == #points and ENDED or MOVED), p) end
    step()
    check("slider " .. case[1], take(), case[3])
end
check("slider percent after the drags", slider:getPercent(), 0)
inject(BEGAN, {175, 105})
inject(CANCELLED, {175, 105})
step()
check("a cancelled touch", take(), "percent 75 event 1 event 3")
slider:setMaxPercent(200)
inject(BEGAN, {125, 105})
inject(ENDED, {125, 105})
step()
check("with max percent 200", take(), "percent 50 event 1 event 2")
near("the ball follows", slider:getSlidBallRenderer():getPositionX(), 25)
slider:setPercent(30)
check("percent set by code reports nothing", take(), "")
slider:setEnabled(false)
inject(BEGAN, {150, 105})
inject(ENDED, {150, 105})
step()
check("a disabled slider", take(), "")

-- ---- Button: 40 x 20 at world (300, 300) with a pressed image ----------------------------
local button = ccui.Button:create(image("normal.png", 40, 20), image("pressed.png", 40, 20))
button:setPosition({x = 300, y = 300})
scene:addChild(button)
button:setPressedActionEnabled(true)
button:addTouchEventListener(function(sender, event)
    local shown = sender:getRendererClicked():isVisible() and "pressed" or
                  (sender:getRendererNormal():isVisible() and "normal" or "none")
    log[#log + 1] = event .. ":" .. shown
    if event == BEGAN and shown == "pressed" then near("pressed zoom", sender:getRendererClicked():getScale(), 1.1) end
end)
step()
inject(BEGAN, {300, 300})
inject(MOVED, {400, 300})
inject(MOVED, {305, 302})
inject(ENDED, {305, 302})
step()
check("button press states", take(), "0:pressed 1:normal 1:pressed 2:normal")
near("zoom gone after release", button:getRendererClicked():getScale(), 1)
button:resetPressedRender()
inject(BEGAN, {300, 300})
step()
near("without a pressed image the normal one zooms", button:getRendererNormal():getScale(), 1.1)
check("normal image shown while pressed", button:getRendererNormal():isVisible(), true)
inject(ENDED, {300, 300})
step()
take()
button:setEnabled(false)
check("disabled without its image: normal grey", button:getRendererNormal():getState(), 1)
button:loadTextureDisabled(image("disabled.png", 40, 20))
check("disabled image shown", button:getRendererDisabled():isVisible(), true)
check("normal hidden while disabled", button:getRendererNormal():isVisible(), false)

scene:removeAllChildren()
step()
cc.FileUtils:getInstance():removeDirectory(dir)
return table.concat(checks.failures, "\n")
