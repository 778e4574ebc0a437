-- Navigation meshes: a mesh read from the tile-cache file the build writes (a floor, and a
-- platform past a gap joined by an off-mesh connection), an agent that walks around a
-- carved obstacle and hears its progress, an agent held at the connection, the agent
-- parameter table and the rows' error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local files = os.getenv("HOST_TEST_BINARY_DIR") .. "/tests/lua/navmesh/"
local FRAME = 1 / 30
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local function flat_distance(node, x, z)
    local p = node:getPosition3D()
    return math.sqrt((p.x - x) ^ 2 + (p.z - z) ^ 2)
end

local function node_with(component, x, y, z)
    local node = cc.Node:create()
    node:setPosition3D({x = x, y = y, z = z})
    node:addComponent(component)
    scene:addChild(node)
    return node
end

local ok, err = pcall(function()
    check("a missing file builds no mesh", cc.NavMesh:create(files .. "missing.tiles", ""), nil)
    local mesh = cc.NavMesh:create(files .. "floor.tiles", files .. "floor.gset")
    check("the mesh", tolua.type(mesh), "cc.NavMesh")
    check("setNavMesh is chainable", scene:setNavMesh(mesh), scene)
    check("the scene's mesh", scene:getNavMesh(), mesh)
    check("debug drawing starts off", mesh:isDebugDrawEnabled(), false)
    check("a constructed mesh", tolua.type(cc.NavMesh:new()), "cc.NavMesh")

    -- The agent parameter table: defaults, numeric strings, bytes keeping their low bits.
    local plain = cc.NavMeshAgent:create({})
    near("default radius", plain:getRadius(), 0.6)
    near("default height", plain:getHeight(), 2)
    near("default acceleration", plain:getMaxAcceleration(), 8)
    near("default speed", plain:getMaxSpeed(), 3.5)
    near("default separation", plain:getSeparationWeight(), 2)
    check("default avoidance", plain:getObstacleAvoidanceType(), 3)
    check("default sync flag", plain:getSyncFlag(), 3)
    local given = cc.NavMeshAgent:create({radius = 1, maxSpeed = "5", obstacleAvoidanceType = 258, height = "tall"})
    near("radius read", given:getRadius(), 1)
    near("a numeric string", given:getMaxSpeed(), 5)
    check("low eight bits", given:getObstacleAvoidanceType(), 2)
    near("a non-number takes the default", given:getHeight(), 2)
    check("the component name", cc.NavMeshAgent:getNavMeshAgentComponentName(), plain:getName())

    -- An obstacle at the origin and an agent that has to walk around it.
    local obstacle = cc.NavMeshObstacle:create(2, 2)
    near("obstacle radius", obstacle:getRadius(), 2)
    near("obstacle height", obstacle:getHeight(), 2)
    check("obstacle sync flag", obstacle:getSyncFlag(), 1)
    check("a flat obstacle is refused", cc.NavMeshObstacle:create(0, 2), nil)
    check("an endless obstacle is refused", cc.NavMeshObstacle:create(math.huge, 2), nil)
    node_with(obstacle, 0, 0, 0)
    local agent = cc.NavMeshAgent:create({radius = 0.6, maxSpeed = 3.5})
    local walker = node_with(agent, -6, 0, 0)
    director:mainLoop(FRAME)

    local heard, widest = {}, 0
    check("move is chainable", agent:move({x = 6, y = 0, z = 0}, function(who, elapsed)
        if who ~= agent then fail("move callback", "got " .. tostring(who)) end
        heard[#heard + 1] = elapsed
        widest = math.max(widest, math.abs(walker:getPosition3D().z))
    end), agent)
    for _ = 1, 600 do director:mainLoop(FRAME) end
    check("arrived", flat_distance(walker, 6, 0) < 0.1, true)
    check("around the obstacle", widest > 1.5, true)
    check("the calls stop at the arrival", #heard > 30 and #heard < 600, true)
    near("the last call's time", heard[#heard], #heard * FRAME, 1e-3)
    near("the agent rests", agent:getVelocity().x, 0, 1e-6)

    -- Held at the off-mesh connection until the script completes it.
    local jumper = cc.NavMeshAgent:create({})
    local jumperNode = node_with(jumper, 5, 0, 2)
    jumper:setAutoTraverseOffMeshLink(false)
    director:mainLoop(FRAME)
    jumper:move({x = 17, y = 0, z = 1})
    local frames = 0
    while not jumper:isOnOffMeshLink() and frames < 600 do
        director:mainLoop(FRAME)
        frames = frames + 1
    end
    check("reached the connection", jumper:isOnOffMeshLink(), true)
    local link = jumper:getCurrentOffMeshLinkData()
    near("link start x", link.startPosition.x, 9, 0.7)
    near("link end x", link.endPosition.x, 15, 0.7)
    near("link end z", link.endPosition.z, 0, 0.7)
    jumper:completeOffMeshLink()
    check("off the link", jumper:isOnOffMeshLink(), false)
    for _ = 1, 300 do director:mainLoop(FRAME) end
    check("arrived past the gap", flat_distance(jumperNode, 17, 1) < 0.1, true)
    local none = jumper:getCurrentOffMeshLinkData()
    check("no link: zero ends", none.startPosition.x == 0 and none.endPosition.z == 0, true)

    -- A node leaving the scene takes its agent off the mesh: it hears nothing more.
    local count = #heard
    agent:move({x = -6, y = 0, z = 0}, function() heard[#heard + 1] = -1 end)
    walker:removeFromParent()
    for _ = 1, 10 do director:mainLoop(FRAME) end
    check("a removed node's agent is not stepped", #heard, count)

    -- Error forms.
    raises("move count", count_error("cc.NavMeshAgent:move", 3, 1), jumper.move, jumper, {x = 0, y = 0, z = 0},
           function() end, 1)
    raises("move destination", "invalid arguments in function 'lua_cc_navmesh_NavMeshAgent_move'", jumper.move,
           jumper, 5)
    raises("create from a number", "invalid arguments in function 'lua_cc_navmesh_NavMeshAgent_create'",
           cc.NavMeshAgent.create, cc.NavMeshAgent, 5)
    raises("user data", "invalid arguments in function 'lua_cc_navmesh_NavMeshAgent_setUserData'",
           jumper.setUserData, jumper, {})
    raises("mesh count", count_error("cc.NavMesh:create", 1, 2, true), cc.NavMesh.create, cc.NavMesh, "x")
    raises("scene mesh count", count_error("cc.Scene:setNavMesh", 0, 1), scene.setNavMesh, scene)
    check("initWith", obstacle:initWith(3, 1), true)
    near("new radius", obstacle:getRadius(), 3)
    mesh:setDebugDrawEnable(true)
    check("debug drawing on", mesh:isDebugDrawEnabled(), true)
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("navmesh")
