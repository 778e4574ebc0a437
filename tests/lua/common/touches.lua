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

-- A log for handlers to append to and a function that returns it joined by blanks and empties it.
function touches.recorder()
    local log = {}
    local function take()
        local text = table.concat(log, " ")
        for i = #log, 1, -1 do log[i] = nil end
        return text
    end
    return log, take
end

return touches
