-- COUNT moving images of one texture in LAYERS z orders (the i-th has z order i % LAYERS),
-- drawn by z order, in their order within one z order, as the host's scene draws them.
-- "sorted": the images sorted by z order once, love.graphics.draw each in that order;
-- "batch": one SpriteBatch whose sprites were added in that order, set to their new places
-- each frame.
local movers = require("movers")
local movers_batch = require("movers_batch")

return function(def, probe, assets, variant)
    local image = assets.image("sprite.png")
    local count, layers = def.count, def.layers
    local m = movers.new(probe, count, 8)
    local order = {}
    for z = 0, layers - 1 do
        for i = 1, count do
            if i % layers == z then order[#order + 1] = i end
        end
    end
    if variant == "batch" then
        return movers_batch(m, image, order, function(b, _, x, y) b:add(x, y) end,
                            function(b, k, x, y) b:set(k, x, y) end)
    end
    local draw = love.graphics.draw
    return {
        update = function(dt) m.step(dt) end,
        draw = function()
            local x, y = m.x, m.y
            for k = 1, count do
                local i = order[k]
                draw(image, x[i] - 8, y[i] - 8)
            end
        end,
    }
end
