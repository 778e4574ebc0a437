-- Stencils and grid targets: the links a node's walks follow besides its children. A link to
-- the node itself or an ancestor is refused with the row's error; a loop the tree is rearranged
-- into afterwards is found by the first walk, which lets the link go; stencils shared down a
-- chain of clipping nodes make no walk go along more links than a bound. Every frame ends.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local check, raises = checks.check, checks.raises

local function refusal(what, which)
    return "a " .. what .. " was not set: it is " .. which .. ", which every walk of the node would go round without end"
end

-- Counts the "enter" events a node hears.
local function counted(node)
    local counter = {enters = 0}
    ScriptHandlerMgr:getInstance():registerScriptHandler(node, function(event)
        if event == "enter" then counter.enters = counter.enters + 1 end
    end, 0)
    return counter
end

local ok, err = pcall(function()
local director, scene = checks.running_scene()

-- Refused at once: the node itself or an ancestor, by each row that sets a link.
local parent = cc.Node:create()
scene:addChild(parent)
local clip = cc.ClippingNode:create()
local grid = cc.NodeGrid:create()
parent:addChild(clip)
parent:addChild(grid)
local kept = cc.Node:create()
clip:setStencil(kept)
grid:setTarget(kept)
for _, case in ipairs({
    {"a stencil of itself", refusal("stencil", "the node itself"), function() clip:setStencil(clip) end},
    {"its parent as stencil", refusal("stencil", "an ancestor of the node"), function() clip:setStencil(parent) end},
    {"the scene as stencil", refusal("stencil", "an ancestor of the node"), function() clip:setStencil(scene) end},
    {"init with an ancestor", refusal("stencil", "an ancestor of the node"), function() clip:init(parent) end},
    {"a grid target of itself", refusal("grid target", "the node itself"), function() grid:setTarget(grid) end},
    {"the scene as grid target", refusal("grid target", "an ancestor of the node"), function() grid:setTarget(scene) end},
}) do
    raises(case[1], case[2], case[3])
end
check("the stencil stays", clip:getStencil(), kept)
check("a node beside it may be the stencil", clip:setStencil(grid):getStencil(), grid)
check("and nil", clip:setStencil(nil):getStencil(), nil)
parent:removeFromParent()

-- Two clipping nodes given their parent as stencil before they were its children: entering
-- each goes round the loop once, and lets its stencil go.
local shared = cc.Node:create()
scene:addChild(shared)
local marker = cc.Node:create()
local marks = counted(marker)
shared:addChild(marker)
check("the marker entered", marks.enters, 1)
local first, second = cc.ClippingNode:create(shared), cc.ClippingNode:create(shared)
shared:addChild(first)
check("the first loop is gone round once", marks.enters, 2)
check("and its stencil let go", first:getStencil(), nil)
shared:addChild(second)
check("the second likewise", marks.enters, 3)
check("and its stencil let go too", second:getStencil(), nil)
director:mainLoop(1 / 60)
check("a frame enters nothing", marks.enters, 3)
shared:removeFromParent()

-- Node grids whose target is their own scene, set before they joined it: the first frame finds
-- each loop and lets the scene go, and ends.
local references = scene:getReferenceCount()
local grids = {}
for i = 1, 2 do
    grids[i] = cc.NodeGrid:create()
    grids[i]:retain() -- kept past the frame's pool while out of the scene
    grids[i]:setTarget(scene)
end
check("each grid holds the scene", scene:getReferenceCount(), references + 2)
scene:addChild(grids[1])
director:mainLoop(1 / 60)
director:mainLoop(1 / 60) -- the frame's pool let go of it
check("one grid let the scene go", scene:getReferenceCount(), references + 1)
scene:addChild(grids[2])
director:mainLoop(1 / 60)
director:mainLoop(1 / 60)
check("the other too", scene:getReferenceCount(), references)
for i = 1, 2 do
    grids[i]:removeFromParent()
    grids[i]:release()
end

-- A stencil (itself a clipping node) whose enter handler takes it off its clipping node, when
-- nothing else holds it: it lasts until the walk inside it is over.
local holder = cc.ClippingNode:create()
holder:retain()
do
    local inner = cc.ClippingNode:create(cc.Node:create())
    ScriptHandlerMgr:getInstance():registerScriptHandler(inner, function(event)
        if event == "enter" then holder:setStencil(nil) end
    end, 0)
    holder:setStencil(inner)
end
director:mainLoop(1 / 60) -- the frame's pool lets go of the stencil
scene:addChild(holder)
check("the handler took the stencil off", holder:getStencil(), nil)
director:mainLoop(1 / 60)
holder:removeFromParent()
holder:release()

-- A chain of shared stencils: each holds two clipping nodes whose stencil is the next, so the
-- paths from the top double at every level (2^15 to the last). The walks go along a bounded
-- number of links: 4 a clipping node alive and 1024 more.
local LEVELS = 16
local bottom = cc.Node:create()
local deep = cc.Node:create()
local deepMarks = counted(deep)
bottom:addChild(deep)
local below = bottom
for _ = 1, LEVELS - 1 do
    local stencil = cc.Node:create()
    stencil:addChild(cc.ClippingNode:create(below))
    stencil:addChild(cc.ClippingNode:create(below))
    below = stencil
end
local top = cc.ClippingNode:create(below)
local links = 2 * (LEVELS - 1) + 1
local allowance = 4 * links + 1024
scene:addChild(top)
check("entering reached the bottom", deepMarks.enters > 0, true)
check("along a bounded number of links", deepMarks.enters <= allowance, true)
director:mainLoop(1 / 60)
director:mainLoop(1 / 60)
top:removeFromParent()
director:mainLoop(1 / 60)
end)
if not ok then checks.fail("the script raised", err) end
checks.finish("node_links")
