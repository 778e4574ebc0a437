-- Module "ccui": the scroll view, the item list and the pager: their rows and error forms, jumps
-- and timed scrolls stepped over frames, the list's arrangement and item operations, pages and
-- page turning. Touches injected through the view: touch.lua (tests/bindings/test_ui_scroll_touch.cpp).
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local SCROLL_TO_TOP, SCROLL_TO_BOTTOM, SCROLLING, CONTAINER_MOVED, AUTOSCROLL_ENDED = 0, 1, 4, 9, 12
local VERTICAL, HORIZONTAL, BOTH = 1, 2, 3

local function at(name, point, x, y)
    near(name .. " x", point.x, x)
    near(name .. " y", point.y, y)
end

local function sized(w, h, ax, ay)
    local widget = ccui.Widget:create()
    widget:setContentSize({width = w, height = h})
    if ax then widget:setAnchorPoint({x = ax, y = ay}) end
    return widget
end

local function frames(n, dt)
    for _ = 1, n do director:mainLoop(dt) end
end

-- Classes and what the constructors push.
for _, case in ipairs({
    {"ScrollView create", ccui.ScrollView:create(), "ccui.ScrollView"},
    {"ScrollView new", ccui.ScrollView:new(), "ccui.ScrollView"},
    {"ScrollView createInstance", ccui.ScrollView:createInstance(), "ccui.ScrollView"},
    {"ListView create", ccui.ListView:create(), "ccui.ListView"},
    {"ListView createInstance", ccui.ListView:createInstance(), "ccui.ListView"},
    {"PageView create", ccui.PageView:create(), "ccui.PageView"},
    {"PageView new", ccui.PageView:new(), "ccui.PageView"},
    {"PageView createInstance", ccui.PageView:createInstance(), "ccui.PageView"},
    {"inner container", ccui.ScrollView:create():getInnerContainer(), "ccui.Layout"},
    {"clone of a list", ccui.ListView:create():clone(), "ccui.ListView"},
}) do
    check("class " .. case[1], tolua.type(case[2]), case[3])
end
check("pages inherit scroll rows", ccui.PageView.jumpToTop ~= nil and ccui.PageView.getItems ~= nil, true)
check("default directions", ccui.ScrollView:create():getDirection() .. ccui.ListView:create():getDirection() ..
      ccui.PageView:create():getDirection(), "112")

