-- The extension unit in module "cc": its nineteen classes with their bases, the hand-written
-- additions of the installer, and the scroll and table views driven over frames. Touches on
-- the views are driven by tests/lua/extension/touch.lua (tests/bindings/test_extension_touch.cpp).
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises = checks.fail, checks.check, checks.near, checks.raises
local count_error, plain_count_error = checks.count_error, checks.plain_count_error

local director = cc.Director:getInstance()
local function frames(n, dt)
    for _ = 1, n do director:mainLoop(dt or 0.05) end
end
local VERTICAL, HORIZONTAL = 1, 0
local function size(w, h) return {width = w, height = h} end
local function p(x, y) return {x = x, y = y} end
local SCROLL, ZOOM, TOUCHED, HIGHLIGHT, UNHIGHLIGHT, RECYCLE, SIZE, CELL, COUNT = 0, 1, 2, 3, 4, 5, 6, 7, 8

-- Views move over frames only while they are in the running scene.
local scene = cc.Scene:create()
director:runWithScene(scene)
frames(1)

local ok, err = pcall(function()
    local registry = debug.getregistry()
    -- Registration: each class after its base, in the unit's order.
    local classes = {
        {"AssetsManagerEx", "cc.Ref"}, {"ParticleSystem3D", "cc.Node"}, {"Control", "cc.Layer"},
        {"ControlHuePicker", "cc.Control"}, {"TableViewCell", "cc.Node"}, {"ControlStepper", "cc.Control"},
        {"AssetsManager", "cc.Node"}, {"ControlColourPicker", "cc.Control"},
        {"PUParticleSystem3D", "cc.ParticleSystem3D"}, {"ControlButton", "cc.Control"},
        {"ControlSlider", "cc.Control"}, {"ControlSaturationBrightnessPicker", "cc.Control"},
        {"ScrollView", "cc.Layer"}, {"Manifest", "cc.Ref"}, {"ControlPotentiometer", "cc.Control"},
        {"EventAssetsManagerEx", "cc.EventCustom"}, {"TableView", "cc.ScrollView"},
        {"EventListenerAssetsManagerEx", "cc.EventListenerCustom"}, {"ControlSwitch", "cc.Control"},
    }
    for _, c in ipairs(classes) do
        local t = cc[c[1]]
        if type(t) ~= "table" or registry["cc." .. c[1]] ~= t then
            fail("class " .. c[1], "missing")
        elseif getmetatable(t) ~= registry[c[2]] then
            fail("base of " .. c[1], "not linked to " .. c[2])
        end
    end
    check("cc.ParticlePool is no type", registry["cc.ParticlePool"], nil)
    local function own_rows(t)
        local n = 0
        for _, v in pairs(t) do if type(v) == "function" then n = n + 1 end end
        return n
    end
    -- Generated rows plus the hand-written ones (3 and 5, TableView's create its own), beside
    -- the functions every class table has.
    local base = own_rows(cc.TableViewCell) - 5
    check("ScrollView rows", own_rows(cc.ScrollView) - base, 36 + 3)
    check("TableView rows", own_rows(cc.TableView) - base, 13 + 5)
    check("TableView has its own create", rawget(cc.TableView, "create") ~= rawget(cc.ScrollView, "create"), true)

    -- The cell: create, the setter's receiver, the template's errors.
    local cell = cc.TableViewCell:create()
    check("cell type", tolua.type(cell), "cc.TableViewCell")
    check("fresh cell index", cell:getIdx(), -1)
    check("setIdx returns the cell", cell:setIdx(3):getIdx(), 3)
    for _, c in ipairs({{3.9, 3}, {-3.9, -3}, {"7", 7}, {2 ^ 40, -2147483648}}) do
        check("setIdx " .. tostring(c[1]), cell:setIdx(c[1]):getIdx(), c[2])
    end
    check("reset forgets the index", cell:reset():getIdx(), -1)
    check("new cell", tolua.type(cc.TableViewCell:new()), "cc.TableViewCell")
    raises("create with an argument", count_error("cc.TableViewCell:create", 1, 0, true), cc.TableViewCell.create,
           cc.TableViewCell, 1)
    raises("setIdx without argument", count_error("cc.TableViewCell:setIdx", 0, 1), cell.setIdx, cell)
    raises("setIdx with a word", "invalid arguments in function 'lua_cc_extension_TableViewCell_setIdx'",
           cell.setIdx, cell, "x")
    raises("cell row on a node", "invalid 'self' in function 'lua_cc_extension_TableViewCell_getIdx'",
           cc.TableViewCell.getIdx, cc.Node:create())

    -- Scroll view: offsets within the edges, zoom about the view's centre, visibility.
    local sv = cc.ScrollView:create(size(100, 100))
    scene:addChild(sv)
    check("scroll view type", tolua.type(sv), "cc.ScrollView")
    check("plain create", tolua.type(cc.ScrollView:create()), "cc.ScrollView")
    check("container exists", sv:getContainer() ~= nil, true)
    sv:setDirection(VERTICAL)
    check("direction", sv:getDirection(), VERTICAL)
    sv:setContentSize(size(100, 300))
    check("container size", sv:getContainer():getContentSize().height, 300)
    local lo, hi = sv:minContainerOffset(), sv:maxContainerOffset()
    check("min offset", lo.y, -200)
    check("max offset", hi.y, 0)
    check("bounceable by default", sv:isBounceable(), true)
    check("touch enabled by default", sv:isTouchEnabled(), true)
    sv:setContentOffset(p(0, 40))
    check("a bounceable view takes any offset", sv:getContentOffset().y, 40)
    sv:setBounceable(false)
    for _, c in ipairs({{40, 0}, {-500, -200}, {-120, -120}}) do
        sv:setContentOffset(p(0, c[1]))
        check("offset " .. c[1] .. " without bounce", sv:getContentOffset().y, c[2])
    end
    sv:setBounceable(true)
    -- An animated move steps over frames and lands on its target.
    sv:setContentOffset(p(0, 0))
    sv:setContentOffsetInDuration(p(0, -200), 0.2)
    frames(1)
    near("quarter of the move after one frame", sv:getContentOffset().y, -50)
    frames(3)
    near("move done", sv:getContentOffset().y, -200)
    sv:setContentOffset(p(0, 0), true)
    frames(1)
    check("animated offset under way", sv:getContentOffset().y < 0 and sv:getContentOffset().y > -200, true)
    sv:stopAnimatedContentOffset()
    local stopped = sv:getContentOffset().y
    frames(3)
    check("stopped move stays", sv:getContentOffset().y, stopped)
    -- Visibility of a node in the container.
    sv:setContentOffset(p(0, 0))
    local far = cc.Node:create()
    far:setContentSize(size(10, 10))
    far:setPosition(p(10, 250))
    sv:getContainer():addChild(far)
    check("far node hidden", sv:isNodeVisible(far), false)
    sv:setContentOffset(p(0, -200))
    check("far node shown after scrolling", sv:isNodeVisible(far), true)

    -- The scroll view's delegate: its functions hear only the empty string.
    local heard = {}
    sv:setDelegate()
    sv:registerScriptHandler(function(...) heard[#heard + 1] = {"scroll", select("#", ...), ...} end, SCROLL)
    sv:registerScriptHandler(function(...) heard[#heard + 1] = {"zoom", select("#", ...), ...} end, ZOOM)
    sv:setContentOffset(p(0, 0))
    check("scroll heard", heard[1] and heard[1][1], "scroll")
    check("one argument", heard[1] and heard[1][2], 1)
    check("the empty string", heard[1] and heard[1][3], "")
    -- Zoom: unlimited without distinct limits, clamped between them; about the view's centre.
    heard = {}
    sv:setZoomScale(2)
    check("zoom without limits", sv:getZoomScale(), 2)
    check("zoom heard", heard[1] and heard[1][1], "zoom")
    local o = sv:getContentOffset()
    check("centre kept", o.x == -50 and o.y == -50, true)
    sv:setMinScale(0.5)
    sv:setMaxScale(1.5)
    sv:setZoomScale(3)
    check("zoom clamped", sv:getZoomScale(), 1.5)
    sv:setZoomScaleInDuration(0.5, 0.2)
    frames(1)
    near("zoom after one frame", sv:getZoomScale(), 1.25)
    frames(3)
    near("zoom done", sv:getZoomScale(), 0.5)
    sv:setZoomScale(1, true)
    frames(4)
    near("animated zoom done", sv:getZoomScale(), 1)
    sv:unregisterScriptHandler(SCROLL)
    heard = {}
    sv:setContentOffset(p(0, -10))
    check("unregistered scroll function", #heard, 0)
    -- setContentInset raises nothing: wrong counts and words call nothing.
    check("inset with one number", select("#", sv:setContentInset(1)), 0)
    check("inset with a word", select("#", sv:setContentInset("a", 1)), 0)
    check("inset returns the view", sv:setContentInset(10, 20), sv)
    check("inset widens the edges", sv:maxContainerOffset().y, 10)
    sv:setContentInset(0, 0)
    raises("zoom with a word", count_error("cc.ScrollView:setZoomScale", 2, 1), sv.setZoomScale, sv, "a", true)
    raises("create with three", count_error("cc.ScrollView:create", 3, 1, "overloads"), cc.ScrollView.create,
           cc.ScrollView, 1, 2, 3)
    raises("scroll register with one",
           "cc.ScrollView:registerScriptHandler function of ScrollView has wrong number of arguments: 1, was expecting 2\n",
           sv.registerScriptHandler, sv, print)
    raises("scroll unregister with none",
           "cc.ScrollView:unregisterScriptHandler function of ScrollView  has wrong number of arguments: 0, was expecting 1\n",
           sv.unregisterScriptHandler, sv)
    raises("scroll setDelegate with one",
           "'setDelegate' function of ScrollView wrong number of arguments: 1, was expecting 0\n", sv.setDelegate, sv, 1)

    -- Table view with no functions: no cells, nothing else asked.
    local empty = cc.TableView:create(size(100, 100))
    check("table view type", tolua.type(empty), "cc.TableView")
    check("no cells", empty:cellAtIndex(0), nil)
    check("nothing to dequeue", empty:dequeueCell(), nil)
    check("create without a size", tolua.type(cc.TableView:create({})), "cc.TableView")
    raises("create with three", "'create' function of TableView wrong number of arguments: 3, was expecting 1\n",
           cc.TableView.create, cc.TableView, size(1, 1), nil, 3)
    check("create with a number for container raises", pcall(cc.TableView.create, cc.TableView, size(1, 1), 5), false)
    raises("unregister with none", plain_count_error("cc.TableView:unregisterScriptHandler", 0, 1),
           empty.unregisterScriptHandler, empty)
    raises("register with one", plain_count_error("cc.TableView:registerScriptHandler", 1, 2),
           empty.registerScriptHandler, empty, print)
    raises("setDataSource with one",
           "'setDataSource' function of TableView wrong number of arguments: 1, was expecting 0\n",
           empty.setDataSource, empty, 1)
    raises("table row on a scroll view", "invalid 'self' in function 'lua_cc_extension_TableView_setDataSource'",
           cc.TableView.setDataSource, sv)
    raises("table row on a node", "invalid 'self' in function 'lua_cc_extension_TableView_reloadData'",
           cc.TableView.reloadData, cc.Node:create())

    -- The count: truncated numbers, words and failing functions give no cells.
    local function count_of(answer)
        local t = cc.TableView:create(size(100, 1000))
        t:registerScriptHandler(function() return 10, 10 end, SIZE)
        t:registerScriptHandler(function() return cc.TableViewCell:new() end, CELL)
        t:registerScriptHandler(answer, COUNT)
        t:reloadData()
        local n = 0
        while t:cellAtIndex(n) do n = n + 1 end
        return n
    end
    for _, c in ipairs({{3.7, 3}, {"2", 2}, {"many", 0}, {-4, 0}}) do
        check("count " .. tostring(c[1]), count_of(function() return c[1] end), c[2])
    end
    check("count function that fails", count_of(function() error("no count") end), 0)

    -- A hundred cells: only the visible ones are asked for; scrolling recycles and reuses.
    local asked, recycled, made = {}, {}, 0
    local tv = cc.TableView:create(size(100, 200))
    scene:addChild(tv)
    tv:setDirection(VERTICAL)
    tv:registerScriptHandler(function(view) return 100 end, COUNT)
    tv:registerScriptHandler(function(view, idx) return 100, 40 end, SIZE)
    tv:registerScriptHandler(function(view, idx)
        asked[#asked + 1] = idx
        local c = view:dequeueCell()
        if not c then
            c = cc.TableViewCell:new()
            made = made + 1
        end
        return c
    end, CELL)
    tv:setDelegate()
    tv:registerScriptHandler(function(view, c) recycled[#recycled + 1] = c:getIdx() end, RECYCLE)
    local scrolled = {}
    tv:registerScriptHandler(function(...) scrolled[#scrolled + 1] = {select("#", ...), ...} end, SCROLL)
    tv:reloadData()
    check("visible cells asked", table.concat(asked, ","), "0,1,2,3,4")
    check("top shown first", tv:getContentOffset().y, 200 - 4000)
    check("cell 0 at the top", tv:cellAtIndex(0):getPositionY(), 4000 - 40)
    check("cell 5 not made", tv:cellAtIndex(5), nil)
    check("scroll function hears the view", scrolled[1] and scrolled[1][2], tv)
    check("one argument for a table's scroll", scrolled[1] and scrolled[1][1], 1)
    local first = tv:cellAtIndex(0)
    asked = {}
    tv:setContentOffset(p(0, 200 - 4000 + 100))
    check("cells that came into view", table.concat(asked, ","), "5,6,7")
    check("cells recycled", table.concat(recycled, ","), "0,1")
    check("recycled cell reused", tv:cellAtIndex(5), first)
    check("reused cell index", first:getIdx(), 5)
    check("cells made", made, 6)
    check("cell 1 gone", tv:cellAtIndex(1), nil)
    check("cell 2 kept", tv:cellAtIndex(2):getIdx(), 2)
    -- Animated scrolling to the end asks for the cells it passes over frames.
    asked = {}
    tv:setContentOffset(p(0, 0), true)
    frames(1)
    check("under way: some asked", #asked > 0 and #asked < 92, true)
    frames(4)
    check("end reached", tv:getContentOffset().y, 0)
    check("last cell shown", tv:cellAtIndex(99):getIdx(), 99)
    check("first cells gone", tv:cellAtIndex(2), nil)
    check("cells made while scrolling", made, 6)
    -- Updating, inserting and removing cells.
    asked = {}
    tv:updateCellAtIndex(97)
    check("update asks again", table.concat(asked, ","), "97")
    check("bottom-up fill order", tv:setVerticalFillOrder(1):getVerticalFillOrder(), 1)
    check("bottom-up: first cell at the bottom", tv:cellAtIndex(0):getPositionY(), 0)
    tv:setVerticalFillOrder(0)
    asked = {}
    tv:registerScriptHandler(function(view) return 101 end, COUNT)
    tv:insertCellAtIndex(1)
    check("insert asks for the new cell", table.concat(asked, ","), "1")
    check("cell after the inserted one moved", tv:cellAtIndex(2):getIdx(), 2)
    check("container grew", tv:getContainer():getContentSize().height, 4040)
    tv:registerScriptHandler(function(view) return 100 end, COUNT)
    local before = tv:cellAtIndex(2)
    tv:removeCellAtIndex(1)
    check("removed index shifts the rest", tv:cellAtIndex(1), before)
    check("container shrank", tv:getContainer():getContentSize().height, 4000)
    -- A function replaced by what is no function is released and never called.
    scrolled = {}
    tv:registerScriptHandler(nil, SCROLL)
    tv:setContentOffset(p(0, -100))
    check("scroll function let go", #scrolled, 0)
    tv:setDelegate()
    tv:setDelegate()
    tv:setDataSource()
    scene:removeAllChildren()

    -- A horizontal table with a size function that answers one value: that width, no height.
    local row = cc.TableView:create(size(100, 50))
    row:setDirection(HORIZONTAL)
    row:registerScriptHandler(function() return 30 end, SIZE)
    row:registerScriptHandler(function() return 10 end, COUNT)
    row:registerScriptHandler(function() return cc.TableViewCell:new() end, CELL)
    row:reloadData()
    check("second cell placed by the width", row:cellAtIndex(1):getPositionX(), 30)
    check("cells across the view", row:cellAtIndex(3) ~= nil and row:cellAtIndex(4) == nil, true)
    check("row width", row:getContainer():getContentSize().width, 300)
end)
if not ok then fail("script error", err) end
checks.finish("extension")
