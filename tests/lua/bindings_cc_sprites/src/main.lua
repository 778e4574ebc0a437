-- Sprites, sprite frames and sheets, batch nodes, animations, polygon info and progress timers.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local function static_overloads_error(name, argc, expected)
    return string.format("%s has wrong number of arguments: %d, was expecting %d", name, argc, expected)
end
local function invalid(binding) return "invalid arguments in function '" .. binding .. "'" end
local function frames(n, dt)
    for _ = 1, n do cc.Director:getInstance():mainLoop(dt or 1 / 60) end
end
local function rect_is(name, r, x, y, w, h)
    check(name, string.format("%g %g %g %g", r.x, r.y, r.width, r.height), string.format("%g %g %g %g", x, y, w, h))
end
local function size_is(name, s, w, h) check(name, string.format("%g %g", s.width, s.height), string.format("%g %g", w, h)) end
local function vec_is(name, v, x, y) check(name, string.format("%g %g", v.x, v.y), string.format("%g %g", x, y)) end

-- The value-table helpers a game's own scripts would define.
cc.rect = cc.rect or function(x, y, w, h) return {x = x, y = y, width = w, height = h} end
cc.p = cc.p or function(x, y) return {x = x, y = y} end
cc.size = cc.size or function(w, h) return {width = w, height = h} end

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_sprites/"
cc.FileUtils:getInstance():createDirectory(dir)

-- A 16 x 16 sheet texture and a 2 x 2 image of another texture.
local pixels = {}
for i = 1, 16 * 16 do pixels[i] = {i % 256, 0, 0, 255} end
png.write_file(dir .. "sheet.png", png.make_png(16, 16, 4, pixels))
png.write_file(dir .. "other.png", png.make_png(2, 2, 4, {pixels[1], pixels[2], pixels[3], pixels[4]}))

local function write(name, text)
    local f = assert(io.open(dir .. name, "wb"))
    f:write(text)
    f:close()
end
local function plist(body)
    return '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">' .. body .. '</plist>\n'
end
local function frame2(name, rect, rotated, offset, source)
    return "<key>" .. name .. "</key><dict><key>frame</key><string>" .. rect .. "</string><key>offset</key><string>"
        .. offset .. "</string><key>rotated</key><" .. tostring(rotated) .. "/><key>sourceSize</key><string>"
        .. source .. "</string></dict>"
end
local function metadata(format, texture)
    return "<key>metadata</key><dict><key>format</key><integer>" .. format .. "</integer>"
        .. (texture and ("<key>textureFileName</key><string>" .. texture .. "</string>") or "") .. "</dict>"
end
-- Format 2: a trimmed frame with an offset, a rotated one and a plain one.
write("sheet.plist", plist("<dict><key>frames</key><dict>"
    .. frame2("a.png", "{{0,0},{4,6}}", false, "{1,-1}", "{8,8}")
    .. frame2("b.png", "{{4,0},{6,4}}", true, "{0,0}", "{6,4}")
    .. frame2("c.png", "{{8,0},{4,4}}", false, "{0,0}", "{4,4}")
    .. "</dict>" .. metadata(2, "sheet.png") .. "</dict>"))
-- Format 3 with an alias, format 0 and 1 sheets, all on the same texture.
write("sheet3.plist", plist("<dict><key>frames</key><dict><key>d.png</key><dict>"
    .. "<key>textureRect</key><string>{{0,8},{4,4}}</string><key>spriteSize</key><string>{4,4}</string>"
    .. "<key>spriteOffset</key><string>{0,0}</string><key>spriteSourceSize</key><string>{4,4}</string>"
    .. "<key>textureRotated</key><false/><key>aliases</key><array><string>dee</string></array></dict></dict>"
    .. metadata(3, "sheet.png") .. "</dict>"))
write("sheet0.plist", plist("<dict><key>frames</key><dict><key>e.png</key><dict>"
    .. "<key>x</key><integer>8</integer><key>y</key><integer>8</integer><key>width</key><integer>2</integer>"
    .. "<key>height</key><integer>3</integer><key>offsetX</key><real>0.5</real><key>offsetY</key><real>0</real>"
    .. "<key>originalWidth</key><integer>-4</integer><key>originalHeight</key><integer>4</integer></dict></dict>"
    .. metadata(0, "sheet.png") .. "</dict>"))
write("sheet1.plist", plist("<dict><key>frames</key><dict>"
    .. frame2("f.png", "{{12,12},{4,4}}", true, "{0,0}", "{4,4}") .. "</dict>" .. metadata(1) .. "</dict>"))
-- A sheet reaching past its texture, and a plist that is no sheet.
write("far.plist", plist("<dict><key>frames</key><dict>"
    .. frame2("near.png", "{{0,0},{4,4}}", false, "{0,0}", "{4,4}")
    .. frame2("far.png", "{{14,0},{4,4}}", false, "{0,0}", "{4,4}")
    .. "</dict>" .. metadata(2, "sheet.png") .. "</dict>"))
write("rotated_far.plist", plist("<dict><key>frames</key><dict>"
    .. frame2("tall.png", "{{10,0},{2,8}}", true, "{0,0}", "{2,8}")
    .. "</dict>" .. metadata(2, "sheet.png") .. "</dict>"))
write("plain.plist", plist("<dict><key>name</key><string>x</string></dict>"))