-- A scroll view of 200 x 100 over a 200 x 500 container: the container starts top-aligned.
local view = ccui.ScrollView:create()
view:setContentSize({width = 200, height = 100})
view:setInnerContainerSize({width = 200, height = 500})
scene:addChild(view)
local events = {}
view:addEventListener(function(sender, event)
    events[#events + 1] = event
    if not rawequal(sender, view) then fail("scroll sender", tolua.type(sender)) end
end)
local function taken()
    local text = table.concat(events, " ")
    events = {}
    return text
end
at("starts at the top", view:getInnerContainerPosition(), 0, -400)
near("top is 0 percent", view:getScrolledPercentVertical(), 0)
view:jumpToPercentVertical(50)
at("jumped to 50%", view:getInnerContainerPosition(), 0, -200)
near("percent back", view:getScrolledPercentVertical(), 50)
check("a jump tells scrolling and the move", taken(), SCROLLING .. " " .. CONTAINER_MOVED)
view:jumpToBottom()
check("reaching the bottom", taken(), SCROLLING .. " " .. CONTAINER_MOVED .. " " .. SCROLL_TO_BOTTOM)
view:jumpToBottom()
check("no move, no event", taken(), "")
local child = sized(10, 10)
view:addChild(child)
check("children go into the container", rawequal(child:getParent(), view:getInnerContainer()), true)
view:removeChild(child)
check("and leave it", view:getInnerContainer():getChildrenCount(), 0)

-- Jumps in both directions over a 600 x 500 container (x runs 0 to -400, y -400 to 0).
view:setDirection(BOTH)
view:setInnerContainerSize({width = 600, height = 500})
for _, case in ipairs({
    {"jumpToTop", {}, 0, -400}, {"jumpToRight", {}, -400, -400}, {"jumpToBottom", {}, -400, 0},
    {"jumpToLeft", {}, 0, 0}, {"jumpToTopRight", {}, -400, -400}, {"jumpToBottomLeft", {}, 0, 0},
    {"jumpToTopLeft", {}, 0, -400}, {"jumpToBottomRight", {}, -400, 0},
    {"jumpToPercentHorizontal", {25}, -100, 0}, {"jumpToPercentVertical", {75}, -100, -100},
    {"jumpToPercentBothDirection", {{x = 50, y = 25}}, -200, -300},
}) do
    view[case[1]](view, unpack(case[2]))
    at(case[1], view:getInnerContainerPosition(), case[3], case[4])
end
at("percent both", view:getScrolledPercentBothDirection(), 50, 25)
near("percent horizontal", view:getScrolledPercentHorizontal(), 50)
view:setInnerContainerPosition({x = -10, y = -20})
at("set position", view:getInnerContainerPosition(), -10, -20)
at("container size", {x = view:getInnerContainerSize().width, y = view:getInnerContainerSize().height}, 600, 500)
view:setInnerContainerSize({width = 50, height = 50})
at("never smaller than the view", {x = view:getInnerContainerSize().width, y = view:getInnerContainerSize().height}, 200, 100)
view:setInnerContainerSize({width = 200, height = 500})
view:setDirection(VERTICAL)
taken()

-- Timed scrolls, stepped: plain ones move evenly, attenuated ones slow to rest (1 - (1 - t)^2).
for _, case in ipairs({
    {"even", false, -200},
    {"attenuated", true, -100},
}) do
    view:jumpToTop()
    taken()
    view:scrollToBottom(1, case[2])
    check(case[1] .. " scrolling", view:isAutoScrolling(), true)
    frames(2, 0.25)
    near(case[1] .. " halfway", view:getInnerContainerPosition().y, case[3])
    frames(2, 0.25)
    near(case[1] .. " arrived", view:getInnerContainerPosition().y, 0)
    check(case[1] .. " stopped", view:isAutoScrolling(), false)
    local last = {}
    for _, e in ipairs(events) do last[e] = (last[e] or 0) + 1 end
    check(case[1] .. " reached the bottom once", last[SCROLL_TO_BOTTOM], 1)
    check(case[1] .. " ended once", last[AUTOSCROLL_ENDED], 1)
    check(case[1] .. " ends with the end", events[#events], AUTOSCROLL_ENDED)
end
view:scrollToPercentVertical(0, 0.5, false)
frames(1, 0.25)
near("percent scroll halfway", view:getInnerContainerPosition().y, -200)
view:stopAutoScroll()
frames(1, 0.25)
near("stopped stays", view:getInnerContainerPosition().y, -200)
view:scrollToTop(0, false)
near("a scroll of no time arrives at once", view:getInnerContainerPosition().y, -400)
check("and tells the top", events[#events - 1], SCROLL_TO_TOP)

-- Switches and scroll bar state.
for _, case in ipairs({
    {"bounce", "setBounceEnabled", "isBounceEnabled", false, true},
    {"inertia", "setInertiaScrollEnabled", "isInertiaScrollEnabled", true, false},
    {"bar", "setScrollBarEnabled", "isScrollBarEnabled", true, false},
    {"bar auto-hide", "setScrollBarAutoHideEnabled", "isScrollBarAutoHideEnabled", true, false},
    {"bar auto-hide time", "setScrollBarAutoHideTime", "getScrollBarAutoHideTime", 0.2, 1.5},
    {"bar width", "setScrollBarWidth", "getScrollBarWidth", 4, 7},
    {"bar opacity (a byte)", "setScrollBarOpacity", "getScrollBarOpacity", 100, 300, 44},
    {"touch time threshold", "setTouchTotalTimeThreshold", "getTouchTotalTimeThreshold", 0.5, 0.25},
}) do
    local getter = view[case[3]]
    if type(case[4]) == "number" then near(case[1] .. " default", getter(view), case[4]) else check(case[1] .. " default", getter(view), case[4]) end
    check(case[1] .. " setter returns the receiver", rawequal(view[case[2]](view, case[5]), view), true)
    if type(case[5]) == "number" then near(case[1], getter(view), case[6] or case[5]) else check(case[1], getter(view), case[5]) end
end
local color = view:getScrollBarColor()
check("bar colour default", color.r .. "," .. color.g .. "," .. color.b, "52,65,87")
view:setScrollBarColor({r = 1, g = 2, b = 3})
color = view:getScrollBarColor()
check("bar colour", color.r .. "," .. color.g .. "," .. color.b, "1,2,3")
at("vertical bar corner default", view:getScrollBarPositionFromCornerForVertical(), 2, 2)
view:setScrollBarPositionFromCorner({x = 5, y = 6})
at("vertical bar corner", view:getScrollBarPositionFromCornerForVertical(), 5, 6)
at("horizontal bar corner", view:getScrollBarPositionFromCornerForHorizontal(), 5, 6)
view:setScrollBarPositionFromCornerForHorizontal({x = 1, y = 9})
at("horizontal bar corner alone", view:getScrollBarPositionFromCornerForHorizontal(), 1, 9)
check("not scrolling", view:isScrolling(), false)
view:setStrictAngleControlEnabled(true)
view:interruptTouchStatus()

-- A list of five items: margin 5, paddings left 4, top 10, right 6, bottom 8, centred across.
local list = ccui.ListView:create()
list:setContentSize({width = 100, height = 200})
list:setItemsMargin(5)
list:setPadding(4, 10, 6, 8)
list:setGravity(2)
scene:addChild(list)
check("an empty list has no items", #list:getItems(), 0)
local items = {sized(20, 30), sized(40, 50), sized(60, 20, 0, 0), sized(30, 40), sized(50, 60)}
for _, item in ipairs(items) do list:pushBackCustomItem(item) end
list:doLayout()
local positions = {{49, 213}, {49, 168}, {19, 118}, {49, 93}, {49, 38}}
for i, p in ipairs(positions) do
    local x, y = items[i]:getPosition()
    at("list item " .. i, {x = x, y = y}, p[1], p[2])
end
near("container height", list:getInnerContainerSize().height, 238)
near("container top-aligned", list:getInnerContainerPosition().y, -38)
for _, case in ipairs({{0, 14}, {1, 84}, {2, 49}}) do
    list:setGravity(case[1])
    list:doLayout()
    near("gravity " .. case[1], items[1]:getPositionX(), case[2])
end
local got = list:getItems()
check("items in order", #got == 5 and rawequal(got[1], items[1]) and rawequal(got[5], items[5]), true)
check("index of an item", list:getIndex(items[3]), 2)
check("index of a stranger", list:getIndex(sized(1, 1)), -1)
check("item by index", rawequal(list:getItem(1), items[2]), true)
check("no item past the end", list:getItem(9), nil)
check("centre item", rawequal(list:getCenterItemInCurrentView(), items[3]), true)
check("topmost item", rawequal(list:getTopmostItemInCurrentView(), items[1]), true)
check("closest to a container point", rawequal(list:getClosestItemToPosition({x = 49, y = 40}, {x = 0.5, y = 0.5}), items[5]), true)
list:jumpToItem(4, {x = 0.5, y = 0.5}, {x = 0.5, y = 0.5})
near("jump to the last item may leave the bounds", list:getInnerContainerPosition().y, 62)
list:setMagneticAllowedOutOfBoundary(false)
list:jumpToItem(4, {x = 0.5, y = 0.5}, {x = 0.5, y = 0.5})
near("or stays inside them", list:getInnerContainerPosition().y, 0)
list:jumpToItem(0, {x = 0.5, y = 1}, {x = 0.5, y = 1})
near("first item's top at the view's top", list:getInnerContainerPosition().y, -28)
list:jumpToTop()
list:scrollToItem(2, {x = 0.5, y = 0.5}, {x = 0.5, y = 0.5}, 0.5)
frames(3, 0.25)
near("scrolled to the middle item", list:getInnerContainerPosition().y, -28)
list:setScrollDuration(0.5)
list:scrollToItem(4, {x = 0.5, y = 0}, {x = 0.5, y = 0})
frames(3, 0.25)
near("scrolled over the scroll duration", list:getInnerContainerPosition().y, -8)

-- Item operations: indices outside the list are refused.
list:removeItem(7)
list:removeItem(-1)
check("removal past the end refused", #list:getItems(), 5)
local extra = sized(10, 10)
list:insertCustomItem(extra, 6)
check("insertion past the end refused", list:getIndex(extra), -1)
list:insertCustomItem(extra, 0)
check("inserted first", list:getIndex(extra) .. list:getIndex(items[1]), "01")
list:setCurSelectedIndex(3)
list:setCurSelectedIndex(9)
check("selection outside refused", list:getCurSelectedIndex(), 3)
list:removeItem(0)
check("selection follows a removal", list:getCurSelectedIndex(), 2)
list:removeLastItem()
check("last removed", #list:getItems() .. tostring(rawequal(list:getItem(3), items[4])), "4true")
list:removeAllItems()
check("all removed", #list:getItems() .. list:getCurSelectedIndex(), "0-1")
local models = ccui.ListView:create()
local model = ccui.Layout:create()
model:setTag(7)
models:setItemModel(model)
models:pushBackDefaultItem()
models:insertDefaultItem(0)
models:insertDefaultItem(5)
local made = models:getItems()
check("default items", #made .. tolua.type(made[1]) .. made[2]:getTag(), "2ccui.Layout7")
check("a default item is a copy", rawequal(made[1], model), false)
local mixed = ccui.ListView:create()
mixed:pushBackCustomItem(ccui.Layout:create())
mixed:pushBackCustomItem(ccui.Widget:create())
made = mixed:getItems()
check("items under their classes", tolua.type(made[1]) .. " " .. tolua.type(made[2]), "ccui.Layout ccui.Widget")
mixed:addChild(ccui.Widget:create())
check("a child given to the list is an item", #mixed:getItems(), 3)
mixed:removeChild(made[1])
check("a child taken away leaves the items", #mixed:getItems() .. mixed:getIndex(made[2]), "20")

-- A horizontal list from the left, at the bottom.
local row = ccui.ListView:create()
row:setDirection(HORIZONTAL)
row:setContentSize({width = 100, height = 50})
row:setGravity(4)
row:setItemsMargin(2)
local r1, r2 = sized(30, 10), sized(80, 20, 0, 0)
row:pushBackCustomItem(r1)
row:pushBackCustomItem(r2)
row:doLayout()
at("row first", {x = r1:getPositionX(), y = r1:getPositionY()}, 15, 5)
at("row second", {x = r2:getPositionX(), y = r2:getPositionY()}, 32, 0)
near("row container width", row:getInnerContainerSize().width, 112)

-- Magnetic and padding getters.
for _, case in ipairs({
    {"setMagneticType", "getMagneticType", 3}, {"setScrollDuration", "getScrollDuration", 0.75},
    {"setLeftPadding", "getLeftPadding", 1}, {"setTopPadding", "getTopPadding", 2},
    {"setRightPadding", "getRightPadding", 3}, {"setBottomPadding", "getBottomPadding", 4},
    {"setItemsMargin", "getItemsMargin", 9},
}) do
    row[case[1]](row, case[3])
    near(case[2], row[case[2]](row), case[3])
end
check("magnetic out of bounds", row:getMagneticAllowedOutOfBoundary(), true)

-- Pages: three of them, 300 x 200 each.
local pages = ccui.PageView:create()
pages:setContentSize({width = 300, height = 200})
scene:addChild(pages)
check("no page", pages:getCurrentPageIndex(), -1)
local sheets = {}
for i = 1, 3 do
    sheets[i] = ccui.Layout:create()
    pages:addPage(sheets[i])
end
check("pages take the view's size", sheets[2]:getContentSize().width .. "x" .. sheets[2]:getContentSize().height, "300x200")
check("first page current", pages:getCurrentPageIndex(), 0)
local turns = {}
pages:addEventListener(function(sender, event)
    turns[#turns + 1] = event
    if not rawequal(sender, pages) then fail("page sender", tolua.type(sender)) end
end)
pages:scrollToPage(2)
check("index at once", pages:getCurrentPageIndex(), 2)
frames(4, 0.1)
near("at the third page", pages:getInnerContainerPosition().x, -600)
check("one turning event", table.concat(turns, " "), "0")
pages:scrollToPage(1, 0)
near("at once with no time", pages:getInnerContainerPosition().x, -300)
check("another turning event", #turns, 2)
pages:setCurrentPageIndex(0)
near("set index jumps", pages:getInnerContainerPosition().x, 0)
check("without an event", #turns, 2)
pages:scrollToItem(9)
check("past the end goes to the last page", pages:getCurrentPageIndex(), 2)
frames(4, 0.1)
near("last page", pages:getInnerContainerPosition().x, -600)
pages:removePageAtIndex(7)
check("removal past the end refused", #pages:getItems(), 3)
pages:removePage(sheets[3])
check("removed page", #pages:getItems() .. pages:getCurrentPageIndex(), "21")
local fresh = ccui.Layout:create()
pages:insertPage(fresh, 0)
check("inserted page", pages:getIndex(fresh) .. #pages:getItems(), "03")
pages:removeAllPages()
check("no pages left", #pages:getItems() .. pages:getCurrentPageIndex(), "0-1")

-- Indicator state.
check("no indicator", pages:getIndicatorEnabled(), false)
pages:setIndicatorEnabled(true)
check("indicator", pages:getIndicatorEnabled(), true)
at("indicator anchor default", pages:getIndicatorPositionAsAnchorPoint(), 0.5, 0.1)
at("indicator position", pages:getIndicatorPosition(), 150, 20)
pages:setIndicatorPosition({x = 30, y = 50})
at("indicator anchor from position", pages:getIndicatorPositionAsAnchorPoint(), 0.1, 0.25)
pages:setIndicatorPositionAsAnchorPoint({x = 1, y = 1})
at("indicator position from anchor", pages:getIndicatorPosition(), 300, 200)
pages:setIndicatorSelectedIndexOpacity(511)
pages:setIndicatorIndexNodesOpacity(7)
check("indicator opacities", pages:getIndicatorSelectedIndexOpacity() .. "," .. pages:getIndicatorIndexNodesOpacity(), "255,7")
local c = pages:getIndicatorSelectedIndexColor()
check("selected colour default", c.r .. "," .. c.g .. "," .. c.b, "100,100,255")
pages:setIndicatorIndexNodesColor({r = 9, g = 8, b = 7})
c = pages:getIndicatorIndexNodesColor()
check("index colour", c.r .. "," .. c.g .. "," .. c.b, "9,8,7")
pages:setIndicatorSpaceBetweenIndexNodes(12)
pages:setIndicatorIndexNodesScale(0.5)
check("space and scale", pages:getIndicatorSpaceBetweenIndexNodes() .. "," .. pages:getIndicatorIndexNodesScale(), "12,0.5")
pages:setIndicatorIndexNodesTexture("dot.png")
pages:setIndicatorIndexNodesTexture("dot.png", 1)
pages:setIsListenAllScrollEvent(true)
pages:setAutoScrollStopEpsilon(0.5)
pages:setIndicatorEnabled(false)
check("indicator gone", pages:getIndicatorEnabled(), false)

-- Error forms.
raises("interrupt with an argument", count_error("ccui.ScrollView:interruptTouchStatus", 1, 0),
       view.interruptTouchStatus, view, 1)
raises("constructor count", count_error("ccui.ScrollView:ScrollView", 1, 0), ccui.ScrollView.new, ccui.ScrollView, 1)
raises("list constructor count", count_error("ccui.ListView:ListView", 2, 0), ccui.ListView.new, ccui.ListView, 1, 2)
raises("static create count", count_error("ccui.ListView:create", 1, 0, true), ccui.ListView.create, ccui.ListView, 1)
raises("scroll with a string time", "invalid arguments in function 'lua_cc_ui_ScrollView_scrollToTop'",
       view.scrollToTop, view, "x", true)
raises("scrollToItem without points", count_error("ccui.ListView:scrollToItem", 3, 3),
       list.scrollToItem, list, 1, 5, {x = 0, y = 0})
raises("scrollToPage with a string time", count_error("ccui.PageView:scrollToPage", 2, 1),
       pages.scrollToPage, pages, 1, "x")
raises("indicator texture type", "invalid arguments in function 'lua_cc_ui_PageView_setIndicatorIndexNodesTexture'",
       pages.setIndicatorIndexNodesTexture, pages, "dot.png", {})
raises("indicator texture count", count_error("ccui.PageView:setIndicatorIndexNodesTexture", 0, 1),
       pages.setIndicatorIndexNodesTexture, pages)
raises("listen-all count", count_error("ccui.PageView", 0, 1), pages.setIsListenAllScrollEvent, pages)
raises("listen-all argument", "invalid arguments in function 'lua_cc_ui_PageView_setIsListenAllScrollEvent'",
       pages.setIsListenAllScrollEvent, pages, {})
raises("item of a string", "invalid arguments in function 'lua_cc_ui_ListView_getItem'", list.getItem, list, {})
raises("scroll listener count", "'addEventListener' function of ScrollView has wrong number of arguments: 0, was expecting 1\n",
       view.addEventListener, view)
raises("list listener count", "'addEventListener' function of ListView has wrong number of arguments: 2, was expecting 1\n",
       list.addEventListener, list, print, print)
raises("list scroll listener count",
       "'addScrollViewEventListener' function of ListView has wrong number of arguments: 0, was expecting 1\n",
       list.addScrollViewEventListener, list)
raises("page listener count", "'addEventListener' function of PageView has wrong number of arguments: 0, was expecting 1\n",
       pages.addEventListener, pages)
local ok, err = pcall(view.jumpToTop, ccui.Layout:create())
check("receiver of another class", not ok and tostring(err):find("lua_cc_ui_ScrollView_jumpToTop", 1, true) ~= nil, true)

-- The list's scroll events reach its scroll listener; a handler may remove items of its own list.
local heard = {}
local lister = ccui.ListView:create()
lister:setContentSize({width = 50, height = 50})
for _ = 1, 4 do lister:pushBackCustomItem(sized(50, 40)) end
scene:addChild(lister)
lister:addScrollViewEventListener(function(sender, event)
    heard[#heard + 1] = event
    if event == AUTOSCROLL_ENDED then sender:removeItem(0) sender:removeItem(10) end
end)
lister:scrollToBottom(0.5, true)
frames(3, 0.25)
check("the list heard its scroll end", heard[#heard], AUTOSCROLL_ENDED)
check("and removed an item", #lister:getItems(), 3)

-- A handler that scrolls its own view again from every event never runs inside itself: what it
-- raises comes once it has returned (one of each kind, in the order raised), and what those
-- deliveries raise comes the next frame, so the frames go on.
local again = ccui.ScrollView:create()
again:setContentSize({width = 100, height = 100})
again:setInnerContainerSize({width = 100, height = 1000})
scene:addChild(again)
local calls, depth, deepest, n = {}, 0, 0, 0
again:addEventListener(function(sender, event)
    depth = depth + 1
    deepest = math.max(deepest, depth)
    calls[#calls + 1] = event
    n = n + 1
    sender:jumpToPercentVertical(n % 100)
    depth = depth - 1
end)
again:jumpToPercentVertical(50)
check("scroll handlers never nest", deepest, 1)
check("the jump's events, each followed by what its handler raised",
      table.concat(calls, " "), table.concat({SCROLLING, SCROLLING, CONTAINER_MOVED, CONTAINER_MOVED, SCROLLING,
                                              CONTAINER_MOVED}, " "))
frames(3, 1 / 60)
check("two a frame after it", #calls, 12)
near("the view went on scrolling", again:getScrolledPercentVertical(), 12)

-- Likewise a page handler that turns its view at once from its own turning.
local turner = ccui.PageView:create()
turner:setContentSize({width = 100, height = 100})
for _ = 1, 3 do turner:addPage(ccui.Layout:create()) end
scene:addChild(turner)
local turned, turnDepth, turnDeepest = {}, 0, 0
turner:addEventListener(function(sender, event)
    turnDepth = turnDepth + 1
    turnDeepest = math.max(turnDeepest, turnDepth)
    turned[#turned + 1] = sender:getCurrentPageIndex()
    sender:scrollToPage(#turned % 3, 0)
    turnDepth = turnDepth - 1
end)
turner:scrollToPage(1, 0)
check("page handlers never nest", turnDeepest, 1)
check("the turn, then the one its handler made", table.concat(turned, " "), "1 1")
frames(3, 1 / 60)
check("one turn a frame after it", table.concat(turned, " "), "1 1 2 0 1")

scene:removeAllChildren()
director:mainLoop(0)
checks.finish("ui_scroll")
