-- COUNT moving sprites of one texture in LAYERS z orders: the i-th is added with the local
-- z order i % LAYERS, so that the drawing order differs from the order of adding.
local moving_sprites = require("moving_sprites")

return function(scene, def, probe)
    local texture = cc.Director:getInstance():getTextureCache():addImage("sprite.png")
    return moving_sprites(scene, probe, def.count, function(i)
        return cc.Sprite:createWithTexture(texture), i % def.layers
    end)
end
