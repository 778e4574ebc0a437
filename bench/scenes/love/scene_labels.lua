-- COUNT text objects (DejaVu Sans, 14 px) in a grid, each given a new number every frame.
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

return function(def, probe, assets)
    local font = assets.font(FONT, 14)
    local columns = 40
    local rows = math.ceil(def.count / columns)
    local texts, xs, ys = {}, {}, {}
    for i = 1, def.count do
        texts[i] = love.graphics.newText(font, tostring(i))
        local c, r = (i - 1) % columns, math.floor((i - 1) / columns)
        xs[i] = 12 + c * (probe.WIDTH - 24) / (columns - 1)
        ys[i] = probe.HEIGHT - (8 + r * (probe.HEIGHT - 16) / (rows - 1))
    end
    local frame = 0
    local draw = love.graphics.draw
    return {
        update = function()
            frame = frame + 1
            for i = 1, def.count do texts[i]:set(tostring((frame * 7919 + i) % 100000)) end
        end,
        draw = function()
            for i = 1, def.count do draw(texts[i], xs[i], ys[i]) end
        end,
    }
end
