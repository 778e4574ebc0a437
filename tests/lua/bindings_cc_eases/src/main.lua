-- Easing actions as the scripts see them: every curve's value against the textbook
-- formula, the pairs their reverses give, the rate and period rows, and the error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local function near(name, got, want) checks.near(name, got, want, 2e-3) end

local ok, err = pcall(function()

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local function move() return cc.MoveTo:create(1, {x = 100, y = 0}) end

-- The textbook curves, written out here independently of the engine.
local pi, sin, cos, sqrt = math.pi, math.sin, math.cos, math.sqrt
local function mirror(f) return function(t) return 1 - f(1 - t) end end
local function inOut(fin, fout)
    return function(t) if t < 0.5 then return fin(2 * t) / 2 end return 0.5 + fout(2 * t - 1) / 2 end
end
local function power(n) return function(t) return t ^ n end end
local function bounceOut(t)
    local n, d = 7.5625, 2.75
    if t < 1 / d then return n * t * t end
    if t < 2 / d then t = t - 1.5 / d return n * t * t + 0.75 end
    if t < 2.5 / d then t = t - 2.25 / d return n * t * t + 0.9375 end
    t = t - 2.625 / d
    return n * t * t + 0.984375
end
local c1 = 1.70158
local function backIn(t) return (c1 + 1) * t ^ 3 - c1 * t ^ 2 end
local function backInOut(t)
    local c2 = c1 * 1.525
    if t < 0.5 then return (2 * t) ^ 2 * ((c2 + 1) * 2 * t - c2) / 2 end
    return ((2 * t - 2) ^ 2 * ((c2 + 1) * (2 * t - 2) + c2) + 2) / 2
end
local function expoIn(t) return 2 ^ (10 * (t - 1)) end
local function expoOut(t) return 1 - 2 ^ (-10 * t) end
local function circleIn(t) return 1 - sqrt(1 - t * t) end
local function elasticIn(p) return function(t) return -(2 ^ (10 * (t - 1))) * sin((t - 1 - p / 4) * 2 * pi / p) end end
local function elasticOut(p) return function(t) return 2 ^ (-10 * t) * sin((t - p / 4) * 2 * pi / p) + 1 end end
local function elasticInOut(p)
    return function(t)
        local u = 2 * t - 1
        if u < 0 then return -0.5 * 2 ^ (10 * u) * sin((u - p / 4) * 2 * pi / p) end
        return 0.5 * 2 ^ (-10 * u) * sin((u - p / 4) * 2 * pi / p) + 1
    end
end
local function rateInOut(r)
    return function(t) if t < 0.5 then return 0.5 * (2 * t) ^ r end return 1 - 0.5 * (2 - 2 * t) ^ r end
end
local function bezier(a, b, c, d)
    return function(t) local u = 1 - t return u ^ 3 * a + 3 * t * u * u * b + 3 * t * t * u * c + t ^ 3 * d end
end
local function sineIn(t) return 1 - cos(t * pi / 2) end

-- {class, extra create arguments, curve}
local curves = {
    {"EaseSineIn", {}, sineIn},
    {"EaseSineOut", {}, function(t) return sin(t * pi / 2) end},
    {"EaseSineInOut", {}, function(t) return -0.5 * (cos(pi * t) - 1) end},
    {"EaseExponentialIn", {}, expoIn},
    {"EaseExponentialOut", {}, expoOut},
    {"EaseExponentialInOut", {}, inOut(expoIn, expoOut)},
    {"EaseQuadraticActionIn", {}, power(2)},
    {"EaseQuadraticActionOut", {}, mirror(power(2))},
    {"EaseQuadraticActionInOut", {}, inOut(power(2), mirror(power(2)))},
    {"EaseCubicActionIn", {}, power(3)},
    {"EaseCubicActionOut", {}, mirror(power(3))},
    {"EaseCubicActionInOut", {}, inOut(power(3), mirror(power(3)))},
    {"EaseQuarticActionIn", {}, power(4)},
    {"EaseQuarticActionOut", {}, mirror(power(4))},
    {"EaseQuarticActionInOut", {}, inOut(power(4), mirror(power(4)))},
    {"EaseQuinticActionIn", {}, power(5)},
    {"EaseQuinticActionOut", {}, mirror(power(5))},
    {"EaseQuinticActionInOut", {}, inOut(power(5), mirror(power(5)))},
    {"EaseCircleActionIn", {}, circleIn},
    {"EaseCircleActionOut", {}, mirror(circleIn)},
    {"EaseCircleActionInOut", {}, inOut(circleIn, mirror(circleIn))},
    {"EaseBackIn", {}, backIn},
    {"EaseBackOut", {}, mirror(backIn)},
    {"EaseBackInOut", {}, backInOut},
    {"EaseBounceIn", {}, mirror(bounceOut)},
    {"EaseBounceOut", {}, bounceOut},
    {"EaseBounceInOut", {}, inOut(mirror(bounceOut), bounceOut)},
    {"EaseElasticIn", {}, elasticIn(0.3)},
    {"EaseElasticOut", {}, elasticOut(0.3)},
    {"EaseElasticInOut", {}, elasticInOut(0.3)},
    {"EaseElasticOut", {0.45}, elasticOut(0.45)},
    {"EaseIn", {3}, power(3)},
    {"EaseOut", {3}, power(1 / 3)},
    {"EaseInOut", {3}, rateInOut(3)},
    {"EaseRateAction", {3}, function(t) return t end},
    {"EaseBezierAction", {}, bezier(0, 1 / 3, 2 / 3, 1)},
}
for _, c in ipairs(curves) do
    local name = c[1] .. "(" .. table.concat(c[2], ",") .. ")"
    local ease = cc[c[1]]:create(move(), unpack(c[2]))
    check(name .. " type", tolua.type(ease), "cc." .. c[1])
    local node = cc.Node:create()
    scene:addChild(node)
    ease:startWithTarget(node)
    for _, t in ipairs({0.25, 0.5, 0.75}) do
        ease:update(t)
        near(name .. " at " .. t, node:getPositionX(), 100 * c[3](t))
    end
    -- Run through the frame loop, it ends on time where its inner action ends.
    local runner = cc.Node:create()
    scene:addChild(runner)
    runner:runAction(cc[c[1]]:create(move(), unpack(c[2])))
    director:mainLoop(0)
    for _ = 1, 4 do director:mainLoop(0.25) end
    near(name .. " ends at the end", runner:getPositionX(), 100)
    check(name .. " is done", runner:getNumberOfRunningActions(), 0)
    node:removeFromParent()
    runner:removeFromParent()
end

-- A Bezier curve with its four values; one ease inside another.
local bez = cc.EaseBezierAction:create(move())
check("setBezierParamer gives the receiver", bez:setBezierParamer(0, 0.9, 0.1, 1), bez)
local target = cc.Node:create()
scene:addChild(target)
bez:startWithTarget(target)
bez:update(0.25)
near("Bezier curve", target:getPositionX(), 100 * bezier(0, 0.9, 0.1, 1)(0.25))
local nested = cc.EaseSineIn:create(cc.EaseQuadraticActionIn:create(move()))
local inner = cc.Node:create()
scene:addChild(inner)
nested:startWithTarget(inner)
nested:update(0.5)
near("an ease inside an ease", inner:getPositionX(), 100 * sineIn(0.5) ^ 2)

-- Reverses: in pairs with out, in-out with itself; the parameters go along.
-- {class, extra create arguments, class of the reverse}
local reverses = {
    {"EaseSineIn", {}, "cc.EaseSineOut"}, {"EaseSineOut", {}, "cc.EaseSineIn"},
    {"EaseBounceIn", {}, "cc.EaseBounceOut"}, {"EaseBackInOut", {}, "cc.EaseBackInOut"},
    {"EaseQuarticActionOut", {}, "cc.EaseQuarticActionIn"}, {"EaseElasticIn", {0.45}, "cc.EaseElasticOut"},
    {"EaseIn", {4}, "cc.EaseIn"}, {"EaseRateAction", {4}, "cc.EaseRateAction"},
    {"EaseBezierAction", {}, "cc.EaseBezierAction"},
}
for _, c in ipairs(reverses) do
    local class = cc[c[1]]
    check(c[1] .. " reverse of a to-action", class:create(move(), unpack(c[2])):reverse(), nil)
    check(c[1] .. " reverse", tolua.type(class:create(cc.MoveBy:create(1, {x = 10, y = 0}), unpack(c[2])):reverse()), c[3])
end
local elasticBack = cc.EaseElasticIn:create(cc.MoveBy:create(1, {x = 1, y = 0}), 0.45):reverse()
check("reverse keeps the period", elasticBack:getPeriod(), 0.44999998807907104)
check("rate in reverses with the inverse rate", cc.EaseIn:create(cc.MoveBy:create(1, {x = 1, y = 0}), 4):reverse():getRate(), 0.25)
check("clone keeps class and rate", cc.EaseOut:create(move(), 5):clone():getRate(), 5)
check("reversed inner action", tolua.type(cc.EaseSineIn:create(cc.MoveBy:create(1, {x = 1, y = 0})):reverse():getInnerAction()), "cc.MoveBy")
-- An eased move and its reverse bring the node back.
local there = cc.EaseCubicActionIn:create(cc.MoveBy:create(0.5, {x = 40, y = 0}))
local backAgain = cc.Node:create()
scene:addChild(backAgain)
backAgain:runAction(cc.Sequence:create(there, there:reverse()))
director:mainLoop(0)
for _ = 1, 5 do director:mainLoop(0.25) end
near("there and back", backAgain:getPositionX(), 0)

-- Rate and period rows; the inner action comes back as what it is.
local rated = cc.EaseRateAction:create(move(), 3)
check("getRate", rated:getRate(), 3)
check("setRate", rated:setRate(0.5):getRate(), 0.5)
check("rate from a numeric string", cc.EaseIn:create(move(), "2"):getRate(), 2)
check("rate init", cc.EaseInOut:new():initWithAction(move(), 2), true)
local elastic = cc.EaseElasticIn:new()
check("elastic init with the action alone", elastic:initWithAction(move()), true)
check("the default period is the float nearest 0.3", elastic:getPeriod(), 0.30000001192092896)
check("setPeriod", elastic:setPeriod(0.5):getPeriod(), 0.5)
check("elastic init with a period", cc.EaseElasticOut:new():initWithAction(move(), 0.25), true)
check("elastic create with a period", cc.EaseElasticInOut:create(move(), 0.45):getPeriod(), 0.44999998807907104)
check("inner action as its class", tolua.type(cc.EaseBackIn:create(cc.MoveTo:create(1, {x = 0, y = 0})):getInnerAction()), "cc.MoveTo")
check("bounce answers through ActionEase", tolua.type(cc.EaseBounceIn:create(move()):getInnerAction()), "cc.MoveTo")
check("EaseBounce has no rows of its own", rawget(cc.EaseBounce, "create"), nil)
check("an ease takes its inner action's duration", cc.EaseSineIn:create(cc.DelayTime:create(2.5)):getDuration(), 2.5)
local made = cc.EaseSineOut:new()
check("init an ease made by new", made:initWithAction(move()), true)
check("an ease inside itself is refused", made:initWithAction(made), false)
local outer = cc.EaseSineIn:create(made)
check("an ease inside its own inner ease is refused", made:initWithAction(outer), false)
check("a never-initialised ease clones", tolua.type(cc.EaseSineIn:new():clone()), "cc.EaseSineIn")

-- Every constructor row.
local classes = {"EaseBezierAction", "EaseIn", "EaseOut", "EaseInOut", "EaseElasticIn", "EaseElasticOut",
    "EaseElasticInOut"}
for _, c in ipairs(curves) do if c[1] ~= "EaseRateAction" then classes[#classes + 1] = c[1] end end
for _, name in ipairs(classes) do check("new " .. name, tolua.type(cc[name]:new()), "cc." .. name) end

-- Errors: wrong inner kinds, counts, conversions and receivers.
raises("an instant action is no interval action", "invalid arguments in function 'lua_cc_EaseSineIn_create'",
    cc.EaseSineIn.create, cc.EaseSineIn, cc.Hide:create())
raises("a Speed is no interval action", "invalid arguments in function 'lua_cc_EaseBounceOut_create'",
    cc.EaseBounceOut.create, cc.EaseBounceOut, cc.Speed:create(move(), 1))
check("a nil inner action gives nil", cc.EaseSineIn:create(nil), nil)
check("a nil inner action with a rate gives nil", cc.EaseIn:create(nil, 2), nil)
check("initWithAction of nil is refused", cc.EaseSineIn:new():initWithAction(nil), false)
raises("elastic create with a table period", "invalid arguments in function 'lua_cc_EaseElasticOut_create'",
    cc.EaseElasticOut.create, cc.EaseElasticOut, move(), {})
raises("elastic create with nothing", count_error("cc.EaseElasticOut:create", 0, 1, true),
    cc.EaseElasticOut.create, cc.EaseElasticOut)
raises("rate create without the rate", count_error("cc.EaseIn:create", 1, 2, true), cc.EaseIn.create, cc.EaseIn, move())
raises("fixed create with two", count_error("cc.EaseCircleActionIn:create", 2, 1, true),
    cc.EaseCircleActionIn.create, cc.EaseCircleActionIn, move(), 1)
raises("constructor with one", count_error("cc.EaseCircleActionIn:EaseCircleActionIn", 1, 0),
    cc.EaseCircleActionIn.new, cc.EaseCircleActionIn, 1)
raises("ActionEase init count", count_error("cc.ActionEase:initWithAction", 0, 1), made.initWithAction, made)
raises("EaseElastic init count", count_error("cc.EaseElastic:initWithAction", 3, 1), elastic.initWithAction, elastic, move(), 1, 2)
raises("EaseElastic init conversion", "invalid arguments in function 'lua_cc_EaseElastic_initWithAction'",
    elastic.initWithAction, elastic, cc.Hide:create(), 1)
raises("rate init count", count_error("cc.EaseRateAction:initWithAction", 1, 2), rated.initWithAction, rated, move())
raises("setRate conversion", "invalid arguments in function 'lua_cc_EaseRateAction_setRate'", rated.setRate, rated, {})
bez = cc.EaseBezierAction:create(move())
raises("setBezierParamer count", count_error("cc.EaseBezierAction:setBezierParamer", 3, 4), bez.setBezierParamer, bez, 1, 2, 3)
raises("getInnerAction on a node", "invalid 'self' in function 'lua_cc_ActionEase_getInnerAction'",
    cc.ActionEase.getInnerAction, cc.Node:create())
raises("getPeriod on a rate ease", "invalid 'self' in function 'lua_cc_EaseElastic_getPeriod'", cc.EaseElastic.getPeriod, rated)

end)
if not ok then fail("script error", err) end
checks.finish("bindings_cc_eases")
