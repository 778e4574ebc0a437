-- Module "ccui", the controls: nine-slice sprites, buttons, sliders, loading bars and image
-- views, their rows, error forms and the resource records their file getters return.
-- Touches injected through the view: touch.lua (tests/bindings/test_ui_touch.cpp).
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local function invalid(binding) return "invalid arguments in function '" .. binding .. "'" end
local function rect_is(name, r, x, y, w, h)
    check(name, string.format("%g %g %g %g", r.x, r.y, r.width, r.height), string.format("%g %g %g %g", x, y, w, h))
end
local function size_is(name, s, w, h) check(name, string.format("%g %g", s.width, s.height), string.format("%g %g", w, h)) end
local function rect(x, y, w, h) return {x = x, y = y, width = w, height = h} end

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_ui_controls/"
cc.FileUtils:getInstance():createDirectory(dir)
local function image(name, w, h) return png.write_solid(dir .. name, w, h) end
local box = image("box.png", 30, 20)
local sheet = image("sheet.png", 64, 64)
local frame = cc.SpriteFrame:create(sheet, rect(8, 4, 30, 20))
cc.SpriteFrameCache:getInstance():addSpriteFrame(frame, "framed.png")

-- ---- Scale9Sprite ----------------------------------------------------------------------

-- The create forms, chosen by count and (for two arguments) by the kinds given.
for _, case in ipairs({
    {"no argument", {}, 0, 0},
    {"name", {box}, 30, 20},
    {"insets, name", {rect(10, 5, 10, 10), box}, 30, 20},
    {"name, rect", {box, rect(0, 0, 20, 10)}, 20, 10},
    {"name, rect, insets", {box, rect(0, 0, 20, 10), rect(5, 2, 10, 6)}, 20, 10},
}) do
    local s = ccui.Scale9Sprite:create(unpack(case[2]))
    check("Scale9Sprite create " .. case[1], tolua.type(s), "ccui.Scale9Sprite")
    if s then size_is("Scale9Sprite create size " .. case[1], s:getOriginalSize(), case[3], case[4]) end
end
local insetsFirst = ccui.Scale9Sprite:create(rect(10, 5, 10, 10), box)
rect_is("(Rect, string) takes the rect as insets", insetsFirst:getCapInsets(), 10, 5, 10, 10)
check("missing file", ccui.Scale9Sprite:create(dir .. "missing.png"), nil)
check("Scale9Sprite new", tolua.type(ccui.Scale9Sprite:new()), "ccui.Scale9Sprite")
check("by frame name", tolua.type(ccui.Scale9Sprite:createWithSpriteFrameName("framed.png")), "ccui.Scale9Sprite")
check("by unknown frame name", ccui.Scale9Sprite:createWithSpriteFrameName("nothing.png"), nil)
local framed = ccui.Scale9Sprite:createWithSpriteFrame(frame, rect(10, 5, 10, 10))
size_is("by frame: original size", framed:getOriginalSize(), 30, 20)
check("by frame: sprite class", tolua.type(framed:getSprite()), "cc.Sprite")
rect_is("by frame: texture rect", framed:getTextureRect(), 8, 4, 30, 20)

-- Insets, sizes and states.
local nine = ccui.Scale9Sprite:create(box)
rect_is("zero insets are the middle third", nine:getCapInsets(), 10, 20 / 3, 10, 20 / 3)
check("setCapInsets chains", nine:setCapInsets(rect(10, 5, 10, 10)), nine)
check("insets", string.format("%g %g %g %g", nine:getInsetLeft(), nine:getInsetTop(), nine:getInsetRight(),
      nine:getInsetBottom()), "10 5 10 5")
