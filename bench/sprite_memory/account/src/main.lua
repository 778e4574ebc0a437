-- Memory per sprite, accounted: the scene benchmark's moving sprites (the script's table of
-- them and the movers' arrays, kept as bench/scenes keeps them), made in two steps in one
-- process (ACCT_FIRST, 25,000, then up to ACCT_TOTAL, 100,000), each followed by 20 frames
-- that move every sprite; after each step the resident memory (/proc/self/smaps_rollup),
-- malloc's statistics (mallinfo2) and the Lua heap. The "@@per_sprite" line divides the
-- growth between the two steps by the sprites the second added, so that what a scene
-- costs once drops out. The image is sprite.png of bench/scenes/make_assets.py, found
-- in SCENES_ASSETS (docs/notes/sprite-memory.md, "Every byte of a sprite").
local ffi = require("ffi")
ffi.cdef [[
struct acct_mallinfo2 { size_t arena, ordblks, smblks, hblks, hblkhd, usmblks, fsmblks, uordblks, fordblks, keepcost; };
struct acct_mallinfo2 mallinfo2(void);
]]
local director = cc.Director:getInstance()
director:setAnimationInterval(0)
local scene = cc.Scene:create()
director:runWithScene(scene)
cc.FileUtils:getInstance():addSearchPath(os.getenv("SCENES_ASSETS") or "assets")
local texture = director:getTextureCache():addImage("sprite.png")

local function rollup()
    local out = {}
    for line in io.lines("/proc/self/smaps_rollup") do
        local k, v = line:match("^(%w[%w_]*):%s+(%d+) kB")
        if k then out[k] = tonumber(v) * 1024 end
    end
    return out
end
local function snapshot(label, n)
    collectgarbage("collect"); collectgarbage("collect")
    local r = rollup()
    local m = ffi.C.mallinfo2()
    return {label = label, n = n, rss = r.Rss, anon = r.Anonymous, file = r.Rss - r.Anonymous,
            malloc_used = tonumber(m.uordblks) + tonumber(m.hblkhd), malloc_mmapped = tonumber(m.hblkhd),
            malloc_free = tonumber(m.fordblks), lua = collectgarbage("count") * 1024}
end

local sets = {}
local function addSet(count, seed)
    local m = {x = {}, y = {}, vx = {}, vy = {}}
    local s = {}
    local r = seed
    local function random() r = (r * 1103515245 + 12345) % 2147483648; return r / 2147483648 end
    for i = 1, count do
        m.x[i], m.y[i] = 8 + random() * 944, 8 + random() * 624
        m.vx[i], m.vy[i] = (random() - 0.5) * 240, (random() - 0.5) * 240
    end
    collectgarbage("collect")
    local l0 = collectgarbage("count") * 1024
    for i = 1, count do
        local sp = cc.Sprite:createWithTexture(texture)
        sp:setPosition(m.x[i], m.y[i])
        scene:addChild(sp, 0)
        s[i] = sp
    end
    collectgarbage("collect")
    -- The bridge's share: the Lua heap the sprites added, less the script's table of them.
    local slots = 1
    while slots < count do slots = slots * 2 end
    release_print(string.format("@@lua_bridge_per_sprite %.0f (script table %d B/sprite)",
        (collectgarbage("count") * 1024 - l0 - slots * 16) / count, slots * 16 / count))
    sets[#sets + 1] = {m = m, s = s, count = count}
end
local function step(dt)
    for _, set in ipairs(sets) do
        local x, y, vx, vy, s = set.m.x, set.m.y, set.m.vx, set.m.vy, set.s
        for i = 1, set.count do
            local nx, ny = x[i] + vx[i] * dt, y[i] + vy[i] * dt
            if nx < 8 or nx > 952 then vx[i] = -vx[i] end
            if ny < 8 or ny > 632 then vy[i] = -vy[i] end
            x[i], y[i] = nx, ny
            s[i]:setPosition(nx, ny)
        end
    end
end

local first = tonumber(os.getenv("ACCT_FIRST") or "25000")
local total = tonumber(os.getenv("ACCT_TOTAL") or "100000")
local frames, stage, snaps = 0, 0, {}
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    step(1 / 60)
    if frames == 20 and stage == 0 then
        snaps[#snaps + 1] = snapshot("empty", 0)
        addSet(first, 7); stage, frames = 1, 0
    elseif frames == 20 and stage == 1 then
        snaps[#snaps + 1] = snapshot("first", first)
        addSet(total - first, 11); stage, frames = 2, 0
    elseif frames == 20 and stage == 2 then
        snaps[#snaps + 1] = snapshot("total", total)
        for _, s in ipairs(snaps) do
            release_print(string.format("@@acct %s n=%d rss=%d anon=%d file=%d malloc_used=%d malloc_mmapped=%d malloc_free=%d lua=%d",
                s.label, s.n, s.rss, s.anon, s.file, s.malloc_used, s.malloc_mmapped, s.malloc_free, s.lua))
        end
        local a, b = snaps[2], snaps[3]
        local d = b.n - a.n
        local function per(k) return (b[k] - a[k]) / d end
        release_print(string.format("@@per_sprite rss=%.0f anon=%.0f file=%.0f malloc_used=%.0f malloc_mmapped=%.0f malloc_free=%.0f lua=%.0f",
            per("rss"), per("anon"), per("file"), per("malloc_used"), per("malloc_mmapped"), per("malloc_free"), per("lua")))
        director:endToLua()
    end
end, 0, false)
