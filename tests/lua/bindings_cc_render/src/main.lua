-- Textures, the texture cache, GL programs and their states, materials and render textures.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local write_raw = png.write_file

local function static_overloads_error(name, argc, expected)
    return string.format("%s has wrong number of arguments: %d, was expecting %d", name, argc, expected)
end


local function frames(n)
    for _ = 1, n do cc.Director:getInstance():mainLoop(1 / 60) end
end

-- Steps frames until done() holds; the loads run on a worker, so give them a generous bound.
local function frames_until(done)
    local deadline = os.time() + 20
    while not done() and os.time() <= deadline do
        frames(1)
        os.execute("sleep 0.002")
    end
end

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_render/"
cc.FileUtils:getInstance():createDirectory(dir)

local red, green, blue, half = {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 128}
write_raw(dir .. "rgba.png", png.make_png(3, 2, 4, {red, green, blue, half, red, green}))
write_raw(dir .. "rgb.png", png.make_png(4, 4, 3, {red, green, blue, red, red, green, blue, red,
    red, green, blue, red, red, green, blue, red}))
write_raw(dir .. "bad.png", "not an image")

local ok, err = pcall(function()

-- cc.Texture2D from a decoded image.
local image = cc.Image:new()
check("image", image:initWithImageFile(dir .. "rgba.png"), true)
local texture = cc.Texture2D:new()
check("new", tolua.type(texture), "cc.Texture2D")
check("initWithImage", texture:initWithImage(image), true)
check("getPixelsWide", texture:getPixelsWide(), 3)
check("getPixelsHigh", texture:getPixelsHigh(), 2)
local size = texture:getContentSize()
check("getContentSize", size.width == 3 and size.height == 2, true)
size = texture:getContentSizeInPixels()
check("getContentSizeInPixels", size.width == 3 and size.height == 2, true)
check("getPixelFormat", texture:getPixelFormat(), 2)            -- RGBA8888
check("getStringForFormat", texture:getStringForFormat(), "RGBA8888")
check("getBitsPerPixelForFormat", texture:getBitsPerPixelForFormat(), 32)
check("getBitsPerPixelForFormat RGB565", texture:getBitsPerPixelForFormat(4), 16)
raises("getBitsPerPixelForFormat with a string", count_error("cc.Texture2D:getBitsPerPixelForFormat", 1, 0),
    texture.getBitsPerPixelForFormat, texture, "x")
check("hasPremultipliedAlpha", texture:hasPremultipliedAlpha(), true)
check("getMaxS", texture:getMaxS(), 1)
texture:setMaxS(0.5)
check("setMaxS", texture:getMaxS(), 0.5)
texture:setMaxT(0.25)
check("setMaxT", texture:getMaxT(), 0.25)
check("getName without a context", texture:getName(), 0)
check("getAlphaTextureName", texture:getAlphaTextureName(), 0)
check("getPath", texture:getPath(), dir .. "rgba.png")
check("getDescription", texture:getDescription():find("Dimensions = 3 x 2", 1, true) ~= nil, true)
check("initWithImage with a format", texture:initWithImage(image, 8), true)  -- RGBA4444
check("format taken", texture:getStringForFormat(), "RGBA4444")
check("initWithImage of nil", texture:initWithImage(nil), false)
raises("initWithImage with a string", count_error("cc.Texture2D:initWithImage", 1, 1), texture.initWithImage, texture, "x")
check("hasMipmaps", texture:hasMipmaps(), false)
texture:generateMipmap()
check("no mipmaps for 3 x 2", texture:hasMipmaps(), false)
check("setAliasTexParameters", texture:setAliasTexParameters(), texture)
check("setTexParameters", texture:setTexParameters(0x2601, 0x2601, 0x812F, 0x812F), nil)
raises("setTexParameters with three",
    "'setTexParameters' function of Texture2D wrong number of arguments: 3, was expecting 4\n",
    texture.setTexParameters, texture, 1, 2, 3)
-- Text needs a label renderer the engine lacks: answered false, never success.
check("initWithString, three arguments", texture:initWithString("hi", "Arial", 12), false)
raises("initWithString with nine", count_error("cc.Texture2D:initWithString", 9, 3),
    texture.initWithString, texture, "a", "b", 1, {width = 0, height = 0}, 0, 0, true, 0, 9)
raises("initWithString, a third argument that is no number", count_error("cc.Texture2D:initWithString", 3, 3),
    texture.initWithString, texture, "a", "b", "c")
local alpha = cc.Texture2D:new()
texture:setAlphaTexture(alpha)
check("getAlphaTexture", texture:getAlphaTexture(), alpha)
texture:setAlphaTexture(nil)
check("setAlphaTexture nil", texture:getAlphaTexture(), nil)
check("drawAtPoint", texture:drawAtPoint({x = 1, y = 2}), texture)
check("drawInRect", texture:drawInRect({x = 0, y = 0, width = 1, height = 1}), texture)
check("getGLProgram", texture:getGLProgram(), nil)
check("getDefaultAlphaPixelFormat", cc.Texture2D:getDefaultAlphaPixelFormat(), 2)
check("setDefaultAlphaPixelFormat", cc.Texture2D:setDefaultAlphaPixelFormat(8), cc.Texture2D)
check("default alpha format set", cc.Texture2D:getDefaultAlphaPixelFormat(), 8)
cc.Texture2D:setDefaultAlphaPixelFormat(2)
raises("receiver", "invalid 'self' in function 'lua_cc_Texture2D_getPixelsWide'", texture.getPixelsWide, image)

-- cc.TextureCache: keys are full paths; loads on the worker call back on the main thread in order.
local cache = cc.Director:getInstance():getTextureCache()
check("cache type", tolua.type(cache), "cc.TextureCache")
local rgb = cache:addImage(dir .. "rgb.png")
check("addImage", rgb and rgb:getPixelsWide(), 4)
check("addImage RGB888", rgb and rgb:getStringForFormat(), "RGB888")
check("addImage again", cache:addImage(dir .. "rgb.png"), rgb)
check("addImage missing", cache:addImage(dir .. "none.png"), nil)
local keyed = cache:addImage(image, "by-key")
check("addImage with a key", keyed and keyed:getPixelsHigh(), 2)
check("getTextureForKey", cache:getTextureForKey("by-key"), keyed)
check("getTextureForKey missing", cache:getTextureForKey("none"), nil)
check("getTextureFilePath", cache:getTextureFilePath(rgb), dir .. "rgb.png")
raises("addImage with an image alone", static_overloads_error("cc.TextureCache:addImage", 1, 1) .. " \n",
    cache.addImage, cache, image)
local info = cache:getCachedTextureInfo()
check("getCachedTextureInfo", info:find('"' .. dir .. 'rgb.png" rc=', 1, true) ~= nil, true)
check("getCachedTextureInfo total", info:find("TextureCache: 2 textures", 1, true) ~= nil, true)
check("getDescription", cache:getDescription(), "<TextureCache | Number of textures = 2>")
check("reloadTexture", cache:reloadTexture(dir .. "rgb.png"), true)
cache:renameTextureWithKey("by-key", dir .. "rgb.png")
check("renameTextureWithKey", cache:getTextureForKey("by-key"), nil)
cache:removeTextureForKey(dir .. "rgb.png")
check("removeTextureForKey", cache:getTextureForKey(dir .. "rgb.png"), nil)
check("setETC1AlphaFileSuffix", cc.TextureCache:setETC1AlphaFileSuffix("@a"), cc.TextureCache)
check("getETC1AlphaFileSuffix", cc.TextureCache:getETC1AlphaFileSuffix(), "@a")

local order = {}
local function loaded(name)
    return function(t) order[#order + 1] = name .. ":" .. (t and t:getPixelsWide() or "nil") end
end
cache:addImageAsync(dir .. "rgb.png", loaded("rgb"))
cache:addImageAsync(dir .. "bad.png", loaded("bad"))
cache:addImageAsync(dir .. "rgba.png", loaded("rgba"))
cache:addImageAsync(dir .. "rgb.png", loaded("rgb again"))
check("no callback inside the call", #order, 0)
frames_until(function() return #order == 4 end)
check("async order", table.concat(order, " "), "rgb:4 bad:nil rgba:3 rgb again:4")
raises("addImageAsync with one",
    "cc.TextureCache:addImageAsync function of TextureCache has wrong number of arguments: 1, was expecting 2\n",
    cache.addImageAsync, cache, dir .. "rgb.png")
cache:removeUnusedTextures()
check("removeUnusedTextures", cache:getTextureForKey(dir .. "rgba.png"), nil)
local own = cc.TextureCache:new()
check("new cache", own:getDescription(), "<TextureCache | Number of textures = 0>")
own:waitForQuit()
cache:removeAllTextures()
check("removeAllTextures", cache:getTextureForKey(dir .. "rgb.png"), nil)

end)
if not ok then fail("script error", err) end
cc.FileUtils:getInstance():removeDirectory(dir)
checks.finish("bindings_cc_render")
