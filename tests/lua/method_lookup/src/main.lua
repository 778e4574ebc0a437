-- Method lookup as the scripts see it: own and inherited rows, fields of an object, rows added at run time.
local failures = {}
local function fail(name, detail)
    failures[#failures + 1] = name .. ": " .. tostring(detail)
end
local function check(name, got, want)
    if got ~= want then fail(name, "got " .. tostring(got) .. ", want " .. tostring(want)) end
end

local ok, err = pcall(function()

local node, scene = cc.Node:create(), cc.Scene:create()
node:setTag(3)
scene:setTag(5)
-- Every lookup below runs after the rows were found once, so cached rows are what is tested.
check("own row", node:getTag(), 3)
check("inherited row", scene:getTag(), 5)
check("inherited row again", scene:getTag(), 5)
check("class tables stay pure", rawget(cc.Scene, "getTag"), nil)
check("inherited row through the class", cc.Scene.getTag, cc.Node.getTag)
check("base row called on a derived object", cc.Node.getTag(scene), 5)
check("unknown name", scene.noSuchRow, nil)
check("numeric key", node[1], nil)

-- A field stored on an object shadows the row of that name, for that object only.
local other = cc.Node:create()
other:setTag(8)
node.getTag = function() return 42 end
check("field shadows a row", node:getTag(), 42)
check("other objects keep the row", other:getTag(), 8)
check("the row stays reachable", cc.Node.getTag(node), 3)
node.label = "kept"
check("plain field", node.label, "kept")
check("rows still found beside fields", node:getChildrenCount(), 0)
scene.extra = 1
check("inherited row on an object with fields", scene:getTag(), 5)
node.getTag = nil
check("field cleared: the row again", node:getTag(), 3)

-- Objects with fields are still of their class for every type test.
check("tolua.type with fields", tolua.type(scene), "cc.Scene")
check("iskindof with fields", tolua.iskindof(scene, "cc.Node"), true)
check("metatable with fields", getmetatable(scene), cc.Scene)
check("row's receiver test with fields", scene:getChildrenCount(), 0)
local holder = cc.Node:create()
holder:addChild(scene)
check("re-pushed object keeps its fields", holder:getChildren()[1].extra, 1)
check("re-pushed object keeps its rows", holder:getChildren()[1]:getTag(), 5)
holder:removeAllChildren()

-- tolua.setpeer: a peer with a class of its own, read before the rows.
local lua_class = {describe = function(self) return "scene " .. self:getTag() end}
lua_class.__index = lua_class
local peered = cc.Scene:create()
peered:setTag(9)
check("before the peer", peered:getTag(), 9)
tolua.setpeer(peered, setmetatable({}, lua_class))
check("method of the peer's class", peered:describe(), "scene 9")
lua_class.getTag = function() return -1 end
check("peer's class shadows a row", peered:getTag(), -1)
check("peer visible", tolua.getpeer(peered) ~= nil, true)

-- Rows added to a class table at run time are found at once, by its class and by derived classes.
function cc.Node:lookupHelper() return "helper " .. self:getTag() end
check("added row on its class", other:lookupHelper(), "helper 8")
check("added row on a derived class", scene:lookupHelper(), "helper 5")
check("added row on an object with fields", node:lookupHelper(), "helper 3")
check("added row stays in its class", rawget(cc.Scene, "lookupHelper"), nil)
-- A derived class replacing an inherited row: its objects get the new one, the base keeps its own.
function cc.Scene:getTag() return 100 end
check("replaced inherited row", scene:getTag(), 100)
check("base class keeps its row", other:getTag(), 8)
check("original kept for tolua.getcfunction", tolua.getcfunction(cc.Scene, "getTag")(scene), 5)
cc.Scene.getTag = nil
check("replacement removed", rawget(cc.Scene, "getTag"), nil)

-- A row replaced on the class table that holds it, then put back: every class below it sees
-- each in turn, existing objects and new ones alike.
local originalVisible = cc.Node.isVisible
local sprite, plain = cc.Sprite:create(), cc.Node:create()
cc.Node.isVisible = function() return "replaced" end
check("replacement on a sprite", sprite:isVisible(), "replaced")
check("replacement on a node", plain:isVisible(), "replaced")
check("replacement on a sprite again", sprite:isVisible(), "replaced")
cc.Node.isVisible = originalVisible
check("original again on the sprite", sprite:isVisible(), true)
check("original again on a new sprite", cc.Sprite:create():isVisible(), true)
check("original again on the node", plain:isVisible(), true)
sprite.label = "fields"
check("original again on a sprite with fields", sprite:isVisible(), true)
-- A derived class's own override stays while the base's row is replaced and put back, and
-- its removal brings the base's row back.
function cc.Sprite:isVisible() return "sprite's own" end
check("derived override", sprite:isVisible(), "sprite's own")
cc.Node.isVisible = function() return "replaced again" end
check("derived override over a replaced base", sprite:isVisible(), "sprite's own")
cc.Node.isVisible = originalVisible
check("derived override after the base is put back", cc.Sprite:create():isVisible(), "sprite's own")
cc.Sprite.isVisible = nil
check("derived override removed", sprite:isVisible(), true)
check("derived override removed, new sprite", cc.Sprite:create():isVisible(), true)

end)
if not ok then fail("script", err) end

local director = cc.Director:getInstance()
director:endToLua()
director:mainLoop(0)

if #failures > 0 then
    for _, f in ipairs(failures) do release_print("FAIL " .. f) end
    os.exit(1)
end
release_print("method_lookup: all cases passed")
os.exit(0)
