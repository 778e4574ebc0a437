-- Module "ccui": check boxes, radio buttons and their group, tab controls and headers, texts on
-- the labels of module "cc", and text fields; their rows, resource records and error forms.
-- Taps and input-method text injected through the view: tests/lua/ui/selection_input.lua.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error
local plain_count_error = checks.plain_count_error

local function invalid(binding) return "invalid arguments in function '" .. binding .. "'" end
local function size_is(name, s, w, h) check(name, string.format("%g %g", s.width, s.height), string.format("%g %g", w, h)) end
local function colour_is(name, c, r, g, b, a) check(name, string.format("%d %d %d %d", c.r, c.g, c.b, c.a), string.format("%d %d %d %d", r, g, b, a)) end
local function record_is(name, r, type_, file) check(name, string.format("%s|%s|%s", tostring(r.type), tostring(r.file), tostring(r.plist)), string.format("%d|%s|", type_, file)) end
local function at(name, node, x, y) check(name, string.format("%g %g", node:getPositionX(), node:getPositionY()), string.format("%g %g", x, y)) end

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(1 / 60)

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_ui_selection/"
cc.FileUtils:getInstance():createDirectory(dir)
local function image(name, w, h)
    local pixels = {}
    for i = 1, w * h do pixels[i] = {255, 255, 255, 255} end
    png.write_file(dir .. name, png.make_png(w, h, 4, pixels))
end
image("back.png", 20, 16)
image("pressed.png", 20, 16)
image("cross.png", 12, 10)
image("chars.png", 160, 60) -- a character map of 10 x 10 cells from " "
image("page.png", 64, 64)
local f = assert(io.open(dir .. "font.fnt", "wb"))
f:write(table.concat({
    'info face="Test" size=20 bold=0 italic=0',
    "common lineHeight=24 base=18 scaleW=64 scaleH=64 pages=1",
    'page id=0 file="page.png"',
    "chars count=2",
    "char id=65 x=0 y=0 width=10 height=12 xoffset=1 yoffset=6 xadvance=11 page=0 chnl=15",
    "char id=86 x=10 y=0 width=10 height=12 xoffset=0 yoffset=6 xadvance=10 page=0 chnl=15", ""}, "\n"))
f:close()
local BACK, PRESSED, CROSS = dir .. "back.png", dir .. "pressed.png", dir .. "cross.png"

-- Classes of what the constructors and create rows give.
for _, case in ipairs({
    {"CheckBox new", ccui.CheckBox:new(), "ccui.CheckBox"},
    {"CheckBox create", ccui.CheckBox:create(), "ccui.CheckBox"},
    {"CheckBox two names", ccui.CheckBox:create(BACK, CROSS), "ccui.CheckBox"},
    {"CheckBox five names and a type", ccui.CheckBox:create(BACK, PRESSED, CROSS, "", "", 0), "ccui.CheckBox"},
    {"CheckBox createInstance", ccui.CheckBox:createInstance(), "ccui.CheckBox"},
    {"RadioButton new", ccui.RadioButton:new(), "ccui.RadioButton"},
    {"RadioButton create", ccui.RadioButton:create(BACK, CROSS, 0), "ccui.RadioButton"},
    {"RadioButton createInstance", ccui.RadioButton:createInstance(), "ccui.RadioButton"},
    {"RadioButtonGroup new", ccui.RadioButtonGroup:new(), "ccui.RadioButtonGroup"},
    {"RadioButtonGroup create", ccui.RadioButtonGroup:create(), "ccui.RadioButtonGroup"},
    {"TabControl create", ccui.TabControl:create(), "ccui.TabControl"},
    {"TabControl new is the widget's", ccui.TabControl:new(), "ccui.Widget"},
    {"AbstractCheckButton new is the widget's", ccui.AbstractCheckButton:new(), "ccui.Widget"},
    {"TabHeader create", ccui.TabHeader:create(), "ccui.TabHeader"},
    {"TabHeader three names", ccui.TabHeader:create("T", BACK, CROSS), "ccui.TabHeader"},
    {"TabHeader six names", ccui.TabHeader:create("T", BACK, PRESSED, CROSS, "", "", 0), "ccui.TabHeader"},
    {"Text new", ccui.Text:new(), "ccui.Text"},
    {"Text create", ccui.Text:create("a", "Arial", 12), "ccui.Text"},
    {"Text createInstance", ccui.Text:createInstance(), "ccui.Text"},
    {"TextAtlas new", ccui.TextAtlas:new(), "ccui.TextAtlas"},
    {"TextAtlas createInstance", ccui.TextAtlas:createInstance(), "ccui.TextAtlas"},
    {"TextBMFont new", ccui.TextBMFont:new(), "ccui.TextBMFont"},
    {"TextBMFont createInstance", ccui.TextBMFont:createInstance(), "ccui.TextBMFont"},
    {"TextField new", ccui.TextField:new(), "ccui.TextField"},
    {"TextField create", ccui.TextField:create(), "ccui.TextField"},
    {"TextField createInstance", ccui.TextField:createInstance(), "ccui.TextField"},
    {"CheckBox clone", ccui.CheckBox:create(BACK, CROSS):clone(), "ccui.CheckBox"},
    {"TextField clone", ccui.TextField:create():clone(), "ccui.TextField"},
}) do
    check("class " .. case[1], tolua.type(case[2]), case[3])
