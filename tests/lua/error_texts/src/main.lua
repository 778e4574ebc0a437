-- The error texts of the rows reach the script exactly, whether a row is called straight
-- from pcall or from inside a Lua function (no "[string ...]:N: " in front), for every kind
-- of error: the count, invalid arguments, the receiver, a failed tolua-style check (the
-- argument described, the same each time) and the hand-written rows' own texts. The
-- traceback still shows where the call was.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, count_error, plain_count_error = checks.fail, checks.check, checks.count_error,
    checks.plain_count_error

local ok, err = pcall(function()
    local n = cc.Node:create()
    local glnode = cc.GLNode:create()
    local handlers = ScriptHandlerMgr:getInstance()
    local function args(...) return {n = select("#", ...), ...} end
    local function checked(row, index, given, expected)
        return string.format("error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n", row, index,
                             given, expected)
    end
    local cases = {
        {"count", n.setTag, args(n), count_error("cc.Node:setTag", 0, 1)},
        {"invalid arguments", n.setTag, args(n, {}), "invalid arguments in function 'lua_cc_Node_setTag'"},
        {"overloads count", n.addChild, args(n, n, "x"), count_error("cc.Node:addChild", 2, 3)},
        {"receiver", cc.Node.getTag, args({}), "invalid 'self' in function 'lua_cc_Node_getTag'"},
        {"draw handler nil", glnode.registerScriptDrawHandler, args(glnode, nil),
         checked("registerScriptDrawHandler", 2, "nil", "[not function]")},
        {"draw handler absent", glnode.registerScriptDrawHandler, args(glnode),
         checked("registerScriptDrawHandler", 2, "[no object]", "[not function]")},
        {"draw handler number", glnode.registerScriptDrawHandler, args(glnode, 5),
         checked("registerScriptDrawHandler", 2, "number", "[not function]")},
        {"draw handler surplus", glnode.registerScriptDrawHandler, args(glnode, print, 1),
         checked("registerScriptDrawHandler", 3, "number", "[no object]")},
        {"handler manager check", handlers.registerScriptHandler, args(handlers, n, 5, 1),
         checked("registerScriptHandler", 3, "number", "[not function]")},
        {"matrix function check", kmGLTranslatef, args("a", 1, 2), checked("kmGLTranslatef", 1, "string", "number")},
        {"hand-written count", cc.Sequence.create, args(cc.Sequence), plain_count_error("cc.Sequence:create", 0, 1)},
        {"hand-written text", cc.XMLHttpRequest.open, args(cc.XMLHttpRequest:new(), "GET"),
         "'open' function of XMLHttpRequest wrong number of arguments: 1, was expecting 2\n"},
    }
    for _, case in ipairs(cases) do
        local name, f, a, want = case[1], case[2], case[3], case[4]
        local forms = {
            direct = function() return pcall(f, unpack(a, 1, a.n)) end,
            -- Not a tail call: the row's caller is this Lua function.
            wrapped = function() return pcall(function() f(unpack(a, 1, a.n)) end) end,
        }
        for form, call in pairs(forms) do
            for attempt = 1, 2 do
                local done, message = call()
                if done then
                    fail(name .. " " .. form, "no error")
                else
                    check(name .. " " .. form .. " #" .. attempt, message, want)
                end
            end
        end
    end

    -- The traceback of a row's error names the row and the line that called it.
    local line
    local _, report = xpcall(function()
        line = debug.getinfo(1, "l").currentline; n:setTag({})
    end, debug.traceback)
    local text = "invalid arguments in function 'lua_cc_Node_setTag'"
    check("traceback starts with the text", report:sub(1, #text + 1), text .. "\n")
    check("traceback names the row", report:find("[C]: in function 'setTag'", 1, true) ~= nil, true)
    -- A long project path is shortened in the chunk's name, so only the end of that name is looked for.
    local named = report:find("\"]:" .. line .. ":", 1, true) ~= nil
    if not named then print(report) end
    check("traceback names the calling line", named, true)
end)

if not ok then fail("fixture", err) end
checks.finish("error_texts")
