-- cc.FileUtils and its resource cipher on a temporary folder made by this run.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local read_raw = checks.read_file



local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local make_png, write_raw = png.make_png, png.write_file

local function frames(n)
    for _ = 1, n do cc.Director:getInstance():mainLoop(1 / 60) end
end

local ok, err = pcall(function()

local fu = cc.FileUtils:getInstance()
check("getInstance", tolua.type(fu), "cc.FileUtils")
local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_files/"
check("createDirectory", fu:createDirectory(dir .. "sub/deep"), true)
check("createDirectory with a callback", fu:createDirectory(dir .. "cb", function() fail("callback", "called") end), fu)
check("isDirectoryExist", fu:isDirectoryExist(dir .. "cb"), true)
check("isDirectoryExist with a callback", fu:isDirectoryExist(dir, function() end), fu)
check("isDirectoryExist missing", fu:isDirectoryExist(dir .. "none"), false)

-- Files written and read back.
check("writeStringToFile", fu:writeStringToFile("hello", dir .. "a.txt"), true)
check("writeStringToFile with a callback", fu:writeStringToFile("bye", dir .. "w.txt", function() end), fu)
check("written through the callback form", read_raw(dir .. "w.txt"), "bye")
check("writeStringToFile into a missing folder", fu:writeStringToFile("x", dir .. "none/a.txt"), false)
check("getStringFromFile", fu:getStringFromFile(dir .. "a.txt"), "hello")
check("getStringFromFile missing", fu:getStringFromFile(dir .. "none.txt"), "")
check("isFileExist", fu:isFileExist(dir .. "a.txt"), true)
check("isFileExist missing", fu:isFileExist(dir .. "none.txt"), false)
check("isFileExist with a callback", fu:isFileExist(dir .. "none.txt", function() end), fu)
check("getFileSize", fu:getFileSize(dir .. "a.txt"), 5)
check("getFileSize missing", fu:getFileSize(dir .. "none.txt"), -1)
check("getFileSize with a callback", fu:getFileSize(dir .. "a.txt", function() end), fu)

-- Renames in their four forms; the callback forms' callbacks are empty.
check("renameFile in a folder", fu:renameFile(dir, "a.txt", "b.txt"), true)
check("renameFile full paths", fu:renameFile(dir .. "b.txt", dir .. "c.txt"), true)
check("renameFile full paths, callback", fu:renameFile(dir .. "c.txt", dir .. "d.txt", function() fail("rename", "called") end), fu)
check("renameFile in a folder, callback", fu:renameFile(dir, "d.txt", "e.txt", function() end), fu)
check("renamed", read_raw(dir .. "e.txt"), "hello")
check("renameFile missing", fu:renameFile(dir, "none", "x"), false)
check("renameFile out of its folder", fu:renameFile(dir, "e.txt", "../" .. tmp:match("[^/]*$") .. "_out.txt"), false)
check("nothing left the folder", read_raw(tmp .. "_out.txt"), nil)
raises("renameFile with five", count_error("cc.FileUtils:renameFile", 5, 3), fu.renameFile, fu, "a", "b", "c", "d", "e")

-- Value maps and vectors.
local map = {name = "hero", level = 3, flags = {true, false}, inner = {x = 1.5}}
check("writeValueMapToFile", fu:writeValueMapToFile(map, dir .. "m.plist"), true)
check("writeValueMapToFile with a callback", fu:writeValueMapToFile(map, dir .. "m2.plist", function() end), fu)
check("writeToFile", fu:writeToFile({k = "v"}, dir .. "m3.plist"), true)
local back = fu:getValueMapFromFile(dir .. "m.plist")
check("map name", back.name, "hero")
check("map level", back.level, 3)
check("map flags", back.flags and back.flags[2], false)
check("map inner", back.inner and back.inner.x, 1.5)
check("map via the callback form", fu:getValueMapFromFile(dir .. "m2.plist").name, "hero")
check("writeToFile read back", fu:getValueMapFromFile(dir .. "m3.plist").k, "v")
check("writeValueVectorToFile", fu:writeValueVectorToFile({"x", 2, {a = "b"}}, dir .. "v.plist"), true)
check("writeValueVectorToFile with a callback", fu:writeValueVectorToFile({}, dir .. "v2.plist", function() end), fu)
local vec = fu:getValueVectorFromFile(dir .. "v.plist")
check("vector", #vec == 3 and vec[1] == "x" and vec[2] == 2 and vec[3].a == "b", true)
local text = read_raw(dir .. "m3.plist")
check("getValueMapFromData", fu:getValueMapFromData(text, #text).k, "v")
check("getValueMapFromData, length past the end", fu:getValueMapFromData(text, #text + 1000).k, "v")
check("getValueMapFromData, negative length", fu:getValueMapFromData(text, -1).k, "v")
check("getValueMapFromData, cut short", next(fu:getValueMapFromData(text, 10)), nil)
raises("getValueMapFromData with a table", "invalid arguments in function 'lua_cc_FileUtils_getValueMapFromData'",
    fu.getValueMapFromData, fu, {}, 1)

-- Listing.
local list = fu:listFiles(dir)
check("listFiles first", list[1], dir .. "cb/")
check("listFiles has a.txt gone", (function() for _, p in ipairs(list) do if p == dir .. "a.txt" then return true end end return false end)(), false)
check("listFiles has sub/", (function() for _, p in ipairs(list) do if p == dir .. "sub/" then return true end end return false end)(), true)
check("listFilesRecursively with nil", fu:listFilesRecursively(dir, nil), fu)
raises("listFilesRecursively with a table", "invalid arguments in function 'lua_cc_FileUtils_listFilesRecursively'",
    fu.listFilesRecursively, fu, dir, {})
check("listFilesAsync", fu:listFilesAsync(dir, function() fail("list", "called") end), fu)
check("listFilesRecursivelyAsync", fu:listFilesRecursivelyAsync(dir, function() end), fu)

-- Removing.
check("removeFile", fu:removeFile(dir .. "e.txt"), true)
check("removeFile missing", fu:removeFile(dir .. "e.txt"), false)
check("removeFile with a callback", fu:removeFile(dir .. "w.txt", function() end), fu)
check("removed through the callback form", read_raw(dir .. "w.txt"), nil)
check("removeDirectory", fu:removeDirectory(dir .. "sub"), true)
check("removeDirectory gone", fu:isDirectoryExist(dir .. "sub/deep"), false)
check("removeDirectory with a callback", fu:removeDirectory(dir .. "cb", function() end), fu)
check("removeDirectory missing", fu:removeDirectory(dir .. "cb"), false)

-- Search paths, resolution orders, the cache and the lookup dictionary.
fu:createDirectory(dir .. "p1/hd")
fu:createDirectory(dir .. "p2")
write_raw(dir .. "p2/x.png", "p2")
write_raw(dir .. "p1/hd/x.png", "p1hd")
local saved = fu:getSearchPaths()
check("addSearchPath", fu:addSearchPath(dir .. "p2"), fu)
check("fullPathForFilename", fu:fullPathForFilename("x.png"), dir .. "p2/x.png")
check("getOriginalSearchPaths", (fu:getOriginalSearchPaths())[#fu:getOriginalSearchPaths()], dir .. "p2")
fu:addSearchPath(dir .. "p1", true)
check("getSearchPaths first", fu:getSearchPaths()[1], dir .. "p1/")
check("p1 has no x.png", fu:fullPathForFilename("x.png"), dir .. "p2/x.png")
check("addSearchResolutionsOrder", fu:addSearchResolutionsOrder("hd", true), fu)
check("resolution order first", fu:getSearchResolutionsOrder()[1], "hd")
check("hd wins", fu:fullPathForFilename("x.png"), dir .. "p1/hd/x.png")
fu:setSearchResolutionsOrder({"sd"})
local order = fu:getSearchResolutionsOrder()
check("setSearchResolutionsOrder keeps the folder itself", #order == 2 and order[1] == "sd" and order[2] == "", true)
check("cached until purged", fu:fullPathForFilename("x.png"), dir .. "p2/x.png")
write_raw(dir .. "p1/x.png", "p1")
check("still cached", fu:fullPathForFilename("x.png"), dir .. "p2/x.png")
check("purgeCachedEntries", fu:purgeCachedEntries(), fu)
check("found after the purge", fu:fullPathForFilename("x.png"), dir .. "p1/x.png")
check("setFilenameLookupDictionary", fu:setFilenameLookupDictionary({["old.png"] = "x.png"}), fu)
check("getNewFilename", fu:getNewFilename("old.png"), "x.png")
check("getNewFilename unmapped", fu:getNewFilename("y.png"), "y.png")
check("looked-up name resolves", fu:fullPathForFilename("old.png"), dir .. "p1/x.png")
fu:writeValueMapToFile({filenames = {["older.png"] = "x.png"}}, dir .. "lookup.plist")
check("loadFilenameLookup", fu:loadFilenameLookup(dir .. "lookup.plist"), fu)
check("loaded lookup", fu:getNewFilename("older.png"), "x.png")
raises("loadFilenameLookup with a table", "invalid arguments in function 'lua_cc_FileUtils_loadFilenameLookupDictionaryFromFile'",
    fu.loadFilenameLookup, fu, {})
fu:setSearchPaths(saved)
fu:setSearchResolutionsOrder({})
fu:setFilenameLookupDictionary({})

-- Names.
local names = {
    {"isAbsolutePath", fu:isAbsolutePath("/a"), true}, {"isAbsolutePath relative", fu:isAbsolutePath("a/b"), false},
    {"getFileExtension", fu:getFileExtension("a.b/C.PNG"), ".png"}, {"getFileExtension none", fu:getFileExtension("a.b/c"), ""},
    {"fullPathFromRelativeFile", fu:fullPathFromRelativeFile("x.png", "/a/b/c.plist"), "/a/b/x.png"},
    {"getSuitableFOpen", fu:getSuitableFOpen("ü.txt"), "ü.txt"},
    {"setPopupNotify", fu:setPopupNotify(false), fu}, {"isPopupNotify", fu:isPopupNotify(), false},
    {"getDefaultResourceRootPath", fu:getDefaultResourceRootPath():sub(-1), "/"},
}
for _, c in ipairs(names) do check(c[1], c[2], c[3]) end
local writable = fu:getWritablePath()
check("setWritablePath", fu:setWritablePath(dir .. "w"), fu)
check("getWritablePath", fu:getWritablePath(), dir .. "w/")
check("writable folder made", fu:isDirectoryExist(dir .. "w"), true)
fu:setWritablePath(writable)

-- The row template's errors.
raises("createDirectory with a table", count_error("cc.FileUtils:createDirectory", 1, 1), fu.createDirectory, fu, {})
raises("writeStringToFile with one", count_error("cc.FileUtils:writeStringToFile", 1, 2), fu.writeStringToFile, fu, "x")
raises("isFileExist on a number", "invalid 'self' in function 'lua_cc_FileUtils_isFileExist'", cc.FileUtils.isFileExist, 5, "x")
raises("destroyInstance with one", count_error("cc.FileUtils:destroyInstance", 1, 0, true), cc.FileUtils.destroyInstance, cc.FileUtils, 1)
raises("addSearchPath with three", count_error("cc.FileUtils:addSearchPath", 3, 1), fu.addSearchPath, fu, "a", true, 1)

-- The resource cipher: strings written encoded, read back and decoded.
check("setEncodeWriteStringEnabled", fu:setEncodeWriteStringEnabled(true), fu)
check("encoded write", fu:writeStringToFile("secret text", dir .. "enc.txt"), true)
fu:writeStringToFile("return 40 + 2", dir .. "enc_module.lua")
fu:setEncodeWriteStringEnabled(false)
local raw = read_raw(dir .. "enc.txt")
check("encoded mark", raw:sub(1, 8), "\127GHENC1\n")
check("encoded bytes differ", raw:sub(9) ~= "secret text", true)
check("read without decoding", fu:getStringFromFile(dir .. "enc.txt"), raw)
local body = raw:sub(9)
check("dStr", fu:dStr(body, 0), "secret text")
local hex = body:gsub(".", function(c) return string.format("%02x", c:byte()) end)
check("dStr from hex", fu:dStr(hex, 0, true), "secret text")
check("dStr, odd hex left as it was", fu:dStr("abc", 0, true), "abc")
check("dStr masked by 256", fu:dStr(body, 0, false, 256), "secret text")
local masked = body:gsub(".", function(c) return string.char(bit.bxor(c:byte(), 5)) end)
check("dStr with a mask", fu:dStr(masked, 0, false, 5, "ignored"), "secret text")
check("dStr mask not a number", fu:dStr(body, 0, false, "x"), "secret text")
check("dStr with zero bytes", #fu:dStr("\0\0\0", 7), 3)
raises("dStr with one", count_error("cc.FileUtils:dStr", 1, 2), fu.dStr, fu, "x")
raises("dStr with a table", "invalid arguments in function 'lua_cc_FileUtils_dStr'", fu.dStr, fu, {}, 1)
raises("dStr on the class", "invalid 'self' in function 'lua_cc_FileUtils_dStr'", cc.FileUtils.dStr, cc.FileUtils, "x", 1)
-- The script loader decodes what was written encoded.
fu:addSearchPath(dir)
check("encoded module", require("enc_module"), 42)

-- setArray writes behind the masked stretch; dStr of zero bytes shows the table there.
local t = {1, 2, 3}
check("setArray other tag", cc.FileUtils:setArray("z", t), t)
local empty = {}
check("setArray empty", cc.FileUtils:setArray("a", empty), empty)
check("setArray", cc.FileUtils:setArray("a", t), t)
check("table after setArray", fu:dStr("\0\0\0", 128), "\1\2\3")
check("setArray bytes past 255", (function() cc.FileUtils:setArray("a", {257, 258}) return fu:dStr("\0\0", 128) end)(), "\1\2")
check("setArray too long is cut", select("#", cc.FileUtils:setArray("a", (function() local x = {} for i = 1, 2000 do x[i] = 7 end return x end)())), 1)
raises("setArray with a string", "invalid arguments in function 'lua_cc_FileUtils_setArray'", cc.FileUtils.setArray, cc.FileUtils, "a", "x")
check("setArray tag not a string", select("#", cc.FileUtils:setArray({}, t)), 0)
raises("setArray with one", count_error("cc.FileUtils:setArray", 1, 2, true), cc.FileUtils.setArray, cc.FileUtils, "a")

-- setKey hands the script cipher over; empty parts change nothing and return nothing.
check("setKey empty key", select("#", cc.FileUtils:setKey("", "sign")), 0)
check("setKey empty sign", select("#", cc.FileUtils:setKey("key", "")), 0)
check("setKey", cc.FileUtils:setKey("abcdef", "XXSIGN", "extra"), "extra")
raises("setKey with one", count_error("cc.FileUtils:setKey", 1, 2, true), cc.FileUtils.setKey, cc.FileUtils, "k")

-- setPathEncodeFile keeps only well-formed "key:value;" pairs.
write_raw(dir .. "map.txt", "a:b;c;:d;e:f:g;h:i")
for _, folder in ipairs({"b", "g", "i", "d", "c"}) do
    fu:createDirectory(dir .. folder)
    write_raw(dir .. folder .. "/inside.txt", folder)
end
check("setPathEncodeFile", fu:setPathEncodeFile("map.txt", dir, "extra"), "extra")
local mapped = {
    {"a/inside.txt", dir .. "b/inside.txt"}, {"e:f/inside.txt", dir .. "g/inside.txt"},
    {"h/inside.txt", ""}, {"x/inside.txt", ""}, {"e/inside.txt", ""},
}
for _, m in ipairs(mapped) do check("path encoding " .. m[1], fu:fullPathForFilename(m[1]), m[2]) end
write_raw(dir .. "map2.txt", "a:zz;k:c;")
check("setPathEncodeFile without a folder", fu:setPathEncodeFile(dir .. "map2.txt"), dir .. "map2.txt")
check("earlier value kept", fu:fullPathForFilename("a/inside.txt"), dir .. "b/inside.txt")
check("later pair added", fu:fullPathForFilename("k/inside.txt"), dir .. "c/inside.txt")
check("setPathEncodeFile missing file", fu:setPathEncodeFile("none.txt", dir), dir)
raises("setPathEncodeFile with none", count_error("cc.FileUtils:setPathEncodeFile", 0, 1), fu.setPathEncodeFile, fu)
raises("setPathEncodeFile with a table", "invalid arguments in function 'lua_cc_FileUtils_setPathEncodeFile'", fu.setPathEncodeFile, fu, {})
raises("setEncodeWriteStringEnabled with two", count_error("cc.FileUtils:setEncodeWriteStringEnabled", 2, 1),
    fu.setEncodeWriteStringEnabled, fu, true, 1)


-- Images: PNG files made above, a JPEG saved from one, damaged files refused.
local red, green, blue, half = {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {200, 100, 50, 128}
write_raw(dir .. "rgba.png", make_png(3, 2, 4, {red, green, blue, half, red, green}))
write_raw(dir .. "rgb.png", make_png(2, 2, 3, {red, green, blue, {10, 20, 30}}))
local img = cc.Image:new()
check("Image:new", tolua.type(img), "cc.Image")
check("empty image width", img:getWidth(), 0)
check("empty image saves nothing", img:saveToFile(dir .. "nothing.png"), false)
check("initWithImageFile png", img:initWithImageFile(dir .. "rgba.png"), true)
local rows = {
    {"width", img:getWidth(), 3}, {"height", img:getHeight(), 2}, {"bits per pixel", img:getBitPerPixel(), 32},
    {"hasAlpha", img:hasAlpha(), true}, {"premultiplied", img:hasPremultipliedAlpha(), true},
    {"isCompressed", img:isCompressed(), false}, {"mipmaps", img:getNumberOfMipmaps(), 1},
    {"file type png", img:getFileType(), 1}, {"render format RGBA8888", img:getRenderFormat(), 2},
    {"file path", img:getFilePath(), dir .. "rgba.png"},
}
for _, r in ipairs(rows) do check("png " .. r[1], r[2], r[3]) end
local rgb = cc.Image:new()
check("initWithImageFile rgb png", rgb:initWithImageFile(dir .. "rgb.png"), true)
check("rgb png", rgb:getBitPerPixel() .. " " .. tostring(rgb:hasAlpha()) .. " " .. rgb:getRenderFormat(), "24 false 3")
check("setPNGPremultipliedAlphaEnabled", cc.Image:setPNGPremultipliedAlphaEnabled(nil), cc.Image)
local straight = cc.Image:new()
straight:initWithImageFile(dir .. "rgba.png")
check("straight alpha", straight:hasPremultipliedAlpha(), false)
cc.Image:setPNGPremultipliedAlphaEnabled(true)
check("setPVRImagesHavePremultipliedAlpha", cc.Image:setPVRImagesHavePremultipliedAlpha(true), cc.Image)
-- Saved and read back: a PNG keeps its pixels exactly (alpha made straight again), a JPEG its size.
check("saveToFile png with alpha", img:saveToFile(dir .. "copy.png", false), true)
local copy = cc.Image:new()
copy:initWithImageFile(dir .. "copy.png")
check("png copy", copy:getWidth() .. "x" .. copy:getHeight() .. " " .. tostring(copy:hasAlpha()), "3x2 true")
cc.Image:setPNGPremultipliedAlphaEnabled(false)
check("saveToFile png from straight", straight:saveToFile(dir .. "straight.png", false), true)
check("straight copy is byte-equal to the premultiplied one", read_raw(dir .. "straight.png") == read_raw(dir .. "copy.png"), false)
cc.Image:setPNGPremultipliedAlphaEnabled(true)
check("saveToFile png as rgb", img:saveToFile(dir .. "flat.png"), true)
local flat = cc.Image:new()
flat:initWithImageFile(dir .. "flat.png")
check("png as rgb", flat:hasAlpha(), false)
check("saveToFile jpg", img:saveToFile(dir .. "copy.JPG"), true)
local jpg = cc.Image:new()
check("initWithImageFile jpg", jpg:initWithImageFile(dir .. "copy.JPG"), true)
check("jpg", jpg:getWidth() .. "x" .. jpg:getHeight() .. " " .. jpg:getBitPerPixel() .. " " .. jpg:getFileType(), "3x2 24 0")
check("saveToFile unknown extension", img:saveToFile(dir .. "copy.bmp"), false)
check("saveToFile into a missing folder", img:saveToFile(dir .. "none/copy.png"), false)
local whole = read_raw(dir .. "rgba.png")
local damaged = {
    {"truncated png", whole:sub(1, 40)}, {"truncated jpg", read_raw(dir .. "copy.JPG"):sub(1, 30)},
    {"png with a bad crc", whole:sub(1, 30) .. "\0" .. whole:sub(32)}, {"not an image", "hello"},
    {"riff without webp data", "RIFF\0\0\0\0WEBPVP8 "}, {"empty file", ""},
}
for _, d in ipairs(damaged) do
    write_raw(dir .. "bad.img", d[2])
    local bad = cc.Image:new()
    check(d[1], bad:initWithImageFile(dir .. "bad.img"), false)
    check(d[1] .. " leaves it empty", bad:getWidth() .. "x" .. bad:getHeight(), "0x0")
end
check("initWithImageFile missing", cc.Image:new():initWithImageFile(dir .. "none.png"), false)
raises("initWithImageFile with a table", "invalid arguments in function 'lua_cc_Image_initWithImageFile'", img.initWithImageFile, img, {})
raises("saveToFile with three", count_error("cc.Image:saveToFile", 3, 1), img.saveToFile, img, "a", true, 1)
raises("getWidth on the file utilities", "invalid 'self' in function 'lua_cc_Image_getWidth'", img.getWidth, fu)
raises("Image:new with one", count_error("cc.Image:Image", 1, 0), cc.Image.new, cc.Image, 1)

-- Callback forms hand an empty callback: nothing is called in later frames.
frames(3)
fu:removeDirectory(dir)
check("temporary folder removed", fu:isDirectoryExist(dir), false)
-- destroyInstance starts the settings afresh; the object a script holds stays usable.
fu:addSearchPath("/tmp/")
check("destroyInstance", cc.FileUtils:destroyInstance(), cc.FileUtils)
check("held object after destroyInstance", #fu:getSearchPaths(), 1)
check("same object", cc.FileUtils:getInstance():getSearchPaths()[1], fu:getDefaultResourceRootPath())

end)
if not ok then fail("script error", err) end
checks.finish("bindings_cc_files")
