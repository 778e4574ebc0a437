-- luaprepare.lua of every script error fixture: the run ends at the first frame of the host's
-- own loop (a fixture that steps frames itself sets `stepping` meanwhile), and with
-- SCRIPT_ERRORS_HANDLER set the game has a traceback handler of its own that prints what it hears.
local director = cc.Director:getInstance()
director:getScheduler():scheduleScriptFunc(function()
    if not stepping then director:endToLua() end
end, 0, false)

if os.getenv("SCRIPT_ERRORS_HANDLER") then
    function __G__TRACKBACK__(message)
        release_print("handler heard: " .. tostring(message))
    end
end
