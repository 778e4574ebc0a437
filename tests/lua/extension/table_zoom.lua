-- A table view's delegate hears zooms (run by tests/bindings/test_extension_touch.cpp):
-- the zoom function (kind 1) hears the view alone, and the scroll function the offset
-- change that keeps the zoom's centre. Returns the failures.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end
local SCROLL, ZOOM, SIZE, CELL, COUNT = 0, 1, 6, 7, 8
local function size(w, h) return {width = w, height = h} end

local scene = cc.Scene:create()
cc.Director:getInstance():runWithScene(scene)
step()

local tv = cc.TableView:create(size(100, 200))
tv:registerScriptHandler(function() return 10 end, COUNT)
tv:registerScriptHandler(function() return 100, 40 end, SIZE)
tv:registerScriptHandler(function(view) return view:dequeueCell() or cc.TableViewCell:new() end, CELL)
tv:setDelegate()
local heard = {}
tv:registerScriptHandler(function(...) heard[#heard + 1] = {"zoom", select("#", ...), ...} end, ZOOM)
tv:registerScriptHandler(function(...) heard[#heard + 1] = {"scroll", select("#", ...), ...} end, SCROLL)
scene:addChild(tv)
tv:reloadData()
step()

heard = {}
tv:setZoomScale(2)
check("zoom scale", tv:getZoomScale(), 2)
local zoom = heard[1] or {}
check("zoom heard first", zoom[1], "zoom")
check("zoom hears one argument", zoom[2], 1)
check("zoom hears its view", zoom[3], tv)
check("then the scroll that keeps the centre", heard[2] and heard[2][1], "scroll")

-- Without a zoom function a zoom calls nothing.
tv:unregisterScriptHandler(ZOOM)
heard = {}
tv:setZoomScale(1)
for _, h in ipairs(heard) do check("no zoom function", h[1], "scroll") end

step()
return table.concat(failures, "\n")