nine:setPreferredSize({width = 50, height = 40})
size_is("preferred size is the content size", nine:getContentSize(), 50, 40)
nine:setContentSize({width = 60, height = 30})
size_is("content size is the preferred size", nine:getPreferredSize(), 60, 30)
-- Insets larger than the sprite are clamped to it, never leaving a negative centre.
nine:setInsetLeft(100)
check("left inset clamped", nine:getInsetLeft(), 20)
rect_is("centre after a large left inset", nine:getCapInsets(), 20, 5, 0, 10)
nine:setCapInsets(rect(25, 15, 40, 40))
rect_is("insets past the image", nine:getCapInsets(), 25, 15, 5, 5)
check("right inset never negative", nine:getInsetRight(), 0)
nine:setInsetTop(-4)
check("negative inset", nine:getInsetTop(), 0)
check("state", nine:setState(1):getState(), 1)
check("rendering type default", nine:getRenderingType(), 1)
check("rendering type", nine:setRenderingType(0):getRenderingType(), 0)
check("scale9", nine:setScale9Enabled(false):isScale9Enabled(), false)
local copy = ccui.Scale9Sprite:create()
nine:copyTo(copy)
size_is("copy: preferred size", copy:getPreferredSize(), 60, 30)
check("copy: state", copy:getState(), 1)
check("copy: sprite", rawequal(copy:getSprite(), nine:getSprite()), true)
local resized = nine:resizableSpriteWithCapInsets(rect(1, 2, 3, 4))
check("resizable class", tolua.type(resized), "ccui.Scale9Sprite")
rect_is("resizable insets", resized:getCapInsets(), 1, 2, 3, 4)
size_is("resizable size", resized:getPreferredSize(), 30, 20)
nine:resetRender()
check("reset drops the sprite", nine:getSprite(), nil)
size_is("reset keeps the size", nine:getContentSize(), 60, 30)
local sprite = cc.Sprite:create(box)
check("init (sprite, rect, insets)", nine:init(sprite, rect(0, 0, 0, 0), rect(1, 1, 1, 1)), true)
check("getSprite by id", rawequal(nine:getSprite(), sprite), true)
check("init 4", nine:init(sprite, rect(0, 0, 10, 10), false, rect(1, 1, 1, 1)), true)
check("init 6", nine:init(sprite, rect(0, 0, 10, 10), false, {x = 0, y = 0}, {width = 10, height = 10}, rect(0, 0, 0, 0)), true)
check("updateWithSprite", nine:updateWithSprite(sprite, rect(0, 0, 12, 8), false, rect(2, 2, 8, 4)), true)
size_is("updateWithSprite keeps the preferred size", nine:getPreferredSize(), 10, 10)
check("initWithFile (Rect, string)", nine:initWithFile(rect(1, 1, 1, 1), box), true)
check("initWithFile (string, Rect, Rect)", nine:initWithFile(box, rect(0, 0, 4, 4), rect(1, 1, 2, 2)), true)
check("initWithSpriteFrame", nine:initWithSpriteFrame(frame, rect(1, 1, 1, 1)), true)
check("initWithSpriteFrameName", nine:initWithSpriteFrameName("framed.png", rect(1, 1, 1, 1)), true)
check("setSpriteFrame chains", nine:setSpriteFrame(frame, rect(2, 2, 2, 2)), nine)
rect_is("setSpriteFrame insets", nine:getCapInsets(), 2, 2, 2, 2)

-- Error forms: overloads end in the count error; single signatures raise invalid arguments.
raises("create with four arguments", count_error("ccui.Scale9Sprite:create", 4, 1, "overloads"),
       ccui.Scale9Sprite.create, ccui.Scale9Sprite, box, rect(0, 0, 1, 1), rect(0, 0, 1, 1), 1)
raises("init of a non-sprite", count_error("ccui.Scale9Sprite:init", 3, 6),
       nine.init, nine, {}, rect(0, 0, 1, 1), rect(0, 0, 1, 1))
raises("initWithFile count", count_error("ccui.Scale9Sprite:initWithFile", 1, 3), nine.initWithFile, nine, box)
raises("setSpriteFrame count", count_error("ccui.Scale9Sprite:setSpriteFrame", 1, 2),
       nine.setSpriteFrame, nine, frame)
raises("setSpriteFrame conversion", invalid("lua_cc_ui_Scale9Sprite_setSpriteFrame"),
       nine.setSpriteFrame, nine, "frame", rect(0, 0, 1, 1))
