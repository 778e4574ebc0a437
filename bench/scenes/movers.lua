-- Positions and velocities for things that bounce inside the frame, the same on every side.
local movers = {}

function movers.new(probe, count, margin)
    local random = probe.random(7)
    local w, h = probe.WIDTH, probe.HEIGHT
    local m = {x = {}, y = {}, vx = {}, vy = {}, count = count}
    for i = 1, count do
        m.x[i] = margin + random() * (w - 2 * margin)
        m.y[i] = margin + random() * (h - 2 * margin)
        m.vx[i] = (random() - 0.5) * 240
        m.vy[i] = (random() - 0.5) * 240
    end
    -- One step of dt seconds: every thing moves and turns back at the frame's edges.
    function m.step(dt)
        local x, y, vx, vy = m.x, m.y, m.vx, m.vy
        local right, top = w - margin, h - margin
        for i = 1, count do
            local nx, ny = x[i] + vx[i] * dt, y[i] + vy[i] * dt
            if nx < margin or nx > right then vx[i] = -vx[i] end
            if ny < margin or ny > top then vy[i] = -vy[i] end
            x[i], y[i] = nx, ny
        end
    end
    return m
end

return movers
