-- The simple audio unit as the scripts see it: a class of module "cc" from a unit of its own,
-- file names as characters, defaults of the shorter forms, and texts that name the engine's functions.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local ok, err = pcall(function()
    local Audio = cc.SimpleAudioEngine
    check("class table", type(Audio), "table")
    check("no Lua base", getmetatable(Audio) == nil or getmetatable(Audio) ~= debug.getregistry()["cc.Ref"], true)
    check("core classes stay", type(cc.Node), "table")

    local audio = Audio:getInstance()
    check("singleton type", tolua.type(audio), "cc.SimpleAudioEngine")
    check("same singleton", Audio:getInstance(), audio)

    -- Music: the shorter Lua names reach the engine's functions.
    check("not playing", audio:isMusicPlaying(), false)
    check("play returns the receiver", audio:playMusic("theme.ogg"), audio)
    check("playing", audio:isMusicPlaying(), true)
    audio:pauseMusic()
    check("paused", audio:isMusicPlaying(), false)
    audio:resumeMusic()
    check("resumed", audio:isMusicPlaying(), true)
    audio:stopMusic()
    check("stopped", audio:isMusicPlaying(), false)
    audio:playMusic("theme.ogg", nil)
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
    local a = audio:playEffect("hit.wav")
    local b = audio:playEffect("hit.wav", true)
    local c = audio:playEffect("hit.wav", false, 2, -1, 0.5)
    check("effect id is a number", type(a), "number")
    check("ids differ", a ~= b and b ~= c, true)
    check("nil file plays the empty name", type(audio:playEffect(nil)), "number")
    check("pause effect chains", audio:pauseEffect(a):resumeEffect(a):stopEffect(a), audio)
    audio:pauseAllEffects():resumeAllEffects():stopAllEffects()
    audio:preloadEffect("hit.wav"):unloadEffect("hit.wav"):preloadMusic("theme.ogg"):rewindMusic()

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

local director = cc.Director:getInstance()
director:endToLua()
director:mainLoop(0)

checks.finish("simpleaudio")
