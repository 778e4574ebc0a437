-- COUNT labels (DejaVu Sans, 14 px) in a grid, each given a new number every frame.
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

return function(scene, def, probe)
    local columns = 40
    local rows = math.ceil(def.count / columns)
    local labels = {}
    for i = 1, def.count do
        local l = cc.Label:createWithTTF(tostring(i), FONT, 14)
        local c, r = (i - 1) % columns, math.floor((i - 1) / columns)
        l:setPosition(12 + c * (probe.WIDTH - 24) / (columns - 1), 8 + r * (probe.HEIGHT - 16) / (rows - 1))
        scene:addChild(l)
        labels[i] = l
    end
    local frame = 0
    return function()
        frame = frame + 1
        for i = 1, def.count do labels[i]:setString(tostring((frame * 7919 + i) % 100000)) end
    end
end
