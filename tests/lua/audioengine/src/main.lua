-- Module "ccexp": sounds by audio id on the silent output, their time and state from the
-- decoded length, profiles with their variables and limits, and the finish callback.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local sounds = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/sounds.lua")
local wav_tone = sounds.wav_tone
local made = {}
local function write_file(bytes)
    local path = os.tmpname()
    local f = assert(io.open(path, "wb"))
    f:write(bytes)
    f:close()
    made[#made + 1] = path
    return path
end
local director = cc.Director:getInstance()
local function frames(n, dt)
    for _ = 1, n do director:mainLoop(dt or 0.05) end
end

local PLAYING, PAUSED, ERROR = 1, 2, -1

local ok, err = pcall(function()
    local tone = write_file(wav_tone(0.4))
    local long_tone = write_file(wav_tone(2))
    local garbage = write_file("no sound in here")
    local A = ccexp.AudioEngine
    check("module table", type(ccexp), "table")
    check("engine class", type(A), "table")
    check("lazyInit", A:lazyInit(), true)
    check("no row named end", rawget(A, "end"), nil)

    -- Profiles made by scripts: fields keep their native types.
    local p = ccexp.AudioProfile:new()
    check("profile type", tolua.type(p), "ccexp.AudioProfile")
    check("fresh name", p.name, "")
    check("fresh maxInstances", p.maxInstances, 0)
    for _, case in ipairs({ { 3.7, 3 }, { -1, 4294967295 }, { -3.7, 4294967293 }, { 4294967296 + 5, 5 },
                            { "7", 7 }, { {}, 0 }, { 1 / 0, 0 } }) do
        p.maxInstances = case[1]
        check("maxInstances " .. tostring(case[1]), p.maxInstances, case[2])
    end
    p.minDelay = 0.25
    check("minDelay", p.minDelay, 0.25)
    p.minDelay = "x"
    check("minDelay no number", p.minDelay, 0)
    p.name = 12
    check("name from a number", p.name, "12")
    p.name = {}
    check("name kept for a table", p.name, "12")
    p.name = "limited"
    raises("profile new count", count_error("ccexp.AudioProfile:AudioProfile", 1, 0), ccexp.AudioProfile.new, ccexp.AudioProfile, 1)

    -- Two sounds, distinct ids, time and state from the decoded length and the frames.
    local a = A:play2d(tone)
    local b = A:play2d(long_tone, true, 0.5, nil)
    check("ids are numbers", type(a) == "number" and type(b) == "number", true)
    check("ids differ", a ~= b, true)
    check("playing count", A:getPlayingAudioCount(), 2)
    near("duration", A:getDuration(a), 0.4)
    near("long duration", A:getDuration(b), 2)
    check("state playing", A:getState(a), PLAYING)
    check("loop", A:isLoop(b), true)
    check("no loop", A:isLoop(a), false)
    near("volume", A:getVolume(b), 0.5)
    A:setVolume(b, 3)
    near("volume clamped", A:getVolume(b), 1)
    check("default profile", tolua.type(A:getDefaultProfile()), "ccexp.AudioProfile")
    check("profile of a plain sound", A:getProfile(a) ~= nil, false) -- the int overload is not reached
    frames(4, 0.05)
    near("time runs", A:getCurrentTime(a), 0.2, 1e-4)
    A:pause(a)
    check("paused", A:getState(a), PAUSED)
    frames(4, 0.05)
    near("time held while paused", A:getCurrentTime(a), 0.2, 1e-4)
    A:resume(a)
    check("set time", A:setCurrentTime(b, 1.5), true)
    check("set time past the end", A:setCurrentTime(b, 5), false)
    check("set time of no sound", A:setCurrentTime(9999, 0), false)
    A:setLoop(b, false)
    check("loop off", A:isLoop(b), false)

    -- The finish callback: called once with (id, path) after the tone's frames, then the id is gone.
    local heard = {}
    A:setFinishCallback(a, function(id, path) heard[#heard + 1] = { id, path } end)
    frames(3, 0.05) -- 0.35 s of 0.4
    check("not finished early", #heard, 0)
    frames(2, 0.05)
    check("finished once", #heard, 1)
    check("finish id", heard[1] and heard[1][1], a)
    check("finish path", heard[1] and heard[1][2], tone)
    check("ended sound", A:getState(a), ERROR)
    near("ended duration", A:getDuration(a), -1)
    frames(4, 0.05)
    check("not called again", #heard, 1)
    -- A stopped sound's callback is never called.
    local c = A:play2d(tone)
    local stopped_called = false
    A:setFinishCallback(c, function() stopped_called = true end)
    A:stop(c)
    frames(10, 0.05)
    check("stopped sound not finished", stopped_called, false)

    -- A profile limits its sounds; the engine keeps it under its name.
    p.maxInstances = 1
    p.minDelay = 0
    local first = A:play2d(tone, false, 1, p)
    check("first with profile", first >= 0, true)
    check("second refused", A:play2d(tone, false, 1, p), -1)
    check("an id reads as a profile name", A:getProfile(first), nil)
    check("profile by name", A:getProfile("limited").maxInstances, 1)
    check("number is a name", A:getProfile(3), nil)
    A:stop(first)
    check("free again", A:play2d(tone, false, 1, p) >= 0, true)
    p.name = "spaced"
    p.maxInstances = 0
    p.minDelay = 0.5
    check("delay start", A:play2d(tone, false, 1, p) >= 0, true)
    check("too soon", A:play2d(tone, false, 1, p), -1)
    frames(11, 0.05)
    check("after the delay", A:play2d(tone, false, 1, p) >= 0, true)
    A:stopAll()
    check("all stopped", A:getPlayingAudioCount(), 0)

    -- Overall limit, enabling, unplayable files, preload.
    check("max instances", A:getMaxAudioInstance(), 32)
    check("set max", A:setMaxAudioInstance(2), true)
    check("bad max", A:setMaxAudioInstance(0), false)
    check("max read back", A:getMaxAudioInstance(), 2)
    A:play2d(tone)
    A:play2d(tone)
    check("third over the limit", A:play2d(tone), -1)
    A:setMaxAudioInstance(32)
    A:pauseAll()
    A:resumeAll()
    A:stopAll()
    check("missing file", A:play2d("no/such/file.wav"), -1)
    check("garbage file", A:play2d(garbage), -1)
    -- 2 MB of MP3 silence decodes to 88 MiB: past what a sound kept whole may take.
    check("too long to keep decoded", A:play2d(write_file(sounds.mp3_silence(20000))), -1)
    local called = false
    A:preload(tone, function() called = true end)
    A:preload(long_tone)
    frames(2)
    check("preload function never called", called, false)
    A:uncache(tone)
    A:uncacheAll()
    A:setEnabled(false)
    check("disabled", A:isEnabled(), false)
    check("disabled plays nothing", A:play2d(tone), -1)
    A:setEnabled(true)
    check("enabled again", A:play2d(tone) >= 0, true)

    -- Errors: counts, conversions, the renamed row.
    raises("play2d count", count_error("ccexp.AudioEngine:play2d", 0, 1, true), A.play2d, A)
    raises("play2d conversion", "invalid arguments in function 'lua_cc_audioengine_AudioEngine_play2d'",
        A.play2d, A, tone, true, "loud")
    raises("setVolume conversion", "invalid arguments in function 'lua_cc_audioengine_AudioEngine_setVolume'",
        A.setVolume, A, "x", 1)
    raises("pause count", count_error("ccexp.AudioEngine:pause", 0, 1, true), A.pause, A)
    raises("endToLua count", count_error("ccexp.AudioEngine:end", 1, 0, true), A.endToLua, A, 1)
    raises("preload count", count_error("ccexp.AudioEngine:preload", 3, 1, "overloads"), A.preload, A, "a", 1, 2)
    raises("getProfile count", count_error("ccexp.AudioEngine:getProfile", 0, 1, "overloads"), A.getProfile, A)
    raises("setFinishCallback count", "ccexp.AudioEngine:setFinishCallback has wrong number of arguments: 1, was expecting 2\n ",
        A.setFinishCallback, A, 1)
    A:setFinishCallback(9999, function() end) -- no such sound: nothing kept

    -- A callback the engine drops unheard (its sound stopped at end) lets its function go.
    local d = A:play2d(long_tone)
    A:setFinishCallback(d, function() end)
    A:endToLua()
    check("ended engine plays nothing", A:getPlayingAudioCount(), 0)
    check("profiles outlive the end", A:getProfile("limited").name, "limited")
    check("a new sound after end", A:play2d(tone) >= 0, true)
    A:stopAll()
end)
if not ok then fail("script", err) end

for _, path in ipairs(made) do os.remove(path) end
director:endToLua()
director:mainLoop(0)

checks.finish("audioengine")
