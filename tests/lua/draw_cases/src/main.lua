-- Drawing cases a game meets, drawn and captured on whichever context the host has
-- (lua.draw_cases offscreen, lua.draw_cases_window in a virtual X server). Every expected
-- colour is worked out by hand from the nodes' rectangles and the blend formula
-- (premultiplied: source + destination * (1 - source alpha)).
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local fail, check, close = checks.fail, checks.check, checks.colour

local director = cc.Director:getInstance()
local win = director:getWinSize()
local files = cc.FileUtils:getInstance()

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_draw_cases/"
files:createDirectory(dir)
local function write(name, text)
    local f = assert(io.open(dir .. name, "wb"))
    f:write(text)
    f:close()
    return dir .. name
end

-- The frame is cleared to this colour (51, 102, 153), not black.
local bg = {51, 102, 153}
director:setClearColor({r = 0.2, g = 0.4, b = 0.6, a = 1})
-- Half white over the background, blended once: 127.5 + bg / 2.
local function halfWhiteOver(c) return {math.floor(127.5 + c[1] / 2 + 0.5), math.floor(127.5 + c[2] / 2 + 0.5), math.floor(127.5 + c[3] / 2 + 0.5)} end

local scene = cc.Scene:create()

-- An auto-drawing render texture of 40 x 40 centred on (60, 60): cleared to yellow by its
-- clear flags and colour each frame, a red 10 x 10 child at (5, 5) of its buffer, so on
-- screen at x, y 45..54.
local auto = cc.RenderTexture:create(40, 40)
auto:setAnchorPoint({x = 0, y = 0})
auto:setPosition(60, 60)
auto:setClearFlags(0x4000)
auto:setClearColor({r = 1, g = 1, b = 0, a = 1})
auto:setAutoDraw(true)
local child = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 10, 10)
child:setPosition(5, 5)
auto:addChild(child)
scene:addChild(auto)

-- A 2 x 1 texture, red then green, stretched 20 times over x 200..239, y 20..39: the left
-- column samples red only (clamped at the edge), none of the green of the opposite edge.
local stripe = png.make_png(2, 1, 4, {{255, 0, 0, 255}, {0, 255, 0, 255}})
local sprite = cc.Sprite:create(write("stripe.png", stripe))
sprite:setAnchorPoint({x = 0, y = 0})
sprite:setPosition(200, 20)
sprite:setScale(20)
scene:addChild(sprite)

-- A concave polygon filled red: a square 100..160 with a notch from the top down to
-- (130, 120); its first point is the top-left tip, so a fan from it would fill the notch.
local shapes = cc.DrawNode:create()
shapes:drawSolidPoly({{x = 100, y = 160}, {x = 100, y = 100}, {x = 160, y = 100}, {x = 160, y = 160}, {x = 130, y = 120}},
                     5, {r = 1, g = 0, b = 0, a = 1})
scene:addChild(shapes)
-- A half-white polyline 10 wide turning a right angle at (300, 100): its outer corner is
-- joined, and where its two pieces meet it is blended once.
local line = cc.DrawNode:create()
line:setLineWidth(10)
line:drawPoly({{x = 260, y = 100}, {x = 300, y = 100}, {x = 300, y = 140}}, 3, false, {r = 1, g = 1, b = 1, a = 0.5})
scene:addChild(line)

-- A particle system from a file whose y axis runs downwards ("yCoordFlipped" -1): shot
-- upwards in the file's terms at 100 points a second from (400, 160), its particles go down.
local plist = [[<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>maxParticles</key><integer>40</integer>
<key>particleLifespan</key><real>2</real>
<key>duration</key><real>-1</real>
<key>angle</key><real>90</real>
<key>speed</key><real>100</real>
<key>emitterType</key><integer>0</integer>
<key>gravityx</key><real>0</real><key>gravityy</key><real>0</real>
<key>startParticleSize</key><real>24</real><key>finishParticleSize</key><real>24</real>
<key>startColorRed</key><real>1</real><key>startColorGreen</key><real>1</real>
<key>startColorBlue</key><real>1</real><key>startColorAlpha</key><real>1</real>
<key>finishColorRed</key><real>1</real><key>finishColorGreen</key><real>1</real>
<key>finishColorBlue</key><real>1</real><key>finishColorAlpha</key><real>1</real>
<key>blendFuncSource</key><integer>1</integer><key>blendFuncDestination</key><integer>771</integer>
<key>sourcePositionx</key><real>400</real><key>sourcePositiony</key><real>160</real>
<key>yCoordFlipped</key><integer>-1</integer>
</dict></plist>
]]
local particles = cc.ParticleSystemQuad:create(write("down.plist", plist))
if not particles then fail("particles", "the plist did not load") else scene:addChild(particles) end

