-- Walks the orchard's gardener into hedges from the four sides, at the game's speed and at
-- 400 points a second, and checks that he stops at the hedge's face: the distance from his
-- centre to the face is his radius, within the physics library's contact slop.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local binary = os.getenv("HOST_TEST_BINARY_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local fail = checks.fail

local files = cc.FileUtils:getInstance()
files:addSearchPath(source .. "/samples/orchard/src", true)
-- The art made for the play-through test.
files:addSearchPath(binary .. "/tests/lua/sample_game/res", true)
files:setWritablePath(binary .. "/tests/lua/sample_hedge/")
os.execute("mkdir -p '" .. binary .. "/tests/lua/sample_hedge'")
function game_log() end

local keys = require("keys")
local tuning = require("tuning")
local app = require("app")
local director = cc.Director:getInstance()
local FRAME = 1 / 60
local TILE, MAP_ROWS = 32, 20
local SLOP = 1.0

-- The map's hedges, from the art script: row 12 from column 6 to 13 (a horizontal run) and
-- column 18 from row 12 to 16 (rows count from the top). A cell's bottom edge is at
-- (MAP_ROWS - row - 1) * TILE.
local function cellBottom(row) return (MAP_ROWS - row - 1) * TILE end
local R = tuning.GARDENER_RADIUS
local cases = {
    -- name, start, key held, which coordinate stops, where the face is, which side of it
    {name = "from above", start = {x = 320, y = 304}, key = "DOWN", axis = "y", face = cellBottom(12) + TILE, side = 1},
    {name = "from below", start = {x = 320, y = 144}, key = "UP", axis = "y", face = cellBottom(12), side = -1},
    {name = "from the left", start = {x = 480, y = 176}, key = "RIGHT", axis = "x", face = 18 * TILE, side = -1},
    {name = "from the right", start = {x = 720, y = 176}, key = "LEFT", axis = "x", face = 19 * TILE, side = 1},
}

app.start()
local function step(n) for _ = 1, n do director:mainLoop(FRAME) end end
step(2)
local dispatcher = director:getEventDispatcher()

for _, speed in ipairs({tuning.SPEED, 400}) do
    for _, case in ipairs(cases) do
        tuning.SPEED = speed
        app.startLevel()
        step(40) -- the cross-fade, and the level running on its own
        local screen = app.current
        local player = screen.player
        player:setPosition(case.start.x, case.start.y)
        player:getPhysicsBody():setVelocity({x = 0, y = 0})
        step(1)
        dispatcher:dispatchEvent(cc.EventKeyboard:new(keys[case.key], true))
        local name = string.format("%s at %d points a second", case.name, speed)
        local deepest = math.huge
        for _ = 1, 120 do
            step(1)
            local x, y = player:getPosition()
            local at = case.axis == "x" and x or y
            -- Signed distance from the face on the side he came from.
            deepest = math.min(deepest, (at - case.face) * case.side)
        end
        dispatcher:dispatchEvent(cc.EventKeyboard:new(keys[case.key], false))
        local x, y = player:getPosition()
        local at = case.axis == "x" and x or y
        local off = case.axis == "x" and y - case.start.y or x - case.start.x
        if deepest < R - SLOP then
            fail(name, string.format("his centre came within %.2f points of the face (radius %d)", deepest, R))
        end
        if math.abs((at - case.face) * case.side - R) > SLOP + 0.5 then
            fail(name, string.format("stopped %.2f points from the face, want %d", (at - case.face) * case.side, R))
        end
        if math.abs(off) > 1 then fail(name, string.format("drifted %.2f points along the face", off)) end
        release_print(string.format("sample_hedge: %s: stopped %.2f from the face, deepest %.2f", name,
                                    (at - case.face) * case.side, deepest))
    end
end
tuning.SPEED = 160
checks.finish("sample_hedge")