raises("frame-name create count", count_error("ccui.Scale9Sprite:createWithSpriteFrameName", 0, 1, "overloads"),
       ccui.Scale9Sprite.createWithSpriteFrameName, ccui.Scale9Sprite)
raises("frame create count", count_error("ccui.Scale9Sprite:createWithSpriteFrame", 3, 1, "overloads"),
       ccui.Scale9Sprite.createWithSpriteFrame, ccui.Scale9Sprite, frame, rect(0, 0, 1, 1), 1)
raises("receiver of another class", "invalid 'self' in function 'lua_cc_ui_Scale9Sprite_getState'",
       ccui.Scale9Sprite.getState, cc.Sprite:create())

-- ---- Button ----------------------------------------------------------------------------
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local normal, pressed = image("normal.png", 40, 20), image("pressed.png", 40, 20)
for _, case in ipairs({
    {"no argument", {}, ""},
    {"one name", {normal}, normal},
    {"three names and a type", {normal, pressed, "", 0}, normal},
}) do
    local b = ccui.Button:create(unpack(case[2]))
    check("Button create " .. case[1], tolua.type(b), "ccui.Button")
    check("Button create file " .. case[1], b:getNormalFile().file, case[3])
end
-- Every control's constructor, plain create and createInstance give its own class.
for _, name in ipairs({"Button", "Slider", "LoadingBar", "ImageView"}) do
    local class = ccui[name]
    for _, row in ipairs({"new", "create", "createInstance"}) do
        check(name .. " " .. row, tolua.type(class[row](class)), "ccui." .. name)
    end
end
local button = ccui.Button:create(normal, pressed)
local record = button:getNormalFile()
check("resource record", type(record) .. " " .. record.type .. " " .. record.file .. " [" .. record.plist .. "]",
      "table 0 " .. normal .. " []")
check("pressed file", button:getPressedFile().file, pressed)
check("no disabled file", button:getDisabledFile().file, "")
check("a missing image is not loaded", ccui.Button:create(dir .. "missing.png"):getNormalFile().file, "")
size_is("normal texture size", button:getNormalTextureSize(), 40, 20)
size_is("the button follows its image", button:getContentSize(), 40, 20)
check("renderer class", tolua.type(button:getRendererNormal()), "ccui.Scale9Sprite")
check("clicked renderer class", tolua.type(button:getRendererClicked()), "ccui.Scale9Sprite")
check("disabled renderer class", tolua.type(button:getRendererDisabled()), "ccui.Scale9Sprite")
local framedButton = ccui.Button:create("framed.png", "", "", 1)
check("by frame name: type", framedButton:getNormalFile().type, 1)
size_is("by frame name: size", framedButton:getNormalTextureSize(), 30, 20)
check("init", ccui.Button:new():init(normal), true)

-- The title is a real label: its size is the label's for the same font, system or file.
check("no title yet", button:getTitleRenderer(), nil)
check("setTitleText chains", button:setTitleText("Hello"), button)
button:setTitleFontSize(20)
local same = cc.Label:createWithSystemFont("Hello", "", 20):getContentSize()
size_is("title size is the label's", button:getTitleRenderer():getContentSize(), same.width, same.height)
check("title label class", tolua.type(button:getTitleLabel()), "cc.Label")
check("title text", button:getTitleText(), "Hello")
check("title font size", button:getTitleFontSize(), 20)
button:setTitleFontName(FONT)
check("title font file", button:getTitleFontName(), FONT)
local ttf = cc.Label:createWithTTF("Hello", FONT, 20):getContentSize()
size_is("title size with a font file", button:getTitleRenderer():getContentSize(), ttf.width, ttf.height)
local titlePos = button:getTitleRenderer():getPositionX() .. "," .. button:getTitleRenderer():getPositionY()
check("title centred", titlePos, "20,10")
button:setTitleColor({r = 10, g = 20, b = 30})
local colour = button:getTitleColor()
check("title colour", colour.r .. "," .. colour.g .. "," .. colour.b, "10,20,30")
check("title alignment", button:setTitleAlignment(1, 1), button)
check("title alignment, one", button:setTitleAlignment(2), button)
local titleOnly = ccui.Button:create()
titleOnly:setTitleText("Hi")
local hi = titleOnly:getTitleRenderer():getContentSize()
size_is("a button without image is as large as its title", titleOnly:getContentSize(), hi.width, hi.height)
local replaced = cc.Label:createWithSystemFont("Other", "", 12)
button:setTitleLabel(replaced)
check("title label replaced", rawequal(button:getTitleLabel(), replaced), true)
check("replaced title text", button:getTitleText(), "Other")

