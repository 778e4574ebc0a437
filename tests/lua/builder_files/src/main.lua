-- Builder documents of our own format read into node trees: the tree, owner and document
-- outlets and callbacks bound by a script, sequences moving their nodes frame by frame with
-- callback keys, chained sequences, nested documents, and files refused whole.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local sounds = dofile(source .. "/tests/lua/common/sounds.lua")
local fail, check, near = checks.fail, checks.check, checks.near

local director = cc.Director:getInstance()
director:setAnimationInterval(1 / 60)
local function frames(n)
    for _ = 1, n do director:mainLoop(1 / 60) end
end

local dir, write = checks.scratch_folder("_builder_files")
local same_list = checks.same_list

local pixels = {}
for i = 1, 16 do pixels[i] = {255, 0, 0, 255} end
png.write_file(dir .. "red.png", png.make_png(4, 4, 4, pixels))
write("beep.wav", sounds.wav_tone(0.1))
write("part.json", [[{"format": "builder", "version": 1,
  "sequences": [{"id": 3, "name": "pulse", "duration": 0.5}], "autoPlay": 3,
  "root": {"type": "LayerColor", "color": {"r": 0, "g": 255, "b": 0}, "size": {"width": 10, "height": 10},
           "outlet": {"target": "owner", "name": "swatch"},
           "animations": [{"sequence": 3, "property": "opacity", "keys": [{"time": 0, "value": 0}, {"time": 0.5, "value": 255}]}]}}]])
write("menu.json", [[{
  "format": "builder", "version": 1, "controller": "MenuScene",
  "sequences": [
    {"id": 0, "name": "intro", "duration": 1, "chained": 1,
     "callbacks": [{"time": 0.5, "target": "owner", "name": "onHalf"}],
     "sounds": [{"time": 0.25, "file": "beep.wav", "gain": 0.5}]},
    {"id": 1, "name": "idle", "duration": 0.5}
  ],
  "autoPlay": 0,
  "root": {
    "type": "Layer", "name": "root", "size": {"width": 50, "height": 100, "percent": true},
    "children": [
      {"type": "Sprite", "name": "logo", "image": "red.png", "position": {"x": 10, "y": 20}, "rotation": "wrong type",
       "outlet": {"target": "owner", "name": "logo"},
       "animations": [
         {"sequence": 0, "property": "position", "keys": [{"time": 0, "value": [10, 20]}, {"time": 1, "value": [110, 20]}]},
         {"sequence": 0, "property": "visible", "keys": [{"time": 0, "value": true}, {"time": 0.75, "value": false}]}]},
      {"type": "Menu", "name": "menu", "position": {"x": 0, "y": 0}, "children": [
        {"type": "MenuItemImage", "name": "play", "normal": "red.png", "tag": 7,
         "callback": {"target": "owner", "name": "onPlay"}, "outlet": {"target": "document", "name": "playItem"}}]},
      {"type": "ControlButton", "name": "ok", "title": "OK", "callback": {"target": "document", "name": "onOk", "events": 64}},
      {"type": "Label", "name": "title", "text": "Hello", "fontSize": 20, "color": {"r": 10, "g": 20, "b": 30}},
      {"type": "File", "name": "nested", "file": "part.json", "position": {"x": 5, "y": 6}}
    ]
  }
}]])

