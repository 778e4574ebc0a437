-- Labels in TrueType, bitmap, system and character-map fonts, the character-map label and atlas nodes.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local function invalid(binding) return "invalid arguments in function '" .. binding .. "'" end
local function receiver(binding) return "invalid 'self' in function '" .. binding .. "'" end
local function size_is(name, s, w, h) check(name, string.format("%g %g", s.width, s.height), string.format("%g %g", w, h)) end
local function at(name, node, x, y)
    if not node then return fail(name, "no letter") end
    check(name, string.format("%g %g", node:getPositionX(), node:getPositionY()), string.format("%g %g", x, y))
end
cc.size = cc.size or function(w, h) return {width = w, height = h} end
cc.p = cc.p or function(x, y) return {x = x, y = y} end
local WHITE, RED, BLUE = {r = 255, g = 255, b = 255, a = 255}, {r = 255, g = 0, b = 0, a = 255}, {r = 0, g = 0, b = 255, a = 255}

-- The font the engine's unit test measures with FreeType on its own.
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
director:mainLoop(1 / 60)

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_labels/"
cc.FileUtils:getInstance():createDirectory(dir)
local function write(name, text)
    local f = assert(io.open(dir .. name, "wb"))
    f:write(text)
    f:close()
end
local function image(name, w, h)
    local pixels = {}
    for i = 1, w * h do pixels[i] = {255, 255, 255, 255} end
    png.write_file(dir .. name, png.make_png(w, h, 4, pixels))
end
-- Character maps: 10 x 10 cells, 96 from " " in chars.png, eight from "0" in digits.png.
image("chars.png", 160, 60)
image("digits.png", 40, 20)
image("page.png", 64, 64)
write("font.fnt", table.concat({
    'info face="Test" size=20 bold=0 italic=0',
    "common lineHeight=24 base=18 scaleW=64 scaleH=64 pages=1",
    'page id=0 file="page.png"',
    "chars count=3",
    "char id=65 x=0 y=0 width=10 height=12 xoffset=1 yoffset=6 xadvance=11 page=0 chnl=15",
    "char id=86 x=10 y=0 width=10 height=12 xoffset=0 yoffset=6 xadvance=10 page=0 chnl=15",
    "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15",
    "kernings count=1",
    "kerning first=65 second=86 amount=-3", ""}, "\n"))
local texture = director:getTextureCache():addImage(dir .. "chars.png")

-- TrueType: "Hello" at 24 px is 62 x 28, the advances, kerning and line height FreeType
-- gives for the font (tests/engine/test_labels.cpp computes them from the file).
local hello = cc.Label:createWithTTF("Hello", FONT, 24)
size_is("Hello at 24", hello:getContentSize(), 62, 28)
check("line height", hello:getLineHeight(), 28)
check("letters", hello:getStringLength(), 5)
check("kerned pairs", cc.Label:createWithTTF("AVATAR WAVE", FONT, 24):getContentSize().width, 167)
local boxed = cc.Label:createWithTTF("Hello", FONT, 24, cc.size(100, 40), 2, 1)
size_is("loose form dimensions", boxed:getContentSize(), 100, 40)
check("loose form alignments", boxed:getHorizontalAlignment() * 10 + boxed:getVerticalAlignment(), 21)
local configured = cc.Label:createWithTTF({fontFilePath = FONT, fontSize = 24}, "Hello")
check("configuration form alignment", configured:getHorizontalAlignment(), 1)
check("configuration form line width", configured:getMaxLineWidth(), 0)
check("configuration kept", configured:getTTFConfig().fontSize, 24)
check("no font", cc.Label:createWithTTF("x", dir .. "none.ttf", 24), nil)
raises("createWithTTF count", count_error("cc.Label:createWithTTF", 1, 2, true), cc.Label.createWithTTF, cc.Label, {})

local label = cc.Label:create()
check("initWithTTF configuration and int", label:initWithTTF({fontFilePath = FONT, fontSize = 12}, "ab", 2), true)
check("initWithTTF alignment", label:getHorizontalAlignment(), 2)
check("initWithTTF strings", label:initWithTTF("abc", FONT, 12, cc.size(50, 20)), true)
size_is("initWithTTF dimensions", label:getDimensions(), 50, 20)
check("initWithTTF text", label:getString(), "abc")
raises("initWithTTF count", count_error("cc.Label:initWithTTF", 1, 3), label.initWithTTF, label, "x")
raises("initWithTTF receiver", receiver("lua_cc_Label_initWithTTF"),
    cc.Label.initWithTTF, cc.Node:create(), "a", FONT, 12)
