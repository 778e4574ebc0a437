-- The 3d objects: models read from a Wavefront cube written here, meshes, materials,
-- animation actions, billboards, sky boxes, a terrain from a 3 x 3 height map, the
-- model reader and the geometry classes AABB, OBB and Ray.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local base = os.tmpname()
local written = {base}
local function write(path, text)
    local f = assert(io.open(path, "wb"))
    f:write(text)
    f:close()
    written[#written + 1] = path
end
local function basename(path) return path:match("[^/]+$") end

-- A grey PNG of `w` x `h` pixels (rows from the top).
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local function greyPng(path, w, h, greys)
    local pixels = {}
    for i, v in ipairs(greys) do pixels[i] = {v, v, v} end
    write(path, png.make_png(w, h, 3, pixels))
end

-- The cube [-1, 1]^3: six quads, read as twelve triangles, with a textured material.
local texture = base .. "_tex.png"
greyPng(texture, 2, 2, {10, 20, 30, 40})
local mtl = base .. "_cube.mtl"
write(mtl, "newmtl skin\nKd 1 1 1\nmap_Kd " .. basename(texture) .. "\n")
local obj = base .. "_cube.obj"
write(obj, table.concat({
    "mtllib " .. basename(mtl),
    "v -1 -1 -1", "v 1 -1 -1", "v 1 1 -1", "v -1 1 -1", "v -1 -1 1", "v 1 -1 1", "v 1 1 1", "v -1 1 1",
    "vt 0 0", "vt 1 0", "vt 1 1", "vt 0 1",
    "o cube", "usemtl skin",
    "f 1/1 4/4 3/3 2/2", "f 5/1 6/2 7/3 8/4", "f 1/1 2/2 6/3 5/4",
    "f 2/1 3/2 7/3 6/4", "f 3/1 4/2 8/3 7/4", "f 4/1 1/2 5/3 8/4", ""}, "\n"))

local function vec(t) return string.format("%g,%g,%g", t.x, t.y, t.z) end

local ok, err = pcall(function()
    -- Models and meshes.
    local sprite = cc.Sprite3D:create(obj)
    check("the cube loads", tolua.type(sprite), "cc.Sprite3D")
    scene:addChild(sprite)
    check("one mesh", sprite:getMeshCount(), 1)
    local mesh = sprite:getMesh()
    check("the mesh is the obj's object", mesh:getName(), "cube")
    check("by name", sprite:getMeshByName("cube"), mesh)
    check("by index", sprite:getMeshByIndex(0), mesh)
    check("no mesh 1", sprite:getMeshByIndex(1), nil)
    check("meshes array", #sprite:getMeshes(), 1)
    -- The file has no normals: each face gets its own, made from its corners.
    check("position, made normal and texture coordinate", mesh:getMeshVertexAttribCount(), 3)
    check("vertex size", mesh:getVertexSizeInBytes(), 32)
    local attrib = mesh:getMeshVertexAttribute(2)
    check("texture coordinate attribute", string.format("%d/%d/%d/%d", attrib.size, attrib.type, attrib.vertexAttrib,
        attrib.attribSizeBytes), "2/5126/2/8")
    check("twelve triangles", #cc.Bundle3D:getTrianglesList(obj), 36)
    local box = sprite:getAABB()
    check("box min", vec(box._min), "-1,-1,-1")
    check("box max", vec(box._max), "1,1,1")
    sprite:setPosition3D({x = 10, y = 0, z = 0})
    check("the box follows the sprite", vec(sprite:getAABB()._min), "9,-1,-1")
    sprite:setPosition3D({x = 0, y = 0, z = 0})
    mesh:setVisible(false)
    check("an invisible mesh leaves the box", sprite:getAABB():isEmpty(), true)
    mesh:setVisible(true)
    check("visible again", mesh:isVisible(), true)

    check("own binary format", cc.Sprite3D:create(base .. "_model.c3b"), nil)
    check("missing file", cc.Sprite3D:create(base .. "_none.obj"), nil)
    check("empty sprite", cc.Sprite3D:create():getMeshCount(), 0)
    raises("create count", count_error("cc.Sprite3D:create", 3, 2, "overloads"), cc.Sprite3D.create, cc.Sprite3D, obj, "a", "b")
    check("bad obj fails", cc.Sprite3D:create(mtl), nil)
    raises("receiver", "invalid 'self' in function 'lua_cc_3d_Sprite3D_getMeshCount'", sprite.getMeshCount, cc.Node:create())
    raises("hand-written receiver", "invalid 'self' in function 'lua_cc_3d_Terrain_getHeight'", cc.Terrain.getHeight,
        sprite, 0, 0)
    raises("value receiver", "invalid 'self' in function 'cc.AABB:getCenter'", cc.AABB.getCenter, cc.OBB:new())
    raises("conversion", "invalid arguments in function 'lua_cc_3d_Mesh_setName'", mesh.setName, mesh, {})

    check("two numbers give the receiver", sprite:setBlendFunc(1, 771), sprite)
    local blend = sprite:getBlendFunc()
    check("blend numbers", blend.src .. "/" .. blend.dst, "1/771")
    sprite:setBlendFunc({src = 770, dst = 771})
    check("blend table", sprite:getBlendFunc().src, 770)
    check("meshes follow", mesh:getBlendFunc().src, 770)
    check("a number that fails", sprite:setBlendFunc(1, {}), nil)

    check("no material yet", sprite:getMaterial(0), nil)
    sprite:genMaterial()
    local material = sprite:getMaterial(0)
    check("generated material", tolua.type(material), "cc.Sprite3DMaterial")
    check("textured, unlit", material:getMaterialType(), 0)
    sprite:genMaterial(true)
    check("textured, lit", sprite:getMaterial(0):getMaterialType(), 3)
    check("built-ins returns the class", cc.Sprite3DMaterial:createBuiltInMaterial(), cc.Sprite3DMaterial)
    local plain = cc.Sprite3DMaterial:createBuiltInMaterial(4, false)
    check("built-in kind", plain:getMaterialType(), 4)
    sprite:setMaterial(plain, 0)
    check("material by index", sprite:getMaterial(0), plain)
    raises("material count", count_error("cc.Sprite3D:setMaterial", 3, 1), sprite.setMaterial, sprite, plain, 0, 1)
    check("no built-in custom", cc.Sprite3DMaterial:createBuiltInMaterial(6, false), nil)
    check("missing material file", cc.Sprite3DMaterial:createWithFilename(base .. "_none.material"), nil)
    raises("built-in count", count_error("cc.Sprite3DMaterial:createBuiltInMaterial", 1, 2, "overloads"),
        cc.Sprite3DMaterial.createBuiltInMaterial, cc.Sprite3DMaterial, 1)

    sprite:setTexture(texture)
    raises("texture count", count_error("cc.Sprite3D:setTexture", 1, 1), sprite.setTexture, sprite, {})
    sprite:setLightMask(5)
    check("light mask", sprite:getLightMask(), 5)
    sprite:setForceDepthWrite(true)
    check("depth write", sprite:isForceDepthWrite(), true)
    check("skeleton", sprite:getSkeleton():getBoneCount(), 0)
    check("no bone", sprite:getSkeleton():getBoneByName("arm"), nil)
    check("no attach node without the bone", sprite:getAttachNode("arm"), nil)
    check("no attach node for nil", cc.AttachNode:create(nil), nil)

    mesh:setName("box")
    check("renamed", mesh:getName(), "box")
    check("a mesh of its own", cc.Mesh:new():getVertexSizeInBytes(), 0)
    check("draw without a renderer", mesh:draw(nil, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0, 0, {x = 0, y = 0, z = 0, w = 0}, false), mesh)
    raises("record argument", "invalid arguments in function 'lua_cc_3d_Animation3D_init'", cc.Animation3D.init,
        cc.Animation3D:new(), {})

    -- Asynchronous loading: the function hears the sprite, or nil.
    -- The sprite is autoreleased: it lives through the frame of the call.
    local heard, heardMissing
    check("createAsync returns the class", cc.Sprite3D:createAsync(obj, function(s) heard = s:getMeshCount() end),
        cc.Sprite3D)
    cc.Sprite3D:createAsync(base .. "_none.obj", texture, function(s) heardMissing = s or false end)
    for _ = 1, 200000 do
        if heard ~= nil and heardMissing ~= nil then break end
        director:mainLoop(0)
    end
    check("async sprite", heard, 1)
    check("async missing", heardMissing, false)
    raises("createAsync count", checks.count_error("cc.Sprite3D:createAsync", 1, 3, "overloads"), cc.Sprite3D.createAsync,
        cc.Sprite3D, obj)

    -- glTF: the skinned quad the build writes (tests/engine/three_d/make_model_fixture.cpp):
    -- the joint "arm" 20 along x under "hip"; its clip "turn" turns "arm" a quarter about z in 1 s.
    local quad = os.getenv("HOST_TEST_BINARY_DIR") .. "/tests/lua/three_d/quad.gltf"
    local body = cc.Sprite3D:create(quad)
    check("glTF sprite", tolua.type(body), "cc.Sprite3D")
    check("glTF meshes", body:getMeshCount(), 1)
    check("glTF mesh name", body:getMesh():getName(), "quad")
    check("glTF bones", body:getSkeleton():getBoneCount(), 3)
    local hand = body:getAttachNode("arm")
    check("glTF attach node", tolua.type(hand), "cc.AttachNode")
    scene:addChild(body)
    -- A node 10 along the arm: at rest at (30, 0); turned, at (20, 10).
    local tip = cc.Node:create()
    tip:setPosition(10, 0)
    hand:addChild(tip)
    local function tipAt()
        local p = tip:convertToWorldSpace({x = 0, y = 0})
        return string.format("%.2f,%.2f", p.x, p.y)
    end
    check("tip at rest", tipAt(), "30.00,0.00")
    check("no such clip", cc.Animation3D:create(quad, "jump"), nil)
    check("the first clip without a name", cc.Animation3D:create(quad):getDuration(), 1)
    local turn = cc.Animation3D:create(quad, "turn")
    turn:retain()  -- kept across the frames below
    check("clip length", turn:getDuration(), 1)
    -- Backwards: from the turned pose back to rest.
    local back = cc.Animate3D:create(turn):reverse()
    body:runAction(back)
    director:mainLoop(0)
    check("reversed starts turned", tipAt(), "20.00,10.00")
    director:mainLoop(0.5)
    check("reversed half way", tipAt(), "27.07,7.07")
    director:mainLoop(0.5)
    check("reversed ends at rest", tipAt(), "30.00,0.00")
    -- Twice as fast, over the clip's second half only.
    local fast = cc.Animate3D:create(turn, 0.5, 0.5)
    fast:setSpeed(2)
    check("fast part lasts", fast:getDuration(), 0.25)
    body:runAction(fast)
    director:mainLoop(0)
    check("part starts half turned", tipAt(), "27.07,7.07")
    director:mainLoop(0.25)
    check("part ends turned", tipAt(), "20.00,10.00")
    -- Asynchronously, too.
    local heardGltf
    cc.Sprite3D:createAsync(quad, function(s) heardGltf = s:getSkeleton():getBoneCount() end)
    for _ = 1, 200000 do
        if heardGltf ~= nil then break end
        director:mainLoop(0)
    end
    check("async glTF sprite", heardGltf, 3)
    body:removeFromParent()
    turn:release()

    -- The model reader and cache.
    local bundle = cc.Bundle3D:new()
    check("bundle loads", bundle:load(obj), true)
    check("bundle refuses c3t", bundle:load(base .. "_m.c3t"), false)
    raises("records have no Lua form", "invalid arguments in function 'lua_cc_3d_Bundle3D_loadNodes'", bundle.loadNodes,
        bundle, {})
    raises("skin record", "invalid arguments in function 'lua_cc_3d_Bundle3D_loadSkinData'", bundle.loadSkinData,
        bundle, "id", {})
    -- A bundle Lua owns is not ended by destroyBundle: its collector frees it once.
    cc.Bundle3D:destroyBundle(bundle)
    check("still usable", bundle:load(obj), true)
    bundle = nil
    local made = cc.Bundle3D:createBundle()
    check("made bundle", made:load(obj), true)
    cc.Bundle3D:destroyBundle(made)
    made = nil
    collectgarbage()
    collectgarbage()
    raises("triangles of a number table", "invalid arguments in function 'lua_cc_3d_Bundle3D_getTrianglesList'",
        cc.Bundle3D.getTrianglesList, cc.Bundle3D, {})
    check("triangles of a missing file", #cc.Bundle3D:getTrianglesList(base .. "_none.obj"), 0)
    local cache = cc.Sprite3DCache:getInstance()
    cache:removeSprite3DData(obj)
    cache:removeAllSprite3DData()
    cc.Sprite3DCache:destroyInstance()
    check("the cache handle stays valid", cache:removeAllSprite3DData(), cache)
    check("own cache", tolua.type(cc.Sprite3DCache:new()), "cc.Sprite3DCache")

    -- Animation: clips, and the action that plays them for its duration.
    local clip = cc.Animation3D:new()
    check("empty clip", clip:getDuration(), 0)
    check("own format clip", cc.Animation3D:create(base .. "_m.c3b"), nil)
    check("obj has no clips", cc.Animation3D:create(obj, "walk"), nil)
    local anim = cc.Animate3D:create(clip, 0, 1)
    check("duration", anim:getDuration(), 1)
    check("frames at 30", cc.Animate3D:createWithFrames(clip, 0, 30):getDuration(), 1)
    check("frames at 24", cc.Animate3D:createWithFrames(clip, 0, 48, 24):getDuration(), 2)
    check("bad frames", cc.Animate3D:createWithFrames(clip, 10, 5), nil)
    raises("frames count", count_error("cc.Animate3D:createWithFrames", 2, 3, true), cc.Animate3D.createWithFrames,
        cc.Animate3D, clip, 1)
    raises("create count", count_error("cc.Animate3D:create", 2, 1, "overloads"), cc.Animate3D.create, cc.Animate3D, clip, 1)
    local fast = cc.Animate3D:create(clip, 0, 1)
    fast:setSpeed(2)
    check("speed halves the duration", fast:getDuration(), 0.5)
    check("origin interval", fast:getOriginInterval(), 1)
    fast:setWeight(3)
    check("weight clamped", fast:getWeight(), 1)
    fast:setQuality(1)
    check("quality", fast:getQuality(), 1)
    local before = cc.Animate3D:getTransitionTime()
    cc.Animate3D:setTransitionTime(-1)
    check("negative transition ignored", cc.Animate3D:getTransitionTime(), before)
    cc.Animate3D:setTransitionTime(0.25)
    check("transition time", cc.Animate3D:getTransitionTime(), 0.25)

    local keyFrames = 0
    local listener = cc.EventListenerCustom:create("Animate3DKeyFrame", function() keyFrames = keyFrames + 1 end)
    director:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
    anim:setKeyFrameUserInfo(15, {name = "step"})
    local actions = director:getActionManager()
    sprite:runAction(anim)
    local steps = 0
    repeat
        director:mainLoop(0.25)
        steps = steps + 1
    until actions:getNumberOfRunningActionsInTarget(sprite) == 0 or steps > 20
    check("a one-second action ends after its first step and four quarters", steps, 5)
    check("key frame 15 of 30 a second announced once", keyFrames, 1)
    director:getEventDispatcher():removeEventListener(listener)

    -- Billboards and sky boxes.
    local board = cc.BillBoard:create()
    check("default mode", board:getMode(), 0)
    board:setMode(1)
    check("mode", board:getMode(), 1)
    check("from a file", cc.BillBoard:create(texture, 1):getMode(), 1)
    check("from a file and rect", tolua.type(cc.BillBoard:create(texture, {x = 0, y = 0, width = 1, height = 1})), "cc.BillBoard")
    check("a number is a file name", cc.BillBoard:create(1), nil)
    check("from a texture", cc.BillBoard:createWithTexture(director:getTextureCache():addImage(texture)):getMode(), 0)
    raises("billboard count", count_error("cc.BillBoard:create", 4, 2, "overloads"), cc.BillBoard.create, cc.BillBoard,
        texture, 1, 2, 3)

    local faces = {}
    for i = 1, 6 do
        faces[i] = base .. "_face" .. i .. ".png"
        greyPng(faces[i], 2, 2, {i, i, i, i})
    end
    local cube = cc.TextureCube:create(unpack(faces))
    check("cube", tolua.type(cube), "cc.TextureCube")
    check("cube reloads", cube:reloadTexture(), true)
    raises("cube count", count_error("cc.TextureCube:create", 5, 6, true), cc.TextureCube.create, cc.TextureCube,
        faces[1], faces[2], faces[3], faces[4], faces[5])
    local sky = cc.Skybox:create(unpack(faces))
    check("sky box", tolua.type(sky), "cc.Skybox")
    sky:setTexture(cube)
    sky:reload()
    faces[6] = texture .. ".missing"
    check("a missing face", cc.Skybox:create(unpack(faces)), nil)
    raises("sky box count", count_error("cc.Skybox:create", 1, 0, "overloads"), cc.Skybox.create, cc.Skybox, "a")

    -- A terrain from a 3 x 3 height map: pixel (i, j) is the grid point x = i - 1, z = j - 1
    -- at scale 1, its height grey / 255 * 10.
    local heights = base .. "_height.png"
    greyPng(heights, 3, 3, {0, 51, 102, 153, 204, 255, 0, 0, 255})
    local terrain = cc.Terrain:create({_heightMapSrc = heights, _mapHeight = 10, _mapScale = 1})
    check("terrain", tolua.type(terrain), "cc.Terrain")
    local size = terrain:getTerrainSize()
    check("size", size.width .. "x" .. size.height, "3x3")
    local cases = {
        {"corner", -1, -1, 0}, {"top middle", 0, -1, 2}, {"centre", 0, 0, 8}, {"right middle", 1, 0, 10},
        {"bottom left", -1, 1, 0}, {"between two", -0.5, -1, 1}, {"between four", -0.5, -0.5, 4},
        {"between four right", 0.5, 0.5, 7}, {"outside", 2, 0, 0}}
    for _, c in ipairs(cases) do near("height " .. c[1], terrain:getHeight(c[2], c[3]), c[4]) end
    near("height from a point", terrain:getHeight({x = 0, y = -1}), 2)
    local h, normal = terrain:getHeight(0, 0, {x = 0, y = 0, z = 0})
    near("height with a normal", h, 8)
    local n = terrain:getNormal(1, 1)
    -- slopes: d/dx = (10 - 6) / 2 = 2, d/dz = (0 - 2) / 2 = -1; normal (-2, 1, 1) / sqrt(6)
    near("normal x", n.x, -2 / math.sqrt(6))
    near("normal y", n.y, 1 / math.sqrt(6))
    near("normal z", n.z, 1 / math.sqrt(6))
    near("the normal at a grid point", normal.x, n.x)
    near("image height", terrain:getImageHeight(1, 1), 8)
    check("height data", #terrain:getHeightData(), 9)
    near("min", terrain:getMinHeight(), 0)
    near("max", terrain:getMaxHeight(), 10)
    local grid = terrain:convertToTerrainSpace({x = 0.5, y = -1})
    check("terrain space", grid.x .. "," .. grid.y, "1.5,0")
    terrain:setPosition3D({x = 10, y = 0, z = 0})
    near("moved terrain", terrain:getHeight(10, 0), 8)
    terrain:setLODDistance(10, 20, 30)
    terrain:setMaxDetailMapAmount(4)
    terrain:setSkirtHeightRatio(2)
    terrain:setDrawWire(true)
    terrain:setLightMap(texture)
    terrain:setIsEnableFrustumCull(false)
    check("text property", terrain:initProperties(), true)
    raises("detail map record", "invalid arguments in function 'lua_cc_3d_Terrain_setDetailMap'", terrain.setDetailMap,
        terrain, 0, {})
    raises("terrain record", "invalid arguments in function 'lua_cc_3d_Terrain_initWithTerrainData'",
        terrain.initWithTerrainData, terrain, {}, 1)
    raises("height count", count_error("cc.Terrain:getHeight", 0, 2), terrain.getHeight, terrain)

    local detailed = cc.Terrain:create({_heightMapSrc = heights, _detailMapAmount = 2,
        _detailMaps = {{_detailMapSrc = texture, _detailMapSize = 20}, {_detailMapSrc = texture}}, _alphaMapSrc = texture})
    check("detail maps", tolua.type(detailed), "cc.Terrain")
    near("default map height", detailed:getMaxHeight(), 2)
    check("an empty description has no height map", cc.Terrain:create({}), nil)
    raises("a number for the table", "invalid arguments in function 'lua_cc_3d_Terrain_create'", cc.Terrain.create,
        cc.Terrain, 5)
    local five = {}
    for i = 1, 5 do five[i] = {_detailMapSrc = texture} end
    raises("five detail maps", "invalid arguments in function 'lua_cc_3d_Terrain_create'", cc.Terrain.create,
        cc.Terrain, {_heightMapSrc = heights, _detailMaps = five})
    check("five detail maps used", cc.Terrain:create({_heightMapSrc = heights, _detailMapAmount = 5}), nil)
    check("a missing detail map", cc.Terrain:create({_heightMapSrc = heights, _detailMapAmount = 1}), nil)
    raises("terrain count", count_error("cc.Terrain:create", 3, 1, true), cc.Terrain.create, cc.Terrain, {}, 1, 2)

    -- Geometry.
    check("empty box", cc.AABB:new():isEmpty(), true)
    local aabb = cc.AABB:new({x = -1, y = -2, z = -3}, {x = 1, y = 2, z = 3})
    check("min from new", vec(aabb._min), "-1,-2,-3")
    check("centre", vec(aabb:getCenter()), "0,0,0")
    check("contains", aabb:containPoint({x = 0.5, y = 1.5, z = -2.5}), true)
    check("does not contain", aabb:containPoint({x = 1.5, y = 0, z = 0}), false)
    raises("aabb count", count_error("cc.AABB:AABB", 1, 0), cc.AABB.new, cc.AABB, {})
    local read = aabb._max
    read.x = 100
    check("a read field is a copy", aabb._max.x, 1)
    check("set returns nothing", select("#", aabb:set({x = 0, y = 0, z = 0}, {x = 2, y = 2, z = 2})), 0)
    check("set", vec(aabb._max), "2,2,2")
    check("reset returns the box", aabb:reset(), aabb)
    aabb._min = {x = -1, y = -2, z = -3}
    aabb._max = {x = 1, y = 2, z = 3}
    check("assigned", vec(aabb._min), "-1,-2,-3")
    -- A quarter turn about z: (x, y) -> (-y, x).
    local quarter = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
    aabb:transform(quarter)
    check("turned box", vec(aabb._min) .. " " .. vec(aabb._max), "-2,-1,-3 2,1,3")
    raises("aabb transform count", count_error("cc.AABB:transform", 0, 1), aabb.transform, aabb)

    local obb = cc.OBB:new(aabb)
    check("obb from a box", vec(obb._extents), "2,1,3")
    obb:transform(quarter)
    check("turned axes", vec(obb._xAxis) .. " " .. vec(obb._yAxis), "0,1,0 -1,0,0")
    local corners = obb:getCorners({{}, {}, {}, {}, {}, {}, {}, {}, {x = 7}, 5})
    local want = {"-1,-2,3", "1,-2,3", "1,2,3", "-1,2,3", "-1,2,-3", "1,2,-3", "1,-2,-3", "-1,-2,-3", "7,0,0", "0,0,0"}
    check("corner count", #corners, 10)
    for i = 1, 10 do check("corner " .. i, vec(corners[i]), want[i]) end
    raises("empty corner table", "Table's len equal 0", obb.getCorners, obb, {})
    raises("no corner table", "Table's len equal 0", obb.getCorners, obb, "text")
    raises("short corner table", "Table's len 7 is less than the 8 corners of a box", obb.getCorners, obb,
        {{}, {}, {}, {}, {}, {}, {}})
    check("obb contains", obb:containPoint({x = 0.9, y = 1.9, z = 0}), true)
    check("obb does not contain", obb:containPoint({x = 1.9, y = 0.9, z = 0}), false)
    local far = cc.OBB:new(cc.AABB:new({x = 5, y = 5, z = 5}, {x = 6, y = 6, z = 6}))
    check("apart", obb:intersects(far), false)
    check("touching itself", obb:intersects(obb), true)
    check("nil is no box", obb:intersects(nil), nil)
    raises("obb count", count_error("cc.OBB:OBB", 1, 2), cc.OBB.new, cc.OBB, nil)
    raises("obb point form", count_error("cc.OBB:OBB", 2, 2), cc.OBB.new, cc.OBB, nil, 8)
    obb:set({x = 0, y = 0, z = 0}, {x = 2, y = 0, z = 0}, {x = 0, y = 1, z = 0}, {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
    check("axes normalised", vec(obb._xAxis), "1,0,0")
    check("obb reset", obb:reset(), obb)

    -- The ray from (-5, 0, 0) along +x meets the cube's face x = -1 after 4.
    local cubeBox = cc.OBB:new(sprite:getAABB())
    local ray = cc.Ray:new({x = -5, y = 0, z = 0}, {x = 3, y = 0, z = 0})
    check("direction normalised", vec(ray._direction), "1,0,0")
    local hit, distance = ray:intersects(cubeBox)
    check("hit", hit, true)
    near("distance", distance, 4)
    ray:set({x = -5, y = 3, z = 0}, {x = 1, y = 0, z = 0})
    check("miss", (ray:intersects(cubeBox)), false)
    ray:transform({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -3, 0, 1})
    hit, distance = ray:intersects(cubeBox)
    check("moved onto the cube", hit, true)
    near("moved distance", distance, 4)
    ray._origin = {x = 0, y = 0, z = 0}
    hit, distance = ray:intersects(cubeBox)
    near("from inside", distance, 0)
    raises("ray count", count_error("cc.Ray:Ray", 1, 0), cc.Ray.new, cc.Ray, {})
    raises("ray intersects count", count_error("cc.Ray:intersects", 0, 1), ray.intersects, ray)
    check("a camera tests a box", type(cc.Camera:create():isVisibleInFrustum(cc.AABB:new())), "boolean")
end)
if not ok then fail("script", err) end

for _, path in ipairs(written) do os.remove(path) end
director:endToLua()
director:mainLoop(0)
checks.finish("three_d")
