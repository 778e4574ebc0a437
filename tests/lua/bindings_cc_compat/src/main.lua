-- The compatibility layer: CCPoint, CCRect, CCSize, CCArray, CCString, the old labels,
-- the kmGL matrix-stack functions and tolua.cast.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local function raises_like(name, pattern, f, ...)
    local ok, err = pcall(f, ...)
    if ok then
        fail(name, "no error, want " .. pattern)
    elseif not tostring(err):find(pattern, 1, true) then
        fail(name, "error " .. string.format("%q", tostring(err)) .. ", want " .. pattern)
    end
end
-- tolua++ adds the failed argument to the row's text.
local function raises_row(name, row, f, ...)
    raises_like(name, "error in function '" .. row .. "'.\n     argument #", f, ...)
end
local function fields(name, got, want)
    if type(got) ~= "table" then return fail(name, "got " .. tostring(got) .. ", want a table") end
    for k, v in pairs(want) do check(name .. "." .. k, got[k], v) end
    for k in pairs(got) do
        if want[k] == nil then fail(name, "unexpected field " .. tostring(k)) end
    end
end
local function frames(n)
    for _ = 1, n do cc.Director:getInstance():mainLoop(1 / 60) end
end

local ok, err = pcall(function()

-- Value classes: the class table called, new and new_local give plain tables.
local values = {
    {"CCPoint(3, 4)", CCPoint(3, 4), {x = 3, y = 4}},
    {"CCPoint:new(3, 4)", CCPoint:new(3, 4), {x = 3, y = 4}},
    {"CCPoint:new_local(3, 4)", CCPoint:new_local(3, 4), {x = 3, y = 4}},
    {"CCPoint:new()", CCPoint:new(), {x = 0, y = 0}},
    {"CCPoint()", CCPoint(), {x = 0, y = 0}},
    {"CCRect(1, 2, 3, 4)", CCRect(1, 2, 3, 4), {x = 1, y = 2, width = 3, height = 4}},
    {"CCRect:new()", CCRect:new(), {x = 0, y = 0, width = 0, height = 0}},
    {"CCSize(5, 6)", CCSize(5, 6), {width = 5, height = 6}},
    {"CCSize:new_local()", CCSize:new_local(), {width = 0, height = 0}},
    {"CCPoint(0.1, -2)", CCPoint(0.5, -2), {x = 0.5, y = -2}},
}
for _, case in ipairs(values) do fields(case[1], case[2], case[3]) end
check("CCPoint gives no userdata", type(CCPoint(1, 2)), "table")
raises_row("CCPoint:new(1)", "new", CCPoint.new, CCPoint, 1)
raises_row("CCRect with three numbers", "new", CCRect, 1, 2, 3)
raises_row("CCSize with a string", "new", CCSize, "a", 2)
raises_row("CCPoint with three numbers", "new", CCPoint, 1, 2, 3)

-- CCString: conversions and comparisons.
local function str(text) return CCString:create(text) end
local strings = {
    {"intValue", str("12"):intValue(), 12},
    {"intValue of text", str("x7"):intValue(), 0},
    {"uintValue", str("40"):uintValue(), 40},
    {"floatValue", str("2.5"):floatValue(), 2.5},
    {"doubleValue", str("0.125"):doubleValue(), 0.125},
    {"boolValue", str("yes"):boolValue(), true},
    {"boolValue 0", str("0"):boolValue(), false},
    {"boolValue false", str("false"):boolValue(), false},
    {"boolValue empty", str(""):boolValue(), false},
    {"getCString", str("hello"):getCString(), "hello"},
    {"length", str("hello"):length(), 5},
    {"compare equal", str("abc"):compare("abc"), 0},
    {"compare less", str("abc"):compare("abd") < 0, true},
    {"compare more", str("b"):compare("a") > 0, true},
    {"isEqual nil", str("a"):isEqual(nil), false},
    {"createWithData", CCString:createWithData("abc", 2):getCString(), "ab"},
    {"createWithData past the end", CCString:createWithData("abc", 99):getCString(), "abc"},
    {"createWithData negative", CCString:createWithData("abc", -1):getCString(), ""},
    {"createWithData keeps zero bytes", CCString:createWithData("a\0b", 3):length(), 3},
    {"missing file", CCString:createWithContentsOfFile("no/such/file.txt"), nil},
    {"tolua type", tolua.type(str("x")), "CCString"},
}
for _, case in ipairs(strings) do check(case[1], case[2], case[3]) end
raises_row("isEqual with a CCString", "isEqual", function() return str("a"):isEqual(str("a")) end)
raises_row("intValue with an argument", "intValue", function() return str("1"):intValue(2) end)
raises_row("create without text", "create", CCString.create, CCString)
raises_row("createWithData without length", "createWithData", CCString.createWithData, CCString, "abc")
raises_like("getCString on nil", "invalid 'self' in function 'getCString'", CCString.getCString, nil)

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_compat/"
cc.FileUtils:getInstance():createDirectory(dir)
local function write(name, text)
    local f = assert(io.open(dir .. name, "wb"))
    f:write(text)
    f:close()
end
write("text.txt", "from a file")
check("createWithContentsOfFile", CCString:createWithContentsOfFile(dir .. "text.txt"):getCString(), "from a file")

-- CCArray: objects keep their own Lua types; indices are checked.
local a, b, c = cc.Sprite:create(), cc.Node:create(), cc.Sprite:create()
local arr = CCArray:create()
check("tolua type", tolua.type(arr), "CCArray")
check("empty count", arr:count(), 0)
check("empty lastObject", arr:lastObject(), nil)
check("empty randomObject", arr:randomObject(), nil)
arr:addObject(a)
check("count 1", arr:count(), 1)
check("objectAtIndex(0)", arr:objectAtIndex(0), a)
check("element type", tolua.type(arr:objectAtIndex(0)), "cc.Sprite")
check("lastObject", arr:lastObject(), a)
check("randomObject of one", arr:randomObject(), a)
check("addObject returns nothing", select("#", arr:addObject(b)), 0)
arr:insertObject(c, 1)
local function order(name, array, want)
    local got = {}
    for i = 0, array:count() - 1 do
        local o = array:objectAtIndex(i)
        got[#got + 1] = o == a and "a" or o == b and "b" or o == c and "c" or tostring(o)
    end
    check(name, table.concat(got, ","), want)
end
order("insert at 1", arr, "a,c,b")
check("indexOfObject", arr:indexOfObject(b), 2)
check("containsObject", arr:containsObject(c), true)
check("a retained by the array", a:getReferenceCount(), 2)
arr:exchangeObjectAtIndex(0, 2)
order("exchange at indices", arr, "b,c,a")
arr:exchangeObject(b, a)
order("exchange objects", arr, "a,c,b")
arr:reverseObjects()
order("reversed", arr, "b,c,a")
arr:replaceObjectAtIndex(1, b)
order("replaced", arr, "b,b,a")
check("c released by the replacement", c:getReferenceCount(), 1)
arr:fastRemoveObjectAtIndex(0)
order("fast remove moves the last", arr, "a,b")
local copy = CCArray:createWithArray(arr)
check("copy is equal", copy:isEqualToArray(arr), true)
copy:removeLastObject()
check("shorter copy differs", copy:isEqualToArray(arr), false)
copy:removeAllObjects()
local single = CCArray:createWithObject(c)
check("createWithObject", single:lastObject(), c)
single:removeAllObjects()
local texts = CCArray:create()
texts:addObject(str("x"))
local texts2 = CCArray:createWithObject(str("x"))
check("equal strings make equal arrays", texts:isEqualToArray(texts2), true)
check("capacity", CCArray:createWithCapacity(8):capacity() >= 8, true)
arr:addObjectsFromArray(arr)
order("added from itself", arr, "a,b,a,b")
local onlyA = CCArray:createWithObject(a)
arr:removeObjectsInArray(onlyA)
onlyA:removeAllObjects()
order("removed in array", arr, "b,a,b")
arr:fastRemoveObject(b)
check("fast remove object", arr:count(), 2)
arr:removeAllObjects()
check("all removed", arr:count(), 0)
check("a let go by the array", a:getReferenceCount(), 1)
arr:reduceMemoryFootprint()

-- The release flag: false hands the array's reference to the caller.
local d = cc.Sprite:create()
local alone = d:getReferenceCount()
local releases = {
    {"removeObject", function() arr:removeObject(d) end, alone},
    {"removeObject false", function() arr:removeObject(d, false) end, alone + 1},
    {"removeObject true", function() arr:removeObject(d, true) end, alone},
    {"removeObjectAtIndex", function() arr:removeObjectAtIndex(0) end, alone},
    {"removeObjectAtIndex false", function() arr:removeObjectAtIndex(0, false) end, alone + 1},
    {"removeLastObject false", function() arr:removeLastObject(false) end, alone + 1},
    {"removeLastObject", function() arr:removeLastObject() end, alone},
    {"replaceObjectAtIndex false", function() arr:replaceObjectAtIndex(0, c, false); arr:removeAllObjects() end, alone + 1},
}
for _, case in ipairs(releases) do
    arr:addObject(d)
    case[2]()
    check(case[1] .. " reference count", d:getReferenceCount(), case[3])
    check(case[1] .. " leaves the array empty", arr:count(), 0)
    -- The reference handed over goes back where it belongs.
    if d:getReferenceCount() > alone then d:release() end
end

-- Indices past the end are refused with an error, never read.
arr:addObject(a)
local indexErrors = {
    {"objectAtIndex past the end", "objectAtIndex", function() return arr:objectAtIndex(1) end},
    {"objectAtIndex negative", "objectAtIndex", function() return arr:objectAtIndex(-1) end},
    {"objectAtIndex huge", "objectAtIndex", function() return arr:objectAtIndex(2 ^ 63) end},
    {"objectAtIndex nan", "objectAtIndex", function() return arr:objectAtIndex(0 / 0) end},
    {"insertObject past the end", "insertObject", function() arr:insertObject(b, 2) end},
    {"removeObjectAtIndex", "removeObjectAtIndex", function() arr:removeObjectAtIndex(5) end},
    {"fastRemoveObjectAtIndex", "fastRemoveObjectAtIndex", function() arr:fastRemoveObjectAtIndex(1) end},
    {"exchangeObjectAtIndex", "exchangeObjectAtIndex", function() arr:exchangeObjectAtIndex(0, 1) end},
    {"replaceObjectAtIndex", "replaceObjectAtIndex", function() arr:replaceObjectAtIndex(1, b) end},
}
for _, case in ipairs(indexErrors) do
    raises_like(case[1], "out of range in function '" .. case[2] .. "'", case[3])
end
check("index error text", select(2, pcall(arr.objectAtIndex, arr, 3)),
    "index 3 out of range in function 'objectAtIndex': the array holds 1 objects")
arr:insertObject(b, 1)
order("insert at the end", arr, "a,b")

raises_row("count with an argument", "count", function() return arr:count(1) end)
raises_row("addObject of a number", "addObject", function() arr:addObject(1) end)
raises_row("objectAtIndex of a string", "objectAtIndex", function() return arr:objectAtIndex("x") end)
raises_row("create on an object", "create", CCArray.create, arr)
raises_like("count on nil", "invalid 'self' in function 'count'", CCArray.count, nil)
check("no cc.Ref base", CCArray.retain, nil)

write("list.plist", [[<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>one</string><integer>2</integer><array><string>x</string></array></array></plist>]])
local fromFile = CCArray:createWithContentsOfFile(dir .. "list.plist")
check("file array count", fromFile and fromFile:count(), 3)
if fromFile then
    check("file text", tolua.cast(fromFile:objectAtIndex(0), "CCString"):getCString(), "one")
    check("file number as text", tolua.cast(fromFile:objectAtIndex(1), "CCString"):intValue(), 2)
    check("file nested array", tolua.cast(fromFile:objectAtIndex(2), "CCArray"):count(), 1)
end
check("missing array file", CCArray:createWithContentsOfFile(dir .. "none.plist"), nil)

-- tolua.cast: class names through the maps, Lua types as given, old names shortened.
local holder = CCArray:createWithObject(a)
local fromArray = holder:objectAtIndex(0)
local casts = {
    {"class name", tolua.cast(fromArray, "Sprite"), a},
    {"Lua type", tolua.cast(fromArray, "cc.Sprite"), a},
    {"base type", tolua.cast(fromArray, "cc.Node"), a},
    {"old name", tolua.cast(fromArray, "CCSprite"), a},
    {"old base name", tolua.cast(fromArray, "CCNode"), a},
    {"nil object", tolua.cast(nil, "cc.Sprite"), nil},
    {"no type name", tolua.cast(a, nil), nil},
    {"unknown type", tolua.cast(a, "NoSuchType"), nil},
    {"another class", tolua.cast(a, "cc.Director"), nil},
    {"a subclass it is not", tolua.cast(b, "cc.Sprite"), nil},
}
for _, case in ipairs(casts) do check("cast " .. case[1], case[2], case[3]) end
check("cast keeps the sprite's type", tolua.type(tolua.cast(a, "cc.Node")), "cc.Sprite")
check("wrong cast leaves the object as it was", tolua.type(b), "cc.Node")
check("CCString cast", tolua.cast(str("q"), "CCString"):getCString(), "q")
check("CCArray cast", tolua.cast(holder, "CCArray"):count(), 1)
check("the cast is the replacement", debug.getinfo(tolua.cast, "S").what, "C")
check("tolua.type still there", type(tolua.type), "function")

-- The matrix stack: push and pop balance on the director's model-view stack.
local director = cc.Director:getInstance()
local MV = 0
local function matrix(name, want)
    local got = director:getMatrix(MV)
    for i = 1, 16 do near(name .. "[" .. i .. "]", got[i], want[i]) end
end
local I = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
local before = director:getMatrix(MV)
kmGLPushMatrix()
kmGLTranslatef(1, 2, 3)
local moved = {}
for i = 1, 16 do moved[i] = before[i] end
moved[13] = before[1] * 1 + before[5] * 2 + before[9] * 3 + before[13]
moved[14] = before[2] * 1 + before[6] * 2 + before[10] * 3 + before[14]
moved[15] = before[3] * 1 + before[7] * 2 + before[11] * 3 + before[15]
matrix("translated", moved)
kmGLPushMatrix()
local M = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}
kmGLLoadMatrix(M)
matrix("loaded", M)
kmGLLoadMatrix({9, 8})
matrix("short table keeps the rest", {9, 8, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
kmGLPopMatrix()
matrix("popped to translated", moved)
kmGLPopMatrix()
matrix("balanced", before)
raises("pop on the bottom matrix", "kmGLPopMatrix: no pushed matrix to pop", kmGLPopMatrix)
matrix("failed pop changes nothing", before)
raises_row("LoadMatrix with a string", "kmGLLoadMatrix", kmGLLoadMatrix, {1, "x"})
raises_row("LoadMatrix of a number", "kmGLLoadMatrix", kmGLLoadMatrix, 1)
raises_like("LoadMatrix of 17", "a matrix has 16 numbers, the table has 17", kmGLLoadMatrix,
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1})
raises_row("Translatef of two", "kmGLTranslatef", kmGLTranslatef, 1, 2)
raises_row("PushMatrix with an argument", "kmGLPushMatrix", kmGLPushMatrix, 1)
local pushed = 0
local full = false
for _ = 1, 2000 do
    local ok = pcall(kmGLPushMatrix)
    if not ok then full = true break end
    pushed = pushed + 1
end
check("push stops at the limit", full, true)
for _ = 1, pushed do kmGLPopMatrix() end
matrix("all popped", before)

-- Old labels: real labels underneath, sized by the same font metrics as cc.Label.
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local function size_of(node) local s = node:getContentSize() return string.format("%g x %g", s.width, s.height) end
local pagePixels = {}
for i = 1, 64 * 64 do pagePixels[i] = {255, 255, 255, 255} end
png.write_file(dir .. "page.png", png.make_png(64, 64, 4, pagePixels))
-- A bitmap font of its own: "A", "V" and the space.
write("font.fnt", table.concat({
    'info face="Old" size=16', "common lineHeight=20 base=15 scaleW=64 scaleH=64 pages=1",
    'page id=0 file="page.png"', "chars count=3",
    "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=4 xadvance=9 page=0 chnl=15",
    "char id=86 x=8 y=0 width=9 height=10 xoffset=1 yoffset=4 xadvance=8 page=0 chnl=15",
    "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=4 page=0 chnl=15", ""}, "\n"))
local FNT = dir .. "font.fnt"

local bm = cc.LabelBMFont:create("AVA", FNT)
check("bitmap label type", tolua.type(bm), "cc.LabelBMFont")
check("bitmap label width beside cc.Label", size_of(bm), size_of(cc.Label:createWithBMFont(FNT, "AVA")))
check("bitmap label has a size", bm:getContentSize().width > 0, true)
check("bitmap label text", bm:getString(), "AVA")
check("bitmap label font", bm:getFntFile(), FNT)
check("bitmap create defaults: left aligned", tolua.cast(bm:getChildren()[1], "cc.Label"):getHorizontalAlignment(), 0)
check("setString returns nothing", select("#", bm:setString("AV AV")), 0)
check("setString resizes", size_of(bm), size_of(cc.Label:createWithBMFont(FNT, "AV AV")))
check("setString of a table returns nothing", select("#", bm:setString({})), 0)
check("setString of a table changes nothing", bm:getString(), "AV AV")
check("setWidth returns nothing", select("#", bm:setWidth(30)), 0)
local wrapped = cc.Label:createWithBMFont(FNT, "AV AV")
wrapped:setMaxLineWidth(30)
check("setWidth wraps as cc.Label does", size_of(bm), size_of(wrapped))
check("a call chain on setWidth fails", pcall(function() return bm:setWidth(0):getString() end), false)
bm:setAlignment(2)
check("setAlignment", tolua.cast(bm:getChildren()[1], "cc.Label"):getHorizontalAlignment(), 2)
bm:setOpacityModifyRGB(true)
check("opacity modifies RGB", bm:isOpacityModifyRGB(), true)
bm:setBlendFunc({src = 1, dst = 0})
local blend = bm:getBlendFunc()
check("blend func", blend.src .. " " .. blend.dst, "1 0")
raises("setBlendFunc of a number", "invalid arguments in function 'lua_cc_LabelBMFont_setBlendFunc'", bm.setBlendFunc, bm, 5)
check("getLetter", tolua.type(bm:getLetter(0)), "cc.Sprite")
check("getLetter of a string gives nothing", select("#", bm:getLetter("x")), 0)
bm:setFntFile(FNT, CCPoint(1, 2))
check("setFntFile keeps the font", bm:getFntFile(), FNT)
check("initWithString", cc.LabelBMFont:new():initWithString("A", FNT, 0, 1, CCPoint(0, 0)), true)
check("initWithString of a missing font", cc.LabelBMFont:new():initWithString("A", dir .. "none.fnt"), false)
check("create with every argument", cc.LabelBMFont:create("AV", FNT, 100, 1, CCPoint(0, 0)):getString(), "AV")
check("create of a missing font", cc.LabelBMFont:create("A", dir .. "none.fnt"), nil)
check("create without arguments", cc.LabelBMFont:create():getString(), "")
check("new", tolua.type(cc.LabelBMFont:new()), "cc.LabelBMFont")
raises("create with one string", count_error("cc.LabelBMFont:create", 1, 2, "overloads"), cc.LabelBMFont.create,
    cc.LabelBMFont, "A")
raises("create with a table font", count_error("cc.LabelBMFont:create", 2, 2, "overloads"), cc.LabelBMFont.create,
    cc.LabelBMFont, "A", {})
raises("new with an argument", count_error("cc.LabelBMFont:new", 1, 0), cc.LabelBMFont.new, cc.LabelBMFont, 1)
raises("setString count", count_error("cc.LabelBMFont:setString", 0, 1), bm.setString, bm)
raises("setFntFile count", count_error("cc.LabelBMFont:setFntFile", 0, 1), bm.setFntFile, bm)

-- LabelTTF: a system-font label.
local ttf = cc.LabelTTF:create("Hello", "Arial", 24)
check("TTF label type", tolua.type(ttf), "cc.LabelTTF")
check("TTF label size beside cc.Label", size_of(ttf), size_of(cc.Label:createWithSystemFont("Hello", "Arial", 24)))
check("TTF label has a size", ttf:getContentSize().width > 0, true)
check("create centres", ttf:getHorizontalAlignment(), 1)
check("create: top", ttf:getVerticalAlignment(), 0)
local dims = ttf:getDimensions()
check("create: no dimensions", dims.width .. " x " .. dims.height, "0 x 0")
local inited = cc.LabelTTF:new()
check("initWithString", inited:initWithString("Hello", "Arial", 24), true)
check("initWithString aligns left", inited:getHorizontalAlignment(), 0)
check("initWithString: top", inited:getVerticalAlignment(), 0)
check("font name and size", ttf:getFontName() .. " " .. ttf:getFontSize(), "Arial 24")
ttf:setFontSize(48)
check("a larger font makes a larger label", size_of(ttf), size_of(cc.Label:createWithSystemFont("Hello", "Arial", 48)))
ttf:setString("Hi")
check("setString", ttf:getString(), "Hi")
check("setString of a table changes nothing", select("#", ttf:setString({})) .. ttf:getString(), "0Hi")
ttf:setDimensions(CCSize(100, 50))
dims = ttf:getDimensions()
check("dimensions", dims.width .. " x " .. dims.height, "100 x 50")
check("dimensions size the label", size_of(ttf), "100 x 50")
ttf:setHorizontalAlignment(2)
ttf:setVerticalAlignment(1)
check("alignments", ttf:getHorizontalAlignment() .. " " .. ttf:getVerticalAlignment(), "2 1")
ttf:setFontName("Serif")
check("font name", ttf:getFontName(), "Serif")
check("enableShadow returns nothing", select("#", ttf:enableShadow(CCSize(2, -2), 0.5, 1)), 0)
ttf:enableStroke({r = 255, g = 0, b = 0}, 2)
ttf:setFontFillColor({r = 0, g = 0, b = 255})
local def = ttf:getTextDefinition()
check("definition font", def.fontName .. " " .. def.fontSize, "Serif 48")
check("definition alignments", def.fontAlignmentH .. " " .. def.fontAlignmentV, "2 1")
check("definition shadow", tostring(def.shadowEnabled) .. " " .. def.shadowOpacity .. " " .. def.shadowOffset.width, "true 0.5 2")
check("definition stroke", tostring(def.strokeEnabled) .. " " .. def.strokeSize .. " " .. def.strokeColor.r, "true 2 255")
check("definition fill", def.fontFillColor.b .. " " .. def.fontFillColor.r, "255 0")
ttf:disableShadow()
ttf:disableStroke(false)
def = ttf:getTextDefinition()
check("effects off", tostring(def.shadowEnabled) .. " " .. tostring(def.strokeEnabled), "false false")
check("setFlippedX returns nothing", select("#", ttf:setFlippedX(true)), 0)
ttf:setFlippedY(true)
ttf:setBlendFunc({src = 0x302, dst = 0x303})
check("TTF blend func", ttf:getBlendFunc().dst, 0x303)
raises("TTF setBlendFunc of a string", "invalid arguments in function 'lua_cc_LabelTTF_setBlendFunc'", ttf.setBlendFunc, ttf, "x")
local fromDef = cc.LabelTTF:createWithFontDefinition("Def", {fontName = "Arial", fontSize = 20, fontAlignmentH = 2})
check("createWithFontDefinition", fromDef:getString() .. " " .. fromDef:getFontSize() .. " " .. fromDef:getHorizontalAlignment(), "Def 20 2")
check("createWithFontDefinition size", size_of(fromDef), size_of(cc.Label:createWithSystemFont("Def", "Arial", 20)))
local viaDef = cc.LabelTTF:new()
check("initWithStringAndTextDefinition", viaDef:initWithStringAndTextDefinition("X", {fontName = "Arial", fontSize = 10}), true)
viaDef:setTextDefinition({fontName = "Arial", fontSize = 12, fontDimensions = CCSize(30, 20)})
check("setTextDefinition", viaDef:getFontSize() .. " " .. viaDef:getDimensions().width, "12 30")
check("create without arguments", cc.LabelTTF:create():getString(), "")
check("create with every argument", cc.LabelTTF:create("A", "Arial", 10, CCSize(20, 20), 2, 2):getVerticalAlignment(), 2)
raises("TTF create with two", count_error("cc.LabelTTF:create", 2, 3, "overloads"), cc.LabelTTF.create, cc.LabelTTF, "a", "Arial")
raises("createWithFontDefinition count", count_error("cc.LabelTTF:createWithFontDefinition", 1, 2, true),
    cc.LabelTTF.createWithFontDefinition, cc.LabelTTF, "a")
raises("enableShadow count", count_error("cc.LabelTTF:enableShadow", 1, 3), ttf.enableShadow, ttf, CCSize(1, 1))
raises("TTF new with an argument", count_error("cc.LabelTTF:new", 2, 0), cc.LabelTTF.new, cc.LabelTTF, 1, 2)
check("old labels are nodes", tolua.cast(ttf, "cc.Node"), ttf)
check("LabelTTF by class name", tolua.cast(tolua.cast(ttf, "cc.Node"), "LabelTTF"), ttf)
check("old label onto another class", tolua.cast(ttf, "cc.LabelBMFont"), nil)

-- Autoreleased like every created object: gone after the frame, and then refused.
frames(2)
raises_like("array gone with the frame", "invalid 'self' in function 'count'", holder.count, holder)
end)

if not ok then fail("fixture", err) end
checks.finish("bindings_cc_compat")
