-- Module "ccui": widgets, layouts with their parameters, the layout component, the helper's
-- searches, focus, the hand-written listener and margin rows, and the rows' error forms.
-- Touches injected through the view: touch.lua (tests/bindings/test_ui_touch.cpp).
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local function sized(w, h, ax, ay, name)
    local widget = ccui.Widget:create()
    widget:setContentSize({width = w, height = h})
    if ax then widget:setAnchorPoint({x = ax, y = ay}) end
    if name then widget:setName(name) end
    return widget
end

local function linear(widget, gravity, margin)
    local p = ccui.LinearLayoutParameter:create()
    p:setGravity(gravity)
    p:setMargin(margin)
    widget:setLayoutParameter(p)
    return widget
end

local function at(name, widget, x, y)
    local px, py = widget:getPosition()
    near(name .. " x", px, x)
    near(name .. " y", py, y)
end

-- Classes, constructors and the run-time class of what the rows push.
for _, case in ipairs({
    {"Widget create", ccui.Widget:create(), "ccui.Widget"},
    {"Widget new", ccui.Widget:new(), "ccui.Widget"},
    {"Layout create", ccui.Layout:create(), "ccui.Layout"},
    {"Layout createInstance", ccui.Layout:createInstance(), "ccui.Layout"},
    {"HBox create", ccui.HBox:create(), "ccui.HBox"},
    {"HBox create size", ccui.HBox:create({width = 5, height = 5}), "ccui.HBox"},
    {"VBox new", ccui.VBox:new(), "ccui.VBox"},
    {"RelativeBox create", ccui.RelativeBox:create({width = 1, height = 1}), "ccui.RelativeBox"},
    {"LayoutComponent create", ccui.LayoutComponent:create(), "ccui.LayoutComponent"},
    {"LayoutParameter new", ccui.LayoutParameter:new(), "ccui.LayoutParameter"},
    {"LinearLayoutParameter create", ccui.LinearLayoutParameter:create(), "ccui.LinearLayoutParameter"},
    {"RelativeLayoutParameter create", ccui.RelativeLayoutParameter:create(), "ccui.RelativeLayoutParameter"},
    {"VBox clone", ccui.VBox:create():clone(), "ccui.VBox"},
}) do
    check("class " .. case[1], tolua.type(case[2]), case[3])
end
check("Helper has no constructor", ccui.Helper.new, nil)
check("box layout types", ccui.HBox:create():getLayoutType() .. ccui.VBox:create():getLayoutType() ..
      ccui.RelativeBox:create():getLayoutType() .. ccui.Layout:create():getLayoutType(), "2130")
check("box initWithSize", ccui.VBox:new():initWithSize({width = 3, height = 4}), true)

-- A vertical layout of three widgets with margins, placed at the next visit.
local column = ccui.VBox:create({width = 200, height = 300})
scene:addChild(column)
local w1 = linear(sized(20, 10), 0, {left = 5, top = 10})
local w2 = linear(sized(40, 20, 0, 0), 3, {right = 8, top = 4, bottom = 6})
local w3 = linear(sized(30, 30), 6, {})
column:addChild(w1)
column:addChild(w2)
column:addChild(w3)
at("vertical before the visit", w1, 0, 0)
director:mainLoop(0)
at("vertical first (left)", w1, 15, 285)
at("vertical second (right)", w2, 152, 256)
at("vertical third (centre)", w3, 100, 235)
-- A horizontal row: the next child starts at the previous right edge and margin.
local row = ccui.HBox:create({width = 100, height = 50})
local h1 = linear(sized(20, 10, 0, 0), 0, {left = 3})
local h2 = linear(sized(10, 10), 4, {left = 2, bottom = 1})
row:addChild(h1)
row:addChild(h2)
row:forceDoLayout()
at("horizontal first (top)", h1, 3, 40)
at("horizontal second (bottom)", h2, 30, 6)
-- Changing a margin asks for a new layout, applied on the next visit.
local p1 = w1:getLayoutParameter()
check("parameter class", tolua.type(p1), "ccui.LinearLayoutParameter")
p1:setMargin({left = 25, top = 10})
w1:setLayoutParameter(p1)
director:mainLoop(0)
at("vertical after a new margin", w1, 35, 285)
local bare = ccui.Widget:create()
ccui.VBox:create():addChild(bare)
check("a child without a parameter gets one", tolua.type(bare:getLayoutParameter()), "ccui.LinearLayoutParameter")

