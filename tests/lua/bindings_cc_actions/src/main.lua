-- Actions as the scripts see them: the rows of the action classes, the manager, and
-- actions that animate their nodes frame by frame through the director's loop.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local near = checks.near

local ok, err = pcall(function()

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

-- Runs `action` on a fresh node in the running scene; the first frame starts the
-- action's clock, as a real frame loop does.
local function started(action, setup)
    local node = cc.Node:create()
    if setup then setup(node) end
    scene:addChild(node)
    node:runAction(action)
    director:mainLoop(0)
    return node
end

-- The count error of the hand-written factory rows.
local function factory_count_error(name, argc, expected)
    return string.format("%s has wrong number of arguments: %d, was expecting %d\n", name, argc, expected)
end

local function frames(n, dt)
    for _ = 1, n do director:mainLoop(dt) end
end

-- Interval actions at chosen times: {name, maker, setup, frames of dt, reading, expected}.
-- Actions are made in the frame that runs them: the frame's end lets go of what nothing keeps.
local curve = {{x = 0, y = 100}, {x = 100, y = 100}, {x = 100, y = 0}}
local timed = {
    {"MoveBy half-way", function() return cc.MoveBy:create(1, {x = 100, y = 0}) end, nil, 1, 0.5, "getPositionX", 50},
    {"MoveBy numeric string duration", function() return cc.MoveBy:create("1", {x = 0, y = 10}) end, nil, 1, 0.5, "getPositionY", 5},
    {"MoveTo arrives", function() return cc.MoveTo:create(0.5, {x = 30, y = 40}) end, nil, 3, 0.25, "getPositionY", 40},
    {"JumpBy at its peak half-way", function() return cc.JumpBy:create(1, {x = 100, y = 0}, 40, 1) end, nil, 1, 0.5, "getPositionY", 40},
    {"JumpBy moves along", function() return cc.JumpBy:create(1, {x = 100, y = 0}, 40, 1) end, nil, 1, 0.5, "getPositionX", 50},
    {"JumpBy lands", function() return cc.JumpBy:create(1, {x = 100, y = 0}, 40, 2) end, nil, 2, 0.5, "getPositionY", 0},
    {"JumpTo lands", function() return cc.JumpTo:create(1, {x = 10, y = 20}, 40, 3) end, function(n) n:setPosition(5, 5) end, 1, 1, "getPositionY", 20},
    {"Bezier x half-way", function() return cc.BezierBy:create(1, curve) end, nil, 1, 0.5, "getPositionX", 50},
    {"Bezier y half-way", function() return cc.BezierBy:create(1, curve) end, nil, 1, 0.5, "getPositionY", 75},
    {"BezierTo ends at its end point", function() return cc.BezierTo:create(1, curve) end, function(n) n:setPosition(7, 7) end, 1, 1, "getPositionX", 100},
    {"RotateBy half-way", function() return cc.RotateBy:create(1, 90) end, nil, 1, 0.5, "getRotation", 45},
    {"RotateTo the shortest way", function() return cc.RotateTo:create(1, 270) end, nil, 1, 0.5, "getRotation", -45},
    {"RotateTo ends", function() return cc.RotateTo:create(1, 100) end, function(n) n:setRotation(370) end, 1, 1, "getRotation", 100},
    {"ScaleTo half-way", function() return cc.ScaleTo:create(1, 3) end, nil, 1, 0.5, "getScaleX", 2},
    {"ScaleBy ends", function() return cc.ScaleBy:create(1, 2, 4) end, function(n) n:setScale(1.5) end, 1, 1, "getScaleY", 6},
    {"SkewBy half-way", function() return cc.SkewBy:create(1, 20, 10) end, nil, 1, 0.5, "getSkewX", 10},
    {"SkewTo ends", function() return cc.SkewTo:create(1, 0, 30) end, nil, 1, 1, "getSkewY", 30},
    {"FadeTo half-way", function() return cc.FadeTo:create(1, 0) end, nil, 1, 0.5, "getOpacity", 127},
    {"FadeTo byte 256 is 0", function() return cc.FadeTo:create(1, 256) end, nil, 1, 1, "getOpacity", 0},
    {"FadeIn ends opaque", function() return cc.FadeIn:create(1) end, function(n) n:setOpacity(0) end, 1, 1, "getOpacity", 255},
    {"FadeOut half-way", function() return cc.FadeOut:create(2) end, nil, 1, 1, "getOpacity", 127},
    {"Speed 2 halves the time", function() return cc.Speed:create(cc.MoveBy:create(1, {x = 100, y = 0}), 2) end, nil, 1, 0.25, "getPositionX", 50},
    {"Repeat three rounds", function() return cc.Repeat:create(cc.MoveBy:create(0.25, {x = 10, y = 0}), 3) end, nil, 4, 0.25, "getPositionX", 30},
    {"Spawn pads the shorter", function() return cc.Spawn:create(cc.MoveBy:create(1, {x = 100, y = 0}), cc.RotateBy:create(0.5, 90)) end, nil, 2, 0.5, "getRotation", 90},
    {"Sequence runs in turn", function() return cc.Sequence:create({cc.MoveBy:create(0.5, {x = 10, y = 0}), cc.MoveBy:create(0.5, {x = 0, y = 10})}) end, nil, 3, 0.25, "getPositionY", 5},
    {"CatmullRomTo ends on its last point", function() return cc.CatmullRomTo:create(1, {{x = 0, y = 0}, {x = 50, y = 0}, {x = 50, y = 80}}) end, nil, 2, 0.5, "getPositionY", 80},
    {"CardinalSplineBy is relative", function() return cc.CardinalSplineBy:create(1, {{x = 0, y = 0}, {x = 20, y = 0}}, 0) end, function(n) n:setPosition(5, 0) end, 1, 1, "getPositionX", 25},
    {"Place", function() return cc.Place:create({x = 3, y = 9}) end, nil, 1, 0, "getPositionY", 9},
    {"actions on one node add up", function() return cc.Spawn:create(cc.MoveBy:create(1, {x = 10, y = 0}), cc.MoveBy:create(1, {x = 5, y = 0})) end, nil, 1, 1, "getPositionX", 15},
}
for _, c in ipairs(timed) do
    local name, action, setup, n, dt, reading, want = c[1], c[2](), c[3], c[4], c[5], c[6], c[7]
    if action == nil then
        fail(name, "no action")
    else
        local node = started(action, setup)
        frames(n, dt)
        near(name, node[reading](node), want)
        node:removeFromParent()
    end
end

-- Tints, blinks and visibility.
local tinted = started(cc.TintTo:create(1, 0, 0, 0))
frames(1, 0.5)
check("TintTo half-way", tinted:getColor().r, 127)
local byColor = started(cc.TintTo:create(1, {r = 255, g = 0, b = 0}))
frames(1, 1)
check("TintTo by colour", byColor:getColor().g, 0)
local tintBy = started(cc.TintBy:create(1, -55, 0, 0))
frames(1, 1)
check("TintBy", tintBy:getColor().r, 200)
local blinking = started(cc.Blink:create(1, 2))
frames(1, 0.2)
check("Blink hides in its first half-slice", blinking:isVisible(), false)
frames(1, 0.2)
check("Blink shows in its second half-slice", blinking:isVisible(), true)
frames(1, 1)
check("Blink ends as it began", blinking:isVisible(), true)
local instants = {
    {"Hide", cc.Hide, true, false},
    {"Show", cc.Show, false, true},
    {"ToggleVisibility", cc.ToggleVisibility, true, false},
}
for _, c in ipairs(instants) do
    local node = started(c[2]:create(), function(n) n:setVisible(c[3]) end)
    check(c[1], node:isVisible(), c[4])
end

-- A Sequence of MoveTo then CallFunc calls back once, after arrival.
local calls, seenX, seenTarget = 0, nil, nil
local mover = cc.Node:create()
local sequence = cc.Sequence:create(cc.MoveTo:create(0.5, {x = 100, y = 0}), cc.CallFunc:create(function(target)
    calls = calls + 1
    seenX = target:getPositionX()
    seenTarget = target
end))
scene:addChild(mover)
mover:runAction(sequence)
director:mainLoop(0)
frames(1, 0.25)
check("no call before arrival", calls, 0)
frames(3, 0.25)
check("called once", calls, 1)
check("called after arrival", seenX, 100)
check("callback gets the target", seenTarget, mover)
check("sequence done and removed", mover:getNumberOfRunningActions(), 0)

-- The extra value reaches the function on the first run only, and only a table.
local runs = {}
local extra = cc.CallFunc:create(function(target, value) runs[#runs + 1] = value and value.k or "none" end, {k = 1})
extra:execute()
extra:execute()
check("extra table once", table.concat(runs, ","), "1,none")
runs = {}
cc.CallFunc:create(function(target, value) runs[#runs + 1] = value == nil end, 5):execute()
check("extra that is no table is not passed", runs[1], true)
local untargeted
cc.CallFunc:create(function(target) untargeted = target == nil end):execute()
check("no target gives nil", untargeted, true)
local cloneRuns = 0
local original = cc.CallFunc:create(function() cloneRuns = cloneRuns + 1 end)
local copy = original:clone()
check("clone of a call action is one", tolua.type(copy), "cc.CallFunc")
copy:execute()
check("clone runs the function", cloneRuns, 1)
-- The extra value of a call action that never runs goes with the action (and with the last of
-- its clones): a game that makes and drops many keeps none of them. A weak table sees whether
-- anything still holds the values.
do
    local held = setmetatable({}, {__mode = "k"})
    local function kept()
        local n = 0
        for _ in pairs(held) do n = n + 1 end
        return n
    end
    local function letGo()
        director:mainLoop(0)
        collectgarbage("collect")
        collectgarbage("collect")
    end
    local function noop() end
    -- Made and dropped without running, cloned and dropped, or stopped early in a sequence.
    local cases = {
        {"never run", 10000, function(value) cc.CallFunc:create(noop, value) end},
        {"cloned, neither run", 100, function(value) cc.CallFunc:create(noop, value):clone() end},
        {"stopped before it fires", 100, function(value)
            local node = cc.Node:create()
            scene:addChild(node)
            node:runAction(cc.Sequence:create(cc.DelayTime:create(10), cc.CallFunc:create(noop, value)))
            director:mainLoop(0.1)
            node:stopAllActions()
            node:removeFromParent()
        end},
    }
    for _, c in ipairs(cases) do
        for i = 1, c[2] do
            local value = {i = i}
            held[value] = true
            c[3](value)
        end
        letGo()
        check("extra values of call actions " .. c[1] .. " are let go", kept(), 0)
    end

    -- The ordinary case: a run hands the value on, and a clone shares it after its source goes.
    local got = {}
    local value = {k = 7}
    held[value] = true
    local ran = started(cc.Sequence:create(cc.DelayTime:create(0.1),
        cc.CallFunc:create(function(target, v) got[#got + 1] = v and v.k or "none" end, value)))
    frames(2, 0.1)
    check("a call action that runs hands its extra value on", table.concat(got, ","), "7")
    ran:removeFromParent()
    got = {}
    local copy = cc.CallFunc:create(function(target, v) got[#got + 1] = v and v.k or "none" end, {k = 8}):clone()
    copy:retain()
    letGo()
    copy:execute()
    copy:execute()
    check("a clone hands the extra value on after its source is gone", table.concat(got, ","), "8,none")
    copy:release()
    value = nil
    letGo()
    check("extra values handed on are let go", kept(), 0)
end
-- A handler that is no function still gives an action (the sequence keeps its place), which
-- calls nothing when it runs, nor do its clones.
local wrong, wrongCalls = checks.not_functions()
for _, c in ipairs(wrong) do
    local name = "CallFunc with a " .. c[1]
    local action = cc.CallFunc:create(c[2])
    check(name, tolua.type(action), "cc.CallFunc")
    check(name .. " runs", action:execute(), action)
    local withExtra = cc.CallFunc:create(c[2], {k = 1})
    check(name .. " and an extra value", tolua.type(withExtra), "cc.CallFunc")
    local after = 0
    local node = started(cc.Sequence:create(action, withExtra:clone(), withExtra,
        cc.CallFunc:create(function() after = after + 1 end)))
    frames(2, 0.1)
    check(name .. ": the sequence runs on", after, 1)
    node:removeFromParent()
end
check("CallFunc: nothing called through a value that is no function", wrongCalls.count, 0)
raises("CallFunc with nothing", factory_count_error("cc.CallFunc:create", 0, 1), cc.CallFunc.create, cc.CallFunc)

-- RepeatForever never ends; removal by tag and by flags; pausing.
local looping = started(cc.RepeatForever:create(cc.MoveBy:create(0.1, {x = 1, y = 0})))
frames(25, 0.1)
check("RepeatForever still runs", looping:getNumberOfRunningActions(), 1)
near("RepeatForever keeps moving", looping:getPositionX(), 25)
local forever = looping:getActionByTag(-1)
check("untagged action not found by tag", forever, nil)
local tagged = cc.RotateBy:create(10, 360)
tagged:setTag(2.9)
check("tag truncated", tagged:getTag(), 2)
tagged:setTag("7")
check("tag from numeric string", tagged:getTag(), 7)
looping:runAction(tagged)
check("action by tag", looping:getActionByTag(7), tagged)
check("running by tag", looping:getNumberOfRunningActionsByTag(7), 1)
local flagged = cc.DelayTime:create(10)
flagged:setFlags(-1)
check("flags are unsigned", flagged:getFlags(), 4294967295)
flagged:setFlags(6)
looping:runAction(flagged)
local manager = director:getActionManager()
check("manager counts the node's actions", manager:getNumberOfRunningActionsInTarget(looping), 3)
check("manager counts by tag, node first", manager:getNumberOfRunningActionsInTargetByTag(looping, 7), 1)
manager:removeActionsByFlags(1, looping)
check("flags that share no bit keep the action", looping:getNumberOfRunningActions(), 3)
manager:removeActionsByFlags(2, looping)
check("flags that share a bit remove it", looping:getNumberOfRunningActions(), 2)
looping:stopActionByTag(7)
check("stop by tag", looping:getNumberOfRunningActions(), 1)
manager:pauseTarget(looping)
local x = looping:getPositionX()
frames(5, 0.1)
check("a paused target does not move", looping:getPositionX(), x)
local paused = manager:pauseAllRunningActions()
check("pauseAllRunningActions gives the targets it paused", type(paused), "table")
manager:resumeTargets({looping})
frames(1, 0.1)
check("resumed target moves", looping:getPositionX() > x, true)
manager:resumeTargets(paused)
looping:stopAllActions()
check("stopAllActions", looping:getNumberOfRunningActions(), 0)
local offstage = cc.Node:create()
offstage:retain()
offstage:runAction(cc.MoveBy:create(0.1, {x = 5, y = 0}))
frames(3, 0.1)
check("a node outside the running scene waits", offstage:getPositionX(), 0)
offstage:release()

-- Actions removed inside a step: a callback that stops its own node's actions, and RemoveSelf.
local stopper = cc.Node:create()
scene:addChild(stopper)
stopper:runAction(cc.Sequence:create(cc.CallFunc:create(function(n) n:stopAllActions() end), cc.MoveBy:create(1, {x = 50, y = 0})))
stopper:runAction(cc.MoveBy:create(1, {x = 0, y = 50}))
frames(3, 0.1)
check("stopping inside a step", stopper:getNumberOfRunningActions(), 0)
near("nothing moved after the stop", stopper:getPositionX(), 0)
local leaving = cc.Node:create()
leaving:retain()
scene:addChild(leaving)
leaving:runAction(cc.Sequence:create(cc.DelayTime:create(0.1), cc.RemoveSelf:create()))
frames(3, 0.1)
check("RemoveSelf", leaving:getParent(), nil)
leaving:release()

-- Call actions whose function lets go, while its action steps, of that action, of what holds it
-- or of its node, in every way a script can; the frames go on, the node's other actions and the
-- other nodes' too. Each top action starts with a delay: the frame before the call empties the
-- pool, so the manager and the tree are the only holders when the function runs. A delay also
-- parts the call from the rest, which would otherwise run in the same step (a step, once begun,
-- goes to its end).
do
    local manager = director:getActionManager()
    local delay = function() return cc.DelayTime:create(0.05) end
    -- How the function's action is held: {name, wrap(call, rest) -> top action}; `rest` (a delay,
    -- then a call action) must not run once the function has stopped the top action.
    local other -- the target of TargetedAction, in the scene beside the runner
    local wraps = {
        {"sequence", function(call, rest) return cc.Sequence:create(delay(), call, rest) end},
        {"nested sequence", function(call, rest) return cc.Sequence:create(delay(), cc.Sequence:create(call, rest)) end},
        {"spawn", function(call, rest) return cc.Sequence:create(delay(), cc.Spawn:create(call, cc.MoveBy:create(0.2, {x = 1, y = 0})), rest) end},
        {"repeat", function(call, rest) return cc.Repeat:create(cc.Sequence:create(delay(), call, rest), 3) end},
        {"repeat forever", function(call, rest) return cc.RepeatForever:create(cc.Sequence:create(delay(), call, rest)) end},
        {"speed", function(call, rest) return cc.Speed:create(cc.Sequence:create(delay(), call, rest), 2) end},
        {"targeted", function(call, rest) return cc.Sequence:create(delay(), cc.TargetedAction:create(other, call), rest) end},
        {"clone of a sequence", function(call, rest) return cc.Sequence:create(delay(), call, rest):clone() end},
    }
    -- What the function does: {name, undo(runner, top, called), stops}; `called` is the node the
    -- call action was given. `stops`: the rest of the top action never runs after it; `all`: it
    -- stops every node's actions.
    local undos = {
        {"stopAllActions", function(runner) runner:stopAllActions() end, true},
        {"stopAction", function(runner, top) runner:stopAction(top) end, true},
        {"stopActionByTag", function(runner) runner:stopActionByTag(77) end, true},
        {"stopActionsByFlags", function(runner) runner:stopActionsByFlags(8) end, true},
        {"manager removeAction", function(_, top) manager:removeAction(top) end, true},
        {"manager removeActionByTag", function(runner) manager:removeActionByTag(77, runner) end, true},
        {"manager removeAllActionsFromTarget", function(runner) manager:removeAllActionsFromTarget(runner) end, true},
        {"manager removeAllActions", function() manager:removeAllActions() end, true, "all"},
        {"cleanup", function(runner) runner:cleanup() end, true},
        {"removeFromParent", function(runner) runner:removeFromParent() end, true},
        {"removeFromParent(false)", function(runner) runner:removeFromParent(false) end, false},
        {"parent removeAllChildren", function(runner) runner:getParent():removeAllChildren() end, true},
        {"the called node removed", function(_, _, called) if called then called:removeFromParent() end end, false},
        {"stop, then the script's last hold let go", function(runner, top) runner:stopAction(top); top:release() end, true},
        {"removed, then the script's last hold let go", function(runner, top) runner:removeFromParent(); top:release() end, true},
        {"run again on another node, then stopped", function(runner, top)
            local second = cc.Node:create()
            scene:addChild(second)
            second:runAction(top)
            runner:stopAllActions()
            second:removeFromParent()
        end, true},
        {"a frame stepped inside", function(runner) director:mainLoop(0.1); runner:stopAllActions() end, true},
    }
    local bystander = cc.Node:create()
    scene:addChild(bystander)
    for _, w in ipairs(wraps) do
        for _, u in ipairs(undos) do
            local name = "call action that lets go (" .. w[1] .. ", " .. u[1] .. ")"
            local parent = cc.Node:create()
            scene:addChild(parent)
            other = cc.Node:create()
            scene:addChild(other)
            local runner = cc.Node:create()
            parent:addChild(runner)
            local calls, rests, top = 0, 0, nil
            local call = cc.CallFunc:create(function(called)
                calls = calls + 1
                if calls == 1 then u[2](runner, top, called) end
            end)
            top = w[2](call, cc.Sequence:create(delay(), cc.CallFunc:create(function() rests = rests + 1 end)))
            top:setTag(77)
            top:setFlags(8)
            top:retain() -- the "last hold" cases let go of it; the others below
            runner:runAction(top)
            runner:runAction(cc.MoveBy:create(1, {x = 10, y = 0}))
            bystander:runAction(cc.MoveBy:create(0.3, {x = 1, y = 0}))
            director:mainLoop(0) -- the pool lets go of what it held
            local x = bystander:getPositionX()
            frames(8, 0.02)
            check(name .. ": the function ran", calls >= 1, true)
            if u[3] then check(name .. ": nothing after it ran", rests, 0) end
            if not u[4] then check(name .. ": the other nodes' actions go on", bystander:getPositionX() > x, true) end
            if not u[1]:find("last hold") then top:release() end
            parent:removeFromParent()
            if not tolua.isnull(other) then other:removeFromParent() end
            runner, top, call = nil, nil, nil
            collectgarbage("collect")
            director:mainLoop(0)
        end
    end
    bystander:removeFromParent()
end

-- Actions a script steps by hand, whose function lets go of the script's only hold on them: the
-- step, the update or the call it is in ends on a live action.
do
    local node = cc.Node:create()
    scene:addChild(node)
    local calls = 0
    -- {name, make(letGo) -> action whose running calls letGo, the row that runs it}
    local function call(letGo) return cc.CallFunc:create(letGo) end
    local delay = function() return cc.DelayTime:create(1) end
    local byHand = {
        {"sequence stepped", function(f) return cc.Sequence:create(call(f), delay()) end, "step"},
        {"sequence updated", function(f) return cc.Sequence:create(call(f), delay()) end, "update"},
        {"spawn stepped", function(f) return cc.Spawn:create(call(f), delay()) end, "step"},
        {"repeat stepped", function(f) return cc.Repeat:create(cc.Sequence:create(call(f), delay()), 2) end, "step"},
        {"repeat forever stepped", function(f) return cc.RepeatForever:create(cc.Sequence:create(call(f), delay())) end, "step"},
        {"speed stepped", function(f) return cc.Speed:create(cc.Sequence:create(call(f), delay()), 2) end, "step"},
        {"ease stepped", function(f) return cc.EaseIn:create(cc.Sequence:create(call(f), delay()), 2) end, "step"},
        {"targeted stepped", function(f) return cc.TargetedAction:create(node, cc.Sequence:create(call(f), delay())) end, "step"},
        {"call executed", call, "execute"},
        {"call stepped", call, "step"},
        {"call updated", call, "update"},
    }
    for _, c in ipairs(byHand) do
        local action
        action = c[2](function()
            calls = calls + 1
            if action then action:release(); action = nil end
        end)
        action:retain()
        director:mainLoop(0) -- the pool lets go: the script's hold is the only one
        local held = action
        held:startWithTarget(node)
        calls = 0
        if c[3] == "execute" then held:execute() else held[c[3]](held, 0.1) end
        check("stepped by hand, its hold let go inside (" .. c[1] .. ")", calls, 1)
    end
    node:removeFromParent()
end

-- A target the action does not keep is forgotten when the node goes.
local loose = cc.MoveBy:create(1, {x = 1, y = 1})
loose:retain() -- kept across the frame that lets the node go
do
    local gone = cc.Node:create()
    loose:setTarget(gone)
    check("target stored", loose:getTarget(), gone)
    loose:setTarget(nil)
    check("target cleared", loose:getTarget(), nil)
    loose:setTarget(gone)
end
director:mainLoop(0) -- the pool lets the node go
check("a destroyed target is forgotten", loose:getTarget(), nil)
loose:step(0.1)
loose:release()

-- Life-cycle rows called directly, clone and reverse.
local direct = cc.MoveBy:create(2, {x = 10, y = 0})
local target = cc.Node:create()
scene:addChild(target)
direct:startWithTarget(target)
direct:update(0.5)
check("update(t) moves to that progress", target:getPositionX(), 5)
check("elapsed before a step", direct:getElapsed(), 0)
direct:setDuration(4)
check("setDuration", direct:getDuration(), 4)
check("isDone", direct:isDone(), false)
direct:stop()
check("stop clears the target", direct:getTarget(), nil)
check("original target stays", direct:getOriginalTarget(), target)
check("reverse type", tolua.type(cc.MoveBy:create(1, {x = 1, y = 0}):reverse()), "cc.MoveBy")
check("to-action reverse is nil", cc.MoveTo:create(1, {x = 1, y = 0}):reverse(), nil)
check("clone keeps the class", tolua.type(cc.Sequence:create(cc.Hide:create(), cc.Show:create()):clone()), "cc.Sequence")
check("Hide duration through ActionInstant", cc.Hide:create():getDuration(), 0)
check("camera reverse is typed as what it is", tolua.type(cc.ActionCamera:new():reverse()), "cc.ActionInterval")
local reversed = started(cc.MoveBy:create(1, {x = 10, y = 0}):reverse())
frames(1, 1)
check("a reversed MoveBy moves back", reversed:getPositionX(), -10)
local camera = cc.ActionCamera:new()
camera:setEye(1, 2, 3)
check("setEye numbers", camera:getEye().z, 3)
camera:setEye({x = 4, y = 5})
check("setEye table without z", camera:getEye().z, 0)
raises("setEye with two", count_error("cc.ActionCamera:setEye", 2, 1), camera.setEye, camera, 1, 2)
check("OrbitCamera", tolua.type(cc.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0)), "cc.OrbitCamera")
local floatAction = cc.ActionFloat:create(1, 0, 100, function(v) end)
check("ActionFloat", tolua.type(floatAction), "cc.ActionFloat")
-- A float action hands its function the value at each step, from `from` to `to`.
local up, down = {0, 2.5, 5, 7.5, 10}, {10, 7.5, 5, 2.5, 0}
local floats = {
    {"create", function(fn) return cc.ActionFloat:create(1, 0, 10, fn) end, up},
    {"init", function(fn)
        local action = cc.ActionFloat:new()
        action:initWithDuration(1, 0, 10, fn)
        return action
    end, up},
    {"clone", function(fn) return cc.ActionFloat:create(1, 0, 10, fn):clone() end, up},
    {"reverse", function(fn) return cc.ActionFloat:create(1, 0, 10, fn):reverse() end, down},
    {"no function", function() return cc.ActionFloat:create(1, 0, 10, 7) end, {}},
}
for _, case in ipairs(floats) do
    local name, make, want = case[1], case[2], case[3]
    local seen = {}
    started(make(function(v) seen[#seen + 1] = v end))
    frames(5, 0.25)
    check("ActionFloat " .. name .. " calls", #seen, #want)
    for i, v in ipairs(want) do near("ActionFloat " .. name .. " value " .. i, seen[i], v) end
end
-- A function that stops its own action: the action and its function go mid-call.
local stopper = cc.Node:create()
scene:addChild(stopper)
local stops = 0
stopper:runAction(cc.ActionFloat:create(1, 0, 10, function()
    stops = stops + 1
    stopper:stopAllActions()
end))
frames(3, 0.25)
check("ActionFloat stopped from its function", stops, 1)
local tweened = started(cc.ActionTween:create(1, "x", 0, 40))
frames(1, 0.5)
near("ActionTween on a node key", tweened:getPositionX(), 20)
check("RemoveSelf with no argument", tolua.type(cc.RemoveSelf:create()), "cc.RemoveSelf")
check("TargetedAction keeps its node", cc.TargetedAction:create(target, cc.Hide:create()):getForcedTarget(), target)
check("Speed has no duration row", cc.Speed:create(cc.DelayTime:create(1), 1).getDuration, nil)
check("Follow has no duration row", cc.Follow:create(target).getDuration, nil)

-- Follow keeps the followed node in the middle of the screen.
local win = director:getWinSize()
local layer, hero = cc.Node:create(), cc.Node:create()
scene:addChild(layer)
layer:addChild(hero)
hero:setPosition(100, 60)
layer:runAction(cc.Follow:create(hero))
frames(2, 0.1)
near("Follow x", layer:getPositionX(), win.width / 2 - 100)
near("Follow y", layer:getPositionY(), win.height / 2 - 60)

-- Sequence and Spawn from nil entries and from what is no action.
local removed = cc.MoveBy:create(2, {x = 1, y = 0}) -- only the script holds it: gone after a frame
director:mainLoop(0)
check("the removed action is gone", tolua.isnull(removed), true)
local a, b = cc.MoveBy:create(0.5, {x = 1, y = 0}), cc.MoveBy:create(1, {x = 0, y = 1})
check("Spawn skips nil", cc.Spawn:create(a, nil, b):getDuration(), 1)
check("Sequence from a table", cc.Sequence:create({a, b}):getDuration(), 1.5)
check("Sequence of one", cc.Sequence:create(a):getDuration(), 0.5)
-- Entries that are no action are skipped in both forms (a removed action and a node too);
-- with none left the factory gives nil. Each case: its arguments and the duration, or nil.
local wantFade = false
local skipping = {
    {"table with a hole", {{a, nil, b}}, 1.5},
    {"table with a number", {{a, 7, b}}, 1.5},
    {"table of odd entries", {{false, a, "x", {}, true, target, b, removed}}, 1.5},
    {"arguments of odd values", {a, false, 5, "x", b}, 1.5},
    {"a game's condition", {a, wantFade and b, a}, 1},
    {"arguments with a table and a node", {a, {b}, target, removed, b}, 1.5},
    {"nil alone", {nil}, nil},
    {"odd values alone", {false, 5, "x", {}}, nil},
    {"an empty table", {{}}, nil},
    {"a table of nothing usable", {{1, "x", target}}, nil},
    {"a node alone", {target}, nil},
}
for _, case in ipairs(skipping) do
    for _, factory in ipairs({"Sequence", "Spawn"}) do
        local args = case[2]
        local done, made = pcall(cc[factory].create, cc[factory], unpack(args, 1, table.maxn(args) > 0 and table.maxn(args) or 1))
        local want = case[3]
        if want and factory == "Spawn" then want = ({[1.5] = 1, [1] = 0.5})[want] end
        if not done then
            fail(factory .. " " .. case[1], made)
        elseif want == nil then
            check(factory .. " " .. case[1], made, nil)
        else
            check(factory .. " " .. case[1] .. " type", tolua.type(made), "cc." .. factory)
            near(factory .. " " .. case[1], made and made:getDuration(), want)
        end
    end
end
raises("Spawn of nothing", factory_count_error("cc.Spawn:create", 0, 1), cc.Spawn.create, cc.Spawn)
check("BezierBy with two points gives nothing", select("#", cc.BezierBy:create(1, {{x = 1, y = 1}, {x = 2, y = 2}})), 0)
raises("CatmullRomBy with no points", factory_count_error("cc.CatmullRomBy:create", 2, 2), cc.CatmullRomBy.create, cc.CatmullRomBy, 1, {})
check("Sequence init with an empty table", cc.Sequence:new():init({}), false)
local selfish = cc.Sequence:new()
check("a sequence inside itself is refused", selfish:initWithTwoActions(selfish, cc.Hide:create()), false)
local around = cc.RepeatForever:create(cc.DelayTime:create(1))
around:setInnerAction(around)
check("a repeat around itself is refused", tolua.type(around:getInnerAction()), "cc.DelayTime")
check("a spline made without points clones to nil", cc.CardinalSplineTo:new():clone(), nil)
check("a spline init with no point array", cc.CardinalSplineTo:new():initWithDuration(1, nil, 0.5), false)

-- Every constructor row, and every init row on an object made with it.
local constructed = {"ActionCamera", "ActionFloat", "Animate", "BezierBy", "BezierTo", "Blink", "CallFunc",
    "CardinalSplineBy", "CardinalSplineTo", "DelayTime", "FadeIn", "FadeOut", "FadeTo", "FlipX", "FlipY", "Follow",
    "Hide", "JumpBy", "JumpTo", "MoveBy", "MoveTo", "OrbitCamera", "Place", "ProgressFromTo", "ProgressTo",
    "RemoveSelf", "Repeat", "RepeatForever", "RotateBy", "RotateTo", "ScaleBy", "ScaleTo", "Sequence", "Show",
    "SkewBy", "SkewTo", "Spawn", "Speed", "TargetedAction", "TintBy", "TintTo", "ToggleVisibility", "ActionManager"}
for _, name in ipairs(constructed) do
    check("new " .. name, tolua.type(cc[name]:new()), "cc." .. name)
end
local inits = {
    {"ActionFloat", "initWithDuration", {1, 0, 1, function() end}, true},
    {"Animate", "initWithAnimation", {nil}, false},
    {"Blink", "initWithDuration", {1, 2}, true},
    {"FadeTo", "initWithDuration", {1, 100}, true},
    {"FlipX", "initWithFlipX", {true}, true},
    {"FlipY", "initWithFlipY", {true}, true},
    {"Follow", "initWithTarget", {target, {x = 0, y = 0, width = 10, height = 10}}, true},
    {"Follow", "initWithTargetAndOffset", {target, 1, 2}, true},
    {"JumpBy", "initWithDuration", {1, {x = 1, y = 1}, 2, 1}, true},
    {"JumpTo", "initWithDuration", {1, {x = 1, y = 1}, 2, 1}, true},
    {"MoveBy", "initWithDuration", {1, {x = 1, y = 1}}, true},
    {"MoveTo", "initWithDuration", {1, {x = 1, y = 1, z = 1}}, true},
    {"OrbitCamera", "initWithDuration", {1, 1, 0, 0, 0, 0, 0}, true},
    {"Place", "initWithPosition", {{x = 1, y = 1}}, true},
    {"ProgressFromTo", "initWithDuration", {1, 0, 100}, true},
    {"ProgressTo", "initWithDuration", {1, 50}, true},
    {"RemoveSelf", "init", {false}, true},
    {"Repeat", "initWithAction", {cc.Hide:create(), 2}, true},
    {"RepeatForever", "initWithAction", {cc.DelayTime:create(1)}, true},
    {"RotateBy", "initWithDuration", {1, 10, 20}, true},
    {"RotateTo", "initWithDuration", {1, {x = 0, y = 0, z = 90}}, true},
    {"ScaleTo", "initWithDuration", {1, 2, 3, 4}, true},
    {"ScaleBy", "initWithDuration", {1, 2}, true},
    {"Sequence", "initWithTwoActions", {cc.Hide:create(), cc.Show:create()}, true},
    {"Sequence", "init", {{cc.Hide:create()}}, true},
    {"Spawn", "init", {{cc.Hide:create(), cc.DelayTime:create(1)}}, true},
    {"Spawn", "initWithTwoActions", {cc.Hide:create(), cc.Show:create()}, true},
    {"SkewBy", "initWithDuration", {1, 1, 1}, true},
    {"SkewTo", "initWithDuration", {1, 1, 1}, true},
    {"Speed", "initWithAction", {cc.DelayTime:create(1), 2}, true},
    {"TargetedAction", "initWithTarget", {target, cc.Hide:create()}, true},
    {"TintBy", "initWithDuration", {1, 1, 2, 3}, true},
    {"TintTo", "initWithDuration", {1, 1, 2, 3}, true},
    {"DelayTime", "initWithDuration", {2}, true},
}
for _, c in ipairs(inits) do
    local object = cc[c[1]]:new()
    local okInit, result = pcall(object[c[2]], object, unpack(c[3], 1, table.maxn(c[3]) > 0 and table.maxn(c[3]) or 1))
    if not okInit then fail(c[1] .. ":" .. c[2], result) else check(c[1] .. ":" .. c[2], result, c[4]) end
end

-- Accessor rows.
local speed = cc.Speed:create(cc.DelayTime:create(1), 2)
check("getSpeed", speed:setSpeed(3):getSpeed(), 3)
check("Speed inner action", tolua.type(speed:setInnerAction(cc.MoveBy:create(1, {x = 1, y = 1})):getInnerAction()), "cc.MoveBy")
local rep = cc.Repeat:create(cc.Hide:create(), 2)
check("Repeat inner action", tolua.type(rep:setInnerAction(cc.Show:create()):getInnerAction()), "cc.Show")
check("Repeat count as uint", cc.Repeat:create(cc.DelayTime:create(1), 3.9):getDuration(), 3)
local callback = cc.CallFunc:new()
check("CallFunc target callback", callback:setTargetCallback(target):getTargetCallback(), target)
check("CallFunc without a function runs nothing", callback:execute(), callback)
local follow = cc.Follow:create(target)
check("Follow without a boundary", follow:isBoundarySet(), false)
check("Follow boundary flag", follow:setBoundarySet(true):isBoundarySet(), true)
check("Follow with a boundary", cc.Follow:create(target, {x = 0, y = 0, width = 960, height = 640}):isBoundarySet(), true)
raises("Follow with a number for the boundary", "invalid arguments in function 'lua_cc_Follow_create'", cc.Follow.create, cc.Follow, target, 5)
raises("Follow offset with two", "cc.Follow:createWithOffset has wrong number of arguments: 2, was expecting 3\n ",
    cc.Follow.createWithOffset, cc.Follow, target, 10)
local other = cc.Node:create()
scene:addChild(other)
check("forced target", cc.TargetedAction:create(target, cc.Hide:create()):setForcedTarget(other):getForcedTarget(), other)
check("FadeIn reverse action", tolua.type(cc.FadeIn:create(1):setReverseAction(cc.FadeOut:create(1))), "cc.FadeIn")
check("FadeOut reverse action", tolua.type(cc.FadeOut:create(1):setReverseAction(cc.FadeTo:create(1, 5))), "cc.FadeOut")
check("FadeIn reverse is a FadeOut", tolua.type(cc.FadeIn:create(1):reverse()), "cc.FadeOut")
local animate = cc.Animate:new()
check("Animate without animation", animate:getAnimation(), nil)
check("Animate frame index", animate:setAnimation(nil):getCurrentFrameIndex(), 0)
check("Animate create of nil", cc.Animate:create(nil), nil)
local spline = cc.CardinalSplineBy:create(1, {{x = 0, y = 0}, {x = 5, y = 5}}, 0.2)
check("points are no Lua type", spline:getPoints(), nil)
spline:startWithTarget(other)
spline:updatePosition({x = 2, y = 3})
check("updatePosition of a relative spline", other:getPositionY(), 3)
check("amplitude rate", cc.DelayTime:create(1):setAmplitudeRate(2):getAmplitudeRate(), 0)
check("ActionTween", tolua.type(cc.ActionTween:create(1, "opacity", 0, 255)), "cc.ActionTween")
check("OrbitCamera init", cc.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0):getDuration(), 1)

-- The manager's rows on a manager of the script's own.
local own = cc.ActionManager:new()
own:retain()
local runner = cc.Node:create()
scene:addChild(runner)
local m1, m2, m3 = cc.MoveBy:create(1, {x = 10, y = 0}), cc.DelayTime:create(5), cc.DelayTime:create(5)
m2:setTag(4)
m3:setTag(4)
own:addAction(m1, runner, false)
own:addAction(m2, runner, true)
own:addAction(m3, runner, false)
check("manager counts all", own:getNumberOfRunningActions(), 3)
check("manager by tag", own:getActionByTag(4, runner), m2)
own:update(0)
own:update(0.5)
near("a manager of its own steps on update", runner:getPositionX(), 5)
own:removeActionByTag(4, runner)
check("removeActionByTag removes one", own:getNumberOfRunningActionsInTargetByTag(runner, 4), 1)
own:addAction(cc.DelayTime:create(1), runner, false)
own:removeAllActionsByTag(4, runner)
check("removeAllActionsByTag", own:getNumberOfRunningActionsInTargetByTag(runner, 4), 0)
own:removeAction(m1)
check("removeAction", own:getNumberOfRunningActionsInTarget(runner), 1)
own:pauseTarget(runner)
own:resumeTarget(runner)
own:removeAllActionsFromTarget(runner)
check("removeAllActionsFromTarget", own:getNumberOfRunningActions(), 0)
own:addAction(cc.DelayTime:create(1), runner, false)
own:removeAllActions()
check("removeAllActions", own:getNumberOfRunningActions(), 0)
own:release()

-- Count, conversion and receiver errors of the generated rows.
local node = cc.Node:create()
raises("addAction with two", count_error("cc.ActionManager:addAction", 2, 3), manager.addAction, manager, a, node)
raises("addAction with a string for the flag", "invalid arguments in function 'lua_cc_ActionManager_addAction'",
    manager.addAction, manager, a, node, "x")
raises("getActionByTag with the node first", "invalid arguments in function 'lua_cc_ActionManager_getActionByTag'",
    manager.getActionByTag, manager, node, 5)
raises("Hide:create with one", count_error("cc.Hide:create", 1, 0, true), cc.Hide.create, cc.Hide, 1)
raises("MoveTo:create with a number", "cc.MoveTo:create has wrong number of arguments: 2, was expecting 2",
    cc.MoveTo.create, cc.MoveTo, 0.5, 100)
raises("ActionFloat without its function", count_error("cc.ActionFloat:create", 3, 4, true), cc.ActionFloat.create, cc.ActionFloat, 1, 0, 100)
raises("FlipX with a number", "invalid arguments in function 'lua_cc_FlipX_create'", cc.FlipX.create, cc.FlipX, 0)
raises("BezierBy init", "invalid arguments in function 'lua_cc_BezierBy_initWithDuration'", cc.BezierBy:new().initWithDuration, cc.BezierBy:new(), 1, {})
raises("RotateBy with a word", "cc.RotateBy:create has wrong number of arguments: 2, was expecting 2", cc.RotateBy.create, cc.RotateBy, 2, "x")
raises("RotateTo init with two", count_error("cc.RotateTo:initWithDuration", 2, 3), cc.RotateTo:new().initWithDuration, cc.RotateTo:new(), 1, 2)
raises("RemoveSelf with two", count_error("cc.RemoveSelf:create", 2, 0, true), cc.RemoveSelf.create, cc.RemoveSelf, true, true)
raises("RepeatForever of an instant", "invalid arguments in function 'lua_cc_RepeatForever_create'", cc.RepeatForever.create, cc.RepeatForever, cc.Hide:create())
raises("Blink constructor", count_error("cc.Blink:Blink", 1, 0), cc.Blink.new, cc.Blink, 1)
raises("Action row on a node", "invalid 'self' in function 'lua_cc_Action_setTag'", cc.Action.setTag, node, 1)
raises("ScaleTo with one", "cc.ScaleTo:create has wrong number of arguments: 1, was expecting 4", cc.ScaleTo.create, cc.ScaleTo, 1)
check("ActionManager new is its own", cc.ActionManager:new() ~= manager, true)
check("empty manager pauses nothing", #cc.ActionManager:new():pauseAllRunningActions(), 0)
check("JumpTo answers getDuration", cc.JumpTo:create(2, {x = 1, y = 1}, 1, 1):getDuration(), 2)
check("TintBy keeps 16 bits", tolua.type(cc.TintBy:create(1, 300, -300, 70000)), "cc.TintBy")
end)
if not ok then fail("script", err) end

local director = cc.Director:getInstance()
director:endToLua()
director:mainLoop(0)

checks.finish("bindings_cc_actions")
