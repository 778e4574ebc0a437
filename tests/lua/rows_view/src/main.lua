-- Director and view rows that act: visible area by the resolution policy, blending, depth,
-- viewport and scissor reaching GL, drawing a scene on request, stopping the frame loop,
-- purging caches, the director's defaults and the language code. Run on the offscreen context.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local fail, check, near, colour = checks.fail, checks.check, checks.near, checks.colour

local GL_RGBA, GL_UNSIGNED_BYTE, GL_COLOR_BUFFER_BIT, GL_SCISSOR_TEST = 0x1908, 0x1401, 0x4000, 0x0C11
local function readPixel(x, y)
    local p = gl.readPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4)
    return p and {p[1], p[2], p[3]}
end

local director = cc.Director:getInstance()
local view = director:getOpenGLView()
local win = director:getWinSize()

local ok, err = pcall(function()
    -- The language of the C and POSIX locales is English (the test runs with one of them).
    check("language code", cc.Application:getInstance():getCurrentLanguageCode(), "en")

    -- The director's visible area is the view's.
    local design, policy = view:getDesignResolutionSize(), view:getResolutionPolicy()
    local frameSize = view:getFrameSize()
    view:setDesignResolutionSize(frameSize.width / 2, frameSize.width / 2, 1) -- NO_BORDER: wider than high
    local vs, vo = view:getVisibleSize(), view:getVisibleOrigin()
    near("no border: visible width", vs.width, frameSize.width / 2)
    near("no border: visible height", vs.height, frameSize.height / 2)
    near("no border: origin y", vo.y, (frameSize.width - frameSize.height) / 4)
    local ds, dorigin = director:getVisibleSize(), director:getVisibleOrigin()
    near("director visible width", ds.width, vs.width)
    near("director visible height", ds.height, vs.height)
    near("director origin x", dorigin.x, vo.x)
    near("director origin y", dorigin.y, vo.y)
    view:setDesignResolutionSize(frameSize.width / 2, frameSize.width / 2, 2) -- SHOW_ALL: the whole design
    near("show all: director visible height", director:getVisibleSize().height, frameSize.width / 2)
    near("show all: director origin y", director:getVisibleOrigin().y, 0)
    view:setDesignResolutionSize(design.width, design.height, policy)

    -- A node placed by a normalised position follows its parent's size.
    local parent = cc.Node:create()
    parent:setContentSize({width = 200, height = 100})
    local child = cc.Node:create()
    parent:addChild(child)
    child:setNormalizedPosition({x = 0.5, y = 0.5})
    near("normalised x", child:getPositionX(), 100)
    near("normalised y", child:getPositionY(), 50)
    local later = cc.Node:create()
    later:setNormalizedPosition({x = 0.25, y = 1})
    parent:addChild(later)
    near("normalised before the parent: x", later:getPositionX(), 50)
    near("normalised before the parent: y", later:getPositionY(), 100)

    -- The scene: blue field; red (nearer, z 10) then green over the same square; half white.
    local scene = cc.Scene:create()
    scene:addChild(cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))
    local red = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 40, 40)
    red:setPosition(100, 60)
    red:setPositionZ(10)
    scene:addChild(red)
    local green = cc.LayerColor:create({r = 0, g = 255, b = 0, a = 255}, 40, 40)
    green:setPosition(100, 60)
    scene:addChild(green)
    local half = cc.DrawNode:create()
    half:drawSolidRect({x = 20, y = 20}, {x = 40, y = 40}, {r = 1, g = 1, b = 1, a = 0.5})
    scene:addChild(half)
    -- A GL node before the yellow square and one after it, each doing what `mode` says.
    local mode = "none"
    local camera = scene:getDefaultCamera()
    local before, after = cc.GLNode:create(), cc.GLNode:create()
    local scissorOn
    before:registerScriptDrawHandler(function()
        if mode == "viewport" then
            gl.viewport(0, 0, 2, 2)
            director:setViewport()
        elseif mode == "half" then
            view:setViewPortInPoints(0, 0, win.width / 2, win.height)
        elseif mode == "scissor" then
            gl.enable(GL_SCISSOR_TEST)
            view:setScissorInPoints(0, 0, 310, win.height)
            scissorOn = view:isScissorEnabled()
        elseif mode == "camera" then
            gl.viewport(0, 0, 2, 2)
            camera:applyViewport()
        end
    end)
    scene:addChild(before)
    local yellow = cc.LayerColor:create({r = 255, g = 255, b = 0, a = 255}, 40, 40)
    yellow:setPosition(300, 200)
    scene:addChild(yellow)
    after:registerScriptDrawHandler(function()
        if mode == "scissor" then gl.disable(GL_SCISSOR_TEST) end
        if mode == "camera" then camera:restoreViewport() end
    end)
    scene:addChild(after)
    local cyan = cc.LayerColor:create({r = 0, g = 255, b = 255, a = 255}, 40, 40)
    cyan:setPosition(400, 200)
    scene:addChild(cyan)
    director:runWithScene(scene)

    -- The offscreen frame stays in its framebuffer after the frame: read it there.
    local function shot()
        director:mainLoop(1 / 60)
        return readPixel
    end

    local pixel = shot()
    colour("defaults: green over red", pixel(120, 80), {0, 255, 0})
    colour("defaults: half white blended", pixel(30, 30), {128, 128, 255})

    director:setAlphaBlending(false)
    director:setDepthTest(true)
    pixel = shot()
    colour("depth test: the nearer red stays", pixel(120, 80), {255, 0, 0})
    colour("no blending: half white overwrites", pixel(30, 30), {128, 128, 128})

    director:setGLDefaultValues()
    pixel = shot()
    colour("GL defaults: green over red again", pixel(120, 80), {0, 255, 0})
    colour("GL defaults: blended again", pixel(30, 30), {128, 128, 255})

    mode = "viewport"
    pixel = shot()
    colour("setViewport: the square after it in place", pixel(320, 220), {255, 255, 0})

    mode = "half"
    pixel = shot()
    colour("viewport in points: square squeezed left", pixel(160, 220), {255, 255, 0})
    colour("viewport in points: its place left blue", pixel(330, 220), {0, 0, 255})

    mode = "scissor"
    pixel = shot()
    check("scissor enabled seen by the view", scissorOn, true)
    colour("scissor: inside the box", pixel(305, 220), {255, 255, 0})
    colour("scissor: cut off", pixel(330, 220), {0, 0, 255})
    colour("scissor: off again for what follows", pixel(420, 220), {0, 255, 255})

    mode = "camera"
    pixel = shot()
    colour("camera viewport applied", pixel(320, 220), {255, 255, 0})
    colour("camera viewport restored: squeezed", pixel(420, 220), {0, 0, 255})
    mode = "none"

    -- A scene drawn on request, outside the frame, read straight back.
    local other = cc.Scene:create()
    local square = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 40, 40)
    square:setPosition(100, 60)
    other:addChild(square)
    gl.clearColor(0, 0, 0, 1)
    gl.clear(GL_COLOR_BUFFER_BIT)
    view:renderScene(other, nil)
    colour("renderScene draws", readPixel(120, 80), {255, 0, 0})
    gl.clear(GL_COLOR_BUFFER_BIT)
    other:render(nil, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1})
    colour("render: the eye moved right, the square left", readPixel(85, 80), {255, 0, 0})
    colour("render: its old right edge empty", readPixel(130, 80), {0, 0, 0})

    -- Stopped, the frame loop runs nothing; started, it runs again.
    local ticks = 0
    local scheduler = director:getScheduler()
    local id = scheduler:scheduleScriptFunc(function() ticks = ticks + 1 end, 0, false)
    director:mainLoop(1 / 60)
    local before_stop, frames = ticks, director:getTotalFrames()
    director:stopAnimation()
    for _ = 1, 5 do director:mainLoop(1 / 60) end
    check("stopped: no scheduled call", ticks, before_stop)
    check("stopped: no frame counted", director:getTotalFrames(), frames)
    director:startAnimation()
    director:mainLoop(1 / 60)
    check("started: scheduled again", ticks, before_stop + 1)
    scheduler:unscheduleScriptEntry(id)

    -- Cached data nothing uses goes; what a node shows stays.
    local dir = os.tmpname()
    os.remove(dir)
    local unusedPath, usedPath = dir .. "-unused.png", dir .. "-used.png"
    png.write_solid(unusedPath, 4, 4, {255, 0, 0, 255})
    png.write_solid(usedPath, 4, 4, {0, 255, 0, 255})
    local cache = director:getTextureCache()
    local unused = cache:addImage(unusedPath)
    local shown = cc.Sprite:create(usedPath)
    scene:addChild(shown)
    cc.SpriteFrameCache:getInstance():addSpriteFrame(cc.SpriteFrame:createWithTexture(unused, {x = 0, y = 0, width = 2, height = 2}), "rows-unused")
    check("texture cached", cache:getTextureForKey(unusedPath) ~= nil, true)
    director:mainLoop(1 / 60) -- the frame's autorelease pool lets go of the new objects
    director:purgeCachedData()
    check("unused frame dropped", cc.SpriteFrameCache:getInstance():getSpriteFrame("rows-unused"), nil)
    check("unused texture dropped", cache:getTextureForKey(unusedPath), nil)
    check("texture in use kept", cache:getTextureForKey(usedPath) ~= nil, true)
    os.remove(unusedPath)
    os.remove(usedPath)

    -- A camera action's eye, centre and up turn the node it runs on at once.
    local turned = cc.Node:create()
    turned:setContentSize({width = 100, height = 100})
    scene:addChild(turned)
    local orbit = cc.OrbitCamera:create(10, 1, 0, 0, 0, 0, 0)
    turned:runAction(orbit)
    director:mainLoop(1 / 60)
    local function matrix() return table.concat(turned:getNodeToParentTransform(), ",") end
    local start = matrix()
    orbit:setEye({x = 0, y = 1, z = 1})
    local afterEye = matrix()
    check("setEye turns the target", afterEye ~= start, true)
    orbit:setCenter({x = 0, y = 0.5, z = 0})
    check("setCenter turns the target", matrix() ~= afterEye, true)
    local afterCenter = matrix()
    orbit:setUp({x = 1, y = 0, z = 0})
    check("setUp turns the target", matrix() ~= afterCenter, true)
    turned:stopAllActions()

    -- The director's own defaults.
    director:setAnimationInterval(0.5)
    director:setDisplayStats(true)
    director:setDefaultValues()
    near("default interval", director:getAnimationInterval(), 1 / 60, 1e-5)
    check("default stats", director:isDisplayStats(), false)
end)
if not ok then fail("fixture", err) end
checks.finish("rows_view")