end

-- ---- Check buttons: textures, records, state ------------------------------------------
local box = ccui.CheckBox:create(BACK, PRESSED, CROSS, "", "")
size_is("check box takes its background's size", box:getContentSize(), 20, 16)
record_is("back normal file", box:getBackNormalFile(), 0, BACK)
record_is("back pressed file", box:getBackPressedFile(), 0, PRESSED)
record_is("cross normal file", box:getCrossNormalFile(), 0, CROSS)
record_is("back disabled file (none)", box:getBackDisabledFile(), 0, "")
record_is("cross disabled file (none)", box:getCrossDisabledFile(), 0, "")
check("background renderer", tolua.type(box:getRendererBackground()), "cc.Sprite")
size_is("background renderer size", box:getRendererBackground():getContentSize(), 20, 16)
size_is("cross renderer size", box:getRendererFrontCross():getContentSize(), 12, 10)
check("other renderers", tolua.type(box:getRendererBackgroundSelected()) .. tolua.type(box:getRendererBackgroundDisabled())
      .. tolua.type(box:getRendererFrontCrossDisabled()), "cc.Spritecc.Spritecc.Sprite")
check("cross hidden while not selected", box:getRendererFrontCross():isVisible(), false)
check("setSelected chains", box:setSelected(true), box)
check("selected", box:isSelected(), true)
check("cross shown while selected", box:getRendererFrontCross():isVisible(), true)
box:loadTextureBackGroundDisabled(BACK)
box:loadTextureFrontCrossDisabled(CROSS, 0)
box:setEnabled(false)
check("disabled: disabled renderers", tostring(box:getRendererBackgroundDisabled():isVisible()) ..
      tostring(box:getRendererFrontCrossDisabled():isVisible()) .. tostring(box:getRendererBackground():isVisible()),
      "truetruefalse")
