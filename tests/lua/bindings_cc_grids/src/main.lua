-- Grids, node grids and grid effects as the scripts see them: grid state, the grid
-- an effect activates on its node grid and lets go when it ends, the effects' rows,
-- and the error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local function near(name, got, want) checks.near(name, got, want, 1e-4) end
local function overloads_error(name, argc, expected) return count_error(name, argc, expected, "overloads") end

local ok, err = pcall(function()

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)
local function frames(n, dt) for _ = 1, n do director:mainLoop(dt) end end
local size4x3 = {width = 4, height = 3}
local rect = {x = 0, y = 0, width = 100, height = 60}

-- Grids: the create forms, their state and the drawing hooks.
local grids = {
    {"Grid3D size", function() return cc.Grid3D:create(size4x3) end, "cc.Grid3D"},
    {"Grid3D size and rect", function() return cc.Grid3D:create(size4x3, rect) end, "cc.Grid3D"},
    {"Grid3D size, texture, flip", function() return cc.Grid3D:create(size4x3, nil, true) end, "cc.Grid3D"},
    {"Grid3D all four", function() return cc.Grid3D:create(size4x3, nil, false, rect) end, "cc.Grid3D"},
    {"TiledGrid3D size", function() return cc.TiledGrid3D:create(size4x3) end, "cc.TiledGrid3D"},
    {"TiledGrid3D all four", function() return cc.TiledGrid3D:create(size4x3, nil, true, rect) end, "cc.TiledGrid3D"},
    {"GridBase size", function() return cc.GridBase:create(size4x3) end, "cc.GridBase"},
    {"GridBase size, texture, flip", function() return cc.GridBase:create(size4x3, nil, true) end, "cc.GridBase"},
}
for _, c in ipairs(grids) do
    local grid = c[2]()
    check(c[1], tolua.type(grid), c[3])
    if grid then
        check(c[1] .. " width", grid:getGridSize().width, 4)
        check(c[1] .. " height", grid:getGridSize().height, 3)
        check(c[1] .. " starts inactive", grid:isActive(), false)
    end
end
local grid = cc.Grid3D:create(size4x3, rect)
near("step across the rectangle", grid:getStep().x, 25)
near("step up the rectangle", grid:getStep().y, 20)
check("grid rect", grid:getGridRect().width, 100)
check("flipped by create", cc.Grid3D:create(size4x3, nil, true):isTextureFlipped(), true)
check("setActive", grid:setActive(true):isActive(), true)
check("setTextureFlipped", grid:setTextureFlipped(true):isTextureFlipped(), true)
check("setStep", grid:setStep({x = 3, y = 4}):getStep().y, 4)
check("setGridRect", grid:setGridRect({x = 1, y = 2, width = 40, height = 30}):getGridRect().y, 2)
check("setGridSize", grid:setGridSize({width = 8, height = 2}):getGridSize().width, 8)
check("setGridSize of zero is refused", grid:setGridSize({width = 0, height = 2}):getGridSize().width, 8)
check("setReuseGrid", grid:setReuseGrid(2):getReuseGrid(), 2)
check("reuse counts one down", grid:reuse():getReuseGrid(), 1)
check("depth test", grid:setNeedDepthTestForBlit(true):getNeedDepthTestForBlit(), true)
for _, hook in ipairs({"beforeDraw", "afterBlit", "beforeBlit", "blit", "calculateVertexPoints", "set2DProjection"}) do
    check(hook, grid[hook](grid), grid)
end
check("afterDraw", grid:afterDraw(cc.Node:create()), grid)
check("initWithSize size", grid:initWithSize({width = 2, height = 2}), true)
check("initWithSize size and rect", grid:initWithSize({width = 2, height = 2}, rect), true)
check("initWithSize with texture", grid:initWithSize({width = 2, height = 2}, nil, false), true)
check("initWithSize all four", grid:initWithSize({width = 5, height = 2}, nil, false, rect), true)
check("initWithSize all four sets the size", grid:getGridSize().width, 5)
check("new Grid3D", tolua.type(cc.Grid3D:new()), "cc.Grid3D")
check("new TiledGrid3D", tolua.type(cc.TiledGrid3D:new()), "cc.TiledGrid3D")

