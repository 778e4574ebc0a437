-- A SIZE x SIZE map of 32 x 32 tiles, the cells of map.tmx, scrolled as the host's map is.
-- "whole": one static SpriteBatch of every cell, drawn with a translation; "visible": a
-- SpriteBatch of the cells in view, filled again when the view crosses a tile's edge and
-- drawn at the view's offset within the tile.
return function(def, probe, assets, variant)
    local image = assets.image("tiles.png")
    local tiles = {}
    for t = 0, 3 do tiles[t + 1] = love.graphics.newQuad(t * 32, 0, 32, 32, 128, 32) end
    local f = assert(io.open(assets.dir .. "/map.tmx", "r"))
    local text = f:read("*a")
    f:close()
    local size = def.size
    local cells = {}
    for gid in text:match('<data encoding="csv">(.-)</data>'):gmatch("%d+") do cells[#cells + 1] = tonumber(gid) end
    local span = size * 32
    local x, y, vx, vy = 0, 0, 300, 200
    local function update(dt)
        x, y = x + vx * dt, y + vy * dt
        if x < 0 or x > span - probe.WIDTH then vx = -vx end
        if y < 0 or y > span - probe.HEIGHT then vy = -vy end
    end
    if variant == "visible" then
        local across, down = math.ceil(probe.WIDTH / 32) + 1, math.ceil(probe.HEIGHT / 32) + 1
        local batch = love.graphics.newSpriteBatch(image, across * down, "dynamic")
        local shownCol, shownRow
        local function fill(col0, row0)
            batch:clear()
            for row = row0, math.min(row0 + down, size) - 1 do
                for col = col0, math.min(col0 + across, size) - 1 do
                    batch:add(tiles[cells[row * size + col + 1]], (col - col0) * 32, (row - row0) * 32)
                end
            end
            shownCol, shownRow = col0, row0
        end
        return {
            update = update,
            draw = function()
                local col0, row0 = math.max(0, math.floor(x / 32)), math.max(0, math.floor(y / 32))
                if col0 ~= shownCol or row0 ~= shownRow then fill(col0, row0) end
                love.graphics.draw(batch, col0 * 32 - x, row0 * 32 - y)
            end,
        }
    end
    local batch = love.graphics.newSpriteBatch(image, size * size, "static")
    for cell = 0, #cells - 1 do
        batch:add(tiles[cells[cell + 1]], (cell % size) * 32, math.floor(cell / size) * 32)
    end
    return {
        update = update,
        draw = function() love.graphics.draw(batch, -x, -y) end,
    }
end
