-- The same scene drawn and captured on whichever context the host has: the window's under a
-- virtual X server (lua.draw_both_window) and the offscreen one headless (lua.draw_both). Both
-- runs check the same pixels, worked out from the nodes' rectangles, so both paths draw alike.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local frame = dofile(source .. "/tests/lua/common/frame.lua")
local fail = checks.fail

local director = cc.Director:getInstance()
local win = director:getWinSize()

local scene = cc.Scene:create()
scene:addChild(cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))          -- the whole frame blue
local red = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 40, 20)       -- x 100..139, y 60..79
red:setPosition(100, 60)
scene:addChild(red)
local dots = cc.DrawNode:create()
dots:drawSolidRect({x = 180, y = 100}, {x = 200, y = 120}, {r = 0, g = 1, b = 0, a = 1}) -- x 180..199, y 100..119
dots:drawSolidRect({x = 20, y = 20}, {x = 40, y = 40}, {r = 1, g = 1, b = 1, a = 0.5})   -- half white over blue
scene:addChild(dots)
director:runWithScene(scene)

local pixel, problem = frame.capture(director, "-draw.png")
if not pixel then
    fail("capture", problem)
else
    local close = checks.colour
    close("field", pixel(5, win.height - 10), {0, 0, 255})
    close("red layer inside", pixel(101, 61), {255, 0, 0})
    close("red layer far corner", pixel(138, 78), {255, 0, 0})
    close("left of the red layer", pixel(98, 70), {0, 0, 255})
    close("above the red layer", pixel(120, 81), {0, 0, 255})
    close("green rectangle", pixel(190, 110), {0, 255, 0})
    -- Half white over blue, premultiplied: 255 * 0.5 + (0, 0, 255) * 0.5.
    close("half white", pixel(30, 30), {128, 128, 255})
end
checks.finish("draw_both")