-- Unusable sizes are refused, never a mesh of them.
local badSizes = {
    {"no height", {width = 4}}, {"zero", {width = 0, height = 0}}, {"negative", {width = -3, height = 2}},
    {"huge", {width = 1e9, height = 1e9}}, {"not a number", {width = 0 / 0, height = 2}},
}
for _, c in ipairs(badSizes) do
    check("Grid3D " .. c[1], cc.Grid3D:create(c[2]), nil)
    check("TiledGrid3D " .. c[1], cc.TiledGrid3D:create(c[2]), nil)
    check("initWithSize " .. c[1], cc.Grid3D:new():initWithSize(c[2]), false)
    check("Waves3D " .. c[1], cc.Waves3D:create(1, c[2], 1, 1), nil)
end
check("SplitCols of no columns", cc.SplitCols:create(1, 0), nil)

-- Node grids.
local nodeGrid = cc.NodeGrid:create()
check("NodeGrid create", tolua.type(nodeGrid), "cc.NodeGrid")
check("NodeGrid create with rect", cc.NodeGrid:create(rect):getGridRect().height, 60)
check("NodeGrid without grid", nodeGrid:getGrid(), nil)
local own = cc.Grid3D:create(size4x3)
check("setGrid and getGrid", nodeGrid:setGrid(own):getGrid(), own)
check("grid comes back as what it is", tolua.type(nodeGrid:getGrid()), "cc.Grid3D")
check("setGridRect", nodeGrid:setGridRect(rect):getGridRect().width, 100)
check("setTarget", nodeGrid:setTarget(cc.Node:create()), nodeGrid)
checks.raises("setTarget itself", "a grid target was not set: it is the node itself, which every walk of the node "
              .. "would go round without end", nodeGrid.setTarget, nodeGrid, nodeGrid)
check("new NodeGrid", tolua.type(cc.NodeGrid:new()), "cc.NodeGrid")
nodeGrid:setGrid(nil)

-- Effects in a sequence on a node grid: each activates a grid of its kind, the
-- second takes the first one's grid over after ReuseGrid, StopGrid lets it go, and
-- the sequence ends on time.
local stage = cc.NodeGrid:create(rect)
scene:addChild(stage)
local waves = cc.Waves3D:create(0.5, size4x3, 2, 10)
local twirl = cc.Twirl:create(0.5, size4x3, {x = 50, y = 30}, 1, 2)
stage:runAction(cc.Sequence:create(waves, cc.ReuseGrid:create(1), twirl, cc.DelayTime:create(0.3),
    cc.ShuffleTiles:create(0.5, size4x3, 7), cc.StopGrid:create()))
director:mainLoop(0)
frames(1, 0.25)
local first = stage:getGrid()
check("the effect made a Grid3D", tolua.type(first), "cc.Grid3D")
check("active during the effect", first and first:isActive(), true)
check("the grid the effect drives", waves:getGrid(), first)
check("the node grid's rectangle", first and first:getGridRect().width, 100)
frames(2, 0.25)
check("the reused grid", stage:getGrid(), first)
check("active again during the second effect", first:isActive(), true)
check("the reuse was taken", first:getReuseGrid(), 0)
frames(2, 0.25)
check("still active when the effect ended (its last picture stays)", first:isActive(), true)
frames(1, 0.25)
local tiled = stage:getGrid()
check("a tiled effect makes a TiledGrid3D", tolua.type(tiled), "cc.TiledGrid3D")
check("tiled grid active", tiled:isActive(), true)
frames(1, 0.25)
check("still running before the end", stage:getNumberOfRunningActions(), 1)
frames(1, 0.1)
check("the sequence ended on time", stage:getNumberOfRunningActions(), 0)
check("inactive after StopGrid", tiled:isActive(), false)

-- StopGrid deactivates a grid set by hand; ReuseGrid adds to the count.
local manual = cc.NodeGrid:create()
scene:addChild(manual)
local handGrid = cc.TiledGrid3D:create(size4x3)
manual:setGrid(handGrid)
handGrid:setActive(true)
manual:runAction(cc.Sequence:create(cc.ReuseGrid:create(2), cc.StopGrid:create()))
frames(2, 0.1)
check("StopGrid", handGrid:isActive(), false)
check("ReuseGrid", handGrid:getReuseGrid(), 2)
check("ReuseGrid init", cc.ReuseGrid:new():initWithTimes(3), true)
check("a negative reuse is refused", cc.ReuseGrid:create(-1), nil)
check("new StopGrid", tolua.type(cc.StopGrid:new()), "cc.StopGrid")

