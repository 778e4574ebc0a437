-- The game's shared services: screens, sound, the best score, and the log.
local app = {
    width = 960,
    height = 640,
    -- The screen on show: {name = "title" | "level" | "results", ...}; set by the screens.
    current = nil,
}

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
local BEST_KEY = "orchard.best"

local log = game_log or function(text) release_print("orchard: " .. text) end
app.log = log

function app.font(bold)
    local files = cc.FileUtils:getInstance()
    if bold and files:isFileExist(BOLD) then return BOLD end
    return FONT
end

-- A TrueType label, centred on (x, y).
function app.label(text, size, x, y, bold)
    local label = cc.Label:createWithTTF(text, app.font(bold), size)
    label:setPosition(x, y)
    return label
end

function app.bestScore()
    return cc.UserDefault:getInstance():getIntegerForKey(BEST_KEY, 0)
end

-- Keeps `score` when it beats the best one; answers true when it did.
function app.offerScore(score)
    if score <= app.bestScore() then return false end
    local defaults = cc.UserDefault:getInstance()
    defaults:setIntegerForKey(BEST_KEY, score)
    defaults:flush()
    log("new best score " .. score)
    return true
end

local audio = cc.SimpleAudioEngine:getInstance()

function app.playEffect(name)
    audio:playEffect(name, false)
end

function app.startMusic()
    if not audio:isMusicPlaying() then
        audio:setMusicVolume(0.5)
        audio:playMusic("music.wav", true)
    end
end

-- Shows `scene` through a short cross-fade (straight away when nothing runs yet).
function app.show(scene)
    local director = cc.Director:getInstance()
    if director:getRunningScene() then
        director:replaceScene(cc.TransitionFade:create(0.5, scene, {r = 0, g = 0, b = 0}))
    else
        director:runWithScene(scene)
    end
end

function app.showTitle()
    require("title").show(app)
end

function app.startLevel()
    require("level").show(app)
end

function app.showResults(score, seconds)
    require("results").show(app, score, seconds)
end

function app.start()
    local director = cc.Director:getInstance()
    local view = director:getOpenGLView()
    if view then view:setDesignResolutionSize(app.width, app.height, 2) end
    director:setAnimationInterval(1 / 60)
    cc.SpriteFrameCache:getInstance():addSpriteFrames("sprites.plist")
    audio:preloadEffect("pickup.wav")
    audio:preloadEffect("bump.wav")
    log("starting; best score " .. app.bestScore())
    app.startMusic()
    app.showTitle()
    -- One capture of the title screen a second in, so that a run without a window shows
    -- something too; the log says where it went.
    local scheduler = director:getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(entry)
        cc.utils:captureScreen(function(saved, path)
            if saved then
                log("title screen captured to " .. path)
            else
                log("title screen not captured (" .. tostring(path) .. "): no frame was drawn")
            end
        end, "orchard-title.png")
    end, 1.0, false)
end

return app
