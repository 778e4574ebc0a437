-- A node that only the script holds is released at the end of its frame; its Lua value then reads as destroyed.
local failures = {}
local ok, err = pcall(function()
    local director = cc.Director:getInstance()
    local running = cc.Scene:create()
    director:runWithScene(running)
    director:mainLoop(0)
    local kept = cc.Node:create()
    running:addChild(kept)
    local dropped = cc.Node:new()
    local retained = cc.Node:create():retain()
    director:mainLoop(0.016)
    director:mainLoop(0.016)
    if kept:getParent() ~= running then failures[#failures + 1] = "kept node lost its parent" end
    if retained:getReferenceCount() ~= 1 then failures[#failures + 1] = "retained node count" end
    retained:release()
    for _, gone in ipairs({dropped, retained}) do
        local ok2, err2 = pcall(gone.getTag, gone)
        if ok2 or err2 ~= "invalid 'self' in function 'lua_cc_Node_getTag'" then
            failures[#failures + 1] = "released node: " .. tostring(err2)
        end
    end

    -- A release that would free an object the autorelease pool still holds is
    -- refused with an error; the pool frees it at the end of the frame.
    local pooledOnly = cc.Node:create()
    local ok3, err3 = pcall(pooledOnly.release, pooledOnly)
    local refused = "cc.Ref:release: the autorelease pool still holds this object; releasing it now would free it "
        .. "before the pool does (retain it first)"
    if ok3 or err3 ~= refused then failures[#failures + 1] = "release of a pooled node: " .. tostring(err3) end
    if pooledOnly:getReferenceCount() ~= 1 then failures[#failures + 1] = "refused release changed the count" end
    local retainedOnce = cc.Node:create():retain()
    retainedOnce:release()
    local ok4, err4 = pcall(retainedOnce.release, retainedOnce)
    if ok4 or err4 ~= refused then failures[#failures + 1] = "second release of a pooled node: " .. tostring(err4) end
    director:mainLoop(0.016)
    for _, gone in ipairs({pooledOnly, retainedOnce}) do
        if not tolua.isnull(gone) then failures[#failures + 1] = "pooled node not freed by the pool" end
    end

    -- A script releases only what it retained: a texture the cache has let go of, still drawn
    -- by its sprite, is not freed under the sprite by a release the script never retained.
    local overRelease = "cc.Ref:release: the script releases more than it retained of this object; releasing it "
        .. "would free what the engine still uses (release only what retain kept)"
    local cache = director:getTextureCache()
    local sprite = cc.Sprite:create(os.getenv("HOST_TEST_SOURCE_DIR") .. "/docs/formats/examples/img/apple.png")
    running:addChild(sprite)
    director:mainLoop(0.016)
    cache:removeAllTextures()
    local texture = sprite:getTexture()
    local held = texture:getReferenceCount()
    local ok5, err5 = pcall(texture.release, texture)
    if ok5 or err5 ~= overRelease then failures[#failures + 1] = "release never retained: " .. tostring(err5) end
    if texture:getReferenceCount() ~= held then failures[#failures + 1] = "refused release changed the count" end
    director:mainLoop(0.016)
    director:mainLoop(0.016)
    if sprite:getTexture() ~= texture or texture:getPixelsWide() == 0 then failures[#failures + 1] = "texture lost" end
    -- Balanced retains and releases keep working; one past them is refused again.
    texture:retain()
    texture:retain()
    if texture:getReferenceCount() ~= held + 2 then failures[#failures + 1] = "retains counted" end
    texture:release()
    texture:release()
    local ok6, err6 = pcall(texture.release, texture)
    if ok6 or err6 ~= overRelease then failures[#failures + 1] = "release past the retains: " .. tostring(err6) end
    if texture:getReferenceCount() ~= held then failures[#failures + 1] = "balanced retains changed the count" end
    -- A retained object is released once it is freed by the script's last release.
    local own = cc.Node:create():retain()
    director:mainLoop(0.016)
    own:release()
    if not tolua.isnull(own) then failures[#failures + 1] = "the script's last release did not free the node" end
    sprite:removeFromParent()

    -- One userdata per object, held in one table: the bridge's value root holds it, the
    -- class's box (where tolua++ would keep it) does not. Rows, casts and the list of
    -- children give that userdata with the fields the script set; once the objects are
    -- destroyed they read as destroyed, their fields gone, and leave the root.
    local root = debug.getregistry().tolua_value_root
    local parent = cc.Node:create()
    running:addChild(parent)
    local made, index = {}, {}
    for i = 1, 50 do
        made[i] = cc.Sprite:create()
        made[i].mark = i
        index[made[i]] = i
        parent:addChild(made[i])
    end
    local function held(tbl)
        local n = 0
        for _, v in pairs(tbl) do
            if index[v] then n = n + 1 end
        end
        return n
    end
    local box = rawget(getmetatable(made[1]), "tolua_ubox")
    if type(box) ~= "table" then failures[#failures + 1] = "no class box" end
    if held(root) ~= 50 or held(box or {}) ~= 0 then
        failures[#failures + 1] = "entries: root " .. held(root) .. ", box " .. held(box or {})
    end
    for i, child in ipairs(parent:getChildren()) do
        local cast = tolua.cast(child, "cc.Node")
        if not rawequal(child, made[i]) or child.mark ~= i or not rawequal(child:getParent(), parent)
            or not rawequal(cast, child) or tolua.type(cast) ~= "cc.Sprite" then
            failures[#failures + 1] = "child " .. i .. " is not the sprite made with its fields"
        end
    end
    if held(root) ~= 50 or held(box or {}) ~= 0 then failures[#failures + 1] = "entries after re-pushes" end
    parent:removeFromParent()
    parent = nil
    director:mainLoop(0.016)
    for i = 1, 50 do
        if not tolua.isnull(made[i]) or made[i].mark ~= nil then
            failures[#failures + 1] = "sprite " .. i .. " not detached"
        end
    end
    if held(root) ~= 0 or held(box or {}) ~= 0 then failures[#failures + 1] = "entries of destroyed sprites" end

    -- isnull on userdata that hold no object pointer.
    if not tolua.isnull(newproxy()) then failures[#failures + 1] = "isnull(newproxy())" end
    if not tolua.isnull(newproxy(true)) then failures[#failures + 1] = "isnull(newproxy(true))" end
    if tolua.isnull(kept) then failures[#failures + 1] = "isnull of a live node" end
end)
if not ok then failures[#failures + 1] = "script: " .. tostring(err) end
local director = cc.Director:getInstance()
director:endToLua()
director:mainLoop(0)
for _, f in ipairs(failures) do release_print("FAIL " .. f) end
if #failures > 0 then os.exit(1) end
release_print("bindings_cc_lifetime: all cases passed")
os.exit(0)
