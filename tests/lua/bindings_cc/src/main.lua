-- Module "cc" as the scripts see it: registration, the row template's calls and errors, object lifetime.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

-- A script error must end the run too, not leave the host looping.
local ok, err = pcall(function()

-- Registration: every class of the fixed list, with its Lua base.
local classes = {
    {"Ref", nil}, {"Node", "cc.Ref"}, {"Scene", "cc.Node"}, {"TransitionScene", "cc.Scene"},
    {"TransitionMoveInL", "cc.TransitionScene"}, {"TransitionMoveInB", "cc.TransitionMoveInL"},
    {"Director", nil}, {"FileUtils", nil}, {"EaseBounce", "cc.ActionEase"}, {"ActionInstant", "cc.FiniteTimeAction"},
    {"Hide", "cc.ActionInstant"}, {"TMXLayer", "cc.SpriteBatchNode"}, {"Sprite", "cc.Node"},
    {"ShatteredTiles3D", "cc.TiledGrid3DAction"}, {"PolygonInfo", nil}, {"ParticleData", nil},
}
for _, c in ipairs(classes) do
    local t = cc[c[1]]
    if type(t) ~= "table" then
        fail("class " .. c[1], "missing")
    else
        local mt = getmetatable(t)
        local base = c[2] and debug.getregistry()[c[2]]
        if c[2] and mt ~= base then fail("base of " .. c[1], "not linked to " .. c[2]) end
    end
end
-- The core unit's classes; other units register classes of their own into "cc".
-- The network, builder, studio loader and OpenGL units' classes join module "cc" too; they are not counted here.
local other_units = {SimpleAudioEngine = true, WebSocket = true, XMLHttpRequest = true,
    CCBReader = true, CCBAnimationManager = true, CCBProxy = true, GLNode = true, CSLoader = true,
    LabelBMFont = true, LabelTTF = true}  -- the compatibility layer's old labels
-- The 3d unit's thirteen classes and its three geometry classes.
for _, name in ipairs({"Sprite3D", "TextureCube", "BillBoard", "Mesh", "Animate3D", "AttachNode", "Animation3D",
        "Skeleton3D", "Sprite3DMaterial", "Sprite3DCache", "Terrain", "Bundle3D", "Skybox", "AABB", "OBB", "Ray"}) do
    other_units[name] = true
end
-- The extension unit's nineteen classes.
for _, name in ipairs({"AssetsManagerEx", "ParticleSystem3D", "Control", "ControlHuePicker", "TableViewCell",
        "ControlStepper", "AssetsManager", "ControlColourPicker", "PUParticleSystem3D", "ControlButton", "ControlSlider",
        "ControlSaturationBrightnessPicker", "ScrollView", "Manifest", "ControlPotentiometer", "EventAssetsManagerEx",
        "TableView", "EventListenerAssetsManagerEx", "ControlSwitch"}) do
    other_units[name] = true
end
-- The navmesh unit's three classes.
for _, name in ipairs({"NavMesh", "NavMeshAgent", "NavMeshObstacle"}) do other_units[name] = true end
local function physics_unit(name) return name:find("^Physics") or name:find("^EventListenerPhysicsContact") end
local n = 0
for k, v in pairs(cc) do
    if type(v) == "table" and debug.getregistry()["cc." .. k] == v and not other_units[k] and not physics_unit(k) then
        n = n + 1
    end
end
check("registered classes", n, 269)
check("cc.time is a function", type(cc.time), "function")

-- The count error, the conversion error and the receiver error.
local node = cc.Node:create()
raises("static called with a dot", "cc.Node:create has wrong number of arguments: -1, was expecting 0\n ", cc.Node.create)
raises("setTag with a table", "invalid arguments in function 'lua_cc_Node_setTag'", node.setTag, node, {})
raises("setRotation with a word", "invalid arguments in function 'lua_cc_Node_setRotation'", node.setRotation, node, "x")
raises("setRotation with nil", "invalid arguments in function 'lua_cc_Node_setRotation'", node.setRotation, node, nil)
raises("setTag on a number", "invalid 'self' in function 'lua_cc_Node_setTag'", cc.Node.setTag, 5, 1)
raises("setTag on the class table", "invalid 'self' in function 'lua_cc_Node_setTag'", cc.Node.setTag, cc.Node, 1)
raises("Node row on the director", "invalid 'self' in function 'lua_cc_Node_getTag'", cc.Node.getTag, cc.Director:getInstance())
raises("overload with no fitting case", count_error("cc.Node:setPosition", 2, 1), node.setPosition, node, "a", "b")
raises("setScale with nothing", count_error("cc.Node:setScale", 0, 1), node.setScale, node)
raises("removeFromParent with a string", count_error("cc.Node:removeFromParent", 1, 0), node.removeFromParent, node, "x")
raises("getCreatorLayoutParam with one", count_error("cc.Node:getCreatorLayoutParam", 1, 0), node.getCreatorLayoutParam, node, 1)
raises("setGradientColor with one", count_error("cc.Node:setGradientColor", 1, 2), node.setGradientColor, node, {r = 1})
raises("new with an argument", count_error("cc.Node:Node", 1, 0), cc.Node.new, cc.Node, 1)
raises("endToLua renamed message", count_error("cc.Director:end", 1, 0), cc.Director:getInstance().endToLua, cc.Director:getInstance(), 1)
raises("mainLoop with a table", count_error("cc.Director:mainLoop", 1, 0), cc.Director:getInstance().mainLoop, cc.Director:getInstance(), {})
raises("loadMatrix first not a number", "invalid arguments in function 'lua_cc_Director_loadMatrix'",
    cc.Director:getInstance().loadMatrix, cc.Director:getInstance(), "x", {})
raises("loadMatrix with three", count_error("cc.Director:loadMatrix", 3, 2),
    cc.Director:getInstance().loadMatrix, cc.Director:getInstance(), 0, {}, 1)
raises("static getInstance with one", "cc.Director:getInstance has wrong number of arguments: 1, was expecting 0\n ",
    cc.Director.getInstance, cc.Director, 1)
raises("time through a dot", "cc:time has wrong number of arguments: -1, was expecting 0\n ", cc.time)
raises("time with one", "cc:time has wrong number of arguments: 1, was expecting 0\n ", cc.time, cc, 1)
raises("uncompress with one", "cc:uncompress has wrong number of arguments: 1, was expecting 2\n ", cc.uncompress, cc, "a")
raises("uncompress with a table", "invalid arguments in function 'lua_cc_uncompress'", cc.uncompress, cc, "a", {})
check("uncompress of no zlib stream", cc:uncompress(1, 2), false)

-- Conversions reach the engine as the kinds say.
local conversions = {
    {"numeric string as int", function(n) n:setTag("12") return n:getTag() end, 12},
    {"int out of range", function(n) n:setTag(3e9) return n:getTag() end, -2147483648},
    {"numeric string as number", function(n) n:setRotation("45") return n:getRotation() end, 45},
    {"zero as number", function(n) n:setRotation(5) n:setRotation(0) return n:getRotation() end, 0},
    {"zero string as number", function(n) n:setRotation(5) n:setRotation("0") return n:getRotation() end, 0},
    {"number as string", function(n) n:setName(5) return n:getName() end, "5"},
    {"nil as empty string", function(n) n:setName(nil) return n:getName() end, ""},
    {"nil as false", function(n) n:setVisible(nil) return n:isVisible() end, false},
    {"ubyte wraps 256", function(n) n:setOpacity(256) return n:getOpacity() end, 0},
    {"ubyte wraps -1", function(n) n:setOpacity(-1) return n:getOpacity() end, 255},
    {"ushort camera mask", function(n) n:setCameraMask(65537) return n:getCameraMask() end, 1},
    {"zero as int", function(n) n:setTag(5) n:setTag(0) return n:getTag() end, 0},
    {"zero string as int", function(n) n:setTag(5) n:setTag("0") return n:getTag() end, 0},
    {"NaN as int", function(n) n:setTag(0 / 0) return n:getTag() end, -2147483648},
    {"fraction as int", function(n) n:setTag(-2.75) return n:getTag() end, -2},
    {"negative zero as number", function(n) n:setRotation(5) n:setRotation(-0.0) return 1 / n:getRotation() end, -1 / 0},
    {"infinity as number", function(n) n:setRotation(1 / 0) return n:getRotation() end, 1 / 0},
    {"zero as ushort", function(n) n:setCameraMask(5) n:setCameraMask(0) return n:getCameraMask() end, 0},
    {"zero as ubyte", function(n) n:setOpacity(9) n:setOpacity(0) return n:getOpacity() end, 0},
    {"NaN as ubyte", function(n) n:setOpacity(9) n:setOpacity(0 / 0) return n:getOpacity() end, 0},
    {"numeric string as ubyte", function(n) n:setOpacity("7") return n:getOpacity() end, 7},
    {"empty table as point", function(n) n:setPosition({}) return n:getPositionX() end, 0},
    {"setters chain", function(n) return n:setTag(1):setName("a"):getName() end, "a"},
    {"no user data", function(n) return n:getUserData() end, ""},
    {"callback cleared", function(n) return n:setOnEnterCallback(function() end) == n end, true},
    {"static without result gives the class", function() return cc.Node.create == nil end, false},
}
for _, c in ipairs(conversions) do
    local ok, got = pcall(c[2], cc.Node:create())
    if not ok then fail(c[1], got) else check(c[1], got, c[3]) end
end

-- The uint kind (an action's flags): the low 32 bits of the truncation, 0 itself, refusals.
local uints = {
    {"zero", 0, 0}, {"zero string", "0", 0}, {"numeric string", "9", 9}, {"minus one", -1, 4294967295},
    {"above 32 bits", 2 ^ 32 + 3, 3}, {"fraction", 7.9, 7}, {"NaN", 0 / 0, 0},
}
for _, c in ipairs(uints) do
    local action = cc.DelayTime:create(1)
    action:setFlags(5)
    local ok, got = pcall(function() action:setFlags(c[2]) return action:getFlags() end)
    if not ok then fail("uint " .. c[1], got) else check("uint " .. c[1], got, c[3]) end
end
for _, refused in ipairs({{"a table", {}}, {"nil", nil}, {"true", true}, {"a word", "x"}}) do
    raises("uint from " .. refused[1], "invalid arguments in function 'lua_cc_Action_setFlags'",
        cc.DelayTime:create(1).setFlags, cc.DelayTime:create(1), refused[2])
    raises("ubyte from " .. refused[1], "invalid arguments in function 'lua_cc_Node_setOpacity'",
        node.setOpacity, node, refused[2])
end

-- Positions round-trip in both forms (getPosition itself is a hand-written row).
node:setPosition(10, 20)
check("position x", node:getPositionX(), 10)
check("position y", node:getPositionY(), 20)
node:setPosition({x = 3, y = 4})
check("setPosition table", node:getPositionY(), 4)

-- Overloads: the first case that converts wins.
local parent = cc.Node:create()
local tagged, named, plain = cc.Node:create(), cc.Node:create(), cc.Node:create()
parent:addChild(tagged, 5, "7")
parent:addChild(named, 5, "hero")
parent:addChild(plain)
check("numeric string takes the tag case", parent:getChildByTag(7), tagged)
check("name case", parent:getChildByName("hero"), named)
check("no child with that tag", parent:getChildByTag(99), nil)
raises("addChild two arguments, no fit", count_error("cc.Node:addChild", 2, 3), parent.addChild, parent, cc.Node:create(), "x")
raises("addChild nothing", count_error("cc.Node:addChild", 0, 3), parent.addChild, parent)
check("removeChild default cleanup", parent:removeChild(plain) == parent, true)
check("children count", parent:getChildrenCount(), 2)
local grandchild = cc.Node:create()
tagged:addChild(grandchild)
raises("an ancestor as a child", "a child was not added: it holds the node it was added to (the tree would close a loop)",
       grandchild.addChild, grandchild, parent)
check("an ancestor is no child", parent:getParent(), nil)
check("no loop up the tree", grandchild:getScene(), nil)
local other = cc.Node:create()
raises("a child of another parent", "a child was not added: it has a parent already (remove it from its parent first)",
       other.addChild, other, tagged, 0, 42)
check("a child of another parent is refused", tagged:getParent(), parent)
check("and keeps its tag", tagged:getTag(), 7)

-- Children come back typed by their run-time class; base rows reach derived objects.
local scene = cc.Scene:create()
local kids = {cc.Node:create(), cc.Scene:create(), cc.Scene:new()}
for _, k in ipairs(kids) do scene:addChild(k) end
local children = scene:getChildren()
check("children array size", #children, 3)
check("child 2 typed", tolua.type(children[2]), "cc.Scene")
check("child 1 typed", tolua.type(children[1]), "cc.Node")
check("empty children", #cc.Node:create():getChildren(), 0)
check("derived object reaches a base row", kids[3]:getTag(), -1)
check("static row through a colon returns the class", tolua.type(cc.Scene:createWithSize({width = 4, height = 5})), "cc.Scene")
check("scene size", cc.Scene:createWithSize({width = 4, height = 5}):getContentSize().height, 5)
check("getScene", kids[1]:getScene(), scene)
-- Pointer-to-value and unregistered object types take nil only.
local identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
check("render with two", scene:render(nil, identity), scene)
check("render with four", scene:render(nil, nil, nil, 1), scene)
raises("render with a table for the projection", count_error("cc.Scene:render", 3, 2), scene.render, scene, nil, identity, {})
raises("Mat4 of 15 entries", "invalid arguments in function 'lua_cc_Node_setNodeToParentTransform'",
    node.setNodeToParentTransform, node, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
check("plain record push", tolua.type(node:getCreatorLayoutParam()), "cc.CreatorLayoutParam")
check("Ref rows on a node", scene:getReferenceCount() >= 1, true)
check("no Ref row on the director", cc.Director:getInstance().retain, nil)

-- Director rows on the engine's director.
local director = cc.Director:getInstance()
check("same director", cc.Director:getInstance(), director)
check("no running scene yet or a scene", director:getRunningScene() == nil or tolua.type(director:getRunningScene()) == "cc.Scene", true)
director:setContentScaleFactor(2)
check("content scale", director:getContentScaleFactor(), 2)
director:pushMatrix(0)
director:loadMatrix(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1})
check("matrix stack", director:getMatrix(0)[13], 7)
director:popMatrix(0)
check("matrix popped", director:getMatrix(0)[13], 0)
check("total frames is a number", type(director:getTotalFrames()), "number")

-- Lifetime: a node kept by the running scene survives frames (the release of an
-- unkept node is the fixture bindings_cc_lifetime).
local running = cc.Scene:create()
director:runWithScene(running)
director:mainLoop(0)
local kept = cc.Node:create()
running:addChild(kept)
director:mainLoop(0.016)
director:mainLoop(0.016)
check("kept node lives", kept:getParent(), running)
check("running scene", director:getRunningScene(), running)

-- A row whose engine call runs a Lua handler (a child entering the running
-- scene) still gives its receiver, so calls chain.
local entering = cc.Node:create()
local heard = {}
ScriptHandlerMgr:getInstance():registerScriptHandler(entering, function(ev) heard[#heard + 1] = ev end, 0)
check("receiver after an enter handler", running:addChild(entering, 3, 9), running)
check("enter handler ran", heard[1], "enter")
check("chain after an enter handler", running:removeChild(entering):getChildByTag(9), nil)
check("exit and cleanup heard", table.concat(heard, ","), "enter,enterTransitionFinish,exitTransitionStart,exit,cleanup")

-- Exit handlers that change the parent's children while a child is being removed.
local mgr = ScriptHandlerMgr:getInstance()
local holder = cc.Node:create()
running:addChild(holder)
local leaving, newcomer = cc.Node:create(), cc.Node:create()
holder:addChild(leaving, 5)
mgr:registerScriptHandler(leaving, function(ev) if ev == "exit" then holder:addChild(newcomer, -1) end end, 0)
holder:removeChild(leaving)
check("removed child has no parent", leaving:getParent(), nil)
check("sibling added by the exit handler stays", holder:getChildren()[1], newcomer)
check("one child left", holder:getChildrenCount(), 1)
local first, second = cc.Node:create(), cc.Node:create()
holder:addChild(first)
holder:addChild(second)
mgr:registerScriptHandler(second, function(ev) if ev == "exit" then first:removeFromParent() end end, 0)
holder:removeAllChildren()
check("all children gone though an exit handler removed a sibling", holder:getChildrenCount(), 0)
check("sibling removed by the handler has no parent", first:getParent(), nil)

-- An exit handler that removes its own node: the node is detached once, and
-- each event reaches the handler once.
local selfRemoving = cc.Node:create()
holder:addChild(selfRemoving)
local events = {}
mgr:registerScriptHandler(selfRemoving, function(ev)
    events[#events + 1] = ev
    if ev == "exit" then selfRemoving:removeFromParent() end
end, 0)
holder:removeChild(selfRemoving)
check("self-removing node: events", table.concat(events, ","), "exitTransitionStart,exit,cleanup")
check("self-removing node: no parent", selfRemoving:getParent(), nil)
check("self-removing node: holder empty", holder:getChildrenCount(), 0)
-- The same through removeAllChildren, from inside the exit of the child being removed.
local staying, clearing = cc.Node:create(), cc.Node:create()
holder:addChild(staying)
holder:addChild(clearing)
local exits = 0
mgr:registerScriptHandler(clearing, function(ev)
    if ev == "exit" then
        exits = exits + 1
        holder:removeAllChildren()
    end
end, 0)
holder:removeAllChildren()
check("removeAllChildren inside an exit: exits heard", exits, 1)
check("removeAllChildren inside an exit: holder empty", holder:getChildrenCount(), 0)
check("removeAllChildren inside an exit: sibling has no parent", staying:getParent(), nil)
end)
if not ok then fail("script", err) end

-- Ending the director releases the scenes and drains the pool, so the process
-- ends without engine objects left over.
local director = cc.Director:getInstance()
director:endToLua()
director:mainLoop(0)

checks.finish("bindings_cc")
