-- The scene benchmark on LÖVE: the same scenes as the host's (host/src), named by SCENE,
-- drawn the way SCENE_VARIANT names (one of the scene's `love` variants in probe.lua; the
-- first when unset), measured by the same probe. The frame loop is LÖVE's own without its
-- 1 ms sleep, so that both sides run frames as fast as they come; draw calls come from
-- LÖVE's own statistics, read at the end of each frame's drawing.
local dir = os.getenv("SCENES_DIR") or ".."
package.path = dir .. "/?.lua;" .. dir .. "/love/?.lua;" .. package.path
local probe = require("probe")
local assets = require("assets")

local def = probe.scene(os.getenv("SCENE") or "sprites_1k")
local draws = 0
local scene, run

function love.load()
    assets.dir = os.getenv("SCENES_ASSETS") or "assets"
    local variant = os.getenv("SCENE_VARIANT") or def.love:match("[^,]+")
    if not ("," .. def.love .. ","):find("," .. variant .. ",", 1, true) then
        error("scene " .. def.name .. " has no LÖVE variant " .. variant .. " (it has " .. def.love .. ")")
    end
    scene = require("scene_" .. def.kind)(def, probe, assets, variant)
    run = probe.run(def, "love-" .. variant, function() return draws, nil end)
end

function love.run()
    love.load()
    love.timer.step()
    return function()
        if run.tick() then
            print(run.report())
            io.stdout:flush()
            return 0
        end
        love.event.pump()
        for name, a, b, c, d, e, f in love.event.poll() do
            if name == "quit" then return a or 0 end
            love.handlers[name](a, b, c, d, e, f)
        end
        local dt = love.timer.step()
        if scene.update then scene.update(1 / 60, dt) end
        love.graphics.origin()
        love.graphics.clear(0, 0, 0, 1)
        if scene.draw then scene.draw() end
        draws = draws + love.graphics.getStats().drawcalls
        love.graphics.present()
    end
end
