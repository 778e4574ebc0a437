-- The application object, the device and the headless view as scripts see them.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local function near(a, b) return math.abs(a - b) < 1e-4 end
local function rect(r) return string.format("%g,%g,%g,%g", r.x, r.y, r.width, r.height) end

local function application()
    local app = cc.Application:getInstance()
    check("application type", tolua.type(app), "cc.Application")
    check("target platform", app:getTargetPlatform(), 1)
    check("language is a number", type(app:getCurrentLanguage()), "number")
    check("language code", type(app:getCurrentLanguageCode()), "string")
    check("no browser opens", app:openURL("https://example.com/"), false)
    check("version", app:getVersion(), "")
    check("interval", app:setAnimationInterval(1 / 30), app)
    check("interval reaches the director", near(director:getAnimationInterval(), 1 / 30), true)
    check("interval with a reason", app:setAnimationInterval(1 / 60, 0), app)
    check("reason form", near(director:getAnimationInterval(), 1 / 60), true)
    raises("table does not convert", count_error("cc.Application:setAnimationInterval", 2, 1),
        app.setAnimationInterval, app, 1 / 60, {})
    raises("openURL conversion", "invalid arguments in function 'lua_cc_Application_openURL'", app.openURL, app, {})
end

local function device()
    local Device = cc.Device
    check("vibrate returns the class", Device:vibrate(0.5), Device)
    check("accelerometer", Device:setAccelerometerEnabled(true), Device)
    check("accelerometer interval", Device:setAccelerometerInterval(0.1), Device)
    check("keep screen on", Device:setKeepScreenOn(true), Device)
    check("dpi", Device:getDPI(), 96)
    raises("static count", count_error("cc.Device:getDPI", 1, 0, true), Device.getDPI, Device, 1)
end

local function view()
    local View = cc.GLViewImpl
    local v = View:createWithRect("fixture", {x = 0, y = 0, width = 960, height = 640})
    check("view type", tolua.type(v), "cc.GLViewImpl")
    check("zoom defaults to 1", v:getFrameZoomFactor(), 1)
    check("zoom given", View:createWithRect("z", {x = 0, y = 0, width = 10, height = 10}, 2):getFrameZoomFactor(), 2)
    local partial = View:createWithRect("p", {width = 100})
    check("missing fields read as 0", partial:getFrameSize().height, 0)
    raises("createWithRect count", count_error("cc.GLViewImpl:createWithRect", 1, 2, true), View.createWithRect, View, "x")
    check("create", tolua.type(View:create("c")), "cc.GLViewImpl")
    check("full screen", tolua.type(View:createWithFullScreen("f")), "cc.GLViewImpl")

    -- Design resolution policies: show all (2) keeps the whole design visible, letterboxed.
    check("design", v:setDesignResolutionSize(480, 480, 2), v)
    check("policy", v:getResolutionPolicy(), 2)
    check("scale x", near(v:getScaleX(), 640 / 480), true)
    check("scale y", near(v:getScaleY(), 640 / 480), true)
    check("viewport", rect(v:getViewPortRect()), "160,0,640,640")
    check("visible rect", rect(v:getVisibleRect()), "0,0,480,480")
    v:setDesignResolutionSize(480, 480, 1) -- no border: part of the design is cut
    check("cut visible size", v:getVisibleSize().height, 320)
    check("cut visible origin", v:getVisibleOrigin().y, 80)
    check("frame", v:getFrameSize().width, 960)
    check("design size", v:getDesignResolutionSize().width, 480)
    v:setScissorInPoints(10, 20, 100, 50)
    local s = v:getScissorRect()
    check("scissor round trip", near(s.x, 10) and near(s.y, 20) and near(s.width, 100) and near(s.height, 50), true)
    check("scissor test off", v:isScissorEnabled(), false)
    check("viewport in points", v:setViewPortInPoints(0, 0, 480, 480), v)
    check("content scale refused", v:setContentScaleFactor(0), false)
    check("content scale", v:setContentScaleFactor(2), true)
    check("content scale read", v:getContentScaleFactor(), 2)

    check("no VR renderer", v:getVR(), nil)
    check("setVR nil", v:setVR(nil), v)
    check("renderScene", v:renderScene(cc.Scene:create(), nil), v)
    check("cursor", v:setCursorVisible(false), v)
    check("IME", v:setIMEKeyboardState(true), v)
    check("retina", v:isRetinaDisplay(), false)
    check("retina factor", v:getRetinaFactor(), 1)
    check("GL ready", v:isOpenGLReady(), true)
    v:setViewName("renamed")
    check("view name", v:getViewName(), "renamed")
    check("zoom", v:setFrameZoomFactor(1.5), v)
    check("zoom read", v:getFrameZoomFactor(), 1.5)
    check("swap", v:swapBuffers(), v)
    check("poll", v:pollEvents(), v)
    v:setFrameSize(800, 600)
    check("frame size set", v:getFrameSize().height, 600)
    raises("context attributes never convert", "invalid arguments in function 'lua_cc_GLView_setGLContextAttrs'",
        cc.GLView.setGLContextAttrs, cc.GLView, {})
    check("context attributes give the class", cc.GLView:getGLContextAttrs(), cc.GLView)
    raises("end count", count_error("cc.GLView:end", 1, 0), v.endToLua, v, 1)
    check("not closing", v:windowShouldClose(), false)
    v:endToLua()
    check("closing after end", v:windowShouldClose(), true)
end

local ok, err = pcall(function()
    application()
    device()
    view()
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("bindings_cc_app_view")
