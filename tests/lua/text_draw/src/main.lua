-- TrueType labels drawn on the offscreen context: a faded outlined label, letters a script
-- takes from a label, and a glyph larger than a glyph page. The colours are worked out from
-- the blend formula (premultiplied: source + destination * (1 - source alpha)) over black.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local frame = dofile(source .. "/tests/lua/common/frame.lua")
local fail = checks.fail

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local director = cc.Director:getInstance()
local scene = cc.Scene:create()

-- "I" at 60 points, white, outlined in red 4 wide, at opacity 128, centred on (60, 160).
local faded = cc.Label:createWithTTF("I", FONT, 60)
faded:enableOutline({r = 255, g = 0, b = 0, a = 255}, 4)
faded:setOpacity(128)
faded:setPosition(60, 160)
scene:addChild(faded)

-- "II" at 60 points centred on (200, 160): the first letter tinted green, the second hidden.
local pair = cc.Label:createWithTTF("II", FONT, 60)
pair:setPosition(200, 160)
scene:addChild(pair)
local first, second = pair:getLetter(0), pair:getLetter(1)
if not first or not second then fail("letters", "getLetter gave nothing") else
    first:setColor({r = 0, g = 255, b = 0})
    second:setVisible(false)
end

-- "I" at 800 points (taller than a 512 x 512 glyph page), scaled by a quarter, centred on (360, 160).
local large = cc.Label:createWithTTF("I", FONT, 800)
large:setScale(0.25)
large:setPosition(360, 160)
scene:addChild(large)
director:runWithScene(scene)

local pixel, problem = frame.capture(director, "-text.png")
if not pixel then
    fail("capture", problem)
else
    -- The colours met along the row y = 160 from x0 to x1.
    local function row(x0, x1)
        local seen = {}
        for x = x0, x1 do seen[#seen + 1] = pixel(x, 160) end
        return seen
    end
    local function near(c, want) return math.abs(c[1] - want[1]) <= 6 and math.abs(c[2] - want[2]) <= 6 and math.abs(c[3] - want[3]) <= 6 end
    local function count(seen, want)
        local n = 0
        for _, c in ipairs(seen) do if near(c, want) then n = n + 1 end end
        return n
    end
    -- Faded: the letter's inside is half white over black (128), never the outline's red
    -- under half white (191, 64, 64).
    local fadedRow = row(20, 100)
    if count(fadedRow, {128, 128, 128}) < 3 then fail("faded outlined letter", "no half-white inside the letter") end
    if count(fadedRow, {191, 64, 64}) > 0 then fail("faded outlined letter", "the outline shows through the letter") end
    if count(fadedRow, {128, 0, 0}) < 2 then fail("faded outlined letter", "no half-red outline beside the letter") end
    -- Letters: green ink left of the label's centre, no ink right of it.
    local left, right = row(160, 199), row(201, 240)
    if count(left, {0, 255, 0}) < 3 then fail("tinted letter", "no green letter") end
    if count(left, {255, 255, 255}) > 0 then fail("tinted letter", "still white") end
    local inked = 0
    for _, c in ipairs(right) do if c[1] + c[2] + c[3] > 30 then inked = inked + 1 end end
    if inked > 0 then fail("hidden letter", inked .. " inked pixels where it stood") end
    -- The large glyph: white across its stem (about 24 points wide at a quarter).
    if count(row(330, 390), {255, 255, 255}) < 10 then fail("large glyph", "not drawn") end
end
checks.finish("text_draw")
