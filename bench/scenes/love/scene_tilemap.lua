-- A SIZE x SIZE map of 32 x 32 tiles, the cells of map.tmx, in one static sprite batch
-- (LÖVE's usual way to draw a tile map) scrolled as the host's map is.
return function(def, probe, assets)
    local image = assets.image("tiles.png")
    local tiles = {}
    for t = 0, 3 do tiles[t + 1] = love.graphics.newQuad(t * 32, 0, 32, 32, 128, 32) end
    local f = assert(io.open(assets.dir .. "/map.tmx", "r"))
    local text = f:read("*a")
    f:close()
    local csv = text:match('<data encoding="csv">(.-)</data>')
    local batch = love.graphics.newSpriteBatch(image, def.size * def.size, "static")
    local cell = 0
    for gid in csv:gmatch("%d+") do
        local col, row = cell % def.size, math.floor(cell / def.size)
        batch:add(tiles[tonumber(gid)], col * 32, row * 32)
        cell = cell + 1
    end
    local span = def.size * 32
    local x, y, vx, vy = 0, 0, 300, 200
    return {
        update = function(dt)
            x, y = x + vx * dt, y + vy * dt
            if x < 0 or x > span - probe.WIDTH then vx = -vx end
            if y < 0 or y > span - probe.HEIGHT then vy = -vy end
        end,
        draw = function() love.graphics.draw(batch, -x, -y) end,
    }
end
