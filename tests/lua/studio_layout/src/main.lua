-- A scene file's layout records and extra data: nodes placed by their alignment to the
-- parent's edges and centres when the tree is loaded, again when the parent is resized
-- (unless they align once), a loaded root aligned when it is given a parent, the records and
-- the extra data as the getters answer them, and a malformed record refused.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near = checks.fail, checks.check, checks.near

local director = cc.Director:getInstance()
local dir, write = checks.scratch_folder("_studio_layout")
local reader = ccs.SceneReader:getInstance()

write("aligned.json", [[{
  "format": "studio-scene", "version": 1,
  "root": {"type": "cc.Node", "name": "board", "tag": 1, "size": [400, 300], "children": [
    {"name": "badge", "tag": 2, "size": [20, 10], "anchor": [0.5, 0.5], "extraData": "coin=5",
     "layout": {"right": 10, "top": {"relative": 0.1}}},
    {"name": "once", "tag": 3, "size": [20, 10], "anchor": [0, 0], "position": [1, 2],
     "layout": {"right": 10, "alignOnce": true}},
    {"name": "bar", "tag": 4, "size": [10, 4], "anchor": [0, 0], "layout": {"left": 5, "right": 5, "bottom": 0,
     "originalSize": [390, 4]}},
    {"name": "mid", "tag": 5, "size": [10, 10], "anchor": [0.5, 0.5],
     "layout": {"horizontalCenter": {"relative": 0.25}, "verticalCenter": -20}},
    {"name": "plain", "tag": 6, "position": [7, 8]}]}
}]])

write("panel.json", [[{
  "format": "studio-scene", "version": 1,
  "root": {"name": "panel", "size": [10, 10], "anchor": [0, 0],
           "layout": {"left": 0, "right": 0, "top": 0, "bottom": 0}}
}]])

write("malformed.json", [[{
  "format": "studio-scene", "version": 1,
  "root": {"name": "board", "size": [400, 300], "children": [{"name": "badge", "layout": {"right": "ten"}}]}
}]])

-- A node file whose root has two aligned children, one of which a script removes.
write("hud.json", [[{"format":"studio-nodes","version":1,"root":{"type":"cc.Node","size":[200,100],"children":[
 {"type":"cc.Node","name":"a","size":[10,10],"layout":{"left":5}},
 {"type":"cc.Node","name":"b","size":[10,10],"layout":{"right":5}}]}}]])

-- A node scaled down to almost nothing, stretched on all four edges, and ui nodes stretched
-- inside it.
local function stretched(kind, name, extra)
    return '{"type": "' .. kind .. '", "name": "' .. name .. '", "size": [10, 10], "anchor": [0, 0]' .. (extra or "")
           .. ', "layout": {"left": 0, "right": 0, "top": 0, "bottom": 0}}'
end
write("tiny.json", [[{"format":"studio-nodes","version":1,"root":{"type":"cc.Node","size":[400,300],"children":[
 {"type":"cc.Node","name":"tiny","size":[10,10],"scale":[1e-38,1e-38],"anchor":[0.5,0.5],
  "layout":{"left":0,"right":0,"top":0,"bottom":0},"children":[
  ]] .. stretched("ccui.Layout", "clip", ', "clipping": true') .. ",\n  "
     .. stretched("ccui.ScrollView", "scroll", ', "scroll": {"direction": "vertical"}') .. ",\n  "
     .. stretched("ccui.Text", "text", ', "text": "hi"') .. ",\n  "
     .. stretched("ccui.ListView", "list", ', "scroll": {"direction": "vertical"}') .. [[]}]}}]])

local function position(node) local p = {node:getPosition()}; return p[1], p[2] end
local function at(name, node, x, y)
    local px, py = position(node)
    near(name .. " x", px, x)
    near(name .. " y", py, y)
end

