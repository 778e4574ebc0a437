-- Particle systems and presets, the batch node and particle data; cameras, brushes and lights.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local here = os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/bindings_cc_particles/"

local function static_overloads_error(name, argc, expected)
    return string.format("%s has wrong number of arguments: %d, was expecting %d", name, argc, expected)
end
local function invalid(binding) return "invalid arguments in function '" .. binding .. "'" end
local function near(name, got, want, tolerance)
    if type(got) ~= "number" or math.abs(got - want) > (tolerance or 1e-4) then
        fail(name, "got " .. tostring(got) .. ", want " .. tostring(want))
    end
end

local director = cc.Director:getInstance()
local function seconds(s, dt)
    dt = dt or 1 / 60
    for _ = 1, math.floor(s / dt + 0.5) do director:mainLoop(dt) end
end

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_particles/"
cc.FileUtils:getInstance():createDirectory(dir)

local function plist(props)
    local body = {}
    for _, p in ipairs(props) do
        body[#body + 1] = string.format("<key>%s</key><%s>%s</%s>", p[1], p[2], p[3], p[2])
    end
    return '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>' .. table.concat(body) .. "</dict></plist>"
end
local function write(path, text)
    local f = assert(io.open(path, "wb"))
    f:write(text)
    f:close()
end

local ok, err = pcall(function()

local scene = cc.Scene:create()
director:runWithScene(scene)
seconds(1 / 60)

-- A fire preset: emits at its rate, and after 2 s (less than any particle's life) holds
-- rate x 2 particles; later it holds about rate x life, never more than its total.
local fire = cc.ParticleFire:create()
check("fire type", tolua.type(fire), "cc.ParticleFire")
local rate, life, lifeVar = fire:getEmissionRate(), fire:getLife(), fire:getLifeVar()
near("fire rate is total over life", rate, fire:getTotalParticles() / life, 1e-3)
check("fire is additive", fire:isBlendAdditive(), true)
scene:addChild(fire)
seconds(2)
local count = fire:getParticleCount()
if count < math.floor(rate * 2) - 2 or count > rate * 2 + 1 then fail("fire count after 2 s", count) end
seconds(4)
count = fire:getParticleCount()
if count < rate * (life - lifeVar) - 2 or count > fire:getTotalParticles() then fail("fire count after 6 s", count) end
check("fire active", fire:isActive(), true)
fire:stopSystem()
check("stopSystem", fire:isActive(), false)
seconds(life + lifeVar + 0.1)
check("stopped fire empties", fire:getParticleCount(), 0)
fire:resetSystem()
seconds(0.5)
check("resetSystem emits again", fire:getParticleCount() > 0, true)
fire:pauseEmissions()
local paused = fire:getParticleCount()
check("isPaused", fire:isPaused(), true)
seconds(0.2)
check("paused emits nothing", fire:getParticleCount() <= paused, true)
fire:resumeEmissions()
check("resumeEmissions", fire:isPaused(), false)

-- Duration and auto-remove: an explosion ends and takes itself out of the scene.
local explosion = cc.ParticleExplosion:create()
explosion:setAutoRemoveOnFinish(true)
explosion:retain()
check("isAutoRemoveOnFinish", explosion:isAutoRemoveOnFinish(), true)
scene:addChild(explosion)
seconds(0.5)
check("explosion stopped after its duration", explosion:isActive(), false)
check("explosion particles live on", explosion:getParticleCount() > 0, true)
seconds(explosion:getLife() + explosion:getLifeVar() + 0.5)
check("auto-removed", explosion:getParent(), nil)
explosion:release()

-- Presets: new runs no init; init and initWithTotalParticles run the effect's own.
local smoke = cc.ParticleSmoke:new()
check("smoke new without init", smoke:getTotalParticles(), 0)
check("smoke init", smoke:init(), true)
check("smoke init ran its own", smoke:getTotalParticles() > 0 and smoke:getLife() > 0, true)
check("smoke initWithTotalParticles", smoke:initWithTotalParticles(12), true)
check("smoke total", smoke:getTotalParticles(), 12)
local newFire = cc.ParticleFire:new()
check("fire init through cc.Node", newFire:init(), true)
check("fire init ran its own", newFire:getTotalParticles(), fire:getTotalParticles())
raises("fire initWithTotalParticles", invalid("lua_cc_ParticleSystem_initWithTotalParticles"),
    newFire.initWithTotalParticles, newFire, "x")
for _, name in ipairs({"ParticleExplosion", "ParticleFireworks", "ParticleFlower", "ParticleGalaxy", "ParticleMeteor",
    "ParticleRain", "ParticleSmoke", "ParticleSnow", "ParticleSpiral", "ParticleSun"}) do
    local class = cc[name]
    local made = class:createWithTotalParticles(30)
    check(name .. " createWithTotalParticles", tolua.type(made), "cc." .. name)
    check(name .. " total", made:getTotalParticles(), 30)
    check(name .. " has a life", made:getLife() > 0, true)
    raises(name .. " createWithTotalParticles text", invalid("lua_cc_" .. name .. "_createWithTotalParticles"),
        class.createWithTotalParticles, class, "x")
end
raises("ParticleSun create with an argument", count_error("cc.ParticleSun:create", 1, 0, true), cc.ParticleSun.create, cc.ParticleSun, 1)

-- A system built by hand: property rows store what they are given.
local system = cc.ParticleSystemQuad:create()
check("quad create", tolua.type(system), "cc.ParticleSystemQuad")
check("initWithTotalParticles", system:initWithTotalParticles(20), true)
local setters = {
    {"Angle", 45}, {"AngleVar", 5}, {"Duration", 3}, {"EmissionRate", 7}, {"Life", 2}, {"LifeVar", 0.5},
    {"StartSize", 10}, {"StartSizeVar", 1}, {"EndSize", 4}, {"EndSizeVar", 2}, {"StartSpin", 30}, {"StartSpinVar", 3},
    {"EndSpin", 90}, {"EndSpinVar", 9}, {"Speed", 50}, {"SpeedVar", 5}, {"TangentialAccel", 6}, {"TangentialAccelVar", 1},
    {"RadialAccel", -3}, {"RadialAccelVar", 2}, {"AtlasIndex", 4},
}
for _, s in ipairs(setters) do
    check("set" .. s[1], system["set" .. s[1]](system, s[2]), system)
    check("get" .. s[1], system["get" .. s[1]](system), s[2])
end
system:setEmitterMode(1)
check("setEmitterMode stores", system:getEmitterMode(), 1)
check("setEmitterMode changes nothing else", system:getSpeed(), 50)
for _, s in ipairs({{"StartRadius", 80}, {"StartRadiusVar", 8}, {"EndRadius", 10}, {"EndRadiusVar", 1},
    {"RotatePerSecond", 90}, {"RotatePerSecondVar", 9}}) do
    system["set" .. s[1]](system, s[2])
    check("get" .. s[1], system["get" .. s[1]](system), s[2])
end
system:setGravity({x = 1, y = -2})
local g = system:getGravity()
check("gravity", g.x == 1 and g.y == -2, true)
system:setPosVar({x = 3, y = 4})
check("posVar", system:getPosVar().y, 4)
system:setSourcePosition({x = 5, y = 6})
check("sourcePosition", system:getSourcePosition().x, 5)
system:setStartColor({r = 1, g = 0.5, b = 0.25, a = 1})
local c = system:getStartColor()
check("startColor", c.g == 0.5 and c.b == 0.25, true)
system:setEndColorVar({r = 0.1, g = 0.2, b = 0.3, a = 0.4})
near("endColorVar", system:getEndColorVar().a, 0.4)
system:setPositionType(2)
check("positionType", system:getPositionType(), 2)
system:setRotationIsDir(true)
check("rotationIsDir", system:getRotationIsDir(), true)
system:setSourcePositionCompatible(false)
check("sourcePositionCompatible", system:isSourcePositionCompatible(), false)
system:setBlendAdditive(true)
local blend = system:getBlendFunc()
check("additive blend", blend.src == 770 and blend.dst == 1, true)
check("setBlendFunc", system:setBlendFunc({src = 1, dst = 771}), system)
check("blend stored", system:getBlendFunc().dst, 771)
check("isBlendAdditive after", system:isBlendAdditive(), false)
check("plain setBlendFunc still a row", cc.ParticleSystem.setBlendFunc(system, {src = 1, dst = 0}), system)
system:setTotalParticles(3)
check("setTotalParticles", system:getTotalParticles(), 3)
system:addParticles(10)
check("addParticles up to the total", system:getParticleCount(), 3)
check("isFull", system:isFull(), true)
system:updateWithNoTime()
system:updateParticleQuads()
system:postStep()
system:start()
system:stop()
check("stop", system:isActive(), false)
raises("initWithDictionary with a string", count_error("cc.ParticleSystem:initWithDictionary", 1, 1),
    system.initWithDictionary, system, "x")
raises("quad create with two", static_overloads_error("cc.ParticleSystemQuad:create", 2, 1),
    cc.ParticleSystemQuad.create, cc.ParticleSystemQuad, "a", "b")
local all = cc.ParticleSystem:getAllParticleSystems()
local found = false
for _, s in ipairs(all) do found = found or s == system end
check("getAllParticleSystems lists a live system", found, true)

-- From a property table, with and without a directory.
local props = {maxParticles = 15, particleLifespan = 3, emitterType = 1, maxRadius = 40, minRadius = 5,
    rotatePerSecond = 30, duration = -1, angle = 0}
local fromTable = cc.ParticleSystemQuad:create(props)
check("create with a table", fromTable:getTotalParticles(), 15)
check("table radius mode", fromTable:getEmitterMode(), 1)
check("table startRadius", fromTable:getStartRadius(), 40)
near("table rate", fromTable:getEmissionRate(), 5)
check("initWithDictionary 2", fromTable:initWithDictionary({maxParticles = 9, particleLifespan = 1}, dir), true)
check("initWithDictionary total", fromTable:getTotalParticles(), 9)
check("initWithDictionary 1", fromTable:initWithDictionary({maxParticles = 0}), false)

-- Particle plists: an embedded gzip image, a texture file, and a blob that does not decode.
local embedded = cc.ParticleSystemQuad:create(here .. "res/embedded.plist")
check("embedded plist", tolua.type(embedded), "cc.ParticleSystemQuad")
check("embedded total", embedded:getTotalParticles(), 40)
check("embedded rate", embedded:getEmissionRate(), 20)
check("embedded gravity", embedded:getGravity().y, -50)
check("embedded file", embedded:getResourceFile(), here .. "res/embedded.plist")
check("embedded additive", embedded:isBlendAdditive(), true)
local texture = embedded:getTexture()
check("embedded texture", texture and texture:getPixelsWide(), 4)
check("embedded texture height", texture and texture:getPixelsHigh(), 2)

png.write_file(dir .. "dot.png", png.make_png(2, 3, 4, {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255},
    {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}}))
write(dir .. "file.plist", plist({{"maxParticles", "integer", 5}, {"particleLifespan", "real", 1},
    {"textureFileName", "string", "dot.png"}}))
local withFile = cc.ParticleSystem:create(dir .. "file.plist")
check("texture file", withFile and withFile:getTexture() and withFile:getTexture():getPixelsHigh(), 3)
write(dir .. "bad.plist", plist({{"maxParticles", "integer", 5}, {"particleLifespan", "real", 1},
    {"textureFileName", "string", "missing.png"}, {"textureImageData", "string", "H4sI!!not base64 at all"}}))
local bad = cc.ParticleSystemQuad:create(dir .. "bad.plist")
check("undecodable blob loads", bad and bad:getTotalParticles(), 5)
check("undecodable blob: no texture", bad and bad:getTexture(), nil)
check("missing plist", cc.ParticleSystemQuad:create(dir .. "none.plist"), nil)
check("initWithFile missing", cc.ParticleSystemQuad:new():initWithFile(dir .. "none.plist"), false)

-- Quad rows.
local quad = cc.ParticleSystemQuad:createWithTotalParticles(8)
check("quad createWithTotalParticles", quad:getTotalParticles(), 8)
-- Counts that cannot be held give nil at once, before anything is allocated.
for _, n in ipairs({1e8, 2e9, -1}) do
    check("quad createWithTotalParticles " .. n, cc.ParticleSystemQuad:createWithTotalParticles(n), nil)
    check("system createWithTotalParticles " .. n, cc.ParticleSystem:createWithTotalParticles(n), nil)
    check("fire createWithTotalParticles " .. n, cc.ParticleFire:createWithTotalParticles(n), nil)
end
quad:setTotalParticles(1e8)
check("setTotalParticles past the bound keeps the total", quad:getTotalParticles(), 8)
write(dir .. "many.plist", plist({{"maxParticles", "real", 2e7}, {"particleLifespan", "real", 1}}))
check("plist asking for 2e7 particles", cc.ParticleSystemQuad:create(dir .. "many.plist"), nil)
check("setTextureWithRect", quad:setTextureWithRect(texture, {x = 0, y = 0, width = 2, height = 2}), quad)
check("texture set", quad:getTexture(), texture)
check("setDisplayFrame", quad:setDisplayFrame(nil), quad)
check("listenRendererRecreated", quad:listenRendererRecreated(nil), quad)

-- The batch node shares its texture with its systems.
local batch = cc.ParticleBatchNode:createWithTexture(texture)
check("batch createWithTexture", batch:getTexture(), texture)
check("batch file", tolua.type(cc.ParticleBatchNode:create(dir .. "dot.png")), "cc.ParticleBatchNode")
check("batch file capacity", tolua.type(cc.ParticleBatchNode:create(dir .. "dot.png", 10)), "cc.ParticleBatchNode")
raises("batch initWithFile one", count_error("cc.ParticleBatchNode:initWithFile", 1, 2),
    batch.initWithFile, batch, dir .. "dot.png")
local member = cc.ParticleSystemQuad:createWithTotalParticles(4)
batch:addChild(member)
check("member joins", member:getParent(), batch)
check("member batch", member:getBatchNode(), batch)
check("member shares the texture", member:getTexture(), batch:getTexture())
local other = cc.ParticleSystemQuad:createWithTotalParticles(4)
other:setTexture(withFile:getTexture())
batch:addChild(other)
check("another texture refused", other:getParent(), nil)
batch:insertChild(other, 0)
check("insertChild refused too", other:getParent(), nil)
local second = cc.ParticleSystemQuad:createWithTotalParticles(4)
check("insertChild", batch:insertChild(second, 1), batch)
check("inserted", batch:getChildrenCount(), 2)
check("removeChildAtIndex", batch:removeChildAtIndex(1, true), batch)
check("removed", batch:getChildrenCount(), 1)
check("disableParticle", batch:disableParticle(0), batch)
check("removeAllChildrenWithCleanup", batch:removeAllChildrenWithCleanup(true), batch)
check("left the batch", member:getBatchNode(), nil)
check("getTextureAtlas", batch:getTextureAtlas(), nil)
check("setTextureAtlas nil", batch:setTextureAtlas(nil), batch)
raises("setTextureAtlas table", invalid("lua_cc_ParticleBatchNode_setTextureAtlas"), batch.setTextureAtlas, batch, {})
batch:setBlendFunc({src = 770, dst = 771})
check("batch blend", batch:getBlendFunc().src, 770)
local fresh = cc.ParticleBatchNode:new()
check("batch initWithTexture", fresh:initWithTexture(texture, 5), true)
fresh:setTexture(nil)
check("batch setTexture", fresh:getTexture(), nil)

-- Particle data: Lua owns what new makes; the collector deletes it.
local data = cc.ParticleData:new()
check("data type", tolua.type(data), "cc.ParticleData")
check("data init", data:init(10), true)
check("data max", data:getMaxCount(), 10)
check("copyParticle", data:copyParticle(0, 9), data)
check("copyParticle outside", data:copyParticle(10, 0), data)
check("copyParticle negative", data:copyParticle(0, -1), data)
raises("data init table", invalid("lua_cc_ParticleData_init"), data.init, data, {})
check("data release", data:release(), data)
check("released", data:getMaxCount(), 0)
for _ = 1, 20 do cc.ParticleData:new():init(100) end
data = nil
collectgarbage()
collectgarbage()

-- Cameras: project and unproject agree for both kinds; depth from the view-projection matrix.
local win = director:getWinSize()
local function depth_of(camera, p)
    local m = camera:getViewProjectionMatrix()
    local z = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]
    local w = m[4] * p.x + m[8] * p.y + m[12] * p.z + m[16]
    return (z / w + 1) / 2
end
local perspective = cc.Camera:createPerspective(60, win.width / win.height, 10, 500)
perspective:setPosition3D({x = 0, y = 0, z = 100})
perspective:lookAt({x = 0, y = 0, z = 0})
local ortho = cc.Camera:createOrthographic(win.width, win.height, 1, 1000)
ortho:setPosition3D({x = 0, y = 0, z = 500})
check("perspective type", perspective:getType(), 1)
check("ortho type", ortho:getType(), 2)
check("near", perspective:getNearPlane(), 10)
check("far", perspective:getFarPlane(), 500)
local centre = perspective:project({x = 0, y = 0, z = 0})
near("look-at point at the window centre x", centre.x, win.width / 2, 1e-3)
near("look-at point at the window centre y", centre.y, win.height / 2, 1e-3)
local up = perspective:project({x = 0, y = 10, z = 0})
check("project counts y from the top", up.y < win.height / 2, true)
check("projectGL counts y from the bottom", perspective:projectGL({x = 0, y = 10, z = 0}).y > win.height / 2, true)
local ortho_point = ortho:projectGL({x = 100, y = 50, z = 0})
near("ortho x", ortho_point.x, 100, 1e-3)
near("ortho y", ortho_point.y, 50, 1e-3)
for _, camera in ipairs({perspective, ortho}) do
    for _, p in ipairs({{x = 0, y = 0, z = 0}, {x = 10, y = -20, z = 5}, {x = -30, y = 15, z = -40},
        {x = 25, y = 20, z = 30}, {x = 200, y = 100, z = -60}}) do
        local s = camera:project(p)
        local back = camera:unproject({x = s.x, y = s.y, z = depth_of(camera, p)})
        local name = string.format("unproject(project(%g, %g, %g)) type %d", p.x, p.y, p.z, camera:getType())
        near(name .. " x", back.x, p.x, 1e-3)
        near(name .. " y", back.y, p.y, 1e-3)
        near(name .. " z", back.z, p.z, 1e-3)
        local filled = camera:unproject(win, {x = s.x, y = s.y, z = depth_of(camera, p)}, {x = 0, y = 0, z = 0})
        near(name .. " with a viewport", filled.x, p.x, 1e-3)
    end
end
raises("unproject none", count_error("cc.Camera:unproject", 0, 3), perspective.unproject, perspective)
local view = perspective:getViewMatrix()
near("view moves the world back", view[15], -100, 1e-3)
near("depth in view", perspective:getDepthInView({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -20, 1}), 120, 1e-3)
check("in frustum", perspective:isVisibleInFrustum(nil), false)
perspective:getViewProjectionMatrix()
check("unchanged view-projection", perspective:isViewProjectionUpdated(), false)
perspective:setPosition3D({x = 5, y = 0, z = 100})
perspective:getViewProjectionMatrix()
check("moved view-projection", perspective:isViewProjectionUpdated(), true)
local projected = perspective:getProjectionMatrix()[1]
perspective:setAdditionalProjection({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
near("additional projection", perspective:getProjectionMatrix()[1], 2 * projected, 1e-6)

-- The lookAt default, widths and the rows that always fail.
local camera = cc.Camera:create()
check("camera create", tolua.type(camera), "cc.Camera")
check("lookAt one", camera:lookAt({x = 0, y = 0, z = -1}), camera)
check("lookAt two", camera:lookAt({x = 0, y = 0, z = -1}, {x = 1, y = 0, z = 0}), camera)
raises("lookAt none", count_error("cc.Camera:lookAt", 0, 1), camera.lookAt, camera)
raises("lookAt three", count_error("cc.Camera:lookAt", 3, 1), camera.lookAt, camera, {}, {}, {})
camera:setDepth(200)
check("setDepth wraps to 8 bits", camera:getDepth(), -56)
camera:setDepth(3)
check("render order follows depth", camera:getRenderOrder(), 127 * 256 + 3)
camera:setCameraFlag(65537)
check("setCameraFlag keeps 16 bits", camera:getCameraFlag(), 1)
raises("setViewport", invalid("lua_cc_Camera_setViewport"), camera.setViewport, camera, nil)
raises("setViewport none", count_error("cc.Camera:setViewport", 0, 1), camera.setViewport, camera)
raises("setDefaultViewport", invalid("lua_cc_Camera_setDefaultViewport"), cc.Camera.setDefaultViewport, cc.Camera, {})
check("setFrameBufferObject nil", camera:setFrameBufferObject(nil), camera)
raises("setFrameBufferObject table", invalid("lua_cc_Camera_setFrameBufferObject"), camera.setFrameBufferObject, camera, {})
check("getDefaultViewport", type(cc.Camera:getDefaultViewport()), "table")
check("default camera", cc.Camera:getDefaultCamera() ~= nil, true)
check("default camera is the scene's", tolua.type(cc.Camera:getDefaultCamera()), "cc.Camera")
check("no visiting camera", cc.Camera:getVisitingCamera(), nil)
check("initDefault", camera:initDefault(), true)
check("initPerspective", camera:initPerspective(45, 1, 1, 100), true)
check("initOrthographic", camera:initOrthographic(10, 10, 1, 100), true)
check("setScene", camera:setScene(scene), camera)
for _, row in ipairs({"restore", "applyViewport", "apply", "restoreViewport", "restoreFrameBufferObject",
    "applyFrameBufferObject", "clearBackground"}) do
    check(row, camera[row](camera), camera)
end

-- Brushes.
check("default brush is depth", camera:getBackgroundBrush():getBrushType(), 1)
check("brush valid", camera:isBrushValid(), true)
local colour = cc.CameraBackgroundBrush:createColorBrush({r = 1, g = 0, b = 0, a = 1}, 0.5)
check("colour brush", tolua.type(colour), "cc.CameraBackgroundColorBrush")
check("colour brush type", colour:getBrushType(), 2)
check("colour setDepth through the base", colour:setDepth(0.3), colour)
check("setColor", colour:setColor({r = 0, g = 1, b = 0, a = 1}), colour)
camera:setBackgroundBrush(colour)
check("getBackgroundBrush", camera:getBackgroundBrush(), colour)
check("drawBackground", colour:drawBackground(camera), colour)
check("none brush", cc.CameraBackgroundBrush:createNoneBrush():getBrushType(), 0)
check("depth brush default", tolua.type(cc.CameraBackgroundBrush:createDepthBrush()), "cc.CameraBackgroundDepthBrush")
raises("depth brush two", count_error("cc.CameraBackgroundBrush:createDepthBrush", 2, 0, true),
    cc.CameraBackgroundBrush.createDepthBrush, cc.CameraBackgroundBrush, 1, 2)
check("depth create", cc.CameraBackgroundDepthBrush:create(0.5):getBrushType(), 1)
check("colour create", cc.CameraBackgroundColorBrush:create({r = 1, g = 1, b = 1, a = 1}, 1):getBrushType(), 2)
check("brush new", cc.CameraBackgroundBrush:new():init(), true)
local faces = {}
for i = 1, 6 do
    faces[i] = dir .. "face" .. i .. ".png"
    png.write_file(faces[i], png.make_png(2, 2, 3, {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}}))
end
local sky = cc.CameraBackgroundSkyBoxBrush:create(unpack(faces))
check("sky box", sky and sky:getBrushType(), 3)
check("sky box valid", sky and sky:isValid(), true)
sky:setTextureValid(false)
check("sky box invalid texture", sky:isValid(), false)
check("sky box from the base", tolua.type(cc.CameraBackgroundBrush:createSkyboxBrush(unpack(faces))), "cc.CameraBackgroundSkyBoxBrush")
local bare = cc.CameraBackgroundSkyBoxBrush:create()
check("bare sky box has no texture", bare:isValid(), false)
check("setActived", bare:setActived(false), bare)
check("isActived", bare:isActived(), false)
check("setTexture nil", bare:setTexture(nil), bare)
faces[6] = dir .. "missing.png"
check("sky box with a missing face", cc.CameraBackgroundSkyBoxBrush:create(unpack(faces)), nil)
raises("sky box one", static_overloads_error("cc.CameraBackgroundSkyBoxBrush:create", 1, 6),
    cc.CameraBackgroundSkyBoxBrush.create, cc.CameraBackgroundSkyBoxBrush, "a")
raises("sky box table", static_overloads_error("cc.CameraBackgroundSkyBoxBrush:create", 6, 6),
    cc.CameraBackgroundSkyBoxBrush.create, cc.CameraBackgroundSkyBoxBrush, "a", "b", "c", "d", "e", {})

-- Lights: each class answers its own type through the base's row.
local ambient = cc.AmbientLight:create({r = 10, g = 20, b = 30})
local direction = cc.DirectionLight:create({x = 0, y = -1, z = 0}, {r = 255, g = 255, b = 255})
local point = cc.PointLight:create({x = 1, y = 2, z = 3}, {r = 1}, 50)
local spot = cc.SpotLight:create({x = 0, y = 0, z = -1}, {x = 0, y = 10, z = 0}, {r = 5, g = 5, b = 5}, math.pi / 6, math.pi / 3, 80)
check("ambient type", ambient:getLightType(), 3)
check("direction type", direction:getLightType(), 0)
check("point type", point:getLightType(), 1)
check("spot type", spot:getLightType(), 2)
check("ambient colour", ambient:getColor().g, 20)
check("point colour missing fields", point:getColor().g, 0)
check("point position", point:getPositionZ(), 3)
check("point range", point:getRange(), 50)
point:setRange(12)
check("point setRange", point:getRange(), 12)
check("direction", direction:getDirection().y, -1)
direction:setDirection({x = 1, y = 0, z = 0})
check("direction in world", direction:getDirectionInWorld().x, 1)
near("spot cos inner", spot:getCosInnerAngle(), math.cos(math.pi / 6), 1e-6)
spot:setOuterAngle(math.pi / 2)
near("spot outer", spot:getOuterAngle(), math.pi / 2, 1e-6)
near("spot cos outer", spot:getCosOuterAngle(), 0, 1e-6)
spot:setInnerAngle(0)
check("spot inner", spot:getInnerAngle(), 0)
check("spot range", spot:getRange(), 80)
spot:setRange(5)
check("spot setRange", spot:getRange(), 5)
spot:setDirection({x = 0, y = 1, z = 0})
check("spot direction", spot:getDirection().y, 1)
check("spot direction in world", spot:getDirectionInWorld().y, 1)
ambient:setEnabled(nil)
check("setEnabled nil", ambient:isEnabled(), false)
raises("setEnabled number", invalid("lua_cc_BaseLight_setEnabled"), ambient.setEnabled, ambient, 1)
ambient:setLightFlag(2.9)
check("setLightFlag truncates", ambient:getLightFlag(), 2)
ambient:setIntensity(0.25)
check("intensity", ambient:getIntensity(), 0.25)
raises("point create number colour", invalid("lua_cc_PointLight_create"), cc.PointLight.create, cc.PointLight, {x = 0}, 3, 1)
raises("spot create number colour", invalid("lua_cc_SpotLight_create"), cc.SpotLight.create, cc.SpotLight, {}, {}, 3, 1, 1, 1)
check("light new", tolua.type(cc.SpotLight:new()), "cc.SpotLight")
check("direction new", cc.DirectionLight:new():getLightType(), 0)
check("point new", cc.PointLight:new():getRange(), 0)
check("ambient new", cc.AmbientLight:new():isEnabled(), true)

end)
if not ok then fail("script error", err) end
cc.FileUtils:getInstance():removeDirectory(dir)
checks.finish("bindings_cc_particles")
