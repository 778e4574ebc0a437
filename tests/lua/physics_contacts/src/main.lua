-- Contact listeners as the scripts see them: handlers called inside the world's step, their
-- answers, the solver records, changes made inside a handler, and the handlers' lifetime.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, near = checks.fail, checks.check, checks.raises, checks.near

local BEGIN, PRESOLVE, POSTSOLVE, SEPARATE = 53, 54, 55, 56
local director = cc.Director:getInstance()
local function frames(count)
    for _ = 1, count do director:mainLoop(1 / 60) end
end

-- Listeners are added through the dispatcher's rows; a host built before those rows
-- existed gives the fixture's runner a stand-in.
local function listen(listener, node)
    local dispatcher = director:getEventDispatcher()
    if dispatcher.addEventListenerWithSceneGraphPriority then
        dispatcher:addEventListenerWithSceneGraphPriority(listener, node)
    else
        add_contact_listener(listener, node)
    end
end

-- A fresh running scene with a static ground along y = 0; bodies test contacts with everything.
local function newScene()
    local scene = cc.Scene:createWithPhysics()
    director:replaceScene(scene)
    director:mainLoop(0)
    local world = scene:getPhysicsWorld()
    world:setGravity({x = 0, y = -200})
    local ground = cc.Node:create()
    local edge = cc.PhysicsBody:createEdgeSegment({x = -300, y = 0}, {x = 300, y = 0})
    edge:setContactTestBitmask(1)
    ground:setPhysicsBody(edge)
    scene:addChild(ground)
    return scene, world, ground
end

local function box(scene, x, y, tag)
    local node = cc.Node:create()
    local body = cc.PhysicsBody:createBox({width = 20, height = 20}, {density = 1, restitution = 0, friction = 1})
    body:setContactTestBitmask(1)
    body:setTag(tag)
    node:setPhysicsBody(body)
    node:setPosition(x, y)
    scene:addChild(node)
    return node
end

local function otherBody(contact, ground)
    local a, b = contact:getShapeA():getBody(), contact:getShapeB():getBody()
    return a == ground:getPhysicsBody() and b or a
end

