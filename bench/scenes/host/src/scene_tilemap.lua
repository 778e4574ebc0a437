-- A SIZE x SIZE map of 32 x 32 tiles (map.tmx), scrolled diagonally each frame, turning
-- back at the map's edges.
return function(scene, def, probe)
    local map = cc.TMXTiledMap:create("map.tmx")
    scene:addChild(map)
    local span = def.size * 32
    local x, y, vx, vy = 0, 0, 300, 200
    return function(dt)
        x, y = x + vx * dt, y + vy * dt
        if x < 0 or x > span - probe.WIDTH then vx = -vx end
        if y < 0 or y > span - probe.HEIGHT then vy = -vy end
        map:setPosition(-x, -y)
    end
end
