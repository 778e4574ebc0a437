-- COUNT sprites of one 16 x 16 texture, every one moved from Lua each frame.
local movers = require("movers")

return function(scene, def, probe)
    local texture = cc.Director:getInstance():getTextureCache():addImage("sprite.png")
    local m = movers.new(probe, def.count, 8)
    local sprites = {}
    for i = 1, def.count do
        local s = cc.Sprite:createWithTexture(texture)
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
