-- Typed input on edit boxes (the events in order, the mode's characters, the length limit, a
-- multi-line box that grows) and a rich text from XML wrapped into the lines that the C++ side
-- computed from the same font. Run by tests/bindings/test_ui_edit_rich.cpp, which provides
-- inject_touch, inject_ime, step and the wrap globals; returns the failures, one a line.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
step()
local height = director:getWinSize().height

local events = {}
local function take()
    local text = table.concat(events, " ")
    events = {}
    return text
end
local function listen(box, tag)
    box:registerScriptEditBoxHandler(function(name, sender)
        events[#events + 1] = (tag or "") .. name
        check("sender of " .. name, rawequal(sender, box), true)
    end)
end
local function type_in(text)
    inject_ime(text)
    step()
end

-- A one-line box: a tap begins the editing, each typed change is heard, return ends it.
local box = ccui.EditBox:create({width = 200, height = 40}, "")
box:setAnchorPoint({x = 0, y = 0})
box:setPosition({x = 100, y = 100})
scene:addChild(box)
listen(box)
inject_touch(0, {1, 150, height - 120})
inject_touch(2, {1, 150, height - 120})
step()
check("a tap begins", take(), "began")
type_in("ab")
type_in("") -- backspace
type_in("c\nignored")
check("typed input", take(), "changed changed changed ended return")
check("the text typed", box:getText(), "ac")
type_in("z")
check("no input once ended", box:getText() .. take(), "ac")

-- Input goes to the box being edited only; opening another ends the first.
local other = ccui.EditBox:create({width = 100, height = 30}, "")
scene:addChild(other)
listen(other, "other:")
box:openKeyboard()
other:openKeyboard()
check("one box edits at a time", take(), "began ended other:began")
type_in("x")
check("input reaches the other box", box:getText() .. "/" .. other:getText(), "ac/x")
other:closeKeyboard()
take()

-- The mode's characters and the length limit, while typing.
for _, case in ipairs({
    {"numeric", 2, 0, "a1b2.3", "123"},
    {"decimal", 5, 0, "a1.5x", "1.5"},
    {"phone", 3, 0, "+1 (2)x", "+1 (2)"},
    {"any character, cut at four", 6, 4, "h\195\169llo", "h\195\169ll"},
}) do
    local b = ccui.EditBox:create({width = 100, height = 30}, "")
    scene:addChild(b)
    b:setInputMode(case[2])
    b:setMaxLength(case[3])
    b:openKeyboard()
    type_in(case[4])
    check(case[1], b:getText(), case[5])
    b:closeKeyboard()
end
local upper = ccui.EditBox:create({width = 100, height = 30}, "")
scene:addChild(upper)
upper:setInputFlag(4)
upper:openKeyboard()
type_in("abC")
check("all capitals", upper:getText(), "ABC")
upper:closeKeyboard()

-- A multi-line box: return is a new line; it grows up to its line limit and says so.
local notes = ccui.EditBox:create({width = 300, height = 30}, "")
scene:addChild(notes)
notes:setInputMode(0)
notes:setFrameMaxHeightByLineCount(3)
local grown = 0
notes:setScriptEditBoxHeightChangeHandler(function(name, sender)
    grown = grown + 1
    check("height handler event", name, "heightChanged")
    check("height handler sender", rawequal(sender, notes), true)
end)
notes:openKeyboard()
type_in("one")
local oneLine = notes:getContentSize().height
check("one line keeps the height", grown, 0)
type_in("\ntwo")
check("a second line grows the box", grown, 1)
local twoLines = notes:getContentSize().height
check("taller with two lines", twoLines > oneLine, true)
type_in("\nthree\nfour\nfive")
check("grows once more, to the limit", grown, 2)
local limit = notes:getContentSize().height
check("three lines at most", math.abs(limit / twoLines - 1.5) < 1e-3, true)
check("the text keeps every line", notes:getText(), "one\ntwo\nthree\nfour\nfive")
notes:closeKeyboard()

-- A hidden editing view takes no typing (nor backspace nor escape) until it is shown again.
local hidden = ccui.EditBox:create({width = 200, height = 40}, "")
scene:addChild(hidden)
listen(hidden, "h:")
hidden:setText("x")
hidden:openKeyboard()
hidden:hideView()
type_in("ab")
type_in("") -- backspace
check("typing into a hidden view does nothing", hidden:getText() .. "/" .. take(), "x/h:began")
hidden:displayView()
type_in("cd")
type_in("")
check("shown again, typing reaches the box", hidden:getText() .. "/" .. take(), "xc/h:changed h:changed")
hidden:closeKeyboard()
take()

-- UTF-8 of code points.
local function utf8(...)
    local out = {}
    for _, c in ipairs({...}) do
        if c < 0x80 then out[#out + 1] = string.char(c)
        elseif c < 0x800 then out[#out + 1] = string.char(0xC0 + math.floor(c / 0x40), 0x80 + c % 0x40)
        elseif c < 0x10000 then
            out[#out + 1] = string.char(0xE0 + math.floor(c / 0x1000), 0x80 + math.floor(c / 0x40) % 0x40, 0x80 + c % 0x40)
        else
            out[#out + 1] = string.char(0xF0 + math.floor(c / 0x40000), 0x80 + math.floor(c / 0x1000) % 0x40,
                                        0x80 + math.floor(c / 0x40) % 0x40, 0x80 + c % 0x40)
        end
    end
    return table.concat(out)
end
-- Emoji sequences: a family joined by zero-width joiners, a flag (two regional indicators),
-- a thumb with a skin tone, a keycap (digit, variation selector, keycap mark).
local family = utf8(0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467)
local flag = utf8(0x1F1EB, 0x1F1F7)
local thumb = utf8(0x1F44D, 0x1F3FD)
local keycap = utf8(0x31, 0xFE0F, 0x20E3)
local emoji = ccui.EditBox:create({width = 200, height = 40}, "")
scene:addChild(emoji)
emoji:setIsParseRichTextEmoji(true)
emoji:openKeyboard()
type_in("a" .. family .. flag .. thumb .. keycap)
local kept = {"a" .. family .. flag .. thumb, "a" .. family .. flag, "a" .. family, "a"}
for i, want in ipairs(kept) do
    type_in("")
    check("backspace takes one emoji sequence, " .. i, emoji:getText(), want)
end
emoji:closeKeyboard()
emoji:setMaxLength(3)
emoji:setText("x" .. family .. flag .. "yz")
check("the length limit counts a sequence as one", emoji:getText(), "x" .. family .. flag)
emoji:setIsParseRichTextEmoji(false)
emoji:setMaxLength(0)
emoji:setText(family)
emoji:deleteChar()
check("without parsing a backspace takes one code point", emoji:getText(), utf8(0x1F468, 0x200D, 0x1F469, 0x200D))

-- A blank left after the text: typing goes before it, it stays while there is text.
local spaced = ccui.EditBox:create({width = 200, height = 40}, "")
scene:addChild(spaced)
spaced:setText("hi")
spaced:setIsAutoLeaveABlankSpace(true)
check("turning it on leaves a blank", spaced:getText(), "hi ")
spaced:openKeyboard()
type_in(" there")
check("typed before the blank", spaced:getText(), "hi there ")
type_in("")
check("backspace takes what is before the blank", spaced:getText(), "hi ther ")
spaced:setText(spaced:getText())
check("a text that has its blank gets no second one", spaced:getText(), "hi ther ")
spaced:setText("x")
spaced:setMaxLength(2)
type_in("yz")
check("the blank does not count toward the limit", spaced:getText(), "xy ")
type_in("")
type_in("")
check("no text, no blank", spaced:getText(), "")
spaced:closeKeyboard()

-- Rich text from XML wraps into the lines computed in C++ from the same font.
local rich = ccui.RichText:createWithXML("<font size='" .. font_size .. "'>" .. wrap_text .. "</font>", {})
rich:ignoreContentAdaptWithSize(false)
rich:setContentSize({width = wrap_width, height = 10})
rich:formatText()
check("wrapped height", rich:getContentSize().height, expected_lines * line_height)
check("wrapped width", rich:getContentSize().width, wrap_width)

scene:removeAllChildren()
step()
return table.concat(failures, "\n")
