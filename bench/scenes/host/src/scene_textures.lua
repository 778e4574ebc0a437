-- COUNT moving sprites over 8 textures (texture0.png .. texture7.png), the textures in
-- random order along the drawing order, so that neighbours rarely share one.
local movers = require("movers")

return function(scene, def, probe)
    local cache = cc.Director:getInstance():getTextureCache()
    local textures = {}
    for t = 0, 7 do textures[t] = cache:addImage("texture" .. t .. ".png") end
    local m = movers.new(probe, def.count, 8)
    local pick = probe.random(11)
    local sprites = {}
    for i = 1, def.count do
        local s = cc.Sprite:createWithTexture(textures[math.floor(pick() * 8)])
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
