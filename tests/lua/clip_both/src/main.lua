-- Clipping drawn and captured on whichever context the host has: the window's under a virtual
-- X server (lua.clip_both_window) and the offscreen one headless (lua.clip_both). The pixels
-- checked are worked out from the stencils' circles and the clipping rectangles.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local frame = dofile(source .. "/tests/lua/common/frame.lua")
local fail = checks.fail

local director = cc.Director:getInstance()

local function circle(x, y, radius)
    local shape = cc.DrawNode:create()
    shape:drawSolidCircle({x = x, y = y}, radius, 0, 64, {r = 1, g = 1, b = 1, a = 1})
    return shape
end

local scene = cc.Scene:create()
-- A red field seen only through a circle of radius 30 around (60, 80).
local inside = cc.ClippingNode:create(circle(60, 80, 30))
inside:addChild(cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}))
scene:addChild(inside)
-- A green square over x 150..209, y 50..109 with a hole of radius 20 around (180, 80).
local outside = cc.ClippingNode:create(circle(180, 80, 20))
outside:setInverted(true)
local green = cc.LayerColor:create({r = 0, g = 255, b = 0, a = 255}, 60, 60)
green:setPosition(150, 50)
outside:addChild(green)
scene:addChild(outside)
-- A white field seen only through x 100..139, y 130..149.
local window = cc.ClippingRectangleNode:create({x = 0, y = 0, width = 40, height = 20})
window:setPosition(100, 130)
window:addChild(cc.LayerColor:create({r = 255, g = 255, b = 255, a = 255}))
scene:addChild(window)
-- A blue field seen only through a scissor-clipping layout over x 200..229, y 130..149.
local panel = ccui.Layout:create()
panel:setAnchorPoint({x = 0, y = 0})
panel:setContentSize({width = 30, height = 20})
panel:setPosition({x = 200, y = 130})
panel:setClippingEnabled(true)
panel:setClippingType(1)
panel:addChild(cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))
scene:addChild(panel)
director:runWithScene(scene)

local pixel, problem = frame.capture(director, "-clip.png")
if not pixel then
    fail("capture", problem)
else
    local close = checks.colour
    local black = {0, 0, 0}
    close("circle centre", pixel(60, 80), {255, 0, 0})
    close("20 from the circle's centre", pixel(60, 100), {255, 0, 0})
    close("35 from the circle's centre", pixel(60, 115), black)
    close("left of the circle", pixel(25, 80), black)
    close("hole centre", pixel(180, 80), black)
    close("15 from the hole's centre", pixel(180, 95), black)
    close("25 from the hole's centre", pixel(180, 105), {0, 255, 0})
    close("square corner", pixel(152, 52), {0, 255, 0})
    close("rectangle inside", pixel(101, 131), {255, 255, 255})
    close("rectangle far corner", pixel(138, 148), {255, 255, 255})
    close("right of the rectangle", pixel(141, 140), black)
    close("below the rectangle", pixel(120, 128), black)
    close("layout inside", pixel(215, 140), {0, 0, 255})
    close("right of the layout", pixel(231, 140), black)
    close("above the layout", pixel(215, 151), black)
end
checks.finish("clip_both")
