-- ccui.EditBox and ccui.RichText with its elements: constructors, state rows, the optional
-- tails and overloads, colour strings, defaults, XML building, the handler rows and the error
-- forms. Typed input, anchor clicks and the wrap against C++ font metrics: input.lua, run by
-- tests/bindings/test_ui_edit_rich.cpp.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local function color(c)
    return c and string.format("%d,%d,%d%s", c.r, c.g, c.b, c.a and ("," .. c.a) or "") or "nil"
end

-- ---- Edit box ---------------------------------------------------------------------------

local size = {width = 200, height = 40}
for _, case in ipairs({
    {"create with a file name", ccui.EditBox:create(size, ""), "ccui.EditBox"},
    {"create with nil (the string form)", ccui.EditBox:create(size, nil), "ccui.EditBox"},
    {"create with a texture kind", ccui.EditBox:create(size, "", 0), "ccui.EditBox"},
    {"new", ccui.EditBox:new(), "ccui.EditBox"},
}) do
    check("class " .. case[1], tolua.type(case[2]), case[3])
end
local made = ccui.EditBox:create(size, "")
near("create keeps the size", made:getContentSize().width, 200)
check("initWithSizeAndBackgroundSprite with nil (the sprite form)",
      ccui.EditBox:new():initWithSizeAndBackgroundSprite(size, nil), true)
check("initWithSizeAndBackgroundSprite with a missing file", ccui.EditBox:new():initWithSizeAndBackgroundSprite(size, "none.png", 0), true)

local box = ccui.EditBox:create(size, "")
scene:addChild(box)
-- {row, arguments, getter, expected}
for _, case in ipairs({
    {"setText", {"hello"}, "getText", "hello"},
    {"setText", {"hello"}, "getRichText", "hello"},
    {"setPlaceHolder", {"name"}, "getPlaceHolder", "name"},
    {"setFontName", {"Courier"}, "getFontName", "Courier"},
    {"setFontSize", {18}, "getFontSize", 18},
    {"setFont", {"Mono", 22}, "getFontName", "Mono"},
    {"setFont", {"Mono", 22}, "getFontSize", 22},
    {"setPlaceholderFontName", {"Serif"}, "getPlaceholderFontName", "Serif"},
    {"setPlaceholderFontSize", {9}, "getPlaceholderFontSize", 9},
    {"setPlaceholderFont", {"Sans", 11}, "getPlaceholderFontSize", 11},
    {"setInputMode", {2}, "getInputMode", 2},
    {"setInputFlag", {0}, "getInputFlag", 0},
    {"setReturnType", {4}, "getReturnType", 4},
    {"setMaxLength", {12}, "getMaxLength", 12},
    {"setTextHorizontalAlignment", {2}, "getTextHorizontalAlignment", 2},
}) do
    local row, args, getter, want = case[1], case[2], case[3], case[4]
    check(row .. " returns the box", rawequal(box[row](box, unpack(args)), box), true)
    check(row .. " then " .. getter, box[getter](box), want)
end
box:setInputMode(6)
box:setInputFlag(3)

-- Colours: a table is read as Color4B first (alpha 255 when it has none).
box:setFontColor({r = 1, g = 2, b = 3, a = 4})
check("font colour with alpha", color(box:getFontColor()), "1,2,3,4")
box:setFontColor({r = 5, g = 6, b = 7})
check("font colour without alpha", color(box:getFontColor()), "5,6,7,255")
box:setPlaceholderFontColor({r = 9, g = 8, b = 7})
check("placeholder colour", color(box:getPlaceholderFontColor()), "9,8,7,255")
raises("font colour from a string", count_error("ccui.EditBox:setFontColor", 1, 1), box.setFontColor, box, "red")

-- The length limit counts characters and cuts the text.
box:setMaxLength(4)
box:setText("h\195\169llo w")
check("text cut to four characters", box:getText(), "h\195\169ll")
box:setMaxLength(0)
box:setText("abcd")
box:deleteChar()
check("deleteChar without an argument takes the last", box:getText(), "abc")
box:deleteChar(0, "ignored")
check("deleteChar by index, extra arguments ignored", box:getText(), "bc")
box:deleteChar(9)
check("deleteChar past the end", box:getText(), "bc")
box:insertEmoji(0x263A)
check("insertEmoji appends the character", box:getText(), "bc\226\152\186")

