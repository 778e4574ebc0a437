-- The scene benchmark's measuring side, shared by the host's scripts (host/), the LÖVE
-- scripts (love/) and, in its output format, by the hand-written GL floor (floor.cpp).
--
-- A run is a warm-up and then WINDOWS windows of at least WINDOW_FRAMES frames and
-- WINDOW_S seconds each. `tick()` is called once a frame, at the same point of every frame;
-- at each window's edge it reads the wall clock, the calling (main) thread's CPU time and
-- the whole process's CPU time (which includes the software rasteriser's threads), and the
-- GL draw calls and vertices counted so far. `report()` gives one line:
--
--   @@scene name=N side=S objects=K frames=f1,.. wall_ms=.. thread_ms=.. process_ms=..
--           draws=.. verts=.. rss_kb=R start_ms=T
--
-- every list holding one total per window (the runner divides by the frames). draws and
-- verts are "-" where the side cannot count them. start_ms is the time from the program's
-- start (SCENES_STARTED, the runner's CLOCK_MONOTONIC seconds when it started the program)
-- to the end of the first frame (the second tick), "-" without SCENES_STARTED.
local ffi = require("ffi")

ffi.cdef [[
typedef struct { long tv_sec; long tv_nsec; } scene_timespec;
int clock_gettime(int clock, scene_timespec* out);
void _exit(int status);
]]

local probe = {}

-- The frame size every side draws in, in pixels.
probe.WIDTH, probe.HEIGHT = 960, 640

-- Every scene, its kind (the script that builds it), how many objects it holds (the
-- divisor of the memory per object) and the ways LÖVE's developers draw it (`love`: the
-- variants of its LÖVE script, the plain one first; see docs/performance.md).
probe.SCENES = {
    {name = "empty", kind = "empty", objects = 0, love = "plain"},
    {name = "sprites_1k", kind = "sprites", count = 1000, objects = 1000, love = "draw,batch"},
    {name = "sprites_10k", kind = "sprites", count = 10000, objects = 10000, love = "draw,batch"},
    {name = "sprites_100k", kind = "sprites", count = 100000, objects = 100000, love = "draw,batch"},
    {name = "atlas_10k", kind = "atlas", count = 10000, objects = 10000, love = "draw,batch"},
    {name = "textures_10k", kind = "textures", count = 10000, objects = 10000, love = "draw,array,arraybatch"},
    {name = "mixed_z_10k", kind = "mixed_z", count = 10000, layers = 7, objects = 10000, love = "sorted,batch"},
    {name = "labels_2k", kind = "labels", count = 2000, objects = 2000, love = "set,print,one_text"},
    {name = "particles_20x500", kind = "particles", systems = 20, count = 500, objects = 10000, warmup_s = 1.2,
     love = "systems"},
    {name = "tilemap_256", kind = "tilemap", size = 256, objects = 65536, love = "whole,visible"},
    {name = "circles_static_10k", kind = "circles", count = 10000, redraw = false, objects = 10000, love = "mesh"},
    {name = "circles_redraw_10k", kind = "circles", count = 10000, redraw = true, objects = 10000, love = "circle"},
}

function probe.scene(name)
    for _, s in ipairs(probe.SCENES) do
        if s.name == name then return s end
    end
    error("no scene named " .. tostring(name))
end

local CLOCK_MONOTONIC, CLOCK_PROCESS, CLOCK_THREAD = 1, 2, 3
local stamp = ffi.new("scene_timespec")

local function seconds(clock)
    ffi.C.clock_gettime(clock, stamp)
    return tonumber(stamp.tv_sec) + tonumber(stamp.tv_nsec) * 1e-9
end
probe.now = function() return seconds(CLOCK_MONOTONIC) end

local function rssKilobytes()
    local f = io.open("/proc/self/status", "r")
    if not f then return 0 end
    local text = f:read("*a")
    f:close()
    return tonumber(text:match("VmRSS:%s*(%d+)")) or 0
end

-- The GL counters of the preloaded counting library (bench/scenes/gl_counter.cpp), or nil.
function probe.preloadedCounters()
    ffi.cdef "void scene_gl_counters(uint64_t* draws, uint64_t* vertices);"
    local ok, fn = pcall(function() return ffi.C.scene_gl_counters end)
    if not ok or not fn then return nil end
    local draws, verts = ffi.new("uint64_t[1]"), ffi.new("uint64_t[1]")
    return function()
        fn(draws, verts)
        return tonumber(draws[0]), tonumber(verts[0])
    end
