-- Microphone recording through the host's globals: the tone device records
-- into an MP3 file and stopRecord's function runs once the file is closed.
local function fail(why)
    release_print("FAIL " .. why)
    os.exit(1)
end

local devices = {}
for name in (getAllDevices() .. "||||||"):gmatch("(.-)||||||") do devices[#devices + 1] = name end
local tone
for i, name in ipairs(devices) do
    if name == "Tone generator (440 Hz)" then tone = i - 1 end
end
if not tone then fail("no tone device in " .. getAllDevices()) end
if startRecord(#devices + 3, "/nonexistent/x.mp3") then fail("an index past the list started") end

local path = (os.getenv("HOST_TEST_BINARY_DIR") or "/tmp") .. "/recorder_fixture.mp3"
os.remove(path)
if not startRecord(tone, path) then fail("startRecord refused the tone device") end

local started = os.clock()
while os.clock() - started < 1.0 do end -- the capture thread records meanwhile

local calls = 0
if stopRecord(function()
    calls = calls + 1
    local f = io.open(path, "rb")
    if not f then fail("no file") end
    local bytes = f:read("*a")
    f:close()
    os.remove(path)
    -- 32 kbit/s for about a second: a few kilobytes of valid frames.
    if #bytes < 2000 or bytes:byte(1) ~= 0xFF then fail("unexpected file of " .. #bytes .. " bytes") end
    release_print("recorder: all passed")
    os.exit(calls == 1 and 0 or 1)
end) ~= true then fail("stopRecord did not return true") end
