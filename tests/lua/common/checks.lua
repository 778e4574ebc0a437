-- Checks shared by the fixture projects: load with dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua").
local checks = {failures = {}}

function checks.fail(name, detail)
    checks.failures[#checks.failures + 1] = name .. ": " .. tostring(detail)
end

function checks.check(name, got, want)
    if got ~= want then checks.fail(name, "got " .. tostring(got) .. ", want " .. tostring(want)) end
end

-- A number within `tolerance` (1e-3 unless given) of `want`.
function checks.near(name, got, want, tolerance)
    tolerance = tolerance or 1e-3
    if type(got) ~= "number" or math.abs(got - want) > tolerance then
        checks.fail(name, "got " .. tostring(got) .. ", want " .. tostring(want) .. " within " .. tolerance)
    end
end

-- An (r, g, b) colour within 3 of `want` in each component.
function checks.colour(name, got, want)
    for c = 1, 3 do
        if not got or type(got[c]) ~= "number" or math.abs(got[c] - want[c]) > 3 then
            return checks.fail(name, string.format("got (%s), want (%d, %d, %d)",
                                                   got and table.concat(got, ", ") or "nothing", want[1], want[2], want[3]))
        end
    end
end

-- Runs f and expects it to raise exactly `message`.
function checks.raises(name, message, f, ...)
    local ok, err = pcall(f, ...)
    if ok then
        checks.fail(name, "no error, want " .. string.format("%q", message))
    elseif err ~= message then
        checks.fail(name, "error " .. string.format("%q", tostring(err)) .. ", want " .. string.format("%q", message))
    end
end

-- Values a script may hand a row that takes a function, as {name, value}: none of them may
-- ever be called. The callable table (last) counts the calls made through it in calls.count.
function checks.not_functions()
    local calls = {count = 0}
    local callable = setmetatable({}, {__call = function() calls.count = calls.count + 1 end})
    return {
        {"nil", nil}, {"number", 5}, {"string", "print"}, {"true", true}, {"false", false}, {"table", {}},
        {"userdata", io.stdout}, {"thread", coroutine.create(function() calls.count = calls.count + 1 end)},
        {"callable table", callable},
    }, calls
end

-- The generated rows' count error: the method form, the static form of one signature
-- (`static` true), or the form of static overloads (`static` "overloads").
function checks.count_error(name, argc, expected, static)
    local tail = static == "overloads" and "" or (static and "\n " or " \n")
    return string.format("%s has wrong number of arguments: %d, was expecting %d" .. tail, name, argc, expected)
end

-- The hand-written rows' count error (no blank before the line feed).
function checks.plain_count_error(name, argc, expected)
    return string.format("%s has wrong number of arguments: %d, was expecting %d\n", name, argc, expected)
end

-- The whole content of a file, or nil when it cannot be opened.
-- A colour {r, g, b} within 3 of each wanted component.
function checks.near_colour(name, got, want)
    for c = 1, 3 do
        if not got or math.abs(got[c] - want[c]) > 3 then
            return checks.fail(name, string.format("got (%s), want (%d, %d, %d)",
                got and table.concat(got, ", ") or "nothing", want[1], want[2], want[3]))
        end
    end
end

function checks.read_file(path)
    local f = io.open(path, "rb")
    if not f then return nil end
    local bytes = f:read("*a")
    f:close()
    return bytes
end

-- A list whose items equal `want`'s, in order.
function checks.same_list(name, got, want)
    if type(got) ~= "table" then return checks.fail(name, "got " .. tostring(got)) end
    checks.check(name .. " length", #got, #want)
    for i = 1, #want do checks.check(name .. " [" .. i .. "]", got[i], want[i]) end
end

-- A new temporary folder (its name ending in `suffix`) put first in the search paths, and a
-- function write(name, text) that makes a file in it.
function checks.scratch_folder(suffix)
    local tmp = os.tmpname()
    os.remove(tmp)
    local dir = tmp .. suffix .. "/"
    local files = cc.FileUtils:getInstance()
    files:createDirectory(dir)
    files:addSearchPath(dir, true)
    return dir, function(name, text)
        local f = assert(io.open(dir .. name, "wb"))
        f:write(text)
        f:close()
    end
end

-- Prints every failure and ends the process: status 1 with failures, else 0.
-- The director and a new scene running in it, its first frame stepped.
function checks.running_scene()
    local director = cc.Director:getInstance()
    local scene = cc.Scene:create()
    director:runWithScene(scene)
    director:mainLoop(0)
    return director, scene
end

function checks.finish(topic)
    if #checks.failures > 0 then
        for _, f in ipairs(checks.failures) do release_print("FAIL " .. f) end
        os.exit(1)
    end
    release_print(topic .. ": all cases passed")
    os.exit(0)
end

return checks
