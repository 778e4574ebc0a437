-- A small game that touches what used to be loud: a physics world, a sound played with no
-- sound device, the menus' titles in the default language. It ends itself after a few frames.
local director = cc.Director:getInstance()
local scene = cc.Scene:createWithPhysics()
local ball = cc.Node:create()
ball:setPhysicsBody(cc.PhysicsBody:createCircle(10))
scene:addChild(ball)
director:runWithScene(scene)
cc.SimpleAudioEngine:getInstance():playEffect("tone.wav")
local frames = 0
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 5 then
        release_print("quiet: played 5 frames")
        director:endToLua()
    end
end, 0, false)
