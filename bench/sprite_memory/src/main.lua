-- Memory and time of many sprites made from Lua: the resident size with an empty running
-- scene (the baseline), then with SPRITE_COUNT sprites of one texture added to it, after a
-- few frames; then the time to leave that scene. Prints one "key value" line per figure.
local count = tonumber(os.getenv("SPRITE_COUNT") or "100000")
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

-- A 4 x 4 RGBA image written as an uncompressed PNG (one stored deflate block).
local function png_bytes(w, h)
    local function be32(n)
        return string.char(bit.band(bit.rshift(n, 24), 255), bit.band(bit.rshift(n, 16), 255),
            bit.band(bit.rshift(n, 8), 255), bit.band(n, 255))
    end
    local crc_table = {}
    for i = 0, 255 do
        local c = i
        for _ = 1, 8 do c = bit.band(c, 1) == 1 and bit.bxor(0xEDB88320, bit.rshift(c, 1)) or bit.rshift(c, 1) end
        crc_table[i] = c
    end
    local function crc32(s)
        local c = 0xFFFFFFFF
        for i = 1, #s do c = bit.bxor(crc_table[bit.band(bit.bxor(c, s:byte(i)), 255)], bit.rshift(c, 8)) end
        return bit.bxor(c, 0xFFFFFFFF)
    end
    local function adler32(s)
        local a, b = 1, 0
        for i = 1, #s do a = (a + s:byte(i)) % 65521; b = (b + a) % 65521 end
        return b * 65536 + a
    end
    local function chunk(kind, body) return be32(#body) .. kind .. body .. be32(crc32(kind .. body)) end
    local rows = {}
    for _ = 1, h do rows[#rows + 1] = "\0" .. string.rep("\200\100\50\255", w) end
    local raw = table.concat(rows)
    local len = #raw
    local stored = "\1" .. string.char(len % 256, math.floor(len / 256), 255 - len % 256, 255 - math.floor(len / 256))
    local zlib = "\120\1" .. stored .. raw .. be32(adler32(raw))
    local ihdr = be32(w) .. be32(h) .. "\8\6\0\0\0"
    return "\137PNG\r\n\26\n" .. chunk("IHDR", ihdr) .. chunk("IDAT", zlib) .. chunk("IEND", "")
end

local path = os.tmpname() .. "_sprite.png"
local f = assert(io.open(path, "wb"))
f:write(png_bytes(4, 4))
f:close()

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
os.remove(path)
os.exit(0)