-- A relative layout: one child against the parent, two beside it (one added before it).
local panel = ccui.RelativeBox:create({width = 200, height = 100})
local function relative(widget, align, name, to, margin)
    local p = ccui.RelativeLayoutParameter:create()
    p:setAlign(align)
    if name then p:setRelativeName(name) end
    if to then p:setRelativeToWidgetName(to) end
    p:setMargin(margin or {})
    widget:setLayoutParameter(p)
    panel:addChild(widget)
    return widget
end
local beside = relative(sized(20, 10), 17, nil, "a", {left = 4})
local anchorA = relative(sized(40, 20), 1, "a", nil, {left = 10, top = 5})
local below = relative(sized(20, 10), 19, nil, "a")
panel:forceDoLayout()
at("relative top-left of parent", anchorA, 30, 85)
at("relative right of a, centred", beside, 64, 85)
at("relative below a, left-aligned", below, 20, 70)

-- Percent sizes and positions follow the parent's size.
local parent = ccui.Layout:create()
parent:setContentSize({width = 200, height = 100})
local child = ccui.Widget:create()
parent:addChild(child)
child:setSizeType(1)
child:setSizePercent({x = 0.5, y = 0.25})
child:setPositionType(1)
child:setPositionPercent({x = 0.5, y = 0.5})
local size = child:getContentSize()
check("percent size", size.width .. "x" .. size.height, "100x25")
at("percent position", child, 100, 50)
parent:setContentSize({width = 400, height = 200})
size = child:getContentSize()
check("percent size after resize", size.width .. "x" .. size.height, "200x50")
at("percent position after resize", child, 200, 100)
check("size type", child:getSizeType(), 1)
near("size percent", child:getSizePercent().y, 0.25)
local absolute = sized(50, 20)
parent:addChild(absolute)
near("absolute size percent", absolute:getSizePercent().x, 0.125)
absolute:updateSizeAndPosition({width = 100, height = 100})
near("absolute size percent against a given size", absolute:getSizePercent().x, 0.5)

-- The helper's searches through three levels; the dot form counts the root as the class slot.
local root = ccui.Layout:create()
local level1, level2, leaf = ccui.Layout:create(), ccui.Widget:create(), ccui.Widget:create()
root:addChild(level1)
level1:addChild(level2)
level2:addChild(leaf)
leaf:setName("b")
leaf:setTag(42)
leaf:setActionTag(7)
check("seek by name", rawequal(ccui.Helper:seekWidgetByName(root, "b"), leaf), true)
check("seek by tag", rawequal(ccui.Helper:seekWidgetByTag(root, 42), leaf), true)
check("seek by action tag", rawequal(ccui.Helper:seekActionWidgetByActionTag(root, 7), leaf), true)
check("seek missing", ccui.Helper:seekWidgetByName(root, "nobody"), nil)
check("seek from nil", ccui.Helper:seekWidgetByTag(nil, 42), nil)
raises("seek with a dot", count_error("ccui.Helper:seekWidgetByName", 1, 2, true),
       ccui.Helper.seekWidgetByName, root, "b")
check("utf-8 substring", ccui.Helper:getSubStringOfUTF8String("añb€c", 1, 3), "ñb€")
check("utf-8 substring past the end", ccui.Helper:getSubStringOfUTF8String("ab", 5, 1), "")
local inset = ccui.Helper:restrictCapInsetRect({x = -5, y = 2, width = 50, height = 4}, {width = 20, height = 10})
check("restricted cap insets", inset.x .. "," .. inset.y .. "," .. inset.width .. "," .. inset.height, "0,2,20,4")
check("helper static rows return the class table", rawequal(ccui.Helper:doLayout(nil), ccui.Helper), true)

-- Clone: the receiver's class, its state and its widget children; a distinct object.
local model = ccui.HBox:create({width = 60, height = 30})
model:setName("model")
model:setTag(5)
model:setEnabled(false)
model:setBackGroundColorOpacity(99)
linear(model, 4, {left = 1, top = 2, right = 3, bottom = 4})
local kid = sized(5, 5, nil, nil, "kid")
model:addChild(kid)
local copy = model:clone()
check("clone class", tolua.type(copy), "ccui.HBox")
check("clone is new", rawequal(copy, model), false)
check("clone state", copy:getName() .. copy:getTag() .. tostring(copy:isEnabled()) .. copy:getBackGroundColorOpacity(),
      "model5false99")
check("clone size", copy:getContentSize().width, 60)
check("clone children", copy:getChildrenCount() .. copy:getChildren()[1]:getName(), "1kid")
check("clone child is new", rawequal(copy:getChildren()[1], kid), false)
check("clone parameter", copy:getLayoutParameter():getGravity() .. copy:getLayoutParameter():getMargin().right, "43")

