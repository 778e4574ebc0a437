-- COUNT sprites made by make(i), each placed and then moved from Lua every frame by the
-- shared movers; returns the scene's step function. make may return a local z order
-- after the sprite (0 when it does not).
local movers = require("movers")

return function(scene, probe, count, make)
    local m = movers.new(probe, count, 8)
    local sprites = {}
    for i = 1, count do
        local s, z = make(i)
        s:setPosition(m.x[i], m.y[i])
        scene:addChild(s, z or 0)
        sprites[i] = s
    end
    return function(dt)
        m.step(dt)
        local x, y = m.x, m.y
        for i = 1, count do sprites[i]:setPosition(x[i], y[i]) end
    end
end