-- Scale-9 switching: stretched to the given size, back to the image's size when off.
check("scale9 off at first", button:isScale9Enabled(), false)
button:setScale9Enabled(true)
button:setContentSize({width = 100, height = 50})
size_is("scale-9 renderer stretched", button:getRendererNormal():getPreferredSize(), 100, 50)
check("scale-9 renderer sliced", button:getRendererNormal():isScale9Enabled(), true)
near("scale-9 renderer not scaled", button:getRendererNormal():getScaleX(), 1)
button:setScale9Enabled(false)
size_is("back to the image's size", button:getContentSize(), 40, 20)
button:ignoreContentAdaptWithSize(false)
button:setContentSize({width = 80, height = 20})
near("without scale-9 the image scales", button:getRendererNormal():getScaleX(), 2)
button:setCapInsets(rect(5, 5, 10, 10))
rect_is("insets of the normal renderer", button:getCapInsetsNormalRenderer(), 5, 5, 10, 10)
rect_is("insets of the pressed renderer", button:getCapInsetsPressedRenderer(), 5, 5, 10, 10)
button:setCapInsetsDisabledRenderer(rect(1, 2, 3, 4))
rect_is("insets of the disabled renderer", button:getCapInsetsDisabledRenderer(), 1, 2, 3, 4)
button:setCapInsetsNormalRenderer(rect(2, 2, 2, 2))
button:setCapInsetsPressedRenderer(rect(3, 3, 3, 3))
rect_is("normal insets alone", button:getCapInsetsNormalRenderer(), 2, 2, 2, 2)
near("zoom scale", button:setZoomScale(0.3):getZoomScale(), 0.3)
check("pressed action chains", button:setPressedActionEnabled(true), button)
check("node focus colour chains", button:setNodeFocusColor({r = 1, g = 2, b = 3, a = 4}), button)
button:loadTextures(normal, pressed)
button:loadTextureDisabled(normal, 0)
check("disabled file loaded", button:getDisabledFile().file, normal)
button:resetDisabledRender()
check("disabled file reset", button:getDisabledFile().file, "")
button:resetNormalRender()
check("normal file reset", button:getNormalFile().file, "")
check("clone class", tolua.type(ccui.Button:create(normal):clone()), "ccui.Button")
check("clone keeps the image", ccui.Button:create(normal):clone():getNormalFile().file, normal)

raises("Button create with five arguments", count_error("ccui.Button:create", 5, 0, "overloads"),
       ccui.Button.create, ccui.Button, normal, "", "", 0, 1)
raises("Button create conversion", count_error("ccui.Button:create", 1, 0, "overloads"),
       ccui.Button.create, ccui.Button, {})
raises("setTitleAlignment of a text", count_error("ccui.Button:setTitleAlignment", 1, 1),
       button.setTitleAlignment, button, "x")
raises("loadTextures with one name", count_error("ccui.Button:loadTextures", 1, 2),
       button.loadTextures, button, normal)
raises("init conversion", invalid("lua_cc_ui_Button_init"), button.init, button, {})
raises("setTitleText count", count_error("ccui.Button:setTitleText", 0, 1), button.setTitleText, button)
raises("createInstance count", count_error("ccui.Button:createInstance", 1, 0, true),
       ccui.Button.createInstance, ccui.Button, 1)
raises("Button receiver", "invalid 'self' in function 'lua_cc_ui_Button_getTitleText'",
       ccui.Button.getTitleText, ccui.Widget:create())

