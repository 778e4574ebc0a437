-- The physics unit as the scripts see it: a world stepped by the director, bodies that move
-- their nodes, shapes with real mass, collision filters, and the rows' error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local near = checks.near

local director = cc.Director:getInstance()
local function frames(count)
    for _ = 1, count do director:mainLoop(1 / 60) end
end

local ok, err = pcall(function()
    local scene = cc.Scene:createWithPhysics()
    director:runWithScene(scene)
    director:mainLoop(0)
    local world = scene:getPhysicsWorld()
    check("world type", tolua.type(world), "cc.PhysicsWorld")
    check("world setter chains", world:setGravity({x = 0, y = -100}), world)
    local g = world:getGravity()
    check("gravity", g.x == 0 and g.y == -100, true)
    world:setFixedUpdateRate(60)
    check("fixed rate", world:getFixedUpdateRate(), 60)
    check("no bodies", #world:getAllBodies(), 0)

    local function nodeWith(body, x, y)
        local node = cc.Node:create()
        node:setPosition(x, y)
        node:setPhysicsBody(body)
        scene:addChild(node)
        return node
    end

    -- A body falls under gravity for one second of fixed steps: y = -g t^2 / 2.
    local falling = nodeWith(cc.PhysicsBody:createBox({width = 10, height = 10}), 0, 0)
    local body = falling:getPhysicsBody()
    check("body type", tolua.type(body), "cc.PhysicsBody")
    check("body world", body:getWorld(), world)
    check("body node", body:getNode(), falling)
    frames(60)
    near("fallen y", falling:getPositionY(), -50, 1)
    near("velocity after a second", body:getVelocity().y, -100, 0.01)
    world:removeBody(body)
    check("removed from the world", body:getWorld(), nil)

    -- Mass and moment of a box against the formulas; defaults of the factories.
    local box = cc.PhysicsBody:createBox({width = 20, height = 10}, {density = 2, restitution = 0, friction = 0})
    box:retain() -- kept across frames: the frame's pool drain would free it
    near("box mass", box:getMass(), 400, 1e-3)
    near("box moment", box:getMoment(), 400 * (400 + 100) / 12, 1e-2)
    local shape = box:getFirstShape()
    check("shape pushed as its class", tolua.type(shape), "cc.PhysicsShapeBox")
    check("box size", shape:getSize().width, 20)
    check("shape's body", shape:getBody(), box)
    near("shape area", shape:getArea(), 200, 1e-4)
    check("points", shape:getPointsCount(), 4)
    local material = cc.PhysicsBody:createBox({width = 1, height = 1}):getFirstShape():getMaterial()
    near("default body density", material.density, 0.1, 1e-6)
    near("default body restitution", material.restitution, 0.5, 1e-6)
    local alone = cc.PhysicsShapeBox:create({width = 2, height = 2})
    check("shape default material", alone:getDensity() + alone:getRestitution() + alone:getFriction(), 0)
    check("alone has no body", alone:getBody(), nil)
    alone:setMaterial({density = 3, friction = 0.25})
    check("missing restitution is 0", alone:getRestitution(), 0)
    near("mass from density", alone:getMass(), 12, 1e-4)
    check("addShape gives the shape", box:addShape(alone), alone)
    near("mass grows", box:getMass(), 412, 1e-3)
    check("removeShape by object", box:removeShape(alone, false), box)
    near("mass kept", box:getMass(), 412, 1e-3)
    alone:setTag(5)
    box:addShape(alone)
    box:removeShape(5)
    near("mass reduced, removed by tag", box:getMass(), 412, 1e-3)
    check("shapes array", #box:getShapes(), 1)
    box:removeAllShapes()
    check("no shapes", #box:getShapes(), 0)
    near("circle area", cc.PhysicsShapeCircle:calculateArea(2), math.pi * 4, 1e-4)
    near("circle moment", cc.PhysicsShapeCircle:calculateMoment(2, 1, {x = 1, y = 0}), 2 * (0.5 + 1), 1e-4)
    local segment = cc.PhysicsShapeEdgeSegment:create({x = 0, y = 0}, {x = 3, y = 4})
    check("segment end", segment:getPointB().y, 4)
    check("segment massless", segment:getMass(), 0)

    -- A body at rest on a static edge stays there.
    local ground = nodeWith(cc.PhysicsBody:createEdgeSegment({x = -100, y = 0}, {x = 100, y = 0},
        {density = 0, restitution = 0, friction = 1}, 0), 0, 0)
    check("edge is static", ground:getPhysicsBody():isDynamic(), false)
    local resting = nodeWith(cc.PhysicsBody:createBox({width = 10, height = 10}, {density = 1, restitution = 0, friction = 1}), 0, 5)
    frames(120)
    near("rests on the edge", resting:getPositionY(), 5, 0.3)
    check("the point finds the box", world:getShape({x = 0, y = 5}), resting:getPhysicsBody():getFirstShape())
    check("nothing there", world:getShape({x = 500, y = 500}), nil)
    check("empty there", #world:getShapes({x = 500, y = 500}), 0)
    resting:removeFromParent()
    ground:removeFromParent()

    -- An impulse changes velocity by impulse / mass.
    local pushed = cc.PhysicsBody:createBox({width = 4, height = 5}, {density = 2, restitution = 0, friction = 0})
    nodeWith(pushed, 200, 200)
    check("impulse chains", pushed:applyImpulse({x = 80, y = -40}), pushed)
    near("vx", pushed:getVelocity().x, 2, 1e-4)
    near("vy", pushed:getVelocity().y, -1, 1e-4)
    -- Numbers chipmunk cannot take are dropped, never passed on.
    local nan = 0 / 0
    pushed:setVelocity({x = nan, y = 0}):applyImpulse({x = nan, y = 1}):applyForce({x = math.huge, y = 0})
    world:setGravity({x = nan, y = 0})
    frames(2)
    near("velocity kept", pushed:getVelocity().x, 2, 1e-4)
    check("gravity kept", world:getGravity().y, -100)
    pushed:removeFromWorld()

    -- The bitmask filter lets two bodies pass through each other; default masks collide.
    world:setGravity({x = 0, y = 0})
    for _, case in ipairs({{name = "filtered", category = 1, collision = 2, crossed = true},
                           {name = "default masks", category = -1, collision = -1, crossed = false}}) do
        local a = cc.PhysicsBody:createCircle(5)
        local b = cc.PhysicsBody:createCircle(5)
        a:setCategoryBitmask(case.category)
        b:setCollisionBitmask(case.collision)
        check(case.name .. " category", a:getCategoryBitmask(), case.category)
        local na, nb = nodeWith(a, -20, -300), nodeWith(b, 20, -300)
        a:setVelocity({x = 40, y = 0})
        b:setVelocity({x = -40, y = 0})
        frames(60)
        check(case.name .. " crossed", na:getPositionX() > nb:getPositionX(), case.crossed)
        na:removeFromParent()
        nb:removeFromParent()
    end

    -- World settings that cannot be keep the old value.
    world:setSpeed(-1)
    check("negative speed kept", world:getSpeed(), 1)
    world:setSpeed(0)
    check("zero speed", world:getSpeed(), 0)
    world:setUpdateRate(-5)
    check("rate kept", world:getUpdateRate(), 1)

    -- Listeners.
    local listener = cc.EventListenerPhysicsContactWithGroup:create(3)
    check("listener type", tolua.type(listener), "cc.EventListenerPhysicsContactWithGroup")
    local s1, s2 = cc.PhysicsShapeCircle:create(1), cc.PhysicsShapeCircle:create(1)
    s2:setGroup(3)
    check("group hit", listener:hitTest(s1, s2), true)
    check("shapes hit", cc.EventListenerPhysicsContactWithShapes:create(s1, s2):hitTest(s2, s1), true)
    box:addShape(s1)
    check("bodies hit", cc.EventListenerPhysicsContactWithBodies:create(nil, box):hitTest(s1, s2), true)
    check("bodies miss", cc.EventListenerPhysicsContactWithBodies:create(box, box):hitTest(s1, s2), false)

    -- Count, conversion and receiver errors.
    raises("method count", count_error("cc.PhysicsBody:addShape", 3, 1), box.addShape, box, shape, true, 1)
    raises("static count", count_error("cc.PhysicsBody:createBox", 0, 1, true), cc.PhysicsBody.createBox, cc.PhysicsBody)
    raises("static overloads count", "cc.PhysicsBody:create has wrong number of arguments: 1, was expecting 2",
        cc.PhysicsBody.create, cc.PhysicsBody, "heavy")
    raises("overloaded method count", count_error("cc.PhysicsBody:removeShape", 1, 1), box.removeShape, box, "five")
    raises("removeBody count", count_error("cc.PhysicsWorld:removeBody", 1, 1), world.removeBody, world, {})
    raises("conversion", "invalid arguments in function 'lua_cc_physics_PhysicsShapeCircle_calculateMoment'",
        cc.PhysicsShapeCircle.calculateMoment, cc.PhysicsShapeCircle, 1, 2, 3)
    raises("nil receiver", "invalid 'self' in function 'lua_cc_physics_PhysicsBody_getMass'", cc.PhysicsBody.getMass, nil)
    raises("wrong receiver", "invalid 'self' in function 'lua_cc_physics_PhysicsBody_getMass'",
        cc.PhysicsBody.getMass, cc.Node:create())
    raises("shape for a body", "invalid 'self' in function 'lua_cc_physics_PhysicsShape_getMass'", shape.getMass, box)
    check("native handle is nil", box:getCPBody(), nil)
    box:release()
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)

checks.finish("physics")
