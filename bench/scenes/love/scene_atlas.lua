-- COUNT moving images cut from 8 16 x 16 regions (quads) of one 64 x 32 atlas.
-- "draw": love.graphics.draw per image; "batch": one SpriteBatch set each frame.
local movers = require("movers")
local movers_batch = require("movers_batch")

return function(def, probe, assets, variant)
    local image = assets.image("atlas.png")
    local regions = {}
    for r = 0, 7 do regions[r] = love.graphics.newQuad((r % 4) * 16, math.floor(r / 4) * 16, 16, 16, 64, 32) end
    local m = movers.new(probe, def.count, 8)
    local pick = probe.random(11)
    local count = def.count
    local quads = {}
    for i = 1, count do quads[i] = regions[math.floor(pick() * 8)] end
    if variant == "batch" then
        local order = {}
        for i = 1, count do order[i] = i end
        return movers_batch(m, image, order, function(b, k, x, y) b:add(quads[k], x, y) end,
                            function(b, k, x, y) b:set(k, quads[k], x, y) end)
    end
    local draw = love.graphics.draw
    return {
        update = function(dt) m.step(dt) end,
        draw = function()
            local x, y = m.x, m.y
            for i = 1, count do draw(image, quads[i], x[i] - 8, y[i] - 8) end
        end,
    }
end
