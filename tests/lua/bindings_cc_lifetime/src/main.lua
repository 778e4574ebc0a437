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
