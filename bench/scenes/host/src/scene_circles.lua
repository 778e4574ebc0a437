-- COUNT solid circles (radius 4, 16 segments) in one draw node: drawn once and left
-- (REDRAW false), or cleared and drawn again at moved places every frame.
local movers = require("movers")

return function(scene, def, probe)
    local node = cc.DrawNode:create()
    scene:addChild(node)
    local m = movers.new(probe, def.count, 4)
    local tint = probe.random(5)
    local colours = {}
    for i = 1, def.count do colours[i] = {r = tint(), g = tint(), b = tint(), a = 1} end
    local function draw()
        local x, y = m.x, m.y
        for i = 1, def.count do node:drawSolidCircle({x = x[i], y = y[i]}, 4, 0, 16, colours[i]) end
    end
    draw()
    if not def.redraw then return nil end
    return function(dt)
        m.step(dt)
        node:clear()
        draw()
    end
end
