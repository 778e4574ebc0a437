-- Started as "simulator DIR -headless" or "simulator -headless DIR" (no -workdir): the
-- folder is the project, its config.json gives the frame, and its main.lua runs.
local function fail(why)
    release_print("FAIL " .. why)
    os.exit(1)
end

local frame = cc.Director:getInstance():getOpenGLView():getFrameSize()
if frame.width ~= 320 or frame.height ~= 200 then
    fail("frame " .. frame.width .. "x" .. frame.height .. " is not config.json's 320x200")
end
local here = cc.FileUtils:getInstance():fullPathForFilename("src/main.lua")
if not here:find("folder_argument/src/main.lua", 1, true) then fail("main.lua found at " .. here) end
release_print("folder_argument: all passed")
os.exit(0)