local ok, err = pcall(function()

local cache = cc.SpriteFrameCache:getInstance()
check("getInstance", tolua.type(cache), "cc.SpriteFrameCache")
check("getInstance is one", cache, cc.SpriteFrameCache:getInstance())

-- Sheets in the four formats.
check("addSpriteFrames", cache:addSpriteFrames(dir .. "sheet.plist"), cache)
check("isSpriteFramesWithFileLoaded", cache:isSpriteFramesWithFileLoaded(dir .. "sheet.plist"), true)
cache:addSpriteFrames(dir .. "sheet3.plist")
cache:addSpriteFrames(dir .. "sheet0.plist", dir .. "sheet.png")
cache:addSpriteFrames(dir .. "sheet1.plist", cc.Director:getInstance():getTextureCache():addImage(dir .. "sheet.png"))
local sheet_texture = cc.Director:getInstance():getTextureCache():getTextureForKey(dir .. "sheet.png")
check("sheet texture through the cache", sheet_texture ~= nil, true)
local sheet_cases = {
    -- name, rect, rotated, offset, original size
    {"a.png", {0, 0, 4, 6}, false, {1, -1}, {8, 8}},
    {"b.png", {4, 0, 6, 4}, true, {0, 0}, {6, 4}},
    {"c.png", {8, 0, 4, 4}, false, {0, 0}, {4, 4}},
    {"d.png", {0, 8, 4, 4}, false, {0, 0}, {4, 4}},
    {"dee", {0, 8, 4, 4}, false, {0, 0}, {4, 4}},
    {"e.png", {8, 8, 2, 3}, false, {0.5, 0}, {4, 4}},
    {"f.png", {12, 12, 4, 4}, false, {0, 0}, {4, 4}},   -- format 1 has no rotation
}
for _, c in ipairs(sheet_cases) do
    local frame = cache:getSpriteFrame(c[1])
    if not frame then
        fail("frame " .. c[1], "missing")
    else
        rect_is(c[1] .. " rect", frame:getRect(), unpack(c[2]))
        check(c[1] .. " rotated", frame:isRotated(), c[3])
        vec_is(c[1] .. " offset", frame:getOffset(), unpack(c[4]))
        size_is(c[1] .. " original size", frame:getOriginalSize(), unpack(c[5]))
        check(c[1] .. " texture", frame:getTexture(), sheet_texture)
    end
end
check("alias is the frame", cache:getSpriteFrame("dee"), cache:getSpriteFrame("d.png"))
check("unknown frame", cache:getSpriteFrame("nope.png"), nil)

-- Sheets refused whole: a frame past the texture, a rotated one past it, and no sheet at all.
cache:addSpriteFrames(dir .. "far.plist")
check("far sheet loads nothing", cache:getSpriteFrame("near.png"), nil)
check("far sheet not loaded", cache:isSpriteFramesWithFileLoaded(dir .. "far.plist"), false)
cache:addSpriteFrames(dir .. "rotated_far.plist")
check("rotated frame measured turned", cache:getSpriteFrame("tall.png"), nil)
cache:addSpriteFrames(dir .. "plain.plist")
check("plain plist not loaded", cache:isSpriteFramesWithFileLoaded(dir .. "plain.plist"), false)
cache:addSpriteFrames(dir .. "missing.plist")
check("missing sheet", cache:isSpriteFramesWithFileLoaded(dir .. "missing.plist"), false)

-- Frames added, removed by name, by file, by texture and when unused.
local own = cc.SpriteFrame:create(dir .. "other.png", cc.rect(0, 0, 2, 2))
check("SpriteFrame:create", tolua.type(own), "cc.SpriteFrame")
check("addSpriteFrame", cache:addSpriteFrame(own, "own"), cache)
check("own frame", cache:getSpriteFrame("own"), own)
cache:removeSpriteFrameByName("own")
check("removeSpriteFrameByName", cache:getSpriteFrame("own"), nil)
cache:removeSpriteFramesFromFile(dir .. "sheet0.plist")
check("removeSpriteFramesFromFile", cache:getSpriteFrame("e.png"), nil)
check("file no longer loaded", cache:isSpriteFramesWithFileLoaded(dir .. "sheet0.plist"), false)
local kept = cache:getSpriteFrame("f.png")
kept:retain()
frames(1)   -- the autorelease pool lets go of the new frames: the cache alone holds them
cache:removeUnusedSpriteFrames()
check("used frame kept", cache:getSpriteFrame("f.png"), kept)
check("unused frame removed", cache:getSpriteFrame("d.png"), nil)
kept:release()
cache:addSpriteFrames(dir .. "sheet3.plist")
check("sheet loads again", cache:getSpriteFrame("dee") ~= nil, true)
local content = io.open(dir .. "sheet3.plist"):read("*a")
cache:removeSpriteFramesFromFileContent(content)
check("removeSpriteFramesFromFileContent", cache:getSpriteFrame("d.png"), nil)
cache:addSpriteFramesWithFileContent(content, sheet_texture)
check("addSpriteFramesWithFileContent", cache:getSpriteFrame("d.png") ~= nil, true)
cache:removeSpriteFramesFromTexture(sheet_texture)
check("removeSpriteFramesFromTexture", cache:getSpriteFrame("a.png"), nil)
cache:addSpriteFrames(dir .. "sheet.plist", 5)   -- a number reads as a texture file name
check("number as texture file name", cache:getSpriteFrame("a.png"), nil)
cache:addSpriteFrames(dir .. "sheet.plist")
check("reloadTexture", cache:reloadTexture(dir .. "sheet.plist"), true)
check("reloadTexture of a file not loaded", cache:reloadTexture(dir .. "plain.plist"), false)
check("frames after reload", cache:getSpriteFrame("b.png") ~= nil, true)
raises("addSpriteFrames with three", static_overloads_error("cc.SpriteFrameCache:addSpriteFramesWithFile", 3, 2)
    .. " \n", cache.addSpriteFrames, cache, "a", "b", "c")
raises("getSpriteFrame count", count_error("cc.SpriteFrameCache:getSpriteFrameByName", 0, 1), cache.getSpriteFrame, cache)
raises("getSpriteFrame conversion", invalid("lua_cc_SpriteFrameCache_getSpriteFrameByName"),
    cache.getSpriteFrame, cache, {})
check("SpriteFrameCache init", cache:init(), true)

-- cc.SpriteFrame rows.
local fa = cache:getSpriteFrame("a.png")
local fb = cache:getSpriteFrame("b.png")
local fc = cache:getSpriteFrame("c.png")
local frame = cc.SpriteFrame:createWithTexture(sheet_texture, cc.rect(1, 2, 3, 4), true, cc.p(1, 1), cc.size(5, 6))
rect_is("createWithTexture 5", frame:getRect(), 1, 2, 3, 4)
check("createWithTexture rotated", frame:isRotated(), true)
rect_is("getRectInPixels", frame:getRectInPixels(), 1, 2, 3, 4)
frame:setRectInPixels(cc.rect(2, 2, 2, 2))
rect_is("setRectInPixels", frame:getRect(), 2, 2, 2, 2)
frame:setOffsetInPixels(cc.p(3, 4))
vec_is("setOffsetInPixels", frame:getOffset(), 3, 4)
vec_is("getOffsetInPixels", frame:getOffsetInPixels(), 3, 4)
frame:setOriginalSizeInPixels(cc.size(7, 7))
size_is("setOriginalSizeInPixels", frame:getOriginalSizeInPixels(), 7, 7)
check("hasAnchorPoint", frame:hasAnchorPoint(), false)
frame:setAnchorPoint(cc.p(0, 1))
check("setAnchorPoint", frame:hasAnchorPoint(), true)
vec_is("getAnchorPoint", frame:getAnchorPoint(), 0, 1)
check("hasCenterRect", frame:hasCenterRect(), false)
frame:setCenterRectInPixels(cc.rect(1, 1, 1, 1))
check("setCenterRectInPixels", frame:hasCenterRect(), true)
rect_is("getCenterRect", frame:getCenterRect(), 1, 1, 1, 1)
local copy = frame:clone()
check("clone is another frame", copy ~= frame and tolua.type(copy) == "cc.SpriteFrame", true)
rect_is("clone rect", copy:getRect(), 2, 2, 2, 2)
local blank = cc.SpriteFrame:new()
check("new frame", blank:getTexture(), nil)
check("initWithTexture 2", blank:initWithTexture(sheet_texture, cc.rect(0, 0, 1, 1)), true)
check("initWithTextureFilename of a missing file", blank:initWithTextureFilename(dir .. "none.png", cc.rect(0, 0, 1, 1)), false)
check("initWithTextureFilename 5", blank:initWithTextureFilename(dir .. "other.png", cc.rect(0, 0, 1, 1), false,
    cc.p(0, 0), cc.size(1, 1)), true)
blank:setTexture(sheet_texture)
check("setTexture", blank:getTexture(), sheet_texture)
blank:setRotated(true)
check("setRotated", blank:isRotated(), true)
raises("SpriteFrame:create with three", static_overloads_error("cc.SpriteFrame:create", 3, 2),
    cc.SpriteFrame.create, cc.SpriteFrame, "a", cc.rect(0, 0, 1, 1), true)
raises("SpriteFrame receiver", "invalid 'self' in function 'lua_cc_SpriteFrame_getRect'", frame.getRect, sheet_texture)

-- cc.Sprite from a frame: rect, rotation, content size, offsets and flips.
local sprite = cc.Sprite:createWithSpriteFrameName("a.png")
check("createWithSpriteFrameName", tolua.type(sprite), "cc.Sprite")
rect_is("frame rect", sprite:getTextureRect(), 0, 0, 4, 6)
size_is("content size is the original size", sprite:getContentSize(), 8, 8)
vec_is("offset position", sprite:getOffsetPosition(), 3, 0)
sprite:setFlippedX(true)
vec_is("offset position flipped", sprite:getOffsetPosition(), 1, 0)
check("isFlippedX", sprite:isFlippedX(), true)
sprite:setFlippedY(true)
vec_is("offset position flipped both", sprite:getOffsetPosition(), 1, 2)
check("isFlippedY", sprite:isFlippedY(), true)
vec_is("anchor", sprite:getAnchorPoint(), 0.5, 0.5)
check("isFrameDisplayed", sprite:isFrameDisplayed(fa), true)
check("getSpriteFrame", sprite:getSpriteFrame(), fa)
check("getResourceType frame", sprite:getResourceType(), 2)
check("getResourceName frame", sprite:getResourceName(), "a.png")
sprite:setSpriteFrame("b.png")   -- the frame-name form
check("setSpriteFrame by name", sprite:isFrameDisplayed(fb), true)
check("isTextureRectRotated", sprite:isTextureRectRotated(), true)
size_is("rotated content size", sprite:getContentSize(), 6, 4)
sprite:setSpriteFrame(fc)        -- the frame-object form
check("setSpriteFrame by object", sprite:isFrameDisplayed(fc), true)
check("other frame not displayed", sprite:isFrameDisplayed(fa), false)
local blend = sprite:getBlendFunc()
check("blend of premultiplied pixels", blend.src .. " " .. blend.dst, "1 771")
sprite:setBlendFunc({src = 770, dst = 771})
check("setBlendFunc", sprite:getBlendFunc().src, 770)
sprite:setTextureRect(cc.rect(1, 1, 2, 2))
rect_is("setTextureRect 1", sprite:getTextureRect(), 1, 1, 2, 2)
size_is("setTextureRect size", sprite:getContentSize(), 2, 2)
sprite:setTextureRect(cc.rect(1, 1, 2, 2), true, cc.size(4, 4))
check("setTextureRect rotated", sprite:isTextureRectRotated(), true)
vec_is("untrimmed offset", sprite:getOffsetPosition(), 1, 1)
sprite:setVertexRect(cc.rect(0, 0, 3, 3))
rect_is("setVertexRect", sprite:getTextureRect(), 0, 0, 3, 3)
sprite:setCenterRectNormalized(cc.rect(0.25, 0.25, 0.5, 0.5))
rect_is("centre rect in points", sprite:getCenterRect(), 1, 1, 2, 2)
sprite:setCenterRect(cc.rect(0, 0, 2, 4))
rect_is("centre rect normalized", sprite:getCenterRectNormalized(), 0, 0, 0.5, 1)
sprite:setStretchEnabled(false)
check("setStretchEnabled", sprite:isStretchEnabled(), false)
sprite:setDirty(true)
check("setDirty", sprite:isDirty(), true)
sprite:setAtlasIndex(7)
check("setAtlasIndex", sprite:getAtlasIndex(), 7)
check("getTextureAtlas is no registered type", sprite:getTextureAtlas(), nil)
check("setTextureAtlas nil", sprite:setTextureAtlas(nil), sprite)
raises("setTextureAtlas with a sprite", invalid("lua_cc_Sprite_setTextureAtlas"), sprite.setTextureAtlas, sprite, sprite)
raises("setTextureRect with two", count_error("cc.Sprite:setTextureRect", 2, 1), sprite.setTextureRect, sprite,
    cc.rect(0, 0, 1, 1), true)

-- Sprites from files, textures and polygon info.
local from_file = cc.Sprite:create(dir .. "other.png")
check("create from a file", tolua.type(from_file), "cc.Sprite")
size_is("file sprite size", from_file:getContentSize(), 2, 2)
check("getResourceType file", from_file:getResourceType(), 1)
check("getResourceName file", from_file:getResourceName(), dir .. "other.png")
check("create from a missing file", cc.Sprite:create(dir .. "none.png"), nil)
check("create(nil) reads the empty name", cc.Sprite:create(nil), nil)
local part = cc.Sprite:create(dir .. "sheet.png", cc.rect(2, 2, 3, 3))
rect_is("create with a rect", part:getTextureRect(), 2, 2, 3, 3)
check("create with no argument", cc.Sprite:create():getTexture(), nil)
raises("create with a table", static_overloads_error("cc.Sprite:create", 1, 2), cc.Sprite.create, cc.Sprite, {})
raises("create with three", static_overloads_error("cc.Sprite:create", 3, 2), cc.Sprite.create, cc.Sprite, "a", "b", "c")
local tex_sprite = cc.Sprite:createWithTexture(sheet_texture, cc.rect(0, 0, 5, 5))
check("createWithTexture 2 is not rotated", tex_sprite:isTextureRectRotated(), false)
check("createWithTexture 3", cc.Sprite:createWithTexture(sheet_texture, cc.rect(0, 0, 5, 5), true):isTextureRectRotated(), true)
size_is("createWithTexture 1", cc.Sprite:createWithTexture(sheet_texture):getContentSize(), 16, 16)
raises("createWithTexture with four", static_overloads_error("cc.Sprite:createWithTexture", 4, 1),
    cc.Sprite.createWithTexture, cc.Sprite, sheet_texture, cc.rect(0, 0, 1, 1), true, 1)
check("createWithSpriteFrame", cc.Sprite:createWithSpriteFrame(fb):isTextureRectRotated(), true)
local plain = cc.Sprite:new()
check("initWithTexture 1", plain:initWithTexture(sheet_texture), true)
check("initWithTexture 3", plain:initWithTexture(sheet_texture, cc.rect(0, 0, 2, 2), true), true)
raises("initWithTexture with four", count_error("cc.Sprite:initWithTexture", 4, 3), plain.initWithTexture, plain,
    sheet_texture, cc.rect(0, 0, 1, 1), true, 1)
raises("initWithTexture with a string", count_error("cc.Sprite:initWithTexture", 1, 3), plain.initWithTexture, plain, "x")
check("initWithFile", plain:initWithFile(dir .. "other.png"), true)
check("initWithFile with a rect", plain:initWithFile(dir .. "sheet.png", cc.rect(0, 0, 1, 1)), true)
check("initWithSpriteFrame", plain:initWithSpriteFrame(fa), true)
check("initWithSpriteFrameName", plain:initWithSpriteFrameName("c.png"), true)
check("initWithSpriteFrameName unknown", plain:initWithSpriteFrameName("zzz"), false)
plain:setTexture(dir .. "other.png")
size_is("setTexture by name", plain:getContentSize(), 2, 2)
plain:setTexture(sheet_texture)
check("setTexture object", plain:getTexture(), sheet_texture)
check("removeAllChildrenWithCleanup", plain:removeAllChildrenWithCleanup(true), plain)
raises("Sprite receiver", "invalid 'self' in function 'lua_cc_Sprite_isDirty'", plain.isDirty, fa)

local info = cc.PolygonInfo:new()
check("PolygonInfo new", tolua.type(info), "cc.PolygonInfo")
info:setFilename(dir .. "sheet.png")
info:setRect(cc.rect(0, 0, 4, 4))
local poly = cc.Sprite:create(info)
check("create from polygon info", tolua.type(poly), "cc.Sprite")
rect_is("polygon sprite rect", poly:getTextureRect(), 0, 0, 4, 4)
check("initWithPolygon", poly:initWithPolygon(info), true)
check("setPolygonInfo", poly:setPolygonInfo(info), poly)
raises("initWithPolygon(nil)", invalid("lua_cc_Sprite_initWithPolygon"), poly.initWithPolygon, poly, nil)
raises("setPolygonInfo count", count_error("cc.Sprite:setPolygonInfo", 0, 1), poly.setPolygonInfo, poly)

-- The file-initialisation hook, the temporary file and the handler it keeps.
local seen = {}
check("setOnInitFilePreCb", cc.Sprite:setOnInitFilePreCb(function(path, exists)
    seen[#seen + 1] = path .. ":" .. exists
    return exists == 0
end), cc.Sprite)
check("setTempFileName returns its argument", cc.Sprite:setTempFileName(dir .. "other.png"), dir .. "other.png")
check("setTempFileName of a number", cc.Sprite:setTempFileName(12), "12")
cc.Sprite:setTempFileName(dir .. "other.png")
local stand_in = cc.Sprite:create(dir .. "later.png")
check("a missing file shows the temporary one", stand_in and stand_in:getContentSize().width, 2)
check("the name asked for is kept", stand_in and stand_in:getResourceName(), dir .. "later.png")
local present = cc.Sprite:create(dir .. "sheet.png")
check("a present file is loaded", present:getContentSize().width, 16)
check("hook calls", #seen, 2)
check("hook arguments", seen[2], dir .. "sheet.png:1")
cc.Sprite:setOnInitFilePreCb(5)   -- no function: the callback answers false
check("number hook: missing file stays missing", cc.Sprite:create(dir .. "later.png"), nil)
check("replaced hook is no longer called", #seen, 2)
raises("setOnInitFilePreCb with none", static_overloads_error("cc.Sprite:setOnInitFilePreCb", 0, 1),
    cc.Sprite.setOnInitFilePreCb, cc.Sprite)
raises("setTempFileName with none", count_error("cc.Sprite:setTempFileName", 0, 1, true), cc.Sprite.setTempFileName, cc.Sprite)
raises("setTempFileName with a table", invalid("lua_cc_Sprite_setTempFileName"), cc.Sprite.setTempFileName, cc.Sprite, {})
cc.Sprite:setTempFileName("")

-- cc.SpriteBatchNode: children share its texture.
local batch = cc.SpriteBatchNode:create(dir .. "sheet.png")
check("SpriteBatchNode:create", tolua.type(batch), "cc.SpriteBatchNode")
check("batch texture", batch:getTexture(), sheet_texture)
local member = cc.Sprite:createWithSpriteFrameName("a.png")
local second = cc.Sprite:createWithSpriteFrameName("c.png")
batch:addChild(member)
batch:addChild(second, -1)
check("member joins", member:getBatchNode(), batch)
local stranger = cc.Sprite:create(dir .. "other.png")
batch:addChild(stranger)
check("a sprite of another texture is refused", stranger:getParent(), nil)
check("refused sprite has no batch", stranger:getBatchNode(), nil)
check("children", batch:getChildrenCount(), 2)
batch:addChild(cc.Node:create())
check("a plain node is refused", batch:getChildrenCount(), 2)
local desc = batch:getDescendants()
check("getDescendants", #desc, 2)
check("descendants in drawing order", desc[1] == second and desc[2] == member, true)
check("atlas index follows order", second:getAtlasIndex() .. " " .. member:getAtlasIndex(), "0 1")
check("highestAtlasIndexInChild", batch:highestAtlasIndexInChild(member), 1)
check("lowestAtlasIndexInChild", batch:lowestAtlasIndexInChild(second), 0)
check("atlasIndexForChild", batch:atlasIndexForChild(member, 5), 1)
check("rebuildIndexInOrder", batch:rebuildIndexInOrder(member, 4), 5)
-- A sprite child of a batched sprite joins the atlas, before its parent at a negative z order.
local inner = cc.Sprite:createWithSpriteFrameName("a.png")
member:addChild(inner, -1)
desc = batch:getDescendants()
check("a child's child joins", #desc == 3 and desc[2] == inner and inner:getAtlasIndex() == 1, true)
check("its parent follows it", member:getAtlasIndex(), 2)
member:removeChild(inner, true)
check("and leaves with its removal", #batch:getDescendants() .. " " .. tostring(inner:getBatchNode()), "2 nil")
member:setTexture(cc.Director:getInstance():getTextureCache():addImage(dir .. "other.png"))
check("a batched sprite keeps the batch texture", member:getTexture(), sheet_texture)
batch:removeChild(member, true)
check("removed sprite leaves the batch", member:getBatchNode(), nil)
check("one descendant left", #batch:getDescendants(), 1)
batch:removeChildAtIndex(0, true)
check("removeChildAtIndex", #batch:getDescendants(), 0)
local empty = cc.SpriteBatchNode:createWithTexture(sheet_texture, 3)
check("empty batch", #empty:getDescendants(), 0)
empty:appendChild(member)
check("appendChild", member:getBatchNode(), empty)
empty:removeSpriteFromAtlas(member)
check("removeSpriteFromAtlas", member:getBatchNode(), nil)
member:setBatchNode(empty)
check("setBatchNode joins the atlas", #empty:getDescendants() .. " " .. member:getAtlasIndex(), "1 0")
member:setBatchNode(nil)
check("setBatchNode(nil) leaves it", #empty:getDescendants(), 0)
empty:insertQuadFromSprite(member, 0)
check("insertQuadFromSprite", member:getAtlasIndex(), 0)
check("addSpriteWithoutQuad", empty:addSpriteWithoutQuad(second, 2, 9), empty)
check("addSpriteWithoutQuad index", second:getAtlasIndex(), 2)
empty:increaseAtlasCapacity()
empty:reserveCapacity(100)
empty:reorderBatch(true)
check("removeAllChildrenWithCleanup", empty:removeAllChildrenWithCleanup(true), empty)
check("getTextureAtlas", empty:getTextureAtlas(), nil)
raises("setTextureAtlas with a node", invalid("lua_cc_SpriteBatchNode_setTextureAtlas"), empty.setTextureAtlas, empty, empty)
check("batch blend", empty:getBlendFunc().src, 1)
empty:setBlendFunc({src = 770, dst = 771})
check("batch setBlendFunc", empty:getBlendFunc().src, 770)
local fresh = cc.SpriteBatchNode:new()
check("initWithTexture", fresh:initWithTexture(sheet_texture), true)
check("initWithFile", fresh:initWithFile(dir .. "sheet.png", 4), true)
check("initWithFile of a missing file", fresh:initWithFile(dir .. "none.png"), false)
raises("initWithFile with a string capacity", invalid("lua_cc_SpriteBatchNode_initWithFile"), fresh.initWithFile, fresh,
    dir .. "sheet.png", "x")
raises("SpriteBatchNode:create with three", count_error("cc.SpriteBatchNode:create", 3, 1, true),
    cc.SpriteBatchNode.create, cc.SpriteBatchNode, "a", 1, 2)
fresh:setTexture(sheet_texture)
check("setTexture", fresh:getTexture(), sheet_texture)

-- cc.Animation and cc.AnimationFrame.
local anim = cc.Animation:createWithSpriteFrames({fa, fb, fc}, 0.1)
anim:retain()   -- kept past the frames that end its animate action
check("createWithSpriteFrames", tolua.type(anim), "cc.Animation")
check("getLoops", anim:getLoops(), 1)
check("getTotalDelayUnits", anim:getTotalDelayUnits(), 3)
check("getDuration", math.abs(anim:getDuration() - 0.3) < 1e-6, true)
local bare = cc.Animation:createWithSpriteFrames({fa})
check("array alone: delay 0", bare:getDelayPerUnit(), 0)
check("array alone: one loop", bare:getLoops(), 1)
raises("createWithSpriteFrames with four", count_error("cc.Animation:createWithSpriteFrames", 4, 1, true),
    cc.Animation.createWithSpriteFrames, cc.Animation, {}, 1, 1, 1)
local list = anim:getFrames()
check("getFrames", #list, 3)
check("AnimationFrame sprite frame", list[2]:getSpriteFrame(), fb)
check("AnimationFrame delay units", list[2]:getDelayUnits(), 1)
local af = cc.AnimationFrame:create(fc, 2, {tag = "hit"})
check("AnimationFrame:create", af:getDelayUnits(), 2)
check("getUserInfo", af:getUserInfo().tag, "hit")
af:setUserInfo({n = 3})
check("setUserInfo", af:getUserInfo().n, 3)
af:setDelayUnits(4)
check("setDelayUnits", af:getDelayUnits(), 4)
af:setSpriteFrame(fa)
check("setSpriteFrame", af:getSpriteFrame(), fa)
check("AnimationFrame clone", af:clone():getDelayUnits(), 4)
local af2 = cc.AnimationFrame:new()
check("initWithSpriteFrame", af2:initWithSpriteFrame(fb, 1, {}), true)
local made = cc.Animation:create({af, af2}, 0.5)
check("create with frames: loops 1", made:getLoops(), 1)
check("create total units", made:getTotalDelayUnits(), 5)
check("create with loops", cc.Animation:create({af}, 0.5, 3):getLoops(), 3)
check("create without arguments", cc.Animation:create():getTotalDelayUnits(), 0)
raises("create with one", static_overloads_error("cc.Animation:create", 1, 0), cc.Animation.create, cc.Animation, {})
raises("create with a number", static_overloads_error("cc.Animation:create", 2, 0), cc.Animation.create, cc.Animation, 1, 2)
local a2 = cc.Animation:new()
check("init", a2:init(), true)
a2:addSpriteFrame(fa)
a2:addSpriteFrameWithFile(dir .. "other.png")
a2:addSpriteFrameWithTexture(sheet_texture, cc.rect(0, 0, 2, 2))
check("addSpriteFrame forms", a2:getTotalDelayUnits(), 3)
a2:setFrames({af})
check("setFrames", a2:getTotalDelayUnits(), 4)
a2:setLoops(2)
a2:setDelayPerUnit(0.25)
check("duration of one loop", a2:getDuration(), 1)
check("clone", a2:clone():getLoops(), 2)
check("initWithAnimationFrames", a2:initWithAnimationFrames({af2}, 0.1, 5), true)
check("initWithSpriteFrames", a2:initWithSpriteFrames({fa, fb}, 0.2), true)
check("initWithSpriteFrames loops", a2:getLoops(), 1)

-- Animate shows the frames in turn and gives the original frame back.
local scene = cc.Scene:create()
cc.Director:getInstance():runWithScene(scene)
frames(1)
local actor = cc.Sprite:createWithSpriteFrameName("c.png")
scene:addChild(actor)
anim:setRestoreOriginalFrame(true)
check("getRestoreOriginalFrame", anim:getRestoreOriginalFrame(), true)
actor:setSpriteFrame(fb)
actor:runAction(cc.Animate:create(anim))
local shown = {}
local function which()
    for name, f in pairs({a = fa, b = fb, c = fc}) do
        if actor:isFrameDisplayed(f) then return name end
    end
    return "?"
end
for _ = 1, 4 do
    frames(1, 0.12)
    shown[#shown + 1] = which()
end
-- First frame at once, the second after 0.1 s, the third after 0.2 s; at the end the original.
check("frames over time", table.concat(shown, " "), "a b c b")
local looping = cc.Animation:createWithSpriteFrames({fa, fc}, 0.1, 2)
actor:runAction(cc.Animate:create(looping))
shown = {}
for _ = 1, 4 do
    frames(1, 0.1)
    shown[#shown + 1] = which()
end
check("two loops", table.concat(shown, " "), "a c a c")

-- cc.AnimationCache with both plist formats.
write("anims1.plist", plist("<dict><key>animations</key><dict><key>run</key><dict><key>frames</key><array>"
    .. "<string>a.png</string><string>b.png</string><string>gone.png</string></array><key>delay</key><real>0.1</real>"
    .. "</dict></dict></dict>"))
write("anims2.plist", plist("<dict><key>animations</key><dict><key>walk</key><dict><key>frames</key><array>"
    .. "<dict><key>spriteframe</key><string>a.png</string><key>delayUnits</key><integer>1</integer></dict>"
    .. "<dict><key>spriteframe</key><string>dee</string><key>delayUnits</key><integer>2</integer>"
    .. "<key>notification</key><dict><key>step</key><string>left</string></dict></dict></array>"
    .. "<key>delayPerUnit</key><real>0.2</real><key>loops</key><integer>2</integer>"
    .. "<key>restoreOriginalFrame</key><true/></dict></dict>"
    .. "<key>properties</key><dict><key>format</key><integer>2</integer><key>spritesheets</key><array>"
    .. "<string>sheet3.plist</string></array></dict></dict>"))
local animations = cc.AnimationCache:getInstance()
check("AnimationCache getInstance", animations, cc.AnimationCache:getInstance())
check("addAnimations", animations:addAnimations(dir .. "anims1.plist"), animations)
local run = animations:getAnimation("run")
check("format 1 frames (missing left out)", run and #run:getFrames(), 2)
check("format 1 delay", run and math.abs(run:getDelayPerUnit() - 0.1) < 1e-6, true)
animations:addAnimations(dir .. "anims2.plist")
local walk = animations:getAnimation("walk")
check("format 2 loops", walk and walk:getLoops(), 2)
check("format 2 units", walk and walk:getTotalDelayUnits(), 3)
check("format 2 restore", walk and walk:getRestoreOriginalFrame(), true)
check("format 2 user info", walk and walk:getFrames()[2]:getUserInfo().step, "left")
check("format 2 sheet beside the plist", walk and walk:getFrames()[2]:getSpriteFrame(), cache:getSpriteFrame("d.png"))
animations:addAnimation(anim, "mine")
check("addAnimation", animations:getAnimation("mine"), anim)
actor:setDisplayFrameWithAnimationName("mine", 2)
check("setDisplayFrameWithAnimationName", actor:isFrameDisplayed(fc), true)
animations:removeAnimation("mine")
check("removeAnimation", animations:getAnimation("mine"), nil)
animations:addAnimationsWithDictionary({animations = {jump = {frames = {"c.png"}, delay = 0.3}}}, "inline")
check("addAnimationsWithDictionary", animations:getAnimation("jump") ~= nil, true)
raises("addAnimations with two", count_error("cc.AnimationCache:addAnimationsWithFile", 2, 1), animations.addAnimations,
    animations, "a", "b")
raises("addAnimations conversion", invalid("lua_cc_AnimationCache_addAnimationsWithFile"), animations.addAnimations,
    animations, {})
check("AnimationCache new", cc.AnimationCache:new():init(), true)
check("AnimationCache destroyInstance", cc.AnimationCache:destroyInstance(), cc.AnimationCache)
check("a new instance after destroy", cc.AnimationCache:getInstance():getAnimation("walk"), nil)

-- cc.AutoPolygon: made from an image path and collected.
local outline = cc.AutoPolygon:new(dir .. "sheet.png")
check("AutoPolygon new", tolua.type(outline), "cc.AutoPolygon")
cc.AutoPolygon:new(dir .. "none.png")
raises("AutoPolygon without a path", count_error("cc.AutoPolygon:AutoPolygon", 0, 1), cc.AutoPolygon.new, cc.AutoPolygon)
raises("AutoPolygon with a table", invalid("lua_cc_AutoPolygon_constructor"), cc.AutoPolygon.new, cc.AutoPolygon, {})
outline = nil

-- cc.AutoPolygon:generatePolygon: an image's visible pixels outlined as triangles that Lua owns.
local disc, visible = {}, 0
for y = 0, 31 do
    for x = 0, 31 do
        local dx, dy = x + 0.5 - 16, y + 0.5 - 16
        local inside = dx * dx + dy * dy <= 13 * 13
        if inside then visible = visible + 1 end
        disc[#disc + 1] = {255, 255, 255, inside and 255 or 0}
    end
end
png.write_file(dir .. "disc.png", png.make_png(32, 32, 4, disc))
local traced = cc.AutoPolygon:generatePolygon(dir .. "disc.png")
check("generatePolygon type", tolua.type(traced), "cc.PolygonInfo")
check("generatePolygon file name", traced:getFilename(), dir .. "disc.png")
rect_is("generatePolygon rect", traced.rect, 0, 0, 32, 32)
check("generatePolygon triangles", traced:getTrianglesCount() > 2, true)
check("generatePolygon covers the disc and less than its rect",
    traced:getArea() >= visible and traced:getArea() < 32 * 32 * 0.75, true)
-- Epsilon 0 keeps the outline along the pixels: exactly the visible ones.
local exact = cc.AutoPolygon:generatePolygon(dir .. "disc.png", cc.rect(0, 0, 32, 32), 0, 0.5)
check("generatePolygon with epsilon 0", exact:getArea(), visible)
local quarter = cc.AutoPolygon:generatePolygon(dir .. "disc.png", cc.rect(0, 0, 16, 16), 1)
rect_is("generatePolygon of a rect", quarter.rect, 0, 0, 16, 16)
check("generatePolygon of a rect covers less", quarter:getArea() < 16 * 16, true)
local poly_sprite = cc.Sprite:create(traced)
check("a sprite from the traced polygon", tolua.type(poly_sprite), "cc.Sprite")
check("a missing image gives no triangles", cc.AutoPolygon:generatePolygon(dir .. "none.png"):getTrianglesCount(), 0)
raises("generatePolygon without a file", count_error("cc.AutoPolygon:generatePolygon", 0, 1, true),
    cc.AutoPolygon.generatePolygon, cc.AutoPolygon)
raises("generatePolygon with five", count_error("cc.AutoPolygon:generatePolygon", 5, 1, true),
    cc.AutoPolygon.generatePolygon, cc.AutoPolygon, "a", cc.rect(0, 0, 1, 1), 1, 1, 1)
raises("generatePolygon with a table", invalid("lua_cc_AutoPolygon_generatePolygon"), cc.AutoPolygon.generatePolygon,
    cc.AutoPolygon, {})
raises("generatePolygon with a bad epsilon", invalid("lua_cc_AutoPolygon_generatePolygon"),
    cc.AutoPolygon.generatePolygon, cc.AutoPolygon, dir .. "disc.png", cc.rect(0, 0, 1, 1), "x")
traced, exact, quarter = nil, nil, nil
collectgarbage()

-- cc.PolygonInfo: rows, variables and the collector.
local pinfo = cc.PolygonInfo:new()
check("getVertCount", pinfo:getVertCount(), 0)
check("getTrianglesCount", pinfo:getTrianglesCount(), 0)
check("getArea", pinfo:getArea(), 0)
pinfo:setFilename("a\0b")
check("getFilename keeps zero bytes", pinfo:getFilename(), "a\0b")
check("filename variable", pinfo.filename, "a\0b")
pinfo.filename = "c.png"
check("filename variable set", pinfo:getFilename(), "c.png")
pinfo:setRect(cc.rect(1, 2, 3, 4))
rect_is("getRect", pinfo:getRect(), 1, 2, 3, 4)
rect_is("rect variable", pinfo.rect, 1, 2, 3, 4)
pinfo.rect = cc.rect(5, 6, 7, 8)
rect_is("rect variable set", pinfo:getRect(), 5, 6, 7, 8)
raises("setQuad", invalid("lua_cc_PolygonInfo_setQuad"), pinfo.setQuad, pinfo, 1)
raises("setQuad count", count_error("cc.PolygonInfo:setQuad", 0, 1), pinfo.setQuad, pinfo)
raises("setQuads", invalid("lua_cc_PolygonInfo_setQuads"), pinfo.setQuads, pinfo, {}, 1)
raises("setQuads count", count_error("cc.PolygonInfo:setQuads", 1, 2), pinfo.setQuads, pinfo, {})
raises("setTriangles", invalid("lua_cc_PolygonInfo_setTriangles"), pinfo.setTriangles, pinfo, {})
pinfo, info = nil, nil
collectgarbage()
collectgarbage()

-- cc.ProgressTimer driven by ProgressTo.
local bar_sprite = cc.Sprite:create(dir .. "sheet.png")
local timer = cc.ProgressTimer:create(bar_sprite)
check("ProgressTimer:create", tolua.type(timer), "cc.ProgressTimer")
check("getSprite", timer:getSprite(), bar_sprite)
size_is("timer takes the sprite's size", timer:getContentSize(), 16, 16)
check("radial by default", timer:getType(), 0)
timer:setType(1)
check("setType bar", timer:getType(), 1)
vec_is("default midpoint", timer:getMidpoint(), 0.5, 0.5)
timer:setMidpoint(cc.p(2, -1))
vec_is("midpoint clamped", timer:getMidpoint(), 1, 0)
timer:setBarChangeRate({x = 1})
vec_is("setBarChangeRate without y", timer:getBarChangeRate(), 1, 0)
timer:setReverseDirection(true)
check("setReverseDirection", timer:isReverseDirection(), true)
timer:setPercentage(150)
check("percentage clamped", timer:getPercentage(), 100)
timer:setPercentage(10)
scene:addChild(timer)
timer:runAction(cc.ProgressTo:create(1, 60))
local seen_pct = {}
for _ = 1, 5 do
    frames(1, 0.25)
    seen_pct[#seen_pct + 1] = string.format("%.1f", timer:getPercentage())
end
check("ProgressTo over time", table.concat(seen_pct, " "), "10.0 22.5 35.0 47.5 60.0")
local timer2 = cc.ProgressTimer:new()
check("ProgressTimer new has no sprite", timer2:getSprite(), nil)
check("initWithSprite", timer2:initWithSprite(bar_sprite), true)
timer2:setSprite(cc.Sprite:create(dir .. "other.png"))
size_is("setSprite", timer2:getContentSize(), 2, 2)
raises("ProgressTimer:create with two", count_error("cc.ProgressTimer:create", 2, 1, true), cc.ProgressTimer.create,
    cc.ProgressTimer, bar_sprite, 1)
raises("setPercentage with a string", invalid("lua_cc_ProgressTimer_setPercentage"), timer.setPercentage, timer, {})

anim:release()
check("SpriteFrameCache destroyInstance", cc.SpriteFrameCache:destroyInstance(), cc.SpriteFrameCache)
check("a new frame cache after destroy", cc.SpriteFrameCache:getInstance():getSpriteFrame("a.png"), nil)

end)
if not ok then fail("script error", err) end
cc.FileUtils:getInstance():removeDirectory(dir)
checks.finish("bindings_cc_sprites")