check("setTTFConfig refused", label:setTTFConfig({fontFilePath = dir .. "none.ttf", fontSize = 12}), false)
check("setTTFConfig", label:setTTFConfig({fontFilePath = FONT, fontSize = 24}), true)
check("getFontAtlas has no Lua type", label:getFontAtlas(), nil)

-- Wrapping in a character map, every letter 10 wide: (text, width, wrap, anywhere) -> lines, height.
local function charmap(text)
    local l = cc.Label:createWithCharMap(dir .. "chars.png", 10, 10, 32)
    l:setString(text)
    return l
end
for _, c in ipairs({
    {"aaa bbb", 50, true, false, 2},
    {"aaa bbb", 70, true, false, 1},
    {"aaaaaaa", 50, true, false, 2},
    {"aa bbbbbbb", 50, true, false, 3},
    {"aaa bbb", 50, true, true, 2},
    {"aaa bbb", 50, false, false, 1},
    {"a\nb\nc", 0, true, false, 3},
}) do
    local l = charmap(c[1])
    l:enableWrap(c[3])
    l:setLineBreakWithoutSpace(c[4])
    l:setDimensions(c[2], 0)
    local name = string.format("%q in %d", c[1], c[2])
    check(name .. " lines", l:getStringNumLines(), c[5])
    check(name .. " height", l:getContentSize().height, 10 * c[5])
    check(name .. " wrap flag", l:isWrapEnabled(), c[3])
end
local wrapped = charmap("aaa bbb")
wrapped:setDimensions(50, 0)
at("second line starts at the left", wrapped:getLetter(4), 5, 5)
at("first line on top", wrapped:getLetter(0), 5, 15)
check("no sprite for a space", wrapped:getLetter(3), nil)
check("no sprite past the text", wrapped:getLetter(7), nil)

-- Alignment in a 100 x 50 box: centre of letter 0 (line "ab") and letter 3 (line "abcd").
local aligned = charmap("ab\nabcd")
aligned:setDimensions(100, 50)
for _, c in ipairs({{0, 0, 5, 45, 5, 35}, {1, 1, 45, 30, 35, 20}, {2, 2, 85, 15, 65, 5}}) do
    aligned:setAlignment(c[1], c[2])
    at("alignment " .. c[1] .. c[2] .. " line 1", aligned:getLetter(0), c[3], c[4])
    at("alignment " .. c[1] .. c[2] .. " line 2", aligned:getLetter(3), c[5], c[6])
end
aligned:setHorizontalAlignment(0)
check("setHorizontalAlignment keeps the vertical", aligned:getVerticalAlignment(), 2)
aligned:setVerticalAlignment(1)
check("setVerticalAlignment keeps the horizontal", aligned:getHorizontalAlignment(), 0)
aligned:setAlignment(1)
check("setAlignment(h) keeps the vertical", aligned:getVerticalAlignment() * 10 + aligned:getTextAlignment(), 11)
aligned:setWidth(80)
size_is("setWidth keeps the height", aligned:getDimensions(), 80, 50)
aligned:setHeight(30)
check("setHeight keeps the width", aligned:getWidth() .. " " .. aligned:getHeight(), "80 30")

-- Overflow: CLAMP hides letters outside, SHRINK scales down, RESIZE_HEIGHT follows the text.
local clamped = charmap("abcdef")
clamped:enableWrap(false)
clamped:setDimensions(30, 10)
clamped:setOverflow(1)
check("clamp keeps what fits", clamped:getLetter(2):isVisible(), true)
check("clamp hides the rest", clamped:getLetter(3):isVisible(), false)
check("overflow", clamped:getOverflow(), 1)
clamped:setOverflow(2)
at("shrink halves the letters", clamped:getLetter(5), 27.5, 7.5)
check("shrunk letters show", clamped:getLetter(3):isVisible(), true)
local resized = charmap("aaa bbb ccc")
resized:setDimensions(30, 5)
resized:setOverflow(3)
size_is("resize height", resized:getContentSize(), 30, 30)
check("resized dimensions", resized:getHeight(), 30)