box:setEnabled(true)
box:loadTextureBackGround(dir .. "missing.png")
record_is("a file that does not load leaves the record empty", box:getBackNormalFile(), 0, "")
box:loadTextures(BACK, PRESSED, CROSS, BACK, CROSS, 0)
record_is("loadTextures", box:getBackNormalFile(), 0, BACK)
box:setZoomScale(0.25)
near("zoom scale", box:getZoomScale(), 0.25)
local fresh = ccui.CheckBox:new()
check("init", fresh:init(BACK, PRESSED, CROSS, "", ""), true)
record_is("init loads", fresh:getBackPressedFile(), 0, PRESSED)
fresh:loadTextureBackGround("no frame", 1)
record_is("a missing sprite frame", fresh:getBackNormalFile(), 1, "")
raises("CheckBox create with one name", count_error("ccui.CheckBox:create", 1, 2, "overloads"), ccui.CheckBox.create, ccui.CheckBox, BACK)
raises("CheckBox create with four names", count_error("ccui.CheckBox:create", 4, 2, "overloads"), ccui.CheckBox.create, ccui.CheckBox, "a", "b", "c", "d")
raises("RadioButton create with a table", count_error("ccui.RadioButton:create", 2, 2, "overloads"), ccui.RadioButton.create, ccui.RadioButton, "a", {})
raises("loadTextures with four names", count_error("ccui.AbstractCheckButton:loadTextures", 4, 5), box.loadTextures, box, "a", "b", "c", "d")
raises("loadTextureBackGround count", count_error("ccui.AbstractCheckButton:loadTextureBackGround", 0, 1), box.loadTextureBackGround, box)
raises("init with a table", invalid("lua_cc_ui_AbstractCheckButton_init"), box.init, box, "a", "b", "c", "d", {})
raises("init count", count_error("ccui.AbstractCheckButton:init", 3, 5), box.init, box, "a", "b", "c")
raises("createInstance count", count_error("ccui.CheckBox:createInstance", 1, 0, true), ccui.CheckBox.createInstance, ccui.CheckBox, 1)
raises("CheckBox constructor count", count_error("ccui.CheckBox:CheckBox", 1, 0), ccui.CheckBox.new, ccui.CheckBox, 1)
local ok, err = pcall(box.setSelected, ccui.Widget:create(), true)
check("receiver of another class", not ok and tostring(err):find("lua_cc_ui_AbstractCheckButton_setSelected", 1, true) ~= nil, true)

-- ---- Radio button group: one selected at a time, each event once ---------------------
local group = ccui.RadioButtonGroup:create()
local events = {}
local function take()
    local text = table.concat(events, " ")
    events = {}
    return text
