-- Module "ccs" as the scripts see it: installation, the key frames, timelines played
-- over the frame loop, the timeline cache, the loader and the custom reader's rows.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local function results(f, ...)
    local packed = {pcall(f, ...)}
    if not packed[1] then return "error: " .. tostring(packed[2]) end
    return #packed - 1, packed[2]
end

local director = cc.Director:getInstance()
local frame_time = 1 / 60
local function frames(n)
    for _ = 1, n do director:mainLoop(frame_time) end
end

local ok, err = pcall(function()
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    director:mainLoop(0)

    -- Installation: the classes, their bases, and the classes without a Lua parent.
    for _, name in ipairs({"Frame", "ActionTimeline", "Timeline", "ActionTimelineCache", "ActionTimelineData",
                           "ActionTimelineNode", "Armature", "Bone", "ArmatureAnimation", "Tween", "SceneReader",
                           "CustomGUIReader", "ComAudio", "ActionTintFrame"}) do
        check("ccs." .. name .. " registered", type(ccs[name]), "table")
    end
    check("cc.CSLoader registered", type(cc.CSLoader), "table")
    check("ArmatureAnimation has no inherited rows", ccs.ArmatureAnimation.retain, nil)
    check("Tween has no inherited rows", ccs.Tween.retain, nil)
    check("hand-written armature row", type(ccs.ArmatureAnimation.setMovementEventCallFunc), "function")
    check("hand-written bone row", type(ccs.Bone.getIgnoreMovementBoneData), "function")
    check("timeline is an action", tolua.iskindof(ccs.ActionTimeline:create(), "cc.Action"), true)

    -- Every frame kind: new and create give an object of its own Lua type.
    for _, kind in ipairs({"AlphaFrame", "AnchorPointFrame", "BlendFuncFrame", "ColorFrame", "EventFrame",
                           "InnerActionFrame", "PlayableFrame", "PositionFrame", "RotationFrame",
                           "RotationSkewFrame", "ScaleFrame", "SkewFrame", "TextureFrame", "VisibleFrame",
                           "ZOrderFrame"}) do
        check(kind .. ":create", tolua.type(ccs[kind]:create()), "ccs." .. kind)
        check(kind .. ":new", tolua.type(ccs[kind]:new()), "ccs." .. kind)
        check(kind .. " is a frame", tolua.iskindof(ccs[kind]:create(), "ccs.Frame"), true)
    end
    raises("constructor count", count_error("ccs.AlphaFrame:AlphaFrame", 1, 0), ccs.AlphaFrame.new, ccs.AlphaFrame, 1)
    raises("create count", count_error("ccs.ZOrderFrame:create", 1, 0, true), ccs.ZOrderFrame.create, ccs.ZOrderFrame, 1)
    check("Frame has no create", ccs.Frame.create, nil)

    -- Frame values: conversions of each kind.
    local skew = ccs.RotationSkewFrame:create()
    skew:setSkewX(12):setFrameIndex(3)
    check("rotation skew frame skew", skew:getSkewX(), 12)
    check("rotation skew frame index", skew:getFrameIndex(), 3)
    local color = ccs.ColorFrame:create()
    color:setColor({r = 10, g = 20})
    local got = color:getColor()
    check("colour without b", got.r .. "," .. got.g .. "," .. got.b, "10,20,0")
    check("clone keeps the kind", tolua.type(color:clone()), "ccs.ColorFrame")
    check("clone keeps the value", color:clone():getColor().g, 20)
    raises("setColor conversion", "invalid arguments in function 'lua_cc_studio_ColorFrame_setColor'", color.setColor, color, 5)
    local alpha = ccs.AlphaFrame:create()
    for _, case in ipairs({{300, 44}, {127.9, 127}, {255, 255}}) do
        alpha:setAlpha(case[1])
        check("alpha " .. case[1], alpha:getAlpha(), case[2])
    end
    raises("setAlpha nil", "invalid arguments in function 'lua_cc_studio_AlphaFrame_setAlpha'", alpha.setAlpha, alpha, nil)
    alpha:setFrameIndex(-1)
    check("frame index -1", alpha:getFrameIndex(), 4294967295)
    alpha:setEasingParams({0.25, 0.75, "x"})
    local easing = alpha:getEasingParams()
    check("easing params", #easing .. ":" .. easing[1] .. ":" .. easing[2], "2:0.25:0.75")
    raises("setEasingParams conversion", "invalid arguments in function 'lua_cc_studio_Frame_setEasingParams'",
        alpha.setEasingParams, alpha, 1)
    local anchor = ccs.AnchorPointFrame:create():getAnchorPoint()
    check("anchor point keys", type(anchor.x) .. type(anchor.y), "numbernumber")
    local scale = ccs.ScaleFrame:create():setScale(2)
    check("setScale sets both", scale:getScaleX() .. "," .. scale:getScaleY(), "2,2")
    local event = ccs.EventFrame:create()
    event:setEvent("a\0b")
    check("event with a zero byte", event:getEvent(), "a\0b")
    check("event init chains", event:init(), event)
    local inner = ccs.InnerActionFrame:create()
    inner:setInnerActionType(2):setSingleFrameIndex(4):setStartFrameIndex(1):setEndFrameIndex(9)
    check("inner action values", inner:getInnerActionType() .. inner:getSingleFrameIndex() .. inner:getStartFrameIndex()
        .. inner:getEndFrameIndex(), "2419")
    check("blend func", ccs.BlendFuncFrame:create():setBlendFunc({src = 770, dst = 771}):getBlendFunc().dst, 771)
    check("texture name", ccs.TextureFrame:create():setTextureName("hero.png"):getTextureName(), "hero.png")
    -- Texture and blend frames change the sprite they are applied to.
    local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
    local strip_base = os.tmpname()
    os.remove(strip_base)
    local strip_path = strip_base .. "_strip.png"
    local strip = {}
    for i = 1, 16 * 4 do strip[i] = {200, 100, 50, 255} end
    png.write_file(strip_path, png.make_png(16, 4, 4, strip))
    local shown = cc.Sprite:create()
    local texture_frame = ccs.TextureFrame:create():setTextureName(strip_path)
    texture_frame:setNode(shown)
    texture_frame:apply(0)
    local shown_texture = shown:getTexture()
    check("a texture frame shows its image", shown_texture and shown_texture:getPixelsWide(), 16)
    check("a texture frame shows the whole image", shown:getContentSize().height, 4)
    local blend_frame = ccs.BlendFuncFrame:create():setBlendFunc({src = 770, dst = 1})
    blend_frame:setNode(shown)
    blend_frame:apply(0)
    local blend = shown:getBlendFunc()
    check("a blend frame sets the sprite's blend", blend.src .. "," .. blend.dst, "770,1")
    texture_frame:setNode(nil)
    blend_frame:setNode(nil)
    os.remove(strip_path)
    check("playable act", ccs.PlayableFrame:create():setPlayableAct("start"):getPlayableAct(), "start")
    check("z order", ccs.ZOrderFrame:create():setZOrder(7):getZOrder(), 7)
    check("tween flag", ccs.RotationFrame:create():setTween(false):isTween(), false)
    check("tween type", ccs.RotationFrame:create():setTweenType(3):getTweenType(), 3)
    -- A frame's tween type and easing parameters shape its move to the next frame.
    local eased = cc.Node:create()
    local eased_line = ccs.Timeline:create()
    eased_line:setNode(eased)
    local ease_from = ccs.PositionFrame:create():setTweenType(4)  -- quadIn
    local ease_to = ccs.PositionFrame:create():setPosition({x = 300, y = 0}):setFrameIndex(30)
    eased_line:addFrame(ease_from)
    eased_line:addFrame(ease_to)
    eased_line:gotoFrame(15)
    check("a script's tween type", eased:getPositionX(), 75)
    ease_from:setTweenType(31):setEasingParams({0, 0, 0, 1})  -- custom: t^3
    eased_line:gotoFrame(15)
    check("a script's custom curve", eased:getPositionX(), 37.5)
    check("event frames enter when passed", event:isEnterWhenPassed(), true)
    raises("frame count", count_error("ccs.Frame:setTween", 0, 1), alpha.setTween, alpha)
    raises("frame receiver", "invalid 'self' in function 'lua_cc_studio_Frame_setTween'", alpha.setTween, scene, true)

    -- A timeline built in code and played on a node over the frame loop.
    local root = cc.Node:create()
    scene:addChild(root)
    local sprite = cc.Node:create()
    root:addChild(sprite)
    -- One timeline per property, all on the same node.
    local lines = {}
    local function line(name)
        local l = ccs.Timeline:create()
        l:setNode(sprite)
        lines[#lines + 1] = l
        return l
    end
    local function key(l, kind, index, set, tween)
        local f = ccs[kind]:create()
        f:setFrameIndex(index)
        if tween ~= nil then f:setTween(tween) end
        set(f)
        l:addFrame(f)
        return f
    end
    local timeline = line()
    key(timeline, "PositionFrame", 0, function(f) f:setPosition({x = 0, y = 0}) end)
    key(timeline, "PositionFrame", 10, function(f) f:setPosition({x = 100, y = 50}) end)
    local visible = line()
    key(visible, "VisibleFrame", 0, function(f) f:setVisible(true) end)
    key(visible, "VisibleFrame", 5, function(f) f:setVisible(false) end)
    key(visible, "VisibleFrame", 15, function(f) f:setVisible(true) end)
    key(line(), "EventFrame", 8, function(f) f:setEvent("hit") end)
    local alpha_line = line()
    key(alpha_line, "AlphaFrame", 0, function(f) f:setAlpha(0) end)
    key(alpha_line, "AlphaFrame", 10, function(f) f:setAlpha(200) end)
    local scale_line = line()
    key(scale_line, "ScaleFrame", 0, function(f) f:setScale(3) end, false)
    key(scale_line, "ScaleFrame", 10, function(f) f:setScale(1) end)
    check("frames of the timeline", #visible:getFrames(), 3)
    check("frame kinds in order", tolua.type(timeline:getFrames()[1]) .. " " .. tolua.type(visible:getFrames()[3]),
        "ccs.PositionFrame ccs.VisibleFrame")
    check("a frame's timeline", timeline:getFrames()[1]:getTimeline(), timeline)
    check("a frame's node", timeline:getFrames()[1]:getNode(), sprite)
    local function each_line(f)
        for _, l in ipairs(lines) do f(l) end
    end

    local action = ccs.ActionTimeline:create()
    each_line(function(l) action:addTimeline(l) end)
    action:setDuration(20)
    check("timeline's action", timeline:getActionTimeline(), action)
    check("timelines", action:getTimelines()[1], timeline)
    local events = {}
    action:setFrameEventCallFunc(function(frame, extra)
        events[#events + 1] = tolua.type(frame) .. ":" .. frame:getEvent() .. ":" .. action:getCurrentFrame()
            .. ":" .. tostring(extra)
    end)
    root:runAction(action)
    action:gotoFrameAndPlay(0, false)
    check("playing", action:isPlaying(), true)
    local function state()
        local x, y = sprite:getPosition()
        return string.format("%d:%g,%g:%s:%d:%g", action:getCurrentFrame(), x, y, tostring(sprite:isVisible()),
            sprite:getOpacity(), sprite:getScaleX())
    end
    local expected = {
        [0] = "0:0,0:true:0:3",
        [1] = "1:10,5:true:20:3",
        [5] = "5:50,25:false:100:3",
        [8] = "8:80,40:false:160:3",
        [10] = "10:100,50:false:200:1",
        [15] = "15:100,50:true:200:1",
        [20] = "20:100,50:true:200:1",
        [25] = "20:100,50:true:200:1",
    }
    local stepped = 0
    for _, at in ipairs({0, 1, 5, 8, 10, 15, 20, 25}) do
        frames(at - stepped)
        stepped = at
        check("state at frame " .. at, state(), expected[at])
    end
    check("event delivered once", table.concat(events, " "), "ccs.EventFrame:hit:8:nil")
    check("stopped at the last frame", action:isPlaying(), false)

    -- Play again: a step over several frames still enters the event frame once.
    events = {}
    action:gotoFrameAndPlay(0, 12, false)
    director:mainLoop(10 * frame_time)
    check("big step", state(), "10:100,50:false:200:1")
    check("event on its way", table.concat(events, " "), "ccs.EventFrame:hit:8:nil")
    frames(5)
    check("end frame of a shorter span", action:getCurrentFrame(), 12)

    -- Looping over 6..9: the event at 8 comes once per round.
    events = {}
    action:gotoFrameAndPlay(6, 9, true)
    frames(8)
    check("looped rounds", #events, 2)
    check("still playing", action:isPlaying(), true)
    action:pause()
    local paused = action:getCurrentFrame()
    frames(3)
    check("pause holds", action:getCurrentFrame(), paused)
    action:resume()
    frames(1)
    check("resume goes on", action:getCurrentFrame() ~= paused, true)

    -- Speed: at 0.5 two loop frames make one timeline frame.
    action:gotoFrameAndPlay(0, false)
    action:setTimeSpeed(0.5)
    check("time speed", action:getTimeSpeed(), 0.5)
    frames(4)
    check("half speed", action:getCurrentFrame(), 2)
    action:setTimeSpeed(1)

    -- Frame indices outside the span are clamped.
    action:gotoFrameAndPlay(-5, 100, false)
    check("start clamped", action:getStartFrame(), 0)
    check("end clamped", action:getEndFrame(), 20)
    action:setCurrentFrame(50)
    check("current clamped", action:getCurrentFrame(), 20)
    action:gotoFrameAndPause(3)
    check("paused at 3", state(), "3:30,15:true:60:3")
    events = {}
    each_line(function(l) l:stepToFrame(-3) end)
    each_line(function(l) l:stepToFrame(100000) end)
    check("stepped past the last frame", state(), "3:100,50:true:200:1")
    check("a step over the event frame enters it", table.concat(events, " "), "ccs.EventFrame:hit:3:nil")
    each_line(function(l) l:gotoFrame(5) end)
    check("gotoFrame", state(), "3:50,25:false:100:3")

    -- gotoFrameAndPlay overloads and their single count error.
    action:gotoFrameAndPlay(2)
    check("one argument: loops to the duration", action:getStartFrame() .. ":" .. action:getEndFrame(), "2:20")
    action:gotoFrameAndPlay(1, 4, 3, false)
    check("four arguments", action:getCurrentFrame() .. ":" .. action:getEndFrame(), "3:4")
    raises("five arguments", count_error("ccs.ActionTimeline:gotoFrameAndPlay", 5, 4), action.gotoFrameAndPlay, action,
        1, 2, 3, false, 5)
    raises("a table for the start", count_error("ccs.ActionTimeline:gotoFrameAndPlay", 2, 4), action.gotoFrameAndPlay,
        action, {}, true)

    -- Animation infos by name.
    action:addAnimationInfo({name = "walk", startIndex = 2, endIndex = 6})
    action:addAnimationInfo({name = "idle", startIndex = 1})
    check("info exists", action:IsAnimationInfoExists("walk"), true)
    local info = action:getAnimationInfo("walk")
    local keys = {}
    for k in pairs(info) do keys[#keys + 1] = k end
    table.sort(keys)
    check("info keys", table.concat(keys, ","), "endIndex,name,startIndex")
    check("info values", info.name .. info.startIndex .. info.endIndex, "walk26")
    check("info without end", action:getAnimationInfo("idle").endIndex, 0)
    raises("info conversion", "invalid arguments in function 'lua_cc_studio_ActionTimeline_addAnimationInfo'",
        action.addAnimationInfo, action, "walk")
    -- The conversion both ways: missing and wrong-typed fields take the empty name and 0.
    local infoCases = {
        {"round trip", {name = "run", startIndex = 0, endIndex = 30}, "run|0|30"},
        {"no fields", {}, "|0|0"},
        {"truncated up", {name = "a", startIndex = 2.9, endIndex = -2.9}, "a|2|-2"},
        {"numeric string index", {name = "b", startIndex = "7", endIndex = "x"}, "b|7|0"},
        {"number as name", {name = 5, startIndex = {}, endIndex = true}, "5|0|0"},
        {"wrong-typed name", {name = true, startIndex = 1, endIndex = 2}, "|1|2"},
        {"name up to a zero byte", {name = "c\0d", startIndex = 1, endIndex = 2}, "c|1|2"},
    }
    for _, case in ipairs(infoCases) do
        local label, input, expected = case[1], case[2], case[3]
        local holder = ccs.ActionTimeline:create()
        holder:addAnimationInfo(input)
        local name = type(input.name) == "string" and input.name:match("^[^%z]*") or
            (type(input.name) == "number" and tostring(input.name) or "")
        local back = holder:getAnimationInfo(name)
        check("info " .. label, back.name .. "|" .. back.startIndex .. "|" .. back.endIndex, expected)
    end
    for _, value in ipairs({"walk", 5, true}) do
        raises("info conversion of a " .. type(value),
            "invalid arguments in function 'lua_cc_studio_ActionTimeline_addAnimationInfo'",
            action.addAnimationInfo, action, value)
    end
    action:play("walk", false)
    check("play by name", action:getStartFrame() .. ":" .. action:getEndFrame(), "2:6")
    frames(10)
    check("played to the info's end", action:getCurrentFrame(), 6)
    action:removeAnimationInfo("walk")
    check("info removed", action:IsAnimationInfoExists("walk"), false)

    -- Callback rows of the generated form: the engine gets an empty callback.
    for _, value in ipairs({function() end, 1, false}) do
        check("setLastFrameCallFunc " .. type(value), action:setLastFrameCallFunc(value), action)
    end
    raises("setLastFrameCallFunc count", count_error("ccs.ActionTimeline:setLastFrameCallFunc", 0, 1),
        action.setLastFrameCallFunc, action)
    check("addFrameEndCallFunc", action:addFrameEndCallFunc(5, "k", function() end), action)
    raises("addFrameEndCallFunc count", count_error("ccs.ActionTimeline:addFrameEndCallFunc", 2, 3),
        action.addFrameEndCallFunc, action, 5, "k")
    raises("setFrameEventCallFunc count",
        "'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: 0, was expecting 1\n",
        action.setFrameEventCallFunc, action)

    -- The frame-event function is let go when the timeline replaces it.
    local weak = setmetatable({}, {__mode = "k"})
    local handler = function() end
    weak[handler] = true
    action:setFrameEventCallFunc(handler)
    handler = nil
    action:setFrameEventCallFunc(nil)
    collectgarbage()
    collectgarbage()
    check("replaced handler released", next(weak), nil)

    -- An event handler that removes its own node (the action's target) stops the timeline safely.
    local doomed = cc.Node:create()
    scene:addChild(doomed)
    local child = cc.Node:create()
    doomed:addChild(child)
    local line = ccs.Timeline:create()
    line:setNode(child)
    local hit = ccs.EventFrame:create()
    hit:setFrameIndex(2)
    hit:setEvent("bye")
    line:addFrame(hit)
    local later = ccs.PositionFrame:create()
    later:setFrameIndex(3)
    later:setPosition({x = 7, y = 7})
    line:addFrame(later)
    local own = ccs.ActionTimeline:create()
    own:addTimeline(line)
    own:setDuration(10)
    local heard = 0
    own:setFrameEventCallFunc(function()
        heard = heard + 1
        doomed:removeFromParent()
    end)
    doomed:runAction(own)
    own:gotoFrameAndPlay(0, false)
    doomed, child, own, line, hit, later = nil, nil, nil, nil, nil, nil
    frames(6)
    collectgarbage()
    check("removing its own node", heard, 1)

    -- Action tags: a timeline without a node finds the node whose data carries its tag.
    local data = ccs.ActionTimelineData:create(5)
    check("data tag", data:getActionTag(), 5)
    check("data init", data:init(6), true)
    check("data new", tolua.type(ccs.ActionTimelineData:new()), "ccs.ActionTimelineData")
    local tagged = cc.Node:create()
    tagged:setUserObject(data)
    local holder = cc.Node:create()
    holder:addChild(tagged)
    scene:addChild(holder)
    local tagged_line = ccs.Timeline:create()
    tagged_line:setActionTag(6)
    local rot = ccs.RotationFrame:create()
    rot:setRotation(45)
    tagged_line:addFrame(rot)
    local tl = ccs.ActionTimeline:create()
    tl:addTimeline(tagged_line)
    tl:setDuration(4)
    local timeline_node = ccs.ActionTimelineNode:create(holder, tl)
    scene:addChild(timeline_node)
    check("timeline node root", timeline_node:getRoot(), holder)
    check("timeline node action", timeline_node:getActionTimeline(), tl)
    tl:gotoFrameAndPlay(0, false)
    frames(1)
    check("bound by tag", tagged_line:getNode(), tagged)
    check("tagged node rotated", tagged:getRotation(), 45)
    check("timeline clone", tolua.type(tagged_line:clone()), "ccs.Timeline")
    check("timeline node new", tolua.type(ccs.ActionTimelineNode:new()), "ccs.ActionTimelineNode")

    -- The timeline cache and the loader: studio files are not read.
    local cache = ccs.ActionTimelineCache:getInstance()
    check("cache type", tolua.type(cache), "ccs.ActionTimelineCache")
    check("cache singleton", ccs.ActionTimelineCache:getInstance(), cache)
    check("cache has no parent", cache.retain, nil)
    check("cache createAction", ccs.ActionTimelineCache:createAction("scene.csb"), nil)
    check("cache load", cache:loadAnimationActionWithFile("missing.csb"), nil)
    check("cache purge chains", cache:purge(), cache)
    raises("cache createAction count", count_error("ccs.ActionTimelineCache:createAction", 0, 1, true),
        ccs.ActionTimelineCache.createAction, ccs.ActionTimelineCache)
    raises("cache getInstance count", "ccs.ActionTimelineCache:getInstance has wrong number of arguments: -1, was expecting 0\n ",
        ccs.ActionTimelineCache.getInstance)
    ccs.ActionTimelineCache:destroyInstance()
    check("a held cache still answers", cache:purge(), cache)

    local loader = cc.CSLoader:getInstance()
    check("loader type", tolua.type(loader), "cc.CSLoader")
    check("missing file", cc.CSLoader:createNode("missing.csb"), nil)
    local called = false
    check("unread file with a callback", cc.CSLoader:createNode("scene.csb", function() called = true end), nil)
    check("callback not called", called, false)
    raises("createNode with a table", "cc.CSLoader:createNode has wrong number of arguments: 1, was expecting 1",
        cc.CSLoader.createNode, cc.CSLoader, {})
    check("createTimeline number", cc.CSLoader:createTimeline(5), nil)
    check("createTimeline table gives nothing", (results(cc.CSLoader.createTimeline, cc.CSLoader, {})), 0)
    raises("createTimeline count", "cc.CSLoader:createTimeline has wrong number of arguments: 0, was expecting 1\n ",
        cc.CSLoader.createTimeline, cc.CSLoader)
    check("visible size with a function", cc.CSLoader:createNodeWithVisibleSize("scene.csb", function() called = true end), nil)
    check("visible size called nothing", called, false)
    raises("visible size count", "cc.CSLoader:createNodeWithVisibleSize has wrong number of arguments: 0, was expecting 1",
        cc.CSLoader.createNodeWithVisibleSize, cc.CSLoader)
    local own_loader = cc.CSLoader:new()
    check("new loader", tolua.type(own_loader), "cc.CSLoader")
    own_loader:setJsonPath("ui/"):setRecordJsonPath(false)
    check("json path", own_loader:getJsonPath(), "ui/")
    check("record flag", own_loader:isRecordJsonPath(), false)
    check("bindCallback without widget", own_loader:bindCallback("onTap", "Click", nil, root), false)
    check("loadNodeWithFile", own_loader:loadNodeWithFile("scene.csb"), nil)
    raises("loader conversion", "invalid arguments in function 'lua_cc_csloader_CSLoader_setJsonPath'",
        own_loader.setJsonPath, own_loader, {})

    -- The custom reader's row.
    local reader = ccs.CustomGUIReader:create("FancyButton", function() return cc.Node:create() end, function() end)
    check("custom reader type", tolua.type(reader), "ccs.CustomGUIReader")
    check("custom reader is a ref", tolua.iskindof(reader, "cc.Ref"), true)
    raises("custom reader count", "ccs.CustomGUIReader:create has wrong number of arguments: 2, was expecting 3",
        ccs.CustomGUIReader.create, ccs.CustomGUIReader, "X", function() end)
    raises("custom reader name", "ccs.CustomGUIReader:create has wrong number of arguments: 3, was expecting 3",
        ccs.CustomGUIReader.create, ccs.CustomGUIReader, {}, 1, 2)

    -- The armature data model: records built in code, held by the data manager by name.
    local manager = ccs.ArmatureDataManager:getInstance()
    check("manager type", tolua.type(manager), "ccs.ArmatureDataManager")
    check("manager is shared", ccs.ArmatureDataManager:getInstance() == manager, true)
    check("no armatures yet", next(manager:getArmatureDatas()), nil)
    check("manager init", manager:init(), true)
    check("auto-load sprite files", manager:isAutoLoadSpriteFile(), true)

    local armature_data = ccs.ArmatureData:create()
    local bone_data = ccs.BoneData:create()
    check("bone data is base data", tolua.iskindof(bone_data, "ccs.BaseData"), true)
    bone_data:addDisplayData(ccs.SpriteDisplayData:create())
    bone_data:addDisplayData(ccs.ArmatureDisplayData:new())
    check("display by run-time type", tolua.type(bone_data:getDisplayData(0)), "ccs.SpriteDisplayData")
    check("second display", tolua.type(bone_data:getDisplayData(1)), "ccs.ArmatureDisplayData")
    check("display past the end", bone_data:getDisplayData(2), nil)
    check("display at -1", bone_data:getDisplayData(-1), nil)
    check("add bone data", armature_data:addBoneData(bone_data), armature_data)
    check("bone data by its (empty) name", armature_data:getBoneData(""), bone_data)
    check("unknown bone data", armature_data:getBoneData("arm"), nil)
    check("add armature data, no file", manager:addArmatureData("hero", armature_data), manager)
    check("armature data by name", manager:getArmatureData("hero"), armature_data)
    check("unknown armature data", manager:getArmatureData("villain"), nil)
    local datas = manager:getArmatureDatas()
    check("armature map entry", tolua.type(datas.hero), "ccs.ArmatureData")
    manager:addArmatureData("hero2", ccs.ArmatureData:new(), "hero.json")
    manager:addTextureData("hero2", ccs.TextureData:create(), "hero.json")
    manager:addAnimationData("hero2", ccs.AnimationData:create())
    manager:removeArmatureFileInfo("hero.json")
    check("file's armature removed", manager:getArmatureData("hero2"), nil)
    check("file's texture removed", manager:getTextureData("hero2"), nil)
    check("animation added without the file stays", tolua.type(manager:getAnimationData("hero2")), "ccs.AnimationData")
    check("animation map", tolua.type(manager:getAnimationDatas().hero2), "ccs.AnimationData")
    manager:removeAnimationData("hero2"):removeArmatureData("hero")
    check("removed by name", manager:getArmatureData("hero"), nil)
    check("texture map empty", next(manager:getTextureDatas()), nil)
    check("file info, one string", manager:addArmatureFileInfo("missing.json"), manager)
    check("file info, three strings", manager:addArmatureFileInfo("a.png", "a.plist", "a.json"), manager)
    raises("file info, two strings", count_error("ccs.ArmatureDataManager:addArmatureFileInfo", 2, 1),
        manager.addArmatureFileInfo, manager, "a.png", "a.json")
    raises("texture data count", count_error("ccs.ArmatureDataManager:addTextureData", 1, 2),
        manager.addTextureData, manager, "x")
    raises("armature data conversion", "invalid arguments in function 'lua_cc_studio_ArmatureDataManager_addArmatureData'",
        manager.addArmatureData, manager, "x", ccs.TextureData:create())
    check("sprite frames file", manager:addSpriteFrameFromFile("a.plist", "a.png"), manager)

    local animation = ccs.AnimationData:create()
    local walk, run = ccs.MovementData:create(), ccs.MovementData:new()
    animation:addMovement(walk)
    check("one movement", animation:getMovementCount(), 1)
    check("movement by name", animation:getMovement(""), walk)
    check("unknown movement", animation:getMovement("run"), nil)
    local movement_bone = ccs.MovementBoneData:create()
    check("movement bone init", movement_bone:init(), true)
    walk:addMovementBoneData(movement_bone)
    check("movement bone by name", walk:getMovementBoneData(""), movement_bone)
    check("unknown movement bone", run:getMovementBoneData("arm"), nil)
    local key = ccs.FrameData:create()
    movement_bone:addFrameData(key)
    check("frame by index", movement_bone:getFrameData(0), key)
    check("frame past the end", movement_bone:getFrameData(1), nil)

    local base = ccs.BaseData:new()
    local white = base:getColor()
    check("default colour", string.format("%d %d %d %d", white.r, white.g, white.b, white.a), "255 255 255 255")
    base:setColor({r = 10, g = 20, b = 30})
    local tinted = base:getColor()
    check("colour without alpha", string.format("%d %d %d %d", tinted.r, tinted.g, tinted.b, tinted.a), "10 20 30 255")
    check("copy into frame data", key:copy(base), key)
    local copied = key:getColor()
    check("frame data copied colour", string.format("%d %d %d", copied.r, copied.g, copied.b), "10 20 30")
    raises("frame copy of a display", "invalid arguments in function 'lua_cc_studio_FrameData_copy'",
        key.copy, key, ccs.SpriteDisplayData:create())
    check("texture name", ccs.DisplayData:changeDisplayToTexture("hero/arm.json"), "hero/arm.png")
    check("texture name without extension", ccs.DisplayData.changeDisplayToTexture(nil, "arm"), "arm")
    raises("texture name count", count_error("ccs.DisplayData:changeDisplayToTexture", 0, 1, true),
        ccs.DisplayData.changeDisplayToTexture, ccs.DisplayData)
    check("sprite display copy", ccs.SpriteDisplayData:create():copy(ccs.DisplayData:create()) ~= nil, true)
    check("particle display", tolua.type(ccs.ParticleDisplayData:create()), "ccs.ParticleDisplayData")
    raises("record constructor count", count_error("ccs.BoneData:BoneData", 1, 0), ccs.BoneData.new, ccs.BoneData, 1)

    local texture = ccs.TextureData:create()
    local contour = ccs.ContourData:create()
    check("contour init", contour:init(), true)
    check("contour vertex", contour:addVertex({x = 1, y = 2}), contour)
    texture:addContourData(contour)
    check("contour by index", texture:getContourData(0), contour)
    check("contour past the end", texture:getContourData(3), nil)
    check("texture init", texture:init(), true)

    check("destroyInstance", ccs.ArmatureDataManager:destroyInstance(), ccs.ArmatureDataManager)
    check("a fresh manager", next(ccs.ArmatureDataManager:getInstance():getAnimationDatas()), nil)
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)

checks.finish("studio")
