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

    -- On a window the hero shows as a golden disc in a white ring over a night-blue
    -- field, drawn by a GL node's handler each frame (headless it is only recorded).
    local marker = cc.GLNode:create()
    marker:registerScriptDrawHandler(function()
        local draw = cc.DrawPrimitives
        draw.drawSolidRect({x = -480, y = -320}, {x = 480, y = 320}, {r = 0.1, g = 0.15, b = 0.3, a = 1})
        draw.drawColor4F(1, 0.8, 0.2, 1)
        draw.drawSolidCircle({x = 0, y = 0}, 60, 0, 48)
        draw.drawColor4F(1, 1, 1, 1)
        draw.drawCircle({x = 0, y = 0}, 80, 0, 48, false)
    end)
    hero:addChild(marker)

    ScriptHandlerMgr:getInstance():registerScriptHandler(hero, function(event)
        release_print(string.format("demo: hero %s at (%g, %g)", event, hero:getPositionX(), hero:getPositionY()))
    end, 0)

    local director = cc.Director:getInstance()
    director:runWithScene(scene)
    release_print("demo: hello from main.lua; the hero waits for its scene")
end

xpcall(start, trackback)
