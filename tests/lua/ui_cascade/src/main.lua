-- Widgets pass their colour and opacity on to what they draw, on the offscreen context: a white
-- image view and button tinted red draw red, faded to 60 they draw 60 / 255 of white over the
-- black clear colour (premultiplied blending: source + destination * (1 - source alpha)), a
-- button's title fades with it, a text set red draws red glyphs, and a widget whose colour
-- cascade is turned off draws its image untinted.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local frame = dofile(source .. "/tests/lua/common/frame.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local fail, colour = checks.fail, checks.colour

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local director = cc.Director:getInstance()
local white = png.write_solid(checks.scratch_folder("_cascade") .. "white.png", 8, 8, {255, 255, 255, 255})
local RED = {r = 255, g = 0, b = 0}

local scene = cc.Scene:create()
-- A widget of `w` x `h` centred on (x, y).
local function placed(widget, x, y, w, h)
    widget:ignoreContentAdaptWithSize(false)
    widget:setContentSize({width = w, height = h})
    widget:setPosition({x = x, y = y})
    scene:addChild(widget)
    return widget
end

local tinted = placed(ccui.ImageView:create(white), 40, 40, 40, 40)
tinted:setColor(RED)
local faded = placed(ccui.ImageView:create(white), 100, 40, 40, 40)
faded:runAction(cc.FadeTo:create(0.5, 60))
local redButton = placed(ccui.Button:create(white), 160, 40, 40, 40)
redButton:setColor(RED)
-- A button 200 x 100 with a white title "I" of 60 points in its middle, faded to 60.
local titled = placed(ccui.Button:create(white), 200, 200, 200, 100)
titled:setTitleFontName(FONT)
titled:setTitleFontSize(60)
titled:setTitleText("I")
titled:runAction(cc.FadeTo:create(0.5, 60))
-- The text "I" of 60 points, set red, centred on (400, 200).
local text = ccui.Text:create("I", FONT, 60)
text:setPosition({x = 400, y = 200})
text:setColor(RED)
scene:addChild(text)
-- Colour cascade off: the image stays white.
local untinted = placed(ccui.ImageView:create(white), 220, 40, 40, 40)
untinted:setCascadeColorEnabled(false)
untinted:setColor(RED)

director:runWithScene(scene)
for _ = 1, 4 do director:mainLoop(0.25) end
checks.check("the fade ended", faded:getOpacity(), 60)

local pixel, problem = frame.capture(director, "-cascade.png")
if not pixel then
    fail("capture", problem)
else
    colour("image view set red", pixel(40, 40), {255, 0, 0})
    colour("image view faded to 60", pixel(100, 40), {60, 60, 60})
    colour("button set red", pixel(160, 40), {255, 0, 0})
    colour("image view without colour cascade", pixel(220, 40), {255, 255, 255})
    -- The faded button's image beside its title, and the title over it: 60 + 60 * (1 - 60 / 255).
    colour("faded button's image", pixel(120, 200), {60, 60, 60})
    local inked, bright = 0, 0
    for x = 180, 220 do
        local c = pixel(x, 200)
        if math.abs(c[1] - 106) <= 4 and math.abs(c[2] - 106) <= 4 then inked = inked + 1 end
        if c[1] > 120 then bright = bright + 1 end
    end
    if inked < 3 then fail("faded button's title", "no title pixels at 60 over the faded image") end
    checks.check("nothing brighter than the faded title", bright, 0)
    -- The red text: red ink in the letter's stem, no white or other colour.
    local red, other = 0, 0
    for x = 380, 420 do
        local c = pixel(x, 200)
        if c[1] > 200 and c[2] < 10 and c[3] < 10 then red = red + 1 end
        if c[2] > 10 or c[3] > 10 then other = other + 1 end
    end
    if red < 3 then fail("red text", "no red glyph pixels") end
    checks.check("no glyph pixel of another colour", other, 0)
end
checks.finish("ui_cascade")
