-- The studio's files as scripts load them: cc.CSLoader (with its per-object function and a
-- custom reader's widget), its timeline played over the frame loop, ccs.GUIReader,
-- ccs.SceneReader and the timeline cache, from files this script writes.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near = checks.fail, checks.check, checks.near

local director = cc.Director:getInstance()
local function frames(n)
    for _ = 1, n do director:mainLoop(1 / 60) end
end

local fu = cc.FileUtils:getInstance()
local dir = os.getenv("HOST_TEST_BINARY_DIR") .. "/studio_files_fixture/"
fu:createDirectory(dir)
fu:addSearchPath(dir, true)
fu:addSearchPath(os.getenv("HOST_TEST_SOURCE_DIR") .. "/docs/formats/examples/")  -- its img/ folder

local function write(name, text)
    local f = assert(io.open(dir .. name, "wb"))
    f:write(text)
    f:close()
end

write("shop.json", [[{
  "format": "studio-nodes", "version": 1,
  "root": {"type": "ccui.Layout", "name": "shop", "size": [300, 200], "children": [
    {"type": "ccui.Button", "name": "buy", "textures": {"normal": "img/button.png"}, "actionTag": 101,
     "callbackName": "onBuy", "callbackType": "Click", "title": {"text": "Buy"}},
    {"type": "StarWidget", "name": "star", "options": {"points": 5, "glow": [true, null], "name": "gold"}},
    {"type": "cc.Sprite", "name": "apple", "texture": "img/apple.png", "actionTag": 3, "position": [10, 20]}]},
  "timeline": {"duration": 10, "timelines": [
    {"actionTag": 3, "property": "position", "frames": [{"index": 0, "value": [10, 20], "ease": "quadIn"}, {"index": 10, "value": [110, 20]}]},
    {"actionTag": 3, "property": "event", "frames": [{"index": 5, "value": "half"}]}]}
}]])

-- an action list naming the button by the action tag the layout gave it
write("shop-actions.json", [[{"format": "actions", "version": 1, "actions": [{"name": "nudge", "unitTime": 0.1,
  "nodes": [{"actionTag": 101, "frames": [{"kind": "move", "index": 0, "x": 0}, {"kind": "move", "index": 10, "x": 40}]}]}]}]])

write("orchard.json", [[{
  "format": "studio-scene", "version": 1,
  "root": {"name": "orchard", "tag": 1, "children": [
    {"name": "tree", "tag": 10, "components": [
      {"type": "ComAttribute", "values": {"kind": "apple", "fruits": 12}},
      {"type": "ComRender", "name": "look", "node": {"type": "cc.Sprite", "texture": "img/apple.png"}}]}]}
}]])

write("grow.json", [[{"format": "studio-timeline", "version": 1, "timeline": {"duration": 4,
  "animations": [{"name": "all", "start": 0, "end": 4}],
  "timelines": [{"actionTag": 3, "property": "alpha", "frames": [{"index": 0, "value": 0}, {"index": 4, "value": 200}]}]}}]])

local ok, err = pcall(function()
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    director:mainLoop(0)

    -- a custom widget class: the loader makes it through the script and hands it its options
    local made, handed = 0, {}
    ccs.CustomGUIReader:create("StarWidget",
        function() made = made + 1; return ccui.Widget:create() end,
        function(class, widget, json) handed = {class, tolua.type(widget), json} end)

    local loaded = {}
    local shop = cc.CSLoader:createNode("shop.json", function(object) loaded[#loaded + 1] = object:getName() end)
    check("createNode type", tolua.type(shop), "ccui.Layout")
    check("every node reported", #loaded, 4)
    check("root reported last", loaded[#loaded], "shop")
    local buy = shop:getChildByName("buy")
    check("button type", tolua.type(buy), "ccui.Button")
    check("callback name", buy:getCallbackName(), "onBuy")
    check("callback type", buy:getCallbackType(), "Click")
    check("custom create called", made, 1)
    check("custom class", handed[1], "StarWidget")
    check("custom widget", handed[2], "ccui.Widget")
    check("custom options as JSON", handed[3], '{"points":5,"glow":[true,null],"name":"gold"}')
    check("content size", shop:getContentSize().width, 300)

    -- the file's timeline, reached frame by frame
    local timeline = cc.CSLoader:createTimeline("shop.json")
    check("createTimeline type", tolua.type(timeline), "ccs.ActionTimeline")
    local events = {}
    timeline:setFrameEventCallFunc(function(frame) events[#events + 1] = frame:getEvent() .. "@" .. timeline:getCurrentFrame() end)
    scene:addChild(shop)
    shop:runAction(timeline)
    timeline:gotoFrameAndPlay(0, false)
    local apple = shop:getChildByName("apple")
    frames(5)
    near("position at frame 5, eased in", apple:getPositionX(), 35, 0.01)  -- 10 + 100 x 0.5^2
    frames(5)
    near("position at frame 10", apple:getPositionX(), 110, 0.01)
    check("event at its frame", table.concat(events, ","), "half@5")

    -- the layout's action tag is the widget's own, so an action list naming it moves it
    check("action tag from the file", buy:getActionTag(), 101)
    ccs.ActionManagerEx:getInstance():playActionByName("shop-actions.json", "nudge")
    frames(30)
    near("the action list moves the widget", buy:getPositionX(), 20, 0.5)

    -- the GUI reader gives the same tree as a widget
    local widget = ccs.GUIReader:getInstance():widgetFromJsonFile("shop.json")
    check("GUIReader widget", tolua.type(widget), "ccui.Layout")
    check("GUIReader child", widget:getChildByName("buy"):getCallbackName(), "onBuy")
    check("GUIReader action tag", widget:getChildByName("buy"):getActionTag(), 101)
    check("GUIReader missing file", ccs.GUIReader:getInstance():widgetFromJsonFile("none.json"), nil)

    -- the scene reader and its tags
    local reader = ccs.SceneReader:getInstance()
    local orchard = reader:createNodeWithSceneFile("orchard.json")
    check("scene root", orchard:getName(), "orchard")
    local tree = reader:getNodeByTag(10)
    check("node by tag", tree:getName(), "tree")
    check("attribute component", tree:getComponent("ComAttribute"):getString("kind"), "apple")
    check("attribute number", tree:getComponent("ComAttribute"):getInt("fruits"), 12)
    check("render component", tolua.type(tree:getComponent("look")), "ccs.ComRender")
    check("no such tag", reader:getNodeByTag(99), nil)

    -- the timeline cache: timeline files, copies per call
    local grow = ccs.ActionTimelineCache:createAction("grow.json")
    check("cache timeline", tolua.type(grow), "ccs.ActionTimeline")
    check("a copy each time", grow ~= ccs.ActionTimelineCache:createAction("grow.json"), true)
    check("animation range", grow:getAnimationInfo("all").endIndex, 4)
    local holder = cc.Node:create()
    holder:setUserObject(ccs.ActionTimelineData:create(3))
    scene:addChild(holder)
    holder:runAction(grow)
    grow:play("all", false)
    frames(2)
    check("alpha at frame 2", holder:getOpacity(), 100)
    check("missing file gives nil", cc.CSLoader:createNode("none.json"), nil)
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)

checks.finish("studio_files")