local ok, err = pcall(function()
    local board = reader:createNodeWithSceneFile("aligned.json")
    if not board then return fail("load", "the scene did not load") end
    local badge, once, bar, mid, plain = board:getChildByName("badge"), board:getChildByName("once"),
        board:getChildByName("bar"), board:getChildByName("mid"), board:getChildByName("plain")

    -- In the 400 x 300 board: the badge's right edge 10 from the board's (x 380), its top a
    -- tenth of the height below the board's top (30 down: y 270 - 5); the once-aligned node
    -- at 400 - 10 - 20; the bar stretched between 5 and 5 (390 wide); the middle node a
    -- quarter of the width right of the centre and 20 below it.
    at("badge", badge, 380, 265)
    at("once", once, 370, 2)
    at("bar", bar, 5, 0)
    near("bar width", bar:getContentSize().width, 390)
    near("bar height kept", bar:getContentSize().height, 4)
    at("middle", mid, 300, 130)
    at("plain node stays", plain, 7, 8)

    -- The getters answer the file's values.
    local record = badge:getCreatorLayoutParam()
    check("record type", tolua.type(record), "cc.CreatorLayoutParam")
    near("right", record:right(), 10)
    check("right absolute", record:isAbsRight(), true)
    near("top", record:top(), 0.1)
    check("top relative", record:isAbsTop(), false)
    check("left unset", record:left(), 0)
    check("not align-once", record:isAlignOnce(), false)
    local stored = record:originalSize()
    check("stored size defaults to the node's", stored.width == 20 and stored.height == 10, true)
    check("extra data", badge:getCreatorExtraData(), "coin=5")
    check("once: align-once", once:getCreatorLayoutParam():isAlignOnce(), true)
    local barSize = bar:getCreatorLayoutParam():originalSize()
    check("stored size from the file", barSize.width == 390 and barSize.height == 4, true)
    local centre = mid:getCreatorLayoutParam()
    near("horizontal centre", centre:horizontalCenter(), 0.25)
    check("horizontal centre relative", centre:isAbsHorizontalCenter(), false)
    near("vertical centre", centre:verticalCenter(), -20)
    check("vertical centre absolute", centre:isAbsVerticalCenter(), true)
    check("no extra data", plain:getCreatorExtraData(), "")
    check("no record", plain:getCreatorLayoutParam():right(), 0)

    -- The board grows to 600 x 500: the aligned nodes follow, the once-aligned one stays,
    -- and a script's move of an aligned node lasts until the next resize.
    badge:setPosition(1, 1)
    board:setContentSize({width = 600, height = 500})
    at("badge after resize", badge, 580, 445)
    at("once after resize", once, 370, 2)
    near("bar width after resize", bar:getContentSize().width, 590)
    at("middle after resize", mid, 450, 230)
    -- The same size again moves nothing.
    badge:setPosition(3, 4)
    board:setContentSize({width = 600, height = 500})
    at("same size", badge, 3, 4)

    -- A loaded root is aligned when it is given a parent, and follows it.
    local panel = reader:createNodeWithSceneFile("panel.json")
    if not panel then return fail("panel", "did not load") end
    local holder = cc.Node:create()
    holder:setContentSize({width = 100, height = 50})
    holder:addChild(panel)
    local size = panel:getContentSize()
    check("panel fills its parent", size.width == 100 and size.height == 50, true)
    at("panel", panel, 0, 0)
    holder:setContentSize({width = 80, height = 60})
    size = panel:getContentSize()
    check("panel follows its parent", size.width == 80 and size.height == 60, true)

    -- A removed aligned child leaves the others aligned when the root is resized.
    local hud = cc.CSLoader:createNode("hud.json")
    if not hud then return fail("hud", "did not load") end
    hud:getChildByName("a"):removeFromParent()
    hud:setContentSize({width = 300, height = 100})
    local right = hud:getChildByName("b")
    near("b's right edge 5 from the resized root's", right:getPositionX() + 10 * (1 - right:getAnchorPoint().x), 295)
    check("one child left", hud:getChildrenCount(), 1)

    -- Stretched at a vanishing scale: every size and position stays finite and within the limit.
    local tinyRoot = cc.CSLoader:createNode("tiny.json")
    if not tinyRoot then return fail("tiny", "did not load") end
    local tiny = tinyRoot:getChildByName("tiny")
    local function finite(name, value, limit)
        if not (value == value and value >= -limit and value <= limit) then
            fail(name, "not finite within " .. limit .. ": " .. tostring(value))
        end
    end
    local function within(name, node)
        local size = node:getContentSize()
        finite(name .. " width", size.width, 65536)
        finite(name .. " height", size.height, 65536)
        local x, y = position(node)
        finite(name .. " x", x, 1048576)
        finite(name .. " y", y, 1048576)
    end
    within("tiny", tiny)
    check("tiny stretched to the limit", tiny:getContentSize().width, 65536)
    for _, name in ipairs({"clip", "scroll", "text", "list"}) do
        local node = tiny:getChildByName(name)
        if not node then fail(name, "missing") else within(name, node) end
    end
    tinyRoot:setContentSize({width = 800, height = 600})
    within("tiny after a resize", tiny)
    director:mainLoop(1 / 60)

    -- A record of the wrong kind is refused: the load gives nil.
    check("malformed record", reader:createNodeWithSceneFile("malformed.json"), nil)
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("studio_layout")