-- Layout parameters and margins.
local rp = ccui.RelativeLayoutParameter:create()
rp:setRelativeName(12)
rp:setAlign(5)
rp:setMargin({left = 3})
local rc = rp:clone()
check("relative clone class", tolua.type(rc), "ccui.RelativeLayoutParameter")
check("relative clone is new", rawequal(rc, rp), false)
check("relative clone values", rc:getRelativeName() .. rc:getAlign() .. rc:getLayoutType(), "1252")
local margin = rc:getMargin()
check("margin table", margin.left .. margin.top .. margin.right .. margin.bottom, "3000")
margin.left = 99
check("margin table is a copy", rc:getMargin().left, 3)
check("margin rows return nothing", select("#", rp:setMargin({top = 1})), 0)

-- Background settings; bytes keep their low 8 bits.
local panelBg = ccui.Layout:create()
panelBg:setBackGroundColorOpacity(300)
check("opacity 300", panelBg:getBackGroundColorOpacity(), 44)
panelBg:setBackGroundImageOpacity(-1)
check("opacity -1", panelBg:getBackGroundImageOpacity(), 255)
panelBg:setBackGroundColor({r = 1, g = 2, b = 3}, {r = 4, g = 5, b = 6})
check("gradient colours", panelBg:getBackGroundStartColor().g .. panelBg:getBackGroundEndColor().b, "26")
panelBg:setBackGroundColor({r = 7, g = 8, b = 9})
check("solid colour", panelBg:getBackGroundColor().r, 7)
panelBg:setBackGroundImage("missing.png")
local file = panelBg:getRenderFile()
check("render file", file.file .. "/" .. file.type .. "/" .. file.plist, "missing.png/0/")
check("missing image has no size", panelBg:getBackGroundImageTextureSize().width, 0)

-- The layout component against its parent's size.
local holder = cc.Node:create()
holder:setContentSize({width = 400, height = 300})
local placed = cc.Node:create()
placed:setContentSize({width = 100, height = 50})
holder:addChild(placed)
local component = ccui.LayoutComponent:bindLayoutComponent(placed)
check("component class", tolua.type(component), "ccui.LayoutComponent")
check("component bound once", rawequal(ccui.LayoutComponent:bindLayoutComponent(placed), component), true)
check("component of nil", ccui.LayoutComponent:bindLayoutComponent(nil), nil)
component:setHorizontalEdge(2)
component:setRightMargin(10)
component:setVerticalEdge(2)
component:setTopMargin(20)
at("component right/top edges", placed, 290, 230)
component:setPercentWidthEnabled(true)
component:setPercentWidth(0.5)
at("component percent width", placed, 190, 230)
check("component width", component:getSizeWidth(), 200)
component:setStretchHeightEnabled(true)
component:setBottomMargin(30)
check("component stretched height", component:getSizeHeight(), 250)
at("component stretched", placed, 190, 30)
holder:setContentSize({width = 800, height = 300})
ccui.Helper:doLayout(holder)
check("component follows the parent", component:getSizeWidth(), 400)
component:setPercentOnlyEnabled(true)
component:setPositionPercentXEnabled(true)
component:setPositionPercentX(0.25)
at("component percent only", placed, 200, 30)
component:setPosition({x = 50, y = 60})
near("component margin from a position", component:getLeftMargin(), 50)
near("component percent from a position", component:getPositionPercentY(), 0.2)

