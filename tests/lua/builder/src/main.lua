-- The builder reader as the scripts see it: CCBProxy, the reader and animation manager
-- rows, their departures and error texts, and files the reader cannot use.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

-- The number of values a call returns, then the first.
local function counted(ok, ...)
    if not ok then return "error: " .. tostring((...)) end
    return select("#", ...), (...)
end
local function results(f, ...)
    return counted(pcall(f, ...))
end

local function same_list(name, got, want)
    if type(got) ~= "table" then return fail(name, "got " .. tostring(got)) end
    check(name .. " length", #got, #want)
    for i = 1, #want do check(name .. " [" .. i .. "]", got[i], want[i]) end
end

local ok, err = pcall(function()
    local director = cc.Director:getInstance()
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    director:mainLoop(0)

    -- CCBProxy: a layer of its own class.
    local Proxy = cc.CCBProxy
    check("proxy class", type(Proxy), "table")
    local proxy = Proxy:create()
    check("proxy type", tolua.type(proxy), "cc.CCBProxy")
    check("proxy is a layer", tolua.iskindof(proxy, "cc.Layer"), true)
    scene:addChild(proxy)
    raises("create count", "cc.CCBProxy:create function of CCBProxy has wrong number of arguments: 1, was expecting 0\n",
        Proxy.create, Proxy, 1)
    raises("createCCBReader count",
        "cc.CCBProxy:createCCBReader function of CCBProxy  has wrong number of arguments: 1, was expecting 0\n",
        proxy.createCCBReader, proxy, 1)

    local reader = proxy:createCCBReader()
    check("reader type", tolua.type(reader), "cc.CCBReader")
    check("a new reader has no manager", reader:getActionManager(), nil)

    -- Node type names.
    for _, case in ipairs({
        {"proxy", proxy, "cc.Layer"},
        {"plain node", cc.Node:create(), "No Support"},
        {"scene", scene, "No Support"},
        {"reader (not a node)", reader, nil},
        {"nil", nil, nil},
    }) do
        check("type name of " .. case[1], proxy:getNodeTypeName(case[2]), case[3])
    end
    raises("getNodeTypeName count", " cc.CCBProxy:getNodeTypeName has wrong number of arguments: 0, was expecting 1\n",
        proxy.getNodeTypeName, proxy)

    -- Reading: nothing to read, or files this reader cannot use, give nil.
    for _, case in ipairs({
        {"empty name", "", reader},
        {"nil reader", "scene.ccbi", nil},
        {"not a reader", "scene.ccbi", proxy},
        {"table as file", {}, reader},
        {"missing file", "missing.ccbi", reader},
        {"empty file", "empty.ccbi", reader},
        {"unknown format", "scene.ccbi", reader},
    }) do
        local n, node = results(proxy.readCCBFromFile, proxy, case[2], case[3])
        check("read " .. case[1] .. " results", n, 1)
        check("read " .. case[1], node, nil)
    end
    check("read without owner", proxy:readCCBFromFile("scene.ccbi", reader, false), nil)
    raises("readCCBFromFile count",
        "cc.CCBReader:readCCBFromFile function of CCBProxy  has wrong number of arguments: 1, was expecting 2\n",
        proxy.readCCBFromFile, proxy, "scene.ccbi")
    raises("readCCBFromFile receiver", "invalid 'self' in function 'cc.CCBProxy:readCCBFromFile'",
        proxy.readCCBFromFile, reader, "scene.ccbi", reader)

    -- CCBReader:load: conversion failures end the row without a value.
    for _, case in ipairs({
        -- name, values returned, argc, arguments
        {"table file", 0, 1, {}},
        {"boolean file", 0, 1, true},
        {"nil file", 1, 1, nil},
        {"missing file", 1, 1, "missing.ccbi"},
        {"with owner", 1, 2, "scene.ccbi", proxy},
        {"owner not a Ref", 1, 2, "scene.ccbi", 7},
        {"size lacking a field", 1, 3, "scene.ccbi", nil, {width = 3}},
        {"size not a table", 0, 3, "scene.ccbi", nil, 5},
    }) do
        local n, node = results(reader.load, reader, unpack(case, 4, 3 + case[3]))
        check("load " .. case[1] .. " results", n, case[2])
        check("load " .. case[1] .. " value", node, nil)
    end
    raises("load count 0", "cc.CCBReader:load has wrong number of arguments: 0, was expecting 1\n", reader.load, reader)
    raises("load count 4", "cc.CCBReader:load has wrong number of arguments: 4, was expecting 1\n",
        reader.load, reader, "a", nil, {}, 1)

    -- Reader rows.
    local node, other = cc.Node:create(), cc.Node:create()
    check("setCCBRootPath chains", reader:setCCBRootPath("ui/"), reader)
    check("root path", reader:getCCBRootPath(), "ui/")
    check("read below the root path", reader:load("scene.ccbi"), nil)
    reader:addOwnerOutletName("title"):addOwnerOutletName("button")
    same_list("owner outlet names", reader:getOwnerOutletNames(), {"title", "button"})
    reader:addOwnerOutletNode(node):addOwnerOutletNode(other)
    same_list("owner outlet nodes", reader:getOwnerOutletNodes(), {node, other})
    reader:addOwnerCallbackControlEvents(32):addOwnerCallbackControlEvents(256)
    same_list("owner control events", reader:getOwnerCallbackControlEvents(), {32, 256})
    same_list("owner callback names", reader:getOwnerCallbackNames(), {})
    same_list("owner callback nodes", reader:getOwnerCallbackNodes(), {})
    same_list("managers for nodes", reader:getAnimationManagersForNodes(), {})
    same_list("nodes with managers", reader:getNodesWithAnimationManagers(), {})
    check("readUTF8 without a file", reader:readUTF8(), "")
    check("sound keyframes", reader:readSoundKeyframesForSeq(nil), false)
    check("callback keyframes", reader:readCallbackKeyframesForSeq(nil), false)
    raises("sequence argument", "invalid arguments in function 'lua_cc_builder_CCBReader_readSoundKeyframesForSeq'",
        reader.readSoundKeyframesForSeq, reader, node)
    check("static row returns its class table", cc.CCBReader:setResolutionScale(2), cc.CCBReader)
    raises("static count", count_error("cc.CCBReader:setResolutionScale", 0, 1, true), cc.CCBReader.setResolutionScale,
        cc.CCBReader)
    raises("receiver", "invalid 'self' in function 'lua_cc_builder_CCBReader_getCCBRootPath'", reader.getCCBRootPath, node)
    raises("load receiver", "invalid 'self' in function 'cc.CCBReader:load'", reader.load, node, "a")

    -- The animation manager a reader works with; its texts name the engine's functions.
    local manager = cc.CCBAnimationManager:new()
    check("manager type", tolua.type(manager), "cc.CCBAnimationManager")
    manager:retain()
    reader:addDocumentCallbackControlEvents(1)
    check("setActionManager chains", reader:setActionManager(manager), reader)
    check("getActionManager", reader:getActionManager(), manager)
    reader:addDocumentCallbackControlEvents(64)
    same_list("document events through the reader", manager:getDocumentCallbackControlEvents(), {64})
    raises("setActionManager conversion", "invalid arguments in function 'lua_cc_builder_CCBReader_setAnimationManager'",
        reader.setActionManager, reader, node)
    raises("setActionManager count", count_error("cc.CCBReader:setAnimationManager", 0, 1), reader.setActionManager, reader)
    raises("getActionManager count", count_error("cc.CCBReader:getAnimationManager", 1, 0), reader.getActionManager, reader, 1)

    -- Constructors by argument count.
    local copy = cc.CCBReader:new(reader)
    check("copy type", tolua.type(copy), "cc.CCBReader")
    check("copy takes the root path", copy:getCCBRootPath(), "ui/")
    check("copy takes the manager", copy:getActionManager(), manager)
    check("from nil reader", cc.CCBReader:new(nil):getCCBRootPath(), "")
    check("no arguments", tolua.type(cc.CCBReader:new()), "cc.CCBReader")
    check("library and assigner", tolua.type(cc.CCBReader:new(nil, nil)), "cc.CCBReader")
    check("all four helpers", tolua.type(cc.CCBReader:new(nil, nil, nil, nil)), "cc.CCBReader")
    raises("new with a number", count_error("cc.CCBReader:CCBReader", 1, 0), cc.CCBReader.new, cc.CCBReader, 1)
    raises("new with a node", count_error("cc.CCBReader:CCBReader", 2, 0), cc.CCBReader.new, cc.CCBReader, nil, node)
    raises("new with five", count_error("cc.CCBReader:CCBReader", 5, 0), cc.CCBReader.new, cc.CCBReader, nil, nil, nil, nil, nil)

    -- Manager state.
    check("auto play default", manager:getAutoPlaySequenceId(), -1)
    check("setAutoPlaySequenceId chains", manager:setAutoPlaySequenceId(3), manager)
    check("auto play", manager:getAutoPlaySequenceId(), 3)
    manager:setRootNode(node)
    check("root node", manager:getRootNode(), node)
    manager:setRootContainerSize({width = 480, height = 320})
    check("root size", manager:getRootContainerSize().width, 480)
    check("container of nil is the root's", manager:getContainerSize(nil).height, 320)
    check("container of the root", manager:getContainerSize(node).width, 480)
    check("container of another node", manager:getContainerSize(other).width, 0)
    manager:setDocumentControllerName("MainController")
    check("controller name", manager:getDocumentControllerName(), "MainController")
    manager:addDocumentOutletName("title"):addDocumentOutletNode(other)
    manager:addDocumentCallbackName("onPlay"):addDocumentCallbackNode(node)
    same_list("document outlet names", manager:getDocumentOutletNames(), {"title"})
    same_list("document outlet nodes", manager:getDocumentOutletNodes(), {other})
    same_list("document callback names", manager:getDocumentCallbackNames(), {"onPlay"})
    same_list("document callback nodes", manager:getDocumentCallbackNodes(), {node})
    same_list("keyframe callbacks", manager:getKeyframeCallbacks(), {})
    same_list("sequences", manager:getSequences(), {})
    check("setSequences empty", manager:setSequences({}), manager)
    check("setSequences skips other values", manager:setSequences({1, "x", node}), manager)
    same_list("sequences still empty", manager:getSequences(), {})
    raises("setSequences not a table", "invalid arguments in function 'lua_cc_builder_CCBAnimationManager_setSequences'",
        manager.setSequences, manager, 5)
    check("setBaseValue", manager:setBaseValue({1, 2}, node, "position"), manager)
    check("setBaseValue of a string", manager:setBaseValue("red", node, "color"), manager)
    raises("setBaseValue count", count_error("cc.CCBAnimationManager:setBaseValue", 2, 3), manager.setBaseValue, manager, 1, node)
    check("setObject", manager:setObject(other, node, "displayFrame"), manager)
    raises("setObject conversion", "invalid arguments in function 'lua_cc_builder_CCBAnimationManager_setObject'",
        manager.setObject, manager, other, 5, "displayFrame")
    check("moveAnimationsFromNode", manager:moveAnimationsFromNode(node, other), manager)
    check("sound channel of nil", manager:actionForSoundChannel(nil), nil)
    check("callback channel of nil", manager:actionForCallbackChannel(nil), nil)
    raises("channel conversion", "invalid arguments in function 'lua_cc_builder_CCBAnimationManager_actionForSoundChannel'",
        manager.actionForSoundChannel, manager, node)

    -- Sequences: none is known, so nothing runs.
    check("no sequence id", manager:getSequenceId("intro"), -1)
    check("no sequence duration", manager:getSequenceDuration("intro"), 0)
    check("run unknown chains", manager:runAnimationsForSequenceNamed("intro"), manager)
    manager:runAnimationsForSequenceNamedTweenDuration("intro", 0.5):runAnimationsForSequenceIdTweenDuration(0, 0)
    director:mainLoop(1)
    check("nothing running", manager:getRunningSequenceName(), nil)
    check("nothing completed", manager:getLastCompletedSequenceName(), "")
    check("debug chains", manager:debug(), manager)

    -- Hand-written manager row.
    check("setCallFuncForLuaCallbackNamed results", (results(manager.setCallFuncForLuaCallbackNamed, manager, nil, "onHit")), 0)
    check("with a node as the action", (results(manager.setCallFuncForLuaCallbackNamed, manager, node, {})), 0)
    raises("setCallFuncForLuaCallbackNamed count",
        "cc.CCBAnimationManager:setCallFuncForLuaCallbackNamed has wrong number of arguments: 1, was expecting 1\n",
        manager.setCallFuncForLuaCallbackNamed, manager, nil)

    check("init", manager:init(), true)
    check("init forgets the controller", manager:getDocumentControllerName(), "")
    same_list("init forgets outlets", manager:getDocumentOutletNames(), {})

    -- setCallback on nodes that hold no callbacks registers nothing and raises nothing.
    check("setCallback on a node", (results(proxy.setCallback, proxy, node, function() end)), 0)
    check("setCallback on the proxy", (results(proxy.setCallback, proxy, proxy, function() end, 1)), 0)
    check("setCallback on nil", (results(proxy.setCallback, proxy, nil, function() end, 1)), 0)
    raises("setCallback count", " cc.CCBProxy:setCallback has wrong number of arguments: 1, was expecting 2\n",
        proxy.setCallback, proxy, node)

    manager:release()
end)
if not ok then fail("script", err) end

local director = cc.Director:getInstance()
director:endToLua()
director:mainLoop(0)

checks.finish("builder")
