-- Touches through the view on the scrolling containers: dragging, bounce back, inertia, item
-- selection (and an item removed by its own selection handler), magnetic alignment and page
-- swipes. Run by tests/bindings/test_ui_scroll_touch.cpp, which provides inject_touch and step;
-- returns the failures, one a line.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end
local function near(name, got, want)
    if type(got) ~= "number" or math.abs(got - want) > 0.05 then
        failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want)
    end
end

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local height = director:getWinSize().height

local touches = dofile(source_dir .. "/tests/lua/common/touches.lua")
local function touch(framed, ...) touches.touch(height, framed, ...) end
local function frames(n, dt)
    for _ = 1, n do director:mainLoop(dt) end
end

local log = {}
local function take()
    local text = table.concat(log, " ")
    log = {}
    return text
end

local function placed(node, w, h)
    node:setAnchorPoint({x = 0, y = 0})
    node:setContentSize({width = w, height = h})
    node:setPosition({x = 100, y = 100})
    scene:addChild(node)
    return node
end

-- A vertical view of 200 x 100 (world 100..300 x 100..200) over a 200 x 500 container.
local view = placed(ccui.ScrollView:create(), 200, 100)
view:setInnerContainerSize({width = 200, height = 500})
view:setInertiaScrollEnabled(false)
view:addEventListener(function(_, event) log[#log + 1] = event end)
step()
touch(false, {200, 150}, {200, 170}, {200, 190}, {200, 190})
near("dragged up by 40", view:getInnerContainerPosition().y, -360)
check("drag events", take(), "10 4 9 4 9 11")
check("not scrolling after", view:isScrolling(), false)
touch(false, {200, 150}, {230, 130}, {230, 130})
near("only along the direction", view:getInnerContainerPosition().x, 0)
near("down by 20", view:getInnerContainerPosition().y, -380)
take()
touch(false, {200, 150}, {200, 100}, {200, 100})
near("no bounce: stops at the top", view:getInnerContainerPosition().y, -400)
check("reaching the top", take(), "10 4 9 0 11")

-- With bounce, a drag past the top follows at half speed and springs back.
view:setBounceEnabled(true)
touch(false, {200, 150}, {200, 110}, {200, 110})
local past = view:getInnerContainerPosition().y
check("half way past the top (-420), a frame into the bounce back", past < -415 and past > -420, true)
check("bouncing back", view:isAutoScrolling(), true)
take()
frames(4, 0.1)
near("back at the top", view:getInnerContainerPosition().y, -400)
local text = take()
check("the bounce is told", text:find("^4 9") ~= nil and text:find(" 5 ") ~= nil and text:sub(-2) == "12", true)
view:setBounceEnabled(false)

-- Inertia: three moves of 10 one frame apart (to -170), released a frame later, leave at
-- 30 / (4/60) = 450 per second and glide 450 * 0.15 / 2 = 33.75 more, slowing evenly for 450 / 3000 s.
view:setInertiaScrollEnabled(true)
view:jumpToPercentVertical(50)
touch(true, {200, 150}, {200, 160}, {200, 170}, {200, 180}, {200, 180})
frames(3, 0.1)
near("glided", view:getInnerContainerPosition().y, -136.25)
check("glide ended", view:isAutoScrolling(), false)
take()
-- The touch time threshold: pressed, held `hold` frames, then six moves of 5 a frame apart
-- (the held move falls out of the velocity's last five: 25 in 6 / 60 s) and released. Held
-- past the threshold, the container stops where the touch left it (-170); within it, it glides
-- 250 * (250 / 3000) / 2 = 10.4 more.
for _, case in ipairs({
    {"held past the threshold: stops where released", 0.5, 40, false},
    {"held within a longer threshold: glides", 2, 40, true},
    {"a quick flick past a tiny threshold: stops", 0.01, 0, false},
}) do
    view:setTouchTotalTimeThreshold(case[2])
    view:jumpToPercentVertical(50)
    local y = 150
    inject_touch(0, {1, 200, height - y})
    step()
    for _ = 1, case[3] do step() end
    for _ = 1, 6 do
        y = y + 5
        inject_touch(1, {1, 200, height - y})
        step()
    end
    inject_touch(2, {1, 200, height - y})
    step()
    frames(3, 0.1)
    local at = view:getInnerContainerPosition().y
    if case[4] then
        check(case[1], at > -165 and at < -155, true)
    else
        near(case[1], at, -170)
    end
end
view:setTouchTotalTimeThreshold(0.5)
take()
view:setInertiaScrollEnabled(false)
view:removeFromParent()

-- A list of three touchable items 100 x 50: a tap selects; a handler removes its own item.
local list = placed(ccui.ListView:create(), 100, 200)
local items = {}
for i = 1, 3 do
    items[i] = ccui.Widget:create()
    items[i]:setContentSize({width = 100, height = 50})
    items[i]:setTouchEnabled(true)
    list:pushBackCustomItem(items[i])
end
list:addEventListener(function(sender, event)
    log[#log + 1] = "item" .. event .. "/" .. sender:getCurSelectedIndex()
    if event == 1 then
        sender:removeItem(sender:getCurSelectedIndex())
        sender:removeItem(17)
    end
end)
items[2]:addClickEventListener(function() log[#log + 1] = "click" end)
step()
-- Items sit from the top: the second one's centre is at world (150, 225).
touch(false, {150, 225})
check("selection events", take(), "item0/1 item1/1 click")
check("removed by its own handler", #list:getItems(), 2)
items[2] = nil
collectgarbage("collect")
step()
touch(false, {150, 225})
check("the third item moved up", take(), "item0/1 item1/1")
check("one left", #list:getItems(), 1)
-- A drag that starts on an item scrolls the list and takes the click away.
list:removeFromParent()
local long = placed(ccui.ListView:create(), 100, 200)
for _ = 1, 10 do
    local item = ccui.Widget:create()
    item:setContentSize({width = 100, height = 50})
    item:setTouchEnabled(true)
    item:addClickEventListener(function() log[#log + 1] = "click" end)
    long:pushBackCustomItem(item)
end
long:setInertiaScrollEnabled(false)
long:setMagneticType(1)
long:setMagneticAllowedOutOfBoundary(false)
long:setScrollDuration(0.3)
step()
near("long list at the top", long:getInnerContainerPosition().y, -300)
touch(false, {150, 150}, {150, 165}, {150, 180}, {150, 180})
check("no click after a drag", take(), "")
local dragged = long:getInnerContainerPosition().y
check("dragged to -270, a frame into the magnetic scroll", dragged < -270 and dragged > -275, true)
-- Magnetic centre: the item nearest the view's centre (its centre at 375) comes to it.
frames(4, 0.1)
near("centred item", long:getInnerContainerPosition().y, -275)
long:removeFromParent()

-- Pages of 300 x 200: a quick swipe turns one page, once.
local pages = placed(ccui.PageView:create(), 300, 200)
for _ = 1, 3 do pages:addPage(ccui.Layout:create()) end
pages:addEventListener(function(sender, event) log[#log + 1] = "turn" .. event .. "/" .. sender:getCurrentPageIndex() end)
step()
touch(true, {300, 200}, {260, 200}, {220, 200}, {220, 200})
check("swiped to the second page", pages:getCurrentPageIndex(), 1)
frames(4, 0.1)
near("resting on it", pages:getInnerContainerPosition().x, -300)
check("one turn", take(), "turn0/1")
-- A slow drag past half a page lands on the page most in view.
touch(false, {300, 200}, {200, 200}, {140, 200}, {140, 200})
frames(4, 0.1)
check("dragged past half", pages:getCurrentPageIndex(), 2)
near("on the third page", pages:getInnerContainerPosition().x, -600)
check("another turn", take(), "turn0/2")
-- Listening to all scroll events, the listener hears each scroll event (by the scroll view's
-- numbers) as the drag and the turn move the pages, and the turn after the turn's end.
pages:setIsListenAllScrollEvent(true)
touch(true, {140, 200}, {180, 200}, {220, 200}, {220, 200})
frames(4, 0.1)
check("back on the second page", pages:getCurrentPageIndex(), 1)
local heard = take()
check("the drag's scroll events begin it", heard:sub(1, 9), "turn10/2 ")
check("scrolling heard", heard:find(" turn4/2 turn9/2 ", 1, true) ~= nil, true)
check("the drag's end heard", heard:find(" turn11/", 1, true) ~= nil, true)
check("the turn ends it", heard:sub(-17), " turn12/1 turn0/1")
pages:setIsListenAllScrollEvent(false)
pages:scrollToPage(0)
frames(4, 0.1)
check("only turns again", take(), "turn0/0")
-- A slow drag of less than half a page snaps back, and the listener hears that as a turn too,
-- to the page it left.
local slow = {}
for i = 0, 10 do slow[#slow + 1] = {300 - 2 * i, 200} end -- 2 points a frame
slow[#slow + 1] = slow[#slow]
touch(true, unpack(slow))
frames(4, 0.1)
check("snapped back to the first page", pages:getCurrentPageIndex(), 0)
near("resting on it again", pages:getInnerContainerPosition().x, 0)
check("a turn to the same page", take(), "turn0/0")

scene:removeAllChildren()
step()
return table.concat(failures, "\n")
