-- Menus and menu items: rows, the hand-written create and alignment rows, and layouts.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local plain, near = checks.plain_count_error, checks.near

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(1 / 60)
local win = director:getWinSize()

local function item(w, h)
    local i = cc.MenuItem:new()
    i:setContentSize({width = w, height = h})
    return i
end

-- Layouts: {name, item sizes, how to align, expected positions}.
local layouts = {
    {"vertically", {{10, 20}, {10, 30}, {10, 40}}, function(m) m:alignItemsVertically() end,
     {{0, 40}, {0, 10}, {0, -30}}},
    {"vertically, padding 0", {{10, 20}, {10, 30}}, function(m) m:alignItemsVerticallyWithPadding(0) end,
     {{0, 15}, {0, -10}}},
    {"horizontally, padding 10", {{20, 10}, {30, 10}, {40, 10}}, function(m) m:alignItemsHorizontallyWithPadding(10) end,
     {{-45, 0}, {-10, 0}, {35, 0}}},
    {"horizontally", {{20, 10}, {30, 10}}, function(m) m:alignItemsHorizontally() end, {{-17.5, 0}, {12.5, 0}}},
    {"in columns 2, 1", {{10, 20}, {10, 30}, {10, 40}}, function(m) m:alignItemsInColumns(2, 1) end,
     {{-win.width / 6, 27.5}, {win.width / 6, 22.5}, {0, -17.5}}},
    {"in rows 1, 2", {{20, 10}, {30, 10}, {40, 10}}, function(m) m:alignItemsInRows(1, 2) end,
     {{-22.5, 0}, {12.5, win.height / 2 - win.height / 3}, {12.5, win.height / 2 - 2 * win.height / 3}}},
    {"counts that do not fit move nothing", {{10, 10}, {10, 10}}, function(m) m:alignItemsInColumns(3) end,
     {{0, 0}, {0, 0}}},
}
for _, case in ipairs(layouts) do
    local items = {}
    for i, s in ipairs(case[2]) do items[i] = item(s[1], s[2]) end
    local menu = cc.Menu:create(unpack(items))
    case[3](menu)
    for i, want in ipairs(case[4]) do
        local p = items[i]:getPosition() and {x = items[i]:getPositionX(), y = items[i]:getPositionY()}
        near(case[1] .. " x" .. i, p.x, want[1])
        near(case[1] .. " y" .. i, p.y, want[2])
    end
end

-- Menu rows.
do
    local empty = cc.Menu:create()
    check("empty menu", empty:getChildrenCount(), 0)
    near("menu centred x", empty:getPositionX(), win.width / 2)
    near("menu centred y", empty:getPositionY(), win.height / 2)
    local a, b = item(1, 1), item(1, 1)
    local menu = cc.Menu:create(a, nil, b)
    check("nil skipped", menu:getChildrenCount(), 2)
    check("numbers skipped", cc.Menu:create(item(1, 1), 5, "x"):getChildrenCount(), 1)
    check("enabled", menu:isEnabled(), true)
    check("setEnabled returns the menu", menu:setEnabled(false), menu)
    check("disabled", menu:isEnabled(), false)
    check("alignItemsInColumns returns nothing", select("#", menu:alignItemsInColumns(1, 1)), 0)
    raises("alignItemsInRows without counts",
           "'alignItemsInRows' has wrong number of arguments in tolua_cc_Menu_alignItemsInRows: 0, was expecting 1\n",
           menu.alignItemsInRows, menu)
    raises("alignItemsInColumns without counts",
           "'alignItemsInColumns' has wrong number of arguments in tolua_cc_Menu_alignItemsInColumns: 0, was expecting 1\n",
           menu.alignItemsInColumns, menu)
    local built = cc.Menu:new()
    check("initWithArray of nothing", built:initWithArray({}), true)
    check("initWithArray", cc.Menu:new():initWithArray({a, 3, b}), true)
    raises("initWithArray with a number", "invalid arguments in function 'lua_cc_Menu_initWithArray'",
           built.initWithArray, built, 5)
    check("a menu is a layer", tolua.type(empty:getParent()) == "nil" and empty.setTouchEnabled ~= nil, true)
end

