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
    return function(x, y)
        local scaleX, scaleY = image.width / win.width, image.height / win.height
        local px, py = math.floor((x + 0.5) * scaleX), math.floor((y + 0.5) * scaleY)
        local i = ((image.height - 1 - py) * image.width + px) * image.channels
        return {image.bytes[i + 1], image.bytes[i + 2], image.bytes[i + 3]}
    end
end

-- Reports through `fail` a pixel more than 3 away from `want` in a channel.
function frame.expect_close(fail, name, got, want)
    for c = 1, 3 do
        if not got or math.abs(got[c] - want[c]) > 3 then
            return fail(name, string.format("got (%s), want (%d, %d, %d)", got and table.concat(got, ", ") or "nothing",
                                            want[1], want[2], want[3]))
        end
    end
end

return frame
