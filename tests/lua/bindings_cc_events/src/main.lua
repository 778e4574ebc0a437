-- Events, listeners, the dispatcher and components seen from scripts: the rows, the order in
-- which listeners hear an event, the Lua-scripted component and the error forms.
-- Input injected through the view is driven by tests/bindings/test_cc_events_input.cpp (input.lua).
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local dispatcher = director:getEventDispatcher()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local plain_count_error = checks.plain_count_error

-- Event objects: constructors and the values they carry.
local function events()
    local e = cc.Event:new(3)
    check("event type", e:getType(), 3)
    check("not stopped", e:isStopped(), false)
    check("stop returns the event", e:stopPropagation(), e)
    check("stopped", e:isStopped(), true)
    check("no current target", e:getCurrentTarget(), nil)
    raises("event new count", count_error("cc.Event:Event", 0, 1), cc.Event.new, cc.Event)
    raises("event new conversion", "invalid arguments in function 'lua_cc_Event_constructor'", cc.Event.new, cc.Event, {})

    check("custom name", cc.EventCustom:new("name"):getEventName(), "name")
    check("custom type", cc.EventCustom:new("name"):getType(), 6)
    check("keyboard type", cc.EventKeyboard:new(6, true):getType(), 1)
    check("focus with no widgets", cc.EventFocus:new(nil, nil):getType(), 4)
    raises("focus needs widgets", "invalid arguments in function 'lua_cc_EventFocus_constructor'",
        cc.EventFocus.new, cc.EventFocus, 1, 2)

    local connection = cc.EventController:new(0, nil, true)
    check("connection event", connection:isConnected(), true)
    check("connection kind", connection:getControllerEventType(), 0)
    check("no controller", connection:getController(), nil)
    check("connect status", connection:setConnectStatus(false):isConnected(), false)
    local key = cc.EventController:new(1, nil, 5)
    check("key event code", key:getKeyCode(), 5)
    check("set key code", key:setKeyCode(7):getKeyCode(), 7)
    raises("controller overloads", count_error("cc.EventController:EventController", 3, 3),
        cc.EventController.new, cc.EventController, 1, nil, "a")

    local mouse = cc.EventMouse:new(1)
    check("cursor returns the event", mouse:setCursorPosition(10, 20), mouse)
    check("cursor x", mouse:getCursorX(), 10)
    check("cursor y", mouse:getCursorY(), 20)
    local height = director:getWinSize().height
    check("location in view", mouse:getLocationInView().y, 20)
    check("location in GL", mouse:getLocation().y, height - 20)
    mouse:setCursorPosition(15, 25)
    check("previous in view", mouse:getPreviousLocationInView().x, 10)
    check("start in view", mouse:getStartLocationInView().x, 10)
    check("start location", mouse:getStartLocation().y, height - 20)
    check("previous location", mouse:getPreviousLocation().y, height - 20)
    check("delta", mouse:getDelta().x == 5 and mouse:getDelta().y == -5, true)
    mouse:setScrollData(1.5, -2)
    check("scroll", mouse:getScrollX() == 1.5 and mouse:getScrollY() == -2, true)
    check("button", mouse:setMouseButton(2):getMouseButton(), 2)

    local touch = cc.EventTouch:new()
    check("touch code", touch:setEventCode(2):getEventCode(), 2)
    check("touch type", touch:getType(), 0)
end

