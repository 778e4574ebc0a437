-- COUNT moving sprites over 8 textures (texture0.png .. texture7.png), the textures in
-- random order along the drawing order, so that neighbours rarely share one.
local moving_sprites = require("moving_sprites")

return function(scene, def, probe)
    local cache = cc.Director:getInstance():getTextureCache()
    local textures = {}
    for t = 0, 7 do textures[t] = cache:addImage("texture" .. t .. ".png") end
    local pick = probe.random(11)
    return moving_sprites(scene, probe, def.count, function()
        return cc.Sprite:createWithTexture(textures[math.floor(pick() * 8)])
    end)
end