-- A bitmap font with kerning: "AVA" is 11 - 3 + 10 + 11 wide, 24 high.
local bm = cc.Label:createWithBMFont(dir .. "font.fnt", "AVA")
size_is("bitmap font", bm:getContentSize(), 29, 24)
check("bitmap font size", bm:getBMFontSize(), 20)
check("bitmap font path", bm:getBMFontFilePath(), dir .. "font.fnt")
local v = bm:getLetter(1)
at("kerned letter", v, 13, 12)
check("letter cell", string.format("%g %g %g %g", v:getTextureRect().x, v:getTextureRect().y, v:getTextureRect().width,
    v:getTextureRect().height), "10 0 10 12")
bm:setBMFontSize(40)
size_is("bitmap font at 40", bm:getContentSize(), 58, 48)
at("letter follows", v, 26, 24)
check("setBMFontFilePath", bm:setBMFontFilePath(dir .. "font.fnt"), true)
check("setBMFontFilePath size", bm:setBMFontFilePath(dir .. "font.fnt", cc.p(0, 0), 20), true)
bm:setAdditionalKerning(2)
check("additional kerning", bm:getContentSize().width, 35)
check("additional kerning kept", bm:getAdditionalKerning(), 2)
bm:setString("A\nA")
bm:setLineHeight(30)
bm:setLineSpacing(5)
check("line height and spacing", bm:getContentSize().height, 65)
check("line height kept", bm:getLineHeight() .. " " .. bm:getLineSpacing(), "30 5")
check("missing bitmap font", cc.Label:createWithBMFont(dir .. "none.fnt", "A"), nil)
check("bitmap font defaults", cc.Label:createWithBMFont(dir .. "font.fnt", "A"):getHorizontalAlignment(), 0)
raises("createWithBMFont count", count_error("cc.Label:createWithBMFont", 6, 2, true),
    cc.Label.createWithBMFont, cc.Label, dir .. "font.fnt", "A", 0, 0, cc.p(0, 0), 1)

-- System fonts are measured with the fallback TrueType font.
local sys = cc.Label:createWithSystemFont("Hello", "Arial", 24)
size_is("system font", sys:getContentSize(), 62, 28)
check("system font name", sys:getSystemFontName() .. " " .. sys:getSystemFontSize(), "Arial 24")
sys:setSystemFontSize(12)
check("system font size", sys:getContentSize().width, 29)
sys:setSystemFontName("Helvetica"):requestSystemFontRefresh()
check("system font renamed", sys:getSystemFontName(), "Helvetica")
local sysBox = cc.Label:createWithSystemFont("a", "Arial", 12, cc.size(40, 20), 1, 2)
size_is("system font box", sysBox:getContentSize(), 40, 20)
check("system font alignments", sysBox:getHorizontalAlignment() * 10 + sysBox:getVerticalAlignment(), 12)
raises("createWithSystemFont count", count_error("cc.Label:createWithSystemFont", 2, 3, true),
    cc.Label.createWithSystemFont, cc.Label, "a", "Arial")
-- Characters the font lacks come from a fallback font: WenQuanYi Micro Hei's 24-point
-- ideographs are 24 wide each.
check("CJK width", cc.Label:createWithSystemFont("你好", "Arial", 24):getContentSize().width, 48)
check("CJK beside Latin", cc.Label:createWithSystemFont("Hello你好", "Arial", 24):getContentSize().width, 62 + 48)

-- Texture2D:initWithString paints the text: "Hello" at 24 is 62 x 28 pixels.
local painted = cc.Texture2D:new()
check("initWithString paints", painted:initWithString("Hello", "Arial", 24), true)
check("painted size", painted:getPixelsWide() .. " x " .. painted:getPixelsHigh(), "62 x 28")
check("initWithString of nothing", cc.Texture2D:new():initWithString("", "Arial", 24), false)
local defined = cc.Texture2D:new()
check("initWithString definition", defined:initWithString("Hi", {fontName = FONT, fontSize = 24}), true)
check("definition height", defined:getPixelsHigh(), 28)