-- A renderer or title a script takes away is still the button's to use and let go.
local robbed = ccui.Button:create(normal, pressed)
scene:addChild(robbed)
robbed:setTitleText("x")
robbed:getRendererNormal():removeFromParent()
robbed:getTitleRenderer():removeFromParent()
director:mainLoop(0)
robbed:setEnabled(false)
robbed:setTitleText("y")
check("title kept after its removal", robbed:getTitleText(), "y")
robbed:setTitleLabel(nil)
check("title removed", robbed:getTitleLabel(), nil)
robbed:removeFromParent()

-- ---- Slider ----------------------------------------------------------------------------
local bar, ball = image("bar.png", 100, 10), image("ball.png", 10, 10)
local slider = ccui.Slider:create(bar, ball)
size_is("the slider is as large as its bar", slider:getContentSize(), 100, 10)
check("back file", slider:getBackFile().file, bar)
check("ball file", slider:getBallNormalFile().file, ball)
slider:loadSlidBallTextures(ball, ball)
check("pressed ball file", slider:getBallPressedFile().file, ball)
check("no disabled ball", slider:getBallDisabledFile().file, "")
slider:loadSlidBallTextureDisabled(ball)
slider:loadSlidBallTexturePressed(ball, 0)
slider:loadSlidBallTextureNormal(ball)
slider:loadProgressBarTexture(bar)
check("progress file", slider:getProgressBarFile().file, bar)
check("ball node class", tolua.type(slider:getSlidBallRenderer()), "cc.Node")
check("ball renderer class", tolua.type(slider:getSlidBallNormalRenderer()), "ccui.Scale9Sprite")
check("pressed ball renderer", tolua.type(slider:getSlidBallPressedRenderer()), "ccui.Scale9Sprite")
check("disabled ball renderer", tolua.type(slider:getSlidBallDisabledRenderer()), "ccui.Scale9Sprite")
check("percent set", slider:setPercent(40):getPercent(), 40)
near("ball at the percent", slider:getSlidBallRenderer():getPositionX(), 40)
check("percent above the max", slider:setPercent(150):getPercent(), 100)
check("max percent", slider:setMaxPercent(50):getMaxPercent(), 50)
check("max percent cuts the percent", slider:getPercent(), 50)
near("ball at the end", slider:getSlidBallRenderer():getPositionX(), 100)
slider:setScale9Enabled(true)
check("slider scale9", slider:isScale9Enabled(), true)
slider:setCapInsets(rect(2, 2, 6, 6))
rect_is("bar insets", slider:getCapInsetsBarRenderer(), 2, 2, 6, 6)
slider:setCapInsetProgressBarRenderer(rect(1, 1, 1, 1))
rect_is("progress insets", slider:getCapInsetsProgressBarRenderer(), 1, 1, 1, 1)
slider:setCapInsetsBarRenderer(rect(3, 3, 3, 3))
rect_is("bar insets alone", slider:getCapInsetsBarRenderer(), 3, 3, 3, 3)
near("slider zoom", slider:setZoomScale(0.2):getZoomScale(), 0.2)
local heard = {}
slider:addEventListener(function(sender, event) heard[#heard + 1] = event end)
raises("Slider create with one argument", count_error("ccui.Slider:create", 1, 0, "overloads"),
       ccui.Slider.create, ccui.Slider, bar)
raises("loadSlidBallTextures count", count_error("ccui.Slider:loadSlidBallTextures", 0, 1),
       slider.loadSlidBallTextures, slider)
raises("loadSlidBallTextures conversion", invalid("lua_cc_ui_Slider_loadSlidBallTextures"),
       slider.loadSlidBallTextures, slider, ball, {})
raises("loadBarTexture count", count_error("ccui.Slider:loadBarTexture", 3, 1),
       slider.loadBarTexture, slider, bar, 0, 1)
raises("Slider addEventListener count", checks.plain_count_error("'addEventListener' function of Slider", 0, 1),
       slider.addEventListener, slider)

-- ---- LoadingBar ------------------------------------------------------------------------
local loading = ccui.LoadingBar:create(bar, 40)
check("name and number", loading:getPercent(), 40)
check("texture file", loading:getTextureFile(), bar)
check("render file", loading:getRenderFile().file, bar)
check("one name", ccui.LoadingBar:create(bar):getPercent(), 0)
local framedBar = ccui.LoadingBar:create("framed.png", 1, 40)
check("name, type and number: type", framedBar:getRenderFile().type, 1)
check("name, type and number: percent", framedBar:getPercent(), 40)
check("name, type and number: file", framedBar:getTextureFile(), "framed.png")
near("fractional percent", loading:setPercent(12.5):getPercent(), 12.5)
check("percent above 100", loading:setPercent(120):getPercent(), 100)
check("percent below 0", loading:setPercent(-5):getPercent(), 0)
loading:setPercent(25)
size_is("the bar shows its percent", loading:getVirtualRenderer():getPreferredSize(), 25, 10)
check("direction", loading:setDirection(1):getDirection(), 1)
near("from the right", loading:getVirtualRenderer():getAnchorPoint().x, 1)
loading:setScale9Enabled(true)
check("loading scale9", loading:isScale9Enabled(), true)
loading:setContentSize({width = 200, height = 10})
size_is("scale-9 bar at its percent", loading:getVirtualRenderer():getPreferredSize(), 50, 10)
loading:setCapInsets(rect(1, 1, 2, 2))
rect_is("loading insets", loading:getCapInsets(), 1, 1, 2, 2)
loading:loadTexture(bar, 0)
raises("LoadingBar create with a text for the number", count_error("ccui.LoadingBar:create", 2, 2, "overloads"),
       ccui.LoadingBar.create, ccui.LoadingBar, bar, "x")
raises("LoadingBar create with four", count_error("ccui.LoadingBar:create", 4, 2, "overloads"),
       ccui.LoadingBar.create, ccui.LoadingBar, bar, 0, 1, 2)
raises("loadTexture count", count_error("ccui.LoadingBar:loadTexture", 0, 1), loading.loadTexture, loading)

-- ---- ImageView -------------------------------------------------------------------------
local view = ccui.ImageView:create(box)
size_is("image view follows its image", view:getContentSize(), 30, 20)
check("image render file", view:getRenderFile().file, box)
size_is("by frame name", ccui.ImageView:create("framed.png", 1):getContentSize(), 30, 20)
-- A missing image gives the widget, empty, as the other widgets do; chained calls go on.
local empty = ccui.ImageView:create(dir .. "missing.png")
check("missing image gives the widget", tolua.type(empty), "ccui.ImageView")
check("missing image chains", empty:setPosition(3, 4):getPositionX(), 3)
size_is("missing image is empty", empty:getContentSize(), 0, 0)
view:setTextureRect(rect(0, 0, 10, 8))
size_is("texture rect", view:getContentSize(), 10, 8)
view:setScale9Enabled(true)
check("image scale9", view:isScale9Enabled(), true)
view:setContentSize({width = 60, height = 40})
size_is("stretched by its parts", view:getVirtualRenderer():getPreferredSize(), 60, 40)
view:setCapInsets(rect(2, 2, 6, 4))
rect_is("image insets", view:getCapInsets(), 2, 2, 6, 4)
view:setBlendFunc({src = 1, dst = 771})
check("blend function", view:getBlendFunc().src .. "," .. view:getBlendFunc().dst, "1,771")
check("init", ccui.ImageView:new():init(box), true)
check("init with a missing image", ccui.ImageView:new():init(dir .. "missing.png", 0), true)
view:loadTexture(box)
check("clone", ccui.ImageView:create(box):clone():getRenderFile().file, box)
raises("ImageView create count", count_error("ccui.ImageView:create", 3, 0, "overloads"),
       ccui.ImageView.create, ccui.ImageView, box, 0, 1)
raises("ImageView init count", count_error("ccui.ImageView:init", 0, 1), view.init, view)
raises("ImageView init conversion", invalid("lua_cc_ui_ImageView_init"), view.init, view, {})

scene:removeAllChildren()
cc.FileUtils:getInstance():removeDirectory(dir)
checks.finish("ui_controls")
