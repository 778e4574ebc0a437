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
end)
if not ok then failures[#failures + 1] = "script: " .. tostring(err) end
local director = cc.Director:getInstance()
director:endToLua()
director:mainLoop(0)
for _, f in ipairs(failures) do release_print("FAIL " .. f) end
if #failures > 0 then os.exit(1) end
release_print("bindings_cc_lifetime: all cases passed")
os.exit(0)