-- Effects are kept; the shadow's defaults are black, (2, -2), blur 0.
local e = cc.Label:createWithTTF("a", FONT, 12)
e:enableShadow()
local shadow = e:getShadowColor()
check("shadow defaults", string.format("%g %g %g %g / %g %g / %g", shadow.r, shadow.g, shadow.b, shadow.a,
    e:getShadowOffset().width, e:getShadowOffset().height, e:getShadowBlurRadius()), "0 0 0 1 / 2 -2 / 0")
e:enableShadow(RED, cc.size(3, 4), 5)
check("shadow", string.format("%g %g %g", e:getShadowColor().r, e:getShadowOffset().width, e:getShadowBlurRadius()), "1 3 5")
check("shadow on", e:isShadowEnabled(), true)
e:enableOutline(BLUE, 2)
e:enableOutline(BLUE)
check("outline", e:getLabelEffectType() .. " " .. e:getOutlineSize() .. " " .. e:getEffectColor().b, "1 2 1")
e:enableGlow(RED)
check("glow", e:getLabelEffectType() .. " " .. e:getEffectColor().r, "3 1")
e:disableEffect(2)
check("shadow off", e:isShadowEnabled(), false)
check("glow stays", e:getLabelEffectType(), 3)
e:enableItalics():enableBold():enableUnderline():enableStrikethrough():disableEffect()
check("all off", e:getLabelEffectType(), 0)
raises("disableEffect count", count_error("cc.Label:disableEffect", 1, 0), e.disableEffect, e, "x")
e:setTextColor(RED)
check("text colour", e:getTextColor().g .. " " .. e:getTextColor().a, "0 255")
e:setBlendFunc({src = 770, dst = 771})
check("blend", e:getBlendFunc().src .. " " .. e:getBlendFunc().dst, "770 771")
e:setClipMarginEnabled(false)
check("clip margin", e:isClipMarginEnabled(), false)
check("setScaleFactor returns its argument", cc.Label:setScaleFactor(2), 2)
check("setScaleFactorEnabled returns its argument", cc.Label:setScaleFactorEnabled(false), false)
raises("setString conversion", invalid("lua_cc_Label_setString"), e.setString, e, {})

-- Invalid UTF-8 shows its valid part; the text reads back as set.
e:setString("ab\255cd")
check("valid part", e:getStringLength(), 2)
check("text as set", e:getString(), "ab\255cd")
e:setMaxLineWidth(30)
check("max line width", e:getMaxLineWidth(), 30)
check("updateContent chains", e:updateContent(), e)

-- Letters are children; removing all children lets them go.
local lettered = cc.Label:createWithTTF("ab", FONT, 12)
local a = lettered:getLetter(0)
check("letter is a child", lettered:getChildrenCount(), 1)
check("same letter again", lettered:getLetter(0), a)
lettered:removeAllChildrenWithCleanup(true)
check("letters gone", lettered:getChildrenCount(), 0)
check("a new letter", lettered:getLetter(0) ~= nil and lettered:getChildrenCount(), 1)

-- Character maps from a texture, an image file and a property file (docs/formats/character-map.md):
-- map.plist names digits.png beside it, 10 x 10 cells from "0"; wide.plist the same with 20 x 10
-- cells; bad.plist a cell width of 0.
local function charmap_file(name, width)
    write(name, '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>' ..
        "<key>format</key><string>character-map</string><key>version</key><integer>1</integer>" ..
        "<key>image</key><string>digits.png</string><key>cellWidth</key><integer>" .. width .. "</integer>" ..
        "<key>cellHeight</key><integer>10</integer><key>firstCharacter</key><integer>48</integer></dict></plist>\n")
end
charmap_file("map.plist", 10)
charmap_file("wide.plist", 20)
charmap_file("bad.plist", 0)
check("char map from texture", cc.Label:createWithCharMap(texture, 10, 10, 32):setString("ab"):getContentSize().width, 20)
check("char map property file", cc.Label:createWithCharMap(dir .. "map.plist"):setString("012"):getContentSize().width, 30)
check("char map bad property file", cc.Label:createWithCharMap(dir .. "bad.plist"), nil)
check("char map missing property file", cc.Label:createWithCharMap(dir .. "none.plist"), nil)
raises("createWithCharMap count", count_error("cc.Label:createWithCharMap", 2, 1, "overloads"),
    cc.Label.createWithCharMap, cc.Label, texture, 10)
