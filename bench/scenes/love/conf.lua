-- The scene benchmark's LÖVE side: a 960 x 640 window without vsync; no sound.
function love.conf(t)
    t.identity = "scene-benchmark"
    t.window.title = "Scene benchmark"
    t.window.width = 960
    t.window.height = 640
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
end
