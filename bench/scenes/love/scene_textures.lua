-- COUNT moving images over 8 textures, in the same random order as the host's sprites.
local movers = require("movers")

return function(def, probe, assets)
    local textures = {}
    for t = 0, 7 do textures[t] = assets.image("texture" .. t .. ".png") end
    local m = movers.new(probe, def.count, 8)
    local pick = probe.random(11)
    local images = {}
    for i = 1, def.count do images[i] = textures[math.floor(pick() * 8)] end
    local draw = love.graphics.draw
    return {
        update = function(dt) m.step(dt) end,
        draw = function()
            local x, y = m.x, m.y
            for i = 1, def.count do draw(images[i], x[i] - 8, y[i] - 8) end
        end,
    }
end
