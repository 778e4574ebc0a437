-- Armature files of our own format read by the data manager, synchronously and across frames:
-- the records they give, bones drawn where their key frames put them (pixels worked out by
-- hand), blend functions reaching the displays, particle displays, and files refused whole.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local frame = dofile(source .. "/tests/lua/common/frame.lua")
local fail, check, near = checks.fail, checks.check, checks.near

local director = cc.Director:getInstance()
director:setAnimationInterval(1 / 60)
local function frames(n)
    for _ = 1, n do director:mainLoop(1 / 60) end
end

local dir, write = checks.scratch_folder("_armature_files")
local files = cc.FileUtils:getInstance()

-- An 8 x 8 red image, and a sheet holding an 8 x 8 green frame "green" at its left.
local function solid(rgba, n)
    local pixels = {}
    for i = 1, n do pixels[i] = rgba end
    return pixels
end
png.write_file(dir .. "red.png", png.make_png(8, 8, 4, solid({255, 0, 0, 255}, 64)))
local sheet_pixels = {}
for y = 1, 8 do
    for x = 1, 16 do sheet_pixels[#sheet_pixels + 1] = x <= 8 and {0, 255, 0, 255} or {0, 0, 0, 0} end
end
png.write_file(dir .. "parts.png", png.make_png(16, 8, 4, sheet_pixels))
write("parts.plist", '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>frames</key><dict>'
    .. '<key>green</key><dict><key>frame</key><string>{{0,0},{8,8}}</string><key>offset</key><string>{0,0}</string>'
    .. '<key>rotated</key><false/><key>sourceSize</key><string>{8,8}</string></dict></dict>'
    .. '<key>metadata</key><dict><key>format</key><integer>2</integer></dict></dict></plist>\n')
png.write_file(dir .. "dot.png", png.make_png(2, 2, 4, solid({255, 255, 255, 255}, 4)))
write("sparks.plist", '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
    .. '<key>maxParticles</key><integer>5</integer><key>particleLifespan</key><real>1</real>'
    .. '<key>textureFileName</key><string>dot.png</string></dict></plist>\n')

-- "robot": a red body with a green arm 20 to its right (additive blend) and a spark emitter.
-- "move" takes the body from x 0 to x 40 over 10 frames.
local robot = [==[{
  "format": "armature", "version": 1,
  "sheets": [{"plist": "parts.plist", "image": "parts.png"}],
  "textures": [{"name": "red", "width": 8, "height": 8, "pivotX": 0.5, "pivotY": 0.5,
                "contours": [[{"x": 0, "y": 0}, {"x": 8, "y": 0}, {"x": 8, "y": 8}]]}],
  "armatures": [{
    "name": "robot", "dataVersion": 0.3,
    "bones": [
      {"name": "body", "x": "not a number", "y": 0, "displays": [{"type": "image", "name": "red.png"}]},
      {"name": "arm", "parent": "body", "x": 20, "z": 2, "blend": {"src": 1, "dst": 1},
       "displays": [{"type": "image", "name": "green"}]},
      {"name": "fx", "parent": "body", "displays": [{"type": "particle", "name": "sparks.plist"}]}
    ]
  }],
  "animations": [{
    "name": "robot",
    "movements": [{
      "name": "move", "duration": 10, "loop": false, "durationTo": 0,
      "bones": [{"name": "body", "frames": [{"index": 0, "x": 0, "event": "go"}, {"index": 10, "x": 40}]}]
    }]
  }]
}]==]
write("robot.json", robot)

local ok, err = pcall(function()
    local win = director:getWinSize()
    local scene = cc.Scene:create()
    scene:addChild(cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))
    director:runWithScene(scene)
    director:mainLoop(0)

    local manager = ccs.ArmatureDataManager:getInstance()
    manager:addArmatureFileInfo("robot.json")
    local data = manager:getArmatureData("robot")
    check("armature data read", data and data.name, "robot")
    if not data then error("robot.json was not read") end
    near("data version", data.dataVersion, 0.3)
    local body_data = data:getBoneData("body")
    check("a number field of another type takes its default", body_data.x, 0)
    check("parent name", data:getBoneData("arm").parentName, "body")
    check("display kind", tolua.type(body_data:getDisplayData(0)), "ccs.SpriteDisplayData")
    check("particle display kind", tolua.type(data:getBoneData("fx"):getDisplayData(0)), "ccs.ParticleDisplayData")
    local movement = manager:getAnimationData("robot"):getMovement("move")
    check("movement duration", movement.duration, 10)
    check("movement loop", movement.loop, false)
    local key = movement:getMovementBoneData("body"):getFrameData(1)
    check("key frame index", key.frameID, 10)
    check("key frame x", key.x, 40)
    check("first key's length runs to the next", movement:getMovementBoneData("body"):getFrameData(0).duration, 10)
    check("first key's event", movement:getMovementBoneData("body"):getFrameData(0).strEvent, "go")
    local texture = manager:getTextureData("red")
    check("texture data", texture and texture.width, 8)
    check("texture contour", texture and texture:getContourData(0) ~= nil, true)

    -- Drawn: the armature at (100, 80); frame 5 of "move" puts the body at x 20.
    local armature = ccs.Armature:create("robot")
    armature:setPosition(100, 80)
    scene:addChild(armature)
    local fx = armature:getBone("fx"):getDisplayRenderNode()
    check("particle display makes a particle system", fx and tolua.type(fx), "cc.ParticleSystemQuad")
    check("particle system from the file", fx and fx:getTotalParticles(), 5)
    armature:getBone("fx"):getDisplayManager():setVisible(false)
    armature:getAnimation():play("move")
    armature:getAnimation():gotoAndPause(5)
    frames(1)
    local body_x = armature:getBone("body"):getWorldInfo().x
    near("body at frame 5", body_x, 20)
    -- Its box is around what the bones show (the hidden emitter aside), in the scene's space.
    local box = armature:getBoundingBox()
    check("armature bounds", string.format("%g %g %g %g", box.x, box.y, box.width, box.height), "116 76 28 8")

    local pixel, problem = frame.capture(director, "-armature.png")
    if not pixel then
        fail("capture", problem)
    else
        -- Body: red 8 x 8 centred on (120, 80). Arm: green centred on (140, 80), added to the blue.
        checks.colour("body drawn at its frame's place", pixel(120, 80), {255, 0, 0})
        checks.colour("body's left edge", pixel(117, 77), {255, 0, 0})
        checks.colour("left of the body", pixel(114, 80), {0, 0, 255})
        checks.colour("where the body stood at frame 0", pixel(100, 80), {0, 0, 255})
        checks.colour("arm blends by its bone's blend function", pixel(140, 80), {0, 255, 255})
        checks.colour("right of the arm", pixel(146, 80), {0, 0, 255})
    end

    -- The armature's blend function reaches every bone's display.
    armature:setBlendFunc({src = 1, dst = 1})
    check("bone takes the armature's blend", armature:getBone("body"):getBlendFunc().dst, 1)
    pixel, problem = frame.capture(director, "-armature-blend.png")
    if not pixel then
        fail("capture 2", problem)
    else
        checks.colour("body added to the blue", pixel(120, 80), {255, 0, 255})
    end
    armature:removeFromParent()

    -- Asynchronous: progress rises to 1, then the records are there.
    write("robot2.json", (robot:gsub('"robot"', '"robot2"')))
    local progress = {}
    manager:addArmatureFileInfoAsync("robot2.json", function(p) progress[#progress + 1] = p end)
    check("nothing before the frames run", #progress, 0)
    for _ = 1, 300 do
        frames(1)
        if progress[#progress] == 1 then break end
    end
    check("async progress reaches 1", progress[#progress], 1)
    check("async progress reported more than once", #progress > 1, true)
    for i = 2, #progress do
        if progress[i] < progress[i - 1] then fail("async progress rises", table.concat(progress, " ")) end
    end
    check("async records there", manager:getArmatureData("robot2") and manager:getArmatureData("robot2").name, "robot2")
    check("async armature made", ccs.Armature:create("robot2") ~= nil, true)

    -- The three-string form loads the sheet named beside the file.
    write("robot3.json", (robot:gsub('"robot"', '"robot3"'):gsub('"sheets": %[.-%],', '')))
    cc.SpriteFrameCache:getInstance():removeSpriteFrameByName("green")
    manager:addArmatureFileInfo("parts.png", "parts.plist", "robot3.json")
    check("three strings: sheet and file", manager:getArmatureData("robot3") ~= nil, true)
    manager:removeArmatureFileInfo("robot3.json")
    check("file info removed", manager:getArmatureData("robot3"), nil)

    -- The four-argument asynchronous form loads the sheet named beside the file first.
    write("robot4.json", (robot:gsub('"robot"', '"robot4"'):gsub('"sheets": %[.-%],', '')))
    cc.SpriteFrameCache:getInstance():removeSpriteFrameByName("green")
    local progress4 = {}
    manager:addArmatureFileInfoAsync("parts.png", "parts.plist", "robot4.json", function(p)
        progress4[#progress4 + 1] = p
    end)
    for _ = 1, 300 do
        frames(1)
        if progress4[#progress4] == 1 then break end
    end
    check("four arguments: progress reaches 1", progress4[#progress4], 1)
    check("four arguments: sheet frame loaded", cc.SpriteFrameCache:getInstance():getSpriteFrame("green") ~= nil, true)
    check("four arguments: records", manager:getArmatureData("robot4") ~= nil, true)

    -- A missing file reports no progress.
    local missing = {}
    manager:addArmatureFileInfoAsync("nowhere.json", function(p) missing[#missing + 1] = p end)
    frames(30)
    check("missing file: no progress", #missing, 0)

    -- Files refused whole: no record of theirs reaches the manager.
    local function doc(bones, extra)
        return '{"format": "armature", "version": 1, ' .. (extra or "") .. '"armatures": [{"name": "bad", "bones": ['
            .. bones .. ']}]}'
    end
    local many = {}
    for i = 1, 1025 do many[i] = '{"name": "b' .. i .. '"}' end
    for _, case in ipairs({
        {"other format", '{"format": "builder", "version": 1, "armatures": [{"name": "bad"}]}'},
        {"later version", '{"format": "armature", "version": 2, "armatures": [{"name": "bad"}]}'},
        {"not JSON", '{"format": "armature", "version": 1, "armatures": [{'},
        {"missing parent", doc('{"name": "a", "parent": "ghost"}')},
        {"parent loop", doc('{"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}')},
        {"bone without a name", doc('{"x": 1}')},
        {"two bones of one name", doc('{"name": "a"}, {"name": "a"}')},
        {"missing image", doc('{"name": "a", "displays": [{"type": "image", "name": "ghost.png"}]}')},
        {"image outside the search paths", doc('{"name": "a", "displays": [{"name": "../../etc/passwd"}]}')},
        {"missing particle file", doc('{"name": "a", "displays": [{"type": "particle", "name": "ghost.plist"}]}')},
        {"unknown display type", doc('{"name": "a", "displays": [{"type": "sound", "name": "x"}]}')},
        {"missing armature display", doc('{"name": "a", "displays": [{"type": "armature", "name": "ghost"}]}')},
        {"armature showing itself", doc('{"name": "a", "displays": [{"type": "armature", "name": "bad"}]}')},
        {"missing sheet", doc('{"name": "a"}', '"sheets": [{"plist": "ghost.plist"}], ')},
        {"too many bones", doc(table.concat(many, ", "))},
        {"movement of a missing bone", doc('{"name": "a"}', '"animations": [{"name": "bad", "movements": '
            .. '[{"name": "m", "bones": [{"name": "ghost", "frames": []}]}]}], ')},
        {"frame showing a missing display", doc('{"name": "a"}', '"animations": [{"name": "bad", "movements": '
            .. '[{"name": "m", "bones": [{"name": "a", "frames": [{"index": 0, "display": 3}]}]}]}], ')},
    }) do
        write("bad.json", case[2])
        manager:addArmatureFileInfo("bad.json")
        check("refused: " .. case[1], manager:getArmatureData("bad"), nil)
        check("refused animation: " .. case[1], manager:getAnimationData("bad"), nil)
    end
    -- Wrong types take their defaults and the file still loads.
    write("lenient.json", doc('{"name": "a", "scaleX": "big", "displays": "none", "color": 5}'))
    manager:addArmatureFileInfo("lenient.json")
    local lenient = manager:getArmatureData("bad")
    check("lenient file loads", lenient ~= nil, true)
    if lenient then
        check("mistyped scale takes 1", lenient:getBoneData("a").scaleX, 1)
        check("mistyped color leaves colour off", lenient:getBoneData("a").isUseColorInfo, false)
    end

    -- The documentation's example reads, its sword shown by the hero's hand.
    files:addSearchPath(source .. "/docs/formats/examples/")
    manager:addArmatureFileInfo("armature.json")
    local hero = ccs.Armature:create("hero")
    check("example armature", hero ~= nil, true)
    check("example nested armature", hero and hero:getBone("hand"):getChildArmature():getName(), "sword")
    check("example movements", hero and hero:getAnimation():getMovementCount(), 2)
end)
if not ok then fail("script error", err) end
checks.finish("armature_files")