check("setCharMap texture", label:setCharMap(texture, 10, 10, 32), true)
check("setCharMap file", label:setCharMap(dir .. "chars.png", 10, 10, 32), true)
local mapped = cc.Label:create()
check("setCharMap property file", mapped:setCharMap(dir .. "wide.plist"), true)
check("setCharMap property file cells", mapped:setString("01"):getContentSize().width, 40)
check("setCharMap bad property file", mapped:setCharMap(dir .. "bad.plist"), false)
check("setCharMap bad file keeps the map", mapped:setString("012"):getContentSize().width, 60)
raises("setCharMap table", count_error("cc.Label:setCharMap", 1, 1), label.setCharMap, label, {})

-- The fixed-width character-map label: one cell per character the map has.
local digits = cc.LabelAtlas:_create("0129", dir .. "digits.png", 10, 10, 48)
size_is("label atlas", digits:getContentSize(), 40, 10)
check("label atlas quads", digits:getQuadsToDraw(), 3)
check("label atlas text", digits:getString(), "0129")
digits:setString("7")
check("label atlas new text", digits:getQuadsToDraw() .. " " .. digits:getContentSize().width, "1 10")
check("label atlas empty", tolua.type(cc.LabelAtlas:_create()), "cc.LabelAtlas")
local fromFile = cc.LabelAtlas:_create("0129", dir .. "map.plist")
check("label atlas property file", fromFile:getQuadsToDraw() .. " " .. fromFile:getContentSize().width, "3 40")
check("label atlas bad property file", cc.LabelAtlas:_create("1", dir .. "bad.plist"), nil)
raises("label atlas create count", count_error("cc.LabelAtlas:create", 3, 2, "overloads"),
    cc.LabelAtlas._create, cc.LabelAtlas, "1", "x", 1)
local blank = cc.LabelAtlas:new()
check("initWithString file", blank:initWithString("12", dir .. "digits.png", 10, 10, 48), true)
check("initWithString texture", blank:initWithString("1", director:getTextureCache():addImage(dir .. "digits.png"), 10, 10, 48), true)
check("initWithString property file", blank:initWithString("12", dir .. "wide.plist"), true)
check("initWithString property file cells", blank:getContentSize().width, 40)
check("initWithString bad property file", blank:initWithString("1", dir .. "bad.plist"), false)

-- The tile-atlas node.
local node = cc.AtlasNode:create(dir .. "digits.png", 10, 10, 5)
check("atlas node quads", node:getQuadsToDraw(), 5)
check("atlas node texture", tolua.type(node:getTexture()), "cc.Texture2D")
check("texture atlas has no Lua type", node:getTextureAtlas(), nil)
node:setTextureAtlas(nil)
raises("setTextureAtlas takes only nil", invalid("lua_cc_AtlasNode_setTextureAtlas"), node.setTextureAtlas, node, {})
node:setQuadsToDraw(2):updateAtlasValues()
check("setQuadsToDraw", node:getQuadsToDraw(), 2)
node:setBlendFunc({src = 1, dst = 0})
check("atlas blend", node:getBlendFunc().dst, 0)
node:setTexture(texture)
check("setTexture", node:getTexture(), texture)
check("initWithTileFile", cc.AtlasNode:new():initWithTileFile(dir .. "digits.png", 10, 10, 1), true)
check("initWithTexture", cc.AtlasNode:new():initWithTexture(texture, 10, 10, 1), true)
check("missing tile file", cc.AtlasNode:create(dir .. "none.png", 10, 10, 1), nil)
raises("atlas node create count", count_error("cc.AtlasNode:create", 1, 4, true), cc.AtlasNode.create, cc.AtlasNode, "x")

-- Drawn labels survive frames on the scene.
local scene = director:getRunningScene()
scene:addChild(hello)
scene:addChild(digits)
director:mainLoop(1 / 60)
check("label kept on the scene", hello:getString(), "Hello")

for _, name in ipairs({"chars.png", "digits.png", "page.png", "font.fnt"}) do os.remove(dir .. name) end
os.remove(dir)
checks.finish("bindings_cc_labels")
