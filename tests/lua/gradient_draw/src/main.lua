-- A node's gradient colouring drawn on the offscreen context: a sprite, a colour layer and a
-- label with a linear gradient, each read back at a few points. Every expected colour is
-- worked out by hand: the gradient's share at a pixel's centre is its place along the
-- vector across the node's content box, the gradient multiplies the vertex colour, and the
-- blend formula puts it over the black clear colour.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local frame = dofile(source .. "/tests/lua/common/frame.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local fail = checks.fail

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local director = cc.Director:getInstance()
director:setClearColor({r = 0, g = 0, b = 0, a = 1})
local scene = cc.Scene:create()
local folder = checks.scratch_folder("_gradient_draw")

local red, blue = {r = 255, g = 0, b = 0, a = 255}, {r = 0, g = 0, b = 255, a = 255}

-- A white 40 x 40 sprite at x 20..59, y 20..59, red at its left edge to blue at its right.
local sprite = cc.Sprite:create(png.write_solid(folder .. "white.png", 40, 40, {255, 255, 255, 255}))
sprite:setAnchorPoint({x = 0, y = 0})
sprite:setPosition(20, 20)
checks.check("setColorType answers the node", sprite:setColorType(1), sprite)
sprite:setGradientVector(0)
sprite:setGradientColor(red, blue)
scene:addChild(sprite)

-- The same sprite stretched to 40 x 80 at x 80..119, y 20..99 by a content size of its own,
-- the gradient pointing down (270): white at the top, fading out to nothing at the bottom.
local tall = cc.Sprite:create(folder .. "white.png")
tall:setAnchorPoint({x = 0, y = 0})
tall:setPosition(80, 20)
tall:setContentSize({width = 40, height = 80})
tall:setColorType(1)
tall:setGradientVector(270)
tall:setGradientColor({r = 255, g = 255, b = 255, a = 255}, {r = 255, g = 255, b = 255, a = 0})
scene:addChild(tall)

-- A white 40 x 40 colour layer at x 180..219, y 20..59, green at its bottom to red at its top.
local layer = cc.LayerColor:create({r = 255, g = 255, b = 255, a = 255}, 40, 40)
layer:setPosition(180, 20)
layer:setColorType(1)
layer:setGradientVector(90)
layer:setGradientColor({r = 0, g = 255, b = 0, a = 255}, red)
scene:addChild(layer)

-- A colour type other than 1 draws the plain colour: a grey layer at x 240..259.
local plain = cc.LayerColor:create({r = 200, g = 200, b = 200, a = 255}, 20, 20)
plain:setPosition(240, 20)
plain:setColorType(2)
plain:setGradientColor(red, blue)
scene:addChild(plain)

-- Four full blocks in white, red on the left to blue on the right of the label's box.
local label = cc.Label:createWithTTF(string.rep("\226\150\136", 4), FONT, 40)
label:setAnchorPoint({x = 0, y = 0})
label:setPosition(20, 130)
label:setColorType(1)
label:setGradientColor(red, blue)
scene:addChild(label)
director:runWithScene(scene)
director:mainLoop(1 / 60)

-- The share of the end colour at the centre of pixel `p` of a box from `from` `length` long.
local function share(p, from, length) return math.max(0, math.min(1, (p + 0.5 - from) / length)) end
local function mix(a, b, t)
    return {math.floor(a[1] + (b[1] - a[1]) * t + 0.5), math.floor(a[2] + (b[2] - a[2]) * t + 0.5),
            math.floor(a[3] + (b[3] - a[3]) * t + 0.5)}
end
-- Within 3 of each component: the rasteriser's interpolation and rounding.
local near = checks.colour

local pixel, problem = frame.capture(director, "-gradient.png")
if not pixel then
    fail("capture", problem)
else
    local R, B, G, K = {255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}
    -- The sprite: its left column, middle and right column, at any height.
    for _, x in ipairs({20, 39, 40, 59}) do
        for _, y in ipairs({21, 40, 58}) do
            near("sprite at " .. x .. "," .. y, pixel(x, y), mix(R, B, share(x, 20, 40)))
        end
    end
    near("sprite's middle is purple", pixel(39, 40), {131, 0, 124})
    -- The stretched sprite: white (premultiplied, full alpha) at the top, black at the bottom;
    -- the gradient follows the content box, not the image's 40 points.
    for _, y in ipairs({98, 80, 60, 40, 21}) do
        local alpha = 1 - share(99 - y, 0, 80)  -- the share of the start colour, from the top down
        local v = math.floor(255 * alpha + 0.5)
        near("stretched sprite at y " .. y, pixel(100, y), {v, v, v})
        near("stretched sprite's left at y " .. y, pixel(80, y), {v, v, v})
    end
    -- The layer: green at its bottom row, red at its top row, mixed between.
    for _, y in ipairs({20, 30, 49, 59}) do
        near("layer at y " .. y, pixel(200, y), mix(G, R, share(y, 20, 40)))
    end
    near("another type draws the plain colour", pixel(250, 30), {200, 200, 200})
    -- The label: each block's middle by its place in the label's box.
    local size = label:getContentSize()
    if size.width < 40 then
        fail("label", "no width: " .. size.width)
    else
        local y = math.floor(130 + size.height / 2)
        for k = 0, 3 do
            local x = math.floor(20 + size.width * (2 * k + 1) / 8)
            near("label block " .. k, pixel(x, y), mix(R, B, share(x, 20, size.width)))
        end
        local first = pixel(math.floor(20 + size.width / 8), y)
        if first and first[1] < 150 then fail("label", "the first block is not red-ish") end
    end
    near("background", pixel(300, 300), K)
end
checks.finish("gradient_draw")
