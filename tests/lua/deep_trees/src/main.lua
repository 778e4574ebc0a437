-- Deep trees: a tree grows to the engine's depth limit and no further, by any way a script
-- has (adding below, adding above, moving a chain under another, protected children, the
-- parent row), and a node added where it cannot go raises the cause; a tree at the limit enters, draws, is searched, cleaned up, leaves and ends;
-- a chain of stencils far deeper than the limit draws and ends without overflowing the stack.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check = checks.fail, checks.check

local LIMIT = 1000 -- nodes in a chain, the root included
local function refusal(ancestors)
    return "a child was not added: the tree would be more than " .. LIMIT .. " nodes deep (the parent has "
           .. ancestors .. " ancestors)"
end

-- A chain of `count` nodes below `top`, each the only child of the one before; the deepest.
local function grow(top, count, name)
    local at = top
    for i = 1, count do
        local n = cc.Node:create()
        at:addChild(n)
        at = n
    end
    if name then at:setName(name) end
    return at
end

local function depthOf(node)
    local d = 0
    local p = node:getParent()
    while p do d, p = d + 1, p:getParent() end
    return d
end

local ok, err = pcall(function()
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

-- Adding below: the scene and 999 nodes under it is the limit.
local entered, exited, cleaned = 0, 0, 0
local deepest = grow(scene, LIMIT - 2, nil)
local last = cc.Node:create()
last:setName("deepest")
ScriptHandlerMgr:getInstance():registerScriptHandler(last, function(event)
    if event == "enter" then entered = entered + 1
    elseif event == "exit" then exited = exited + 1
    elseif event == "cleanup" then cleaned = cleaned + 1 end
end, 0)
deepest:addChild(last)
check("depth at the limit", depthOf(last), LIMIT - 1)
check("the deepest node entered", entered, 1)
checks.raises("a child past the limit", refusal(LIMIT - 1), function() last:addChild(cc.Node:create()) end)
checks.raises("a child past the limit, with a z order and tag", refusal(LIMIT - 1),
              function() last:addChild(cc.Node:create(), 1, 7) end)
check("nothing was added", last:getChildrenCount(), 0)

-- Frames of a tree at the limit: every level visited.
director:mainLoop(1 / 60)
director:mainLoop(1 / 60)
local found = 0
scene:enumerateChildren("//deepest", function(node) found = found + 1 return false end)
check("enumerateChildren reaches the deepest node", found, 1)

-- Adding above: a new root over a chain as deep as the limit is refused.
local chainTop = cc.Node:create()
chainTop:retain()
grow(chainTop, LIMIT - 1, nil)
checks.raises("a root above a full chain", refusal(0), function() cc.Node:create():addChild(chainTop) end)
check("the refused chain keeps no parent", chainTop:getParent(), nil)

-- Moving a chain under another: fits at one depth, not at a deeper one.
local half = cc.Node:create()
half:retain()
grow(half, 499, nil) -- 500 nodes
local at400 = scene:getChildren()[1]
for i = 2, 400 do at400 = at400:getChildren()[1] end -- 400 ancestors
local at600 = at400
for i = 1, 200 do at600 = at600:getChildren()[1] end -- 600 ancestors
checks.raises("a chain of 500 below a node with 600 ancestors", refusal(600), function() at600:addChild(half) end)
at400:addChild(half) -- 400 + 1 + 499 levels: the deepest at 900
check("the moved chain entered", half:isRunning(), true)
local bottom = half
while bottom:getChildrenCount() > 0 do bottom = bottom:getChildren()[1] end
check("the moved chain's depth", depthOf(bottom), 900)
-- Moved back out, the chain is a tree of its own again and may grow again.
half:removeFromParent()
grow(bottom, 499, nil)
check("the chain grew after it left", depthOf(bottom) + 499, LIMIT - 2)
checks.raises("the regrown chain below the scene", refusal(400), function() at400:addChild(half) end)
half:release()

-- A node where it cannot go: itself, one with a parent, or its own ancestor (a loop). Each
-- addition raises the cause, by every way a script adds a node, and changes nothing.
local SELF = "a child was not added: a node cannot be its own child"
local PARENTED = "a child was not added: it has a parent already (remove it from its parent first)"
local LOOP = "a child was not added: it holds the node it was added to (the tree would close a loop)"
local a, b = cc.Node:create(), cc.Node:create()
a:addChild(b)
local owner = cc.Node:create()
local owned = cc.Node:create()
owner:addChild(owned)
local guardedParts = cc.ProtectedNode:create()
local part = cc.Node:create()
guardedParts:addProtectedChild(part)
local guardedChild = cc.Node:create()
guardedParts:addChild(guardedChild)
local parallax = cc.ParallaxNode:create()
local layer = cc.Node:create()
parallax:addChild(layer, 1, {x = 0.5, y = 0.5}, {x = 0, y = 0})
local misplaced = {
    {"a node as its own child", SELF, function() a:addChild(a) end},
    {"a node as its own child, with a z order", SELF, function() a:addChild(a, 1) end},
    {"a node as its own child, with a tag", SELF, function() a:addChild(a, 1, 5) end},
    {"a node as its own child, with a name", SELF, function() a:addChild(a, 1, "me") end},
    {"a parent under its child", LOOP, function() b:addChild(a) end},
    {"a parent under its child, with a tag", LOOP, function() b:addChild(a, 0, 3) end},
    {"a grandparent under a grandchild", LOOP, function() owned:addChild(owner) end},
    {"a child that has a parent", PARENTED, function() a:addChild(owned) end},
    {"a child that has a parent, with a z order", PARENTED, function() a:addChild(owned, 2) end},
    {"a child that has a parent, with a tag", PARENTED, function() a:addChild(owned, 2, 9) end},
    {"a child that has a parent, with a name", PARENTED, function() a:addChild(owned, 2, "x") end},
    {"a child added twice", PARENTED, function() a:addChild(b) end},
    {"a parent with a parent under its child", PARENTED, function() owned:addChild(b) end},
    {"a protected node as its own part", SELF, function() guardedParts:addProtectedChild(guardedParts) end},
    {"a part that has a parent", PARENTED, function() guardedParts:addProtectedChild(owned, 1) end},
    {"a part added again", PARENTED, function() guardedParts:addProtectedChild(part, 0, 1) end},
    {"a protected node under its part", LOOP, function() part:addChild(guardedParts) end},
    {"a protected node under its child", LOOP, function() guardedChild:addChild(guardedParts) end},
    {"a parallax layer that has a parent", PARENTED,
     function() parallax:addChild(owned, 1, {x = 1, y = 1}, {x = 0, y = 0}) end},
    {"a parallax layer added again", PARENTED, function() parallax:addChild(layer, 1, {x = 1, y = 1}, {x = 0, y = 0}) end},
    {"a parallax node as its own layer", SELF, function() parallax:addChild(parallax, 1, {x = 1, y = 1}, {x = 0, y = 0}) end},
}
for _, case in ipairs(misplaced) do checks.raises(case[1], case[2], case[3]) end
check("no loop", a:getParent(), nil)
check("the node keeps its one child", a:getChildrenCount(), 1)
check("the owned node keeps its parent", owned:getParent(), owner)
check("the owned node keeps its tag", owned:getTag(), -1)
check("the part keeps its tag", part:getTag(), -1)
check("the part keeps its parent", part:getParent(), guardedParts)
check("the parallax node keeps one layer", parallax:getChildrenCount(), 1)

-- The parent row: only the parent a node has.
local child = cc.Node:create()
scene:addChild(child)
child:setParent(scene)
check("the same parent", child:getParent(), scene)
checks.raises("another parent", "cc.Node:setParent: a node takes a parent through addChild and leaves it through "
              .. "removeFromParent", function() child:setParent(last) end)
checks.raises("no parent for a child", "cc.Node:setParent: a node takes a parent through addChild and leaves it through "
              .. "removeFromParent", function() child:setParent(nil) end)

-- Protected children count as levels too.
local guarded = cc.ProtectedNode:create()
local p = guarded
for i = 1, LIMIT - 2 do
    local n = cc.ProtectedNode:create()
    p:addProtectedChild(n)
    p = n
end
local leaf = cc.Node:create()
p:addChild(leaf)
checks.raises("a protected child past the limit", refusal(LIMIT - 1), function() leaf:addChild(cc.Node:create()) end)
checks.raises("a chain of protected nodes 1000 deep below the scene", refusal(0),
              function() scene:addChild(guarded) end)
check("the protected chain stayed out", guarded:getParent(), nil)

-- Nested additions to the limit and 2,000 past it: each costs the same whatever the depth
-- (the tree's depth is known at each node, no walk up the ancestors), and each refusal is
-- made at once. The bound is generous: the walk up that this replaced took minutes here.
local started = os.clock()
local root = cc.Node:create()
local at, added, refused = root, 0, 0
for i = 1, LIMIT + 2000 do
    local n = cc.Node:create()
    if pcall(at.addChild, at, n) then
        added, at = added + 1, n
    else
        refused = refused + 1
    end
end
check("nested additions accepted", added, LIMIT - 1)
check("nested additions refused", refused, 2001)
if os.clock() - started > 20 then fail("nested additions", "took " .. (os.clock() - started) .. " s") end

-- Stencils holding clipping nodes, 5,000 deep: drawn and ended without overflowing.
local stencil = cc.Node:create()
for i = 1, 5000 do stencil = cc.ClippingNode:create(stencil) end
scene:addChild(stencil)
director:mainLoop(1 / 60)
stencil:removeFromParent()
stencil = nil

-- The tree at the limit is cleaned up, leaves and ends.
local top = scene:getChildren()[1]
top:retain()
top:removeFromParent()
check("the deepest node exited", exited, 1)
check("the deepest node cleaned up", cleaned, 1)
top:release()
chainTop:release()
director:replaceScene(cc.Scene:create())
director:mainLoop(1 / 60)
collectgarbage()
director:mainLoop(1 / 60)
end)
if not ok then fail("fixture", err) end
checks.finish("deep_trees")
