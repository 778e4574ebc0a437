-- Module "ccs" beyond the timelines: skeleton and bone nodes, the studio components,
-- the readers and the older action objects, played over the frame loop.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local frame_time = 1 / 60
local function frames(n)
    for _ = 1, n do director:mainLoop(frame_time) end
end
local function invalid(binding) return "invalid arguments in function '" .. binding .. "'" end
local function names(list)
    local out = {}
    for i, node in ipairs(list) do out[i] = node:getName() end
    return table.concat(out, ",")
end

-- A mono 16-bit WAV of `count` silent samples at 8 kHz.
local function wav_bytes(count)
    local function le(n, bytes)
        local s = ""
        for _ = 1, bytes do
            s = s .. string.char(n % 256)
            n = math.floor(n / 256)
        end
        return s
    end
    local data = string.rep("\0\0", count)
    return "RIFF" .. le(36 + #data, 4) .. "WAVEfmt " .. le(16, 4) .. le(1, 2) .. le(1, 2) .. le(8000, 4)
        .. le(16000, 4) .. le(2, 2) .. le(16, 2) .. "data" .. le(#data, 4) .. data
end

local function write_file(path, bytes)
    local f = assert(io.open(path, "wb"))
    f:write(bytes)
    f:close()
end

math.randomseed(os.time())
local folder = os.getenv("HOST_TEST_BINARY_DIR") .. "/tests/lua/studio_objects_" .. os.time() .. "_" .. math.random(1e9) .. "/"

local ok, err = pcall(function()
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    director:mainLoop(0)
    check("temporary folder", cc.FileUtils:getInstance():createDirectory(folder), true)

    -- Bones: create forms, a skeleton of three levels and its world transforms.
    check("bone create with a length", ccs.BoneNode:create(20):getDebugDrawLength(), 20)
    check("bone create", tolua.type(ccs.BoneNode:create()), "ccs.BoneNode")
    check("bone new", tolua.type(ccs.BoneNode:new()), "ccs.BoneNode")
    raises("bone create with a table", count_error("ccs.BoneNode:create", 1, 0, "overloads"), ccs.BoneNode.create, ccs.BoneNode, {})
    raises("bone constructor count", count_error("ccs.BoneNode:BoneNode", 1, 0), ccs.BoneNode.new, ccs.BoneNode, 1)
    raises("skeleton create count", count_error("ccs.SkeletonNode:create", 1, 0, true), ccs.SkeletonNode.create, ccs.SkeletonNode, 1)

    local skeleton = ccs.SkeletonNode:create()
    local arm, hand, leg = ccs.BoneNode:create(), ccs.BoneNode:create(), ccs.BoneNode:create()
    arm:setName("arm"); hand:setName("hand"); leg:setName("leg")
    skeleton:addChild(arm); arm:addChild(hand); skeleton:addChild(leg)
    arm:addChild(cc.Node:create()) -- not a bone
    scene:addChild(skeleton)
    skeleton:setPosition(100, 50)
    arm:setPosition(10, 0)
    hand:setPosition(20, 0)
    for _, case in ipairs({
        {"level", 0, 1, 1, 130, 50},
        {"arm turned", 90, 1, 1, 110, 30},
        {"skeleton scaled", 0, 2, 1, 160, 50},
        {"both", 90, 2, 0.5, 120, 30},
    }) do
        arm:setRotation(case[2])
        skeleton:setScale(case[3])
        arm:setScale(case[4])
        local world = hand:convertToWorldSpace({x = 0, y = 0})
        near("hand world x, " .. case[1], world.x, case[5])
        near("hand world y, " .. case[1], world.y, case[6])
    end
    check("child bones", names(skeleton:getChildBones()), "arm,leg")
    check("all sub bones", names(skeleton:getAllSubBones()), "arm,hand,leg")
    local map, keys = skeleton:getAllSubBonesMap(), {}
    for name, bone in pairs(map) do keys[#keys + 1] = name .. "=" .. tolua.type(bone) end
    table.sort(keys)
    check("sub bone map", table.concat(keys, ","), "arm=ccs.BoneNode,hand=ccs.BoneNode,leg=ccs.BoneNode")
    check("bone by name", skeleton:getBoneNode("hand"), hand)
    check("unknown bone", skeleton:getBoneNode("tail"), nil)
    check("root skeleton of a bone", hand:getRootSkeletonNode(), skeleton)
    check("root skeleton type", tolua.type(hand:getRootSkeletonNode()), "ccs.SkeletonNode")
    check("loose bone has no skeleton", ccs.BoneNode:create():getRootSkeletonNode(), nil)

    -- Skins: shown, hidden and switched by name, node and skin group.
    local function skin(name, w, h, x)
        local node = cc.Node:create()
        node:setName(name)
        node:setContentSize(w, h)
        node:setPosition(x, 0)
        return node
    end
    local red, blue, boot = skin("red", 10, 20, 0), skin("blue", 30, 5, 5), skin("boot", 4, 4, 0)
    raises("addSkin of one argument", count_error("ccs.BoneNode:addSkin", 1, 2), arm.addSkin, arm, red)
    check("addSkin shown", arm:addSkin(red, true), arm)
    arm:addSkin(blue, true, true)
    leg:addSkin(boot, false)
    local function shown() return tostring(red:isVisible()) .. "," .. tostring(blue:isVisible()) end
    check("hide others on add", shown(), "false,true")
    check("boot hidden", boot:isVisible(), false)
    check("skins", names(arm:getSkins()), "red,blue")
    check("visible skins", names(arm:getVisibleSkins()), "blue")
    check("all sub skins", names(skeleton:getAllSubSkins()), "red,blue,boot")
    arm:displaySkin("red", true)
    check("display by name", shown(), "true,false")
    arm:displaySkin(blue, false)
    check("display by node", shown(), "true,true")
    local rect = arm:getVisibleSkinsRect()
    check("visible skins rect", string.format("%g %g %g %g", rect.x, rect.y, rect.width, rect.height), "0 0 35 20")
    raises("displaySkin with a table", count_error("ccs.BoneNode:displaySkin", 2, 2), arm.displaySkin, arm, {}, true)
    skeleton:addSkinGroup("winter", {arm = "blue", leg = "boot"})
    skeleton:changeSkins("winter")
    check("skin group", shown() .. "," .. tostring(boot:isVisible()), "false,true,true")
    skeleton:changeSkins({arm = "red"})
    check("skins by map", shown(), "true,false")
    skeleton:changeSkins("no such group")
    check("unknown group changes nothing", shown(), "true,false")
    raises("changeSkins without argument", count_error("ccs.SkeletonNode:changeSkins", 0, 1), skeleton.changeSkins, skeleton)
    raises("addSkinGroup conversion", invalid("lua_cc_studio_SkeletonNode_addSkinGroup"), skeleton.addSkinGroup, skeleton, "g", 5)
    arm:removeChild(red)
    check("a removed skin is no skin", names(arm:getSkins()), "blue")

    arm:setBlendFunc({src = 770, dst = 1})
    check("blend func", arm:getBlendFunc().src .. "," .. arm:getBlendFunc().dst, "770,1")
    arm:setDebugDrawColor({r = 1, g = 0.5, b = 0, a = 1})
    check("debug colour", arm:getDebugDrawColor().g, 0.5)
    arm:setDebugDrawEnabled(true):setDebugDrawWidth(3)
    check("debug draw", tostring(arm:isDebugDrawEnabled()) .. "," .. arm:getDebugDrawWidth(), "true,3")
    skeleton:removeFromParent()

    -- Components.
    local attribute = ccs.ComAttribute:create()
    attribute:setInt("lives", 3):setFloat("speed", 1.5):setBool("boss", true):setString("title", "a\0b")
    check("getInt", attribute:getInt("lives"), 3)
    check("getInt default", attribute:getInt("missing"), 0)
    check("getInt given default", attribute:getInt("missing", 5), 5)
    check("getFloat", attribute:getFloat("speed"), 1.5)
    check("getBool", attribute:getBool("boss"), true)
    check("getString exact", attribute:getString("title"), "a\0b")
    check("getString default", attribute:getString("missing"), "")
    raises("getInt with a table default", invalid("lua_cc_studio_ComAttribute_getInt"), attribute.getInt, attribute, "k", {})
    raises("getInt without key", count_error("ccs.ComAttribute:getInt", 0, 1), attribute.getInt, attribute)
    local json = folder .. "attributes.json"
    write_file(json, '{"lives": 7, "name": "hero", "fast": true, "ratio": 0.25, "nested": {"x": 1}}')
    check("parse", attribute:parse(json), true)
    check("parsed values", attribute:getInt("lives") .. attribute:getString("name") .. tostring(attribute:getBool("fast"))
        .. attribute:getFloat("ratio"), "7herotrue0.25")
    check("nested left out", attribute:getString("nested", "none"), "none")
    check("parse of a missing file", attribute:parse(folder .. "none.json"), false)
    write_file(folder .. "broken.json", "[1, 2")
    check("parse of a broken file", attribute:parse(folder .. "broken.json"), false)
    check("kept after a failed parse", attribute:getInt("lives"), 7)

    for _, kind in ipairs({"ComAttribute", "ComAudio", "ComController", "ComExtensionData", "ComRender"}) do
        check(kind .. ":createInstance", tolua.type(ccs[kind]:createInstance()), "ccs." .. kind)
        check(kind .. " is a component", tolua.iskindof(ccs[kind]:create(), "cc.Component"), true)
    end
    check("controller new", tolua.type(ccs.ComController:new()), "ccs.ComController")
    raises("controller constructor count", count_error("ccs.ComController:ComController", 1, 0), ccs.ComController.new, ccs.ComController, 1)
    raises("createInstance count", count_error("ccs.ComAudio:createInstance", 1, 0, true), ccs.ComAudio.createInstance, ccs.ComAudio, 1)

    local extension = ccs.ComExtensionData:new()
    extension:setActionTag(7):setCustomProperty("p\0q")
    check("extension tag", extension:getActionTag(), 7)
    check("extension property", extension:getCustomProperty(), "p\0q")

    local owner, picture = cc.Node:create(), cc.Node:create()
    scene:addChild(owner)
    local render = ccs.ComRender:create(picture, "picture")
    check("render node", render:getNode(), picture)
    check("render name", render:getName(), "picture")
    owner:addComponent(render)
    check("render node added to the owner", picture:getParent(), owner)
    local other = cc.Node:create()
    render:setNode(other)
    check("old node taken off", picture:getParent(), nil)
    check("new node added", other:getParent(), owner)
    owner:removeComponent(render)
    check("render node taken off with the component", other:getParent(), nil)
    raises("render create of a node only", count_error("ccs.ComRender:create", 1, 0, "overloads"), ccs.ComRender.create, ccs.ComRender, picture)
    check("render create", ccs.ComRender:create():getNode(), nil)

    local audio = ccs.ComAudio:create()
    audio:setFile("music\0.wav")
    check("file up to a zero byte", audio:getFile(), "music")
    local music = folder .. "music.wav"
    write_file(music, wav_bytes(8000))
    audio:setFile(music):setLoop(true)
    check("loop", audio:isLoop(), true)
    owner:addComponent(audio)
    audio:start()
    frames(1)
    check("start plays the file", audio:isBackgroundMusicPlaying(), true)
    audio:stop()
    check("stop ends it", audio:isBackgroundMusicPlaying(), false)
    check("effect id", type(audio:playEffect(music)), "number")
    check("effect of a missing file", audio:playEffect(folder .. "none.wav"), 0)
    audio:setEffectsVolume(0.5)
    near("effects volume", audio:getEffectsVolume(), 0.5)
    raises("end with an argument", count_error("ccs.ComAudio:end", 1, 0), audio.endToLua, audio, 1)
    raises("playEffect with a wrong loop flag", count_error("ccs.ComAudio:playEffect", 2, 0), audio.playEffect, audio, music, "x")
    raises("stopBackgroundMusic count", count_error("ccs.ComAudio:stopBackgroundMusic", 2, 1), audio.stopBackgroundMusic, audio, 1, 2)
    check("stopBackgroundMusic releasing", audio:stopBackgroundMusic(true), audio)
    check("stopEffect", audio:stopAllEffects():stopEffect(1), audio)
    check("end", audio:endToLua(), audio)
    owner:removeFromParent()

    -- Readers.
    local gui = ccs.GUIReader:getInstance()
    check("GUI reader type", tolua.type(gui), "ccs.GUIReader")
    gui:setFilePath("ui/\0x")
    check("GUI file path exact", gui:getFilePath(), "ui/\0x")
    check("widget from a missing file", gui:widgetFromJsonFile("missing.json"), nil)
    check("widget from binary", gui:widgetFromBinaryFile("missing.csb"), nil)
    for _, case in ipairs({{"1.2.3.4", 1234}, {"2.1", 2100}, {"0.3.0.0", 300}, {"", 0}, {"1.2\0.9", 1200}}) do
        check("version integer " .. case[1], gui:getVersionInteger(case[1]), case[2])
    end
    raises("widget conversion", invalid("lua_cc_studio_GUIReader_widgetFromJsonFile"), gui.widgetFromJsonFile, gui, {})
    check("GUI reader destroyInstance", ccs.GUIReader:destroyInstance(), ccs.GUIReader)
    check("a fresh GUI reader", ccs.GUIReader:getInstance():getFilePath(), "")

    local reader = ccs.SceneReader:getInstance()
    check("one scene reader", rawequal(reader, ccs.SceneReader:getInstance()), true)
    check("scene reader has no retain", reader.retain, nil)
    check("scene from a file", reader:createNodeWithSceneFile("scene.json"), nil)
    check("attach type default", reader:getAttachComponentType(), 0)
    reader:createNodeWithSceneFile("scene.json", 1)
    check("attach type given", reader:getAttachComponentType(), 1)
    raises("scene attach type conversion", invalid("lua_cc_studio_SceneReader_createNodeWithSceneFile"),
        reader.createNodeWithSceneFile, reader, "scene.json", {})
    raises("scene count", count_error("ccs.SceneReader:createNodeWithSceneFile", 3, 1),
        reader.createNodeWithSceneFile, reader, "a", 1, 2)
    for _, target in ipairs({function() end, 3}) do check("setTarget", reader:setTarget(target), reader) end
    check("setTarget nil", reader:setTarget(nil), reader)
    raises("setTarget count", count_error("ccs.SceneReader:setTarget", 0, 1), reader.setTarget, reader)
    check("node by tag", reader:getNodeByTag(1), nil)
    check("version text", type(ccs.SceneReader:sceneReaderVersion()), "string")
    ccs.SceneReader:destroyInstance()
    check("destroyInstance resets the reader", reader:getAttachComponentType(), 0)

    -- Action frames: values, kinds and the interval actions they give.
    local fade, move, turn, grow, tint = ccs.ActionFadeFrame:new(), ccs.ActionMoveFrame:new(), ccs.ActionRotationFrame:new(),
        ccs.ActionScaleFrame:new(), ccs.ActionTintFrame:new()
    fade:setOpacity(100)
    move:setPosition({x = 40, y = -20})
    turn:setRotation(90)
    grow:setScaleX(2):setScaleY(3)
    tint:setColor({r = 10, g = 20, b = 30})
    check("frame types", fade:getFrameType() .. move:getFrameType() .. turn:getFrameType() .. grow:getFrameType()
        .. tint:getFrameType(), "40213")
    check("move value", move:getPosition().x .. "," .. move:getPosition().y, "40,-20")
    local c = tint:getColor()
    check("tint value", c.r .. "," .. c.g .. "," .. c.b, "10,20,30")
    local target = cc.Node:create()
    scene:addChild(target)
    for _, f in ipairs({fade, move, turn, grow, tint}) do
        local action = f:getAction(0.5)
        check(tolua.type(f) .. " action is an interval", tolua.iskindof(action, "cc.ActionInterval"), true)
        target:runAction(action)
    end
    frames(40)
    local tc = target:getColor()
    check("frame actions reached their values", string.format("%d %g %g %g %g %g %d %d %d", target:getOpacity(),
        target:getPositionX(), target:getPositionY(), target:getRotation(), target:getScaleX(), target:getScaleY(),
        tc.r, tc.g, tc.b), "100 40 -20 90 2 3 10 20 30")
    local from, to = ccs.ActionRotationFrame:new(), ccs.ActionRotationFrame:new()
    from:setRotation(30)
    to:setRotation(90)
    target:runAction(to:getAction(0.5, from))
    frames(40)
    near("rotation frame from another turns by the difference", target:getRotation(), 150)
    fade = ccs.ActionFadeFrame:new()
    raises("fade getAction with a frame", count_error("ccs.ActionFadeFrame:getAction", 2, 1), fade.getAction, fade, 1, fade)
    raises("fade getAction conversion", invalid("lua_cc_studio_ActionFadeFrame_getAction"), fade.getAction, fade, "x")
    local plain = ccs.ActionFrame:new()
    check("plain frame has no action", plain:getAction(1), nil)
    check("plain frame with a source", plain:getAction(1, fade), nil)
    raises("plain getAction count", count_error("ccs.ActionFrame:getAction", 0, 1), plain.getAction, plain)
    plain:setFrameIndex(4):setFrameTime(0.5):setEasingType(2):setFrameType(1):setEasingParameter({0.1, "x", 0.3})
    check("plain frame fields", plain:getFrameIndex() .. "," .. plain:getFrameTime() .. "," .. plain:getEasingType() .. ","
        .. plain:getFrameType(), "4,0.5,2,1")
    target:removeFromParent()

    -- Action objects: played to completion over the frame loop, with the call-func run once.
    local object = ccs.ActionObject:new()
    object:retain()
    object:setName("walk\0x"):setUnitTime(0.2):setLoop(false)
    check("object name", object:getName(), "walk")
    check("unit time", object:getUnitTime() - 0.2 < 1e-6, true)
    check("total time without nodes", object:getTotalTime(), 0)
    local finished = 0
    object:play(cc.CallFunc:create(function() finished = finished + 1 end))
    check("playing", object:isPlaying(), true)
    frames(3)
    check("played to completion", tostring(object:isPlaying()) .. "," .. finished, "false,1")
    object:setLoop(true):play()
    frames(3)
    check("a looping object without frames ends too", object:isPlaying(), false)
    object:setCurrentTime(0.5)
    near("current time", object:getCurrentTime(), 0.5)
    check("simulation step", object:simulationActionUpdate(0.1), object)
    check("update to a time", object:updateToFrameByTime(0.3), object)
    raises("play with a number", count_error("ccs.ActionObject:play", 1, 0), object.play, object, 1)
    raises("addActionNode of a userdata", invalid("lua_cc_studio_ActionObject_addActionNode"), object.addActionNode, object, object)
    check("addActionNode nil", object:addActionNode(nil), object)
    check("removeActionNode nil", object:removeActionNode(nil), object)
    object:release()

    local manager = ccs.ActionManagerEx:getInstance()
    check("manager type", tolua.type(manager), "ccs.ActionManagerEx")
    check("unknown action", manager:getActionByName("ui.json", "walk"), nil)
    check("play unknown", manager:playActionByName("ui.json", "walk"), nil)
    check("play unknown with a call-func", manager:playActionByName("ui.json", "walk", cc.CallFunc:create(function() end)), nil)
    raises("play with a wrong third argument", count_error("ccs.ActionManagerEx:playActionByName", 3, 2),
        manager.playActionByName, manager, "ui.json", "walk", 5)
    check("stop unknown", manager:stopActionByName("ui.json", "walk"), nil)
    check("studio version", manager:getStudioVersionNumber(), 0)
    check("release actions", manager:releaseActions(), manager)
    raises("manager instance count", count_error("ccs.ActionManagerEx:getInstance", 1, 0, true),
        ccs.ActionManagerEx.getInstance, ccs.ActionManagerEx, 1)
end)
if not ok then fail("script", err) end
cc.FileUtils:getInstance():removeDirectory(folder)

director:endToLua()
director:mainLoop(0)

checks.finish("studio_objects")
