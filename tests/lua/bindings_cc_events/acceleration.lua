-- Acceleration readings reach the Lua function of a listener made by
-- cc.EventListenerAcceleration:create. Run by tests/bindings/test_cc_events_input.cpp, which
-- provides inject_acceleration(x, y, z, timestamp) (dispatched at once); returns the failures.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end

local ACCELERATION = 2
local dispatcher = cc.Director:getInstance():getEventDispatcher()

local heard = {}
local listener = cc.EventListenerAcceleration:create(function(event, ...)
    -- The event lives as long as its dispatch: it is read here.
    heard[#heard + 1] = {n = select("#", ...) + 1, event:getType(), ...}
    return true -- ignored
end)
check("listener class", tolua.type(listener), "cc.EventListenerAcceleration")
dispatcher:addEventListenerWithFixedPriority(listener, 1)

inject_acceleration(0.1, -0.2, 9.81, 3.25)
check("one reading heard", #heard, 1)
local args = heard[1] or {}
check("five arguments", args.n, 5)
check("the event first", args[1], ACCELERATION)
check("x at full precision", args[2], 0.1)
check("y", args[3], -0.2)
check("z", args[4], 9.81)
check("timestamp", args[5], 3.25)

inject_acceleration(0, 0, -1, 4)
check("second reading", heard[2] and heard[2][4], -1)

-- A removed listener hears nothing more.
dispatcher:removeEventListener(listener)
inject_acceleration(1, 1, 1, 5)
check("removed listener silent", #heard, 2)

return table.concat(failures, "\n")
