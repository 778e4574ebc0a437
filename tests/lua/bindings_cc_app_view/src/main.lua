-- The application object, the device, the headless view, the debug console (over real
-- loopback sockets) and the task pool as scripts see them.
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
    check("a file link is refused", app:openURL("file:///etc/passwd"), false)
    check("no display in the tests: nothing opens", app:openURL("https://example.com/"), false)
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

-- A LuaSocket client of the console; reading runs frames, since commands run in them.
local socket = require("socket")
local function console_client(port)
    local client = assert(socket.connect("127.0.0.1", port))
    client:settimeout(0)
    local reader = {}
    function reader.send(text) assert(client:send(text)) end
    -- The next line, or nil and "closed" once the console ended the session.
    function reader.line()
        for _ = 1, 4000 do
            director:mainLoop(0.016)
            local line, err = client:receive("*l")
            if line then return line end
            if err ~= "timeout" then return nil, err end
            socket.select({client}, nil, 0.005)
        end
        return nil, "no answer"
    end
    function reader.close() client:close() end
    return reader
end

local function console()
    local con = director:getConsole()
    check("console type", tolua.type(con), "cc.Console")
    -- A listening socket made by the script, on a port the system picked.
    local server = assert(socket.bind("127.0.0.1", 0))
    local _, port = server:getsockname()
    port = tonumber(port)
    check("listen on a descriptor", con:listenOnFileDescriptor(server:getfd()), true)
    server:close() -- the console serves its own copy
    check("not IPv6", con:isIpv6Server(), false)
    check("listening twice", con:listenOnFileDescriptor(1), false)

    local client = console_client(port)
    client.send("help\n")
    check("help, first command", client.line(), "exit - ends this session")
    check("help, second command", client.line(), "help - lists the commands")
    check("log returns the console", con:log("from the script"), con)
    check("log reaches the client", client.line(), "from the script")
    con:log("cut\0hidden")
    check("log stops at a zero byte", client.line(), "cut")
    check("delCommand returns the console", con:delCommand("help"), con)
    client.send("help\n")
    check("deleted command", client.line(), "unknown command 'help'; 'help' lists the commands")

    check("getCommand gives its argument back", con:getCommand("exit"), "exit")
    check("getCommand of no command", con:getCommand("nothing"), "nothing")
    check("getSubCommand gives its last argument back", con:getSubCommand("exit", "sub"), "sub")
    check("delSubCommand returns the console", con:delSubCommand("exit", "sub"), con)
    raises("addSubCommand never adds", count_error("cc.Console:addSubCommand", 2, 2), con.addSubCommand, con, "a", "b")
    raises("addSubCommand count", count_error("cc.Console:addSubCommand", 1, 2), con.addSubCommand, con, "a")
    raises("getSubCommand conversion is a count error", count_error("cc.Console:getSubCommand", 2, 2),
        con.getSubCommand, con, "a", {})
    raises("getCommand conversion", "invalid arguments in function 'lua_cc_Console_getCommand'", con.getCommand, con, {})
    raises("receiver", "invalid 'self' in function 'lua_cc_Console_stop'", con.stop, director)

    check("stop returns the console", con:stop(), con)
    local line, err = client.line()
    check("stop ends the session", err, "closed")
    client.close()

    -- Listening on a port: the loopback address unless the script names another.
    check("port out of range", con:listenOnTCP(70000), false)
    check("bind address", con:setBindAddress("not an address"), con)
    check("unusable address", con:listenOnTCP(port), false)
    con:setBindAddress("")
    check("listen on the port", con:listenOnTCP(port), true)
    client = console_client(port)
    client.send("exit\n")
    line, err = client.line()
    check("exit ends the session", err, "closed")
    client.close()
    con:stop()
end

local function task_pool()
    local Pool = cc.AsyncTaskPool
    local pool = Pool:getInstance()
    check("pool type", tolua.type(pool), "cc.AsyncTaskPool")
    local called = false
    check("enqueue returns the pool", pool:enqueue(0, function() called = true end), pool)
    for _ = 1, 3 do director:mainLoop(0.016) end
    check("the script's function is not handed on", called, false)
    raises("enqueue with four", count_error("cc.AsyncTaskPool:enqueue", 4, 4), pool.enqueue, pool, 0, 1, 2, 3)
    raises("enqueue kind unreadable", count_error("cc.AsyncTaskPool:enqueue", 2, 4), pool.enqueue, pool, "io", print)
    check("stopTasks", pool:stopTasks(1), pool)
    check("stopTasks of no kind", pool:stopTasks(99), pool)
    raises("stopTasks conversion", "invalid arguments in function 'lua_cc_AsyncTaskPool_stopTasks'",
        pool.stopTasks, pool, "io")
    check("destroyInstance gives the class", Pool:destroyInstance(), Pool)
    check("the pool works on", pool:enqueue(2, print), pool)
    -- A pool of the script's own belongs to its Lua value.
    local own = Pool:new()
    check("own pool type", tolua.type(own), "cc.AsyncTaskPool")
    own:enqueue(1, print)
    own = nil
    collectgarbage()
    collectgarbage()
end

local ok, err = pcall(function()
    application()
    device()
    view()
    console()
    task_pool()
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("bindings_cc_app_view")
