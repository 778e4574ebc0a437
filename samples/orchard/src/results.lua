-- After a round: the score, the best one, and a scrolling list of the round's facts.
local keys = require("keys")
local results = {}

function results.show(app, score, seconds)
    local best = app.bestScore()
    local record = app.offerScore(score)
    local scene = cc.Scene:create()
    local screen = {name = "results", scene = scene, score = score, record = record}
    -- The layout comes from screens/results.json; the script fills in the round's texts and
    -- the fonts of this machine.
    local layout = cc.CSLoader:createNode("screens/results.json")
    scene:addChild(layout)
    local heading = layout:getChildByName("heading")
    heading:setFontName(app.font(true))
    local line = layout:getChildByName("score")
    line:setFontName(app.font())
    line:setString((record and "New best: " or "Score: ") .. score)

    -- The round's facts in the scroll view, one label a line.
    local facts = {
        string.format("Time: %.1f s", seconds),
        "Score: " .. score,
        "Best before: " .. best,
        record and "A new best score!" or "The best score stands.",
    }
    local list = layout:getChildByName("facts")
    list:setInnerContainerSize({width = 400, height = 40 * #facts})
    for i, text in ipairs(facts) do
        list:addChild(app.label(text, 24, 200, 40 * (#facts - i) + 20))
    end

    local again = layout:getChildByName("again")
    again:setTitleFontName(app.font(true))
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
