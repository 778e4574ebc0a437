-- 3d physics: a sphere dropped onto a static box through the scene's world and a
-- component, ray casts, shapes from tables, collision handlers that remove bodies,
-- and the rows' error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scene = cc.Scene:createWithPhysics()
director:runWithScene(scene)
director:mainLoop(0)

local IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
local function at(x, y, z) return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1} end
local function box(world, size, pos)
    local body = cc.Physics3DRigidBody:create({mass = 0, shape = cc.Physics3DShape:createBox(size),
                                               originalTransform = pos})
    world:addPhysics3DObject(body)
    return body
end

local ok, err = pcall(function()
    local world = scene:getPhysics3DWorld()
    check("the scene has a world", tolua.type(world), "cc.Physics3DWorld")
    check("gravity is chainable", world:setGravity({x = 0, y = -9.8, z = 0}), world)
    near("gravity", world:getGravity().y, -9.8)

    -- Shapes of each kind, with the engine's numbers.
    local kinds = {
        {"box", cc.Physics3DShape:createBox({x = 1, y = 1, z = 1}), 1},
        {"sphere", cc.Physics3DShape:createSphere(1), 2},
        {"cylinder", cc.Physics3DShape:createCylinder(1, 2), 3},
        {"capsule", cc.Physics3DShape:createCapsule(1, 2), 4},
        {"mesh", cc.Physics3DShape:createMesh({{x = 0, y = 0, z = 0}, {x = 1, y = 0, z = 0}, {x = 0, y = 0, z = 1}}, 1), 6},
        {"height field", cc.Physics3DShape:createHeightfield(2, 2, {0, 0, 0, 0}, 1, -1, 1, true, false), 7},
        {"compound", cc.Physics3DShape:createCompoundShape({{cc.Physics3DShape:createSphere(1), IDENTITY}}), 8},
    }
    for _, k in ipairs(kinds) do
        check(k[1] .. " class", tolua.type(k[2]), "cc.Physics3DShape")
        check(k[1] .. " type", k[2]:getShapeType(), k[3])
    end
    local blank = cc.Physics3DShape:new()
    check("a new shape has no kind", blank:getShapeType(), 0)
    check("initSphere", blank:initSphere(2), true)
    check("then a sphere", blank:getShapeType(), 2)
    check("the native shape has no Lua class", blank:getbtShape(), blank)
    check("a convex hull needs points", cc.Physics3DShape:createConvexHull(nil, 3), nil)

    -- The drop: a 0.5 m sphere from 10 m onto the top face (y = 0) of a static box. Its centre
    -- falls 9.5 m: t = sqrt(2 * 9.5 / 9.8) = 1.3924 s, frame 83.5 at 60 frames a second.
    local ground = box(world, {x = 20, y = 1, z = 20}, at(0, -0.5, 0))
    check("a body knows its world", ground:getPhysicsWorld(), world)
    local ball = cc.Physics3DRigidBody:create({mass = 1, shape = cc.Physics3DShape:createSphere(0.5)})
    check("rigid body class", tolua.type(ball), "cc.Physics3DRigidBody")
    check("rigid body kind", ball:getObjType(), 1)
    near("inverse mass", ball:getInvMass(), 1)
    check("the native body has no Lua class", ball:getRigidBody(), ball)
    local node = cc.Node:create()
    node:setPosition3D({x = 0, y = 10, z = 0})
    scene:addChild(node)
    local component = cc.Physics3DComponent:create(ball)
    check("component class", tolua.type(component), "cc.Physics3DComponent")
    check("the component's object", component:getPhysics3DObject(), ball)
    node:addComponent(component)
    component:addToPhysicsWorld(world)
    component:syncNodeToPhysics()
    component:setSyncFlag(2)  -- physics to node
    local landed
    ball:setCollisionCallback(function(info)
        if landed then return end
        check("objA is a rigid body", tolua.type(info.objA), "cc.Physics3DRigidBody")
        check("points listed", type(info.collisionPointList), "table")
        local p = info.collisionPointList[1]
        near("normal points up", math.abs(p.worldNormalOnB.y), 1)
        landed = director:getTotalFrames()
    end)
    local start = director:getTotalFrames()
    for _ = 1, 120 do
        director:mainLoop(1 / 60)
        if landed then break end
    end
    check("landed", landed ~= nil, true)
    if landed then near("landing frame", landed - start, 83.5, 1.5) end
    for _ = 1, 60 do director:mainLoop(1 / 60) end
    near("the node rests on the box", node:getPositionY(), 0.5, 0.05)
    near("at rest", ball:getLinearVelocity().y, 0, 0.05)

    -- Ray casts: the first of two boxes along +x, its face point and normal.
    local rays = cc.Physics3DWorld:new()
    local near_box = box(rays, {x = 2, y = 2, z = 2}, at(5, 0, 0))
    box(rays, {x = 2, y = 2, z = 2}, at(10, 0, 0))
    local hit, result = rays:rayCast({x = 0, y = 0, z = 0}, {x = 20, y = 0, z = 0}, nil)
    check("ray hits", hit, true)
    check("the first box", result.hitObj, near_box)
    near("hit x", result.hitPosition.x, 4)
    near("normal x", result.hitNormal.x, -1)
    hit, result = rays:rayCast({x = 0, y = 5, z = 0}, {x = 20, y = 5, z = 0}, {hitObj = 7})
    check("ray misses", hit, false)
    check("no object on a miss", result.hitObj, nil)
    check("default position", result.hitPosition.x, 0)

    -- A height field over heights Lua lets go of: the shape keeps its own copy.
    local heights = {}
    for i = 1, 9 do heights[i] = 1 end
    local field = cc.Physics3DShape:createHeightfield(3, 3, heights, 1, -1, 1, true, false, false)
    heights = nil
    collectgarbage()
    local terrain = cc.Physics3DWorld:new()
    terrain:addPhysics3DObject(cc.Physics3DRigidBody:create({shape = field}))
    hit, result = terrain:rayCast({x = 0.2, y = 5, z = 0.2}, {x = 0.2, y = -5, z = 0.2}, nil)
    check("the field is hit", hit, true)
    near("at its height (centred between min and max)", result.hitPosition.y, 1)

    -- A compound keeps its children; entries that are no table are skipped and a bad
    -- shape entry repeats the one before.
    local compound = cc.Physics3DShape:createCompoundShape({{cc.Physics3DShape:createSphere(1), at(0, 1, 0)}, 7,
                                                            {5, at(0, -1, 0)}})
    collectgarbage()
    local holder = cc.Physics3DWorld:new()
    box(holder, {x = 1, y = 1, z = 1}, at(0, 0, 0)):setPhysicsWorld(holder)
    local cbody = cc.Physics3DRigidBody:create({shape = compound, originalTransform = at(3, 0, 0)})
    holder:addPhysics3DObject(cbody)
    hit, result = holder:rayCast({x = 3, y = 5, z = 0}, {x = 3, y = -5, z = 0}, nil)
    near("the upper child's top", result.hitPosition.y, 2)
    check("empty compound from a string", cc.Physics3DShape:createCompoundShape("x"):getShapeType(), 8)

    -- Bodies removed inside a collision handler leave once the step ends.
    local arena = cc.Physics3DWorld:new()
    arena:setGravity({x = 0, y = -10, z = 0})
    local floor = box(arena, {x = 10, y = 1, z = 10}, at(0, -0.5, 0))
    local drop = cc.Physics3DRigidBody:create({mass = 1, shape = cc.Physics3DShape:createSphere(0.5),
                                               originalTransform = at(0, 0.6, 0)})
    arena:addPhysics3DObject(drop)
    local calls = 0
    drop:setCollisionCallback(function(info)
        calls = calls + 1
        arena:removePhysics3DObject(info.objA)
        arena:removePhysics3DObject(info.objB)
        arena:removeAllPhysics3DObjects()
        check("still in the world during the handler", drop:getPhysicsWorld(), arena)
    end)
    for _ = 1, 30 do arena:stepSimulate(1 / 60) end
    check("one collision heard", calls, 1)
    check("removed after the step", drop:getPhysicsWorld(), nil)
    check("both removed", floor:getPhysicsWorld(), nil)
    check("nothing left to check", arena:needCollisionChecking(), false)

    -- Rigid body rows acting for real.
    local free = cc.Physics3DWorld:new()
    free:setGravity({x = 0, y = 0, z = 0})
    local puck = cc.Physics3DRigidBody:create({mass = 2, shape = cc.Physics3DShape:createSphere(1), disableSleep = 1})
    free:addPhysics3DObject(puck)
    puck:applyCentralImpulse({x = 4, y = 0, z = 0})
    near("impulse / mass", puck:getLinearVelocity().x, 2)
    for _ = 1, 60 do free:stepSimulate(1 / 60) end
    near("one second at 2 m/s", puck:getWorldTransform()[13], 2, 1e-2)
    check("set and read friction", puck:setFriction(0.25), puck)
    near("friction", puck:getFriction(), 0.25)
    puck:setDamping(0.5, 0.25)
    near("damping", puck:getAngularDamping(), 0.25)
    puck:setAngularFactor(0.5)
    near("angular factor number", puck:getAngularFactor().y, 0.5)
    puck:setAngularFactor({x = 1, y = 0, z = 1})
    near("angular factor vector", puck:getAngularFactor().y, 0)
    check("not kinematic", puck:setKinematic(true):isKinematic(), true)
    check("no joints", puck:getConstraintCount(), 0)
    check("no joint 0", puck:getConstraint(0), nil)
    check("mask", puck:setMask(5):getMask(), 5)
    local description = cc.Physics3DRigidBody:create({mass = "2", shape = cc.Physics3DShape:createSphere(1),
                                                      localInertia = 3})
    near("a numeric string mass", description:getInvMass(), 0.5)

    -- Components from each count.
    check("component without object", cc.Physics3DComponent:create():getPhysics3DObject(), nil)
    check("component with offset", tolua.type(cc.Physics3DComponent:create(puck, {x = 1, y = 0, z = 0},
                                                                           {x = 0, y = 0, z = 0, w = 1})),
          "cc.Physics3DComponent")
    check("component name", type(cc.Physics3DComponent:getPhysics3DComponentName()), "string")

    -- Errors.
    raises("user data", "invalid arguments in function 'lua_cc_physics3d_Physics3DObject_setUserData'",
           puck.setUserData, puck, {})
    raises("user data count", count_error("cc.Physics3DObject:setUserData", 0, 1), puck.setUserData, puck)
    raises("init", "invalid arguments in function 'lua_cc_physics3d_Physics3DRigidBody_init'", puck.init, puck, {})
    raises("angular factor of a bool", count_error("cc.Physics3DRigidBody:setAngularFactor", 1, 1),
           puck.setAngularFactor, puck, true)
    raises("step count", count_error("cc.Physics3DWorld:stepSimulate", 0, 1), free.stepSimulate, free)
    raises("step conversion", "invalid arguments in function 'lua_cc_physics3d_Physics3DWorld_stepSimulate'",
           free.stepSimulate, free, "x")
    raises("receiver", "invalid 'self' in function 'lua_cc_physics3d_Physics3DWorld_stepSimulate'",
           free.stepSimulate, puck, 1)
    raises("constraint count", count_error("cc.Physics3DWorld:addPhysics3DConstraint", 3, 1),
           free.addPhysics3DConstraint, free, nil, true, 1)
    raises("static count", count_error("cc.Physics3DShape:createBox", 0, 1, true), cc.Physics3DShape.createBox,
           cc.Physics3DShape)
    raises("body from a number", "invalid arguments in function 'lua_cc_physics3d_Physics3DRigidBody_create'",
           cc.Physics3DRigidBody.create, cc.Physics3DRigidBody, 5)
    check("a body without a shape", cc.Physics3DRigidBody:create({}), nil)
    raises("component of a number", "cc.Physics3DComponent:create has wrong number of arguments: 1, was expecting 0",
           cc.Physics3DComponent.create, cc.Physics3DComponent, 5)
    raises("height field count", count_error("cc.Physics3DShape:createHeightfield", 7, 8, true),
           cc.Physics3DShape.createHeightfield, cc.Physics3DShape, 2, 2, {}, 1, 0, 1, true)
    raises("too few heights", "invalid arguments in function 'lua_cc_physics3d_Physics3DShape_createHeightfield'",
           cc.Physics3DShape.createHeightfield, cc.Physics3DShape, 3, 3, {1, 2}, 1, 0, 1, true, false)
    raises("too few mesh points", "invalid arguments in function 'lua_cc_physics3d_Physics3DShape_createMesh'",
           cc.Physics3DShape.createMesh, cc.Physics3DShape, {{x = 0, y = 0, z = 0}}, 1)
    raises("ray count", count_error("cc.Physics3DWorld:rayCast", 1, 3), free.rayCast, free, {x = 0, y = 0, z = 0})
    raises("callback count", count_error("cc.Physics3DObject:setCollisionCallback", 0, 1), puck.setCollisionCallback,
           puck)
    check("a non-function callback is accepted", select("#", puck:setCollisionCallback(5)), 0)

    -- The debug camera: a camera, or nil for the default one; nothing comes back. The
    -- pictures it gives are the render tests' (DebugDrawingPixels).
    local debugCamera = cc.Camera:createPerspective(60, 1.5, 1, 1000)
    world:setDebugDrawEnable(true)
    check("setPhysics3DDebugCamera", select("#", scene:setPhysics3DDebugCamera(debugCamera)), 0)
    director:mainLoop(0)
    check("setPhysics3DDebugCamera nil", select("#", scene:setPhysics3DDebugCamera(nil)), 0)
    director:mainLoop(0)
    world:setDebugDrawEnable(false)
    raises("debug camera count", count_error("cc.Scene:setPhysics3DDebugCamera", 0, 1), scene.setPhysics3DDebugCamera, scene)
    raises("debug camera of a sprite", "invalid arguments in function 'lua_cc_Scene_setPhysics3DDebugCamera'",
           scene.setPhysics3DDebugCamera, scene, cc.Sprite:create())
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("physics3d")
