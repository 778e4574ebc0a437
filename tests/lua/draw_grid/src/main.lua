-- A grid effect run by the action manager and drawn on the offscreen context: the columns
-- of a split slide apart by the effect's own time, and when the effect has ended the node
-- grid draws plainly again. The expected pixels come from the columns' rectangles.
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

local function captured(dt)
    local out = os.tmpname()
    os.remove(out)
    out = out .. "-grid.png"
    local result
    cc.utils:captureScreen(function(saved, path) result = {saved = saved, path = path} end, out)
    director:mainLoop(dt)
    director:mainLoop(0)
    if not result or not result.saved then return fail("capture", "no frame was captured") end
    local image = png.read_png(result.path)
    os.remove(result.path)
    if not image then return fail("capture", "the capture does not read") end
    return function(x, y) -- y counts up from the bottom, as points do
        local scaleX, scaleY = image.width / win.width, image.height / win.height
        local px, py = math.floor((x + 0.5) * scaleX), math.floor((y + 0.5) * scaleY)
        local i = ((image.height - 1 - py) * image.width + px) * image.channels
        return {image.bytes[i + 1], image.bytes[i + 2], image.bytes[i + 3]}
    end
end

local function close(name, got, want)
    for c = 1, 3 do
        if not got or math.abs(got[c] - want[c]) > 3 then
            return fail(name, string.format("got (%s), want (%d, %d, %d)", got and table.concat(got, ", ") or "nothing",
                                            want[1], want[2], want[3]))
        end
    end
end

local red, none = {255, 0, 0}, {0, 0, 0}
local pixel = captured(0.5)
if pixel then
    close("left column moved up: its old lower half is empty", pixel(w / 4, h / 4), none)
    close("left column moved up: its lower half is above", pixel(w / 4, h * 3 / 4), red)
    close("right column moved down: its old upper half is empty", pixel(w * 3 / 4, h * 3 / 4), none)
    close("right column moved down: its upper half is below", pixel(w * 3 / 4, h / 4), red)
end

-- The effect ends at one second and lets its grid go: the plain drawing is back.
pixel = captured(0.6)
if pixel then
    local grid = stage:getGrid()
    checks.check("the grid is inactive", grid and grid:isActive(), false)
    close("plain drawing, bottom left", pixel(w / 4, h / 4), red)
    close("plain drawing, top right", pixel(w * 3 / 4, h * 3 / 4), red)
end
checks.finish("draw_grid")
