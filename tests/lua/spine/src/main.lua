-- Module "sp": the skeleton nodes, their rows and the track events, on a small
-- skeleton written here (two bones, one slot, a user event at 0.5 s).
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

-- swing: 1 s, arm turns 0 -> 90, "hit" at 0.5 s; lift: 2 s; blink: no length.
local SKELETON = [[{
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "length": 5}],
  "slots": [{"name": "body", "bone": "arm", "attachment": "box"}],
  "skins": {"default": {"body": {"box": {"width": 4, "height": 4}}}},
  "events": {"hit": {"int": 7, "float": 0.5, "string": "ouch"}, "tick": {}},
  "animations": {
    "swing": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
              "events": [{"time": 0.5, "name": "hit"}]},
    "lift": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": -60}]}},
             "events": [{"time": 0.25, "name": "tick"}]},
    "blink": {}
  }
}]]
local ATLAS = "sheet.png\nsize: 64, 32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n" ..
    "box\n  rotate: false\n  xy: 2, 4\n  size: 20, 10\n  orig: 20, 10\n  offset: 0, 0\n  index: -1\n"

local base = os.tmpname()
local json, atlas = base .. ".json", base .. ".atlas"
local function write(path, text)
    local f = assert(io.open(path, "wb"))
    f:write(text)
    f:close()
end
write(json, SKELETON)
write(atlas, ATLAS)

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)
director:mainLoop(0)

-- "type animation@track#loops[:name/int/float/string]"
local function describe(e)
    local s = e.type .. " " .. e.animation .. "@" .. e.trackIndex .. "#" .. e.loopCount
    if e.eventData then
        local d = e.eventData
        s = s .. ":" .. d.name .. "/" .. d.intValue .. "/" .. d.floatValue .. "/" .. d.stringValue
    end
    return s
end

