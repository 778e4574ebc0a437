-- Scene changes made from script, drawn headless: the frames in the middle of a fade through
-- a colour and of a horizontal wipe, each pixel worked out from the effect's arithmetic.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")

local director = cc.Director:getInstance()
local win = director:getWinSize()
local base = os.tmpname()
os.remove(base)

local function solid(r, g, b)
    local scene = cc.Scene:create()
    scene:addChild(cc.LayerColor:create({r = r, g = g, b = b, a = 255}))
    return scene
end

local captures = 0
-- Draws one frame without moving time and gives a reader of its pixels (y from the bottom).
local function capture()
    captures = captures + 1
    local result
    cc.utils:captureScreen(function(saved, path) result = {saved = saved, path = path} end,
                           base .. "-transition" .. captures .. ".png")
    director:mainLoop(0)
    if not result or not result.saved then
        checks.fail("capture " .. captures, "no frame was captured")
        return function() return nil end
    end
    local image = png.read_png(result.path)
    os.remove(result.path)
    if not image then
        checks.fail("capture " .. captures, "the capture does not read")
        return function() return nil end
    end
    return png.point_reader(image, win)
end

-- Hands the director the transition and steps its actions `seconds` in.
local function runTo(transition, seconds)
    director:replaceScene(transition)
    director:mainLoop(0) -- the transition starts
    director:mainLoop(0) -- its actions take their first step
    director:mainLoop(seconds)
end

local function half(a, b) return math.floor(a * 0.5 + b * 0.5 + 0.5) end

local blue = solid(20, 40, 200)
director:runWithScene(blue)
director:mainLoop(0)

-- A fade through near-white: a quarter in, the cover is half shown over the blue scene; half-way
-- only the colour shows; three quarters in, it is half shown over the red scene.
local red = solid(210, 30, 30)
runTo(cc.TransitionFade:create(2, red, {r = 240, g = 240, b = 240}), 0.5)
local pixel = capture()
checks.colour("fade, a quarter in", pixel(win.width / 2, win.height / 2), {half(240, 20), half(240, 40), half(240, 200)})
director:mainLoop(0.5)
pixel = capture()
checks.colour("fade, half-way", pixel(win.width / 2, win.height / 2), {240, 240, 240})
checks.colour("fade, half-way, corner", pixel(2, 2), {240, 240, 240})
director:mainLoop(0.5)
pixel = capture()
checks.colour("fade, three quarters in", pixel(win.width / 2, win.height / 2), {half(240, 210), half(240, 30), half(240, 30)})
director:mainLoop(0.6)
director:mainLoop(0)
checks.check("fade hands over", director:getRunningScene() == red, true)

-- A horizontal wipe: half-way, the red scene's picture is held at the right edge over its right
-- half; the green scene shows on the left.
local green = solid(30, 200, 60)
runTo(cc.TransitionProgressHorizontal:create(2, green), 1)
pixel = capture()
checks.colour("wipe, left quarter", pixel(win.width / 4, win.height / 2), {30, 200, 60})
checks.colour("wipe, right quarter", pixel(win.width * 3 / 4, win.height / 2), {210, 30, 30})
checks.colour("wipe, just left of the middle", pixel(win.width / 2 - 4, 5), {30, 200, 60})
checks.colour("wipe, just right of the middle", pixel(win.width / 2 + 4, win.height - 5), {210, 30, 30})
director:mainLoop(1.1)
director:mainLoop(0)
checks.check("wipe hands over", director:getRunningScene() == green, true)
pixel = capture()
checks.colour("after the wipe", pixel(win.width * 3 / 4, win.height / 2), {30, 200, 60})

checks.finish("transitions_draw")
