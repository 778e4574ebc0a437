-- Touches through the view on ccui buttons inside clipping nodes: a button is pressed only where
-- the stencil shows it (a circle drawn by a draw node; a sprite whose right half is transparent,
-- whole at the default alpha threshold and only its opaque half at 0.5), and inverted clipping
-- turns that around. Run by tests/bindings/test_ui_touch.cpp, which provides inject_touch, step
-- and source_dir; returns the failures, one a line.
local png = dofile(source_dir .. "/tests/lua/common/png.lua")
local checks = dofile(source_dir .. "/tests/lua/common/checks.lua")
local check = checks.check

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local height = director:getWinSize().height
local touches = dofile(source_dir .. "/tests/lua/common/touches.lua")
local function touch(p) touches.touch(height, false, p) end

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_stencil_touch/"
cc.FileUtils:getInstance():createDirectory(dir)

local log, take = touches.recorder()

-- A 100 x 100 button centred in a clipping node placed at `origin`: it covers the clipping
-- node's square 0..100, so world origin..origin + 100 on both axes.
local face = png.write_solid(dir .. "face.png", 100, 100)
local function clippedButton(stencil, origin, name)
    local clip = cc.ClippingNode:create(stencil)
    clip:setPosition(origin)
    local button = ccui.Button:create(face, face)
    button:setPosition({x = 50, y = 50})
    button:addTouchEventListener(function(_, event) log[#log + 1] = name .. event end)
    clip:addChild(button)
    scene:addChild(clip)
    return clip
end

-- A circle of radius 40 drawn around the shape's origin, the shape placed at (50, 50) of the
-- clipping node at (20, 20): the circle's centre is world (70, 70).
local circle = cc.DrawNode:create()
circle:drawSolidCircle({x = 0, y = 0}, 40, 0, 64, {r = 1, g = 1, b = 1, a = 1})
circle:setPosition({x = 50, y = 50})
local round = clippedButton(circle, {x = 20, y = 20}, "round")

-- A 40 x 40 image, its left half opaque and its right half clear, centred at (50, 50) of the
-- clipping node at (200, 20): the quad covers world 230..270 x 50..90, its opaque half x 230..250.
local pixels = {}
for y = 0, 39 do
    for x = 0, 39 do pixels[y * 40 + x + 1] = x < 20 and {255, 255, 255, 255} or {255, 255, 255, 0} end
end
png.write_file(dir .. "half.png", png.make_png(40, 40, 4, pixels))
local half = cc.Sprite:create(dir .. "half.png")
half:setPosition({x = 50, y = 50})
local halved = clippedButton(half, {x = 200, y = 20}, "half")
step()

-- Each case: its name, a setup, and what taps at named points hear.
local cases = {
    {"circle", function() end,
     {{"centre", {70, 70}, "round0 round2"}, {"35 above the centre", {70, 105}, "round0 round2"},
      {"box corner outside the circle", {25, 25}, ""}, {"45 right of the centre", {115, 70}, ""}}},
    {"inverted circle", function() round:setInverted(true) end,
     {{"centre", {70, 70}, ""}, {"box corner outside the circle", {25, 25}, "round0 round2"},
      {"outside the button", {125, 70}, ""}}},
    {"sprite quad", function() round:setInverted(false) end,
     {{"opaque half", {240, 70}, "half0 half2"}, {"clear half", {260, 70}, "half0 half2"},
      {"beside the quad", {220, 70}, ""}}},
    {"sprite alpha above 0.5", function() halved:setAlphaThreshold(0.5) end,
     {{"opaque half", {240, 70}, "half0 half2"}, {"clear half", {260, 70}, ""}}},
    {"inverted sprite alpha", function() halved:setInverted(true) end,
     {{"opaque half", {240, 70}, ""}, {"clear half", {260, 70}, "half0 half2"}, {"beside the quad", {220, 70}, "half0 half2"}}},
    {"no stencil", function() halved:setStencil(nil) end,
     {{"opaque half", {240, 70}, "half0 half2"}, {"beside the quad", {220, 70}, "half0 half2"}}},
}
for _, case in ipairs(cases) do
    case[2]()
    step()
    for _, tap in ipairs(case[3]) do
        touch(tap[2])
        check(case[1] .. ", " .. tap[1], take(), tap[3])
    end
end

scene:removeAllChildren()
step()
cc.FileUtils:getInstance():removeDirectory(dir)
return table.concat(checks.failures, "\n")
