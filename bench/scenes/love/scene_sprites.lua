-- COUNT images of one 16 x 16 texture, every one moved from Lua and drawn each frame.
-- "draw": love.graphics.draw per image (LÖVE batches consecutive draws of one texture
-- itself); "batch": one SpriteBatch whose sprites are set to their new places each frame.
local movers = require("movers")
local movers_batch = require("movers_batch")

return function(def, probe, assets, variant)
    local image = assets.image("sprite.png")
    local m = movers.new(probe, def.count, 8)
    local count = def.count
    if variant == "batch" then
        local order = {}
        for i = 1, count do order[i] = i end
        return movers_batch(m, image, order, function(b, _, x, y) b:add(x, y) end,
                            function(b, k, x, y) b:set(k, x, y) end)
    end
    local draw = love.graphics.draw
    return {
        update = function(dt) m.step(dt) end,
        draw = function()
            local x, y = m.x, m.y
            for i = 1, count do draw(image, x[i] - 8, y[i] - 8) end
        end,
    }
end
