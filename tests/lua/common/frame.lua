-- The frame a fixture drew, read back for pixels checked by hand: load with
-- dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/frame.lua").
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local frame = {}

-- Steps three frames, capturing the first into a temporary PNG (its name ending in
-- `suffix`), and gives a function pixel(x, y) -> {r, g, b} at a point (y counts up from the
-- bottom, as points do); or nil and what went wrong.
function frame.capture(director, suffix)
    local win = director:getWinSize()
    local out = os.tmpname()
    os.remove(out)
    out = out .. suffix
    local result
    cc.utils:captureScreen(function(saved, path) result = {saved = saved, path = path} end, out)
    for _ = 1, 3 do director:mainLoop(1 / 60) end
    if not result or not result.saved then return nil, "no frame was captured" end
    local image = png.read_png(result.path)
    os.remove(result.path)
    if not image then return nil, "the capture does not read" end
    return png.point_reader(image, win)
end

return frame