local ok, err = pcall(function()
    -- Two boxes dropped onto the ground: begin once per pair, separate when one is lifted.
    do
        local scene, world, ground = newScene()
        local left, right = box(scene, -50, 30, 1), box(scene, 50, 30, 2)
        local begins, separates, codes = {}, {}, {}
        local listener = cc.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function(contact)
            check("contact type", tolua.type(contact), "cc.PhysicsContact")
            codes[#codes + 1] = contact:getEventCode()
            local data = contact:getContactData()
            check("contact normal", type(data) == "table" and type(data.normal) == "table", true)
            local tag = otherBody(contact, ground):getTag()
            begins[tag] = (begins[tag] or 0) + 1
            return true
        end, BEGIN)
        listener:registerScriptHandler(function(contact)
            local tag = otherBody(contact, ground):getTag()
            separates[tag] = (separates[tag] or 0) + 1
        end, SEPARATE)
        listen(listener, ground)
        local pairOnly = cc.EventListenerPhysicsContactWithBodies:create(right:getPhysicsBody(), ground:getPhysicsBody())
        local heardByPair = 0
        pairOnly:registerScriptHandler(function() heardByPair = heardByPair + 1; return true end, BEGIN)
        listen(pairOnly, ground)
        frames(90)
        check("begin of the left box", begins[1], 1)
        check("begin of the right box", begins[2], 1)
        check("event code", codes[1], 1)
        check("no separate while resting", next(separates), nil)
        check("with-bodies hears its pair", heardByPair, 1)
        -- the edge is 1 thick: the box rests on its rim
        near("resting on the ground", right:getPositionY(), 11, 0.3)
        left:setPosition(-50, 200)
        frames(2)
        check("separate of the lifted box", separates[1], 1)
        check("the other box stays", separates[2], nil)
        frames(120)
        check("falling back begins again", begins[1], 2)
    end

    -- A coin that collides with nothing (collision mask 0) but tests contacts with the
    -- player's category: the player falls through it onto the ground, and the listeners hear
    -- the pass as one begin (whatever they answer) and one separate, with no solver steps
    -- between. A coin that tests no contacts is passed as silently.
    for _, case in ipairs({{name = "coin testing contacts", contactTest = 1, answer = true, heard = 1},
                           {name = "coin whose begin says no", contactTest = 1, answer = false, heard = 1},
                           {name = "coin testing none", contactTest = 0, answer = true, heard = 0}}) do
        local scene, world, ground = newScene()
        local coinNode = cc.Node:create()
        local coin = cc.PhysicsBody:createBox({width = 20, height = 20})
        coin:setDynamic(false)
        coin:setCollisionBitmask(0)
        coin:setContactTestBitmask(case.contactTest)
        coinNode:setPhysicsBody(coin)
        coinNode:setPosition(0, 60)
        scene:addChild(coinNode)
        local player = cc.Node:create()
        local body = cc.PhysicsBody:createBox({width = 20, height = 20}, {density = 1, restitution = 0, friction = 1})
        body:setCategoryBitmask(1)
        player:setPhysicsBody(body)
        player:setPosition(0, 150)
        scene:addChild(player)
        local begins, separates, solves, data = 0, 0, 0, nil
        local function ofCoin(contact)
            local a, b = contact:getShapeA():getBody(), contact:getShapeB():getBody()
            return (a == coin and b == body) or (a == body and b == coin)
        end
        local listener = cc.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function(contact)
            if ofCoin(contact) then
                begins = begins + 1
                data = contact:getContactData()
                return case.answer
            end
            return true
        end, BEGIN)
        listener:registerScriptHandler(function(contact)
            if ofCoin(contact) then solves = solves + 1 end
            return true
        end, PRESOLVE)
        listener:registerScriptHandler(function(contact)
            if ofCoin(contact) then separates = separates + 1 end
        end, SEPARATE)
        listen(listener, ground)
        frames(150)
        check(case.name .. ": begin", begins, case.heard)
        check(case.name .. ": separate", separates, case.heard)
        check(case.name .. ": no solver steps", solves, 0)
        near(case.name .. ": fell through onto the ground", player:getPositionY(), 11, 0.5)
        if case.heard > 0 then
            check(case.name .. ": contact data", type(data) == "table" and type(data.points) == "table"
                and type(data.normal) == "table" and data.POINT_MAX, 4)
        end
    end

    -- What a handler's answer does to the contact.
    local answers = {
        {name = "begin true", kind = BEGIN, result = true, falls = false},
        {name = "begin returning nothing", kind = BEGIN, result = nil, falls = true},
        {name = "begin 0", kind = BEGIN, result = 0, falls = true},
        {name = "pre-solve false", kind = PRESOLVE, result = false, falls = true},
        {name = "pre-solve true", kind = PRESOLVE, result = true, falls = false},
        {name = "post-solve's answer is not used", kind = POSTSOLVE, result = false, falls = false},
        {name = "a handler that raises rejects", kind = BEGIN, raise = true, falls = true},
        {name = "no function", kind = BEGIN, notFunction = true, falls = true},
    }
    for _, case in ipairs(answers) do
        local scene, world, ground = newScene()
        local node = box(scene, 0, 30, 1)
        local listener = cc.EventListenerPhysicsContact:create()
        local handler = function()
            if case.raise then error("handler fails") end
            return case.result
        end
        listener:registerScriptHandler(case.notFunction and "none" or handler, case.kind)
        listen(listener, ground)
        frames(60)
        check(case.name, node:getPositionY() < -20, case.falls)
    end

    -- The solver records: usable inside the handler, empty once it returned.
    do
        local scene, world, ground = newScene()
        box(scene, 0, 30, 1)
        local listener = cc.EventListenerPhysicsContact:create()
        local keptPre, keptPost, preType, postFriction, setFriction
        listener:registerScriptHandler(function(contact, solve)
            preType = tolua.type(solve)
            solve:setFriction(0.25)
            setFriction = solve:getFriction()
            check("pre-solve setter chains", solve:setRestitution(0), solve)
            keptPre = solve
            return true
        end, PRESOLVE)
        listener:registerScriptHandler(function(contact, solve)
            keptPost = solve
            postFriction = solve:getFriction()
        end, POSTSOLVE)
        listen(listener, ground)
        frames(30)
        check("pre-solve record", preType, "cc.PhysicsContactPreSolve")
        near("pre-solve friction", setFriction, 0.25, 1e-6)
        near("post-solve sees it", postFriction, 0.25, 1e-6)
        raises("kept pre-solve record", "invalid 'self' in function 'lua_cc_physics_PhysicsContactPreSolve_getFriction'",
            keptPre.getFriction, keptPre)
        raises("kept post-solve record", "invalid 'self' in function 'lua_cc_physics_PhysicsContactPostSolve_getFriction'",
            keptPost.getFriction, keptPost)
    end

    -- A begin handler that removes the box's node during the step.
    do
        local scene, world, ground = newScene()
        local doomed, kept = box(scene, -50, 30, 1), box(scene, 50, 30, 2)
        local begins, separates = {}, {}
        local listener = cc.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function(contact)
            local body = otherBody(contact, ground)
            begins[body:getTag()] = true
            if body:getTag() == 1 then body:getNode():removeFromParent() end
            return true
        end, BEGIN)
        listener:registerScriptHandler(function(contact)
            separates[otherBody(contact, ground):getTag()] = true
        end, SEPARATE)
        listen(listener, ground)
        doomed = nil
        frames(60)
        check("removed box began", begins[1], true)
        check("and separated", separates[1], true)
        check("bodies left", #world:getAllBodies(), 2)
        near("the other box rests", kept:getPositionY(), 11, 0.3)
        -- And one that removes a body from the world and adds a joint mid-step.
        local a, b = box(scene, -100, 30, 3), box(scene, -130, 60, 4)
        local listener2 = cc.EventListenerPhysicsContactWithBodies:create(a:getPhysicsBody(), ground:getPhysicsBody())
        listener2:registerScriptHandler(function()
            world:addJoint(cc.PhysicsJointDistance:construct(a:getPhysicsBody(), b:getPhysicsBody(), {x = 0, y = 0}, {x = 0, y = 0}))
            kept:getPhysicsBody():removeFromWorld()
            kept:getPhysicsBody():setDynamic(false)
            return true
        end, BEGIN)
        listen(listener2, ground)
        frames(60)
        check("body left the world mid-step", kept:getPhysicsBody():getWorld(), nil)
        check("joint added mid-step", #world:getAllBodies(), 3)
        near("joined boxes keep their distance", math.sqrt((a:getPositionX() - b:getPositionX()) ^ 2
            + (a:getPositionY() - b:getPositionY()) ^ 2), math.sqrt(30 ^ 2 + 30 ^ 2), 1)
    end

    -- Registration: replacing, unknown kinds, the count error, and the handlers' lifetime.
    do
        local scene, world, ground = newScene()
        box(scene, 0, 30, 1)
        local listener = cc.EventListenerPhysicsContact:create()
        local calls = {}
        listener:registerScriptHandler(function() calls[#calls + 1] = "first"; return true end, BEGIN)
        listener:registerScriptHandler(function() calls[#calls + 1] = "second"; return true end, BEGIN)
        listener:registerScriptHandler(function() calls[#calls + 1] = "kind 57"; return false end, 57)
        listener:registerScriptHandler(function() calls[#calls + 1] = "no kind"; return false end, "begin")
        check("registers nothing", listener:registerScriptHandler(function() end, 99), nil)
        listen(listener, ground)
        frames(30)
        check("only the second", table.concat(calls, ","), "second")
        raises("count", "'registerScriptHandler' has wrong number of arguments: 1, was expecting 2\n",
            listener.registerScriptHandler, listener, function() end)
        raises("receiver", "invalid 'self' in function 'lua_cc_physics_EventListenerPhysicsContact_registerScriptHandler'",
            listener.registerScriptHandler, ground, function() end, BEGIN)
    end
    local weak = setmetatable({}, {__mode = "v"})
    do
        local listener = cc.EventListenerPhysicsContact:create()
        local f, g = function() return true end, function() end
        weak[1], weak[2] = f, g
        listener:registerScriptHandler(f, BEGIN)
        listener:registerScriptHandler(g, 57)
    end
    director:mainLoop(0) -- the listener nobody kept goes with the frame's pool
    collectgarbage()
    collectgarbage()
    check("handler let go with its listener", weak[1], nil)
    check("handler of an unknown kind never kept", weak[2], nil)
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)

checks.finish("physics_contacts")