-- Item rows and handlers.
do
    local i = cc.MenuItem:new()
    check("enabled item", i:isEnabled(), true)
    check("selected returns the item", i:selected(), i)
    check("selected", i:isSelected(), true)
    i:unselected()
    check("unselected", i:isSelected(), false)
    i:setContentSize({width = 10, height = 20}):setPosition(100, 100)
    local r = i:rect()
    check("rect", r.x .. "," .. r.y .. "," .. r.width .. "," .. r.height, "95,90,10,20")
    local heard = {}
    i:registerScriptTapHandler(function() heard[#heard + 1] = "first" end)
    i:registerScriptTapHandler(function(tag, sender) heard[#heard + 1] = "second:" .. tag .. ":" .. tolua.type(sender) end)
    check("activate returns the item", i:activate(), i)
    check("the second handler only", table.concat(heard, " "), "second:-1:cc.MenuItem")
    i:setEnabled(false)
    i:activate()
    check("a disabled item is not activated", #heard, 1)
    i:setEnabled(true)
    i:unregisterScriptTapHandler()
    i:activate()
    check("unregistered", #heard, 1)
    raises("register count", plain("cc.MenuItem:registerScriptTapHandler", 0, 1), i.registerScriptTapHandler, i)
    raises("unregister count", plain("cc.MenuItem:unregisterScriptTapHandler", 1, 0), i.unregisterScriptTapHandler, i, 1)
end

-- Sprite and image items.
do
    local tmp = os.tmpname()
    os.remove(tmp)
    local dir = tmp .. "_menus/"
    cc.FileUtils:getInstance():createDirectory(dir)
    local px = {255, 255, 255, 255}
    png.write_file(dir .. "n.png", png.make_png(4, 2, 4, {px, px, px, px, px, px, px, px}))
    png.write_file(dir .. "s.png", png.make_png(2, 2, 4, {px, px, px, px}))

    local normal, selected, disabled = cc.Sprite:create(dir .. "n.png"), cc.Sprite:create(dir .. "s.png"), cc.Node:create()
    local s = cc.MenuItemSprite:create(normal, selected, disabled)
    check("normal image", s:getNormalImage(), normal)
    check("selected image", s:getSelectedImage(), selected)
    check("disabled image", s:getDisabledImage(), disabled)
    check("size of the normal image", s:getContentSize().width .. "x" .. s:getContentSize().height, "4x2")
    check("normal shown", normal:isVisible() and not selected:isVisible() and not disabled:isVisible(), true)
    s:selected()
    check("selected shown", not normal:isVisible() and selected:isVisible(), true)
    s:unselected()
    check("normal again", normal:isVisible() and not selected:isVisible(), true)
    s:setEnabled(false)
    check("disabled shown", not normal:isVisible() and disabled:isVisible(), true)
    check("two images", cc.MenuItemSprite:create(normal, selected):getDisabledImage(), nil)
    raises("sprite create count", plain("cc.MenuItemSprite:create", 1, 3), cc.MenuItemSprite.create, cc.MenuItemSprite, normal)
    local other = cc.Node:create()
    s:setNormalImage(other)
    check("replaced image", s:getNormalImage(), other)
    check("old image removed", normal:getParent(), nil)
    check("initWithNormalSprite", cc.MenuItemSprite:new():initWithNormalSprite(other, other, other, function() end), true)
    raises("initWithNormalSprite without callback", count_error("cc.MenuItemSprite:initWithNormalSprite", 3, 4),
           s.initWithNormalSprite, s, other, other, other)

    local image = cc.MenuItemImage:create(dir .. "n.png", dir .. "s.png")
    check("image item", tolua.type(image), "cc.MenuItemImage")
    check("image size", image:getContentSize().width, 4)
    check("no disabled file", image:getDisabledImage(), nil)
    check("three files", cc.MenuItemImage:create(dir .. "n.png", dir .. "s.png", dir .. "s.png"):getDisabledImage() ~= nil, true)
    check("create()", cc.MenuItemImage:create():getNormalImage(), nil)
    raises("image create count", plain("cc.MenuItemImage:create", 1, 0), cc.MenuItemImage.create, cc.MenuItemImage, "x.png")
    check("initWithNormalImage", cc.MenuItemImage:new():initWithNormalImage(dir .. "n.png", "", "", function() end), true)
    raises("initWithNormalImage without callback", count_error("cc.MenuItemImage:initWithNormalImage", 3, 4),
           image.initWithNormalImage, image, dir .. "n.png", "", "")
    check("init", cc.MenuItemImage:new():init(), true)
    local frame = cc.SpriteFrame:create(dir .. "s.png", {x = 0, y = 0, width = 2, height = 2})
    image:setNormalSpriteFrame(frame)
    check("frame image size", image:getContentSize().width, 2)
    check("selected frame", image:setSelectedSpriteFrame(frame), image)
    image:setDisabledSpriteFrame(frame)
    check("disabled frame", image:getDisabledImage() ~= nil, true)
    cc.FileUtils:getInstance():removeDirectory(dir)
end

-- Toggles.
do
    local a, b, c = item(10, 10), item(20, 20), item(30, 30)
    local t = cc.MenuItemToggle:create(a, b)
    check("first selected", t:getSelectedIndex(), 0)
    check("selected item", t:getSelectedItem(), a)
    check("shown", a:getParent(), t)
    t:activate()
    check("activation moves on", t:getSelectedItem(), b)
    check("size follows", t:getContentSize().width, 20)
    t:addSubItem(c)
    t:setSelectedIndex(2)
    check("third", t:getSelectedItem(), c)
    t:setSelectedIndex(9)
    check("out of range kept", t:getSelectedIndex(), 2)
    t:activate()
    check("wraps round", t:getSelectedIndex(), 0)
    check("setSubItems", t:setSubItems({c, 4, b}), t)
    check("sub-items replaced", t:getSelectedItem(), c)
    local n = cc.MenuItemToggle:new()
    check("initWithItem", n:initWithItem(a), true)
    check("initWithItem selects", n:getSelectedItem(), a)
    raises("toggle create count", plain("cc.MenuItemToggle:create", 0, 1), cc.MenuItemToggle.create, cc.MenuItemToggle)
end

-- Label items: the class-wide font, text, the disabled colour and the selection zoom.
do
    check("setFontSize returns the class", cc.MenuItemFont:setFontSize(20), cc.MenuItemFont)
    check("setFontName returns the class", cc.MenuItemFont:setFontName("Arial"), cc.MenuItemFont)
    check("class font size", cc.MenuItemFont:getFontSize(), 20)
    check("class font name", cc.MenuItemFont:getFontName(), "Arial")
    local f = cc.MenuItemFont:create("Hello")
    check("font item text", f:getString(), "Hello")
    check("font item size from the class", f:getFontSizeObj(), 20)
    check("font item name", f:getFontNameObj(), "Arial")
    check("label class", tolua.type(f:getLabel()), "cc.Label")
    local wide = f:getContentSize().width
    check("sized by its text", wide > 0, true)
    f:setString("Hi")
    check("new text", f:getString(), "Hi")
    check("shorter text, narrower item", f:getContentSize().width < wide, true)
    local high = f:getContentSize().height
    check("setFontSizeObj returns the item", f:setFontSizeObj(40), f)
    check("larger font, taller item", f:getContentSize().height > high, true)
    f:setFontNameObj("Courier")
    check("own font name", f:getFontNameObj(), "Courier")
    check("class name unchanged", cc.MenuItemFont:getFontName(), "Arial")
    raises("font create count", plain("cc.MenuItemFont:create", 0, 1), cc.MenuItemFont.create, cc.MenuItemFont)
    check("initWithString", cc.MenuItemFont:new():initWithString("x", function() end), true)

    local label = cc.Label:createWithSystemFont("Menu", "Arial", 16)
    local item = cc.MenuItemLabel:create(label)
    check("label item", item:getLabel(), label)
    check("label item text", item:getString(), "Menu")
    local d = item:getDisabledColor()
    check("disabled colour", d.r .. "," .. d.g .. "," .. d.b, "126,126,126")
    item:setEnabled(false)
    check("disabled: grey label", label:getColor().r, 126)
    item:setEnabled(true)
    check("enabled: colour back", label:getColor().r, 255)
    item:setDisabledColor({r = 1, g = 2, b = 3})
    check("disabled colour set", item:getDisabledColor().b, 3)
    item:selected()
    near("selected zooms", item:getScale(), 1.2)
    item:unselected()
    check("unselected back", item:getScale(), 1)
    check("initWithLabel with nil callback", cc.MenuItemLabel:new():initWithLabel(cc.Node:create(), nil), true)
    raises("initWithLabel without callback", count_error("cc.MenuItemLabel:initWithLabel", 1, 2),
           item.initWithLabel, item, label)
    local other = cc.Label:createWithSystemFont("Other", "Arial", 16)
    item:setLabel(other)
    check("label replaced", item:getString(), "Other")
    check("old label left", label:getParent(), nil)
    raises("label create count", plain("cc.MenuItemLabel:create", 0, 1), cc.MenuItemLabel.create, cc.MenuItemLabel)

    local tmp = os.tmpname()
    os.remove(tmp)
    local dir = tmp .. "_atlas/"
    cc.FileUtils:getInstance():createDirectory(dir)
    local px, cells = {255, 255, 255, 255}, {}
    for i = 1, 40 * 4 do cells[i] = px end
    png.write_file(dir .. "digits.png", png.make_png(40, 4, 4, cells))
    local atlas = cc.MenuItemAtlasFont:new()
    check("atlas font item", atlas:initWithString("12", dir .. "digits.png", 4, 4, 48, nil), true)
    check("atlas text", atlas:getString(), "12")
    check("atlas width", atlas:getContentSize().width, 8)
    raises("atlas count", count_error("cc.MenuItemAtlasFont:initWithString", 5, 6), atlas.initWithString, atlas, "1",
           dir .. "digits.png", 4, 4, 48)
    -- The atlas node's blend function takes two numbers as well.
    local node = atlas:getLabel()
    check("atlas blend returns nothing", select("#", node:setBlendFunc(1, 1)), 0)
    local b = node:getBlendFunc()
    check("atlas blend", b.src .. "/" .. b.dst, "1/1")
    cc.FileUtils:getInstance():removeDirectory(dir)
    cc.MenuItemFont:setFontSize(32)
end

checks.finish("bindings_cc_menus")
