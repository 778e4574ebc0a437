-- COUNT numbers (DejaVu Sans, 14 px) in a grid, each a new number every frame.
-- "set": a Text object per label, `set` every frame; "print": love.graphics.print of each
-- number every frame (LÖVE batches the glyphs); "one_text": one Text object, cleared and
-- given every number at its place each frame, drawn with one call.
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

return function(def, probe, assets, variant)
    local font = assets.font(FONT, 14)
    local columns = 40
    local count = def.count
    local rows = math.ceil(count / columns)
    local xs, ys = {}, {}
    for i = 1, count do
        local c, r = (i - 1) % columns, math.floor((i - 1) / columns)
        xs[i] = 12 + c * (probe.WIDTH - 24) / (columns - 1)
        ys[i] = probe.HEIGHT - (8 + r * (probe.HEIGHT - 16) / (rows - 1))
    end
    local frame = 0
    local function number(i) return tostring((frame * 7919 + i) % 100000) end
    if variant == "print" then
        local print = love.graphics.print
        love.graphics.setFont(font)
        return {
            update = function() frame = frame + 1 end,
            draw = function()
                for i = 1, count do print(number(i), xs[i], ys[i]) end
            end,
        }
    end
    if variant == "one_text" then
        local text = love.graphics.newText(font)
        return {
            update = function()
                frame = frame + 1
                text:clear()
                local add = text.add
                for i = 1, count do add(text, number(i), xs[i], ys[i]) end
            end,
            draw = function() love.graphics.draw(text) end,
        }
    end
    local texts = {}
    for i = 1, count do texts[i] = love.graphics.newText(font, tostring(i)) end
    local draw = love.graphics.draw
    return {
        update = function()
            frame = frame + 1
            for i = 1, count do texts[i]:set(number(i)) end
        end,
        draw = function()
            for i = 1, count do draw(texts[i], xs[i], ys[i]) end
        end,
    }
end
