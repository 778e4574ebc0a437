-- A grid effect run by the action manager and drawn on the offscreen context: the columns
-- of a split slide apart by the effect's own time, the picture stays as the effect left it
-- once it has ended, and a StopGrid brings the plain drawing back; a flip held by a delay
-- shows its flipped picture. The expected pixels come from the columns' rectangles.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local fail = checks.fail

local director = cc.Director:getInstance()
local win = director:getWinSize()
local w, h = win.width, win.height

local scene = cc.Scene:create()
local stage = cc.NodeGrid:create()
stage:addChild(cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, w, h))
scene:addChild(stage)
director:runWithScene(scene)
director:mainLoop(0)

-- Two columns over one second: at half time the left one is h / 2 up, the right one
-- h / 2 down.
stage:runAction(cc.SplitCols:create(1, 2))
director:mainLoop(0)

-- The colours at `points` of the frame drawn after `dt` more seconds.
local function captured(dt, points)
    local out = os.tmpname()
    os.remove(out)
    out = out .. "-grid.png"
    local result
    cc.utils:captureScreen(function(saved, path) result = {saved = saved, path = path} end, out)
    director:mainLoop(dt)
    director:mainLoop(0)
    if not result or not result.saved then return fail("capture", "no frame was captured") end
    local colours = png.point_colours(result.path, win, points)
    os.remove(result.path)
    if not colours then return fail("capture", "the capture does not read") end
    return colours
end

local close = checks.near_colour
local red, none = {255, 0, 0}, {0, 0, 0}
local lowLeft, highLeft = {w / 4, h / 4}, {w / 4, h * 3 / 4}
local lowRight, highRight = {w * 3 / 4, h / 4}, {w * 3 / 4, h * 3 / 4}
local colours = captured(0.5, {lowLeft, highLeft, highRight, lowRight})
if colours then
    close("left column moved up: its old lower half is empty", colours[1], none)
    close("left column moved up: its lower half is above", colours[2], red)
    close("right column moved down: its old upper half is empty", colours[3], none)
    close("right column moved down: its upper half is below", colours[4], red)
end

-- The effect ends at one second and keeps its grid: the picture stays as the effect left it
-- (both columns slid a whole height away, nothing in the window) until a StopGrid.
colours = captured(0.6, {lowLeft, highRight})
local grid = stage:getGrid()
checks.check("the grid stays active", grid and grid:isActive(), true)
if colours then
    close("the last picture stays, bottom left", colours[1], none)
    close("the last picture stays, top right", colours[2], none)
end
stage:runAction(cc.StopGrid:create())
colours = captured(0, {lowLeft, highRight})
checks.check("the grid is inactive after StopGrid", grid and grid:isActive(), false)
if colours then
    close("plain drawing, bottom left", colours[1], red)
    close("plain drawing, top right", colours[2], red)
end
stage:removeFromParent()

-- A picture red on its left half and blue on its right, flipped about its vertical middle in
-- a tenth of a second and then held by a delay: during the delay the halves have changed
-- places; the StopGrid after the delay shows the picture as it is again.
local blue = {0, 0, 255}
local flipped = cc.NodeGrid:create()
flipped:addChild(cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, w / 2, h))
local right = cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, w / 2, h)
right:setPosition(w / 2, 0)
flipped:addChild(right)
scene:addChild(flipped)
flipped:runAction(cc.Sequence:create(cc.FlipX3D:create(0.1), cc.DelayTime:create(5), cc.StopGrid:create()))
director:mainLoop(0)
local left, rightHalf = {w / 4, h / 2}, {w * 3 / 4, h / 2}
for _, case in ipairs({
    {"flipped and held in the delay", 0.5, 1, blue, red},
    {"after the delay's StopGrid", 5, 0, red, blue},
}) do
    colours = captured(case[2], {left, rightHalf})
    checks.check(case[1] .. ": actions running", flipped:getNumberOfRunningActions(), case[3])
    if colours then
        close(case[1] .. ": the left half", colours[1], case[4])
        close(case[1] .. ": the right half", colours[2], case[5])
    end
end
checks.finish("draw_grid")
