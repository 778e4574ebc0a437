-- Run by the simulator for apidoc.py: writes what the host registers for scripts (modules,
-- classes with their own rows and bases, module functions and numbers, global functions) as
-- JSON to the file named by APIDOC_OUT, then ends the process.
local cjson = require("cjson")
local registry = debug.getregistry()

-- Lua's own libraries and what the host's start-up scripts leave are not the host's API.
local STANDARD = {}
for _, name in ipairs({"_G", "package", "string", "table", "math", "io", "os", "debug", "coroutine",
                       "bit", "jit", "ffi", "_VERSION", "arg"}) do STANDARD[name] = true end
for name, value in pairs(_G) do
    if type(value) == "function" and (name == "assert" or name == "error" or name == "ipairs"
        or name == "pairs" or name == "next" or name == "pcall" or name == "xpcall" or name == "select"
        or name == "type" or name == "tostring" or name == "tonumber" or name == "rawget"
        or name == "rawset" or name == "rawequal" or name == "setmetatable" or name == "getmetatable"
        or name == "unpack" or name == "require" or name == "module" or name == "load"
        or name == "loadfile" or name == "loadstring" or name == "dofile" or name == "collectgarbage"
        or name == "gcinfo" or name == "getfenv" or name == "setfenv" or name == "newproxy") then
        STANDARD[name] = true
    end
end

local nameOfClass = {}
for key, value in pairs(registry) do
    if type(key) == "string" and type(value) == "table" and key:find("^[%a_][%w_]*%.?[%a_][%w_]*$") then
        nameOfClass[value] = key
    end
end

local function sorted(t) table.sort(t) return t end

local function classOf(luaType, classTable)
    local rows = {}
    for key, value in pairs(classTable) do
        if type(key) == "string" and type(value) == "function" and not key:find("^[_.]") then
            rows[#rows + 1] = key
        end
    end
    local meta = getmetatable(classTable)
    return {type = luaType, base = meta and nameOfClass[meta] or cjson.null, rows = sorted(rows)}
end

local out = {modules = {}, globals = {}, hostClasses = {}}
for name, value in pairs(_G) do
    if not STANDARD[name] and type(name) == "string" then
        if type(value) == "function" then
            out.globals[#out.globals + 1] = name
        elseif type(value) == "table" and registry[name] == value then
            -- A class registered under a plain name (the host's own classes).
            out.hostClasses[#out.hostClasses + 1] = classOf(name, value)
        elseif type(value) == "table" then
            local module = {classes = {}, functions = {}, numbers = {}, submodules = {}}
            local any = false
            for key, item in pairs(value) do
                if type(key) == "string" then
                    if type(item) == "table" and registry[name .. "." .. key] == item then
                        module.classes[#module.classes + 1] = classOf(name .. "." .. key, item)
                        any = true
                    elseif type(item) == "table" and not registry[name .. "." .. key] then
                        -- A module inside the module (cc.DrawPrimitives, cc.utils): its functions.
                        local inner = {}
                        for fname, f in pairs(item) do
                            if type(fname) == "string" and type(f) == "function" and not fname:find("^[_.]") then
                                inner[#inner + 1] = fname
                            end
                        end
                        if #inner > 0 then
                            module.submodules[#module.submodules + 1] = {name = name .. "." .. key, functions = sorted(inner)}
                            any = true
                        end
                    elseif type(item) == "function" and not key:find("^[_.]") then
                        module.functions[#module.functions + 1] = key
                        any = true
                    elseif type(item) == "number" then
                        module.numbers[key] = item
                        any = true
                    end
                end
            end
            if any then
                table.sort(module.classes, function(a, b) return a.type < b.type end)
                sorted(module.functions)
                table.sort(module.submodules, function(a, b) return a.name < b.name end)
                out.modules[name] = module
            end
        end
    end
end
sorted(out.globals)
out.preload = {}
for name in pairs(package.preload) do out.preload[#out.preload + 1] = name end
sorted(out.preload)
table.sort(out.hostClasses, function(a, b) return a.type < b.type end)

local file = assert(io.open(assert(os.getenv("APIDOC_OUT"), "APIDOC_OUT names the output"), "w"))
file:write(cjson.encode(out))
file:close()
os.exit(0)
