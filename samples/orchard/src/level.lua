-- The garden: a tile map with hedges and a pond, the gardener walking on a physics body,
-- apples to pick, the score, and the pause menu.
local keys = require("keys")
local tuning = require("tuning")
local level = {}

local PLAYER, APPLE, WALL = 1, 2, 4   -- physics categories

-- The map's "solid" property lists the tile numbers that nothing walks through.
local function solidTiles(map)
    local solidGids = {}
    for gid in tostring(map:getProperty("solid") or ""):gmatch("%d+") do solidGids[tonumber(gid)] = true end
    local solid = {}
    local layer = map:getLayer("ground")
    local size = layer:getLayerSize()
    for row = 0, size.height - 1 do
        solid[row] = {}
        for col = 0, size.width - 1 do
            local gid = layer:getTileGIDAt({x = col, y = row})
            solid[row][col] = solidGids[gid] == true
        end
    end
    return solid, size
end

-- One static box for each horizontal run of solid tiles.
local function addWalls(scene, map)
    local solid, size = solidTiles(map)
    local tile = map:getTileSize()
    local count = 0
    for row = 0, size.height - 1 do
        local col = 0
        while col < size.width do
            if solid[row][col] then
                local first = col
                while col < size.width and solid[row][col] do col = col + 1 end
                local length = col - first
                local wall = cc.Node:create()
                local body = cc.PhysicsBody:createBox({width = length * tile.width, height = tile.height},
                                                      {density = 1, restitution = 0, friction = 0})
                body:setDynamic(false)
                body:setCategoryBitmask(WALL)
                body:setCollisionBitmask(PLAYER)
                body:setContactTestBitmask(PLAYER)
                wall:setPhysicsBody(body)
                wall:setPosition((first + length / 2) * tile.width, (size.height - row - 0.5) * tile.height)
                wall:setTag(WALL)
                scene:addChild(wall)
                count = count + 1
            else
                col = col + 1
            end
        end
    end
    return count
end

local function newApple(x, y)
    local apple = cc.Node:create()
    apple:setPosition(x, y)
    apple:setTag(APPLE)
    local body = cc.PhysicsBody:createCircle(tuning.APPLE_RADIUS, {density = 1, restitution = 0, friction = 0})
    body:setGravityEnable(false)
    body:setCategoryBitmask(APPLE)
    -- The pair must collide for its contact to be heard; the contact handler then lets the
    -- gardener walk through.
    body:setCollisionBitmask(PLAYER)
    body:setContactTestBitmask(PLAYER)
    apple:setPhysicsBody(body)
    -- The fruit itself swells and shrinks on a child, so the body keeps its size.
    local fruit = cc.Sprite:createWithSpriteFrameName("apple.png")
    fruit:setName("fruit")
    fruit:runAction(cc.RepeatForever:create(cc.Sequence:create(
        cc.ScaleTo:create(0.6, 1.15), cc.ScaleTo:create(0.6, 1.0))))
    apple:addChild(fruit)
    return apple
end

local function burst(parent, x, y)
    local sparks = cc.ParticleExplosion:createWithTotalParticles(24)
    sparks:setDisplayFrame(cc.SpriteFrameCache:getInstance():getSpriteFrame("spark.png"))
    sparks:setStartColor({r = 1, g = 0.3, b = 0.3, a = 1})
    sparks:setEndColor({r = 1, g = 0.9, b = 0.3, a = 0})
    sparks:setLife(0.4)
    sparks:setLifeVar(0.1)
    sparks:setSpeed(90)
    sparks:setDuration(0.1)
    sparks:setPosition(x, y)
    sparks:setAutoRemoveOnFinish(true)
    parent:addChild(sparks, 5)
    return sparks
end

local function menuItem(app, text, onTap)
    local item = cc.MenuItemLabel:create(app.label(text, 36, 0, 0, true))
    item:registerScriptTapHandler(onTap)
    return item
end

