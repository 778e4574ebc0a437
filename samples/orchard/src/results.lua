-- After a round: the score, the best one, and a scrolling list of the round's facts.
local keys = require("keys")
local results = {}

function results.show(app, score, seconds)
    local best = app.bestScore()
    local record = app.offerScore(score)
    local scene = cc.Scene:create()
    local screen = {name = "results", scene = scene, score = score, record = record}
    local w, h = app.width, app.height
    scene:addChild(cc.LayerColor:create({r = 60, g = 40, b = 30, a = 255}, w, h))
    scene:addChild(app.label("All apples picked!", 48, w / 2, h - 110, true))
    local line = app.label((record and "New best: " or "Score: ") .. score, 36, w / 2, h - 180)
    line:setName("score")
    scene:addChild(line)

    -- The round's facts in a scroll view, one label a line.
    local facts = {
        string.format("Time: %.1f s", seconds),
        "Score: " .. score,
        "Best before: " .. best,
        record and "A new best score!" or "The best score stands.",
    }
    local list = ccui.ScrollView:create()
    list:setDirection(1)
    list:setContentSize({width = 400, height = 120})
    list:setInnerContainerSize({width = 400, height = 40 * #facts})
    list:setAnchorPoint({x = 0.5, y = 0.5})
    list:setPosition(w / 2, h / 2)
    for i, text in ipairs(facts) do
        local label = app.label(text, 24, 200, 40 * (#facts - i) + 20)
        list:addChild(label)
    end
    scene:addChild(list)

    local again = ccui.Button:create("button.png")
    again:setTitleText("Again")
    again:setTitleFontName(app.font(true))
    again:setTitleFontSize(28)
    again:setPosition(w / 2, 110)
    scene:addChild(again)
    local leaving = false
    function screen.again()
        if leaving then return end
        leaving = true
        app.showTitle()
    end
    again:addClickEventListener(function() screen.again() end)
    local keyboard = cc.EventListenerKeyboard:create()
    keyboard:registerScriptHandler(function(code)
        if code == keys.SPACE then screen.again() end
    end, keys.KEY_PRESSED)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(keyboard, scene)

    app.current = screen
    app.show(scene)
    return screen
end

return results