-- ui containers are placed by their lower-left corner: a 20 x 20 white layout at (420, 250).
local panel = ccui.Layout:create()
panel:setBackGroundColorType(1)
panel:setBackGroundColor({r = 255, g = 255, b = 255})
panel:setContentSize({width = 20, height = 20})
panel:setPosition({x = 420, y = 250})
scene:addChild(panel)
for _, kind in ipairs({"Layout", "HBox", "VBox", "RelativeBox", "ScrollView", "ListView", "PageView"}) do
    local a = ccui[kind]:create():getAnchorPoint()
    check(kind .. " anchor", a.x == 0 and a.y == 0, true)
end
local widgetAnchor = ccui.Widget:create():getAnchorPoint()
check("widget anchor", widgetAnchor.x == 0.5 and widgetAnchor.y == 0.5, true)

-- Tile maps: a layer of opacity 0.5 over two 32 x 16 tiles of a red tile set at (20, 200),
-- and a staggered map (rows stagger on y, the even ones) of 2 x 2 green tiles at (300, 200).
local function solid(name, r, g, b) return png.write_solid(dir .. name, 32, 16, {r, g, b, 255}) end
solid("red.png", 255, 0, 0)
solid("green.png", 0, 255, 0)
local function tmx(orientation, extra, image, layerExtra, rows)
    return string.format([[<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="%s" renderorder="right-down" width="2" height="%d" tilewidth="32" tileheight="16" %s>
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="16"><image source="%s" width="32" height="16"/></tileset>
 <layer name="l" width="2" height="%d" %s><data encoding="csv">%s</data></layer>
</map>
]], orientation, rows, extra, image, rows, layerExtra, rows == 1 and "1,1" or "1,1,1,1")
end
local faded = cc.TMXTiledMap:create(write("faded.tmx", tmx("orthogonal", "", "red.png", 'opacity="0.5"', 1)))
local staggered = cc.TMXTiledMap:create(write("staggered.tmx",
    tmx("staggered", 'staggeraxis="y" staggerindex="even"', "green.png", "", 2)))
if not faded or not staggered then
    fail("tile maps", "a map did not load")
else
    faded:setPosition(20, 200)
    staggered:setPosition(300, 200)
    scene:addChild(faded)
    scene:addChild(staggered)
    local size = staggered:getLayer("l"):getContentSize()
    check("staggered layer width", size.width, 80)
    check("staggered layer height", size.height, 24)
end

-- The custom shader example of docs/shaders.md, run as written: a grey 10 x 10 image at
-- (250, 280) drawn green.
do
    local doc = checks.read_file(source .. "/docs/shaders.md") or ""
    local code = doc:match("```lua\n(.-)```")
    local chunk = code and loadstring(code .. "\nreturn tintedSprite")
    if not chunk then
        fail("shader example", "no Lua example in docs/shaders.md")
    else
        local tinted = chunk()(png.write_solid(dir .. "grey.png", 10, 10, {200, 200, 200, 255}), 0, 1, 0)
        tinted:setAnchorPoint({x = 0, y = 0})
        tinted:setPosition(250, 280)
        scene:addChild(tinted)
    end
end

