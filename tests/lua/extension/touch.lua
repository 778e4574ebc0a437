-- Touches on a table view (run by tests/bindings/test_extension_touch.cpp): highlight, touch
-- and unhighlight of cells, drags with deceleration and bounce, a delegate that removes its view.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end
local TOUCHED, HIGHLIGHT, UNHIGHLIGHT, SIZE, CELL, COUNT = 2, 3, 4, 6, 7, 8
local BEGAN, MOVED, ENDED = 0, 1, 2
local function size(w, h) return {width = w, height = h} end
local function p(x, y) return {x = x, y = y} end

local director = cc.Director:getInstance()
local height
-- A touch at (x, y) of the scene (origin bottom-left), in the view's coordinates.
local function at(x, y) return {1, x, height - y} end
local function frames(n) for _ = 1, n do step() end end
-- Injected touches are dispatched at the next frame.
local function touch(phase, x, y)
    inject_touch(phase, at(x, y))
    step()
end

local scene = cc.Scene:create()
director:runWithScene(scene)
step()
height = director:getWinSize().height

local tv = cc.TableView:create(size(100, 200))
tv:setDirection(1)
tv:registerScriptHandler(function() return 100 end, COUNT)
tv:registerScriptHandler(function() return 100, 40 end, SIZE)
tv:registerScriptHandler(function(view) return view:dequeueCell() or cc.TableViewCell:new() end, CELL)
tv:setDelegate()
local events = {}
local function record(name)
    return function(view, cell)
        check(name .. " hears its view", view, tv)
        events[#events + 1] = name .. cell:getIdx()
    end
end
tv:registerScriptHandler(record("touched"), TOUCHED)
tv:registerScriptHandler(record("highlight"), HIGHLIGHT)
tv:registerScriptHandler(record("unhighlight"), UNHIGHLIGHT)
scene:addChild(tv)
tv:reloadData()
local top = 200 - 4000

-- A tap on the second cell from the top (scene y 120 to 160).
touch(BEGAN, 50, 140)
check("highlight on began", table.concat(events, ","), "highlight1")
touch(ENDED, 50, 140)
check("tap", table.concat(events, ","), "highlight1,unhighlight1,touched1")

-- A drag: a small move does not scroll; past the threshold the cell loses its highlight.
events = {}
touch(BEGAN, 50, 100)
touch(MOVED, 50, 104)
check("small move keeps the offset", tv:getContentOffset().y, top)
check("small move keeps the highlight", table.concat(events, ","), "highlight2")
touch(MOVED, 50, 160)
check("dragged up", tv:getContentOffset().y, top + 60)
check("dragging", tv:isDragging() and tv:isTouchMoved(), true)
check("drag ends the highlight", table.concat(events, ","), "highlight2,unhighlight2")
touch(ENDED, 50, 160)
check("no touch after a drag", #events, 2)
check("released", tv:isDragging(), false)
step()
check("deceleration goes on", tv:getContentOffset().y > top + 60, true)
local last
for _ = 1, 600 do
    last = tv:getContentOffset().y
    step()
    if tv:getContentOffset().y == last then break end
end
check("deceleration stops", tv:getContentOffset().y, last)
check("cells follow the scroll", tv:cellAtIndex(0), nil)

-- Bounce: dragged past the first cell, the content stops at the inset and springs back.
tv:setContentOffset(p(0, top))
touch(BEGAN, 50, 150)
touch(MOVED, 50, 50)
check("held at the inset", tv:getContentOffset().y, top - 200 * 0.2)
touch(ENDED, 50, 50)
frames(20)
check("sprang back", tv:getContentOffset().y, top)

-- A delegate that removes its view while a cell is touched.
events = {}
tv:registerScriptHandler(function(view, cell)
    events[#events + 1] = "removed"
    view:removeFromParent()
end, TOUCHED)
touch(BEGAN, 50, 190)
touch(ENDED, 50, 190)
check("removal during its own event", table.concat(events, ","), "highlight0,unhighlight0,removed")
check("view left the scene", scene:getChildrenCount(), 0)
frames(2)

return table.concat(failures, "\n")
