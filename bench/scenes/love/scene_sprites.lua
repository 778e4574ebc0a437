-- COUNT images of one 16 x 16 texture, every one moved from Lua and drawn each frame
-- (LÖVE batches consecutive draws of one texture itself).
local movers = require("movers")

return function(def, probe, assets)
    local image = assets.image("sprite.png")
    local m = movers.new(probe, def.count, 8)
    local draw = love.graphics.draw
    return {
        update = function(dt) m.step(dt) end,
        draw = function()
            local x, y = m.x, m.y
            for i = 1, def.count do draw(image, x[i] - 8, y[i] - 8) end
        end,
    }
end
