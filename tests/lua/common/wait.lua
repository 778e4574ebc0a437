-- Stepping frames until something holds: load with
-- dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/wait.lua").
local socket = require "socket"
local director = cc.Director:getInstance()

-- Steps frames until done() holds or `seconds` (30 by default) have passed; whether it held.
return function(done, seconds)
    local deadline = socket.gettime() + (seconds or 30)
    while not done() do
        if socket.gettime() > deadline then return false end
        director:mainLoop(0.016)
        socket.sleep(0.002)
    end
    return true
end
