-- The simple audio unit as the scripts see it: a class of module "cc" from a unit of its own,
-- file names as characters, defaults of the shorter forms, and texts that name the engine's functions.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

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
-- Steps frames of 0.05 s until `done()` holds; false after 2000 frames.
local function frames_until(done)
    for _ = 1, 2000 do
        if done() then return true end
        director:mainLoop(0.05)
    end
    return done()
end

local ok, err = pcall(function()
    local tone = write_file(wav_tone(0.4))
    local long_tone = write_file(wav_tone(2))
    local truncated = write_file(wav_tone(0.2, 100000))
    local garbage = write_file("this is not sound at all")
    local Audio = cc.SimpleAudioEngine
    check("class table", type(Audio), "table")
    check("no Lua base", getmetatable(Audio) == nil or getmetatable(Audio) ~= debug.getregistry()["cc.Ref"], true)
    check("core classes stay", type(cc.Node), "table")

    local audio = Audio:getInstance()
    check("singleton type", tolua.type(audio), "cc.SimpleAudioEngine")
    check("same singleton", Audio:getInstance(), audio)

    -- Music: the shorter Lua names reach the engine's functions.
    check("not playing", audio:isMusicPlaying(), false)
    check("play returns the receiver", audio:playMusic(long_tone, true), audio)
    check("playing", audio:isMusicPlaying(), true)
    audio:pauseMusic()
    check("paused", audio:isMusicPlaying(), false)
    audio:resumeMusic()
    check("resumed", audio:isMusicPlaying(), true)
    audio:stopMusic()
    check("stopped", audio:isMusicPlaying(), false)
    audio:playMusic(long_tone, nil)
    check("nil loop plays", audio:isMusicPlaying(), true)
    audio:stopMusic(true)
    check("stopped with release", audio:isMusicPlaying(), false)
    check("will not play", audio:willPlayMusic(), false)

    -- Volumes are numbers the engine keeps within 0..1.
    audio:setMusicVolume(0.25)
    check("music volume", audio:getMusicVolume(), 0.25)
    audio:setEffectsVolume(3)
    check("effects volume clamped", audio:getEffectsVolume(), 1)
    audio:setEffectsVolume("0.5")
    check("numeric string volume", audio:getEffectsVolume(), 0.5)

    -- Effects: every accepted count gives a new id.
    local a = audio:playEffect(tone)
    local b = audio:playEffect(tone, true)
    local c = audio:playEffect(tone, false, 2, -1, 0.5)
    check("effect id is a number", type(a), "number")
    check("ids differ", a ~= b and b ~= c, true)
    check("nil file plays nothing", audio:playEffect(nil), 0)
    audio:stopAllEffects()

    -- Playing for real: a short tone ends by itself, a looped one does not; pause holds it.
    audio:playMusic(tone)
    check("short music ends", frames_until(function() return not audio:isMusicPlaying() end), true)
    audio:playMusic(tone, true)
    for _ = 1, 40 do director:mainLoop(0.05) end
    check("looped music still plays", audio:isMusicPlaying(), true)
    audio:pauseMusic()
    for _ = 1, 40 do director:mainLoop(0.05) end
    check("paused music stays paused", audio:isMusicPlaying(), false)
    audio:resumeMusic():rewindMusic()
    check("rewound music plays", audio:isMusicPlaying(), true)
    audio:stopMusic()
    local once = audio:playEffect(tone)
    local looped = audio:playEffect(tone, true)
    check("effect ids are not 0", once ~= 0 and looped ~= 0, true)
    audio:pauseEffect(looped):resumeEffect(looped)
    for _ = 1, 40 do director:mainLoop(0.05) end -- the single effect ends; its id is let go
    audio:stopEffect(once)
    audio:stopEffect(looped)
    audio:stopEffect(looped) -- already released: ignored
    audio:pauseEffect(123456):resumeEffect(123456):stopEffect(123456) -- never returned: ignored

    -- A sound too long to keep decoded (2 MB of MP3, 88 MiB decoded) is no effect, from its
    -- header and at once; as music it is streamed.
    local long_silence = write_file(sounds.mp3_silence(20000))
    check("long sound is no effect", audio:playEffect(long_silence), 0)
    audio:preloadEffect(long_silence)
    audio:playMusic(long_silence)
    check("long sound plays as music", audio:isMusicPlaying(), true)
    audio:stopMusic()

    -- Unreadable files fail with 0 and leave the music stopped.
    for _, case in ipairs({ { "missing", "no/such/file.wav" }, { "truncated", truncated }, { "garbage", garbage } }) do
        check(case[1] .. " effect", audio:playEffect(case[2]), 0)
        audio:playMusic(case[2])
        check(case[1] .. " music", audio:isMusicPlaying(), false)
    end
    check("pause effect chains", audio:pauseEffect(a):resumeEffect(a):stopEffect(a), audio)
    audio:pauseAllEffects():resumeAllEffects():stopAllEffects()
    audio:preloadEffect(tone):unloadEffect(tone):preloadMusic(tone):rewindMusic()

    -- Errors name the engine's functions.
    raises("stopMusic count", count_error("cc.SimpleAudioEngine:stopBackgroundMusic", 2, 0), audio.stopMusic, audio, true, true)
    raises("playMusic count", count_error("cc.SimpleAudioEngine:playBackgroundMusic", 0, 1), audio.playMusic, audio)
    raises("playEffect count", count_error("cc.SimpleAudioEngine:playEffect", 6, 1), audio.playEffect, audio, "a", true, 1, 0, 1, 9)
    raises("playEffect conversion", "invalid arguments in function 'lua_cc_simpleaudio_SimpleAudioEngine_playEffect'",
        audio.playEffect, audio, "a", true, "loud")
    raises("pauseEffect conversion", "invalid arguments in function 'lua_cc_simpleaudio_SimpleAudioEngine_pauseEffect'",
        audio.pauseEffect, audio, "x")
    raises("playMusic conversion", "invalid arguments in function 'lua_cc_simpleaudio_SimpleAudioEngine_playBackgroundMusic'",
        audio.playMusic, audio, {})
    raises("getInstance count", count_error("cc.SimpleAudioEngine:getInstance", 1, 0, true), Audio.getInstance, Audio, 1)
    raises("destroyInstance count", count_error("cc.SimpleAudioEngine:end", 1, 0, true), Audio.destroyInstance, Audio, 1)

    -- The static row returns its index 1 value; a later getInstance makes a fresh engine.
    check("destroyInstance returns index 1", audio:destroyInstance(), audio)
    local fresh = Audio:getInstance()
    check("fresh engine is not playing", fresh:isMusicPlaying(), false)
    check("fresh volume", fresh:getMusicVolume(), 1)
end)
if not ok then fail("script", err) end

for _, path in ipairs(made) do os.remove(path) end
director:endToLua()
director:mainLoop(0)

checks.finish("simpleaudio")
