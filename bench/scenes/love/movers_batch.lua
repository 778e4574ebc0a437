-- The "batch" way LÖVE's developers draw many moving images: one SpriteBatch, its sprites
-- added once in drawing order and set to their movers' new places each frame. order[k] is
-- the mover drawn k-th; add(batch, k, x, y) and set(batch, k, x, y) add and set the k-th
-- sprite (with its quad or layer, where it has one).
return function(m, texture, order, add, set)
    local count = #order
    local batch = love.graphics.newSpriteBatch(texture, count, "stream")
    for k = 1, count do
        local i = order[k]
        add(batch, k, m.x[i] - 8, m.y[i] - 8)
    end
    return {
        update = function(dt)
            m.step(dt)
            local x, y = m.x, m.y
            for k = 1, count do
                local i = order[k]
                set(batch, k, x[i] - 8, y[i] - 8)
            end
        end,
        draw = function() love.graphics.draw(batch) end,
    }
end
