-- A machine without a capture card: no device is listed and nothing records, so a
-- game's voice button finds nothing to record from.
local function fail(why)
    release_print("FAIL " .. why)
    os.exit(1)
end

local path = (os.getenv("HOST_TEST_BINARY_DIR") or "/tmp") .. "/recorder_no_device.mp3"
os.remove(path)
if getAllDevices() ~= "" then fail("devices listed: " .. getAllDevices()) end
if startRecord(0, path) ~= false then fail("startRecord(0) did not answer false") end
if io.open(path, "rb") then fail("a file was made") end
-- A completion given while nothing records waits for a recording that never comes.
local ran = false
if stopRecord(function() ran = true end) ~= true then fail("stopRecord did not return true") end
local frames = 0
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames < 5 then return end
    if ran then fail("the completion ran without a recording") end
    release_print("recorder_no_device: all passed")
    os.exit(0)
end, 0, false)
