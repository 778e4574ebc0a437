-- Armatures as the scripts see them: data built in code, an armature of three bones posed
-- by its movements over the frame loop, movement and frame events in order, displays,
-- the record fields, and the rows' error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
director:setAnimationInterval(1 / 60)
local function frames(n)
    for _ = 1, n do director:mainLoop(1 / 60) end
end

local function key(frame_id, values)
    local f = ccs.FrameData:create()
    f.frameID = frame_id
    for k, v in pairs(values or {}) do f[k] = v end
    return f
end

local function bone_data(name, parent, x, y)
    local b = ccs.BoneData:create()
    b.name, b.parentName, b.x, b.y = name, parent, x, y
    return b
end

local function movement_bone(name, keys)
    local m = ccs.MovementBoneData:create()
    m.name = name
    for _, k in ipairs(keys) do m:addFrameData(k) end
    return m
end

local function movement(name, duration, loop, bones)
    local m = ccs.MovementData:create()
    m.name, m.duration, m.loop, m.durationTo = name, duration, loop, 0
    for _, b in ipairs(bones) do m:addMovementBoneData(b) end
    return m
end

-- The puppet: body at (10, 20); arm 5 to its right; hand 4 further along the arm.
-- "wave" moves the body 10 to the right over 10 frames and turns the arm a quarter turn
-- in its first 5 frames; "spin" loops every 4 frames, raising the body by 8.
local function define_puppet()
    local manager = ccs.ArmatureDataManager:getInstance()
    local data = ccs.ArmatureData:create()
    data.name = "puppet"
    data:addBoneData(bone_data("hand", "arm", 4, 0))
    data:addBoneData(bone_data("body", "", 10, 20))
    data:addBoneData(bone_data("arm", "body", 5, 0))
    manager:addArmatureData("puppet", data)
    local quarter = math.pi / 2
    local animation = ccs.AnimationData:create()
    animation.name = "puppet"
    animation:addMovement(movement("wave", 10, false, {
        movement_bone("body", {key(0, {x = 0}), key(10, {x = 10})}),
        movement_bone("arm", {key(0, {strEvent = "lift"}), key(5, {skewX = quarter, skewY = quarter, strEvent = "top"}),
                              key(10, {skewX = quarter, skewY = quarter})}),
    }))
    animation:addMovement(movement("spin", 4, true, {
        movement_bone("body", {key(0, {y = 0, strEvent = "tick"}), key(4, {y = 8})}),
    }))
    manager:addAnimationData("puppet", animation)
end

local function position(bone)
    local info = bone:getWorldInfo()
    return info.x, info.y
end

local function near_point(name, bone, x, y)
    local bx, by = position(bone)
    near(name .. " x", bx, x)
    near(name .. " y", by, y)
end

