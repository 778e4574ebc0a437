-- SYSTEMS particle systems of COUNT particles each (a life of 1 s at COUNT a second, so
-- each stays full), spread over the frame.
return function(scene, def, probe)
    local texture = cc.Director:getInstance():getTextureCache():addImage("particle.png")
    local place = probe.random(3)
    for _ = 1, def.systems do
        local ps = cc.ParticleSystemQuad:createWithTotalParticles(def.count)
        ps:setTexture(texture)
        ps:setEmitterMode(0)
        ps:setDuration(-1)
        ps:setEmissionRate(def.count)
        ps:setLife(1)
        ps:setLifeVar(0)
        ps:setSpeed(60)
        ps:setSpeedVar(20)
        ps:setAngle(90)
        ps:setAngleVar(180)
        ps:setGravity({x = 0, y = -30})
        ps:setPosVar({x = 20, y = 20})
        ps:setStartSize(8)
        ps:setStartSizeVar(0)
        ps:setEndSize(4)
        ps:setEndSizeVar(0)
        ps:setStartColor({r = 1, g = 0.8, b = 0.3, a = 1})
        ps:setStartColorVar({r = 0, g = 0, b = 0, a = 0})
        ps:setEndColor({r = 1, g = 0.2, b = 0.1, a = 0.2})
        ps:setEndColorVar({r = 0, g = 0, b = 0, a = 0})
        ps:setPosition(60 + place() * (probe.WIDTH - 120), 60 + place() * (probe.HEIGHT - 120))
        scene:addChild(ps)
    end
    return nil
end