end

-- A small linear congruential generator, so that every side places the same things in
-- the same places: `random()` in [0, 1).
function probe.random(seed)
    local state = seed or 12345
    return function()
        state = (state * 1103515245 + 12345) % 2147483648
        return state / 2147483648
    end
end

local function number(name, default)
    return tonumber(os.getenv(name) or "") or default
end

-- counters: a function returning the running totals of draw calls and vertices (either
-- may be nil: not counted), or nil.
function probe.run(scene, side, counters)
    local self = {
        scene = scene, side = side, counters = counters,
        warmup = math.max(number("SCENES_WARMUP_S", 0.5), scene.warmup_s or 0),
        windowSeconds = number("SCENES_WINDOW_S", 0.4),
        windowFrames = number("SCENES_WINDOW_FRAMES", 8),
        windows = number("SCENES_WINDOWS", 5),
        frame = 0, results = {frames = {}, wall = {}, thread = {}, process = {}, draws = {}, verts = {}},
    }

    local function mark()
        local draws, verts
        if self.counters then draws, verts = self.counters() end
        return {frame = self.frame, wall = seconds(CLOCK_MONOTONIC), thread = seconds(CLOCK_THREAD),
                process = seconds(CLOCK_PROCESS), draws = draws, verts = verts}
    end

    local started, windowStart
    -- Once a frame; true when the last window has closed.
    function self.tick()
        self.frame = self.frame + 1
        if not started then
            started = seconds(CLOCK_MONOTONIC)
        elseif self.frame == 2 then
            self.firstFrameDone = seconds(CLOCK_MONOTONIC)
            -- Start-up alone (counted from outside, e.g. instructions under perf): the
            -- process ends at once, with nothing of its teardown in the count.
            if os.getenv("SCENES_FIRST_FRAME_ONLY") == "1" then ffi.C._exit(0) end
        end
        if self.frame == 30 and os.getenv("SCENES_FRAMES_MARK") then
            -- Thirty frames have run (the menu bar drawn and kept): a reader of this process's
            -- memory from outside takes it from here.
            local mark = io.open(os.getenv("SCENES_FRAMES_MARK"), "w")
            if mark then mark:close() end
        end
        if not windowStart then
            if self.frame >= 3 and seconds(CLOCK_MONOTONIC) - started >= self.warmup then windowStart = mark() end
            return false
        end
        local frames = self.frame - windowStart.frame
        if frames < self.windowFrames or seconds(CLOCK_MONOTONIC) - windowStart.wall < self.windowSeconds then
            return false
        end
        local now, r = mark(), self.results
        r.frames[#r.frames + 1] = frames
        r.wall[#r.wall + 1] = (now.wall - windowStart.wall) * 1000
        r.thread[#r.thread + 1] = (now.thread - windowStart.thread) * 1000
        r.process[#r.process + 1] = (now.process - windowStart.process) * 1000
        if now.draws then r.draws[#r.draws + 1] = now.draws - windowStart.draws end
        if now.verts then r.verts[#r.verts + 1] = now.verts - windowStart.verts end
        windowStart = now
        return #r.frames >= self.windows
    end

    function self.report()
        local function list(values)
            if #values == 0 then return "-" end
            local out = {}
            for i, v in ipairs(values) do out[i] = string.format("%.3f", v) end
            return table.concat(out, ",")
        end
        local r = self.results
        local launched, start = tonumber(os.getenv("SCENES_STARTED") or ""), "-"
        if launched and self.firstFrameDone then start = string.format("%.1f", (self.firstFrameDone - launched) * 1000) end
        return string.format(
            "@@scene name=%s side=%s objects=%d frames=%s wall_ms=%s thread_ms=%s process_ms=%s draws=%s verts=%s rss_kb=%d start_ms=%s",
            self.scene.name, self.side, self.scene.objects, list(r.frames), list(r.wall), list(r.thread),
            list(r.process), list(r.draws), list(r.verts), rssKilobytes(), start)
    end

    return self
end

return probe