-- Listener objects: constructors, init, the swallow flag, clone and the class rows.
local function listener_objects()
    for _, name in ipairs({"EventListenerFocus", "EventListenerKeyboard", "EventListenerMouse",
                           "EventListenerTouchAllAtOnce", "EventListenerTouchOneByOne", "EventListenerCustom"}) do
        local l = cc[name]:new()
        check(name .. " new", tolua.type(l), "cc." .. name)
        check(name .. " enabled", l:isEnabled(), true)
        check(name .. " disable", l:setEnabled(false):isEnabled(), false)
        if l.init then check(name .. " init", l:init(), true) end
    end
    local acceleration = cc.EventListenerAcceleration:new()
    check("acceleration init takes a function", acceleration:init(function() end), true)
    check("no callback: not available", acceleration:checkAvailable(), false)

    local one = cc.EventListenerTouchOneByOne:create()
    check("not swallowing", one:isSwallowTouches(), false)
    check("swallow returns the listener", one:setSwallowTouches(true), one)
    check("swallowing", one:isSwallowTouches(), true)
    check("without began not available", one:checkAvailable(), false)
    one:registerScriptHandler(function() return true end, 40)
    check("with began available", one:checkAvailable(), true)
    local copy = one:clone()
    check("clone keeps swallowing", copy:isSwallowTouches(), true)
    check("clone is another listener", copy ~= one, true)
    check("clone class", tolua.type(copy), "cc.EventListenerTouchOneByOne")
    local generic = cc.EventListener.clone(one)
    check("generated clone pushes the run-time class", tolua.type(generic), "cc.EventListenerTouchOneByOne")
    check("clone of nil", tolua.type(cc.EventListenerKeyboard.clone(nil)), "cc.EventListenerKeyboard")

    raises("create with an argument", plain_count_error("cc.EventListenerMouse:create", 1, 0),
        cc.EventListenerMouse.create, cc.EventListenerMouse, 1)
    raises("register count", plain_count_error("cc.EventListenerKeyboard:registerScriptHandler", 1, 2),
        cc.EventListenerKeyboard.registerScriptHandler, cc.EventListenerKeyboard:create(), function() end)
    raises("register on another class", "invalid 'self' in function 'lua_cc_EventListenerKeyboard_registerScriptHandler'",
        cc.EventListenerKeyboard.registerScriptHandler, one, function() end, 38)
    raises("custom create count", plain_count_error("cc.EventListenerCustom:create", 1, 2),
        cc.EventListenerCustom.create, cc.EventListenerCustom, "x")
    raises("acceleration create count", plain_count_error("cc.EventListenerAcceleration:create", 0, 1),
        cc.EventListenerAcceleration.create, cc.EventListenerAcceleration)
    raises("listener receiver", "invalid 'self' in function 'lua_cc_EventListener_isEnabled'",
        cc.EventListener.isEnabled, cc.Node:create())
end

-- A small tree: a (z 0) holding c, and b (z 1) above it: drawn a, c, b, so b is top-most.
local a, b, c = cc.Node:create(), cc.Node:create(), cc.Node:create()
scene:addChild(a, 0)
scene:addChild(b, 1)
a:addChild(c)

