-- 3d physics joints acting on bodies (hinge limits and motors, a pendulum, a powered slider
-- against its limit, 6-dof limits, breaking impulses), their create forms and error texts,
-- the joint lists of bodies and worlds, and the physics sprite falling in a scene.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scene = cc.Scene:createWithPhysics()
director:runWithScene(scene)
director:mainLoop(0)

local IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
local function at(x, y, z) return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1} end
local function v(x, y, z) return {x = x, y = y, z = z} end
local function body(world, mass, shape, pos)
    local b = cc.Physics3DRigidBody:create({mass = mass, shape = shape, originalTransform = pos, disableSleep = true})
    world:addPhysics3DObject(b)
    return b
end
local function steps(world, n) for _ = 1, n do world:stepSimulate(1 / 60) end end
local function position(b) local m = b:getWorldTransform() return m[13], m[14], m[15] end
-- The turn of a body about z, from its transform's first column.
local function angleZ(b) local m = b:getWorldTransform() return math.atan2(m[2], m[1]) end

local ok, err = pcall(function()
    -- A 2 m bar hinged at its left end (the world's origin) about z swings down under gravity:
    -- free it passes far below half a radian; limited to [-0.5, 0.5] it stops there.
    local function hingedBar(limit)
        local world = cc.Physics3DWorld:new()
        local bar = body(world, 1, cc.Physics3DShape:createBox(v(2, 0.2, 0.2)), at(1, 0, 0))
        local hinge = cc.Physics3DHingeConstraint:create(bar, v(-1, 0, 0), v(0, 0, 1))
        if limit then hinge:setLimit(-limit, limit) end
        world:addPhysics3DConstraint(hinge)
        local lowest = 0
        for _ = 1, 90 do
            steps(world, 1)
            lowest = math.min(lowest, angleZ(bar))
        end
        return world, bar, hinge, lowest
    end
    local _, freeBar, _, freeLowest = hingedBar(nil)
    check("a free bar swings below 1 rad", freeLowest < -1, true)
    local x, y = position(freeBar)
    near("the pivot holds the bar's end at 1 m", math.sqrt(x * x + y * y), 1, 0.02)
    local world, bar, hinge, lowest = hingedBar(0.5)
    check("the hinge class", tolua.type(hinge), "cc.Physics3DHingeConstraint")
    check("the limit holds", lowest > -0.55, true)
    near("resting at the limit", angleZ(bar), -0.5, 0.05)
    near("the hinge angle", math.abs(hinge:getHingeAngle()), 0.5, 0.05)
    near("lower limit", hinge:getLowerLimit(), -0.5)
    near("upper limit", hinge:getUpperLimit(), 0.5)
    check("body A", hinge:getBodyA(), bar)
    check("no body B", hinge:getBodyB(), nil)
    check("the native joint has no Lua class", hinge:getbtContraint(), hinge)
    check("listed by its body", bar:getConstraintCount(), 1)
    check("the body's joint", bar:getConstraint(0), hinge)
    check("enabled", hinge:isEnabled(), true)
    check("the hinge kind", hinge:getConstraintType(), 2)

    -- A motor turns the bar at its target speed.
    local spin = cc.Physics3DWorld:new()
    spin:setGravity(v(0, 0, 0))
    local wheel = body(spin, 1, cc.Physics3DShape:createBox(v(2, 0.2, 0.2)), at(1, 0, 0))
    local motor = cc.Physics3DHingeConstraint:create(wheel, v(-1, 0, 0), v(0, 0, 1))
    spin:addPhysics3DConstraint(motor)
    check("chainable", motor:enableAngularMotor(true, 2, 100), motor)
    steps(spin, 30)
    near("turning at 2 rad/s", wheel:getAngularVelocity().z, 2, 0.05)
    check("motor on", motor:getEnableAngularMotor(), true)
    near("target", motor:getMotorTargetVelosity(), 2)
    near("max impulse", motor:getMaxMotorImpulse(), 100)

    -- A pendulum on a point-to-point joint keeps its distance to the pivot.
    local swing = cc.Physics3DWorld:new()
    local bob = body(swing, 1, cc.Physics3DShape:createSphere(0.2), at(0, -2, 0))
    local pin = cc.Physics3DPointToPointConstraint:create(bob, v(0, 2, 0))
    swing:addPhysics3DConstraint(pin)
    bob:setLinearVelocity(v(3, 0, 0))
    steps(swing, 45)
    x, y = position(bob)
    near("2 m from the pivot", math.sqrt(x * x + y * y), 2, 0.1)
    check("swung aside", x > 0.5, true)
    near("pivot in A", pin:getPivotPointInA().y, 2)
    check("the point kind", pin:getConstraintType(), 1)
    -- Made by new, the joint gets its native joint from init, once.
    local later = cc.Physics3DPointToPointConstraint:new()
    check("nothing before init", later:getPivotPointInA().y, 0)
    check("init", later:init(bob, v(0, 1, 0)), true)
    check("init once", later:init(bob, v(0, 1, 0)), false)
    near("pivot after init", later:getPivotPointInA().y, 1)

    -- A slider driven by its motor stops at its upper limit.
    local rail = cc.Physics3DWorld:new()
    rail:setGravity(v(0, 0, 0))
    local base = body(rail, 0, cc.Physics3DShape:createBox(v(1, 1, 1)), at(0, 0, 0))
    local cart = body(rail, 1, cc.Physics3DShape:createBox(v(1, 1, 1)), at(0, 0, 0))
    local slider = cc.Physics3DSliderConstraint:create(base, cart, IDENTITY, IDENTITY, true)
    rail:addPhysics3DConstraint(slider)
    slider:setLowerLinLimit(-10):setUpperLinLimit(0.5)
    slider:setPoweredLinMotor(true):setTargetLinMotorVelocity(1):setMaxLinMotorForce(100)
    steps(rail, 15)
    near("at 1 m/s for a quarter second", (position(cart)), 0.25, 0.03)
    steps(rail, 90)
    near("held at the upper limit", (position(cart)), 0.5, 0.03)
    near("the slide position", slider:getLinearPos(), 0.5, 0.03)
    check("powered", slider:getPoweredLinMotor(), true)
    near("upper limit", slider:getUpperLinLimit(), 0.5)
    near("a softness set and read", slider:setSoftnessDirLin(0.7):getSoftnessDirLin(), 0.7)
    check("reference frame A", slider:getUseLinearReferenceFrameA(), true)
    check("two bodies", slider:getBodyB(), cart)
    check("the slider kind", slider:getConstraintType(), 3)

    -- A 6-dof joint holding one body (as body B) within a metre along x.
    local box6 = cc.Physics3DWorld:new()
    box6:setGravity(v(0, 0, 0))
    local puck = body(box6, 1, cc.Physics3DShape:createSphere(0.2), at(0, 0, 0))
    local six = cc.Physics3D6DofConstraint:create(puck, IDENTITY, false)
    six:setLinearLowerLimit(v(-1, 0, 0)):setLinearUpperLimit(v(1, 0, 0))
    box6:addPhysics3DConstraint(six)
    puck:setLinearVelocity(v(5, 3, 0))
    steps(box6, 60)
    x, y = position(puck)
    check("stopped within the limit", x <= 1.05, true)
    near("locked across", y, 0, 0.02)
    check("the body is B", six:getBodyB(), puck)
    check("no body A", six:getBodyA(), nil)
    near("upper limit read back", six:getLinearUpperLimit().x, 1)
    check("x limited", six:isLimited(0), true)
    six:setAngularLowerLimit(v(1, 0, 0)):setAngularUpperLimit(v(-1, 0, 0))
    check("a free turn is no limit", six:isLimited(3), false)
    check("no seventh axis", six:isLimited(7), false)
    check("the 6-dof kind", six:getConstraintType(), 5)

    -- Cone-twist limits read back; a point of the cone lies at the given distance.
    local cone = cc.Physics3DConeTwistConstraint:create(puck, IDENTITY)
    cone:setLimit(0.5, 0.4, 0.3)
    near("swing 1", cone:getSwingSpan1(), 0.5)
    near("swing 2", cone:getSwingSpan2(), 0.4)
    near("twist", cone:getTwistSpan(), 0.3)
    local p = cone:GetPointForAngle(0, 2)
    near("cone point distance", math.sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2)
    check("the cone kind", cone:getConstraintType(), 4)
    near("frames", cone:getAFrame()[1], 1)

    -- A joint whose breaking impulse is below what holding a body takes breaks at once.
    local hang = cc.Physics3DWorld:new()
    local weight = body(hang, 1, cc.Physics3DShape:createSphere(0.2), at(0, 0, 0))
    local rope = cc.Physics3DPointToPointConstraint:create(weight, v(0, 0, 0))
    hang:addPhysics3DConstraint(rope)
    rope:setBreakingImpulse(0.05)
    near("breaking impulse", rope:getBreakingImpulse(), 0.05)
    steps(hang, 30)
    check("broken", rope:isEnabled(), false)
    check("the weight falls", select(2, position(weight)) < -0.5, true)
    local strong = cc.Physics3DWorld:new()
    local held = body(strong, 1, cc.Physics3DShape:createSphere(0.2), at(0, 0, 0))
    local chain = cc.Physics3DPointToPointConstraint:create(held, v(0, 0, 0))
    strong:addPhysics3DConstraint(chain)
    chain:setOverrideNumSolverIterations(20)
    check("solver iterations", chain:getOverrideNumSolverIterations(), 20)
    steps(strong, 30)
    check("unbroken", chain:isEnabled(), true)
    near("held", select(2, position(held)), 0, 0.02)
    chain:setEnabled(false)
    steps(strong, 30)
    check("disabled, it falls", select(2, position(held)) < -0.5, true)

    -- Lists: the world lists the joint on its bodies; a body leaving takes its joints out.
    strong:removePhysics3DConstraint(chain)
    check("off the body's list", held:getConstraintCount(), 0)
    strong:addPhysics3DConstraint(chain)
    check("back on", held:getConstraintCount(), 1)
    check("remove by index", held:removeConstraint(0), held)
    check("gone", held:getConstraintCount(), 0)
    held:addConstraint(chain)
    check("remove the joint", held:removeConstraint(chain):getConstraintCount(), 0)
    strong:removePhysics3DObject(held)
    check("a body leaving takes its joint out of the world", held:getConstraintCount(), 0)
    rail:removeAllPhysics3DConstraints()
    check("all removed", cart:getConstraintCount(), 0)

    -- Create forms by count.
    local b1 = cc.Physics3DRigidBody:create({mass = 1, shape = cc.Physics3DShape:createSphere(1)})
    local b2 = cc.Physics3DRigidBody:create({mass = 1, shape = cc.Physics3DShape:createSphere(1)})
    local forms = {
        {"pivot and axis", {b1, v(0, 0, 0), v(0, 0, 1)}},
        {"frame and flag", {b1, at(1, 0, 0), true}},
        {"pivot, axis and flag", {b1, v(0, 0, 0), v(0, 0, 1), true}},
        {"two frames", {b1, b2, IDENTITY, IDENTITY}},
        {"one frame", {b1, IDENTITY}},
        {"two pivots and axes", {b1, b2, v(0, 0, 0), v(0, 0, 0), v(0, 0, 1), v(0, 0, 1)}},
        {"two pivots, axes and flag", {b1, b2, v(0, 0, 0), v(0, 0, 0), v(0, 0, 1), v(0, 0, 1), true}},
        {"two frames and flag", {b1, b2, IDENTITY, IDENTITY, true}},
    }
    for _, f in ipairs(forms) do
        check("hinge by " .. f[1], tolua.type(cc.Physics3DHingeConstraint:create(unpack(f[2]))),
              "cc.Physics3DHingeConstraint")
    end
    near("a frame form keeps its frame", cc.Physics3DHingeConstraint:create(b1, at(1, 0, 0), true):getAFrame()[13], 1)
    check("by frame, body B is none", cc.Physics3DHingeConstraint:create(b1, IDENTITY):getBodyB(), nil)
    check("two-body 6-dof", cc.Physics3D6DofConstraint:create(b1, b2, IDENTITY, IDENTITY, true):getBodyA(), b1)
    check("two-body cone", cc.Physics3DConeTwistConstraint:create(b1, b2, IDENTITY, IDENTITY):getBodyB(), b2)
    check("two-body point", cc.Physics3DPointToPointConstraint:create(b1, b2, v(0, 0, 0), v(0, 1, 0)):getBodyB(), b2)
    check("no joint without a body", cc.Physics3DPointToPointConstraint:create(nil, v(0, 0, 0)), nil)
    local blank = cc.Physics3DHingeConstraint:new()
    check("a new hinge has no angle", blank:getHingeAngle(), 0)
    check("its setters do nothing", blank:setLimit(0, 1):getUpperLimit(), 0)
    check("with frames", blank:getHingeAngle(IDENTITY, IDENTITY), 0)
    check("a new joint is disabled", blank:isEnabled(), false)
    world:addPhysics3DConstraint(blank)
    check("a joint without a native joint is not added", bar:getConstraintCount(), 1)
    for _, cls in ipairs({cc.Physics3D6DofConstraint, cc.Physics3DConeTwistConstraint, cc.Physics3DSliderConstraint}) do
        check("new", cls:new():getBodyA(), nil)
    end

    -- Errors.
    local plain = function(name, argc, expected) return count_error(name, argc, expected, "overloads") end
    raises("hinge of eight", plain("cc.Physics3DHingeConstraint:create", 8, 4), cc.Physics3DHingeConstraint.create,
           cc.Physics3DHingeConstraint, b1, b2, 1, 2, 3, 4, 5, 6)
    raises("hinge of a body and a number", plain("cc.Physics3DHingeConstraint:create", 2, 4),
           cc.Physics3DHingeConstraint.create, cc.Physics3DHingeConstraint, b1, 5)
    raises("6-dof of four", plain("cc.Physics3D6DofConstraint:create", 4, 5), cc.Physics3D6DofConstraint.create,
           cc.Physics3D6DofConstraint, b1, b2, IDENTITY, IDENTITY)
    local fifteen = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}
    raises("cone of a short frame", plain("cc.Physics3DConeTwistConstraint:create", 2, 2),
           cc.Physics3DConeTwistConstraint.create, cc.Physics3DConeTwistConstraint, b1, fifteen)
    raises("point of three", plain("cc.Physics3DPointToPointConstraint:create", 3, 2),
           cc.Physics3DPointToPointConstraint.create, cc.Physics3DPointToPointConstraint, b1, b2, v(0, 0, 0))
    raises("slider of a number", "invalid arguments in function 'lua_cc_physics3d_Physics3DSliderConstraint_create'",
           cc.Physics3DSliderConstraint.create, cc.Physics3DSliderConstraint, 5, b2, IDENTITY, IDENTITY, true)
    raises("slider count", count_error("cc.Physics3DSliderConstraint:create", 4, 5, true),
           cc.Physics3DSliderConstraint.create, cc.Physics3DSliderConstraint, b1, b2, IDENTITY, IDENTITY)
    raises("cone limit of two", count_error("cc.Physics3DConeTwistConstraint:setLimit", 2, 3), cone.setLimit, cone, 1, 2)
    check("cone limit of six", cone:setLimit(0.1, 0.2, 0.3, 1, 0.3, 1), cone)
    raises("hinge limit of a word", "invalid arguments in function 'lua_cc_physics3d_Physics3DHingeConstraint_setLimit'",
           hinge.setLimit, hinge, "low", 1)
    raises("hinge angle of one", count_error("cc.Physics3DHingeConstraint:getHingeAngle", 1, 0), hinge.getHingeAngle,
           hinge, IDENTITY)
    raises("init of three", count_error("cc.Physics3DPointToPointConstraint:init", 3, 2), later.init, later, b1, b2, 1)
    raises("user data", "invalid arguments in function 'lua_cc_physics3d_Physics3DConstraint_setUserData'",
           hinge.setUserData, hinge, 1)
    raises("constructor count", count_error("cc.Physics3DHingeConstraint:Physics3DHingeConstraint", 1, 0),
           cc.Physics3DHingeConstraint.new, cc.Physics3DHingeConstraint, 1)
    raises("receiver", "invalid 'self' in function 'lua_cc_physics3d_Physics3DHingeConstraint_setAxis'",
           hinge.setAxis, slider, v(0, 0, 1))
    check("the user data has no Lua form", hinge:getUserData(), hinge)

    -- The physics sprite: a model with a body, falling in the scene once it enters it.
    local base = os.tmpname()
    local obj = base .. "_cube.obj"
    local f = assert(io.open(obj, "wb"))
    f:write("v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nf 1 2 3 4\n")
    f:close()
    local sprite = cc.PhysicsSprite3D:create(obj, {mass = 1, shape = cc.Physics3DShape:createBox(v(1, 1, 1))})
    check("the sprite class", tolua.type(sprite), "cc.PhysicsSprite3D")
    local sbody = sprite:getPhysicsObj()
    check("its body", tolua.type(sbody), "cc.Physics3DRigidBody")
    check("not in a world yet", sbody:getPhysicsWorld(), nil)
    sprite:setPosition3D(v(0, 5, 0))
    scene:addChild(sprite)
    check("entering the scene adds the body", sbody:getPhysicsWorld(), scene:getPhysics3DWorld())
    for _ = 1, 30 do director:mainLoop(1 / 60) end
    -- Half a second of free fall from 5 m: 5 - 9.8 / 8 = 3.775.
    near("fallen with gravity", sprite:getPositionY(), 3.775, 0.05)
    check("sync flags are chainable", sprite:setSyncFlag(0), sprite)
    for _ = 1, 10 do director:mainLoop(1 / 60) end
    near("without sync the node stays", sprite:getPositionY(), 3.775, 0.05)
    check("sync by hand", sprite:syncPhysicsToNode(), sprite)
    check("the node follows its body", sprite:getPositionY() < 3.6, true)
    sprite:retain()
    sprite:removeFromParent()
    check("leaving the scene takes the body out", sbody:getPhysicsWorld(), nil)
    sprite:release()
    local offset = cc.PhysicsSprite3D:create(obj, {mass = 1, shape = cc.Physics3DShape:createSphere(1)}, v(0, 1, 0),
                                             {x = 0, y = 0, z = 0, w = 1})
    offset:setPosition3D(v(0, 2, 0))
    offset:syncNodeToPhysics()
    near("the body sits at the offset", offset:getPhysicsObj():getWorldTransform()[14], 3)
    check("a sprite from new has no body", cc.PhysicsSprite3D:new():getPhysicsObj(), nil)
    check("no sprite without a model", cc.PhysicsSprite3D:create(base .. "_none.obj",
                                                                 {mass = 1, shape = cc.Physics3DShape:createSphere(1)}), nil)
    check("no sprite without a shape", cc.PhysicsSprite3D:create(obj, {mass = 1}), nil)
    raises("sprite count", count_error("cc.PhysicsSprite3D:create", 1, 2, true), cc.PhysicsSprite3D.create,
           cc.PhysicsSprite3D, obj)
    raises("sprite of a number", "invalid arguments in function 'lua_cc_physics3d_PhysicsSprite3D_create'",
           cc.PhysicsSprite3D.create, cc.PhysicsSprite3D, obj, 5)
    os.remove(obj)
    os.remove(base)
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("physics3d joints")
