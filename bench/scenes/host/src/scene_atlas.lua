-- COUNT moving sprites cut from 8 16 x 16 regions of one 64 x 32 atlas (4 x 2 regions).
local moving_sprites = require("moving_sprites")

return function(scene, def, probe)
    local texture = cc.Director:getInstance():getTextureCache():addImage("atlas.png")
    local pick = probe.random(11)
    return moving_sprites(scene, probe, def.count, function()
        local region = math.floor(pick() * 8)
        local rect = {x = (region % 4) * 16, y = math.floor(region / 4) * 16, width = 16, height = 16}
        return cc.Sprite:createWithTexture(texture, rect)
    end)
end
