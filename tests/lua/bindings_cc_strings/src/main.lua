-- String arguments of the generated rows: exact bytes, numbers converted as the library
-- converts them, the same refusals, on the main thread, in coroutines and on a grown stack.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, count_error = checks.fail, checks.check, checks.count_error

local ok, err = pcall(function()

local node, label = cc.Node:create(), cc.Label:create()
local function named(value) node:setName(value) return node:getName() end
local function shown(value) label:setString(value) return label:getString() end
local function answer(f, ...)
    local done, got = pcall(f, ...)
    if not done then return "error " .. got end
    return string.format("%q", got)
end
local long = string.rep("ab\0c", 250000) .. "end"

-- {case, call, wanted answer}; each case runs on both rows unless it names one.
local cases = {
    {"plain", {"hello"}, '"hello"'},
    {"empty", {""}, '""'},
    {"embedded zero", {"a\0b\0"}, '"a\\0b\\0"'},
    {"zero alone", {"\0"}, '"\\0"'},
    {"number", {12.5}, '"12.5"'},
    {"integral number", {7}, '"7"'},
    {"negative zero", {-1 / math.huge}, '"-0"'},
    {"big number", {2 ^ 53}, '"9.007199254741e+15"'},
    {"infinity", {math.huge}, '"inf"'},
    {"numeric string", {"0x10"}, '"0x10"'},
    {"nil", {nil}, '""'},
}
for _, c in ipairs(cases) do
    check("setName " .. c[1], answer(named, c[2][1]), c[3])
    check("setString " .. c[1], answer(shown, c[2][1]), c[3])
end

-- A long text arrives whole, and a text made at the call (no other reference) too.
check("long text", named(long) == long, true)
check("long text on a label", shown(long) == long, true)
check("made text", named(("x"):rep(40) .. 17), ("x"):rep(40) .. "17")

-- Refusals and counts: the texts the converter and the count test give.
local refusals = {
    {"table", {{}}, "invalid arguments in function 'lua_cc_Node_setName'"},
    {"boolean", {true}, "invalid arguments in function 'lua_cc_Node_setName'"},
    {"userdata", {label}, "invalid arguments in function 'lua_cc_Node_setName'"},
    {"function", {print}, "invalid arguments in function 'lua_cc_Node_setName'"},
    {"absent", {}, count_error("cc.Node:setName", 0, 1)},
    {"two strings", {"a", "b"}, count_error("cc.Node:setName", 2, 1)},
}
for _, c in ipairs(refusals) do
    node:setName("kept")
    check("refused " .. c[1], answer(node.setName, node, unpack(c[2], 1, table.maxn(c[2]))), "error " .. c[3])
    check("refused " .. c[1] .. " leaves the name", node:getName(), "kept")
end
check("refused on a label", answer(label.setString, label, {}), "error invalid arguments in function 'lua_cc_Label_setString'")
check("receiver returned", rawequal(node:setName("r"), node) and rawequal(label:setString("r"), label), true)

-- The same rows from coroutines (their own stacks) and at the bottom of a deep one.
local function mixed(tag)
    local got = {}
    for i = 1, 50 do
        got[#got + 1] = named(tag .. i .. "\0" .. i)
        got[#got + 1] = shown(i)
        coroutine.yield()
    end
    return table.concat(got, "|")
end
local want = {}
for i = 1, 50 do want[#want + 1] = "co" .. i .. "\0" .. i .. "|" .. i end
local a, b = coroutine.create(mixed), coroutine.create(mixed)
local resultA, resultB
while coroutine.status(a) ~= "dead" or coroutine.status(b) ~= "dead" do
    if coroutine.status(a) ~= "dead" then local _, r = assert(coroutine.resume(a, "co")) resultA = r end
    if coroutine.status(b) ~= "dead" then local _, r = assert(coroutine.resume(b, "co")) resultB = r end
end
check("first coroutine", resultA, table.concat(want, "|"))
check("second coroutine", resultB, table.concat(want, "|"))
local deep
deep = function(n, text) if n == 0 then return named(text) end return (deep(n - 1, text)) end
check("deep stack", coroutine.wrap(function() return deep(3000, "a\0deep") end)(), "a\0deep")
check("deep stack, number", deep(3000, 2.5), "2.5")

end)
if not ok then fail("script", err) end

local director = cc.Director:getInstance()
director:endToLua()
director:mainLoop(0)

checks.finish("bindings_cc_strings")
