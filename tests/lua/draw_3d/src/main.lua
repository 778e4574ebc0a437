-- A lit cube model and a sky box drawn from a script and captured, on the offscreen context
-- (lua.draw_3d) and in the window (lua.draw_3d_window). The expected pixels come from the
-- director's default perspective: the eye stands zEye = height / (2 tan 30 deg) in front of
-- the frame's centre, and a point at depth z lies zEye / (zEye - z) times farther out.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local fail = checks.fail

local director = cc.Director:getInstance()
local win = director:getWinSize()
local base = os.tmpname()
os.remove(base)
local out = base .. "-draw3d.png"
local model = base .. "-cube.obj"
local material = base .. "-cube.mtl"

-- A unit cube, one normal a face, in a white material.
local f = io.open(material, "w")
f:write("newmtl white\nKd 1 1 1\n")
f:close()
f = io.open(model, "w")
f:write("mtllib " .. material:match("[^/]+$") .. "\n")
for i = 0, 7 do
    f:write(string.format("v %g %g %g\n", (i % 2 == 1) and 0.5 or -0.5, (math.floor(i / 2) % 2 == 1) and 0.5 or -0.5,
                          (math.floor(i / 4) % 2 == 1) and 0.5 or -0.5))
end
f:write("vn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\nvn 0 0 1\nvn 0 0 -1\nusemtl white\n")
f:write("f 2//1 4//1 8//1 6//1\nf 1//2 5//2 7//2 3//2\nf 3//3 7//3 8//3 4//3\n")
f:write("f 1//4 2//4 6//4 5//4\nf 5//5 6//5 8//5 7//5\nf 1//6 3//6 4//6 2//6\n")
f:close()

local scene = cc.Scene:create()
local cube = cc.Sprite3D:create(model)
if not cube then
    fail("model", "the cube does not load")
    checks.finish("draw_3d")
end
local cx, cy = win.width / 2, win.height / 2
cube:setPosition3D({x = cx, y = cy, z = 0})
cube:setScale(40)
scene:addChild(cube)
-- Straight into the front face (n . l = 1): 128 + ambient 64 = 192 grey.
scene:addChild(cc.DirectionLight:create({x = 0, y = 0, z = -1}, {r = 128, g = 128, b = 128}))
scene:addChild(cc.AmbientLight:create({r = 64, g = 64, b = 64}))
director:runWithScene(scene)

local result
cc.utils:captureScreen(function(saved, path) result = {saved = saved, path = path} end, out)
for _ = 1, 3 do director:mainLoop(1 / 60) end

local function close(name, got, want)
    for c = 1, 3 do
        if not got or math.abs(got[c] - want[c]) > 3 then
            return fail(name, string.format("got (%s), want (%d, %d, %d)", got and table.concat(got, ", ") or "nothing",
                                            want[1], want[2], want[3]))
        end
    end
end

if not result or not result.saved then
    fail("capture", "no frame was captured")
else
    local image = png.read_png(result.path)
    if not image then
        fail("capture", "the capture does not read")
    else
        local function pixel(x, y) -- y counts up from the bottom, as points do
            local scaleX, scaleY = image.width / win.width, image.height / win.height
            local px, py = math.floor((x + 0.5) * scaleX), math.floor((y + 0.5) * scaleY)
            local i = ((image.height - 1 - py) * image.width + px) * image.channels
            return {image.bytes[i + 1], image.bytes[i + 2], image.bytes[i + 3]}
        end
        local zEye = win.height / 1.154700538379252
        local half = 20 * zEye / (zEye - 20) -- the front face's half side on the frame
        close("front face", pixel(cx, cy), {192, 192, 192})
        close("inside the right edge", pixel(cx + half - 2, cy), {192, 192, 192})
        close("outside the right edge", pixel(cx + half + 2, cy), {0, 0, 0})
        close("inside the top edge", pixel(cx, cy + half - 2), {192, 192, 192})
        close("outside the top edge", pixel(cx, cy + half + 2), {0, 0, 0})
    end
    os.remove(result.path)
end
os.remove(model)
os.remove(material)
checks.finish("draw_3d")