local ok, err = pcall(function()
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    director:mainLoop(0)
    define_puppet()

    -- Classes, bases and constructors.
    check("animation has no parent rows", ccs.ArmatureAnimation.pause, nil)
    check("animation has no retain", ccs.ArmatureAnimation.retain, nil)
    check("armature is a node", tolua.iskindof(ccs.Armature:new(), "cc.Node"), true)
    check("skin is a sprite", tolua.iskindof(ccs.Skin:create(), "cc.Sprite"), true)
    for _, case in ipairs({{"Armature", ccs.Armature:create()}, {"Bone", ccs.Bone:create("b")}, {"Bone", ccs.Bone:new()},
                           {"BatchNode", ccs.BatchNode:create()}, {"Skin", ccs.Skin:new()}, {"Tween", ccs.Tween:new()},
                           {"DisplayManager", ccs.DisplayManager:new()}, {"ArmatureAnimation", ccs.ArmatureAnimation:new()}}) do
        check(case[1] .. " made", tolua.type(case[2]), "ccs." .. case[1])
    end

    -- Unknown names give nil.
    check("unknown armature", ccs.Armature:create("nobody"), nil)
    local puppet = ccs.Armature:create("puppet")
    check("armature by name", tolua.type(puppet), "ccs.Armature")
    check("unknown bone", puppet:getBone("tail"), nil)
    local body, arm, hand = puppet:getBone("body"), puppet:getBone("arm"), puppet:getBone("hand")
    check("bone tree: arm under body", arm:getParentBone(), body)
    check("bone tree: hand under arm", hand:getParentBone(), arm)
    check("top bone", body:getParentBone(), nil)
    check("bone's armature", hand:getArmature(), puppet)
    check("bone data", hand:getBoneData().parentName, "arm")
    local dic = puppet:getBoneDic()
    check("bone map", tolua.type(dic.body) .. tolua.type(dic.arm) .. tolua.type(dic.hand), "ccs.Boneccs.Boneccs.Bone")
    local animation = puppet:getAnimation()
    check("animation type", tolua.type(animation), "ccs.ArmatureAnimation")
    check("movement count", animation:getMovementCount(), 2)
    check("armature data", puppet:getArmatureData().name, "puppet")
    scene:addChild(puppet)

    -- The rest pose: each bone placed by its parents.
    near_point("rest body", body, 10, 20)
    near_point("rest arm", arm, 15, 20)
    near_point("rest hand", hand, 19, 20)
    local matrix = hand:getNodeToArmatureTransform()
    check("matrix size", #matrix, 16)
    near("matrix x", matrix[13], 19)

    -- Events, in the order they happen.
    local events = {}
    animation:setMovementEventCallFunc(function(armature, kind, id)
        events[#events + 1] = table.concat({"movement", tolua.type(armature), kind, id}, " ")
    end)
    animation:setFrameEventCallFunc(function(bone, name, origin, current)
        events[#events + 1] = table.concat({"frame", bone:getName(), name, origin, current}, " ")
    end)
    local function took(name, want)
        check(name, table.concat(events, "; "), want)
        events = {}
    end

    -- Bone positions at chosen frames of "wave" (a quarter turn of the arm swings the hand up).
    animation:play("wave")
    check("current movement", animation:getCurrentMovementID(), "wave")
    local turn = math.pi / 10 -- the arm turns a fifth of a quarter each frame
    for _, case in ipairs({
        {1, {11, 20}, {16, 20}, {16 + 4 * math.cos(turn), 20 + 4 * math.sin(turn)},
         "movement ccs.Armature 0 wave; frame arm lift 0 1"},
        {1, {12, 20}, {17, 20}, {17 + 4 * math.cos(2 * turn), 20 + 4 * math.sin(2 * turn)}, ""},
        {3, {15, 20}, {20, 20}, {20, 24}, "frame arm top 5 5"},
        {4, {19, 20}, {24, 20}, {24, 24}, ""},
        {1, {20, 20}, {25, 20}, {25, 24}, "movement ccs.Armature 1 wave"},
        {2, {20, 20}, {25, 20}, {25, 24}, ""},
    }) do
        frames(case[1])
        local at = "wave after " .. case[1] .. " more: "
        near_point(at .. "body", body, case[2][1], case[2][2])
        near_point(at .. "arm", arm, case[3][1], case[3][2])
        near_point(at .. "hand", hand, case[4][1], case[4][2])
        took(at .. "events", case[5])
    end
    check("no movement once complete", animation:getCurrentMovementID(), "")

    -- A looping movement: the key frame's event again at every turn, speed scale, a blend in.
    animation:playWithIndex(1, 2)
    frames(1)
    near_point("blend half way", body, 15, 20)
    frames(1)
    near_point("blend done", body, 10, 20)
    took("blend events", "movement ccs.Armature 0 spin; frame body tick 0 0")
    frames(3)
    near_point("spin on frame 3", body, 10, 26)
    took("spin between key frames", "")
    frames(1)
    near_point("spin wrapped", body, 10, 20)
    took("spin loops", "frame body tick 0 0; movement ccs.Armature 2 spin")
    animation:setSpeedScale(2)
    check("speed scale", animation:getSpeedScale(), 2)
    frames(1)
    near_point("two frames a step", body, 10, 24)
    animation:setSpeedScale(1)

    -- Jumps, pause, lists.
    animation:play("wave", 0)
    animation:gotoAndPause(5)
    frames(2)
    near_point("paused on frame 5", body, 15, 20)
    animation:gotoAndPlay(8)
    frames(1)
    near_point("playing from frame 8", body, 19, 20)
    events = {}
    animation:playWithNames({"spin", "wave"}, 0, false)
    frames(4)
    check("list moves on", animation:getCurrentMovementID(), "wave")
    took("list events", "movement ccs.Armature 0 spin; frame body tick 0 1; movement ccs.Armature 1 spin; "
        .. "movement ccs.Armature 0 wave")
    animation:playWithIndexes({1})
    frames(4)
    check("index list loops", animation:getCurrentMovementID(), "spin")
    animation:play("dance")
    check("unknown movement plays nothing", animation:getCurrentMovementID(), "spin")
    events = {}

    -- Displays: a node, sprite display data, the point tests.
    local box = cc.Node:create()
    box:setContentSize({width = 20, height = 10})
    box:setAnchorPoint({x = 0.5, y = 0.5})
    animation:gotoAndPause(0)
    body:addDisplay(box, 0)
    body:changeDisplayWithIndex(0, true)
    check("display node", body:getDisplayRenderNode(), box)
    check("display shows under the bone", box:getParent(), body)
    check("display kind", body:getDisplayRenderNodeType(), 0)
    local bx, by = position(body)
    check("bone at point", puppet:getBoneAtPoint(bx + 9, by - 4), body)
    check("no bone far away", puppet:getBoneAtPoint(bx + 11, by), nil)
    local manager = body:getDisplayManager()
    check("contain point by numbers", manager:containPoint(bx, by), true)
    check("contain point by table", manager:containPoint({x = bx, y = by}), true)
    check("outside", manager:containPoint(bx + 11, by), false)
    check("box size", manager:getContentSize().width, 20)
    check("box anchor in points", manager:getAnchorPointInPoints().x, 10)
    check("box width", manager:getBoundingBox().width, 20)
    local skin_data = ccs.SpriteDisplayData:create()
    skin_data.displayName = "missing_frame.png"
    arm:addDisplay(skin_data, 0)
    arm:changeDisplayWithName("missing_frame.png", false)
    check("sprite data makes a skin", tolua.type(arm:getDisplayRenderNode()), "ccs.Skin")
    check("skin's name", arm:getDisplayRenderNode():getDisplayName(), "missing_frame.png")
    check("skin's bone", arm:getDisplayRenderNode():getBone(), arm)
    check("decorative list stays empty", next(arm:getDisplayManager():getDecorativeDisplayList()), nil)
    check("current display", arm:getDisplayManager():getCurrentDisplayIndex(), 0)
    arm:changeDisplayWithIndex(-1, false)
    check("display hidden", arm:getDisplayRenderNode(), nil)
    check("no display kind", arm:getDisplayRenderNodeType(), -1)
    check("collider detector", hand:getColliderDetector(), nil)

    -- The record fields: read, written, inherited, converted.
    local frame = ccs.FrameData:create()
    frame.x, frame.frameID, frame.strEvent, frame.isTween = 2.5, 7, "hit", false
    check("fields", frame.x .. " " .. frame.frameID .. " " .. frame.strEvent .. " " .. tostring(frame.isTween), "2.5 7 hit false")
    frame:setColor({r = 10, g = 20, b = 30})
    check("colour fields", frame.r .. "," .. frame.g .. "," .. frame.b .. "," .. frame.a, "10,20,30,255")
    frame.a = 7
    check("colour from the field", frame:getColor().a, 7)
    local copy = ccs.FrameData:create()
    copy:copy(frame)
    check("copied fields", copy.frameID .. copy.strEvent, "7hit")
    check("display data field", ccs.ArmatureDisplayData:create().displayType, 1)
    local texture = ccs.TextureData:create()
    check("texture pivot", texture.pivotX, 0.5)
    raises("field conversion", "invalid arguments in function 'lua_cc_studio_BaseData_set_x'", function() frame.x = {} end)
    raises("field receiver", "invalid 'self' in function 'lua_cc_studio_BaseData_get_x'", ccs.BaseData[".get"].x, box)

    -- Row error forms.
    raises("create count", count_error("ccs.Armature:create", 3, 2, "overloads"), ccs.Armature.create, ccs.Armature, "a", nil, 1)
    raises("bone create count", count_error("ccs.Bone:create", 2, 0, "overloads"), ccs.Bone.create, ccs.Bone, "a", "b")
    raises("bone removeFromParent", count_error("ccs.Bone:removeFromParent", 0, 1), hand.removeFromParent, hand)
    raises("play count", count_error("ccs.ArmatureAnimation:play", 0, 1), animation.play, animation)
    raises("play conversion", "invalid arguments in function 'lua_cc_studio_ArmatureAnimation_play'", animation.play, animation, {})
    raises("tween play count", count_error("ccs.Tween:play", 4, 5), hand:getTween().play, hand:getTween(), nil, 1, 2, 3)
    raises("addDisplay with a string", count_error("ccs.Bone:addDisplay", 2, 2), hand.addDisplay, hand, "box", 0)
    raises("init count", count_error("ccs.Armature:init", 0, 1), puppet.init, puppet)
    raises("constructor count", count_error("ccs.Bone:Bone", 1, 0), ccs.Bone.new, ccs.Bone, 1)
    raises("frame name count", count_error("ccs.Skin:createWithSpriteFrameName", 0, 1, true), ccs.Skin.createWithSpriteFrameName,
        ccs.Skin)
    raises("receiver", "invalid 'self' in function 'lua_cc_studio_Bone_getTween'", ccs.Bone.getTween, box)

    -- A handler that removes a bone, then one that takes the armature out: nothing
    -- reaches Lua afterwards, and the removed bone's events stop.
    local second = ccs.Armature:create("puppet")
    scene:addChild(second)
    local second_events = {}
    second:getAnimation():setFrameEventCallFunc(function(bone, name)
        second_events[#second_events + 1] = bone:getName() .. " " .. name
        if name == "lift" then second:removeBone(bone, true) end
    end)
    second:getAnimation():play("wave")
    frames(6)
    check("bone removed in its event", second:getBone("arm"), nil)
    check("its child went with it", second:getBone("hand"), nil)
    check("events of a removed bone", table.concat(second_events, "; "), "arm lift")
    second:getAnimation():setMovementEventCallFunc(function(armature, kind)
        second_events[#second_events + 1] = "movement " .. kind
        armature:removeFromParent()
    end)
    second:getAnimation():play("spin")
    second_events = {}
    frames(3)
    check("nothing after the armature left", table.concat(second_events, "; "), "movement 0")
    second = nil
    collectgarbage()
    frames(2)

    -- Bones and tweens by hand.
    local lone = ccs.Armature:create()
    local root, tip = ccs.Bone:create("root"), ccs.Bone:create("tip")
    lone:addBone(root, "")
    lone:addBone(tip, "root")
    root:setPosition(3, 4)
    near_point("hand-made child follows its parent", tip, 3, 4)
    tip:removeFromParent(true)
    check("tip left its parent", tip:getParentBone(), nil)
    lone:changeBoneParent(tip, "root")
    check("tip moved back", tip:getParentBone(), root)
    check("tween's bone animation", tolua.type(ccs.Tween:create(root)), "ccs.Tween")
    check("display manager made for a bone", ccs.DisplayManager:create(root):getCurrentDisplayIndex(), -1)
    lone:removeBone(root, false)
    check("child stays as a top bone", tip:getParentBone(), nil)
    check("root gone", lone:getBone("root"), nil)
end)
if not ok then fail("script error", err) end
checks.finish("armature")