-- Focus: navigation inside a column, loop focus, and focus listeners with their Lua handlers.
local seen = {}
local focus = cc.EventListenerFocus:create()
focus:registerScriptHandler(function(lost, got)
    seen[#seen + 1] = (lost and lost:getName() or "nil") .. ">" .. (got and got:getName() or "nil") ..
                      ":" .. (got and tolua.type(got) or "")
end)
local dispatcher = director:getEventDispatcher()
dispatcher:addEventListenerWithFixedPriority(focus, 1)
local copied = focus:clone()
dispatcher:addEventListenerWithFixedPriority(copied, 2)
local menu = ccui.VBox:create({width = 50, height = 90})
local f1, f2, f3 = sized(10, 10, nil, nil, "f1"), sized(10, 10, nil, nil, "f2"), sized(10, 10, nil, nil, "f3")
menu:addChild(f1)
menu:addChild(f2)
menu:addChild(f3)
f1:requestFocus()
check("focused widget", rawequal(ccui.Widget:getCurrentFocusedWidget(), f1), true)
check("focus moves down", rawequal(f1:findNextFocusedWidget(3, f1), f2), true)
check("focus stays at the end", rawequal(f3:findNextFocusedWidget(3, f3), f3), true)
check("focus across the column does not move", rawequal(f2:findNextFocusedWidget(1, f2), f2), true)
menu:setLoopFocus(true)
check("loop focus wraps", rawequal(f3:findNextFocusedWidget(3, f3), f1), true)
f2:requestFocus()
check("focus flags", tostring(f1:isFocused()) .. tostring(f2:isFocused()), "falsetrue")
dispatcher:dispatchEvent(cc.EventFocus:new(f2, f3))
check("focus handlers (listener and its clone)", table.concat(seen, " "),
      "nil>f1:ccui.Widget nil>f1:ccui.Widget f1>f2:ccui.Widget f1>f2:ccui.Widget f2>f3:ccui.Widget f2>f3:ccui.Widget")
dispatcher:removeEventListener(focus)
dispatcher:removeEventListener(copied)
f2:setFocused(false)
check("no focused widget", ccui.Widget:getCurrentFocusedWidget(), nil)

-- Listener handlers live while their widget lives, and go with it (replaced ones too).
local weak = setmetatable({}, {__mode = "k"})
do
    local widget = ccui.Widget:create()
    local first, second = function() end, function() end
    weak[first], weak[second] = true, true
    widget:addTouchEventListener(first)
    widget:addTouchEventListener(second)
    widget:addClickEventListener(function() end)
    check("listener rows return nothing", select("#", widget:addClickEventListener(second)), 0)
    scene:addChild(widget)
    director:mainLoop(0)
    collectgarbage("collect")
    local alive = 0
    for _ in pairs(weak) do alive = alive + 1 end
    check("handlers kept while the widget lives", alive, 2)
    widget:removeFromParent()
end
director:mainLoop(0)
collectgarbage("collect")
check("handlers released with the widget", next(weak), nil)

-- Error forms: counts, conversions, receivers, static overloads and the hand-written rows.
local w = ccui.Widget:create()
local layout = ccui.Layout:create()
rp = ccui.RelativeLayoutParameter:create()
raises("method count", count_error("ccui.Widget:interruptClickModel", 1, 0), w.interruptClickModel, w, 1)
raises("invalid argument", "invalid arguments in function 'lua_cc_ui_Widget_setEnabled'", w.setEnabled, w, {})
raises("hitTest with a table point", "invalid arguments in function 'lua_cc_ui_Widget_hitTest'",
       w.hitTest, w, {x = 0, y = 0}, nil, {x = 0, y = 0, z = 0})
local target = sized(10, 10)
target:setPosition({x = 100, y = 100})
check("hitTest inside", target:hitTest({x = 96, y = 104}, nil, nil), true)
check("hitTest outside", target:hitTest({x = 106, y = 100}, nil, nil), false)
raises("updateSizeAndPosition with a string", count_error("ccui.Widget:updateSizeAndPosition", 1, 0),
       w.updateSizeAndPosition, w, "x")
raises("box create with a number", count_error("ccui.HBox:create", 1, 0, "overloads"), ccui.HBox.create, ccui.HBox, 5)
raises("static create count", count_error("ccui.Layout:create", 1, 0, true), ccui.Layout.create, ccui.Layout, 1)
raises("one-colour background with a number", count_error("ccui.Layout:setBackGroundColor", 1, 1),
       layout.setBackGroundColor, layout, 5)
raises("background image type", "invalid arguments in function 'lua_cc_ui_Layout_setBackGroundImage'",
       layout.setBackGroundImage, layout, "a.png", {})
raises("copyProperties with a widget", "invalid arguments in function 'lua_cc_ui_LayoutParameter_copyProperties'",
       rp.copyProperties, rp, w)
raises("constructor count", count_error("ccui.Layout:Layout", 1, 0), ccui.Layout.new, ccui.Layout, 1)
raises("touch listener count",
       "'addTouchEventListener' function of Widget has wrong number of arguments: 0, was expecting 1\n",
       w.addTouchEventListener, w)
raises("click listener count",
       "'addClickEventListener' function of Widget has wrong number of arguments: 2, was expecting 1\n",
       w.addClickEventListener, w, print, print)
raises("getMargin count", "'getMargin' function of LayoutParameter has wrong number of arguments: 1, was expecting 0\n",
       rp.getMargin, rp, 1)
check("setMargin with a number", pcall(rp.setMargin, rp, 5), false)
raises("focus create count", checks.plain_count_error("cc.EventListenerFocus:create", 1, 0),
       cc.EventListenerFocus.create, cc.EventListenerFocus, 1)
local ok, err = pcall(w.setEnabled, cc.Node:create(), true)
check("receiver of another class", not ok and tostring(err):find("lua_cc_ui_Widget_setEnabled", 1, true) ~= nil, true)

scene:removeAllChildren()
director:mainLoop(0)
checks.finish("ui")
