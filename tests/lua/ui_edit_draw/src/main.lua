-- An edit box's text drawn on the offscreen context: a rich box shows its markup through the
-- rich text widget (a green "I" in the box's white font colour), a plain box shows the same
-- text as it is (white, no green), and a rich box whose text is not well-formed markup yet
-- shows it as it is too.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local frame = dofile(source .. "/tests/lua/common/frame.lua")
local fail = checks.fail

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local director = cc.Director:getInstance()
local scene = cc.Scene:create()

-- A box 300 x 80 whose bottom-left corner is at (20, y), white text of 40 points.
local function box(y, rich, text)
    local b = ccui.EditBox:create({width = 300, height = 80}, "")
    b:setAnchorPoint({x = 0, y = 0})
    b:setPosition({x = 20, y = y})
    b:setFont(FONT, 40)
    b:setFontColor({r = 255, g = 255, b = 255})
    b:setIsRichText(rich)
    b:setText(text)
    scene:addChild(b)
    return b
end
local markup = "<font color='#00ff00'>IIII</font>"
box(20, true, markup)
box(120, false, markup)
box(220, true, "<font color='#00ff00'>IIII")
director:runWithScene(scene)

local pixel, problem = frame.capture(director, "-edit.png")
if not pixel then
    fail("capture", problem)
else
    -- Green and white ink along the row through a box's middle.
    local function ink(y)
        local green, white = 0, 0
        for x = 20, 320 do
            local c = pixel(x, y)
            if c[2] > 200 and c[1] < 40 and c[3] < 40 then green = green + 1 end
            if c[1] > 200 and c[2] > 200 and c[3] > 200 then white = white + 1 end
        end
        return green, white
    end
    local green, white = ink(60)
    if green < 4 then fail("rich box", "no green glyph pixels (" .. green .. ")") end
    checks.check("rich box: no white (the markup is not shown)", white, 0)
    green, white = ink(160)
    checks.check("plain box: no green", green, 0)
    if white < 4 then fail("plain box", "the text is not shown as it is") end
    green, white = ink(260)
    checks.check("half-typed markup: no green", green, 0)
    if white < 4 then fail("half-typed markup", "the text is not shown as it is") end
end
checks.finish("ui_edit_draw")
