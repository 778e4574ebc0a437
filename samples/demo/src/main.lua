-- The demo game: a scene with a hero node that reports its life, and a
-- heartbeat written to the hourly log.

local function trackback(msg)
    release_print("demo error: " .. tostring(msg) .. "\n" .. debug.traceback())
end

local function start()
    local scene = cc.Scene:create()
    local hero = cc.Node:create()
    hero:setName("hero")
    hero:setPosition(480, 320)
    scene:addChild(hero)

    ScriptHandlerMgr:getInstance():registerScriptHandler(hero, function(event)
        release_print(string.format("demo: hero %s at (%g, %g)", event, hero:getPositionX(), hero:getPositionY()))
    end, 0)

    local director = cc.Director:getInstance()
    director:runWithScene(scene)
    release_print("demo: hello from main.lua; the hero waits for its scene")
end

xpcall(start, trackback)
