-- A scheduled function that fails on every one of 300 frames the script steps itself.
local director = cc.Director:getInstance()
local calls = 0
local function update()
    calls = calls + 1
    local state = nil
    state.frame = calls
end
local entry = director:getScheduler():scheduleScriptFunc(update, 0, false)
stepping = true
for _ = 1, 300 do director:mainLoop(1 / 60) end
stepping = false
director:getScheduler():unscheduleScriptEntry(entry)
release_print("calls " .. calls)
