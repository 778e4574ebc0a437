-- Node geometry as scripts see it: bounding boxes of turned, flipped and skewed nodes,
-- world points through skews and nested parents, and the 3d transform (position z,
-- rotation about Y) in the matrices the rows push. Expectations are worked out by hand.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near = checks.fail, checks.check, checks.near

local ok, err = pcall(function()
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

-- A 100 x 50 node at the origin, anchored at its lower left corner.
local function box(shape)
    local node = cc.Node:create()
    node:setContentSize(100, 50)
    node:setAnchorPoint({x = 0, y = 0})
    shape(node)
    return node
end

local boxes = {
    {"plain", function() end, {0, 0, 100, 50}},
    {"rotated 90", function(n) n:setRotation(90) end, {0, -100, 50, 100}},
    {"flipped by scale x -1", function(n) n:setScaleX(-1) end, {-100, 0, 100, 50}},
    {"flipped by scale y -1", function(n) n:setScaleY(-1) end, {0, -50, 100, 50}},
    {"skew x 45", function(n) n:setSkewX(45) end, {0, 0, 150, 50}},
    {"rotation skew x 90", function(n) n:setRotationSkewX(90) end, {0, 0, 150, 0}},
    {"rotated 90 about the centre", function(n)
        n:setAnchorPoint({x = 0.5, y = 0.5})
        n:setPosition(200, 100)
        n:setRotation(90)
    end, {175, 50, 50, 100}},
    {"half a turn about y", function(n) n:setRotation3D({x = 0, y = 180, z = 0}) end, {-100, 0, 100, 50}},
}
for _, c in ipairs(boxes) do
    local r = box(c[2]):getBoundingBox()
    near(c[1] .. " x", r.x, c[3][1])
    near(c[1] .. " y", r.y, c[3][2])
    near(c[1] .. " width", r.width, c[3][3])
    near(c[1] .. " height", r.height, c[3][4])
end

-- World points, in a running scene.
local function child_of(parent, x, y)
    local child = cc.Node:create()
    child:setPosition(x, y)
    parent:addChild(child)
    return child
end
local points = {
    {"skew x 45", function() return box(function(n) n:setSkewX(45) end) end, {0, 50}, {50, 50}},
    -- Both axes then lie along +X: the node is flat, with no way back.
    {"rotation skew x 90", function() return box(function(n) n:setRotationSkewX(90) end) end, {0, 50}, {50, 0}, true},
    -- The Y axis turned 45 clockwise: (0, 50) -> 50 * (sin 45, cos 45).
    {"rotation skew x 45", function() return box(function(n) n:setRotationSkewX(45) end) end, {0, 50},
     {35.355339, 35.355339}},
    -- Child (4, 0) at (10, 0) -> (14, 0); parent scale 2 -> (28, 0), turned -> (0, -28),
    -- moved -> (100, 72).
    {"nested", function()
        local parent = box(function(n)
            n:setPosition(100, 100)
            n:setScale(2)
            n:setRotation(90)
        end)
        return child_of(parent, 10, 0)
    end, {4, 0}, {100, 72}},
}
for _, c in ipairs(points) do
    local node = c[2]()
    scene:addChild(node:getParent() or node)
    local p = node:convertToWorldSpace({x = c[3][1], y = c[3][2]})
    near(c[1] .. " world x", p.x, c[4][1])
    near(c[1] .. " world y", p.y, c[4][2])
    if not c[5] then
        local back = node:convertToNodeSpace(p)
        near(c[1] .. " back x", back.x, c[3][1])
        near(c[1] .. " back y", back.y, c[3][2])
    end
end

-- The matrices carry z: a child at (5, 10, 3) of a parent at z 7, turned 90 about Y,
-- sits at x = 3, y = 10, z = 7 - 5 (x turns to -z, z to x).
local parent = cc.Node:create()
parent:setPosition3D({x = 0, y = 0, z = 7})
parent:setRotation3D({x = 0, y = 90, z = 0})
scene:addChild(parent)
local child = cc.Node:create()
child:setPosition3D({x = 5, y = 10, z = 3})
parent:addChild(child)
local m = child:getNodeToWorldTransform()
near("world x", m[13], 3)
near("world y", m[14], 10)
near("world z", m[15], 2)
local r = parent:getRotation3D()
near("rotation 3d y", r.y, 90)
local own = child:getNodeToParentTransform()
near("node to parent z", own[15], 3)
-- The world origin seen from the child: (7, 0, 0) in the parent, less the child's place.
local back = child:getWorldToNodeTransform()
near("inverse x", back[13], 2)
near("inverse y", back[14], -10)
near("inverse z", back[15], -3)
end)
if not ok then fail("fixture", err) end
checks.finish("node_geometry")