-- An effect on a node that is no node grid runs its time without a grid.
local plain = cc.Node:create()
scene:addChild(plain)
plain:runAction(cc.Liquid:create(0.2, size4x3, 1, 1))
frames(4, 0.1)
check("an effect on a plain node ends", plain:getNumberOfRunningActions(), 0)

-- Every effect: create, its grid kind, init on `new`, clone and reverse.
local pos = {x = 10, y = 20}
local effects = {
    {"FadeOutTRTiles", {1, size4x3}, "cc.TiledGrid3D"},
    {"FadeOutBLTiles", {1, size4x3}, "cc.TiledGrid3D"},
    {"FadeOutUpTiles", {1, size4x3}, "cc.TiledGrid3D"},
    {"FadeOutDownTiles", {1, size4x3}, "cc.TiledGrid3D"},
    {"FlipX3D", {1}, "cc.Grid3D", {1}},
    {"FlipY3D", {1}, "cc.Grid3D"},
    {"JumpTiles3D", {1, size4x3, 2, 5}, "cc.TiledGrid3D", {1, size4x3, 2, 5}},
    {"Lens3D", {1, size4x3, pos, 30}, "cc.Grid3D", {1, size4x3, pos, 30}},
    {"Liquid", {1, size4x3, 2, 5}, "cc.Grid3D", {1, size4x3, 2, 5}},
    {"PageTurn3D", {1, size4x3}, "cc.Grid3D"},
    {"Ripple3D", {1, size4x3, pos, 30, 2, 5}, "cc.Grid3D", {1, size4x3, pos, 30, 2, 5}},
    {"Shaky3D", {1, size4x3, 4, true}, "cc.Grid3D", {1, size4x3, 4, true}},
    {"ShakyTiles3D", {1, size4x3, 4, false}, "cc.TiledGrid3D", {1, size4x3, 4, false}},
    {"ShatteredTiles3D", {1, size4x3, 4, true}, "cc.TiledGrid3D", {1, size4x3, 4, true}},
    {"ShuffleTiles", {1, size4x3, 3}, "cc.TiledGrid3D", {1, size4x3, 3}},
    {"SplitCols", {1, 3}, "cc.TiledGrid3D", {1, 3}},
    {"SplitRows", {1, 3}, "cc.TiledGrid3D", {1, 3}},
    {"TurnOffTiles", {1, size4x3, 3}, "cc.TiledGrid3D", {1, size4x3, 3}},
    {"Twirl", {1, size4x3, pos, 2, 5}, "cc.Grid3D", {1, size4x3, pos, 2, 5}},
    {"Waves", {1, size4x3, 2, 5, true, false}, "cc.Grid3D", {1, size4x3, 2, 5, true, false}},
    {"Waves3D", {1, size4x3, 2, 5}, "cc.Grid3D", {1, size4x3, 2, 5}},
    {"WavesTiles3D", {1, size4x3, 2, 5}, "cc.TiledGrid3D", {1, size4x3, 2, 5}},
}
for _, c in ipairs(effects) do
    local class = cc[c[1]]
    local effect = class:create(unpack(c[2]))
    check(c[1] .. " create", tolua.type(effect), "cc." .. c[1])
    if effect then
        check(c[1] .. " duration", effect:getDuration(), 1)
        check(c[1] .. " grid kind", tolua.type(effect:getGrid()), c[3])
        check(c[1] .. " clone", tolua.type(effect:clone()), "cc." .. c[1])
        check(c[1] .. " reverse runs it backwards", tolua.type(effect:reverse()), "cc.ActionInterval")
        if c[1] ~= "PageTurn3D" then check(c[1] .. " new", tolua.type(class:new()), "cc." .. c[1]) end
        if c[4] then check(c[1] .. " initWithDuration", class:new():initWithDuration(unpack(c[4])), true) end
    end
