-- Action lists of our own format read by the action manager: actions by name, each widget's
-- key frames reached at their times while the action plays, and files refused whole.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local fail, check, near = checks.fail, checks.check, checks.near

local director = cc.Director:getInstance()
director:setAnimationInterval(1 / 60)
local function frames(n)
    for _ = 1, n do director:mainLoop(1 / 60) end
end
local dir, write = checks.scratch_folder("_action_files")

-- "slide": the widget of action tag 12 moves from (0, 0) to (100, 40) over frames 0..10
-- (a second) and fades out from frame 5; the node named "title" turns a quarter by frame 5.
write("menu.json", [[{
  "format": "actions", "version": 1,
  "actions": [
    {"name": "slide", "unitTime": 0.1, "loop": false, "nodes": [
      {"actionTag": 12, "frames": [
        {"kind": "move", "index": 0, "x": 0, "y": 0},
        {"kind": "move", "index": 10, "x": 100, "y": 40, "easing": 1, "easingParameters": [0.5, "x", 2]},
        {"kind": "fade", "index": 5, "opacity": 255},
        {"kind": "fade", "index": 10, "opacity": 0}]},
      {"widget": "title", "frames": [
        {"kind": "rotation", "index": 0, "rotation": 0},
        {"kind": "rotation", "index": 5, "rotation": 90},
        {"kind": "scale", "index": 0, "scaleX": "wrong", "scaleY": 2},
        {"kind": "tint", "index": 0, "color": {"r": 10, "g": 20, "b": 30}}]}]},
    {"name": "spin", "loop": true, "nodes": [{"widget": "title", "frames": [{"kind": "rotation", "index": 0}]}]}
  ]
}]])

local ok, err = pcall(function()
    local scene = cc.Scene:create()
    local panel = ccui.Widget:create()
    panel:setActionTag(12)
    local title = cc.Node:create()
    title:setName("title")
    panel:addChild(title)
    scene:addChild(panel)
    director:runWithScene(scene)
    director:mainLoop(0)

    local manager = ccs.ActionManagerEx:getInstance()
    local slide = manager:getActionByName("menu.json", "slide")
    check("action by name", slide and slide:getName(), "slide")
    check("second action", manager:getActionByName("menu.json", "spin"):getLoop(), true)
    check("unknown action", manager:getActionByName("menu.json", "hop"), nil)
    near("total time: last frame times unit time", slide:getTotalTime(), 1)
    near("unit time", slide:getUnitTime(), 0.1)

    manager:playActionByName("menu.json", "slide")
    check("playing", slide:isPlaying(), true)
    near("first frame at once", panel:getPositionX(), 0)
    check("mistyped scale takes 1", title:getScaleX(), 1)
    check("scale y", title:getScaleY(), 2)
    check("tint", title:getColor().g, 20)
    frames(30)
    near("widget half way at half the time", panel:getPositionX(), 50, 1)
    near("y half way", panel:getPositionY(), 20, 0.5)
    near("rotation at its last key", title:getRotation(), 90)
    check("opacity before the fade runs far", panel:getOpacity() > 200, true)
    frames(35)
    near("widget at its last frame", panel:getPositionX(), 100)
    check("faded out", panel:getOpacity(), 0)
    check("stopped at the end", slide:isPlaying(), false)

    -- Unknown files and files refused whole give no actions.
    check("missing file", manager:getActionByName("ghost.json", "slide"), nil)
    local function doc(actions) return '{"format": "actions", "version": 1, "actions": ' .. actions .. '}' end
    for i, case in ipairs({
        {"other format", '{"format": "builder", "version": 1, "actions": []}'},
        {"later version", '{"format": "actions", "version": 2, "actions": []}'},
        {"not JSON", '{"format": "actions"'},
        {"no action list", '{"format": "actions", "version": 1}'},
        {"action without a name", doc('[{"nodes": []}]')},
        {"two actions of one name", doc('[{"name": "a"}, {"name": "a"}]')},
        {"node naming no widget", doc('[{"name": "a", "nodes": [{"frames": []}]}]')},
        {"unknown frame kind", doc('[{"name": "a", "nodes": [{"widget": "w", "frames": [{"kind": "wobble"}]}]}]')},
    }) do
        local name = "bad" .. i .. ".json"
        write(name, case[2])
        check("refused: " .. case[1], manager:getActionByName(name, "a"), nil)
    end

    -- The documentation's example reads.
    cc.FileUtils:getInstance():addSearchPath(source .. "/docs/formats/examples/")
    check("example list", manager:getActionByName("actions.json", "wobble"):getLoop(), true)
end)
if not ok then fail("script error", err) end
checks.finish("action_files")
