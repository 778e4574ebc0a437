-- Cameras with clipping, grids and widgets, drawn and captured on whichever context the host
-- has (lua.masks_both offscreen, lua.masks_both_window in a virtual X server). A scene has
-- its default camera (flag 1), a camera of flag 2 drawn before it and one of flag 4 drawn
-- after it; every camera draws at the window's scale, so a node shows where its rectangle
-- is, once some camera's flag is in its mask, and nowhere when none is.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local frame = dofile(source .. "/tests/lua/common/frame.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local fail, check = checks.fail, checks.check

local director = cc.Director:getInstance()
local win = director:getWinSize()

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_masks/"
cc.FileUtils:getInstance():createDirectory(dir)
local white = png.write_solid(dir .. "white.png", 8, 8, {255, 255, 255, 255})

local scene = cc.Scene:create()
local function camera(flag, depth)
    local c = cc.Camera:createOrthographic(win.width, win.height, -1024, 1024)
    c:setCameraFlag(flag)
    c:setDepth(depth)
    scene:addChild(c)
end
camera(2, -2)   -- before the default camera (depth -1)
camera(4, 4)    -- after it

local function colour(r, g, b) return {r = r, g = g, b = b, a = 255} end
local function field(c) return cc.LayerColor:create(colour(c[1], c[2], c[3])) end

-- The clipping kinds, each showing a field of `c` through a 30 x 30 window whose lower-left
-- corner is (x, y) (a circle of radius 15 for the stencil clipping node).
local kinds = {
    {"stencil clipping node", function(x, y, c)
        local shape = cc.DrawNode:create()
        shape:drawSolidCircle({x = x + 15, y = y + 15}, 15, 0, 48, {r = 1, g = 1, b = 1, a = 1})
        local node = cc.ClippingNode:create(shape)
        node:addChild(field(c))
        return node
    end},
    {"clipping rectangle", function(x, y, c)
        local node = cc.ClippingRectangleNode:create({x = x, y = y, width = 30, height = 30})
        node:addChild(field(c))
        return node
    end},
    {"scissor layout", function(x, y, c)
        local node = ccui.Layout:create()
        node:setAnchorPoint({x = 0, y = 0})
        node:setContentSize({width = 30, height = 30})
        node:setPosition({x = x, y = y})
        node:setClippingEnabled(true)
        node:setClippingType(1)
        local inner = field(c)
        inner:setPosition(-x, -y)
        node:addChild(inner)
        return node
    end},
    {"stencil layout", function(x, y, c)
        local node = ccui.Layout:create()
        node:setAnchorPoint({x = 0, y = 0})
        node:setContentSize({width = 30, height = 30})
        node:setPosition({x = x, y = y})
        node:setClippingEnabled(true)
        node:setClippingType(0)
        local inner = field(c)
        inner:setPosition(-x, -y)
        node:addChild(inner)
        return node
    end},
    {"ui scroll view", function(x, y, c)
        local node = ccui.ScrollView:create()
        node:setAnchorPoint({x = 0, y = 0})
        node:setContentSize({width = 30, height = 30})
        node:setInnerContainerSize({width = 300, height = 300})
        node:setPosition({x = x, y = y})
        node:addChild(cc.LayerColor:create(colour(c[1], c[2], c[3]), 300, 300))
        return node
    end},
    {"active node grid", function(x, y, c)
        local node = cc.NodeGrid:create()
        local square = cc.LayerColor:create(colour(c[1], c[2], c[3]), 30, 30)
        square:setPosition(x, y)
        node:addChild(square)
        local grid = cc.Grid3D:create({width = 2, height = 2})
        grid:setActive(true)
        node:setGrid(grid)
        return node
    end},
}
if cc.ScrollView and cc.ScrollView.create then
    kinds[#kinds + 1] = {"extension scroll view", function(x, y, c)
        local inner = cc.LayerColor:create(colour(c[1], c[2], c[3]), 300, 300)
        local node = cc.ScrollView:create({width = 30, height = 30}, inner)
        node:setPosition(x, y)
        return node
    end}
end