end
check("SplitCols grid", cc.SplitCols:create(1, 3):getGrid():getGridSize().width, 3)
check("SplitRows grid", cc.SplitRows:create(1, 3):getGrid():getGridSize().height, 3)
check("FlipX3D grid is one tile", cc.FlipY3D:create(1):getGrid():getGridSize().width, 1)
check("grid effect init through GridAction", cc.FadeOutTRTiles:new():initWithDuration(1, size4x3), true)
check("FlipX3D initWithSize of one tile", cc.FlipX3D:new():initWithSize({width = 1, height = 1}, 2), true)
check("FlipX3D initWithSize of more tiles", cc.FlipX3D:new():initWithSize({width = 2, height = 2}, 2), false)
check("Grid3DAction rect before running", cc.Waves3D:create(1, size4x3, 1, 1):getGridRect().width, 0)
check("TurnOffTiles without a seed", tolua.type(cc.TurnOffTiles:create(1, size4x3)), "cc.TurnOffTiles")

-- Accessors.
local ripple = cc.Ripple3D:create(1, size4x3, pos, 30, 2, 5)
check("amplitude", ripple:getAmplitude(), 5)
check("amplitude rate starts at 1", ripple:getAmplitudeRate(), 1)
check("setAmplitude", ripple:setAmplitude(7):getAmplitude(), 7)
check("setAmplitudeRate", ripple:setAmplitudeRate(0.5):getAmplitudeRate(), 0.5)
check("ripple position", ripple:setPosition({x = 3, y = 4}):getPosition().x, 3)
check("twirl position", cc.Twirl:create(1, size4x3, pos, 2, 5):getPosition().y, 20)
for _, name in ipairs({"JumpTiles3D", "Liquid", "Waves3D", "WavesTiles3D"}) do
    local e = cc[name]:create(1, size4x3, 2, 5)
    check(name .. " amplitude", e:setAmplitude(1.5):getAmplitude(), 1.5)
    check(name .. " amplitude rate", e:setAmplitudeRate(2):getAmplitudeRate(), 2)
end
local lens = cc.Lens3D:create(1, size4x3, {x = 5}, 30)
check("lens position without y", lens:getPosition().y, 0)
near("lens effect starts at 0.7", lens:getLensEffect(), 0.7)
check("setLensEffect", lens:setLensEffect(0.5):getLensEffect(), 0.5)
check("setConcave", lens:setConcave(true), lens)
check("lens setPosition", lens:setPosition({x = 1, y = 2}):getPosition().y, 2)
check("a fresh effect's clone keeps the lens effect", lens:clone():getLensEffect(), 0.5)

-- The fading tiles: each class's own test function.
local fades = {
    {"FadeOutTRTiles", {width = 1, height = 1}, 0.5, (2 / 4) ^ 6},
    {"FadeOutTRTiles", {width = 2, height = 2}, 0, 1},
    {"FadeOutBLTiles", {width = 1, height = 1}, 0.5, (4 / 2) ^ 6},
    {"FadeOutBLTiles", {width = 0, height = 0}, 0.5, 1},
    {"FadeOutUpTiles", {width = 3, height = 1}, 0.5, (1 / 2) ^ 6},
    {"FadeOutDownTiles", {width = 3, height = 1}, 0.5, (2 / 1) ^ 6},
    {"FadeOutDownTiles", {width = 3, height = 0}, 0.5, 1},
}
for _, c in ipairs(fades) do
    near(c[1] .. " testFunc", cc[c[1]]:create(1, {width = 4, height = 4}):testFunc(c[2], c[3]), c[4])
end
local fade = cc.FadeOutTRTiles:create(1, size4x3)
check("turnOnTile", fade:turnOnTile({x = 1, y = 1}), fade)
check("turnOffTile outside the grid", fade:turnOffTile({x = 40, y = -1}), fade)
check("transformTile", fade:transformTile({x = 1, y = 1}, 0.5), fade)
local off = cc.TurnOffTiles:create(1, size4x3, 5)
check("TurnOffTiles turnOnTile", off:turnOnTile({x = 0, y = 0}), off)
check("TurnOffTiles turnOffTile outside", off:turnOffTile({x = -1, y = 99}), off)

