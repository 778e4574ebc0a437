-- Taps and input-method text through the view on selection widgets and a text field: a check
-- box toggles, a radio group switches its selection firing each event once, a tab header selects
-- its tab, and a text field attached by a tap takes injected text within its limit. Run by
-- tests/bindings/test_ui_touch.cpp, which provides inject_touch, inject_ime_text,
-- inject_ime_delete and step; returns the failures, one a line.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local height = director:getWinSize().height

-- A tap at a world point; the frame after it lets the widgets' updates run.
local function tap(x, y)
    inject_touch(0, {1, x, height - y})
    inject_touch(2, {1, x, height - y})
    step()
    step()
end
local function settle() step() step() end

local log = {}
local function take()
    local text = table.concat(log, " ")
    log = {}
    return text
end

-- A widget of 40 x 20 centred at (x, y).
local function placed(widget, x, y)
    widget:ignoreContentAdaptWithSize(false)
    widget:setContentSize({width = 40, height = 20})
    widget:setPosition({x = x, y = y})
    widget:setTouchEnabled(true)
    scene:addChild(widget)
    return widget
end

-- A check box toggles on each tap that ends on it.
local box = placed(ccui.CheckBox:create(), 50, 50)
box:addEventListener(function(sender, event)
    log[#log + 1] = tolua.type(sender) .. ":" .. event
end)
tap(50, 50)
check("first tap selects", take() .. "/" .. tostring(box:isSelected()), "ccui.CheckBox:0/true")
tap(50, 50)
check("second tap unselects", take() .. "/" .. tostring(box:isSelected()), "ccui.CheckBox:1/false")
tap(150, 50)
check("a tap beside it", take(), "")

-- A radio group: each tap on another button selects it; the group tells once, the buttons once each.
local group = ccui.RadioButtonGroup:create()
scene:addChild(group)
local radios = {}
for i = 1, 3 do
    radios[i] = placed(ccui.RadioButton:create(), 50 + 60 * i, 150)
    radios[i]:addEventListener(function(button, event)
        log[#log + 1] = "b" .. i .. ":" .. event .. ":" .. tostring(rawequal(button, radios[i]))
    end)
    group:addRadioButton(radios[i])
end
group:addEventListener(function(button, index, event)
    log[#log + 1] = "group:" .. index .. ":" .. event .. ":" .. tolua.type(button)
end)
check("first selected on add", group:getSelectedButtonIndex(), 0)
for _, case in ipairs({
    -- {tapped button, selected index after, events in order}
    {3, 2, "b3:0:true b1:1:true group:2:0:ccui.RadioButton"},
    {3, 2, ""},
    {2, 1, "b2:0:true b3:1:true group:1:0:ccui.RadioButton"},
    {1, 0, "b1:0:true b2:1:true group:0:0:ccui.RadioButton"},
}) do
    tap(50 + 60 * case[1], 150)
    local name = "tap on button " .. case[1]
    check(name, group:getSelectedButtonIndex(), case[2])
    check(name .. " events", take(), case[3])
end
local selected = 0
for i = 1, 3 do if radios[i]:isSelected() then selected = selected + 1 end end
check("one selected", selected, 1)

-- A tap on a tab's header selects that tab.
local tabs = ccui.TabControl:create()
tabs:setContentSize({width = 200, height = 100})
tabs:setAnchorPoint({x = 0, y = 0})
tabs:setPosition({x = 0, y = 200})
scene:addChild(tabs)
for i = 1, 2 do tabs:insertTab(i - 1, ccui.TabHeader:create(), ccui.Layout:create()) end
tap(75, 290) -- the second header: 50..100 x 280..300
check("tab header tap", tabs:getSelectedTabIndex(), 1)
check("its container shows", tostring(tabs:getTabContainer(1):isVisible()) .. tostring(tabs:getTabContainer(0):isVisible()), "truefalse")

-- A text field: a tap attaches it, injected text goes in up to its limit, a line break detaches it.
local field = ccui.TextField:create("name", "Arial", 20)
field:setPosition({x = 300, y = 400})
field:ignoreContentAdaptWithSize(false)
field:setContentSize({width = 100, height = 30})
scene:addChild(field)
field:addEventListener(function(sender, event)
    log[#log + 1] = tolua.type(sender) .. ":" .. event
end)
field:setMaxLengthEnabled(true)
field:setMaxLength(5)
inject_ime_text("lost")
settle()
check("text before the field is attached", field:getString() .. take(), "")
tap(300, 400)
check("a tap attaches", take(), "ccui.TextField:0")
inject_ime_text("héllo wörld")
settle()
check("the limit in characters", field:getString(), "héllo")
check("one insert event", take(), "ccui.TextField:2")
inject_ime_text("x")
settle()
check("full: nothing goes in", field:getString() .. "/" .. take(), "héllo/")
inject_ime_delete()
settle()
check("delete takes the last character", field:getString() .. "/" .. take(), "héll/ccui.TextField:3")
inject_ime_text("\255\254")
settle()
check("invalid UTF-8 refused whole", field:getString() .. "/" .. take(), "héll/")
inject_ime_text("ö\nzz")
settle()
check("a line break ends the input", field:getString() .. "/" .. take(), "héllö/ccui.TextField:1 ccui.TextField:2")
inject_ime_text("z")
settle()
check("detached: nothing goes in", field:getString(), "héllö")
field:setMaxLengthEnabled(false)
field:setCursorEnabled(true)
field:attachWithIME()
field:setCursorPosition(1)
inject_ime_text("e")
settle()
check("at the cursor", field:getString(), "heéllö")
tap(300, 100)
check("a tap elsewhere detaches", take(), "ccui.TextField:0 ccui.TextField:2 ccui.TextField:1")

scene:removeAllChildren()
step()
return table.concat(failures, "\n")
