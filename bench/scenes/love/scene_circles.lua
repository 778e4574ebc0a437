-- COUNT filled circles (radius 4, 16 segments): built once into a mesh and drawn each
-- frame (REDRAW false), or drawn anew at moved places every frame.
local movers = require("movers")

return function(def, probe, assets)
    local m = movers.new(probe, def.count, 4)
    local tint = probe.random(5)
    local colours = {}
    for i = 1, def.count do colours[i] = {tint(), tint(), tint(), 1} end
    local segments, radius = 16, 4
    if not def.redraw then
        local vertices = {}
        for i = 1, def.count do
            local c, cx, cy = colours[i], m.x[i], m.y[i]
            for s = 0, segments - 1 do
                local a0, a1 = s * 2 * math.pi / segments, (s + 1) * 2 * math.pi / segments
                vertices[#vertices + 1] = {cx, cy, 0, 0, c[1], c[2], c[3], c[4]}
                vertices[#vertices + 1] = {cx + radius * math.cos(a0), cy + radius * math.sin(a0), 0, 0, c[1], c[2], c[3], c[4]}
                vertices[#vertices + 1] = {cx + radius * math.cos(a1), cy + radius * math.sin(a1), 0, 0, c[1], c[2], c[3], c[4]}
            end
        end
        local mesh = love.graphics.newMesh(vertices, "triangles", "static")
        return {draw = function() love.graphics.draw(mesh) end}
    end
    local circle, setColor = love.graphics.circle, love.graphics.setColor
    return {
        update = function(dt) m.step(dt) end,
        draw = function()
            local x, y = m.x, m.y
            for i = 1, def.count do
                local c = colours[i]
                setColor(c[1], c[2], c[3], c[4])
                circle("fill", x[i], y[i], radius, segments)
            end
            setColor(1, 1, 1, 1)
        end,
    }
end
