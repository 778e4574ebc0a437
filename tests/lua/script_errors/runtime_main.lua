-- Indexes nil two calls deep: nothing after the failing line runs.
local function field(t)
    return t.x
end
local function show(t)
    release_print(field(t))
end
show(nil)
release_print("main ran to its end")