local ok, err = pcall(function()
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    director:mainLoop(0)
    local win = director:getWinSize()

    local proxy = cc.CCBProxy:create()
    scene:addChild(proxy)
    local reader = proxy:createCCBReader()
    reader:retain() -- kept across frames, as a script keeps what it reuses
    local root = proxy:readCCBFromFile("menu.json", reader, true)
    check("tree read", root ~= nil, true)
    if not root then error("menu.json was not read") end
    scene:addChild(root)

    -- The tree and its properties.
    check("root type", proxy:getNodeTypeName(root), "cc.Layer")
    check("root size in percent of the window", root:getContentSize().width, win.width / 2)
    local logo = root:getChildByName("logo")
    check("sprite type", logo and proxy:getNodeTypeName(logo), "cc.Sprite")
    check("mistyped rotation keeps its default", logo:getRotation(), 0)
    local menu = root:getChildByName("menu")
    check("menu type", proxy:getNodeTypeName(menu), "cc.Menu")
    local item = menu:getChildByName("play")
    check("menu item type", proxy:getNodeTypeName(item), "cc.MenuItemImage")
    check("tag", item:getTag(), 7)
    check("control button", proxy:getNodeTypeName(root:getChildByName("ok")), "cc.ControlButton")
    local title = root:getChildByName("title")
    check("label", proxy:getNodeTypeName(title), "cc.Label")
    check("label colour", title:getColor().g, 20)
    local nested = root:getChildByName("nested")
    check("nested document", nested and proxy:getNodeTypeName(nested), "cc.LayerColor")
    check("nested position", nested:getPositionX(), 5)

    -- Owner outlets and callbacks, bound the way a script binds them.
    same_list("owner outlet names", reader:getOwnerOutletNames(), {"logo", "swatch"})
    same_list("owner outlet nodes", reader:getOwnerOutletNodes(), {logo, nested})
    same_list("owner callback names", reader:getOwnerCallbackNames(), {"onPlay"})
    same_list("owner callback nodes", reader:getOwnerCallbackNodes(), {item})
    local pressed = 0
    local owner = {onPlay = function() pressed = pressed + 1 end}
    local names, nodes, events = reader:getOwnerCallbackNames(), reader:getOwnerCallbackNodes(),
        reader:getOwnerCallbackControlEvents()
    for i = 1, #names do proxy:setCallback(nodes[i], owner[names[i]], events[i]) end
    item:activate()
    check("owner callback bound and called", pressed, 1)

    -- Document outlets and callbacks on the tree's animation manager.
    local manager = reader:getActionManager()
    check("manager", tolua.type(manager), "cc.CCBAnimationManager")
    check("controller name", manager:getDocumentControllerName(), "MenuScene")
    same_list("document outlet names", manager:getDocumentOutletNames(), {"playItem"})
    same_list("document outlet nodes", manager:getDocumentOutletNodes(), {item})
    same_list("document callback names", manager:getDocumentCallbackNames(), {"onOk"})
    same_list("document control events", manager:getDocumentCallbackControlEvents(), {64})
    same_list("nodes with managers", reader:getNodesWithAnimationManagers(), {nested, root})
    local managers = reader:getAnimationManagersForNodes()
    check("managers for nodes", #managers, 2)
    check("the root's manager is the reader's", managers[2], manager)
    check("the root's manager's root", manager:getRootNode(), root)

    -- The auto-play sequence runs; its callback key runs the script's call-func action.
    check("auto-play sequence", manager:getAutoPlaySequenceId(), 0)
    check("running", manager:getRunningSequenceName(), "intro")
    check("duration", manager:getSequenceDuration("intro"), 1)
    same_list("keyframe callbacks", manager:getKeyframeCallbacks(), {"2:onHalf"})
    local half_at
    local frame_no = 0
    manager:setCallFuncForLuaCallbackNamed(cc.CallFunc:create(function() half_at = frame_no end), "2:onHalf")
    local function step(n)
        for _ = 1, n do
            frame_no = frame_no + 1
            frames(1)
        end
    end
    step(15)
    near("logo a quarter of the way", logo:getPositionX(), 10 + 100 * 15 / 60, 0.5)
    check("callback key not yet", half_at, nil)
    check("visible before its key", logo:isVisible(), true)
    step(17)
    check("callback key reached at its time", half_at ~= nil and half_at >= 30 and half_at <= 31, true)
    near("logo past half way", logo:getPositionX(), 10 + 100 * 32 / 60, 0.5)
    step(15)
    check("visible key reached", logo:isVisible(), false)
    step(15)
    check("intro completed", manager:getLastCompletedSequenceName(), "intro")
    near("logo at its last key", logo:getPositionX(), 110)
    check("chained sequence runs", manager:getRunningSequenceName(), "idle")
    step(32)
    check("idle completed", manager:getLastCompletedSequenceName(), "idle")
    check("nothing runs", manager:getRunningSequenceName(), nil)
    local nested_manager = managers[1]
    check("nested document's own sequence ran", nested_manager:getLastCompletedSequenceName(), "pulse")
    check("nested track reached its last key", nested:getOpacity(), 255)
    -- A sequence run again starts from its first key.
    manager:runAnimationsForSequenceNamed("intro")
    check("first key again", logo:getPositionX(), 10)
    check("visible again", logo:isVisible(), true)

    -- The reader's load row reads the same documents.
    local other = cc.CCBReader:new()
    local loaded = other:load("part.json")
    check("load row", loaded and proxy:getNodeTypeName(loaded), "cc.LayerColor")

    -- Files refused whole: nil, and the reader's lists stay as they were.
    local function doc(root_node, extra)
        return '{"format": "builder", "version": 1, ' .. (extra or "") .. '"root": ' .. root_node .. '}'
    end
    local many = {}
    for i = 1, 10001 do many[i] = '{}' end
    write("self.json", doc('{"type": "File", "file": "self.json"}'))
    for _, case in ipairs({
        {"other format", '{"format": "armature", "version": 1, "root": {}}'},
        {"later version", '{"format": "builder", "version": 2, "root": {}}'},
        {"not JSON", '{"format": "builder", '},
        {"no root", '{"format": "builder", "version": 1}'},
        {"unknown node type", doc('{"type": "Teapot"}')},
        {"missing image", doc('{"type": "Sprite", "image": "ghost.png"}')},
        {"image outside the search paths", doc('{"type": "Sprite", "image": "../../../etc/passwd"}')},
        {"missing nested file", doc('{"type": "File", "file": "ghost.json"}')},
        {"document nesting itself", doc('{"type": "File", "file": "self.json"}')},
        {"missing particle file", doc('{"type": "ParticleSystemQuad", "file": "ghost.plist"}')},
        {"sequence id used twice", doc('{}', '"sequences": [{"id": 1}, {"id": 1}], ')},
        {"chained to a missing sequence", doc('{}', '"sequences": [{"id": 1, "chained": 9}], ')},
        {"auto-play of a missing sequence", doc('{}', '"autoPlay": 4, ')},
        {"missing sound file", doc('{}', '"sequences": [{"id": 1, "sounds": [{"time": 0, "file": "ghost.wav"}]}], ')},
        {"callback key without a target", doc('{}', '"sequences": [{"id": 1, "callbacks": [{"name": "x"}]}], ')},
        {"track of a missing sequence", doc('{"animations": [{"sequence": 5, "property": "position", "keys": [{"time": 0}]}]}')},
        {"track of an unknown property", doc('{"animations": [{"sequence": 1, "property": "mood", "keys": [{"time": 0}]}]}',
            '"sequences": [{"id": 1}], ')},
        {"outlet without a target", doc('{"outlet": {"name": "x"}}')},
        {"too many nodes", doc('{"children": [' .. table.concat(many, ", ") .. ']}')},
        {"label text too long", doc('{"type": "Label", "text": "' .. string.rep("x", 5000) .. '"}')},
    }) do
        write("bad.json", case[2])
        local fresh = proxy:createCCBReader()
        check("refused: " .. case[1], proxy:readCCBFromFile("bad.json", fresh, true), nil)
        check("refused, no manager: " .. case[1], fresh:getActionManager(), nil)
    end
    check("refused with the first reader", proxy:readCCBFromFile("bad.json", reader, true), nil)
    same_list("owner lists kept after a refused read", reader:getOwnerCallbackNames(), {"onPlay"})
    check("manager kept after a refused read", reader:getActionManager(), manager)

    -- The documentation's example reads.
    cc.FileUtils:getInstance():addSearchPath(source .. "/docs/formats/examples/")
    local example_reader = proxy:createCCBReader()
    local example = proxy:readCCBFromFile("builder.json", example_reader, true)
    check("example document", example and example:getChildByName("logo") ~= nil, true)
    same_list("example owner callbacks", example_reader:getOwnerCallbackNames(), {"onStart"})
    check("example auto-play", example_reader:getActionManager():getRunningSequenceName(), "intro")
end)
if not ok then fail("script error", err) end
checks.finish("builder_files")