function level.show(app)
    local scene = cc.Scene:createWithPhysics()
    local world = scene:getPhysicsWorld()
    world:setGravity({x = 0, y = 0})
    local frame = cc.Director:getInstance():getAnimationInterval()
    world:setSubsteps(math.max(1, math.ceil(tuning.SPEED * frame / tuning.MAX_STEP_MOVE)))

    local screen = {name = "level", scene = scene, score = 0, picked = 0, apples = 0, seconds = 0,
                    paused = false, finished = false}
    local director = cc.Director:getInstance()

    local map = cc.TMXTiledMap:create("level.tmx")
    scene:addChild(map, -1)
    screen.map = map
    screen.walls = addWalls(scene, map)

    -- The things of the map: the gardener's start and the apples.
    local start = {x = 96, y = 320}
    local group = map:getObjectGroup("things")
    local things = group and group:getObjects() or {}
    -- Touches are heard on the map; the apples are the scene's own children.
    local field = map
    for _, thing in ipairs(things) do
        local x, y = tonumber(thing.x) or 0, tonumber(thing.y) or 0
        if thing.type == "player" then
            start = {x = x, y = y}
        elseif thing.type == "apple" then
            scene:addChild(newApple(x, y), 1)
            screen.apples = screen.apples + 1
        end
    end

    local player = cc.Sprite:createWithSpriteFrameName("hero.png")
    local body = cc.PhysicsBody:createCircle(tuning.GARDENER_RADIUS, {density = 1, restitution = 0, friction = 0})
    body:setRotationEnable(false)
    body:setCategoryBitmask(PLAYER)
    body:setCollisionBitmask(APPLE + WALL)
    body:setContactTestBitmask(APPLE + WALL)
    player:setPhysicsBody(body)
    player:setPosition(start.x, start.y)
    player:setName("player")
    scene:addChild(player, 2)
    screen.player = player

    local score = app.label("", 28, 20, app.height - 28, true)
    score:setAnchorPoint({x = 0, y = 0.5})
    score:setName("score")
    scene:addChild(score, 10)
    screen.scoreLabel = score
    local function showScore()
        score:setString(string.format("Apples %d/%d   Score %d", screen.picked, screen.apples, screen.score))
    end
    showScore()

    -- The pause menu: a veil over the garden with Resume and Quit.
    local veil = cc.LayerColor:create({r = 0, g = 0, b = 0, a = 160}, app.width, app.height)
    veil:setVisible(false)
    scene:addChild(veil, 20)
    local pauseButton

    local function setPaused(on)
        if screen.finished or on == screen.paused then return end
        screen.paused = on
        veil:setVisible(on)
        pauseButton:setVisible(not on)
        local audio = cc.SimpleAudioEngine:getInstance()
        if on then
            director:pause()
            audio:pauseMusic()
        else
            director:resume()
            audio:resumeMusic()
        end
        app.log(on and "paused" or "resumed")
    end
    screen.setPaused = setPaused

    local menu = cc.Menu:create(
        menuItem(app, "Resume", function() setPaused(false) end),
        menuItem(app, "Quit to title", function()
            setPaused(false)
            screen.finished = true
            app.showTitle()
        end))
    menu:alignItemsVerticallyWithPadding(24)
    menu:setPosition(app.width / 2, app.height / 2)
    veil:addChild(menu)
    veil:addChild(app.label("Paused", 48, app.width / 2, app.height / 2 + 120, true))
    screen.pauseMenu = menu

    local corner = cc.Menu:create(menuItem(app, "Pause", function() setPaused(true) end))
    corner:setPosition(app.width - 80, app.height - 28)
    scene:addChild(corner, 10)
    pauseButton = corner

    -- Walking: held arrow keys, else towards the last touch.
    local held = {}
    local target
    local function heading()
        local dx = (held[keys.RIGHT] and 1 or 0) - (held[keys.LEFT] and 1 or 0)
        local dy = (held[keys.UP] and 1 or 0) - (held[keys.DOWN] and 1 or 0)
        if dx ~= 0 or dy ~= 0 then
            target = nil
            local len = math.sqrt(dx * dx + dy * dy)
            return dx / len * tuning.SPEED, dy / len * tuning.SPEED
        end
        if target then
            local px, py = player:getPosition()
            local dx, dy = target.x - px, target.y - py
            local len = math.sqrt(dx * dx + dy * dy)
            if len < tuning.ARRIVED then
                target = nil
            else
                return dx / len * tuning.SPEED, dy / len * tuning.SPEED
            end
        end
        return 0, 0
    end

    -- The walk is a force that brings the body to the heading's velocity within one step.
    -- A velocity set directly would move the body before the physics library resolves its
    -- contacts, so he would sink into a hedge at every step (and pass it when fast); a force
    -- takes effect where the library integrates velocities, before the contacts are solved.
    local function walk(walker, dt)
        if dt <= 0 then return end
        local vx, vy = heading()
        local v = walker:getVelocity()
        local mass = walker:getMass()
        walker:resetForces()
        walker:applyForce({x = mass * (vx - v.x) / dt, y = mass * (vy - v.y) / dt})
    end

    local keyboard = cc.EventListenerKeyboard:create()
    keyboard:registerScriptHandler(function(code)
        if code == keys.ESCAPE then
            setPaused(not screen.paused)
        else
            held[code] = true
        end
    end, keys.KEY_PRESSED)
    keyboard:registerScriptHandler(function(code) held[code] = nil end, keys.KEY_RELEASED)
    local dispatcher = scene:getEventDispatcher()
    dispatcher:addEventListenerWithSceneGraphPriority(keyboard, scene)

    -- A touch (or the mouse's left button) sets where the gardener walks to.
    function screen.touch(x, y)
        if screen.paused or screen.finished then return false end
        target = {x = x, y = y}
        return true
    end
    local touches = cc.EventListenerTouchOneByOne:create()
    touches:registerScriptHandler(function(touch)
        local at = touch:getLocation()
        return screen.touch(at.x, at.y)
    end, keys.TOUCH_BEGAN)
    touches:registerScriptHandler(function(touch)
        local at = touch:getLocation()
        screen.touch(at.x, at.y)
    end, keys.TOUCH_MOVED)
    dispatcher:addEventListenerWithSceneGraphPriority(touches, field)

    -- Picking: contacts are noted here and acted on after the physics step.
    local picked = {}
    local function pick(apple)
        if apple:getTag() ~= APPLE then return end
        apple:setTag(0)
        picked[#picked + 1] = apple
    end
    local contacts = cc.EventListenerPhysicsContact:create()
    contacts:registerScriptHandler(function(contact)
        local a = contact:getShapeA():getBody():getNode()
        local b = contact:getShapeB():getBody():getNode()
        local other = a == player and b or a
        if other:getTag() == APPLE then
            pick(other)
            return false
        end
        if other:getTag() == WALL then app.playEffect("bump.wav") end
        return true
    end, keys.CONTACT_BEGIN)
    dispatcher:addEventListenerWithSceneGraphPriority(contacts, scene)

    local function finish()
        screen.finished = true
        local bonus = math.max(0, tuning.TIME_BONUS - tuning.BONUS_PER_SECOND * math.floor(screen.seconds))
        screen.score = screen.score + bonus
        showScore()
        app.log(string.format("all apples picked in %.2f s, score %d", screen.seconds, screen.score))
        local stopped = player:getPhysicsBody()
        stopped:resetForces()
        stopped:setVelocity({x = 0, y = 0})
        scene:runAction(cc.Sequence:create(cc.DelayTime:create(1.0), cc.CallFunc:create(function()
            app.showResults(screen.score, screen.seconds)
        end)))
    end

    scene:scheduleUpdateWithPriorityLua(function(dt)
        if screen.finished then return end
        screen.seconds = screen.seconds + dt
        for _, apple in ipairs(picked) do
            local x, y = apple:getPosition()
            apple:getPhysicsBody():removeFromWorld()
            apple:getChildByName("fruit"):runAction(cc.Spawn:create(cc.ScaleTo:create(0.25, 1.8), cc.FadeOut:create(0.25)))
            apple:runAction(cc.Sequence:create(cc.DelayTime:create(0.25), cc.RemoveSelf:create()))
            burst(scene, x, y)
            app.playEffect("pickup.wav")
            screen.picked = screen.picked + 1
            screen.score = screen.score + tuning.PER_APPLE
            showScore()
        end
        picked = {}
        if screen.picked == screen.apples and screen.apples > 0 then
            finish()
            return
        end
        walk(player:getPhysicsBody(), dt)
    end, 0)

    app.log(string.format("level: %d apples, %d walls, start (%g, %g)", screen.apples, screen.walls, start.x, start.y))
    app.current = screen
    app.show(scene)
    return screen
end

return level
