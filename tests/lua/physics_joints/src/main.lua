-- Physics joints, the hand-written point-array rows and the world's queries, as the scripts see them.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local near = checks.near

local director = cc.Director:getInstance()
local function frames(count, each)
    for _ = 1, count do director:mainLoop(each or 1 / 60) end
end

local function distance(p, q) return math.sqrt((p.x - q.x) ^ 2 + (p.y - q.y) ^ 2) end

local ok, err = pcall(function()
    local scene = cc.Scene:createWithPhysics()
    director:runWithScene(scene)
    director:mainLoop(0)
    local world = scene:getPhysicsWorld()
    world:setGravity({x = 0, y = -100})

    local function nodeWith(body, x, y)
        local node = cc.Node:create()
        node:setPosition(x, y)
        node:setPhysicsBody(body)
        scene:addChild(node)
        return node
    end
    local function fixedBody(x, y)
        local body = cc.PhysicsBody:create()
        body:setDynamic(false)
        nodeWith(body, x, y)
        return body
    end
    local function ball(x, y) return nodeWith(cc.PhysicsBody:createCircle(5), x, y):getPhysicsBody() end

    -- A pendulum on a pin joint swings with its length kept within 1%.
    local pivot = fixedBody(0, 0)
    local bob = ball(100, 0)
    local pin = cc.PhysicsJointPin:construct(pivot, bob, {x = 0, y = 0})
    check("pin type", tolua.type(pin), "cc.PhysicsJointPin")
    check("pin not in a world yet", pin:getWorld(), nil)
    check("addJoint chains", world:addJoint(pin), world)
    check("pin world", pin:getWorld(), world)
    local worst, lowest = 0, 0
    for _ = 1, 240 do
        frames(1)
        local p = bob:getPosition()
        worst = math.max(worst, math.abs(distance(p, {x = 0, y = 0}) - 100))
        lowest = math.min(lowest, p.y)
    end
    if worst > 1 then fail("pendulum length", "strayed by " .. worst) end
    if lowest > -90 then fail("pendulum swings", "lowest y " .. lowest) end
    -- Disabled, the joint lets the bob fall.
    pin:setEnable(false)
    check("disabled", pin:isEnabled(), false)
    local before = bob:getPosition()
    frames(30)
    if distance(bob:getPosition(), {x = 0, y = 0}) < 110 and bob:getPosition().y > before.y - 5 then
        fail("disabled joint", "the bob still hangs")
    end
    check("joints of the body", #bob:getJoints(), 1)
    check("joint listed under its class", tolua.type(bob:getJoints()[1]), "cc.PhysicsJointPin")
    check("removeFormWorld chains", pin:removeFormWorld(), pin)
    check("left the world", pin:getWorld(), nil)
    check("still on its bodies", pin:getBodyA(), pivot)
    world:removeJoint(pin) -- not in the world: nothing happens
    world:addJoint(pin)
    world:removeJoint(pin, true)
    check("destroyed joint leaves the bodies", #bob:getJoints(), 0)
    bob:getNode():removeFromParent()
    pivot:getNode():removeFromParent()

    -- What each joint keeps, over two balls in a world without gravity.
    world:setGravity({x = 0, y = 0})
    local cases = {
        {name = "distance keeps its length",
         make = function(a, b) return cc.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}) end,
         push = {x = 0, y = 60},
         measure = function(a, b) return distance(a:getPosition(), b:getPosition()) end, want = 50, within = 0.5},
        {name = "limit keeps at most its max",
         make = function(a, b) return cc.PhysicsJointLimit:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 10, 70) end,
         push = {x = 300, y = 0},
         measure = function(a, b) return math.min(distance(a:getPosition(), b:getPosition()), 70) end, want = 70, within = 1},
        {name = "motor turns the ball at its rate",
         make = function(a, b) return cc.PhysicsJointMotor:construct(a, b, 2) end,
         measure = function(a, b) return b:getAngularVelocity() - a:getAngularVelocity() end, want = -2, within = 0.05},
        {name = "fixed joint moves both together",
         make = function(a, b) return cc.PhysicsJointFixed:construct(a, b, {x = 25, y = 300}) end,
         push = {x = 0, y = 100},
         measure = function(a, b) return distance(a:getPosition(), b:getPosition()) end, want = 50, within = 0.5},
        {name = "rotary limit holds the angle",
         make = function(a, b) return cc.PhysicsJointRotaryLimit:construct(a, b) end,
         spin = 5,
         measure = function(a, b) return b:getRotation() - a:getRotation() end, want = 0, within = 1},
        {name = "gear keeps the ratio",
         make = function(a, b) return cc.PhysicsJointGear:construct(a, b, 0, 2) end,
         spin = 3,
         measure = function(a, b) return b:getAngularVelocity() * 2 - a:getAngularVelocity() end, want = 0, within = 0.05},
    }
    for _, case in ipairs(cases) do
        local a, b = ball(0, 300), ball(50, 300)
        local joint = case.make(a, b)
        world:addJoint(joint)
        if case.push then b:setVelocity(case.push) end
        if case.spin then a:setAngularVelocity(case.spin) end
        frames(60)
        near(case.name, case.measure(a, b), case.want, case.within)
        a:getNode():removeFromParent()
        b:getNode():removeFromParent()
        raises(case.name .. ": goes with its body", "invalid 'self' in function 'lua_cc_physics_PhysicsJoint_getWorld'",
            joint.getWorld, joint)
    end

    -- Every class: construct, its type, one getter and setter, the base rows.
    local a, b = ball(0, 500), ball(40, 500)
    local classes = {
        {"cc.PhysicsJointDistance", {a, b, {x = 0, y = 0}, {x = 0, y = 0}}, "setDistance", "getDistance", 12},
        {"cc.PhysicsJointFixed", {a, b, {x = 20, y = 500}}},
        {"cc.PhysicsJointGear", {a, b, 0.5, 2}, "setRatio", "getRatio", 3},
        {"cc.PhysicsJointGroove", {a, b, {x = 0, y = 0}, {x = 50, y = 0}, {x = 0, y = 0}}, "setGrooveB", "getGrooveB", {x = 60, y = 1}},
        {"cc.PhysicsJointLimit", {a, b, {x = 0, y = 0}, {x = 0, y = 0}}, "setMin", "getMin", 4},
        {"cc.PhysicsJointMotor", {a, b, 1}, "setRate", "getRate", 2.5},
        {"cc.PhysicsJointPin", {a, b, {x = 0, y = 0}, {x = 0, y = 0}}},
        {"cc.PhysicsJointRatchet", {a, b, 0, 0.5}, "setRatchet", "getRatchet", 0.25},
        {"cc.PhysicsJointRotaryLimit", {a, b, -1, 1}, "setMax", "getMax", 2},
        {"cc.PhysicsJointRotarySpring", {a, b, 10, 1}, "setStiffness", "getStiffness", 20},
        {"cc.PhysicsJointSpring", {a, b, {x = 0, y = 0}, {x = 0, y = 0}, 10, 1}, "setAnchr1", "getAnchr1", {x = 1, y = 2}},
    }
    for _, c in ipairs(classes) do
        local name, args, setter, getter, value = c[1], c[2], c[3], c[4], c[5]
        local class = cc[name:sub(4)]
        local joint = class:construct(unpack(args))
        check(name .. " type", tolua.type(joint), name)
        check(name .. " constraints", joint:createConstraints(), true)
        check(name .. " body A", joint:getBodyA(), a)
        if setter then
            check(name .. " setter chains", joint[setter](joint, value), joint)
            local got = joint[getter](joint)
            if type(value) == "table" then
                check(name .. " " .. getter, got.x == value.x and got.y == value.y, true)
            else
                near(name .. " " .. getter, got, value, 1e-5)
            end
        end
    end
    local limit = cc.PhysicsJointLimit:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0})
    near("limit max from the distance", limit:getMax(), 40, 1e-3)
    check("limit min", limit:getMin(), 0)
    near("spring rest length", cc.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 1, 1):getRestLength(), 40, 1e-3)
    near("rotary spring rest angle", cc.PhysicsJointRotarySpring:construct(a, b, 1, 1):getRestAngle(), 0, 1e-6)
    check("tag", limit:setTag(7):getTag(), 7)
    check("collision on by default", limit:isCollisionEnabled(), true)
    check("collision off", limit:setCollisionEnable(false):isCollisionEnabled(), false)
    check("max force unlimited", limit:getMaxForce(), PHYSICS_INFINITY)
    check("max force", limit:setMaxForce(500):getMaxForce(), 500)
    check("joints made on the body", #a:getJoints(), #classes + 3)
    check("a body cannot join itself", cc.PhysicsJointPin:construct(a, a, {x = 0, y = 0}), nil)
    check("nor a missing body", cc.PhysicsJointMotor:construct(a, nil, 1), nil)
    -- The joints go with the body that is destroyed first.
    a:getNode():removeFromParent()
    director:mainLoop(0)
    check("joints gone with the body", #b:getJoints(), 0)
    b:getNode():removeFromParent()

    -- Error forms of the joint rows.
    local c1, c2 = cc.PhysicsBody:create(), cc.PhysicsBody:create()
    raises("pin with a number", "cc.PhysicsJointPin:construct has wrong number of arguments: 3, was expecting 3",
        cc.PhysicsJointPin.construct, cc.PhysicsJointPin, c1, c2, 5)
    raises("limit of five", "cc.PhysicsJointLimit:construct has wrong number of arguments: 5, was expecting 4",
        cc.PhysicsJointLimit.construct, cc.PhysicsJointLimit, c1, c2, {}, {}, 1)
    raises("rotary limit of three", "cc.PhysicsJointRotaryLimit:construct has wrong number of arguments: 3, was expecting 4",
        cc.PhysicsJointRotaryLimit.construct, cc.PhysicsJointRotaryLimit, c1, c2, 1)
    check("rotary limit of two bodies", tolua.type(cc.PhysicsJointRotaryLimit:construct(c1, c2)), "cc.PhysicsJointRotaryLimit")
    raises("distance count", count_error("cc.PhysicsJointDistance:construct", 3, 4, true),
        cc.PhysicsJointDistance.construct, cc.PhysicsJointDistance, c1, c2, {})
    raises("gear conversion", "invalid arguments in function 'lua_cc_physics_PhysicsJointGear_construct'",
        cc.PhysicsJointGear.construct, cc.PhysicsJointGear, c1, c2, "half", 1)
    local motor = cc.PhysicsJointMotor:construct(c1, c2, 1)
    raises("setter count", count_error("cc.PhysicsJointMotor:setRate", 0, 1), motor.setRate, motor)
    raises("joint receiver", "invalid 'self' in function 'lua_cc_physics_PhysicsJoint_getTag'", motor.getTag, c1)
    raises("subclass receiver", "invalid 'self' in function 'lua_cc_physics_PhysicsJointMotor_getRate'",
        motor.getRate, cc.PhysicsJointGear:construct(c1, c2, 0, 1))

    -- The point-array rows.
    local triangle = {{x = 0, y = 0}, {x = 4, y = 0}, {x = 0, y = 3}}
    local square = {{x = 0, y = 0}, {x = 2, y = 0}, {x = 2, y = 2}, {x = 0, y = 2}}
    local polygonBody = cc.PhysicsBody:createPolygon(triangle)
    local m = polygonBody:getFirstShape():getMaterial()
    near("body polygon density", m.density, 0.1, 1e-6)
    near("body polygon friction", m.friction, 0.5, 1e-6)
    check("body polygon shape", tolua.type(polygonBody:getFirstShape()), "cc.PhysicsShapePolygon")
    local polygon = cc.PhysicsShapePolygon:create(triangle)
    check("shape polygon type", tolua.type(polygon), "cc.PhysicsShapePolygon")
    check("shape polygon material", polygon:getDensity() + polygon:getRestitution() + polygon:getFriction(), 0)
    check("polygon points", #polygon:getPoints(), 3)
    local moved = cc.PhysicsShapePolygon:create(triangle, {density = 1}, {x = 10, y = 0}):getPoints()
    local minX = math.huge
    for _, p in ipairs(moved) do minX = math.min(minX, p.x) end
    check("offset moves the points", minX, 10)
    local chain = cc.PhysicsBody:createEdgeChain(triangle, {density = 1, restitution = 0.5})
    check("chain without friction", chain:getFirstShape():getFriction(), 0)
    check("chain points", #chain:getFirstShape():getPoints(), 3)
    check("edge polygon body", tolua.type(cc.PhysicsBody:createEdgePolygon(square, {density = 1}, 2):getFirstShape()), "cc.PhysicsShapeEdgePolygon")
    check("edge polygon shape", #cc.PhysicsShapeEdgePolygon:create(square):getPoints(), 4)
    check("edge chain shape", tolua.type(cc.PhysicsShapeEdgeChain:create(square, {friction = 1}, 1)), "cc.PhysicsShapeEdgeChain")
    check("box points", #cc.PhysicsShapeBox:create({width = 2, height = 4}):getPoints(), 4)
    local edgeBox = cc.PhysicsShapeEdgeBox:create({width = 2, height = 4}):getPoints()
    check("edge box points", #edgeBox == 4 and edgeBox[3].x == 1 and edgeBox[3].y == 2, true)
    near("area", cc.PhysicsShapePolygon:calculateArea(square), 4, 1e-6)
    near("moment", cc.PhysicsShapePolygon:calculateMoment(3, square), 3 * (4 + 4) / 12 + 3 * 2, 1e-4)
    local center = cc.PhysicsShape:getPolygonCenter(square)
    check("center", center.x == 1 and center.y == 1, true)
    local other = cc.PhysicsShape:getPolyonCenter(square)
    check("old spelling", other.x == center.x and other.y == center.y, true)
    local recentered = cc.PhysicsShape:recenterPoints(square, {x = 5, y = 5})
    check("recentered", recentered[1].x == 4 and recentered[1].y == 4 and recentered[3].x == 6, true)
    check("recentered on the origin", cc.PhysicsShape:recenterPoints(square)[1].x, -1)
    check("no joints", #cc.PhysicsBody:create():getJoints(), 0)
    -- Bad point arrays log, return nothing and raise nothing.
    for _, case in ipairs({{"number element", {{x = 0, y = 0}, 5, {x = 1, y = 1}}}, {"not a table", 7}}) do
        check(case[1], select("#", cc.PhysicsBody:createPolygon(case[2])), 0)
    end
    check("empty array", cc.PhysicsShapePolygon:create({}), nil)
    check("non-number mass", select("#", cc.PhysicsShapePolygon:calculateMoment("heavy", square)), 0)
    raises("area count", count_error("calculateArea", 2, 2, true), cc.PhysicsShapePolygon.calculateArea, cc.PhysicsShapePolygon, square, 1)
    raises("polygon count", count_error("createPolygon", 0, 2, true), cc.PhysicsBody.createPolygon, cc.PhysicsBody)
    raises("moment count", count_error("calculateMoment", 1, 3, true), cc.PhysicsShapePolygon.calculateMoment, cc.PhysicsShapePolygon, 1)
    raises("points count", count_error("getPoints", 1, 1), polygon.getPoints, polygon, 1)
    raises("joints count", count_error("getJoints", 1, 0), polygonBody.getJoints, polygonBody, 1)
    raises("points receiver", "invalid 'self' in function 'lua_cc_physics_PhysicsShapePolygon_getPoints'", polygon.getPoints, polygonBody)
    check("infinity", PHYSICS_INFINITY > 1e38, true)
    check("debug draw all", cc.PhysicsWorld.DEBUGDRAW_ALL, cc.PhysicsWorld.DEBUGDRAW_SHAPE + cc.PhysicsWorld.DEBUGDRAW_JOINT
        + cc.PhysicsWorld.DEBUGDRAW_CONTACT)
    check("debug draw none", cc.PhysicsWorld.DEBUGDRAW_NONE, 0)

    -- Queries: three boxes on the x axis.
    local boxes = {}
    for i = 1, 3 do
        local body = cc.PhysicsBody:createBox({width = 20, height = 20})
        body:setDynamic(false)
        nodeWith(body, 100 * i, 0)
        boxes[i] = body:getFirstShape()
    end
    check("scene", world:getScene(), scene)
    for _, case in ipairs({{name = "all", stopAfter = 99, want = 3}, {name = "stopped", stopAfter = 2, want = 2}}) do
        local seen, fractions = {}, {}
        local result = world:rayCast(function(w, info)
            check(case.name .. " world", w, world)
            seen[#seen + 1] = info.shape
            fractions[#fractions + 1] = info.fraction
            return #seen < case.stopAfter
        end, {x = 0, y = 0}, {x = 400, y = 0})
        check(case.name .. " returns the world", result, world)
        check(case.name .. " hits", #seen, case.want)
        for i = 1, #seen do check(case.name .. " nearest first " .. i, seen[i], boxes[i]) end
        near(case.name .. " first fraction", fractions[1], 90 / 400, 1e-4)
    end
    local found = {}
    check("queryRect chains", world:queryRect(function(w, shape) found[#found + 1] = shape; return true end,
        {x = 50, y = -5, width = 160, height = 10}), world)
    check("rect finds two", #found, 2)
    local point = {}
    world:queryPoint(function(w, shape) point[#point + 1] = shape; return true end, {x = 200, y = 5})
    check("point finds the middle box", point[1] == boxes[2] and #point == 1, true)
    local lacking = 0
    world:queryPoint(function() lacking = lacking + 1; return true end, {x = 300})
    check("missing y reads 0", lacking, 1)
    -- A query from a coroutine calls its function with its own values.
    local fromCoroutine = coroutine.wrap(function()
        local hits = {}
        world:rayCast(function(w, info) hits[#hits + 1] = tolua.type(w) .. "/" .. tolua.type(info.shape); return true end,
            {x = 0, y = 0}, {x = 150, y = 0})
        coroutine.yield(hits)
    end)()
    check("coroutine query", fromCoroutine[1], "cc.PhysicsWorld/cc.PhysicsShapeBox")
    -- A query's function is let go after the row, also when the area cannot be read.
    local weak = setmetatable({}, {__mode = "v"})
    do
        local f = function() return true end
        weak[1] = f
        check("unreadable point", select("#", world:queryPoint(f, 5)), 0)
        local g = function() return true end
        weak[2] = g
        world:queryRect(g, {x = 0, y = 0, width = 10, height = 10})
    end
    collectgarbage()
    collectgarbage()
    check("query functions released", weak[1] == nil and weak[2] == nil, true)
    -- A handler that removes the node of what it found.
    world:queryRect(function(w, shape) shape:getBody():getNode():removeFromParent(); return true end,
        {x = 0, y = -50, width = 400, height = 100})
    check("removed inside the query", #world:getAllBodies(), 0)
    raises("query count", count_error("queryPoint", 1, 3), world.queryPoint, world, function() end)
    raises("ray count", count_error("rayCast", 2, 4), world.rayCast, world, function() end, {})
    raises("scene count", count_error("getScene", 1, 0), world.getScene, world, 1)
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)

checks.finish("physics_joints")
