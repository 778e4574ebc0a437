-- Scene transitions: every class made and run to its end, the callback order on both scenes,
-- the easing interface through the classes that have it, and the rows' error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local function invalid(binding) return "invalid arguments in function '" .. binding .. "'" end
local function receiver_error(binding) return "invalid 'self' in function '" .. binding .. "'" end

local director = cc.Director:getInstance()
local mgr = ScriptHandlerMgr:getInstance()
local function frames(n) for _ = 1, n do director:mainLoop(1 / 60) end end

local ok, err = pcall(function()

-- A transition from A to B: the events both scenes hear, in order, and B runs after it.
local heard = {}
local function listen(scene, name)
    mgr:registerScriptHandler(scene, function(ev) heard[#heard + 1] = name .. " " .. ev end, 0)
end
local a = cc.Scene:create()
listen(a, "A")
director:runWithScene(a)
frames(1)
-- Made after the frame: a scene nobody holds is released when its frame ends.
local b = cc.Scene:create()
listen(b, "B")
check("A runs", director:getRunningScene(), a)
heard = {}
local fade = cc.TransitionCrossFade:create(0.5, b)
check("crossfade type", tolua.type(fade), "cc.TransitionCrossFade")
check("duration", fade:getDuration(), 0.5)
check("in scene", fade:getInScene(), b)
director:replaceScene(fade)
frames(1)
check("the transition runs", director:getRunningScene(), fade)
local want_start = {"A exitTransitionStart", "B enter"}
check("events at the start", table.concat(heard, ", "), table.concat(want_start, ", "))
frames(40)
local want = {"A exitTransitionStart", "B enter", "A exit", "B enterTransitionFinish", "A cleanup"}
check("events in the engine's order", table.concat(heard, ", "), table.concat(want, ", "))
check("B runs after the transition", director:getRunningScene(), b)

-- Every class runs to its end headless; the moving ones leave the scene in place.
local creators = {
    {"TransitionScene"}, {"TransitionCrossFade"}, {"TransitionFade"}, {"TransitionFadeTR"}, {"TransitionFadeBL"},
    {"TransitionFadeUp"}, {"TransitionFadeDown"}, {"TransitionJumpZoom"}, {"TransitionRotoZoom"},
    {"TransitionMoveInL"}, {"TransitionMoveInR"}, {"TransitionMoveInT"}, {"TransitionMoveInB"},
    {"TransitionSlideInL"}, {"TransitionSlideInR"}, {"TransitionSlideInT"}, {"TransitionSlideInB"},
    {"TransitionShrinkGrow"}, {"TransitionTurnOffTiles"}, {"TransitionSplitCols"}, {"TransitionSplitRows"},
    {"TransitionProgress"}, {"TransitionProgressRadialCCW"}, {"TransitionProgressRadialCW"},
    {"TransitionProgressHorizontal"}, {"TransitionProgressVertical"}, {"TransitionProgressInOut"},
    {"TransitionProgressOutIn"}, {"TransitionFlipX", 1}, {"TransitionFlipY", 0}, {"TransitionFlipAngular", 1},
    {"TransitionZoomFlipX", 0}, {"TransitionZoomFlipY", 1}, {"TransitionZoomFlipAngular", 0},
    {"TransitionPageTurn", false}, {"TransitionPageTurn", true}, {"TransitionSceneOriented", 1},
}
for _, c in ipairs(creators) do
    local name = c[1]
    local nextScene = cc.Scene:create()
    local t
    if c[2] ~= nil then t = cc[name]:create(0.3, nextScene, c[2]) else t = cc[name]:create(0.3, nextScene) end
    if tolua.type(t) ~= "cc." .. name then
        fail(name .. " create", tolua.type(t))
    else
        director:replaceScene(t)
        frames(30)
        check(name .. " hands over", director:getRunningScene(), nextScene)
        local x, y = nextScene:getPosition()
        check(name .. " leaves the scene in place", x .. "," .. y, "0,0")
        check(name .. " leaves the scene full size", nextScene:getScale(), 1)
        check(name .. " leaves the scene shown", nextScene:isVisible(), true)
        check(name .. " new", tolua.type(cc[name]:new()), "cc." .. name)
    end
end

-- Half-way through a move-in the incoming scene is on its way from the left.
local size = director:getWinSize()
local moving = cc.Scene:create()
director:replaceScene(cc.TransitionMoveInL:create(1, moving))
frames(1)
local x0 = moving:getPosition()
check("move-in starts a window to the left", x0, -size.width)
frames(30)
local x1 = moving:getPosition()
if not (x1 > -size.width and x1 < 0) then fail("move-in half-way", x1) end
frames(40)
check("move-in ends", (moving:getPosition()), 0)

-- The easing interface: each of the six classes (and a class derived from one) eases its
-- action through the interface part of the object.
local current = director:getRunningScene()
local action = cc.MoveBy:create(1, {x = 10, y = 0})
for _, name in ipairs({"TransitionFadeTR", "TransitionMoveInL", "TransitionShrinkGrow", "TransitionSlideInL",
                       "TransitionSplitCols", "TransitionTurnOffTiles", "TransitionSplitRows", "TransitionMoveInB"}) do
    local t = cc[name]:create(1, cc.Scene:create())
    local eased = t:easeActionWithAction(action)
    if not eased or eased:getDuration() ~= 1 then fail(name .. " eases", tostring(eased)) end
end
check("move-in eases with an ease-out", tolua.type(cc.TransitionMoveInL:create(1, cc.Scene:create()):easeActionWithAction(action)), "cc.EaseOut")
check("fade tiles ease as they are", cc.TransitionFadeTR:create(1, cc.Scene:create()):easeActionWithAction(action), action)
raises("the interface row refuses every receiver", receiver_error("lua_cc_TransitionEaseScene_easeActionWithAction"),
       cc.TransitionEaseScene.easeActionWithAction, cc.TransitionMoveInL:create(1, cc.Scene:create()), action)

-- Actions the transitions build.
local moveIn = cc.TransitionMoveInR:create(2, cc.Scene:create())
check("action of a move-in", tolua.type(moveIn:action()), "cc.MoveTo")
check("action duration", moveIn:action():getDuration(), 2)
check("slide action", tolua.type(cc.TransitionSlideInT:create(1, cc.Scene:create()):action()), "cc.MoveBy")
check("split rows action", tolua.type(cc.TransitionSplitRows:create(1, cc.Scene:create()):action()), "cc.SplitRows")
check("fade-down tiles", tolua.type(cc.TransitionFadeDown:create(1, cc.Scene:create()):actionWithSize({width = 4, height = 3})), "cc.FadeOutDownTiles")
check("page turn forwards", tolua.type(cc.TransitionPageTurn:create(1, cc.Scene:create(), false):actionWithSize({width = 4, height = 3})), "cc.PageTurn3D")
local backwards = cc.TransitionPageTurn:create(1, cc.Scene:create(), true):actionWithSize({width = 4, height = 3})
check("page turn backwards runs the turn in reverse", tolua.type(backwards) ~= "cc.PageTurn3D" and backwards:getDuration(), 1)

-- Rows of the transition scene.
local plain = cc.TransitionScene:new()
check("new has no in scene", plain:getInScene(), nil)
local other = cc.Scene:create()
check("initWithDuration", plain:initWithDuration(0.75, other), true)
check("init duration", plain:getDuration(), 0.75)
check("init in scene", plain:getInScene(), other)
check("hideOutShowIn returns the receiver", plain:hideOutShowIn(), plain)
check("in scene shown", other:isVisible(), true)
check("create with the running scene refused", cc.TransitionScene:create(1, director:getRunningScene()), nil)
local oriented = cc.TransitionSceneOriented:new()
check("oriented init", oriented:initWithDuration(1, cc.Scene:create(), 1), true)
local colour = cc.TransitionFade:new()
check("fade init with a colour", colour:initWithDuration(1, cc.Scene:create(), {r = 255, g = 0, b = 0}), true)
check("fade create with a colour", tolua.type(cc.TransitionFade:create(1, cc.Scene:create(), {r = 1, g = 2, b = 3})), "cc.TransitionFade")
check("page turn init", cc.TransitionPageTurn:new():initWithDuration(1, cc.Scene:create(), true), true)
check("a transition has the scene rows", cc.TransitionSplitRows:create(1, cc.Scene:create()):getDefaultCamera() ~= nil, true)

-- Errors.
raises("finish count", count_error("cc.TransitionScene:finish", 1, 0), plain.finish, plain, 1)
raises("flip create one argument", string.format("%s has wrong number of arguments: %d, was expecting %d", "cc.TransitionFlipX:create", 1, 3),
       cc.TransitionFlipX.create, cc.TransitionFlipX, 1)
raises("fade create wrong scene", string.format("%s has wrong number of arguments: %d, was expecting %d", "cc.TransitionFade:create", 3, 3),
       cc.TransitionFade.create, cc.TransitionFade, 1, "scene", {r = 0, g = 0, b = 0})
raises("fade init count", count_error("cc.TransitionFade:initWithDuration", 1, 3), colour.initWithDuration, colour, 1)
raises("page turn create count", count_error("cc.TransitionPageTurn:create", 2, 3, true), cc.TransitionPageTurn.create, cc.TransitionPageTurn, 1, cc.Scene:create())
raises("oriented create string", invalid("lua_cc_TransitionSceneOriented_create"),
       cc.TransitionSceneOriented.create, cc.TransitionSceneOriented, 1, cc.Scene:create(), "left")
raises("getDuration receiver", receiver_error("lua_cc_TransitionScene_getDuration"), cc.TransitionScene.getDuration, cc.Scene:create())
raises("crossfade create scene", invalid("lua_cc_TransitionCrossFade_create"), cc.TransitionCrossFade.create, cc.TransitionCrossFade, 1, 2)

end)
if not ok then fail("script error", err) end
checks.finish("bindings_cc_transitions")
