-- Touches through the view for the scripts that tests/bindings runs (they provide inject_touch,
-- step and source_dir): load with dofile(source_dir .. "/tests/lua/common/touches.lua").
local touches = {}

local BEGAN, MOVED, ENDED = 0, 1, 2

-- A touch through world points (GL coordinates) on a view `height` points high: began at the
-- first point, moved through the middle ones, ended at the last (one point is a tap). With
-- `framed` one frame is stepped after each point, otherwise once after the last.
function touches.touch(height, framed, ...)
    local points = {...}
    for i, p in ipairs(points) do
        local phase = i == 1 and BEGAN or (i == #points and ENDED or MOVED)
        inject_touch(phase, {1, p[1], height - p[2]})
        if #points == 1 then inject_touch(ENDED, {1, p[1], height - p[2]}) end
        if framed or i == #points then step() end
    end
end

return touches
