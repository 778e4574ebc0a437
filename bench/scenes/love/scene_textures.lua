-- COUNT moving images over 8 textures, in the same random order as the host's sprites.
-- "draw": 8 images, love.graphics.draw per image (a draw call wherever the image changes);
-- "array": the 8 images as the layers of one ArrayImage, drawLayer per image (LÖVE batches
-- them: one texture); "arraybatch": a SpriteBatch of that ArrayImage, its sprites set to
-- their layers and places each frame.
local movers = require("movers")
local movers_batch = require("movers_batch")

return function(def, probe, assets, variant)
    local m = movers.new(probe, def.count, 8)
    local pick = probe.random(11)
    local count = def.count
    local layers = {}
    for i = 1, count do layers[i] = math.floor(pick() * 8) end
    if variant == "array" or variant == "arraybatch" then
        local data = {}
        for t = 0, 7 do data[t + 1] = assets.imageData("texture" .. t .. ".png") end
        local array = love.graphics.newArrayImage(data)
        for i = 1, count do layers[i] = layers[i] + 1 end
        if variant == "arraybatch" then
            local order = {}
            for i = 1, count do order[i] = i end
            return movers_batch(m, array, order, function(b, k, x, y) b:addLayer(layers[k], x, y) end,
                                function(b, k, x, y) b:setLayer(k, layers[k], x, y) end)
        end
        local drawLayer = love.graphics.drawLayer
        return {
            update = function(dt) m.step(dt) end,
            draw = function()
                local x, y = m.x, m.y
                for i = 1, count do drawLayer(array, layers[i], x[i] - 8, y[i] - 8) end
            end,
        }
    end
    local textures = {}
    for t = 0, 7 do textures[t] = assets.image("texture" .. t .. ".png") end
    local images = {}
    for i = 1, count do images[i] = textures[layers[i]] end
    local draw = love.graphics.draw
    return {
        update = function(dt) m.step(dt) end,
        draw = function()
            local x, y = m.x, m.y
            for i = 1, count do draw(images[i], x[i] - 8, y[i] - 8) end
        end,
    }
end