-- Shuffled tiles: a permutation of the grid drawn from the seed.
local function deltas(seed)
    local holder = cc.NodeGrid:create()
    scene:addChild(holder)
    local shuffle = cc.ShuffleTiles:create(1, size4x3, seed)
    holder:runAction(shuffle)
    director:mainLoop(0)
    local seen, list = {}, {}
    for x = 0, 3 do
        for y = 0, 2 do
            local d = shuffle:getDelta({width = x, height = y})
            local to = (x + d.width) .. "," .. (y + d.height)
            if seen[to] then fail("shuffle lands twice on " .. to, seed) end
            seen[to] = true
            list[#list + 1] = to
        end
    end
    check("delta outside the grid", shuffle:getDelta({width = 4, height = 0}).width, 0)
    holder:removeFromParent()
    return table.concat(list, " ")
end
check("the same seed, the same shuffle", deltas(11), deltas(11))
local before = cc.ShuffleTiles:create(1, size4x3, 1):getDelta({width = 1, height = 1})
check("no delta before the shuffle starts", before.width + before.height, 0)

-- Errors (on objects made here: those above went with their frames).
grid = cc.Grid3D:create(size4x3)
fade = cc.FadeOutTRTiles:create(1, size4x3)
raises("Grid3D create with a number", overloads_error("cc.Grid3D:create", 1, 4), cc.Grid3D.create, cc.Grid3D, 5)
raises("Grid3D create with a number for the rect", overloads_error("cc.Grid3D:create", 2, 4), cc.Grid3D.create, cc.Grid3D, size4x3, 5)
raises("GridBase create with two", overloads_error("cc.GridBase:create", 2, 3), cc.GridBase.create, cc.GridBase, size4x3, rect)
raises("TiledGrid3D create with five", overloads_error("cc.TiledGrid3D:create", 5, 4), cc.TiledGrid3D.create, cc.TiledGrid3D, 1, 2, 3, 4, 5)
raises("NodeGrid create with two", overloads_error("cc.NodeGrid:create", 2, 0), cc.NodeGrid.create, cc.NodeGrid, rect, rect)
raises("initWithSize with a number for the rect", count_error("cc.GridBase:initWithSize", 4, 4),
    grid.initWithSize, grid, size4x3, nil, true, 5)
raises("setGridSize with a number", "invalid arguments in function 'lua_cc_GridBase_setGridSize'", grid.setGridSize, grid, 4)
raises("setReuseGrid count", count_error("cc.GridBase:setReuseGrid", 0, 1), grid.setReuseGrid, grid)
raises("GridBase row on a node", "invalid 'self' in function 'lua_cc_GridBase_isActive'", cc.GridBase.isActive, cc.Node:create())
raises("NodeGrid setGrid with a node", "invalid arguments in function 'lua_cc_NodeGrid_setGrid'", stage.setGrid, stage, cc.Node:create())
raises("init through GridAction with one", count_error("cc.GridAction:initWithDuration", 1, 2),
    fade.initWithDuration, fade, 1)
raises("Liquid with two numbers for the size", "invalid arguments in function 'lua_cc_Liquid_create'",
    cc.Liquid.create, cc.Liquid, 1, 4, 4, 2)
raises("FlipX3D create with two", count_error("cc.FlipX3D:create", 2, 1, true), cc.FlipX3D.create, cc.FlipX3D, 1, 2)
raises("TurnOffTiles create with four", overloads_error("cc.TurnOffTiles:create", 4, 2),
    cc.TurnOffTiles.create, cc.TurnOffTiles, 1, size4x3, 1, 1)
raises("SplitCols create with a size", "invalid arguments in function 'lua_cc_SplitCols_create'",
    cc.SplitCols.create, cc.SplitCols, 1, size4x3)
raises("StopGrid create with one", count_error("cc.StopGrid:create", 1, 0, true), cc.StopGrid.create, cc.StopGrid, 1)
raises("Waves3D constructor with one", count_error("cc.Waves3D:Waves3D", 1, 0), cc.Waves3D.new, cc.Waves3D, 1)
raises("ShuffleTiles getDelta with a number", "invalid arguments in function 'lua_cc_ShuffleTiles_getDelta'",
    cc.ShuffleTiles.getDelta, cc.ShuffleTiles:create(1, size4x3, 1), 3)
raises("getGrid on a plain action", "invalid 'self' in function 'lua_cc_GridAction_getGrid'",
    cc.GridAction.getGrid, cc.MoveBy:create(1, {x = 1, y = 1}))

end)
if not ok then fail("script error", err) end
checks.finish("bindings_cc_grids")
