-- COUNT sprites of one 16 x 16 texture, every one moved from Lua each frame.
local moving_sprites = require("moving_sprites")

return function(scene, def, probe)
    local texture = cc.Director:getInstance():getTextureCache():addImage("sprite.png")
    return moving_sprites(scene, probe, def.count, function() return cc.Sprite:createWithTexture(texture) end)
end
