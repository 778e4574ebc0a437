-- Plays the orchard sample from a script of frame numbers and input events (play.txt), stepping
-- the director with a fixed frame time, and checks the game's state at the script's frames.
-- The game's art is made by its own script into the build folder before this runs.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local binary = os.getenv("HOST_TEST_BINARY_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local png = dofile(source .. "/tests/lua/common/png.lua")
local fail, check, near = checks.fail, checks.check, checks.near

local here = source .. "/tests/lua/sample_game/"
local out = binary .. "/tests/lua/sample_game/"
local files = cc.FileUtils:getInstance()
files:addSearchPath(source .. "/samples/orchard/src", true)
files:addSearchPath(out .. "res", true)
files:setWritablePath(out .. "writable/")
os.execute("mkdir -p '" .. out .. "writable'")

-- The game's log goes to standard output only; a best score from an earlier round is kept.
function game_log(text) release_print("orchard: " .. text) end
cc.UserDefault:getInstance():setIntegerForKey("orchard.best", 250)

local keys = require("keys")
local app = require("app")
local director = cc.Director:getInstance()
local FRAME = 1 / 60

-- The script: events by frame, in file order.
local events, last = {}, 0
local lineNo = 0
for line in io.lines(here .. "play.txt") do
    lineNo = lineNo + 1
    local frame, rest = line:match("^%s*(%d+)%s+(.-)%s*$")
    if frame then
        frame = tonumber(frame)
        local list = events[frame] or {}
        events[frame] = list
        list[#list + 1] = {line = lineNo, text = rest}
        if frame > last then last = frame end
    elseif not line:match("^%s*#") and not line:match("^%s*$") then
        fail("play.txt:" .. lineNo, "not understood: " .. line)
    end
end

local currentFrame, currentShownAt = 0, 0
local captures = {}
local function capture(name)
    local path = name .. ".png"
    os.remove(out .. "writable/" .. path)
    local player = app.current and app.current.player
    local at = player and {player:getPosition()}
    cc.utils:captureScreen(function(saved, file)
        captures[#captures + 1] = {name = name, saved = saved, path = file, player = at}
    end, path)
end

-- A labelled node anywhere in the screen's scene (a screen built from a file nests them).
local function find(node, name)
    if node:getName() == name then return node end
    for _, child in ipairs(node:getChildren()) do
        local found = find(child, name)
        if found then return found end
    end
end

local function label(name)
    local node = app.current and find(app.current.scene, name)
    return node and node:getString()
end

local function run(event)
    local where = "play.txt:" .. event.line .. " (" .. event.text .. ")"
    local words = {}
    for w in event.text:gmatch("%S+") do words[#words + 1] = w end
    local kind, what = words[1], words[2]
    local screen = app.current
    if kind == "key" then
        local code = keys[words[3]]
        if not code then return fail(where, "no such key") end
        director:getEventDispatcher():dispatchEvent(cc.EventKeyboard:new(code, what == "down"))
    elseif kind == "touch" then
        if not (screen and screen.touch) then return fail(where, "the screen takes no touch") end
        screen.touch(tonumber(words[2]), tonumber(words[3]))
    elseif kind == "capture" then
        capture(what)
    elseif kind == "check" then
        if what == "scene" then
            check(where, screen and screen.name, words[3])
            -- Once its transition (half a second) is over, the director runs the screen's scene.
            if screen and currentFrame >= currentShownAt + 35 then
                check(where .. " running", director:getRunningScene() == screen.scene, true)
            end
        elseif what == "score" then
            check(where, screen and screen.score, tonumber(words[3]))
        elseif what == "picked" then
            check(where, screen and screen.picked, tonumber(words[3]))
        elseif what == "paused" then
            check(where, screen and screen.paused, words[3] == "yes")
        elseif what == "best" then
            check(where, cc.UserDefault:getInstance():getIntegerForKey("orchard.best", -1), tonumber(words[3]))
        elseif what == "label" then
            check(where, label(words[3]), event.text:match("^check%s+label%s+%S+%s+(.*)$"))
        elseif what == "player" then
            local player = screen and screen.player
            if not player then return fail(where, "no player") end
            local x, y = player:getPosition()
            near(where .. " x", x, tonumber(words[3]), tonumber(words[5]))
            near(where .. " y", y, tonumber(words[4]), tonumber(words[5]))
        else
            fail(where, "unknown check")
        end
    else
        fail(where, "unknown event")
    end
end

app.start()
local shown, shownAt = nil, 0
for frame = 1, last do
    if app.current ~= shown then shown, shownAt = app.current, frame end
    currentFrame, currentShownAt = frame, shownAt
    for _, event in ipairs(events[frame] or {}) do run(event) end
    director:mainLoop(FRAME)
end
director:mainLoop(FRAME)

-- Captured frames are checked only when the engine draws its nodes: headless, or while the
-- engine records nodes without drawing them, a capture is refused or all black.
local function close(name, got, want, tolerance)
    for c = 1, 3 do
        if math.abs(got[c] - want[c]) > (tolerance or 12) then
            return fail(name, string.format("got (%d, %d, %d), want (%d, %d, %d)", got[1], got[2], got[3],
                                            want[1], want[2], want[3]))
        end
    end
end
-- Only the pixels checked are read from a capture: a coarse grid that tells whether anything
-- was drawn at all, then each check's own points (y counts up from the bottom, as the game's
-- points do; the window is 960 x 640 points of one pixel each).
local WINDOW = {width = 960, height = 640}
local drawn = 0
for _, shot in ipairs(captures) do
    local size = shot.saved and png.size(shot.path)
    if size and (size.width ~= WINDOW.width or size.height ~= WINDOW.height) then
        fail("capture " .. shot.name, "size " .. size.width .. "x" .. size.height)
    else
        local points = {}
        for gx = 0, 15 do
            for gy = 0, 9 do points[#points + 1] = {gx * 60 + 30, gy * 64 + 32} end
        end
        local probes = #points
        if shot.name == "title" then
            points[#points + 1] = {10, 10}
            for x = 330, 630 do points[#points + 1] = {x, 490} end
        elseif shot.name == "level" then
            local px, py = math.floor(shot.player[1] + 0.5), math.floor(shot.player[2] + 0.5)
            points[#points + 1] = {48, 640 - 48}
            points[#points + 1] = {16, 640 - 16}
            points[#points + 1] = {px, py - 10}
        end
        local colours = size and png.point_colours(shot.path, WINDOW, points)
        local inked = false
        for i = 1, colours and probes or 0 do
            if colours[i][1] + colours[i][2] + colours[i][3] > 0 then inked = true break end
        end
        if not inked then
            release_print("sample_game: capture '" .. shot.name .. "' not drawn by this build; its pixels are not checked")
        else
            drawn = drawn + 1
            local at = probes
            if shot.name == "title" then
                -- The backdrop's colour at a corner, and the title's letters (yellow) over the
                -- backdrop somewhere on the row through the title's middle.
                close("title backdrop", colours[at + 1], {40, 70, 50})
                local letters = 0
                for i = at + 2, #points do
                    local p = colours[i]
                    if p[1] > 200 and p[2] > 180 and p[3] < 140 then letters = letters + 1 end
                end
                if letters < 10 then fail("title text", letters .. " yellow pixels on its middle row") end
            elseif shot.name == "level" then
                -- Cell (1, 1) of the map is grass away from its specks; cell (0, 0) is hedge; the
                -- gardener's orange body at its place (its centre is on the face band: 10 points
                -- below it is orange).
                close("grass cell", colours[at + 1], {70, 160, 60})
                close("hedge cell", colours[at + 2], {30, 90, 40})
                close("gardener", colours[at + 3], {240, 130, 30}, 20)
                if os.getenv("ORCHARD_SCREENSHOT") then
                    os.execute("cp '" .. shot.path .. "' '" .. os.getenv("ORCHARD_SCREENSHOT") .. "'")
                end
            end
        end
    end
end
release_print("sample_game: " .. drawn .. " of " .. #captures .. " captures checked")
checks.finish("sample_game")