-- The switches of the extended box return the box; the height limit needs a multi-line box.
for _, row in ipairs({"setIsRichText", "setIsGLLabelNeverVisible", "setIsParseRichTextEmoji",
                      "setIsAutoLeaveABlankSpace", "setIsTextDirty"}) do
    check(row, rawequal(box[row](box, true), box), true)
end
for _, row in ipairs({"hideView", "displayView", "openKeyboard", "closeKeyboard", "cleanFocus", "requestFocus"}) do
    check(row, rawequal(box[row](box), box), true)
end
check("setLineSpacing", rawequal(box:setLineSpacing(3), box), true)
check("setFrameMaxHeightByLineCount", rawequal(box:setFrameMaxHeightByLineCount(2.5), box), true)
check("touchDownAction with nil", rawequal(box:touchDownAction(nil, 0), box), true)

-- Handlers: the box keeps the id; events reach the function as (name, box).
box:closeKeyboard()
local events = {}
check("registerScriptEditBoxHandler returns nothing", select("#", box:registerScriptEditBoxHandler(function(name, sender)
    events[#events + 1] = name
    check("sender of " .. name, rawequal(sender, box), true)
end)), 0)
check("handler id kept", box:getScriptEditBoxHandler() > 0, true)
box:openKeyboard()
box:openKeyboard()
box:closeKeyboard()
box:requestFocus()
box:cleanFocus()
check("open and close events", table.concat(events, " "), "began ended began ended")
check("unregister returns nothing", select("#", box:unregisterScriptEditBoxHandler()), 0)
check("handler id released", box:getScriptEditBoxHandler(), 0)
box:openKeyboard()
box:closeKeyboard()
check("no events after unregister", #events, 4)
check("height handler row returns nothing", select("#", box:setScriptEditBoxHeightChangeHandler(5)), 0)
check("height handler with a function", select("#", box:setScriptEditBoxHeightChangeHandler(function() end)), 0)

-- Error forms.
local two_blank = "%s function of EditBox  has wrong number of arguments: %d, was expecting %d\n"
raises("height handler count", string.format(two_blank, "ccui.EditBox:setScriptEditBoxHeightChangeHandler", 0, 1),
       box.setScriptEditBoxHeightChangeHandler, box)
raises("register count", string.format(two_blank, "ccui.EditBox:registerScriptEditBoxHandler", 2, 1),
       box.registerScriptEditBoxHandler, box, print, print)
raises("unregister count", string.format(two_blank, "ccui.EditBox:unregisterScriptEditBoxHandler", 1, 0),
       box.unregisterScriptEditBoxHandler, box, 1)
raises("keyboard notice with any argument", "invalid arguments in function 'lua_cc_ui_EditBox_keyboardDidHide'",
       box.keyboardDidHide, box, {})
raises("keyboard notice count", count_error("ccui.EditBox:keyboardDidHide", 0, 1), box.keyboardDidHide, box)
raises("keyboardWillShow", "invalid arguments in function 'lua_cc_ui_EditBox_keyboardWillShow'", box.keyboardWillShow, box, 1)
raises("create count", count_error("ccui.EditBox:create", 1, 2, "overloads"), ccui.EditBox.create, ccui.EditBox, size)
raises("create with a number", count_error("ccui.EditBox:create", 2, 2, "overloads"), ccui.EditBox.create, ccui.EditBox, size, {})
raises("init count", count_error("ccui.EditBox:initWithSizeAndBackgroundSprite", 1, 2),
       box.initWithSizeAndBackgroundSprite, box, size)
raises("setText conversion", "invalid arguments in function 'lua_cc_ui_EditBox_setText'", box.setText, box, {})
raises("setMaxLength count", count_error("ccui.EditBox:setMaxLength", 0, 1), box.setMaxLength, box)
local ok, err = pcall(box.getText, cc.Node:create())
check("receiver of another class", not ok and tostring(err):find("lua_cc_ui_EditBox_getText", 1, true) ~= nil, true)

-- ---- Rich text elements ----------------------------------------------------------------

local white, red = {r = 255, g = 255, b = 255}, {r = 255, g = 0, b = 0}
for _, case in ipairs({
    {"RichElement new", ccui.RichElement:new(), "ccui.RichElement"},
    {"text create", ccui.RichElementText:create(1, white, 255, "a", "Arial", 12), "ccui.RichElementText"},
    {"text create, full tail", ccui.RichElementText:create(1, white, 255, "a", "Arial", 12, 1, "u", red, 2, red,
                                                           {width = 1, height = 1}, 3, red), "ccui.RichElementText"},
    {"text new", ccui.RichElementText:new(), "ccui.RichElementText"},
    {"image create", ccui.RichElementImage:create(2, white, 255, "none.png"), "ccui.RichElementImage"},
    {"image create with url and kind", ccui.RichElementImage:create(2, white, 255, "none.png", "u", 0), "ccui.RichElementImage"},
    {"image new", ccui.RichElementImage:new(), "ccui.RichElementImage"},
    {"custom node create", ccui.RichElementCustomNode:create(3, white, 255, cc.Node:create()), "ccui.RichElementCustomNode"},
    {"custom node new", ccui.RichElementCustomNode:new(), "ccui.RichElementCustomNode"},
    {"new line create", ccui.RichElementNewLine:create(4, white, 255), "ccui.RichElementNewLine"},
    {"new line new", ccui.RichElementNewLine:new(), "ccui.RichElementNewLine"},
    {"rich text create", ccui.RichText:create(), "ccui.RichText"},
    {"rich text new", ccui.RichText:new(), "ccui.RichText"},
}) do
    check("class " .. case[1], tolua.type(case[2]), case[3])
end
local element = ccui.RichElement:new()
check("element init", element:init(7, red, 128), true)
check("element equalType text", element:equalType(0), true)
check("element equalType image", element:equalType(1), false)
check("setColor returns the element", rawequal(element:setColor(white), element), true)
check("new line is its type", ccui.RichElementNewLine:create(1, white, 255):equalType(3), true)
check("image is its type", ccui.RichElementImage:create(1, white, 255, "x.png"):equalType(1), true)
check("text init with eight", ccui.RichElementText:new():init(1, white, 255, "t", "Arial", 10, 0, ""), true)
check("image init", ccui.RichElementImage:new():init(1, white, 255, "x.png"), true)
check("custom init with nil", ccui.RichElementCustomNode:new():init(1, white, 255, nil), true)
local image = ccui.RichElementImage:create(1, white, 255, "x.png")
for _, row in ipairs({"setWidth", "setHeight"}) do check(row, rawequal(image[row](image, 5), image), true) end
check("setUrl", rawequal(image:setUrl("u"), image), true)
raises("text create count", count_error("ccui.RichElementText:create", 5, 6, true), ccui.RichElementText.create,
       ccui.RichElementText, 1, white, 255, "a", "Arial")
raises("text create count past the tail", count_error("ccui.RichElementText:create", 15, 6, true), ccui.RichElementText.create,
       ccui.RichElementText, 1, white, 255, "a", "Arial", 12, 1, "u", red, 2, red, {width = 1, height = 1}, 3, red, 1)
raises("text create conversion", "invalid arguments in function 'lua_cc_ui_RichElementText_create'",
       ccui.RichElementText.create, ccui.RichElementText, 1, white, 255, "a", "Arial", "big")
local textElement = ccui.RichElementText:new()
raises("text init count", count_error("ccui.RichElementText:init", 7, 8), textElement.init, textElement,
       1, white, 255, "a", "Arial", 12, 0)
raises("image create count", count_error("ccui.RichElementImage:create", 3, 4, true), ccui.RichElementImage.create,
       ccui.RichElementImage, 1, white, 255)
raises("image init count", count_error("ccui.RichElementImage:init", 7, 4), image.init, image, 1, white, 255, "a", "b", 0, 1)
raises("element init conversion", "invalid arguments in function 'lua_cc_ui_RichElement_init'", element.init, element, 1, "red", 255)

-- ---- Rich text --------------------------------------------------------------------------

local rich = ccui.RichText:create()
-- Anchor styles with their optional tails: {row, arguments, {getter, expected}...}
for _, case in ipairs({
    {"setAnchorTextShadow", {true}, {"isAnchorTextShadowEnabled", true}, {"getAnchorTextShadowColor3B", "0,0,0"},
     {"getAnchorTextShadowOffset", "2,-2"}, {"getAnchorTextShadowBlurRadius", 0}},
    {"setAnchorTextShadow", {true, red, {width = 3, height = 4}, 5}, {"getAnchorTextShadowColor3B", "255,0,0"},
     {"getAnchorTextShadowOffset", "3,4"}, {"getAnchorTextShadowBlurRadius", 5}},
    {"setAnchorTextGlow", {true}, {"isAnchorTextGlowEnabled", true}, {"getAnchorTextGlowColor3B", "255,255,255"}},
    {"setAnchorTextGlow", {false, red}, {"isAnchorTextGlowEnabled", false}, {"getAnchorTextGlowColor3B", "255,0,0"}},
    {"setAnchorTextOutline", {true}, {"isAnchorTextOutlineEnabled", true}, {"getAnchorTextOutlineColor3B", "255,255,255"},
     {"getAnchorTextOutlineSize", -1}},
    {"setAnchorTextOutline", {true, red, 3}, {"getAnchorTextOutlineColor3B", "255,0,0"}, {"getAnchorTextOutlineSize", 3}},
    {"setAnchorTextBold", {true}, {"isAnchorTextBoldEnabled", true}},
    {"setAnchorTextItalic", {true}, {"isAnchorTextItalicEnabled", true}},
    {"setAnchorTextUnderline", {true}, {"isAnchorTextUnderlineEnabled", true}},
    {"setAnchorTextDel", {true}, {"isAnchorTextDelEnabled", true}},
    {"setAnchorFontColor", {"#00ff80"}, {"getAnchorFontColor", "#00ff80"}, {"getAnchorFontColor3B", "0,255,128"}},
    {"setFontColor", {"#102030"}, {"getFontColor", "#102030"}, {"getFontColor3B", "16,32,48"}},
    {"setFontFace", {"Georgia"}, {"getFontFace", "Georgia"}},
    {"setFontSize", {17.5}, {"getFontSize", 17.5}},
    {"setWrapMode", {1}, {"getWrapMode", 1}},
    {"setHorizontalAlignment", {2}, {"getHorizontalAlignment", 2}},
}) do
    local row, args = case[1], case[2]
    check(row .. " returns the text", rawequal(rich[row](rich, unpack(args)), rich), true)
    for i = 3, #case do
        local getter, want = case[i][1], case[i][2]
        local got = rich[getter](rich)
        if type(got) == "table" then got = got.width and (got.width .. "," .. got.height) or color(got) end
        check(row .. " then " .. getter, got, want)
    end
end
raises("shadow count", count_error("ccui.RichText:setAnchorTextShadow", 5, 1), rich.setAnchorTextShadow, rich,
       true, red, {width = 1, height = 1}, 1, 1)
raises("glow count", count_error("ccui.RichText:setAnchorTextGlow", 0, 1), rich.setAnchorTextGlow, rich)

-- Colour strings.
check("colour from a string", color(rich:color3BWithString("#ff8000")), "255,128,0")
check("colour from upper-case hex with alpha", color(rich:color3BWithString("#FF800010")), "255,128,0")
check("colour from a bad string", color(rich:color3BWithString("orange")), "255,255,255")
check("string of a Color3B", rich:stringWithColor3B({r = 1, g = 2, b = 255}), "#0102ff")
check("string of a Color4B", rich:stringWithColor4B({r = 1, g = 2, b = 3, a = 255}), "#010203ff")

-- Defaults cross as a table and merge with what is set.
check("setDefaults returns the text", rawequal(rich:setDefaults({fontSize = 30, fontFace = "Mono"}), rich), true)
check("defaults font size", rich:getFontSize(), 30)
local defaults = rich:getDefaults()
check("getDefaults size", defaults.fontSize, 30)
check("getDefaults keeps the earlier keys", defaults.fontColor, "#102030")
raises("setDefaults with a number", "invalid arguments in function 'lua_cc_ui_RichText_setDefaults'", rich.setDefaults, rich, 5)

-- Elements: insert, push, remove by element, by index, with nil; indices outside are ignored.
local list = ccui.RichText:create()
local a = ccui.RichElementText:create(1, white, 255, "aaa", "Arial", 20)
local b = ccui.RichElementText:create(2, white, 255, "bbbbbb", "Arial", 20)
list:pushBackElement(a)
list:insertElement(b, 0)
list:insertElement(b, 9)
list:formatText()
local both = list:getContentSize().width
list:removeElement(nil)
list:removeElement(0)
list:formatText()
local onlyA = list:getContentSize().width
check("removing by index takes the first", onlyA < both and onlyA > 0, true)
list:removeElement(a)
list:removeElement(5)
list:formatText()
check("removing the element empties the text", list:getContentSize().width, 0)
raises("removeElement with a string", count_error("ccui.RichText:removeElement", 1, 1), list.removeElement, list, "x")
raises("insertElement conversion", "invalid arguments in function 'lua_cc_ui_RichText_insertElement'",
       list.insertElement, list, a, "first")

-- The XML rows: entities and attributes come from the XML reader, and a text built from
-- XML lays out as the same elements pushed by hand.
local function width(text)
    text:formatText()
    return text:getContentSize().width, text:getContentSize().height
end
local function pushed(...)
    local text = ccui.RichText:create()
    for _, e in ipairs({...}) do text:pushBackElement(e) end
    return text
end
for _, case in ipairs({
    {"entities", "a &amp; b &lt;c&gt; &#65;", pushed(ccui.RichElementText:create(0, white, 255, "a & b <c> A", "Verdana", 12))},
    {"font attributes", '<font face="Verdana" size="30" color="#ff0000">big</font>',
     pushed(ccui.RichElementText:create(0, red, 255, "big", "Verdana", 30))},
    {"a line break", "one<br/>two", pushed(ccui.RichElementText:create(0, white, 255, "one", "Verdana", 12),
                                            ccui.RichElementNewLine:create(0, white, 255),
                                            ccui.RichElementText:create(0, white, 255, "two", "Verdana", 12))},
    {"styles nest", "<b>x<i>y</i></b>", pushed(ccui.RichElementText:create(0, white, 255, "x", "Verdana", 12),
                                              ccui.RichElementText:create(0, white, 255, "y", "Verdana", 12))},
}) do
    local fromXml = ccui.RichText:createWithXML(case[2], {})
    check("XML " .. case[1] .. " builds", tolua.type(fromXml), "ccui.RichText")
    if fromXml then
        local w1, h1 = width(fromXml)
        local w2, h2 = width(case[3])
        near("XML " .. case[1] .. " width", w1, w2)
        near("XML " .. case[1] .. " height", h1, h2)
        check("XML " .. case[1] .. " is not empty", w1 > 0, true)
    end
end
check("not well-formed XML builds nothing", ccui.RichText:createWithXML("<b>open", {}), nil)
check("initWithXML not well formed", ccui.RichText:new():initWithXML("a < b", {}), false)
local handled = ccui.RichText:createWithXML("<a href='x'>link</a>", {anchorFontColor = "#00ff00"}, function() fail("open handler", "called") end)
check("XML with an open handler", tolua.type(handled), "ccui.RichText")
check("XML defaults reach the text", handled:getAnchorFontColor(), "#00ff00")
check("initWithXML", ccui.RichText:new():initWithXML("plain", {fontSize = 8}), true)
raises("createWithXML count", count_error("ccui.RichText:createWithXML", 1, 2, true), ccui.RichText.createWithXML,
       ccui.RichText, "x")
raises("createWithXML with nil defaults", "invalid arguments in function 'lua_cc_ui_RichText_createWithXML'",
       ccui.RichText.createWithXML, ccui.RichText, "x", nil)
raises("initWithXML count", count_error("ccui.RichText:initWithXML", 4, 2), rich.initWithXML, rich, "x", {}, print, 1)
raises("initWithXML conversion", "invalid arguments in function 'lua_cc_ui_RichText_initWithXML'",
       rich.initWithXML, rich, {}, {})

-- Wrapping: a width set on a text that adapts to it; per character never takes fewer lines.
local paragraph = "the quick brown fox jumps over the lazy dog and keeps running far away"
local function wrapped(mode, w)
    local text = ccui.RichText:createWithXML(paragraph, {fontSize = 20})
    text:setWrapMode(mode)
    text:ignoreContentAdaptWithSize(false)
    text:setContentSize({width = w, height = 10})
    text:formatText()
    return text:getContentSize()
end
local _, oneLine = width(ccui.RichText:createWithXML("fox", {fontSize = 20}))
local perWord, perChar = wrapped(0, 150), wrapped(1, 150)
check("the text keeps the width it wraps to", perWord.width, 150)
check("per word wraps into whole lines", perWord.height % oneLine, 0)
check("per word takes several lines", perWord.height / oneLine > 2, true)
check("per character takes no more lines", perChar.height <= perWord.height, true)
local spaced = ccui.RichText:createWithXML("one<br/>two<br/>three", {fontSize = 20, verticalSpace = 5})
local _, spacedHeight = width(spaced)
near("vertical space between lines", spacedHeight, 3 * oneLine + 2 * 5)
local visited = ccui.RichText:createWithXML("fox", {fontSize = 20})
scene:addChild(visited)
director:mainLoop(0)
near("a visit lays the text out", visited:getContentSize().height, oneLine)

scene:removeAllChildren()
director:mainLoop(0)
checks.finish("ui_edit_rich")
