-- Protected children and parallax layers as scripts see them, stepped frame by frame.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local function world(node)
    local p = node:convertToWorldSpace({x = 0, y = 0})
    return p.x .. "," .. p.y
end

-- Each layer moves by its ratio of the parallax node's move, at the next visit (frame).
local function parallax()
    local node = cc.ParallaxNode:create()
    check("parallax type", tolua.type(node), "cc.ParallaxNode")
    scene:addChild(node)
    local half, full, still = cc.Node:create(), cc.Node:create(), cc.Node:create()
    check("addChild returns the node", node:addChild(half, 1, {x = 0.5, y = 0.5}, {x = 10, y = 0}), node)
    node:addChild(full, 2, {x = 1, y = 1}, {x = 0, y = 0})
    node:addChild(still, 3, {x = 0, y = 0}, {x = 5, y = 5})
    local cases = {
        {100, 40, "60,20", "100,40", "5,5"},
        {-30, 0, "-5,0", "-30,0", "5,5"},
    }
    for _, c in ipairs(cases) do
        node:setPosition(c[1], c[2])
        director:mainLoop(0)
        local at = c[1] .. "," .. c[2]
        check("half ratio at " .. at, world(half), c[3])
        check("full ratio at " .. at, world(full), c[4])
        check("zero ratio at " .. at, world(still), c[5])
    end
    raises("inherited addChild is hidden", count_error("cc.ParallaxNode:addChild", 1, 4), node.addChild, node, half)
    raises("addChild with three", count_error("cc.ParallaxNode:addChild", 3, 4), node.addChild, node, half, 1, 2)
    check("remove all", node:removeAllChildrenWithCleanup(true), node)
    check("no children", node:getChildrenCount(), 0)
    node:setPosition(0, 0)
    director:mainLoop(0) -- a visit without layers
    check("new", tolua.type(cc.ParallaxNode:new()), "cc.ParallaxNode")
    node:removeFromParent()
end

-- Protected children live apart from getChildren but share the node's lifecycle.
local function protected()
    local holder = cc.ProtectedNode:create()
    local events = {}
    local guard = cc.Node:create()
    guard:registerScriptHandler(function(e) events[#events + 1] = e end)
    check("tag overload", holder:addProtectedChild(guard, 1, 7), holder)
    local second, third = cc.Node:create(), cc.Node:create()
    holder:addProtectedChild(second)
    holder:addProtectedChild(third, -1)
    check("kept apart from the children", #holder:getChildren(), 0)
    check("found by tag", holder:getProtectedChildByTag(7), guard)
    check("parent", guard:getParent(), holder)
    scene:addChild(holder)
    check("enters with its node", table.concat(events, ","), "enter,enterTransitionFinish")
    raises("no name overload", count_error("cc.ProtectedNode:addProtectedChild", 3, 3),
        holder.addProtectedChild, holder, cc.Node:create(), 1, "x")
    raises("addProtectedChild count", count_error("cc.ProtectedNode:addProtectedChild", 0, 3), holder.addProtectedChild, holder)
    check("reorder", holder:reorderProtectedChild(guard, 5), holder)
    check("z order", guard:getLocalZOrder(), 5)
    check("sort", holder:sortAllProtectedChildren(), holder)
    check("cascade colour", holder:disableCascadeColor(), holder)
    check("cascade opacity", holder:disableCascadeOpacity(), holder)
    holder:removeFromParent()
    check("exits and cleans up with its node", table.concat(events, ","),
        "enter,enterTransitionFinish,exitTransitionStart,exit,cleanup")
    check("remove by tag", holder:removeProtectedChildByTag(7), holder)
    check("gone", holder:getProtectedChildByTag(7), nil)
    check("no parent", guard:getParent(), nil)
    check("remove one", holder:removeProtectedChild(second, false), holder)
    check("remove all", holder:removeAllProtectedChildren(), holder)
    check("third left", third:getParent(), nil)
    holder:addProtectedChild(third)
    check("remove all with cleanup", holder:removeAllProtectedChildrenWithCleanup(true), holder)
    check("new", tolua.type(cc.ProtectedNode:new()), "cc.ProtectedNode")
    raises("conversion", "invalid arguments in function 'lua_cc_ProtectedNode_removeProtectedChildByTag'",
        holder.removeProtectedChildByTag, holder, "seven")
end

local ok, err = pcall(function()
    parallax()
    protected()
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("bindings_cc_node_kinds")
