-- Cameras seen from a script: the camera being drawn while a node's draw handler runs, and
-- none outside the frame's drawing. Run on the offscreen context.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check = checks.fail, checks.check

local ok, err = pcall(function()
    local director = cc.Director:getInstance()
    local win = director:getWinSize()
    local scene = cc.Scene:create()

    -- A second camera, of flag USER1 (2), drawn after the default one (depth -1).
    local camera = cc.Camera:createOrthographic(win.width, win.height, -1024, 1024)
    camera:setCameraFlag(2)
    camera:setDepth(4)
    scene:addChild(camera)

    -- One node for both cameras, one for the second only.
    local both, second = cc.GLNode:create(), cc.GLNode:create()
    both:setCameraMask(3)
    second:setCameraMask(2)
    scene:addChild(both)
    scene:addChild(second)
    local bothSaw, secondSaw = {}, {}
    local function recorder(list)
        return function()
            local visiting = cc.Camera:getVisitingCamera()
            list[#list + 1] = visiting and {flag = visiting:getCameraFlag(), depth = visiting:getDepth()} or false
        end
    end
    both:registerScriptDrawHandler(recorder(bothSaw))
    second:registerScriptDrawHandler(recorder(secondSaw))

    check("no camera before the frame", cc.Camera:getVisitingCamera(), nil)
    director:runWithScene(scene)
    director:mainLoop(0)

    check("drawn once per camera of its mask", #bothSaw, 2)
    check("first the default camera", bothSaw[1] and bothSaw[1].flag, 1)
    check("default camera depth", bothSaw[1] and bothSaw[1].depth, -1)
    check("then the script's camera", bothSaw[2] and bothSaw[2].flag, 2)
    check("script camera depth", bothSaw[2] and bothSaw[2].depth, 4)
    check("second node drawn once", #secondSaw, 1)
    check("by the script's camera", secondSaw[1] and secondSaw[1].flag, 2)
    check("no camera after the frame", cc.Camera:getVisitingCamera(), nil)

    -- A camera that leaves the scene draws no more.
    camera:removeFromParent()
    director:mainLoop(1 / 60)
    check("after the camera left", #secondSaw, 1)
    check("the default camera still draws", #bothSaw, 3)
end)
if not ok then fail("fixture", err) end
checks.finish("cameras")
