-- A script table whose fields carry the names of the class table's own entries: events,
-- tolua's entries and a row. None of them may replace what every component shares.
local greedy = {}
greedy.__index = function() return "hijacked" end
greedy.__gc = function() end
greedy.__newindex = function() error("hijacked assignment") end
greedy[".call"] = function() return "hijacked" end
greedy.getScriptObject = function() return "hijacked" end
function greedy.helper(component) return "helper of " .. tolua.type(component) end
function greedy.update(component, dt)
    greedy.updates = (greedy.updates or 0) + 1
    error("an error inside update is caught")
end
return greedy
