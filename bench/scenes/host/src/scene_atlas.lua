-- COUNT moving sprites cut from 8 16 x 16 regions of one 64 x 32 atlas (4 x 2 regions).
local movers = require("movers")

return function(scene, def, probe)
    local texture = cc.Director:getInstance():getTextureCache():addImage("atlas.png")
    local m = movers.new(probe, def.count, 8)
    local pick = probe.random(11)
    local sprites = {}
    for i = 1, def.count do
        local region = math.floor(pick() * 8)
        local rect = {x = (region % 4) * 16, y = math.floor(region / 4) * 16, width = 16, height = 16}
        local s = cc.Sprite:createWithTexture(texture, rect)
        s:setPosition(m.x[i], m.y[i])
        scene:addChild(s)
        sprites[i] = s
    end
    return function(dt)
        m.step(dt)
        local x, y = m.x, m.y
        for i = 1, def.count do sprites[i]:setPosition(x[i], y[i]) end
    end
end
