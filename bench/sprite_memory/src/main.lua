-- Memory and time of many sprites made from Lua: the resident size with an empty running
-- scene (the baseline), then with SPRITE_COUNT sprites of one texture added to it, after a
-- few frames; then the time to leave that scene. With TEXTURE_COUNT, the resident size with
-- that many 512 x 512 textures loaded (each from a file of its own, shown by one sprite)
-- instead. Prints one "key value" line per figure.
local count = tonumber(os.getenv("SPRITE_COUNT") or "100000")
local textures = tonumber(os.getenv("TEXTURE_COUNT") or "0")
local director = cc.Director:getInstance()

local function rss_bytes()
    local f = assert(io.open("/proc/self/statm", "r"))
    local _, resident = f:read("*n", "*n")
    f:close()
    return resident * 4096
end
local function settle()
    for _ = 1, 3 do director:mainLoop(1 / 60) end
    collectgarbage("collect")
    collectgarbage("collect")
end
local function report(key, value) release_print(string.format("%s %s", key, tostring(value))) end

-- The sprites' image: 4 x 4 pixels, in src/ beside this script.
local path = "sprite.png"

local scene = cc.Scene:create()
director:runWithScene(scene)
-- The texture is loaded and one sprite made and dropped before the baseline, so that the
-- figure holds only what each further sprite costs.
local first = cc.Sprite:create(path)
assert(first, "the texture did not load")
scene:addChild(first)
settle()
scene:removeChild(first, true)
first = nil
settle()

local before = rss_bytes()
local lua_before = collectgarbage("count") * 1024
if textures > 0 then
    -- Copies of one image under names of their own: the cache loads each as a texture.
    local f = assert(io.open(cc.FileUtils:getInstance():fullPathForFilename("texture.png"), "rb"))
    local bytes = f:read("*a")
    f:close()
    local folder = cc.FileUtils:getInstance():getWritablePath()
    for i = 1, textures do
        local name = folder .. "texture" .. i .. ".png"
        local out = assert(io.open(name, "wb"))
        out:write(bytes)
        out:close()
        local s = cc.Sprite:create(name)
        assert(s, "a texture did not load")
        s:setPosition(i % 800, (i * 7) % 600)
        scene:addChild(s)
    end
    settle()
    report("textures", textures)
    report("rss_empty_scene_bytes", before)
    report("rss_with_textures_bytes", rss_bytes())
    os.exit(0)
end
local t0 = os.clock()
for i = 1, count do
    local s = cc.Sprite:create(path)
    s:setPosition(i % 800, (i * 7) % 600)
    scene:addChild(s)
end
local made = os.clock() - t0
settle()
local after = rss_bytes()
local lua_after = collectgarbage("count") * 1024

report("sprites", count)
report("rss_empty_scene_bytes", before)
report("rss_with_sprites_bytes", after)
if count > 0 then
    report("rss_bytes_per_sprite", string.format("%.0f", (after - before) / count))
    report("lua_heap_bytes_per_sprite", string.format("%.0f", (lua_after - lua_before) / count))
end
report("create_and_add_seconds", string.format("%.3f", made))

-- Leaving the scene: every node exits and is released.
local t1 = os.clock()
director:replaceScene(cc.Scene:create())
director:mainLoop(1 / 60)
collectgarbage("collect")
report("leave_scene_seconds", string.format("%.3f", os.clock() - t1))
os.exit(0)