-- A map of two tiles, both the left (red) half of a 32 x 16 red and blue tile set, scaled
-- by 1.5 at (20, 240): the first tile's last column (x 43) shows no blue of the next tile.
do
    local halves = {}
    for y = 1, 16 do
        for x = 1, 32 do halves[#halves + 1] = x <= 16 and {255, 0, 0, 255} or {0, 0, 255, 255} end
    end
    write("halves.png", png.make_png(32, 16, 4, halves))
    local map = cc.TMXTiledMap:create(write("seams.tmx", [[<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="orthogonal" renderorder="right-down" width="2" height="1" tilewidth="16" tileheight="16">
 <tileset firstgid="1" name="h" tilewidth="16" tileheight="16"><image source="halves.png" width="32" height="16"/></tileset>
 <layer name="l" width="2" height="1"><data encoding="csv">1,1</data></layer>
</map>
]]))
    if not map then
        fail("seams map", "did not load")
    else
        map:setPosition(20, 240)
        map:setScale(1.5)
        scene:addChild(map)
    end
end

-- A polygon-packed frame of a sheet: the lower-left half (a triangle) of a 32 x 32 red
-- image whose rectangle in the sheet also holds the blue of a neighbour above the triangle;
-- the sprite, lower-left corner at (150, 270), shows the triangle only.
do
    local sheet = {}
    for y = 1, 32 do
        for x = 1, 64 do
            -- Rows run from the top: the triangle x <= y is red, the rest blue.
            sheet[#sheet + 1] = (x <= 32 and x <= y) and {255, 0, 0, 255} or {0, 0, 255, 255}
        end
    end
    write("sheet.png", png.make_png(64, 32, 4, sheet))
    write("sheet.plist", [[<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>frames</key><dict>
 <key>corner.png</key><dict>
  <key>spriteSize</key><string>{32,32}</string>
  <key>spriteSourceSize</key><string>{32,32}</string>
  <key>spriteOffset</key><string>{0,0}</string>
  <key>textureRect</key><string>{{0,0},{32,32}}</string>
  <key>textureRotated</key><false/>
  <key>vertices</key><string>0 0 32 32 0 32</string>
  <key>verticesUV</key><string>0 0 32 32 0 32</string>
  <key>triangles</key><string>0 1 2</string>
 </dict>
</dict>
<key>metadata</key><dict><key>format</key><integer>3</integer><key>textureFileName</key><string>sheet.png</string></dict>
</dict></plist>
]])
    cc.SpriteFrameCache:getInstance():addSpriteFrames(dir .. "sheet.plist")
    local corner = cc.Sprite:createWithSpriteFrameName("corner.png")
    if not corner then
        fail("polygon frame", "the frame did not load")
    else
        corner:setAnchorPoint({x = 0, y = 0})
        corner:setPosition(150, 270)
        scene:addChild(corner)
    end
end

-- 3D content drawn into a render texture keeps the camera's perspective (the director's
-- default: 60 degrees, the eye 640 / (2 tan 30) = 554.3 above the window's centre). A
-- white square of 100, centred on the window's centre (480, 320), turned 60 degrees about
-- its upright axis, is drawn by a window-sized auto-drawing render texture. Its edges lie
-- 25 right and left of the centre, 43.3 nearer and farther: the near one is 100 * 554.3 /
-- (554.3 - 43.3) = 108.5 tall at x 480 +- 27.1, the far one 92.8 tall at x 480 -+ 23.2.
-- Drawn orthographic both would be 100 tall. So, 52 above the centre, 22 beside it: ink on
-- the near side only.
local whole = cc.RenderTexture:create(math.floor(win.width), math.floor(win.height))
whole:setAnchorPoint({x = 0, y = 0})
whole:setPosition(win.width / 2, win.height / 2)
whole:setClearFlags(0x4000)
whole:setClearColor({r = 0, g = 0, b = 0, a = 0})
whole:setAutoDraw(true)
local turned = cc.Sprite:create(png.write_solid(dir .. "white.png", 8, 8, {255, 255, 255, 255}))
turned:setScale(12.5)
turned:setPosition(win.width / 2, win.height / 2)
turned:setRotation3D({x = 0, y = 60, z = 0})
whole:addChild(turned)

-- A marker hidden in the first frame and shown before the capture is asked for: the
-- capture must take the frame drawn after it, even when a render texture is read back in
-- the same update (which renders what was queued so far).
local marker = cc.LayerColor:create({r = 255, g = 0, b = 255, a = 255}, 10, 10)
marker:setPosition(460, 10)
marker:setVisible(false)
scene:addChild(marker)

scene:addChild(whole)
director:runWithScene(scene)
for _ = 1, 20 do director:mainLoop(1 / 20) end

marker:setVisible(true)
local out = os.tmpname()
os.remove(out)
out = out .. "-cases.png"
-- The saved files get names of this run's own: the offscreen and the window run of this
-- fixture share the writable folder and may run at once.
local stem = "draw_cases_" .. out:match("([^/]+)%-cases%.png$")
local halfName, clearedName = stem .. "_half.png", stem .. "_cleared.png"
local result
cc.utils:captureScreen(function(saved, path) result = {saved = saved, path = path} end, out)
-- Half-transparent white drawn into a cleared render texture: the buffer holds it
-- premultiplied (128, 128, 128, 128); the saved PNG holds it straight (255, 255, 255, 128).
local buffer = cc.RenderTexture:create(4, 4)
local half = cc.LayerColor:create({r = 255, g = 255, b = 255, a = 128}, 4, 4)
buffer:beginWithClear(0, 0, 0, 0)
half:visit()
buffer:endToLua()
check("saved", buffer:saveToFile(halfName, true), true)
-- An auto-drawing render texture begun by a script clears by its flags and colour.
local cleared = cc.RenderTexture:create(4, 4)
cleared:setAutoDraw(true)
cleared:setClearFlags(0x4000)
cleared:setClearColor({r = 0, g = 1, b = 0, a = 1})
cleared:begin()
cleared:endToLua()
check("saved auto-draw", cleared:saveToFile(clearedName, true), true)
director:mainLoop(1 / 60)
director:mainLoop(1 / 60)

local saved = png.read_png(files:getWritablePath() .. halfName)
os.remove(files:getWritablePath() .. halfName)
if not saved or saved.channels ~= 4 then
    fail("saved half white", "does not read as RGBA")
else
    local p = {saved.bytes[1], saved.bytes[2], saved.bytes[3]}
    close("saved half white, straight", p, {255, 255, 255})
    checks.near("saved half white alpha", saved.bytes[4], 128, 1)
end

local green = png.read_png(files:getWritablePath() .. clearedName)
os.remove(files:getWritablePath() .. clearedName)
if not green then
    fail("auto-draw begun by a script", "the saved file does not read")
else
    close("auto-draw begun by a script clears to its colour", {green.bytes[1], green.bytes[2], green.bytes[3]}, {0, 255, 0})
end

if not result or not result.saved then
    fail("capture", "no frame was captured")
else
    local image = png.read_png(result.path)
    os.remove(result.path)
    if not image then return fail("capture", "the capture does not read") end
    local pixel = png.point_reader(image, win)
    local function inked(name, p, yes)
        local c = pixel(p[1], p[2])
        local differs = math.abs(c[1] - bg[1]) + math.abs(c[2] - bg[2]) + math.abs(c[3] - bg[3]) > 60
        if differs ~= yes then
            fail(name, string.format("(%s) is %s the background", table.concat(c, ", "), differs and "not" or ""))
        end
    end
    close("clear colour", pixel(win.width - 20, win.height - 20), bg)
    close("auto-draw: the child in the buffer", pixel(50, 50), {255, 0, 0})
    close("auto-draw: the buffer's clear colour", pixel(70, 70), {255, 255, 0})
    close("auto-draw: outside the buffer", pixel(85, 60), bg)
    close("clamped edge", pixel(200, 30), {255, 0, 0})
    close("concave polygon inside", pixel(130, 110), {255, 0, 0})
    close("concave polygon's notch", pixel(145, 150), bg)
    close("concave polygon's other side", pixel(103, 150), {255, 0, 0})
    local once = halfWhiteOver(bg)
    close("polyline straight", pixel(280, 100), once)
    close("polyline's pieces meet, blended once", pixel(298, 103), once)
    close("polyline's outer corner joined", pixel(303, 97), once)
    inked("particles below the emitter", {400, 110}, true)
    inked("no particles above the emitter", {400, 210}, false)
    close("layout from its lower-left corner", pixel(425, 255), {255, 255, 255})
    close("layout not below its corner", pixel(415, 245), bg)
    -- Red at half opacity, premultiplied: (128, 0, 0) + bg * (1 - 128 / 255).
    local a = 1 - 128 / 255
    close("faded tile layer", pixel(30, 205), {math.floor(128 + bg[1] * a + 0.5), math.floor(bg[2] * a + 0.5), math.floor(bg[3] * a + 0.5)})
    close("staggered: lower row from the node's edge", pixel(350, 204), {0, 255, 0})
    close("staggered: nothing left of the node", pixel(292, 204), bg)
    close("staggered: upper (even) row half a tile right", pixel(375, 218), {0, 255, 0})
    close("staggered: upper row does not start at the edge", pixel(305, 218), bg)
    close("scaled tiles: no seam", pixel(43, 250), {255, 0, 0})
    close("scaled tiles: the second tile's first column", pixel(44, 250), {255, 0, 0})
    close("polygon frame: its triangle", pixel(155, 275), {255, 0, 0})
    close("polygon frame: not its neighbour", pixel(177, 297), bg)
    local cx, cy = win.width / 2, win.height / 2
    local function ink(x, y) local c = pixel(x, y); return c[1] > 200 and c[2] > 200 and c[3] > 200 end
    check("perspective in a render texture: ink 52 above the centre on the near side only",
          (ink(cx - 22, cy + 52) and 1 or 0) + (ink(cx + 22, cy + 52) and 1 or 0), 1)
    check("perspective in a render texture: the turned square's middle", ink(cx, cy), true)
    close("shader example: tinted", pixel(255, 285), {0, 255, 0})
    close("capture takes the frame it was asked for", pixel(465, 15), {255, 0, 255})
end
checks.finish("draw_cases")