-- A node in the running scene whose six track events are recorded.
local function recorded()
    local node = sp.SkeletonAnimation:create(json, atlas)
    scene:addChild(node)
    local seen = {}
    for event = 0, 5 do
        node:registerSpineEventHandler(function(e) seen[#seen + 1] = describe(e) end, event)
    end
    local function take()
        local got = table.concat(seen, ", ")
        for i = #seen, 1, -1 do seen[i] = nil end
        return got
    end
    return node, take
end

local function frames(n, dt)
    for _ = 1, n do director:mainLoop(dt or 0.25) end
end

local ok, err = pcall(function()
    -- Classes and the generated rows.
    check("module", type(sp), "table")
    check("renderer base", tolua.iskindof(sp.SkeletonRenderer:create(), "cc.Node"), true)
    local r = sp.SkeletonRenderer:createWithFile(json, atlas)
    check("createWithFile type", tolua.type(r), "sp.SkeletonRenderer")
    check("createWithFile with scale", tolua.type(sp.SkeletonRenderer:createWithFile(json, atlas, 2)), "sp.SkeletonRenderer")
    check("new without files", tolua.type(sp.SkeletonRenderer:new()), "sp.SkeletonRenderer")
    check("new with files", tolua.type(sp.SkeletonRenderer:new(json, atlas, 0.5)), "sp.SkeletonRenderer")
    check("new from the animation class", tolua.type(sp.SkeletonAnimation:new()), "sp.SkeletonRenderer")
    check("setTimeScale chains", r:setTimeScale(2), r)
    check("getTimeScale", r:getTimeScale(), 2)
    r:setDebugBonesEnabled(true):setDebugSlotsEnabled(true)
    check("debug bones", r:getDebugBonesEnabled(), true)
    check("debug slots", r:getDebugSlotsEnabled(), true)
    check("setSkin known", r:setSkin("default"), true)
    check("setSkin unknown", r:setSkin("gold"), false)
    check("setup pose rows chain", r:setToSetupPose():setBonesToSetupPose():setSlotsToSetupPose():initialize(), r)
    check("getSkeleton carries nothing", r:getSkeleton(), r)
    check("initWithJsonFile", r:initWithJsonFile(json, atlas, 1), r)
    check("initWithBinaryFile leaves it empty", r:initWithBinaryFile(json, atlas), r)
    local blend = r:getBlendFunc()
    check("default blend", blend.src .. "/" .. blend.dst, "1/771")

    raises("new count", count_error("sp.SkeletonRenderer:SkeletonRenderer", 1, 2), sp.SkeletonRenderer.new, sp.SkeletonRenderer, json)
    raises("new conversion", count_error("sp.SkeletonRenderer:SkeletonRenderer", 2, 2), sp.SkeletonRenderer.new, sp.SkeletonRenderer, json, {})
    raises("createWithFile count", "sp.SkeletonRenderer:createWithFile has wrong number of arguments: 1, was expecting 2",
        sp.SkeletonRenderer.createWithFile, sp.SkeletonRenderer, json)
    raises("create count", count_error("sp.SkeletonRenderer:create", 1, 0, true), sp.SkeletonRenderer.create, sp.SkeletonRenderer, 1)
    raises("initWithData", "invalid arguments in function 'lua_cc_spine_SkeletonRenderer_initWithData'", r.initWithData, r, nil, true)
    raises("initWithData count", count_error("sp.SkeletonRenderer:initWithData", 0, 1), r.initWithData, r)
    raises("initWithJsonFile conversion", count_error("sp.SkeletonRenderer:initWithJsonFile", 2, 2), r.initWithJsonFile, r, json, {})
    raises("setSkin conversion", count_error("sp.SkeletonRenderer:setSkin", 1, 1), r.setSkin, r, {})
    raises("setTimeScale conversion", "invalid arguments in function 'lua_cc_spine_SkeletonRenderer_setTimeScale'", r.setTimeScale, r, {})
    raises("receiver", "invalid 'self' in function 'lua_cc_spine_SkeletonRenderer_getTimeScale'", r.getTimeScale, cc.Node:create())

    local a = sp.SkeletonAnimation:createWithJsonFile(json, atlas)
    check("createWithJsonFile type", tolua.type(a), "sp.SkeletonAnimation")
    check("createWithBinaryFile type", tolua.type(sp.SkeletonAnimation:createWithBinaryFile(json, atlas, 1)), "sp.SkeletonAnimation")
    raises("createWithJsonFile count", "sp.SkeletonAnimation:createWithJsonFile has wrong number of arguments: 1, was expecting 2",
        sp.SkeletonAnimation.createWithJsonFile, sp.SkeletonAnimation, json)
    check("findAnimation carries nothing", a:findAnimation("swing"), a)
    check("setMix chains", a:setMix("swing", "lift", 0.5), a)
    raises("track listener", "invalid arguments in function 'lua_cc_spine_SkeletonAnimation_setTrackEndListener'",
        a.setTrackEndListener, a, nil, function() end)
    raises("track listener count", count_error("sp.SkeletonAnimation:setTrackEventListener", 1, 2), a.setTrackEventListener, a, nil)
    raises("listener count", count_error("sp.SkeletonAnimation:setStartListener", 0, 1), a.setStartListener, a)
    raises("clearTrack count", count_error("sp.SkeletonAnimation:clearTrack", 2, 0), a.clearTrack, a, 0, 1)
    raises("clearTrack conversion", "invalid arguments in function 'lua_cc_spine_SkeletonAnimation_clearTrack'", a.clearTrack, a, "x")

    -- The hand-written rows.
    local node = sp.SkeletonAnimation:create(json, atlas)
    check("create type", tolua.type(node), "sp.SkeletonAnimation")
    check("create with scale", tolua.type(sp.SkeletonAnimation:create(json, atlas, "x")), "sp.SkeletonAnimation")
    raises("create count", "'createWithFile' function of SkeletonAnimation has wrong number of arguments: 1, was expecting 2\n",
        sp.SkeletonAnimation.create, sp.SkeletonAnimation, json)
    -- A name that is no string names no file: no skeleton gives nil, as for a skeleton file that
    -- does not load; no atlas gives the node without its images, as for a missing atlas file.
    check("create without its atlas file", tolua.type(sp.SkeletonAnimation:create(json, "no-such.atlas")),
        "sp.SkeletonAnimation")
    for _, c in ipairs((checks.not_functions())) do
        if type(c[2]) ~= "string" and type(c[2]) ~= "number" then
            check("create with a " .. c[1] .. " skeleton name", sp.SkeletonAnimation:create(c[2], atlas), nil)
            check("create with a " .. c[1] .. " atlas name", tolua.type(sp.SkeletonAnimation:create(json, c[2])),
                "sp.SkeletonAnimation")
        end
    end
    check("create gives nil for a file that does not load", sp.SkeletonAnimation:create("no-such-skeleton.json", atlas), nil)
    check("addAnimation returns the node", node:addAnimation(0, "swing", true), node)
    check("addAnimation with delay", node:addAnimation(0, "lift", false, 0.5), node)
    check("setAnimation returns the node", node:setAnimation(0, "lift", true), node)
    raises("addAnimation count", "addAnimation has wrong number of arguments: 2, was expecting 3 \n", node.addAnimation, node, 0, "swing")
    raises("setAnimation count", "setAnimation has wrong number of arguments: 4, was expecting 3 \n", node.setAnimation, node, 0, "swing", true, 1)
    check("addAnimation conversion", select("#", node:addAnimation("track", "swing", true)), 0)
    check("setAnimation conversion", select("#", node:setAnimation(0, "swing", 1)), 0)
    check("setBlendFunc numbers", select("#", node:setBlendFunc(770, 1)), 0)
    blend = node:getBlendFunc()
    check("blend set", blend.src .. "/" .. blend.dst, "770/1")
    check("setBlendFunc table", node:setBlendFunc({src = 1, dst = 771}), node)
    check("setBlendFunc conversion", select("#", node:setBlendFunc("a", 1)), 0)
    raises("setBlendFunc count", count_error("sp.SkeletonRenderer:setBlendFunc", 3, 1), node.setBlendFunc, node, 1, 2, 3)
    check("setAnimation receiver", pcall(node.setAnimation, cc.Node:create(), 0, "swing", true), false)
    raises("register check", "error in function 'registerSpineEventHandler'.\n     argument #2 is 'number'; '[not function]' expected.\n",
        node.registerSpineEventHandler, node, 1, 0)
    raises("unregister check", "error in function 'unregisterSpineEventHandler'.\n     argument #3 is 'number'; '[no object]' expected.\n",
        node.unregisterSpineEventHandler, node, 0, 1)

    -- A looping animation: the user event at 0.5 s with its data, one complete per loop.
    local n, take = recorded()
    n:setAnimation(0, "swing", true)
    check("start", take(), "start swing@0#0")
    frames(1)
    check("nothing before 0.5 s", take(), "")
    frames(1)
    check("user event", take(), "event swing@0#0:hit/7/0.5/ouch")
    frames(2)
    check("first loop", take(), "complete swing@0#1")
    frames(4)
    check("second loop", take(), "event swing@0#1:hit/7/0.5/ouch, complete swing@0#2")
    n:clearTrack()
    check("clearTrack clears track 0", take(), "end swing@0#2, dispose swing@0#2")
    n:setAnimation(1, "blink", false)
    frames(1)
    check("no length, no division by zero", take(), "start blink@1#0, complete blink@1#1")
    n:clearTracks()
    take()

    -- A queued animation starts once the one before has played for its delay.
    n:setAnimation(0, "lift", false)
    n:addAnimation(0, "swing", false, 0.75)
    frames(2)
    check("still lift", take(), "start lift@0#0, event lift@0#0:tick/0/0/")
    frames(1)
    check("queued start", take(), "interrupt lift@0#0, end lift@0#0, dispose lift@0#0, start swing@0#0")

    -- Mixing: the animation mixed out ends only when its mix time is over.
    n:setMix("swing", "lift", 0.5)
    n:setAnimation(0, "lift", true)
    check("mix begins", take(), "interrupt swing@0#0, start lift@0#0")
    frames(1)
    check("mixing", take(), "event lift@0#0:tick/0/0/")
    frames(1)
    check("mix over", take(), "event swing@0#0:hit/7/0.5/ouch, end swing@0#0, dispose swing@0#0")

    -- Handlers: replaced, unregistered, refused numbers, truncated numbers, empty listeners.
    local calls = {}
    n:clearTracks()
    take()
    n:registerSpineEventHandler(function() calls[#calls + 1] = "first" end, 0)
    n:registerSpineEventHandler(function() calls[#calls + 1] = "second" end, 0)
    n:registerSpineEventHandler(function() calls[#calls + 1] = "six" end, 6)
    n:registerSpineEventHandler(function(e) calls[#calls + 1] = e.type end, 2.9)
    n:unregisterSpineEventHandler(3)  -- no complete handler: nothing to let go
    n:setAnimation(0, "swing", false)
    n:setAnimation(0, "lift", false)
    check("replaced and truncated", table.concat(calls, ","), "second,end,second")
    -- 0 and every number that names no event type let go of the start handler; the end handler stays.
    for _, number in ipairs({0, 7, 6, -1, 1e10, 0.5}) do
        n:registerSpineEventHandler(function() calls[#calls + 1] = "start" end, 0)
        calls = {}
        n:unregisterSpineEventHandler(number)
        n:setAnimation(0, "swing", false)
        check("unregistered with " .. number, table.concat(calls, ","), "end")
    end
    calls = {}
    n:setEndListener(function(e) calls[#calls + 1] = "listener " .. e.type .. " " .. e.animation end)
    n:setAnimation(0, "lift", false)
    check("a listener beside the handler", table.concat(calls, ","), "end,listener end swing")
    calls = {}
    check("nil takes the listener away", n:setEndListener(nil), n)
    n:setAnimation(0, "swing", false)
    check("handler alone again", table.concat(calls, ","), "end")
    -- Any other value that is no function takes the listener away as nil does; the handler stays.
    local wrong, wrongCalls = checks.not_functions()
    for _, c in ipairs(wrong) do
        n:setEndListener(function() calls[#calls + 1] = "listener" end)
        calls = {}
        check("setEndListener with a " .. c[1], n:setEndListener(c[2]), n)
        n:setAnimation(0, "swing", false)
        check("a " .. c[1] .. " takes the listener away", table.concat(calls, ","), "end")
    end
    n:removeFromParent()

    -- Every listener row: its function hears its events, and handlers registered for them too.
    local both, takeBoth = recorded()
    local heard = {}
    for _, row in ipairs({"setStartListener", "setInterruptListener", "setEndListener", "setCompleteListener",
                          "setDisposeListener", "setEventListener"}) do
        check(row .. " chains", both[row](both, function(e) heard[#heard + 1] = e.type end), both)
    end
    both:setAnimation(0, "swing", false)
    frames(4)
    both:setAnimation(0, "lift", false)
    check("handlers still hear", takeBoth(), "start swing@0#0, event swing@0#0:hit/7/0.5/ouch, complete swing@0#1, "
        .. "interrupt swing@0#1, end swing@0#1, dispose swing@0#1, start lift@0#0")
    check("listeners hear", table.concat(heard, ","), "start,event,complete,interrupt,end,dispose,start")
    for _, row in ipairs({"setStartListener", "setInterruptListener", "setEndListener", "setCompleteListener",
                          "setDisposeListener", "setEventListener"}) do
        for _, c in ipairs(wrong) do
            both[row](both, function(e) heard[#heard + 1] = e.type end)
            check(row .. " with a " .. c[1], both[row](both, c[2]), both)
        end
    end
    heard = {}
    both:setAnimation(0, "swing", false)
    frames(4)
    check("no listener is left", table.concat(heard, ","), "")
    check("handlers hear without listeners", takeBoth(), "interrupt lift@0#0, end lift@0#0, dispose lift@0#0, "
        .. "start swing@0#0, event swing@0#0:hit/7/0.5/ouch, complete swing@0#1")
    check("listeners: nothing called through a value that is no function", wrongCalls.count, 0)
    both:removeFromParent()

    -- Bounds: the box around the attachments the pose shows, in the parent's space.
    local boxed = sp.SkeletonAnimation:create(json, atlas)
    boxed:setPosition(100, 50)
    boxed:setScale(2)
    local b = boxed:getBoundingBox()
    check("skeleton bounds", string.format("%g %g %g %g", b.x, b.y, b.width, b.height), "116 46 8 8")

    -- A handler that removes its node during its own event: no more events, nothing freed is used.
    local doomed, takeDoomed = recorded()
    local after = 0
    doomed:registerSpineEventHandler(function(e)
        after = after + 1
        doomed:clearTracks()
        doomed:removeFromParent()
    end, 3)
    doomed:registerSpineEventHandler(function() after = after + 1 end, 4)
    doomed:setAnimation(0, "swing", true)
    frames(4)
    check("events up to the removal", after, 2)
    frames(4)
    check("none after the node is gone", after, 2)
    check("the node is gone", tolua.isnull(doomed), true)
end)
if not ok then fail("script", err) end

os.remove(json)
os.remove(atlas)
os.remove(base)
director:endToLua()
director:mainLoop(0)
checks.finish("spine")
