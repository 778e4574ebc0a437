-- Runs before main.lua: the error handler and the game's log, as every project of this host has.

-- Lines worth keeping go to the hourly log in the writable folder as well as to the console.
local logger = MYLog and MYLog:getInstance()
if logger then
    local files = cc.FileUtils:getInstance()
    local folder = files:getWritablePath() .. "orchard-logs/"
    files:createDirectory(folder)
    logger:setLogSavePath(folder)
end

function game_log(text)
    release_print("orchard: " .. text)
    if logger then logger:writeLog("orchard: " .. text) end
end

-- Every script error ends up here: the message and where it came from go to both logs.
function __G__TRACKBACK__(message)
    local report = "error: " .. tostring(message) .. "\n" .. debug.traceback("", 2)
    game_log(report)
    return report
end
