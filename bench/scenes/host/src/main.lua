-- The scene benchmark on the host: builds the scene named by SCENE (see probe.lua), then
-- runs frames as fast as they come (no frame pacing) and measures them with the probe;
-- the report line goes to standard output and the game ends.
-- probe.lua and movers.lua are shared with the LÖVE side, one folder up (SCENES_DIR).
package.path = (os.getenv("SCENES_DIR") or "..") .. "/?.lua;" .. package.path
local probe = require("probe")
-- The images and the map (make_assets.py) are in SCENES_ASSETS.
cc.FileUtils:getInstance():addSearchPath(os.getenv("SCENES_ASSETS") or "assets")

local director = cc.Director:getInstance()
local name = os.getenv("SCENE") or "sprites_1k"
local def = probe.scene(name)

director:setAnimationInterval(0)
local scene = cc.Scene:create()
local step = require("scene_" .. def.kind)(scene, def, probe)
director:runWithScene(scene)

local run = probe.run(def, "host", probe.preloadedCounters())
director:getScheduler():scheduleScriptFunc(function()
    if run.tick() then
        release_print(run.report())
        director:endToLua()
        return
    end
    if step then step(1 / 60) end
end, 0, false)