local heard = {}
local function keyboard_listener(name, extra)
    local l = cc.EventListenerKeyboard:create()
    l:registerScriptHandler(function(code, event)
        heard[#heard + 1] = name
        if extra then extra(code, event) end
    end, 38)
    return l
end

local function press(code)
    heard = {}
    dispatcher:dispatchEvent(cc.EventKeyboard:new(code or 10, true))
    return table.concat(heard, " ")
end

-- Listener order, pausing, enabling, priorities, removal and addition inside a dispatch.
local function dispatch_order()
    local la, lb, lc = keyboard_listener("a"), keyboard_listener("b"), keyboard_listener("c")
    check("add returns the dispatcher", dispatcher:addEventListenerWithSceneGraphPriority(la, a), dispatcher)
    dispatcher:addEventListenerWithSceneGraphPriority(lb, b)
    dispatcher:addEventListenerWithSceneGraphPriority(lc, c)
    local early, late, later = keyboard_listener("-1"), keyboard_listener("2"), keyboard_listener("5")
    dispatcher:addEventListenerWithFixedPriority(later, 5)
    dispatcher:addEventListenerWithFixedPriority(early, -1)
    dispatcher:addEventListenerWithFixedPriority(late, 2)
    check("has keyboard listeners", dispatcher:hasEventListener("__cc_keyboard"), true)

    local cases = {
        {"graph top-most first, fixed around it", function() end, "-1 b c a 2 5"},
        {"a higher z moves a above b", function() a:setLocalZOrder(2) end, "-1 c a b 2 5"},
        {"paused target", function() a:setLocalZOrder(0); dispatcher:pauseEventListenersForTarget(a) end, "-1 b c 2 5"},
        {"paused with its children", function() dispatcher:pauseEventListenersForTarget(a, true) end, "-1 b 2 5"},
        {"resumed", function() dispatcher:resumeEventListenersForTarget(a, true) end, "-1 b c a 2 5"},
        {"node pause", function() b:pause() end, "-1 c a 2 5"},
        {"node resume", function() b:resume() end, "-1 b c a 2 5"},
        {"disabled listener", function() lc:setEnabled(false) end, "-1 b a 2 5"},
        {"enabled again", function() lc:setEnabled(true) end, "-1 b c a 2 5"},
        {"priority changed", function() dispatcher:setPriority(later, -5) end, "5 -1 b c a 2"},
        {"dispatcher disabled", function() dispatcher:setEnabled(false) end, ""},
        {"dispatcher enabled", function() dispatcher:setEnabled(true) end, "5 -1 b c a 2"},
        {"node off stage", function() b:retain(); b:removeFromParent(false) end, "5 -1 c a 2"},
        {"node back on stage", function() scene:addChild(b, 1); b:release() end, "5 -1 b c a 2"},
    }
    for _, case in ipairs(cases) do
        case[2]()
        check(case[1], press(), case[3])
    end
    check("dispatcher enabled flag", dispatcher:isEnabled(), true)

    -- Inside a dispatch: b removes c (c hears nothing more at once) and adds n (n hears the next event).
    local n = keyboard_listener("n")
    local stopper
    local busy = keyboard_listener("busy", function()
        dispatcher:removeEventListener(lc)
        dispatcher:addEventListenerWithFixedPriority(n, 3)
    end)
    dispatcher:addEventListenerWithFixedPriority(busy, -10)
    check("removed and added inside a dispatch", press(), "busy 5 -1 b a 2")
    dispatcher:removeEventListener(busy)
    check("the added one hears the next", press(), "5 -1 b a 2 n")

    -- stopPropagation ends the dispatch; the handler gets the key code and the event with its target.
    local seen = {}
    stopper = keyboard_listener("stop", function(code, event)
        seen.code, seen.type, seen.target = code, tolua.type(event), event:getCurrentTarget()
        event:stopPropagation()
    end)
    dispatcher:addEventListenerWithSceneGraphPriority(stopper, b)
    check("stopped after the top-most", press(42), "5 -1 stop")
    check("handler key code", seen.code, 42)
    check("handler event type", seen.type, "cc.EventKeyboard")
    check("handler target", seen.target, b)
    dispatcher:removeEventListener(stopper)

    -- A listener whose node is destroyed goes with the node.
    local doomed = cc.Node:create()
    scene:addChild(doomed, 9)
    dispatcher:addEventListenerWithSceneGraphPriority(keyboard_listener("doomed"), doomed)
    check("doomed hears", press(), "5 -1 doomed b a 2 n")
    doomed:removeFromParent()
    director:mainLoop(0) -- the pool lets go of the node: it is destroyed
    check("doomed node is gone", pcall(doomed.getTag, doomed), false)
    check("its listener is gone", press(), "5 -1 b a 2 n")

    dispatcher:removeEventListenersForTarget(a)
    check("removed for target", press(), "5 -1 b 2 n")
    dispatcher:removeEventListenersForType(3) -- keyboard
    check("removed for type", press(), "")
    check("no keyboard listeners", dispatcher:hasEventListener("__cc_keyboard"), false)
end

-- The handler kinds of the listener classes, replacement, clones and custom events.
local function handlers()
    -- Keyboard: pressed and released; a second handler of one kind replaces the first.
    local log = {}
    local kb = cc.EventListenerKeyboard:create()
    kb:registerScriptHandler(function() log[#log + 1] = "first" end, 38)
    kb:registerScriptHandler(function(code) log[#log + 1] = "pressed " .. code end, 38)
    kb:registerScriptHandler(function(code) log[#log + 1] = "released " .. code end, 39)
    kb:registerScriptHandler(function() log[#log + 1] = "never" end, 40) -- a touch kind: ignored
    dispatcher:addEventListenerWithFixedPriority(kb, 1)
    dispatcher:dispatchEvent(cc.EventKeyboard:new(7, true))
    dispatcher:dispatchEvent(cc.EventKeyboard:new(7, false))
    check("keyboard kinds", table.concat(log, ","), "pressed 7,released 7")

    -- A clone has handlers of its own: removing the source leaves them.
    local copy = kb:clone()
    dispatcher:removeEventListener(kb)
    dispatcher:addEventListenerWithFixedPriority(copy, 1)
    log = {}
    dispatcher:dispatchEvent(cc.EventKeyboard:new(8, true))
    check("clone hears with the copied handler", table.concat(log, ","), "pressed 8")
    dispatcher:removeEventListener(copy)

    -- Mouse: one handler per kind, each gets the event.
    local mouse = cc.EventListenerMouse:create()
    local kinds = {}
    for kind, name in pairs({[48] = "down", [49] = "up", [50] = "move", [51] = "scroll"}) do
        mouse:registerScriptHandler(function(event)
            kinds[#kinds + 1] = name .. ":" .. event:getMouseButton() .. ":" .. event:getScrollY()
        end, kind)
    end
    dispatcher:addEventListenerWithSceneGraphPriority(mouse, b)
    for _, type in ipairs({1, 3, 4, 2}) do
        local e = cc.EventMouse:new(type)
        e:setMouseButton(type == 3 and -1 or 0)
        e:setScrollData(0, type == 4 and 3 or 0)
        dispatcher:dispatchEvent(e)
    end
    check("mouse kinds", table.concat(kinds, ","), "down:0:0,move:-1:0,scroll:0:3,up:0:0")
    dispatcher:removeEventListener(mouse)

    -- Custom events: by name, with the event as the argument; nil as a name listens for "".
    local got = {}
    local custom = cc.EventListenerCustom:create("ping", function(event) got[#got + 1] = event:getEventName() end)
    dispatcher:addEventListenerWithFixedPriority(custom, 1)
    local unnamed = cc.EventListenerCustom:create(nil, function(event) got[#got + 1] = "<" .. event:getEventName() .. ">" end)
    dispatcher:addEventListenerWithFixedPriority(unnamed, 2)
    check("dispatch by name returns the dispatcher", dispatcher:dispatchCustomEvent("ping"), dispatcher)
    dispatcher:dispatchCustomEvent("")
    dispatcher:dispatchEvent(cc.EventCustom:new("ping"))
    dispatcher:dispatchCustomEvent("other")
    check("custom listeners", table.concat(got, ","), "ping,<>,ping")
    raises("custom with user data", "invalid arguments in function 'lua_cc_EventDispatcher_dispatchCustomEvent'",
        dispatcher.dispatchCustomEvent, dispatcher, "ping", {})
    check("nothing dispatched by the refused row", #got, 3)
    dispatcher:removeCustomEventListeners("ping")
    dispatcher:dispatchCustomEvent("ping")
    check("removed by name", #got, 3)
    local empty = dispatcher:addCustomEventListener("x", function() end)
    check("generated add gives a listener without callback", tolua.type(empty), "cc.EventListenerCustom")
    check("which is not registered", dispatcher:hasEventListener("x"), false)
    dispatcher:removeAllEventListeners()
    check("all removed", dispatcher:hasEventListener(""), false)

    -- Error forms of the generated dispatcher rows.
    raises("dispatcher count", count_error("cc.EventDispatcher:hasEventListener", 0, 1), dispatcher.hasEventListener, dispatcher)
    raises("dispatcher receiver", "invalid 'self' in function 'lua_cc_EventDispatcher_isEnabled'", dispatcher.isEnabled, nil)
    raises("dispatcher conversion", "invalid arguments in function 'lua_cc_EventDispatcher_setPriority'",
        dispatcher.setPriority, dispatcher, cc.EventListenerKeyboard:create(), {})
    check("a dispatcher of its own", tolua.type(cc.EventDispatcher:new()), "cc.EventDispatcher")
end

local function near(x, y) return math.abs(x - y) < 1e-3 end

-- Components: rows, ownership, unique names, lifecycle and updates.
local function components()
    local comp = cc.Component:create()
    check("component init", comp:init(), true)
    check("no owner", comp:getOwner(), nil)
    check("name", comp:setName("c1"):getName(), "c1")
    check("enabled", comp:isEnabled(), true)
    check("disabled", comp:setEnabled(false):isEnabled(), false)
    comp:setEnabled(true)
    check("update returns the component", comp:update(1), comp)
    check("onAdd", comp:onAdd(), comp)
    check("onRemove", comp:onRemove(), comp)
    local node = cc.Node:create()
    check("set owner", comp:setOwner(node):getOwner(), node)
    check("owner cleared", comp:setOwner(nil):getOwner(), nil)
    check("added", node:addComponent(comp), true)
    check("owner after add", comp:getOwner(), node)
    local twin = cc.Component:create()
    twin:setName("c1")
    check("names are unique per node", node:addComponent(twin), false)
    check("found by name", node:getComponent("c1"), comp)
    comp:retain()
    node = nil
    collectgarbage()
    director:mainLoop(0) -- the node was never kept: it is destroyed
    check("owner forgotten with the node", comp:getOwner(), nil)
    comp:release()
    raises("component static count", count_error("cc.Component:create", 1, 0, true), cc.Component.create, cc.Component, 1)
end

local function component_lua()
    local mover = cc.ComponentLua:create("mover.lua")
    local script = mover:getScriptObject()
    check("script table", type(script), "table")
    check("mover loaded once", script.entered, 0)
    local node = cc.Node:create()
    node:addComponent(mover)
    scene:addChild(node)
    check("onEnter with the component", script.entered == 1 and script.enterArgs == mover, true)
    for _ = 1, 3 do director:mainLoop(0.5) end
    check("update moved the node", near(node:getPositionX(), 15), true)
    check("update row calls the script", near(mover:update(1):getOwner():getPositionX(), 25), true)

    -- A ".lua" name whose file is missing loads the ".luac" twin; the constructor does not switch.
    local compiled = cc.ComponentLua:create("bytecode.lua")
    check("compiled script loaded", compiled:getScriptObject() ~= nil and compiled:getScriptObject().compiled, true)
    local holder = cc.Node:create()
    holder:addComponent(compiled)
    scene:addChild(holder)
    director:mainLoop(0.25)
    director:mainLoop(0.25)
    check("compiled update moved the node", near(holder:getPositionY(), 50), true)
    check("new does not switch", cc.ComponentLua:new("bytecode.lua"):getScriptObject(), nil)
    check("new of an existing script", type(cc.ComponentLua:new("mover.lua"):getScriptObject()), "table")

    for _, name in ipairs({"not_a_table.lua", "broken.lua", "failing.lua", "missing.lua", "noext"}) do
        local inert = cc.ComponentLua:create(name)
        check(name .. " is inert", inert:getScriptObject(), nil)
        check(name .. " update calls nothing", inert:update(1), inert)
    end

    -- Fields that carry the names of the class's own entries are not copied over them.
    local greedy = cc.ComponentLua:create("greedy.lua")
    check("helper reachable from every component", mover:helper(), "helper of cc.ComponentLua")
    check("rows stay", type(mover:getScriptObject()), "table")
    check("greedy's own row stays", greedy:getScriptObject().helper ~= nil, true)
    check("class lookup intact", mover:getOwner(), node)
    local fresh = cc.ComponentLua:create("mover.lua")
    check("later components work", type(fresh:getScriptObject()), "table")
    holder:addComponent(greedy)
    director:mainLoop(0.1)
    check("an error in update is caught", greedy:getScriptObject().updates, 1)

    -- Each load files its own table under the next decimal index, even from the same file.
    local first, second = cc.ComponentLua:create("mover.lua"), cc.ComponentLua:create("mover.lua")
    local function indexOf(component)
        for key, t in pairs(debug.getregistry().component) do
            if t == component:getScriptObject() then return key end
        end
    end
    check("separate tables", first:getScriptObject() ~= second:getScriptObject(), true)
    check("next index", type(indexOf(first)) == "string" and tonumber(indexOf(second)) == tonumber(indexOf(first)) + 1,
        true)

    -- Removal calls onExit; the registry entry goes with the component.
    local registry = debug.getregistry().component
    local entries = 0
    for _ in pairs(registry) do entries = entries + 1 end
    check("registry table of scripts", entries > 0, true)
    node:removeComponent(mover)
    check("onExit on removal", script.exited, 1)
    mover = nil
    director:mainLoop(0) -- nothing keeps the component: it is destroyed
    local found = false
    for _, t in pairs(registry) do found = found or t == script end
    check("entry dropped with the component", found, false)
    raises("ComponentLua new count", count_error("cc.ComponentLua:ComponentLua", 0, 1), cc.ComponentLua.new, cc.ComponentLua)
    node:removeFromParent()
    holder:removeFromParent()
end

-- The node's layout record: its defaults, and a value that outlives its node.
local function layout_record()
    local node = cc.Node:create()
    local record = node:getCreatorLayoutParam()
    local expected = {isAlignOnce = false, left = 0, right = 0, top = 0, bottom = 0, verticalCenter = 0,
                      horizontalCenter = 0, isAbsLeft = true, isAbsRight = true, isAbsTop = true, isAbsBottom = true,
                      isAbsHorizontalCenter = true, isAbsVerticalCenter = true}
    for row, want in pairs(expected) do check("layout " .. row, record[row](record), want) end
    local size = record:originalSize()
    check("stored size", size.width == 0 and size.height == 0, true)
    raises("layout count", count_error("cc.CreatorLayoutParam:left", 1, 0), record.left, record, 1)
    node = nil
    director:mainLoop(0)
    raises("record of a destroyed node", "invalid 'self' in function 'lua_cc_CreatorLayoutParam_left'", record.left, record)
    local other = cc.Node:create()
    check("a new node's record reads", other:getCreatorLayoutParam():left(), 0)
end

cc.FileUtils:getInstance():addSearchPath(os.getenv("HOST_TEST_BINARY_DIR") .. "/tests/lua/bindings_cc_events")
events()
listener_objects()
dispatch_order()
handlers()
components()
component_lua()
layout_record()
checks.finish("bindings_cc_events")
