-- Runs the demo's own main.lua, then captures its second frame into HOST_CAPTURE_PATH
-- and ends with status 0 when the file was written.
dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/samples/demo/src/main.lua")
local frames = 0
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 2 then
        cc.utils:captureScreen(function(saved, path)
            release_print("demo capture: " .. tostring(saved) .. " " .. path)
            os.exit(saved and 0 or 1)
        end, os.getenv("HOST_CAPTURE_PATH"))
    elseif frames > 30 then
        release_print("demo capture: no capture after 30 frames")
        os.exit(1)
    end
end, 0, false)