-- Row 1: masks of the default camera only; row 2: of the flag-2 camera only; row 3: a flag
-- no camera has. Each kind has its column, 40 points wide from x = 10.
local rows = {{mask = 1, y = 20, c = {255, 0, 0}}, {mask = 2, y = 70, c = {0, 255, 0}},
              {mask = 8, y = 120, c = {0, 0, 255}}}
for k, kind in ipairs(kinds) do
    for _, row in ipairs(rows) do
        local node = kind[2](10 + (k - 1) * 40, row.y, row.c)
        node:setCameraMask(row.mask)
        scene:addChild(node)
    end
end

-- A clipping node given its mask before its stencil: the stencil follows the mask too.
do
    local node = cc.ClippingNode:create()
    node:addChild(field({255, 255, 0}))
    node:setCameraMask(2)
    local shape = cc.DrawNode:create()
    shape:drawSolidRect({x = 10, y = 250}, {x = 40, y = 280}, {r = 1, g = 1, b = 1, a = 1})
    node:setStencil(shape)
    scene:addChild(node)
end

-- Widgets whose own parts (images, backgrounds) follow the widget's mask: mask 2 shows them
-- (through the flag-2 camera), mask 8 hides them. 20 x 20 each, lower-left corner at
-- (x, 180) and (x, 210).
local widgets = {
    {"image view", function() local w = ccui.ImageView:create(white); w:ignoreContentAdaptWithSize(false); return w end},
    {"scale-9 image view", function()
        local w = ccui.ImageView:create(white)
        w:setScale9Enabled(true)
        return w
    end},
    {"button", function()
        local w = ccui.Button:create(white)
        w:ignoreContentAdaptWithSize(false)
        return w
    end},
    {"scale-9 button", function()
        local w = ccui.Button:create(white)
        w:setScale9Enabled(true)
        return w
    end},
    {"loading bar", function()
        local w = ccui.LoadingBar:create(white, 100)
        w:ignoreContentAdaptWithSize(false)
        return w
    end},
    {"check box", function()
        local w = ccui.CheckBox:create(white, white)
        w:ignoreContentAdaptWithSize(false)
        return w
    end},
    {"layout background", function()
        local w = ccui.Layout:create()
        w:setBackGroundColorType(1)
        w:setBackGroundColor({r = 255, g = 255, b = 255})
        w:setAnchorPoint({x = 0.5, y = 0.5})
        return w
    end},
}
for k, widget in ipairs(widgets) do
    for _, placing in ipairs({{mask = 2, y = 180}, {mask = 8, y = 210}}) do
        local w = widget[2]()
        w:setContentSize({width = 20, height = 20})
        w:setPosition({x = 10 + (k - 1) * 30 + 10, y = placing.y + 10})
        w:setCameraMask(placing.mask)
        scene:addChild(w)
    end
end
director:runWithScene(scene)

local pixel, problem = frame.capture(director, "-masks.png")
if not pixel then
    fail("capture", problem)
else
    local close = checks.colour
    local black = {0, 0, 0}
    for k, kind in ipairs(kinds) do
        local x = 10 + (k - 1) * 40
        for _, row in ipairs(rows) do
            local name = kind[1] .. " of mask " .. row.mask
            local want = row.mask == 8 and black or row.c
            close(name .. " inside", pixel(x + 15, row.y + 15), want)
            close(name .. " near its corner", pixel(x + 15, row.y + 3), want)
            close(name .. " right of it", pixel(x + 33, row.y + 15), black)
            close(name .. " above it", pixel(x + 15, row.y + 33), black)
        end
    end
    close("stencil given after the mask: inside", pixel(25, 265), {255, 255, 0})
    close("stencil given after the mask: outside", pixel(60, 265), black)
    for k, widget in ipairs(widgets) do
        local x = 10 + (k - 1) * 30
        close(widget[1] .. " of mask 2", pixel(x + 10, 190), {255, 255, 255})
        close(widget[1] .. " of mask 2, right of it", pixel(x + 24, 190), black)
        close(widget[1] .. " of mask 8", pixel(x + 10, 220), black)
    end
end
checks.finish("masks_both")
