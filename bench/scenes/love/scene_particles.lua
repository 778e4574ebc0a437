-- SYSTEMS particle systems of COUNT particles each (a life of 1 s at COUNT a second),
-- spread over the frame as the host's are.
return function(def, probe, assets)
    local image = assets.image("particle.png")
    local place = probe.random(3)
    local systems, xs, ys = {}, {}, {}
    for s = 1, def.systems do
        local ps = love.graphics.newParticleSystem(image, def.count)
        ps:setEmissionRate(def.count)
        ps:setEmitterLifetime(-1)
        ps:setParticleLifetime(1, 1)
        ps:setSpeed(40, 80)
        ps:setDirection(-math.pi / 2)
        ps:setSpread(2 * math.pi)
        ps:setLinearAcceleration(0, 30, 0, 30)
        ps:setEmissionArea("uniform", 20, 20)
        ps:setSizes(1, 0.5)
        ps:setColors(1, 0.8, 0.3, 1, 1, 0.2, 0.1, 0.2)
        ps:start()
        systems[s] = ps
        xs[s] = 60 + place() * (probe.WIDTH - 120)
        ys[s] = probe.HEIGHT - (60 + place() * (probe.HEIGHT - 120))
    end
    local draw = love.graphics.draw
    return {
        update = function(_, dt)
            for s = 1, def.systems do systems[s]:update(dt) end
        end,
        draw = function()
            for s = 1, def.systems do draw(systems[s], xs[s], ys[s]) end
        end,
    }
end