end
group:addEventListener(function(button, index, event)
    events[#events + 1] = string.format("%s:%d:%d", tolua.type(button), index, event)
end)
local radios = {}
for i = 1, 3 do
    radios[i] = ccui.RadioButton:create(BACK, CROSS)
    radios[i]:addEventListener(function(button, event) events[#events + 1] = "own" .. event end)
    group:addRadioButton(radios[i])
    scene:addChild(radios[i])
end
check("the first button added is selected", take(), "ccui.RadioButton:0:0")
check("count", group:getNumberOfRadioButtons(), 3)
check("selected index", group:getSelectedButtonIndex(), 0)
check("by index", rawequal(group:getRadioButtonByIndex(1), radios[2]), true)
check("no button past the end", group:getRadioButtonByIndex(9), nil)
for _, case in ipairs({
    -- {how, argument, selected index after, events}
    {"by index", 2, 2, "ccui.RadioButton:2:0"},
    {"by button", radios[2], 1, "ccui.RadioButton:1:0"},
    {"the selected one again", radios[2], 1, ""},
    {"an index out of range", 7, 1, ""},
    {"a button of no group", ccui.RadioButton:create(), 1, ""},
}) do
    check("setSelectedButton " .. case[1] .. " chains", group:setSelectedButton(case[2]), group)
    check("setSelectedButton " .. case[1], group:getSelectedButtonIndex(), case[3])
    check("setSelectedButton " .. case[1] .. " events", take(), case[4])
end
check("one selected at a time", tostring(radios[1]:isSelected()) .. tostring(radios[2]:isSelected()) ..
      tostring(radios[3]:isSelected()), "falsetruefalse")
group:setSelectedButtonWithoutEvent(0)
check("without event", group:getSelectedButtonIndex() .. "/" .. take(), "0/")
group:setSelectedButtonWithoutEvent(radios[3])
check("without event by button", group:getSelectedButtonIndex() .. "/" .. take(), "2/")
group:setSelectedButton(nil)
check("no selection refused while not allowed", group:getSelectedButtonIndex(), 2)
group:removeRadioButton(radios[3])
check("removing the selected one selects the first", group:getSelectedButtonIndex() .. "/" .. take(), "0/ccui.RadioButton:0:0")
check("removed button let go", radios[3]:isSelected(), false)
group:setAllowedNoSelection(true)
check("allowed no selection", group:isAllowedNoSelection(), true)
group:setSelectedButton(nil)
check("none selected", group:getSelectedButtonIndex(), -1)
group:removeAllRadioButtons()
check("all removed", group:getNumberOfRadioButtons(), 0)
local lone = ccui.RadioButtonGroup:create()
lone:setAllowedNoSelection(true)
lone:addRadioButton(radios[1])
check("a group that allows none selects nothing on add", lone:getSelectedButtonIndex(), -1)
raises("setSelectedButton with a text", count_error("ccui.RadioButtonGroup:setSelectedButton", 1, 1), group.setSelectedButton, group, "x")
raises("setSelectedButtonWithoutEvent count", count_error("ccui.RadioButtonGroup:setSelectedButtonWithoutEvent", 0, 1), group.setSelectedButtonWithoutEvent, group)
raises("group create count", count_error("ccui.RadioButtonGroup:create", 1, 0, true), ccui.RadioButtonGroup.create, ccui.RadioButtonGroup, 1)
raises("addRadioButton with a check box", invalid("lua_cc_ui_RadioButtonGroup_addRadioButton"), group.addRadioButton, group, box)

-- The hand-written listener rows: counts, and no result to chain.
for _, case in ipairs({
    {"CheckBox", box}, {"RadioButton", radios[1]}, {"RadioButtonGroup", group}, {"TextField", ccui.TextField:create()},
}) do
    local obj = case[2]
    raises(case[1] .. " addEventListener count", string.format(
        "'addEventListener' function of %s has wrong number of arguments: %d, was expecting %d\n", case[1], 0, 1),
        obj.addEventListener, obj)
    check(case[1] .. " addEventListener returns nothing", select("#", obj:addEventListener(function() end)), 0)
end

-- ---- Tabs ------------------------------------------------------------------------------
local tabs = ccui.TabControl:create()
tabs:setContentSize({width = 200, height = 100})
scene:addChild(tabs)
local headers, containers = {}, {}
for i = 1, 3 do
    headers[i] = ccui.TabHeader:create("Tab" .. i, BACK, CROSS)
    containers[i] = ccui.Layout:create()
end
check("insertTab chains", tabs:insertTab(0, headers[1], containers[1]), tabs)
tabs:insertTab(5, headers[2], containers[2]) -- past the end: appended
tabs:insertTab(1, headers[3], containers[3]) -- between them
check("tab count", tabs:getTabCount(), 3)
check("inserted in place", tabs:indexOfTabHeader(headers[3]) .. tabs:indexOfTabHeader(headers[2]), "12")
check("the first tab is selected", tabs:getSelectedTabIndex(), 0)
check("header's place", headers[2]:getIndexInTabControl(), 2)
check("a header outside a control", ccui.TabHeader:create():getIndexInTabControl(), -1)
check("getTabHeader", rawequal(tabs:getTabHeader(1), headers[3]), true)
check("getTabContainer", rawequal(tabs:getTabContainer(0), containers[1]), true)
check("no tab past the end", tabs:getTabHeader(3), nil)
check("defaults", string.format("%s %s %s %g %s", tabs:getHeaderDockPlace(), tabs:getHeaderWidth(), tabs:getHeaderHeight(),
      tabs:getHeaderSelectedZoom(), tostring(tabs:isIgnoreHeadersTextureSize())), "0 50 20 0.1 true")
-- Docked at the top: headers of 50 x 20 along the top edge, containers in the 200 x 80 below.
at("top: first header", headers[1], 25, 90)
at("top: third tab's header", headers[2], 125, 90)
size_is("top: header size", headers[1]:getContentSize(), 50, 20)
at("top: container", containers[2], 0, 0)
size_is("top: container size", containers[2]:getContentSize(), 200, 80)
near("selected header zoom", headers[1]:getScale(), 1.1)
check("only the selected container shows", tostring(containers[1]:isVisible()) .. tostring(containers[3]:isVisible()), "truefalse")
for _, case in ipairs({
    {"by index", 2, 2},
    {"by header", headers[3], 1},
    {"out of range", 9, 1},
}) do
    check("setSelectTab " .. case[1] .. " chains", tabs:setSelectTab(case[2]), tabs)
    check("setSelectTab " .. case[1], tabs:getSelectedTabIndex(), case[3])
end
check("the selected header and container", tostring(headers[3]:isSelected()) .. tostring(containers[3]:isVisible()) ..
      tostring(headers[1]:isSelected()) .. tostring(containers[1]:isVisible()), "truetruefalsefalse")
near("the previous header's zoom undone", headers[1]:getScale(), 1)
tabs:setHeaderDockPlace(1) -- left: headers down the left edge, containers to their right
tabs:setHeaderWidth(60.7)
check("header width held whole", tabs:getHeaderWidth(), 60)
tabs:setHeaderHeight(25)
check("header height", tabs:getHeaderHeight(), 25)
at("left: second header", headers[3], 30, 62.5)
at("left: container", containers[1], 60, 0)
size_is("left: container size", containers[1]:getContentSize(), 140, 100)
tabs:setHeaderSelectedZoom(0.5)
near("selected zoom applies at once", headers[3]:getScale(), 1.5)
tabs:ignoreHeadersTextureSize(false)
size_is("headers keep their texture size", headers[1]:getContentSize(), 20, 16)
check("setTabChangedEventListener chains", tabs:setTabChangedEventListener(function() fail("tab callback", "called") end), tabs)
tabs:setSelectTab(0)
tabs:removeTab(0)
check("removing the selected tab", tabs:getTabCount() .. "/" .. tabs:getSelectedTabIndex(), "2/-1")
check("a removed header", headers[1]:getIndexInTabControl(), -1)
raises("setSelectTab with a text", count_error("ccui.TabControl:setSelectTab", 1, 1), tabs.setSelectTab, tabs, "x")
raises("insertTab count", count_error("ccui.TabControl:insertTab", 2, 3), tabs.insertTab, tabs, 0, headers[1])
raises("insertTab with a widget for header", invalid("lua_cc_ui_TabControl_insertTab"), tabs.insertTab, tabs, 0, box, containers[1])
raises("TabControl create count", count_error("ccui.TabControl:create", 1, 0, true), ccui.TabControl.create, ccui.TabControl, 1)
-- Header titles.
local header = headers[2]
check("title text", header:getTitleText(), "Tab2")
header:setTitleText("Other")
check("set title text", header:getTitleText(), "Other")
header:setTitleColor({r = 10, g = 20, b = 30})
colour_is("title colour (alpha 255 when left out)", header:getTitleColor(), 10, 20, 30, 255)
check("title renderer", tolua.type(header:getTitleRenderer()), "cc.Label")
header:setTitleFontSize(24)
check("title font size", header:getTitleFontSize(), 24)
header:setTitleFontName(FONT)
check("title font", header:getTitleFontName(), FONT)
check("a TrueType title measures as the label", header:getTitleRenderer():getContentSize().width,
      cc.Label:createWithTTF("Other", FONT, 24):getContentSize().width)
raises("TabHeader create with five", count_error("ccui.TabHeader:create", 5, 6, "overloads"), ccui.TabHeader.create, ccui.TabHeader, "a", "b", "c", "d", "e")

-- ---- Texts -------------------------------------------------------------------------------
local text = ccui.Text:create("Hello", FONT, 24)
check("TrueType text type", text:getType(), 1)
size_is("text takes the label's size", text:getContentSize(), 62, 28)
size_is("auto render size", text:getAutoRenderSize(), 62, 28)
check("font", text:getFontName() .. " " .. text:getFontSize(), FONT .. " 24")
check("system text type", ccui.Text:create("Hi", "Arial", 12):getType(), 0)
text:setString("héllo")
check("length in characters", text:getStringLength(), 5)
check("string", text:getString(), "héllo")
check("letter", tolua.type(text:getLetter(0)), "cc.Sprite")
check("no letter past the end", text:getLetter(9), nil)
text:enableShadow()
colour_is("default shadow colour", text:getShadowColor(), 0, 0, 0, 255)
size_is("default shadow offset", text:getShadowOffset(), 2, -2)
check("default shadow blur", text:getShadowBlurRadius() .. tostring(text:isShadowEnabled()), "0true")
text:enableShadow({r = 255, g = 0, b = 0})
colour_is("shadow colour alone", text:getShadowColor(), 255, 0, 0, 255)
size_is("shadow offset kept default", text:getShadowOffset(), 2, -2)
text:enableOutline({r = 0, g = 0, b = 255, a = 255})
check("outline size 1 when left out", text:getOutlineSize(), 1)
colour_is("outline colour", text:getEffectColor(), 0, 0, 255, 255)
check("outline effect", text:getLabelEffectType(), 1)
text:enableGlow({r = 0, g = 255, b = 0, a = 255})
check("glow effect", text:getLabelEffectType(), 3)
check("disableEffect chains", text:disableEffect(), text)
check("no effect", text:getLabelEffectType(), 0)
text:setTextColor({r = 1, g = 2, b = 3, a = 4})
colour_is("text colour", text:getTextColor(), 1, 2, 3, 4)
text:setTextHorizontalAlignment(1)
text:setTextVerticalAlignment(2)
check("alignments", text:getTextHorizontalAlignment() .. text:getTextVerticalAlignment(), "12")
text:setTextAreaSize({width = 30, height = 90})
size_is("text area", text:getTextAreaSize(), 30, 90)
text:setTouchScaleChangeEnabled(true)
check("touch scale", text:isTouchScaleChangeEnabled(), true)
local initText = ccui.Text:new()
check("init", initText:init("AB", "Arial", 14), true)
check("init font size", initText:getFontSize(), 14)
raises("enableOutline without arguments", count_error("ccui.Text:enableOutline", 0, 1), text.enableOutline, text)
raises("enableShadow with a text", invalid("lua_cc_ui_Text_enableShadow"), text.enableShadow, text, "x")
raises("disableEffect with a text", count_error("ccui.Text:disableEffect", 1, 0), text.disableEffect, text, "x")
raises("init with two", count_error("ccui.Text:init", 2, 3), text.init, text, "a", "b")
raises("Text create with one", count_error("ccui.Text:create", 1, 0, "overloads"), ccui.Text.create, ccui.Text, "a")

local atlas = ccui.TextAtlas:create("AB", dir .. "chars.png", 10, 10, " ")
size_is("atlas size from its cells", atlas:getContentSize(), 20, 10)
record_is("atlas render file", atlas:getRenderFile(), 0, dir .. "chars.png")
check("atlas string", atlas:getString() .. atlas:getStringLength(), "AB2")
atlas:setString("ABC")
size_is("atlas grows", atlas:getContentSize(), 30, 10)
check("adaptRenderers chains", atlas:adaptRenderers(), atlas)
atlas:setProperty("1", dir .. "missing.png", 10, 10, "0")
record_is("a map that does not load", atlas:getRenderFile(), 0, "")
raises("TextAtlas create with four", count_error("ccui.TextAtlas:create", 4, 0, "overloads"), ccui.TextAtlas.create, ccui.TextAtlas, "a", "b", 1, 2)
raises("setProperty count", count_error("ccui.TextAtlas:setProperty", 4, 5), atlas.setProperty, atlas, "a", "b", 1, 2)

local bm = ccui.TextBMFont:create("AVA", dir .. "font.fnt")
local label = cc.Label:createWithBMFont(dir .. "font.fnt", "AVA")
size_is("bitmap text as the label", bm:getContentSize(), label:getContentSize().width, label:getContentSize().height)
check("bitmap text has a size", bm:getContentSize().width > 0, true)
record_is("bitmap render file", bm:getRenderFile(), 0, dir .. "font.fnt")
check("bitmap string", bm:getString() .. bm:getStringLength(), "AVA3")
check("resetRender chains", bm:resetRender(), bm)
bm:setFntFile(dir .. "missing.fnt")
record_is("a font that does not load", bm:getRenderFile(), 0, "")
raises("TextBMFont create with one", count_error("ccui.TextBMFont:create", 1, 0, "overloads"), ccui.TextBMFont.create, ccui.TextBMFont, "a")

-- ---- Text field --------------------------------------------------------------------------
local field = ccui.TextField:create("your name", FONT, 20)
local shown = field:getVirtualRenderer()
check("placeholder", field:getPlaceHolder(), "your name")
check("the label shows the placeholder", shown:getString(), "your name")
check("font", field:getFontName() .. " " .. field:getFontSize(), FONT .. " 20")
size_is("field takes the shown text's size", field:getContentSize(), shown:getContentSize().width, shown:getContentSize().height)
field:setMaxLengthEnabled(true)
field:setMaxLength(5)
check("max length", tostring(field:isMaxLengthEnabled()) .. field:getMaxLength(), "true5")
for _, case in ipairs({
    -- {text set, text kept, length in characters}
    {"héllo wörld", "héllo", 5},
    {"日本語のテキスト", "日本語のテ", 5},
    {"ab", "ab", 2},
    {"\255\254abc", "ab", 2}, -- not UTF-8: refused whole
    {"ok\237\160\128", "ab", 2}, -- a surrogate: refused whole
}) do
    field:setString(case[1])
    check("setString " .. case[2], field:getString(), case[2])
    check("length of " .. case[2], field:getStringLength(), case[3])
end
field:setMaxLength(1)
check("a shorter limit cuts the text", field:getString(), "a")
field:setMaxLengthEnabled(false)
field:setString("héllo wörld")
check("without the limit", field:getString(), "héllo wörld")
field:setString("pässword")
field:setPasswordEnabled(true)
check("password", field:isPasswordEnabled(), true)
check("password shown as style characters", shown:getString(), "********")
field:setPasswordStyleText("●")
check("style text", field:getPasswordStyleText(), "●")
check("shown with the new style", shown:getString(), "●●●●●●●●")
field:setPasswordStyleText("ab")
check("a style of two characters is refused", field:getPasswordStyleText(), "●")
field:setPasswordEnabled(false)
check("shown plainly again", shown:getString(), "pässword")
field:setPlaceHolderColor({r = 1, g = 2, b = 3})
colour_is("placeholder colour", field:getPlaceHolderColor(), 1, 2, 3, 255)
field:setTextColor({r = 9, g = 8, b = 7, a = 6})
colour_is("text colour", field:getTextColor(), 9, 8, 7, 6)
colour_is("the label shows the text colour", shown:getTextColor(), 9, 8, 7, 6)
field:setString("")
colour_is("the placeholder's colour while empty", shown:getTextColor(), 1, 2, 3, 255)
field:setFontSize(30)
check("font size", field:getFontSize(), 30)
field:setTouchSize({width = 40, height = 30})
size_is("touch size", field:getTouchSize(), 40, 30)
scene:addChild(field) -- kept past the frame, and running: its update tells the flags
local told = {}
field:addEventListener(function(sender, event)
    told[#told + 1] = tostring(rawequal(sender, field)) .. event
end)
for _, flag in ipairs({"AttachWithIME", "DetachWithIME", "InsertText", "DeleteBackward"}) do
    field["set" .. flag](field, true)
    check(flag .. " flag", field["get" .. flag](field), true)
end
director:mainLoop(1 / 60)
check("the update tells each flag in order", table.concat(told, " "), "true0 true1 true2 true3")
check("and clears them", tostring(field:getAttachWithIME()) .. tostring(field:getInsertText()), "falsefalse")
field:setTextHorizontalAlignment(2)
field:setTextVerticalAlignment(1)
check("field alignments", field:getTextHorizontalAlignment() .. field:getTextVerticalAlignment(), "21")
check("setCursorChar chains", field:setCursorChar(321), field)
check("setCursorPosition chains", field:setCursorPosition(2), field)
check("setCursorFromPoint with no camera", field:setCursorFromPoint({x = 0, y = 0}, nil), field)
raises("setPlaceHolderColor with a number", count_error("ccui.TextField:setPlaceHolderColor", 1, 1), field.setPlaceHolderColor, field, 5)
raises("setCursorFromPoint count", count_error("ccui.TextField:setCursorFromPoint", 1, 2), field.setCursorFromPoint, field, {x = 0, y = 0})
raises("setCursorFromPoint with a text", invalid("lua_cc_ui_TextField_setCursorFromPoint"), field.setCursorFromPoint, field, "x", nil)
raises("setMaxLength count", count_error("ccui.TextField:setMaxLength", 0, 1), field.setMaxLength, field)
raises("TextField create with two", count_error("ccui.TextField:create", 2, 0, "overloads"), ccui.TextField.create, ccui.TextField, "a", "b")

scene:removeAllChildren()
director:mainLoop(0)
cc.FileUtils:getInstance():removeDirectory(dir)
checks.finish("ui_selection_text")
