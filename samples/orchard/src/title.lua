-- The title screen: the game's name, how to play, the best score and the Play button.
local keys = require("keys")
local title = {}

local SKY = {r = 40, g = 70, b = 50, a = 255}

function title.show(app)
    local scene = cc.Scene:create()
    local screen = {name = "title", scene = scene}
    local w, h = app.width, app.height

    scene:addChild(cc.LayerColor:create(SKY, w, h))

    local heading = app.label("Orchard", 72, w / 2, h - 150, true)
    heading:setTextColor({r = 255, g = 220, b = 90, a = 255})
    heading:setName("heading")
    scene:addChild(heading)

    -- How to play, in a few coloured words.
    local help = ccui.RichText:create()
    help:ignoreContentAdaptWithSize(false)
    help:setContentSize({width = 600, height = 60})
    local white = {r = 255, g = 255, b = 255}
    local red = {r = 255, g = 90, b = 90}
    help:pushBackElement(ccui.RichElementText:create(1, white, 255, "Pick every ", app.font(), 24))
    help:pushBackElement(ccui.RichElementText:create(2, red, 255, "apple", app.font(true), 24))
    help:pushBackElement(ccui.RichElementText:create(3, white, 255,
        " in the garden. Arrow keys or a touch walk the gardener; Escape pauses.", app.font(), 24))
    help:setPosition(w / 2, h / 2 + 30)
    scene:addChild(help)

    local best = app.label("Best: " .. app.bestScore(), 28, w / 2, 120)
    best:setName("best")
    scene:addChild(best)

    local play = ccui.Button:create("button.png")
    play:setTitleText("Play")
    play:setTitleFontName(app.font(true))
    play:setTitleFontSize(28)
    play:setPosition(w / 2, h / 2 - 80)
    play:setName("play")
    scene:addChild(play)

    local started = false
    function screen.play()
        if started then return end
        started = true
        app.log("play")
        app.startLevel()
    end
    play:addClickEventListener(function() screen.play() end)

    local keyboard = cc.EventListenerKeyboard:create()
    keyboard:registerScriptHandler(function(code)
        if code == keys.SPACE then screen.play() end
    end, keys.KEY_PRESSED)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(keyboard, scene)

    screen.heading, screen.playButton, screen.help = heading, play, help
    app.current = screen
    app.show(scene)
    return screen
end

return title
